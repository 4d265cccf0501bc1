# Packages of the Windows build, made by `cpack` (or `cpack --preset windows`):
#   maprsc-<version>-win32.zip  the program, its README and its licence, in a folder of that
#                               name;
#   maprsc-<version>-win32.exe  an installer, made with NSIS's makensis, that installs for the
#                               user who runs it, without administrator rights: into
#                               %LOCALAPPDATA%\Programs\maprsc, with a Start-menu shortcut, an
#                               uninstaller and an entry under HKCU for "Apps & features";
#                               it shows the licence first.
# The installer comes from the project's own NSIS script (cmake/windows/NSIS.template.in);
# CPack's stock script installs for all users and asks for administrator rights.

# What ships is the very file that the tests ran: linked without symbols here, rather than
# stripped by cpack afterwards into a different file.
target_link_options(maprsc PRIVATE $<$<CONFIG:Release,MinSizeRel>:-s>)

install(TARGETS maprsc RUNTIME DESTINATION .)
# README.txt, written for the user of maprsc.exe, and LICENSE.txt: Windows line endings, and
# the README in UTF-8 with a byte-order mark (it names the button in Cyrillic), so that
# Notepad in any locale reads them right.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_LIST_DIR}/windows/README.txt.in)
file(READ ${CMAKE_CURRENT_LIST_DIR}/windows/README.txt.in MAPRSC_README_TEXT)
string(ASCII 239 187 191 MAPRSC_UTF8_BOM)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/README.txt CONTENT "${MAPRSC_UTF8_BOM}${MAPRSC_README_TEXT}"
    @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/LICENSE.txt
    @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_BINARY_DIR}/README.txt ${CMAKE_BINARY_DIR}/LICENSE.txt DESTINATION .)
# The licence page of the installer.
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_BINARY_DIR}/LICENSE.txt)

set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_STRIP_FILES OFF)
set(CPACK_PACKAGE_INSTALL_DIRECTORY maprsc)
set(CPACK_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/windows)
# The script holds Russian text.
set(CPACK_NSIS_EXECUTABLE_PRE_ARGUMENTS -INPUTCHARSET UTF8)
# Read by the project's NSIS script.
set(CPACK_NSIS_MAPRSC_ICON ${PROJECT_SOURCE_DIR}/data/maprsc.ico)
set(CPACK_NSIS_MAPRSC_VERSION_QUAD
    ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)

# Packages of the Windows build, made by `cpack` (or `cpack --preset windows`):
#   maprsc-<version>-win32.zip  the program and its README, in a folder of that name;
#   maprsc-<version>-win32.exe  an installer, made with NSIS's makensis, that installs for the
#                               user who runs it, without administrator rights: into
#                               %LOCALAPPDATA%\Programs\maprsc, with a Start-menu shortcut, an
#                               uninstaller and an entry under HKCU for "Apps & features".
# The installer comes from the project's own NSIS script (cmake/windows/NSIS.template.in);
# CPack's stock script installs for all users and asks for administrator rights.

# What ships is the very file that the tests ran: linked without symbols here, rather than
# stripped by cpack afterwards into a different file.
target_link_options(maprsc PRIVATE $<$<CONFIG:Release,MinSizeRel>:-s>)

install(TARGETS maprsc RUNTIME DESTINATION .)
# README.txt, with Windows line endings, so that any editor of the system opens it.
configure_file(${PROJECT_SOURCE_DIR}/README.md ${CMAKE_BINARY_DIR}/README.txt
    @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_BINARY_DIR}/README.txt DESTINATION .)

set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_STRIP_FILES OFF)
set(CPACK_PACKAGE_INSTALL_DIRECTORY maprsc)
set(CPACK_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/windows)
# Read by the project's NSIS script.
set(CPACK_NSIS_MAPRSC_ICON ${PROJECT_SOURCE_DIR}/data/maprsc.ico)
set(CPACK_NSIS_MAPRSC_VERSION_QUAD
    ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)

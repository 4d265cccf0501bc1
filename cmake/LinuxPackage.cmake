# What the Linux install puts beside the program, and the Debian package of it, made by
# `cpack -G DEB` in a release build: the program, its desktop entry, metainfo and icons
# (src/ui/), its manual page, and in /usr/share/doc/maprsc the licence as a machine-readable
# copyright file and the changelog. `cmake --install` installs the very same files.

set(MAPRSC_MAINTAINER "maprsc authors <maprsc@users.noreply.github.com>" CACHE STRING
    "Who the Debian package names as its Maintainer: a name and <address>")
if(NOT MAPRSC_MAINTAINER MATCHES "^[^<>]+ <[^<>@ ]+@[^<> ]+>$")
    message(FATAL_ERROR "MAPRSC_MAINTAINER must be a name and an address in angle brackets, "
        "as in \"Jane Doe <jane@example.org>\", not \"${MAPRSC_MAINTAINER}\"")
endif()

set(MAPRSC_PACKAGE_FILES ${CMAKE_BINARY_DIR}/package)
set(MAPRSC_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/maprsc)

# The copyright file holds the licence's text with each line indented and blank lines as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE MAPRSC_LICENSE_TEXT)
string(STRIP "${MAPRSC_LICENSE_TEXT}" MAPRSC_LICENSE_TEXT)
string(REPLACE "\n\n" "\n.\n" MAPRSC_LICENSE_TEXT "${MAPRSC_LICENSE_TEXT}")
string(REPLACE "\n" "\n " MAPRSC_LICENSE_TEXT " ${MAPRSC_LICENSE_TEXT}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${MAPRSC_PACKAGE_FILES}/copyright
    @ONLY)

execute_process(COMMAND date -u -R -d "${MAPRSC_RELEASE_DATE}"
    OUTPUT_VARIABLE MAPRSC_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${MAPRSC_PACKAGE_FILES}/changelog
    @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/data/maprsc.1.in ${MAPRSC_PACKAGE_FILES}/maprsc.1 @ONLY)

# Compressed as Debian wants them: at gzip's highest level, without a name or a time stamp.
find_program(MAPRSC_GZIP gzip REQUIRED)
set(compressed)
foreach(file changelog maprsc.1)
    add_custom_command(OUTPUT ${MAPRSC_PACKAGE_FILES}/${file}.gz
        COMMAND ${MAPRSC_GZIP} -9 -n -k -f ${MAPRSC_PACKAGE_FILES}/${file}
        DEPENDS ${MAPRSC_PACKAGE_FILES}/${file} VERBATIM)
    list(APPEND compressed ${MAPRSC_PACKAGE_FILES}/${file}.gz)
endforeach()
add_custom_target(maprsc_package_files ALL DEPENDS ${compressed})

install(FILES ${MAPRSC_PACKAGE_FILES}/maprsc.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${MAPRSC_PACKAGE_FILES}/copyright ${MAPRSC_PACKAGE_FILES}/changelog.gz
    DESTINATION ${MAPRSC_DOC_DIR})

set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MAPRSC_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# Its library dependencies are found by dpkg-shlibdeps (dpkg-dev), which must be there: see
# DebianPackageChecks.cmake. Qt's platform plugins are a package of their own that the
# libraries only recommend; without one the window can't open.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/DebianPackageChecks.cmake)

# Read by cpack before it makes a package. CPack's Debian generator leaves the library
# dependencies out without a word when dpkg-shlibdeps is missing, and the package it makes
# then installs on a machine without Qt and can't start: refuse to make it.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_DEBIAN_PACKAGE_SHLIBDEPS)
    # `cpack -D MAPRSC_DPKG_SHLIBDEPS=PATH` names the program (a missing one tries this out).
    find_program(MAPRSC_DPKG_SHLIBDEPS dpkg-shlibdeps)
    if(NOT MAPRSC_DPKG_SHLIBDEPS OR NOT EXISTS "${MAPRSC_DPKG_SHLIBDEPS}")
        message(FATAL_ERROR "cpack: dpkg-shlibdeps is missing (it comes with dpkg-dev: "
            "sudo apt-get install dpkg-dev); without it the package would name none of the "
            "libraries that maprsc needs")
    endif()
endif()

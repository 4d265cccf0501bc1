# Cross build for 32-bit Windows with Debian's MinGW-w64 compiler, threads model "posix"
# (g++-mingw-w64-i686-posix). The GCC and C++ runtimes and winpthread are linked statically,
# so an executable needs no DLL beyond those that come with Windows. Tests run under Wine,
# through the project's own launcher (scripts/wine-run).

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(MAPRSC_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${MAPRSC_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MAPRSC_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MAPRSC_MINGW_TRIPLET}-windres)
set(CMAKE_OBJDUMP ${MAPRSC_MINGW_TRIPLET}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${MAPRSC_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -static takes every library that has a static form from its archive: libgcc, libstdc++ and
# libwinpthread. The system's DLLs are still reached through their import libraries.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../../scripts/wine-run)

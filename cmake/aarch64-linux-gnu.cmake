# Cross build for arm64 (Raspberry Pi OS, Zynthian, Patchbox) on an amd64 Debian:
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
#
# Debian's crossbuild-essential-arm64 gives the compilers; the libraries are the
# release's own :arm64 development packages, installed beside the amd64 ones
# (multiarch). JUCE's modules are architecture-free and its package config lives only
# under the build machine's folder: it is taken from there, with its juceaide, which
# runs on the build machine. Nothing of the build runs a program built for arm64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the arm64 libraries' files (and the architecture-free ones).
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)

if(NOT JUCE_DIR)
    file(GLOB nimbra_juce LIST_DIRECTORIES true /usr/lib/x86_64-linux-gnu/cmake/JUCE-*)
    if(nimbra_juce)
        list(GET nimbra_juce 0 nimbra_juce)
        set(JUCE_DIR ${nimbra_juce} CACHE PATH "JUCE's package config (the build machine's)")
    endif()
endif()

# The test programs run under Debian's qemu-user when it is there (ctest only: the
# package build never needs it).
find_program(NIMBRA_QEMU qemu-aarch64)
if(NIMBRA_QEMU)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${NIMBRA_QEMU})
endif()

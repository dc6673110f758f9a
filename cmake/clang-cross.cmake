# SPDX-License-Identifier: BSD-2-Clause
# Toolchain file: cross-builds with clang for another Debian architecture,
# against Debian's cross sysroot in /usr/TRIPLE (packages libc6-dev-ARCH-cross,
# libstdc++-12-dev-ARCH-cross and binutils-TRIPLE; scripts/deps cross ARCH
# installs them), and runs the built programs with qemu-user.
#
#   cmake -S . -B build-cross-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/clang-cross.cmake \
#         -DVEMOX_CROSS_ARCH=arm64
#
# VEMOX_CROSS_ARCH is the Debian architecture: arm64, armhf, s390x, ppc64el or
# riscv64. clang finds the sysroot's headers, libraries and the GNU linker of
# binutils-TRIPLE by itself from --target; lld is not used, since it lacks
# s390x and riscv64's linker relaxation.

# try_compile projects read this file again; they get the architecture too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VEMOX_CROSS_ARCH)
if(NOT VEMOX_CROSS_ARCH)
  set(VEMOX_CROSS_ARCH "$ENV{VEMOX_CROSS_ARCH}")
endif()

# Debian architecture -> GNU triple, CMake processor name, qemu-user program.
set(vemox_cross_table
  "arm64 aarch64-linux-gnu aarch64 qemu-aarch64"
  "armhf arm-linux-gnueabihf armv7l qemu-arm"
  "s390x s390x-linux-gnu s390x qemu-s390x"
  "ppc64el powerpc64le-linux-gnu ppc64le qemu-ppc64le"
  "riscv64 riscv64-linux-gnu riscv64 qemu-riscv64")
set(VEMOX_CROSS_TRIPLE "")
foreach(row IN LISTS vemox_cross_table)
  separate_arguments(row UNIX_COMMAND "${row}")
  list(GET row 0 arch)
  if(arch STREQUAL VEMOX_CROSS_ARCH)
    list(GET row 1 VEMOX_CROSS_TRIPLE)
    list(GET row 2 CMAKE_SYSTEM_PROCESSOR)
    list(GET row 3 vemox_qemu)
  endif()
endforeach()
if(NOT VEMOX_CROSS_TRIPLE)
  message(FATAL_ERROR
    "VEMOX_CROSS_ARCH must be one of arm64, armhf, s390x, ppc64el, riscv64 (got '${VEMOX_CROSS_ARCH}')")
endif()

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
# The target goes into the flags rather than CMAKE_<LANG>_COMPILER_TARGET, so
# that the tests which compile on their own (the installed library's consumer,
# the version record's reproducibility) build for the same target.
set(CMAKE_C_FLAGS_INIT "--target=${VEMOX_CROSS_TRIPLE}")
set(CMAKE_CXX_FLAGS_INIT "--target=${VEMOX_CROSS_TRIPLE}")
foreach(tool AR RANLIB NM OBJDUMP OBJCOPY READELF STRIP)
  string(TOLOWER "${tool}" name)
  set(CMAKE_${tool} /usr/bin/${VEMOX_CROSS_TRIPLE}-${name} CACHE FILEPATH "" FORCE)
endforeach()

set(CMAKE_FIND_ROOT_PATH /usr/${VEMOX_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages are looked for in the sysroot and in the prefixes given (the
# tests build a consumer against an installation in the build tree).
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# qemu-user finds the target's loader and libraries under -L. (The build
# wraps this command: cmake/cross_run.cmake.)
set(CMAKE_CROSSCOMPILING_EMULATOR ${vemox_qemu} -L /usr/${VEMOX_CROSS_TRIPLE})

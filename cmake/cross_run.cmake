# SPDX-License-Identifier: BSD-2-Clause
# How the tests run the programs this build makes.
#
# VEMOX_RUN: a command that runs a built program, as one executable file, for
# the test scripts that start programs themselves: empty in a native build;
# in a cross build, cross/run in the build directory, which starts the
# program under the toolchain file's CMAKE_CROSSCOMPILING_EMULATOR (qemu-user).
# That file also becomes the emulator of every target, so ctest, GoogleTest's
# test discovery and the scripts all run the programs the same way.
#
# vemox_program_command(TARGET VAR): VAR is a command that runs TARGET: its
# file in a native build; in a cross build a wrapper, cross/run-TARGET, for
# scripts that take a program's path (which must be one file).
#
# A big-endian target (s390x) cannot read the host's compiled locales: for
# it the wrapper gives qemu a root of its own, cross/root, which is the
# sysroot plus a C.UTF-8 compiled in big-endian byte order, and puts
# cross/bin first in PATH, where `localedef` compiles big-endian locales, so
# the tests that build a locale and load it themselves work unchanged.
# VEMOX_TARGET_LOCALEDEF is that localedef (empty where the host's locales
# do), for scripts that build a locale for both host and target programs.
#
# VEMOX_TARGET_CHARMAPS: the character sets the target's C library can
# convert, where it cannot convert all: Debian's cross sysroots have none of
# glibc's conversion modules (gconv), so a cross build's programs know only
# ASCII and UTF-8, which glibc has built in. Empty in a native build.

set(VEMOX_RUN "")
set(VEMOX_TARGET_LOCALEDEF "")
set(VEMOX_TARGET_CHARMAPS "")
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR AND VEMOX_BUILD_TESTS)
  message(FATAL_ERROR "the tests of a cross build need CMAKE_CROSSCOMPILING_EMULATOR "
    "(cmake/clang-cross.cmake sets qemu-user)")
endif()
if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
  set(cross_dir ${PROJECT_BINARY_DIR}/cross)
  file(REMOVE_RECURSE ${cross_dir})
  file(MAKE_DIRECTORY ${cross_dir}/bin)
  set(emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
  # The target's glibc looks for its modules in /usr/lib/TRIPLE/gconv, which
  # qemu looks up in its -L root first, then on the host (where a
  # multiarch libc6:ARCH would put them).
  if(NOT EXISTS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/gconv/gconv-modules
     AND NOT EXISTS ${CMAKE_FIND_ROOT_PATH}/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/gconv/gconv-modules)
    set(VEMOX_TARGET_CHARMAPS "ANSI_X3.4-1968 UTF-8")
  endif()
  set(env "")

  if(CMAKE_CXX_BYTE_ORDER STREQUAL "BIG_ENDIAN")
    find_program(VEMOX_LOCALEDEF localedef REQUIRED)
    # The root: every top-level entry of the sysroot, and the locale.
    list(FIND emulator -L at)
    if(at EQUAL -1)
      message(FATAL_ERROR "the emulator has no -L ROOT: ${emulator}")
    endif()
    math(EXPR at "${at} + 1")
    list(GET emulator ${at} sysroot)
    file(MAKE_DIRECTORY ${cross_dir}/root)
    file(GLOB entries RELATIVE ${sysroot} ${sysroot}/*)
    foreach(entry IN LISTS entries)
      file(CREATE_LINK ${sysroot}/${entry} ${cross_dir}/root/${entry} SYMBOLIC)
    endforeach()
    file(MAKE_DIRECTORY ${cross_dir}/root/usr/lib/locale)
    execute_process(
      COMMAND ${VEMOX_LOCALEDEF} --big-endian -c -i C -f UTF-8 ${cross_dir}/root/usr/lib/locale/C.utf8
      OUTPUT_QUIET ERROR_VARIABLE err)
    if(NOT EXISTS ${cross_dir}/root/usr/lib/locale/C.utf8/LC_CTYPE)
      message(FATAL_ERROR "localedef could not build a big-endian C.UTF-8: ${err}")
    endif()
    list(REMOVE_AT emulator ${at})
    list(INSERT emulator ${at} ${cross_dir}/root)
    set(VEMOX_TARGET_LOCALEDEF ${cross_dir}/bin/localedef)
    file(CONFIGURE OUTPUT ${VEMOX_TARGET_LOCALEDEF} @ONLY CONTENT [=[
#!/bin/sh
# localedef for the target of this cross build: big-endian locale files.
exec '@VEMOX_LOCALEDEF@' --big-endian "$@"
]=])
    file(CHMOD ${VEMOX_TARGET_LOCALEDEF} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
      GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(env "PATH='${cross_dir}/bin':\$PATH; export PATH\n")
  endif()

  # The emulator's words, each quoted for sh (no word holds a quote).
  set(words "")
  foreach(word IN LISTS emulator)
    string(APPEND words " '${word}'")
  endforeach()
  string(STRIP "${words}" words)
  set(VEMOX_RUN ${cross_dir}/run)
  file(CONFIGURE OUTPUT ${VEMOX_RUN} @ONLY CONTENT [=[
#!/bin/sh
# Runs a program of this cross build: run PROGRAM ARGS...
@env@exec @words@ "$@"
]=])
  file(CHMOD ${VEMOX_RUN} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VEMOX_RUN})
endif()

function(vemox_program_command target var)
  if(VEMOX_RUN)
    set(wrapper ${PROJECT_BINARY_DIR}/cross/run-${target})
    file(GENERATE OUTPUT ${wrapper}
      CONTENT "#!/bin/sh\nexec '${VEMOX_RUN}' '$<TARGET_FILE:${target}>' \"$@\"\n"
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
        WORLD_READ WORLD_EXECUTE)
    set(${var} ${wrapper} PARENT_SCOPE)
  else()
    set(${var} $<TARGET_FILE:${target}> PARENT_SCOPE)
  endif()
endfunction()

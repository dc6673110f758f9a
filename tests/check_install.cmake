# SPDX-License-Identifier: BSD-2-Clause
# Installs the build into a fresh prefix, then builds and runs a C consumer
# through pkg-config and through find_package(vemox-string).
# Usage: cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DC_COMPILER=... -DC_FLAGS=...
#              -DPC_RELOCATABLE=ON|OFF [-DTOOLCHAIN_FILE=... -DCROSS_ARCH=... -DRUN=...] -P
# A cross build passes its toolchain file and architecture, which the
# find_package consumer is configured with, and RUN, the command that runs
# the consumers (its emulator).

cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGV}\n${out}\n${err}")
  endif()
  set(run_out "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")

file(GLOB_RECURSE libs "${prefix}/*libvemox-string.so*")
set(names "")
foreach(l IN LISTS libs)
  get_filename_component(n "${l}" NAME)
  list(APPEND names "${n}")
endforeach()
list(SORT names)
if(NOT names STREQUAL "libvemox-string.so;libvemox-string.so.1;libvemox-string.so.1.0.0")
  message(FATAL_ERROR "installed library files: ${names}")
endif()
file(GLOB_RECURSE pc "${prefix}/*/vemox-string.pc")
get_filename_component(pcdir "${pc}" DIRECTORY)
get_filename_component(libdir "${pcdir}" DIRECTORY)

# pkg-config
# A file that names its install prefix (VEMOX_PKGCONFIG_RELOCATABLE off, as
# a system package builds it) is pointed at this prefix; a relocatable one
# must find it by itself.
set(ENV{PKG_CONFIG_PATH} "${pcdir}")
set(pc_prefix "")
if(NOT PC_RELOCATABLE)
  set(pc_prefix "--define-variable=prefix=${prefix}")
endif()
run(pkg-config ${pc_prefix} --cflags --libs vemox-string)
string(STRIP "${run_out}" pkg_flags)
separate_arguments(pkg_flags UNIX_COMMAND "${pkg_flags}")
separate_arguments(cflags UNIX_COMMAND "${C_FLAGS}")
run(${C_COMPILER} ${cflags} -std=c99 -Wall -Wextra -Werror "${SOURCE_DIR}/consumer.c"
    ${pkg_flags} "-Wl,-rpath,${libdir}" -o "${WORK_DIR}/consumer-pkgconfig")
run(${RUN} "${WORK_DIR}/consumer-pkgconfig")
message(STATUS "pkg-config consumer: ${run_out}")

# find_package
set(toolchain "")
if(TOOLCHAIN_FILE)
  set(toolchain "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE}" "-DVEMOX_CROSS_ARCH=${CROSS_ARCH}")
endif()
run(${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK_DIR}/consumer-build" ${toolchain}
    "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_C_COMPILER=${C_COMPILER}" "-DCMAKE_C_FLAGS=${C_FLAGS}"
    "-DCMAKE_BUILD_RPATH=${libdir}")
run(${CMAKE_COMMAND} --build "${WORK_DIR}/consumer-build")
run(${RUN} "${WORK_DIR}/consumer-build/consumer")
message(STATUS "find_package consumer: ${run_out}")

# Manual pages: every exported name has a page in man3, either a family page
# naming it or a one-line ".so" link to an installed family page.
file(STRINGS "${SOURCE_DIR}/../../src/vemox-string.map" map_lines
     REGEX "^[ \t]*[A-Za-z_][A-Za-z0-9_]*;[ \t]*$")
set(man3 "${prefix}/share/man/man3")
set(pages 0)
foreach(line IN LISTS map_lines)
  string(REGEX REPLACE "[ \t;]" "" name "${line}")
  if(NOT EXISTS "${man3}/${name}.3")
    message(FATAL_ERROR "no installed manual page for ${name}")
  endif()
  file(STRINGS "${man3}/${name}.3" link LIMIT_COUNT 1)
  if(NOT link MATCHES "^\\.so man3/(vemox_[a-z0-9]+\\.3)$" OR NOT EXISTS "${man3}/${CMAKE_MATCH_1}")
    message(FATAL_ERROR "${name}.3 is not a link to an installed family page: ${link}")
  endif()
  math(EXPR pages "${pages} + 1")
endforeach()
if(pages LESS 60)
  message(FATAL_ERROR "only ${pages} exported names found in the version script")
endif()
message(STATUS "manual pages: ${pages} function names linked to their family pages")

# SPDX-License-Identifier: BSD-2-Clause
# Installs the build into a fresh prefix, then builds and runs a C consumer
# through pkg-config and through find_package(vemox-string).
# Usage: cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DC_COMPILER=... -DC_FLAGS=... -P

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
set(ENV{PKG_CONFIG_PATH} "${pcdir}")
run(pkg-config --cflags --libs vemox-string)
string(STRIP "${run_out}" pkg_flags)
separate_arguments(pkg_flags UNIX_COMMAND "${pkg_flags}")
separate_arguments(cflags UNIX_COMMAND "${C_FLAGS}")
run(${C_COMPILER} ${cflags} -std=c99 -Wall -Wextra -Werror "${SOURCE_DIR}/consumer.c"
    ${pkg_flags} "-Wl,-rpath,${libdir}" -o "${WORK_DIR}/consumer-pkgconfig")
run("${WORK_DIR}/consumer-pkgconfig")
message(STATUS "pkg-config consumer: ${run_out}")

# find_package
run(${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK_DIR}/consumer-build"
    "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_C_COMPILER=${C_COMPILER}" "-DCMAKE_C_FLAGS=${C_FLAGS}"
    "-DCMAKE_BUILD_RPATH=${libdir}")
run(${CMAKE_COMMAND} --build "${WORK_DIR}/consumer-build")
run("${WORK_DIR}/consumer-build/consumer")
message(STATUS "find_package consumer: ${run_out}")

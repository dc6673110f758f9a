# SPDX-License-Identifier: BSD-2-Clause
# Checks the built library against the public header:
#  - its defined dynamic symbols are exactly the names the header declares
#    with VEMOX_API (functions and data), nothing more and nothing less;
#  - its only NEEDED entry is libc.so.6 (skipped for sanitizer builds, which
#    link their runtimes), with one allowed addition: glibc's dynamic loader,
#    when the library calls the loader's TLS access function. The per-thread
#    result areas are thread-local; with TLS descriptors (gcc on x86, any
#    compiler on arm64) the access needs nothing from the loader, but a
#    compiler without them (clang 14 on x86; the default on armhf, s390x,
#    ppc64el and riscv64) calls __tls_get_addr (__tls_get_offset
#    on s390x), which the loader defines. The loader is part of glibc and of
#    every process, so the library still depends on libc alone.
# Usage: cmake -DLIB=... -DHEADER=... -DSANITIZED=ON|OFF -DPROGRAM=... [-DNM=...]
#        [-DREADELF=...] -P check_library.cmake
# PROGRAM is any executable of the same build: its program interpreter names
# the loader. NM and READELF default to the host's (a cross build passes its
# own).

cmake_minimum_required(VERSION 3.25)
if(NOT NM)
  set(NM nm)
endif()
if(NOT READELF)
  set(READELF readelf)
endif()

file(STRINGS "${HEADER}" lines)
set(text "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^[ \t]*#")
    string(APPEND text " ${line}")
  endif()
endforeach()
# Drop comments so that prose cannot look like a declaration.
string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" " " text "${text}")

set(declared "")
while(TRUE)
  string(FIND "${text}" "VEMOX_API" at)
  if(at EQUAL -1)
    break()
  endif()
  string(SUBSTRING "${text}" ${at} -1 text)
  string(FIND "${text}" ";" semi)
  string(SUBSTRING "${text}" 0 ${semi} decl)
  math(EXPR next "${semi} + 1")
  string(SUBSTRING "${text}" ${next} -1 text)
  if(decl MATCHES "([A-Za-z_][A-Za-z0-9_]*)[ \t]*\\(")
    list(APPEND declared "${CMAKE_MATCH_1}")
  elseif(decl MATCHES "([A-Za-z_][A-Za-z0-9_]*)[ \t]*(\\[[^]]*\\])?[ \t]*$")
    list(APPEND declared "${CMAKE_MATCH_1}")
  else()
    message(FATAL_ERROR "cannot read the declaration: ${decl}")
  endif()
endwhile()
list(SORT declared)
list(REMOVE_DUPLICATES declared)

execute_process(COMMAND ${NM} -D --defined-only --format=posix "${LIB}"
  OUTPUT_VARIABLE nm_out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REPLACE "\n" ";" nm_lines "${nm_out}")
set(exported "")
foreach(line IN LISTS nm_lines)
  if(line MATCHES "^([^ @]+)(@@?[^ ]+)? ([A-Za-z]) ")
    # The version node itself shows up as an absolute symbol; it is no export.
    if(NOT CMAKE_MATCH_3 STREQUAL "A")
      list(APPEND exported "${CMAKE_MATCH_1}")
    endif()
  endif()
endforeach()
list(SORT exported)
list(REMOVE_DUPLICATES exported)

set(missing ${declared})
list(REMOVE_ITEM missing ${exported})
set(extra ${exported})
list(REMOVE_ITEM extra ${declared})
list(LENGTH declared n_declared)
if(missing OR extra)
  message(FATAL_ERROR "exports differ from the header\n  declared, not exported: ${missing}\n  exported, not declared: ${extra}")
endif()
message(STATUS "exports match the header: ${n_declared} names")

if(NOT SANITIZED)
  execute_process(COMMAND ${READELF} -d "${LIB}" OUTPUT_VARIABLE dyn RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${READELF} failed on ${LIB}")
  endif()
  string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${dyn}")
  set(allowed "Shared library: [libc.so.6]")
  set(why "")
  # The loader is allowed only when the library calls its TLS access function.
  execute_process(COMMAND ${NM} -D --undefined-only --format=posix "${LIB}"
    OUTPUT_VARIABLE undef RESULT_VARIABLE rc)
  if(rc EQUAL 0 AND undef MATCHES "(^|\n)(__tls_get_addr|__tls_get_addr_opt|__tls_get_offset)[@ ]")
    set(tls_call "${CMAKE_MATCH_2}")
    execute_process(COMMAND ${READELF} -l "${PROGRAM}" OUTPUT_VARIABLE phdrs RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR NOT phdrs MATCHES "program interpreter: ([^]]+)\\]")
      message(FATAL_ERROR "cannot read the program interpreter of ${PROGRAM}")
    endif()
    get_filename_component(loader "${CMAKE_MATCH_1}" NAME)
    list(APPEND allowed "Shared library: [${loader}]")
    set(why " and ${loader}, glibc's loader, for ${tls_call} (thread-local data without TLS descriptors)")
  endif()
  list(SORT needed)
  list(SORT allowed)
  if(NOT needed STREQUAL allowed)
    message(FATAL_ERROR "NEEDED must be libc.so.6 alone${why}, got: ${needed}")
  endif()
  string(REGEX MATCH "Library soname: \\[[^]]+\\]" soname "${dyn}")
  if(NOT soname STREQUAL "Library soname: [libvemox-string.so.1]")
    message(FATAL_ERROR "unexpected SONAME: ${soname}")
  endif()
  message(STATUS "NEEDED is libc.so.6${why}; SONAME libvemox-string.so.1")
endif()

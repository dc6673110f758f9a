# SPDX-License-Identifier: BSD-2-Clause
# Checks the built library against the public header:
#  - its defined dynamic symbols are exactly the names the header declares
#    with VEMOX_API (functions and data), nothing more and nothing less;
#  - its only NEEDED entry is libc.so.6 (skipped for sanitizer builds, which
#    link their runtimes).
# Usage: cmake -DLIB=... -DHEADER=... -DSANITIZED=ON|OFF -P check_library.cmake

cmake_minimum_required(VERSION 3.25)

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

execute_process(COMMAND nm -D --defined-only --format=posix "${LIB}"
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
  execute_process(COMMAND readelf -d "${LIB}" OUTPUT_VARIABLE dyn RESULT_VARIABLE rc)
  string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${dyn}")
  if(NOT needed STREQUAL "Shared library: [libc.so.6]")
    message(FATAL_ERROR "NEEDED must be libc.so.6 alone, got: ${needed}")
  endif()
  string(REGEX MATCH "Library soname: \\[[^]]+\\]" soname "${dyn}")
  if(NOT soname STREQUAL "Library soname: [libvemox-string.so.1]")
    message(FATAL_ERROR "unexpected SONAME: ${soname}")
  endif()
  message(STATUS "NEEDED is libc.so.6 alone; SONAME libvemox-string.so.1")
endif()

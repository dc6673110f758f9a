# SPDX-License-Identifier: BSD-2-Clause
# Checks the build version record as src/version.cpp builds it from the
# header cmake/build_info.cmake generates:
#  - two generations with the same SOURCE_DATE_EPOCH and options, run from
#    different directories, give byte-identical headers, and version.cpp
#    compiled against each gives byte-identical objects; another epoch gives
#    another header;
#  - awkward texts (quotes, backslashes, a newline, comment and trigraph
#    look-alikes) reach the record unchanged, and texts too long for their
#    field are cut with the field still NUL-terminated inside its extent;
#  - the record is read-only data, the zero record is in .bss, and the
#    object needs no run-time initialisation (no .init_array).
# Usage: cmake -DSOURCE_DIR=... -DWORK_DIR=... -DCXX=... -DCXX_FLAGS=...
#              -DOBJDUMP=... [-DRUN=...] -P check_version_record.cmake
# RUN, when set, runs the compiled probe (a cross build's emulator).

cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/a" "${WORK_DIR}/b" "${WORK_DIR}/c")

set(account "ac\"co\\unt-of-twenty-six") # longer than its field
set(host "host\\with\\backslashes-and-\"quotes\".example.org") # longer than its field
string(REPEAT "d" 300 long)
set(directory "/srv/build \"quoted\" \\back\\slash */ ??=\nnext ${long}") # longer too
string(REPEAT "x" 480 long_line)
set(notice "First notice line" "${long_line}") # the banner overflows its field
set(epoch 1700000000) # 2023-11-14 22:13:20 UTC

function(generate dir epoch)
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  execute_process(
    COMMAND ${CMAKE_COMMAND}
      "-DVEMOX_BUILD_INFO_OUTPUT=${dir}/generated/vemox_build_info.h"
      -DVEMOX_RELEASE_MAJOR=1 -DVEMOX_RELEASE_MINOR=0 -DVEMOX_BUILD_KIND=release
      "-DVEMOX_BUILD_ACCOUNT=${account}" "-DVEMOX_BUILD_HOST=${host}"
      "-DVEMOX_BUILD_DIRECTORY=${directory}" -DVEMOX_BUILD_REVISION=42
      "-DVEMOX_RIGHTS_NOTICE=${notice}"
      -P "${SOURCE_DIR}/cmake/build_info.cmake"
    WORKING_DIRECTORY "${dir}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "generating the build information in ${dir} failed")
  endif()
endfunction()

function(compile dir)
  separate_arguments(flags UNIX_COMMAND "${CXX_FLAGS}")
  execute_process(
    COMMAND ${CXX} ${flags} -std=c++20 -O2 -fPIC -fno-exceptions -fno-rtti -fvisibility=hidden
      "-ffile-prefix-map=${dir}=." -Wall -Wextra -Werror -DVEMOX_BUILDING_LIBRARY
      "-I${SOURCE_DIR}/include"
      "-I${SOURCE_DIR}/src" "-I${dir}/generated" -c "${SOURCE_DIR}/src/version.cpp"
      -o "${dir}/version.o"
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "compiling version.cpp against ${dir}/generated failed")
  endif()
endfunction()

# The record's layout as the public header's type gives it: a small program
# prints each field's offset and extent, and the record's size. Nothing below
# restates them.
file(WRITE "${WORK_DIR}/layout.cpp" [=[
#include "vemox-string.h"
#include <stdio.h>
#define FIELD(m) \
  printf("%s %zu %zu\n", #m, offsetof(vemox_sw_version, m), sizeof(((vemox_sw_version *)0)->m))
int main(void)
{
  FIELD(release_major); FIELD(build_stamp); FIELD(build_kind); FIELD(build_account);
  FIELD(build_time); FIELD(what_release); FIELD(banner); FIELD(what_host);
  FIELD(build_host); FIELD(build_directory); FIELD(component);
  printf("record 0 %zu\n", sizeof(vemox_sw_version));
  return 0;
}
]=])
separate_arguments(layout_flags UNIX_COMMAND "${CXX_FLAGS}")
execute_process(
  COMMAND ${CXX} ${layout_flags} "-I${SOURCE_DIR}/include" "${WORK_DIR}/layout.cpp"
    -o "${WORK_DIR}/layout"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "compiling the layout probe failed")
endif()
execute_process(COMMAND ${RUN} "${WORK_DIR}/layout" OUTPUT_VARIABLE layout RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "running the layout probe failed")
endif()
string(REPLACE "\n" ";" layout "${layout}")
foreach(line IN LISTS layout)
  if(line)
    string(REPLACE " " ";" line "${line}")
    list(GET line 0 member)
    list(GET line 1 at_${member})
    list(GET line 2 extent_${member})
  endif()
endforeach()
set(record_size ${extent_record})

generate("${WORK_DIR}/a" ${epoch})
generate("${WORK_DIR}/b" ${epoch})
math(EXPR other "${epoch} + 1")
generate("${WORK_DIR}/c" ${other})

file(SHA256 "${WORK_DIR}/a/generated/vemox_build_info.h" header_a)
file(SHA256 "${WORK_DIR}/b/generated/vemox_build_info.h" header_b)
file(SHA256 "${WORK_DIR}/c/generated/vemox_build_info.h" header_c)
if(NOT header_a STREQUAL header_b)
  message(FATAL_ERROR "equal settings gave different headers")
endif()
if(header_a STREQUAL header_c)
  message(FATAL_ERROR "SOURCE_DATE_EPOCH did not reach the header")
endif()

compile("${WORK_DIR}/a")
compile("${WORK_DIR}/b")
file(SHA256 "${WORK_DIR}/a/version.o" object_a)
file(SHA256 "${WORK_DIR}/b/version.o" object_b)
if(NOT object_a STREQUAL object_b)
  message(FATAL_ERROR "equal settings gave different objects")
endif()

# The record, found by its magic in the object, as hexadecimal text.
file(READ "${WORK_DIR}/a/version.o" object HEX)
string(HEX "@KQZV" magic)
string(FIND "${object}" "${magic}" at)
math(EXPR odd "${at} % 2")
if(at EQUAL -1 OR odd)
  message(FATAL_ERROR "no record in the object")
endif()
math(EXPR record_hex_len "${record_size} * 2")
string(SUBSTRING "${object}" ${at} ${record_hex_len} record)

# Field `member`: `text` cut to its extent - 1 bytes, then NUL bytes to the
# end. Sets `var` to the text as stored.
function(expect_field var member text)
  set(offset ${at_${member}})
  set(extent ${extent_${member}})
  math(EXPR keep "${extent} - 1")
  string(LENGTH "${text}" len)
  if(len GREATER keep)
    string(SUBSTRING "${text}" 0 ${keep} text)
    string(LENGTH "${text}" len)
  endif()
  string(HEX "${text}" want)
  math(EXPR pad "${extent} - ${len}")
  string(REPEAT "00" ${pad} zeros)
  string(APPEND want "${zeros}")
  math(EXPR hex_at "${offset} * 2")
  math(EXPR hex_len "${extent} * 2")
  string(SUBSTRING "${record}" ${hex_at} ${hex_len} got)
  if(NOT got STREQUAL want)
    message(FATAL_ERROR "field ${member}:\n  got  ${got}\n  want ${want}")
  endif()
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

# The release numbers and the reserved bytes between them: 1, 0, 0, 0 0.
math(EXPR bytes_at "${at_release_major} * 2")
math(EXPR bytes_len "(${at_build_stamp} - ${at_release_major}) * 2")
string(SUBSTRING "${record}" ${bytes_at} ${bytes_len} bytes)
if(NOT bytes STREQUAL "0100000000")
  message(FATAL_ERROR "release bytes: ${bytes}")
endif()
expect_field(component component "LIBVEMOX-STRING")
expect_field(kind build_kind "release")
expect_field(account build_account "${account}")
expect_field(host build_host "${host}")
expect_field(directory build_directory "${directory}")
expect_field(time build_time "2023-11-14 22:13:20 UTC")
expect_field(stamp build_stamp "20231114.221320_${account}.r42")
expect_field(what_release what_release "@(#)${component} release ${stamp} built by ${account} on ${time}")
list(JOIN notice "\n" notice_text)
expect_field(banner banner
  "${component} release ${stamp}\nBuilt by ${account} on ${time}\n${notice_text}\n")
expect_field(what_host what_host "@(#)${host}:${directory}")

# Read-only data, zero data in .bss, nothing run at load time.
execute_process(COMMAND ${OBJDUMP} -h -t "${WORK_DIR}/a/version.o" OUTPUT_VARIABLE dump
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed")
endif()
math(EXPR size_hex "${record_size}" OUTPUT_FORMAT HEXADECIMAL)
string(REGEX REPLACE "^0x" "" size_hex "${size_hex}")
if(NOT dump MATCHES "[ \t]\\.rodata[ \t]+0*${size_hex}[ \t]+vemox_57bcb973_libvemox_string_sw_version")
  message(FATAL_ERROR "the record is not ${record_size} bytes of .rodata:\n${dump}")
endif()
if(NOT dump MATCHES "[ \t]\\.bss[ \t]+0*${size_hex}[ \t]+sw_version")
  message(FATAL_ERROR "the zero record is not ${record_size} bytes of .bss:\n${dump}")
endif()
if(dump MATCHES "init_array|\\.ctors")
  message(FATAL_ERROR "version.o needs run-time initialisation:\n${dump}")
endif()
# Outside a git checkout (an unpacked source tarball) the revision comes from
# the VERSION file's "revision N" line; a VERSION file without one fails.
function(generate_in_tarball dir version_text)
  file(MAKE_DIRECTORY "${dir}/src")
  file(WRITE "${dir}/src/VERSION" "${version_text}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} "-DVEMOX_BUILD_INFO_OUTPUT=${dir}/vemox_build_info.h"
      -DVEMOX_RELEASE_MAJOR=1 -DVEMOX_RELEASE_MINOR=0 "-DVEMOX_SOURCE_DIR=${dir}/src"
      -DVEMOX_BUILD_ACCOUNT=a -DVEMOX_BUILD_HOST=h -DVEMOX_BUILD_DIRECTORY=/d
      -P "${SOURCE_DIR}/cmake/build_info.cmake"
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  set(rc ${rc} PARENT_SCOPE)
endfunction()
generate_in_tarball("${WORK_DIR}/tarball" "version 1.0.0\nrevision 277\n")
file(STRINGS "${WORK_DIR}/tarball/vemox_build_info.h" revision_line REGEX " revision = ")
if(NOT rc EQUAL 0 OR NOT revision_line MATCHES " revision = 277ULL")
  message(FATAL_ERROR "the tarball's VERSION file did not give the revision: ${revision_line}")
endif()
generate_in_tarball("${WORK_DIR}/tarball-bad" "version 1.0.0\n")
if(rc EQUAL 0)
  message(FATAL_ERROR "a VERSION file without a revision line was accepted")
endif()

message(STATUS "version record: reproducible, cut and escaped as expected")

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
#              -DOBJDUMP=... -P check_version_record.cmake

cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/a" "${WORK_DIR}/b" "${WORK_DIR}/c")

set(account "ac\"co\\unt-of-twenty-six") # 23 bytes, the field holds 15
set(host "host\\with\\backslashes-and-\"quotes\".example.org") # 46, the field holds 31
string(REPEAT "d" 300 long)
set(directory "/srv/build \"quoted\" \\back\\slash */ ??=\nnext ${long}") # cut to 255
string(REPEAT "x" 480 long_line)
set(notice "First notice line" "${long_line}") # the banner overflows its 512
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
      -Wall -Wextra -Werror -DVEMOX_BUILDING_LIBRARY "-I${SOURCE_DIR}/include"
      "-I${SOURCE_DIR}/src" "-I${dir}/generated" -c "${SOURCE_DIR}/src/version.cpp"
      -o "${dir}/version.o"
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "compiling version.cpp against ${dir}/generated failed")
  endif()
endfunction()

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
string(SUBSTRING "${object}" ${at} 3720 record)

# Field at byte `offset` of `extent` bytes: `text` cut to extent - 1 bytes,
# then NUL bytes to the end.
function(expect_field name offset extent text)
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
    message(FATAL_ERROR "field ${name}:\n  got  ${got}\n  want ${want}")
  endif()
  set(${name} "${text}" PARENT_SCOPE)
endfunction()

string(SUBSTRING "${record}" 10 10 bytes)
if(NOT bytes STREQUAL "0100000000")
  message(FATAL_ERROR "release bytes: ${bytes}")
endif()
expect_field(component 1794 66 "LIBVEMOX-STRING")
expect_field(kind 138 32 "release")
expect_field(account 170 16 "${account}")
expect_field(host 1506 32 "${host}")
expect_field(directory 1538 256 "${directory}")
expect_field(time 186 32 "2023-11-14 22:13:20 UTC")
expect_field(stamp 10 128 "20231114.221320_${account}.r42")
expect_field(what_release 218 260 "@(#)${component} release ${stamp} built by ${account} on ${time}")
list(JOIN notice "\n" notice_text)
expect_field(banner 478 512
  "${component} release ${stamp}\nBuilt by ${account} on ${time}\n${notice_text}\n")
expect_field(what_host 990 516 "@(#)${host}:${directory}")

# Read-only data, zero data in .bss, nothing run at load time.
execute_process(COMMAND ${OBJDUMP} -h -t "${WORK_DIR}/a/version.o" OUTPUT_VARIABLE dump
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed")
endif()
if(NOT dump MATCHES "[ \t]\\.rodata[ \t]+0*744[ \t]+vemox_57bcb973_libvemox_string_sw_version")
  message(FATAL_ERROR "the record is not 1860 bytes of .rodata:\n${dump}")
endif()
if(NOT dump MATCHES "[ \t]\\.bss[ \t]+0*744[ \t]+sw_version")
  message(FATAL_ERROR "the zero record is not 1860 bytes of .bss:\n${dump}")
endif()
if(dump MATCHES "init_array|\\.ctors")
  message(FATAL_ERROR "version.o needs run-time initialisation:\n${dump}")
endif()
message(STATUS "version record: reproducible, cut and escaped as expected")

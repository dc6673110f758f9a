# SPDX-License-Identifier: BSD-2-Clause
# Writes the header src/version.cpp builds the version record from.
#
# Works included from a CMakeLists.txt and as a script (cmake -D... -P), with
# these variables:
#   VEMOX_BUILD_INFO_OUTPUT   header to write (required)
#   VEMOX_RELEASE_MAJOR/MINOR release numbers, 0 to 255 (required)
#   VEMOX_BUILD_KIND          kind of image, e.g. "release" (empty: "unspecified")
#   VEMOX_BUILD_ACCOUNT       account (empty: $USER, $LOGNAME, `id -un`)
#   VEMOX_BUILD_HOST          host name (empty: this host's name)
#   VEMOX_BUILD_DIRECTORY     build directory (empty: CMAKE_BINARY_DIR)
#   VEMOX_BUILD_REVISION      revision number (empty: commit count of the git
#                             checkout at VEMOX_SOURCE_DIR; outside one, the
#                             "revision N" line of VEMOX_SOURCE_DIR/VERSION,
#                             which scripts/dist writes into source tarballs;
#                             0 without either)
#   VEMOX_SOURCE_DIR          source tree, for the revision
#   VEMOX_RIGHTS_NOTICE       rights-notice lines (a list)
# The date and time are those of the run, UTC; string(TIMESTAMP) takes them
# from SOURCE_DATE_EPOCH when it is set, so equal settings give equal headers.

# Text as a C string literal body of \x escapes, one per byte.
function(_vemox_c_bytes out text)
  string(HEX "${text}" hex)
  string(REGEX REPLACE "(..)" "\\\\x\\1" escaped "${hex}")
  set(${out} "${escaped}" PARENT_SCOPE)
endfunction()

# The revision a source tarball was made at: the "revision N" line of its
# VERSION file, 0 when there is none.
function(_vemox_tarball_revision out source_dir)
  set(${out} 0 PARENT_SCOPE)
  if(NOT EXISTS "${source_dir}/VERSION")
    return()
  endif()
  file(STRINGS "${source_dir}/VERSION" lines REGEX "^revision ")
  if(lines MATCHES "^revision (0|[1-9][0-9]*)$")
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
  else()
    message(FATAL_ERROR "build_info.cmake: ${source_dir}/VERSION has no \"revision N\" line")
  endif()
  if(NOT CMAKE_SCRIPT_MODE_FILE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source_dir}/VERSION")
  endif()
endfunction()

function(_vemox_commit_count out source_dir)
  _vemox_tarball_revision(fallback "${source_dir}")
  set(${out} ${fallback} PARENT_SCOPE)
  find_program(VEMOX_GIT_EXECUTABLE git)
  if(NOT VEMOX_GIT_EXECUTABLE OR NOT IS_DIRECTORY "${source_dir}")
    return()
  endif()
  # Count only when the source tree is the top of its own checkout, not a
  # tarball unpacked somewhere inside an unrelated one.
  execute_process(COMMAND ${VEMOX_GIT_EXECUTABLE} -C "${source_dir}" rev-parse --show-toplevel
    OUTPUT_VARIABLE top RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT rc EQUAL 0)
    return()
  endif()
  file(REAL_PATH "${top}" top)
  file(REAL_PATH "${source_dir}" src)
  if(NOT top STREQUAL src)
    return()
  endif()
  execute_process(COMMAND ${VEMOX_GIT_EXECUTABLE} -C "${source_dir}" rev-list --count HEAD
    OUTPUT_VARIABLE count RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(rc EQUAL 0 AND count MATCHES "^[0-9]+$")
    set(${out} ${count} PARENT_SCOPE)
  endif()
  # A new commit re-runs the configuration, so the number does not go stale.
  if(NOT CMAKE_SCRIPT_MODE_FILE)
    execute_process(COMMAND ${VEMOX_GIT_EXECUTABLE} -C "${source_dir}" rev-parse
      --path-format=absolute --git-path logs/HEAD
      OUTPUT_VARIABLE head_log RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(rc EQUAL 0 AND EXISTS "${head_log}")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${head_log}")
    endif()
  endif()
endfunction()

function(_vemox_write_build_info)
  foreach(var VEMOX_BUILD_INFO_OUTPUT VEMOX_RELEASE_MAJOR VEMOX_RELEASE_MINOR)
    if("${${var}}" STREQUAL "")
      message(FATAL_ERROR "build_info.cmake: ${var} is not set")
    endif()
  endforeach()
  foreach(var VEMOX_RELEASE_MAJOR VEMOX_RELEASE_MINOR)
    if(NOT "${${var}}" MATCHES "^[0-9]+$" OR "${${var}}" GREATER 255)
      message(FATAL_ERROR "build_info.cmake: ${var} must be a number from 0 to 255")
    endif()
  endforeach()
  set(VEMOX_INFO_RELEASE_MAJOR ${VEMOX_RELEASE_MAJOR})
  set(VEMOX_INFO_RELEASE_MINOR ${VEMOX_RELEASE_MINOR})

  # One reading of the clock for all six numbers, leading zeros dropped so
  # that they are decimal literals.
  string(TIMESTAMP now "%Y;%m;%d;%H;%M;%S" UTC)
  foreach(name YEAR MONTH DAY HOUR MINUTE SECOND)
    list(POP_FRONT now part)
    string(REGEX REPLACE "^0+([0-9])" "\\1" part "${part}")
    set(VEMOX_INFO_${name} ${part})
  endforeach()

  set(revision "${VEMOX_BUILD_REVISION}")
  if(revision STREQUAL "")
    _vemox_commit_count(revision "${VEMOX_SOURCE_DIR}")
  elseif(NOT revision MATCHES "^[0-9]+$" OR revision MATCHES "^0[0-9]")
    message(FATAL_ERROR "build_info.cmake: VEMOX_BUILD_REVISION must be a decimal number")
  endif()
  set(VEMOX_INFO_REVISION ${revision})

  set(kind "${VEMOX_BUILD_KIND}")
  if(kind STREQUAL "")
    set(kind unspecified)
  endif()

  set(account "${VEMOX_BUILD_ACCOUNT}")
  if(account STREQUAL "")
    set(account "$ENV{USER}")
  endif()
  if(account STREQUAL "")
    set(account "$ENV{LOGNAME}")
  endif()
  if(account STREQUAL "")
    execute_process(COMMAND id -un OUTPUT_VARIABLE account OUTPUT_STRIP_TRAILING_WHITESPACE
      ERROR_QUIET)
  endif()
  if(account STREQUAL "")
    set(account unknown)
  endif()

  set(host "${VEMOX_BUILD_HOST}")
  if(host STREQUAL "")
    cmake_host_system_information(RESULT host QUERY HOSTNAME)
  endif()
  if(host STREQUAL "")
    set(host unknown)
  endif()

  set(directory "${VEMOX_BUILD_DIRECTORY}")
  if(directory STREQUAL "")
    set(directory "${CMAKE_BINARY_DIR}")
  endif()

  set(notice "")
  foreach(line IN LISTS VEMOX_RIGHTS_NOTICE)
    string(APPEND notice "${line}\n")
  endforeach()

  _vemox_c_bytes(VEMOX_INFO_KIND "${kind}")
  _vemox_c_bytes(VEMOX_INFO_ACCOUNT "${account}")
  _vemox_c_bytes(VEMOX_INFO_HOST "${host}")
  _vemox_c_bytes(VEMOX_INFO_DIRECTORY "${directory}")
  _vemox_c_bytes(VEMOX_INFO_RIGHTS_NOTICE "${notice}")
  configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/build_info.h.in" "${VEMOX_BUILD_INFO_OUTPUT}"
    @ONLY)
endfunction()

_vemox_write_build_info()

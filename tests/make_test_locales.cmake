# SPDX-License-Identifier: BSD-2-Clause
# Builds the locales the pattern cache's tests use, with localedef, into
# DIR: a/vx_VX (German, ISO-8859-1) and b/vx_VX (Hebrew, ISO-8859-8), one
# name in two directories, telling 0xC9 apart (a letter in the first, no
# character at all in the second). A locale localedef cannot build is left
# out, and the tests that need it skip.
# Usage: cmake -DDIR=... [-DLOCALEDEF=...] -P make_test_locales.cmake
# (LOCALEDEF: another localedef than the one in PATH.)
cmake_minimum_required(VERSION 3.25)
find_program(LOCALEDEF localedef)
foreach(locale_def "a;de_DE;ISO-8859-1" "b;he_IL;ISO-8859-8")
  list(GET locale_def 0 sub)
  list(GET locale_def 1 source)
  list(GET locale_def 2 charmap)
  file(REMOVE_RECURSE "${DIR}/${sub}")
  file(MAKE_DIRECTORY "${DIR}/${sub}")
  if(LOCALEDEF)
    execute_process(COMMAND ${LOCALEDEF} -f ${charmap} -i ${source} "${DIR}/${sub}/vx_VX"
                    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
    if(NOT rc EQUAL 0)
      file(REMOVE_RECURSE "${DIR}/${sub}/vx_VX")
    endif()
  endif()
endforeach()
file(WRITE "${DIR}/stamp" "")

// SPDX-License-Identifier: BSD-2-Clause
// Fatal checks: the library's contract says "the process stops" for a few
// conditions (out of memory in the string buffer and the split arena, storage
// too small for a record). These checks fire whatever NDEBUG says and report
// through the platform's assertion facility, so the message has the familiar
// shape "prog: file:line: function: Assertion `expr' failed."
#ifndef VEMOX_FATAL_H
#define VEMOX_FATAL_H

#include <assert.h>
#include <stdio.h>
#include <stdlib.h>

#if defined(__GLIBC__)
// <assert.h> declares glibc's reporter only when NDEBUG is unset; the library's
// fatal checks need it in every build (so without NDEBUG it is declared twice).
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-redundant-declaration)
extern "C" void __assert_fail(const char *assertion, const char *file, unsigned int line,
                              const char *function) noexcept __attribute__((__noreturn__));
#endif

namespace vemox {

[[noreturn]] inline void fatal_report(const char *expr, const char *file, unsigned line,
                                      const char *function) noexcept
{
#if defined(__GLIBC__)
  __assert_fail(expr, file, line, function);
#else
  fprintf(stderr, "%s:%u: %s: Assertion `%s' failed.\n", file, line, function, expr);
  abort();
#endif
}

} // namespace vemox

// VEMOX_CHECK(cond, file, line, "expr"): stop the process unless cond holds.
// `file` and `line` are the names the report must carry (the family's source
// name, without extension) and need not match the C++ source position.
#define VEMOX_CHECK(cond, file, line, expr)                                                        \
  do {                                                                                             \
    if (__builtin_expect(!(cond), 0))                                                              \
      ::vemox::fatal_report(expr, file, line, __func__);                                           \
  } while (0)

#endif

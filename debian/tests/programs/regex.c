/* SPDX-License-Identifier: BSD-2-Clause */
/* The pattern cache: a match with a group, and a pattern that fails. */
#include <regex.h>

#include "check.h"

int main(void)
{
  const char *line = "colour=blue";
  regmatch_t m[2];
  int i;

  for (i = 0; i < 2; i++) { /* compiled once, then found in the cache */
    CHECK(regexec_cached("^([a-z]+)=", REG_EXTENDED, line, 2, m, 0) == 0);
    CHECK(m[1].rm_so == 0 && m[1].rm_eo == 6);
  }
  CHECK(regexec_cached("^x", 0, line, 0, NULL, 0) == REG_NOMATCH);
  CHECK(regexec_cached("(", REG_EXTENDED, line, 0, NULL, 0) != 0);
  return 0;
}

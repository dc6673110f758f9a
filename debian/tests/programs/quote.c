/* SPDX-License-Identifier: BSD-2-Clause */
/* Argument quoting: a value with a blank is quoted, a plain one is not. */
#include "check.h"

int main(void)
{
  char line[64] = "cp", *p = line + 2;

  p = straddquoted(p, sizeof line - (size_t)(p - line), "-f", "my file.txt");
  p = straddquoted(p, sizeof line - (size_t)(p - line), "-n", "3");
  CHECK(p != NULL);
  CHECK_STR(line, "cp -f \"my file.txt\" -n 3");
  return 0;
}

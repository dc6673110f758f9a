// SPDX-License-Identifier: BSD-2-Clause
/* Built against an installed copy of the library: proves the header, the
 * pkg-config file and the CMake package work from outside the tree. */
#include <stdio.h>
#include <string.h>
#include <vemox-string.h>

int main(void)
{
  char buf[16];
  int n = snprintf_safe(buf, (int)sizeof buf, "%s-%d", "ok", 42);
  if (n != 5 || strcmp(buf, "ok-42") != 0)
    return 1;
  puts(buf);
  return 0;
}

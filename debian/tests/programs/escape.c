/* SPDX-License-Identifier: BSD-2-Clause */
/* Backslash escapes: escaped and back again. */
#include "check.h"

int main(void)
{
  char out[32], back[32];

  CHECK(strescape(out, sizeof out, "say \"hi\"\n") == 0);
  CHECK_STR(out, "say \\\"hi\\\"\\n");
  CHECK(strunescape(back, sizeof back, out) == 0);
  CHECK_STR(back, "say \"hi\"\n");
  return 0;
}

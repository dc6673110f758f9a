/* SPDX-License-Identifier: BSD-2-Clause */
/* Base32 round trip. */
#include "check.h"

int main(void)
{
  char text[16];
  unsigned char back[10];
  int n = string_encode32("foobar", 6, text, sizeof text);

  CHECK(n == 10);
  CHECK(memcmp(text, "mzxw6ytboi", 10) == 0); /* no NUL is written */
  CHECK(string_decode32(text, (size_t)n, back, sizeof back) == 6);
  CHECK(memcmp(back, "foobar", 6) == 0);
  return 0;
}

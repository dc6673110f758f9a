/* SPDX-License-Identifier: BSD-2-Clause */
/* Hexadecimal text to bytes and back. */
#include "check.h"

int main(void)
{
  unsigned char bytes[4];
  size_t n = sizeof bytes;

  CHECK(stream_hex_ascii2bin(bytes, &n, "c0ffee") == 3);
  CHECK(n == 3 && bytes[0] == 0xc0 && bytes[2] == 0xee);
  CHECK_STR(stream_bin2ascii_sep(bytes, n, ":"), "c0:ff:ee");
  return 0;
}

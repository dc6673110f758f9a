/* SPDX-License-Identifier: BSD-2-Clause */
/* RFC 1035 names: two names with compression, decoded again. */
#include "check.h"

int main(void)
{
  uint32_t length;
  const unsigned char *wire =
      string_encode_rfc1035("www.example.org mail.example.org", " ", &length);

  CHECK(wire != NULL);
  CHECK(length == 24);
  CHECK_STR(string_decode_rfc1035(wire, length, ", "), "www.example.org, mail.example.org");
  return 0;
}

/* SPDX-License-Identifier: BSD-2-Clause */
/* Case and character filters. */
#include "check.h"

/* Checks character replacement into a separate buffer, then lowercasing in place. */
int main(void)
{
  char name[32], text[] = "MiXed";

  CHECK_STR(strcreplace(name, sizeof name, "libvemox-string.so.1", NULL, 0),
            "libvemox_string_so_1");
  CHECK(str_has_uppercase(text));
  /* Overwrites text itself, so the uppercase check above must run first. */
  CHECK_STR(strlower(text, 1), "mixed");
  CHECK(!str_has_uppercase(text));
  return 0;
}

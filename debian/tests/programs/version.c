/* SPDX-License-Identifier: BSD-2-Clause */
/* The build record of the installed library, as the package builds it. */
#include "check.h"

int main(void)
{
  const vemox_sw_version *v = &vemox_57bcb973_libvemox_string_sw_version;

  CHECK(memcmp(v->magic, "@KQZV", 5) == 0);
  CHECK_STR(v->component, "LIBVEMOX-STRING");
  CHECK_STR(v->build_account, "debian");
  CHECK_STR(v->build_kind, "release");
  CHECK(strncmp(v->what_release, "@(#)LIBVEMOX-STRING release ", 28) == 0);
  printf("%s\n", v->build_stamp);
  return 0;
}

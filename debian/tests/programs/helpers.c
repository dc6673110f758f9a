/* SPDX-License-Identifier: BSD-2-Clause */
/* Plain string helpers: heap strings and affix tests. */
#include "check.h"

int main(void)
{
  char *path = strdup2("/usr", "/lib");
  char *f = strdupf("%s-%d", "x", 7);

  CHECK(path != NULL && f != NULL);
  CHECK_STR(path, "/usr/lib");
  CHECK_STR(f, "x-7");
  CHECK(strstartswith(path, "/usr"));
  CHECK(strendswith(path, "lib"));
  CHECK(!strendswith(path, "usr"));
  free(path);
  free(f);
  return 0;
}

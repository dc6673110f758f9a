/* SPDX-License-Identifier: BSD-2-Clause */
/* String lists: a trimmed, de-duplicated split and the join back. */
#include "check.h"

int main(void)
{
  str_list *head = NULL;
  char line[32];

  CHECK(str_list_split(&head, " a, b ,a,c", ",", STR_LIST_TRIM | STR_LIST_UNIQUE) == 0);
  CHECK(str_list_find(head, "b") != NULL);
  CHECK(str_list_join(head, line, sizeof line, '|') == 0);
  CHECK_STR(line, "a|b|c");
  return 0;
}

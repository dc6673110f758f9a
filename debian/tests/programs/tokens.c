/* SPDX-License-Identifier: BSD-2-Clause */
/* Cursor splitters and the blank tokenizer. */
#include "check.h"

int main(void)
{
  char line[] = "a,'b,c',d", *cursor = line;
  char words[] = "  one two\tthree";
  char *vec[4];

  CHECK_STR(strsep_quoted(&cursor, ",", "'"), "a");
  /* The comma between the quotes does not split, and the quotes stay in the field. */
  CHECK_STR(strsep_quoted(&cursor, ",", "'"), "'b,c'");
  CHECK_STR(strsep_quoted(&cursor, ",", "'"), "d");
  CHECK(cursor == NULL);
  CHECK(string_to_tokens(words, vec, 4) == 1);
  CHECK_STR(vec[0], "one");
  CHECK_STR(vec[2], "three");
  /* Three words and the closing NULL fill all four slots of vec. */
  CHECK(vec[3] == NULL);
  return 0;
}

/* SPDX-License-Identifier: BSD-2-Clause */
/* String buffer: inline storage, growth to the heap, suffix and trims. */
#include "check.h"

int main(void)
{
  VEMOX_SBUF_STORAGE(storage, 16);
  sbuf *sb;
  int i;

  sbuf_init_buf(&sb, &storage, sizeof storage);
  CHECK(sbuf_append(sb, "%s.%s", "name", "txt") == 8);
  CHECK(sbuf_replace_suffix(sb, ".bak") == 4);
  CHECK_STR(sbuf_str(sb), "name.bak");
  for (i = 0; i < 20; i++)
    sbuf_append(sb, " %d", i);
  CHECK(sb->buf != sb->init_buf);
  CHECK(sbuf_cpy(sb, "  \"quoted\"  ") == 12);
  sbuf_strip_quotes(sb);
  CHECK_STR(sbuf_str(sb), "quoted");
  sbuf_free(sb);
  return 0;
}

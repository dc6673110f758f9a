// SPDX-License-Identifier: BSD-2-Clause
/* A tour of libvemox-string through its public header: one call or two from
 * each family, with what they produced. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vemox-string.h>

static void string_buffer(void)
{
  /* The record and 64 bytes of inline text live on the stack; the text moves
   * to the heap only when it outgrows them. */
  VEMOX_SBUF_STORAGE(storage, 64);
  sbuf *sb;
  int i;

  sbuf_init_buf(&sb, &storage, sizeof storage);
  // The pieces come to 9 + 9 + 1 = 19 bytes before trimming, so they fit in the 64 inline bytes
  // and nothing here should force a move to the heap.
  sbuf_append(sb, "  fields:");
  for (i = 1; i <= 3; i++)
    sbuf_append(sb, " f%d", i);
  sbuf_append(sb, "\n");
  sbuf_trim(sb);
  // The text is still inline as long as buf points at init_buf.
  printf("sbuf:        \"%s\" (%zu bytes, inline: %s)\n", sbuf_str(sb), sbuf_len(sb),
         sb->buf == sb->init_buf ? "yes" : "no");
  sbuf_free(sb);
}

static void lists_and_quoting(void)
{
  str_list *head = NULL, *node;
  char line[128];
  char *p;

  // The second beta duplicates the first only once the space before it is trimmed, which is why
  // both flags are passed.
  str_list_split(&head, " alpha, beta ,gamma,beta", ",", STR_LIST_TRIM | STR_LIST_UNIQUE);
  printf("split:      ");
  for (node = head; node != NULL; node = node->link)
    printf(" [%s]", node->string);
  str_list_join(head, line, sizeof line, '|');
  printf("  joined: %s\n", line);

  // Each call returns where the next argument goes, so the space left is the size of line less p -
  // line. This overwrites the joined text, already printed.
  p = straddquoted(line, sizeof line, "--name", "demo");
  p = straddquoted(p, sizeof line - (size_t)(p - line), "-f", "my file.txt");
  straddquoted(p, sizeof line - (size_t)(p - line), "-x", "$(reboot)");
  printf("quoted:      %s\n", line);
}

static void encodings(void)
{
  const char data[] = "foobar";
  char b32[16];
  char hex[32];
  uint32_t length = 0;
  const unsigned char *wire;
  // The 6 leaves out the NUL: 48 bits make 10 characters. The output is not terminated, hence the
  // printf precision n.
  int n = string_encode32(data, 6, b32, sizeof b32);

  printf("base32:      %.*s\n", n, b32);
  strhexdump(hex, sizeof hex, data);
  printf("hex:         %s, %s\n", hex, stream_bin2ascii_sep(data, 3, ":"));
  // Names in wire form contain zero bytes, so the length must travel with the pointer.
  wire = string_encode_rfc1035("www.example.com mail.example.com", " ", &length);
  printf("rfc1035:     %u bytes: %s\n", (unsigned)length, stream_bin2ascii_sep(wire, length, " "));
}

static void escapes_and_patterns(void)
{
  char out[64];
  // The result is the caller's to free, and free accepts NULL.
  char *cap = cgetstr_entity_escape("a:b^c");

  strescape(out, sizeof out, "say \"hi\"\n");
  printf("escape:      %s   capability: %s\n", out, cap != NULL ? cap : "(no memory)");
  free(cap);
  printf("regex:       \"^f.o\" on \"foobar\": %s\n",
         regexec_cached("^f.o", REG_EXTENDED | REG_NOSUB, "foobar", 0, NULL, 0) == 0 ? "match"
                                                                                     : "no match");
}

int main(void)
{
  string_buffer();
  lists_and_quoting();
  encodings();
  escapes_and_patterns();
  printf("build:       %s\n", vemox_57bcb973_libvemox_string_sw_version.what_release + 4);
  return 0;
}

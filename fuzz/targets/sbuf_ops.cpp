// SPDX-License-Identifier: BSD-2-Clause
// A small op-code program over an sbuf: appends of every kind, trims and
// resets, checked after each step against the record's invariants and a
// model of the text.
#include "fuzz_check.h"
#include "vemox-string.h"


namespace {

void check(const sbuf *sb)
{
  FUZZ_CHECK(sb->buf <= sb->pos && sb->pos < sb->end);
  FUZZ_CHECK(sb->end == sb->buf + sb->size);
  FUZZ_CHECK(sb->size >= sb->init_size);
  FUZZ_CHECK(sb->init_buf == reinterpret_cast<const char *>(sb) + sizeof(sbuf));
  FUZZ_CHECK(sbuf_len(sb) <= size_t(sb->pos - sb->buf));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  fuzz::Input in(data, size);
  alignas(sbuf) char storage[sizeof(sbuf) + 64];
  sbuf *sb = nullptr;
  sbuf_init_buf(&sb, storage, sizeof(sbuf) + in.below(64) + 1);
  std::string model; // the text, as long as no NUL was formatted into it
  bool exact = true;
  while (in.size() > 0) {
    uint8_t op = in.byte() % 12;
    size_t len = in.below(300);
    std::string piece;
    for (size_t i = 0; i < len; i++)
      piece += char(" \t\n\"'.ab"[in.byte() % 8]);
    switch (op) {
    case 0:
      sbuf_append(sb, "%s", piece.c_str());
      model += piece;
      break;
    case 1:
      sbuf_indent_append(sb, int(len % 5) - 1, "%s", piece.c_str());
      model += std::string(2 * size_t(len % 5 > 1 ? len % 5 - 1 : 0), ' ') + piece;
      break;
    case 2:
      sbuf_printf(sb, "%s", piece.c_str());
      model = piece;
      break;
    case 3:
      sbuf_cpy(sb, piece.c_str());
      model = piece;
      break;
    case 4:
      sbuf_append(sb, "%c", 0);
      exact = false;
      break;
    case 5:
      sbuf_rtrim(sb);
      exact = false;
      break;
    case 6:
      sbuf_trim(sb);
      exact = false;
      break;
    case 7:
      sbuf_strip_quotes(sb);
      exact = false;
      break;
    case 8:
      sbuf_strip_newline(sb);
      exact = false;
      break;
    case 9:
      sbuf_replace_suffix(sb, piece.c_str());
      exact = false;
      break;
    case 10:
      sbuf_make_size(sb, len * 3);
      break;
    default:
      sbuf_reset(sb);
      model.clear();
      exact = true;
      break;
    }
    check(sb);
    if (exact)
      FUZZ_CHECK(model == sbuf_str(sb) && size_t(sb->pos - sb->buf) == model.size());
  }
  sbuf_free(sb);
  return 0;
}

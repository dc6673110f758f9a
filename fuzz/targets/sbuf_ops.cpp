// SPDX-License-Identifier: BSD-2-Clause
// A small op-code program over an sbuf: appends of every kind, trims,
// growth, comparisons and resets, checked after each step against the
// record's invariants and a model of the text (the trims in the C locale).
#include "fuzz_check.h"
#include "vemox-string.h"


namespace {

// Holds after every operation, even when the text is not modelled. pos stays strictly below end,
// which keeps a byte for the NUL, and sbuf_len may fall short of pos - buf when the text holds an
// inner NUL.
void check(const sbuf *sb)
{
  FUZZ_CHECK(sb->buf <= sb->pos && sb->pos < sb->end);
  FUZZ_CHECK(sb->end == sb->buf + sb->size);
  FUZZ_CHECK(sb->size >= sb->init_size);
  FUZZ_CHECK(sb->init_buf == reinterpret_cast<const char *>(sb) + sizeof(sbuf));
  FUZZ_CHECK(sbuf_len(sb) <= size_t(sb->pos - sb->buf));
}

std::string trim_right(std::string t)
{
  while (!t.empty() && fuzz::c_space(t.back()))
    t.pop_back();
  return t;
}

// For text that is all space, b reaches the size and substr gives an empty string.
std::string trim_both(const std::string &t)
{
  size_t b = 0;
  while (b < t.size() && fuzz::c_space(t[b]))
    ++b;
  return trim_right(t.substr(b));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  fuzz::level_for(size);
  fuzz::Input in(data, size);
  alignas(sbuf) char storage[sizeof(sbuf) + 64];
  sbuf *sb = nullptr;
  // The text area starts at 1 to 64 bytes while pieces run to 299, so appends often have to grow
  // the buffer.
  sbuf_init_buf(&sb, storage, sizeof(sbuf) + in.below(64) + 1);
  std::string model; // the text, as long as no NUL was formatted into it
  // Cleared by the "%c" of 0 and set again only by the cleanup and reset operations; until then
  // the model is not compared.
  bool exact = true;
  alignas(sbuf) char other_storage[sizeof(sbuf) + 16];
  sbuf *other = nullptr;
  sbuf_init_buf(&other, other_storage, sizeof other_storage);
  while (in.size() > 0) {
    uint8_t op = in.byte() % 15;
    // Once the input runs out, byte() gives 0, so the rest of the piece is filled with spaces and
    // the outer loop ends after this step.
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
      // Levels run from -1 to 3, and those below 1 add nothing: len 4 gives level 3, six spaces.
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
      model = trim_right(model);
      break;
    case 6:
      sbuf_trim(sb);
      model = trim_both(model);
      break;
    case 7:
      // Trims first, then removes one matching pair of quotes. Spaces inside the quotes stay, and
      // a lone quote is kept because two characters are needed.
      sbuf_strip_quotes(sb);
      model = trim_both(model);
      if (model.size() >= 2 && model[0] == model.back() && (model[0] == '"' || model[0] == '\''))
        model = model.substr(1, model.size() - 2);
      break;
    case 8:
      sbuf_strip_newline(sb);
      model = trim_both(model); // the C locale's space class holds the newline
      break;
    case 9: {
      int r = sbuf_replace_suffix(sb, piece.c_str());
      // The last dot goes together with what follows it: "a.b" with piece ".ab" becomes "a.ab" and
      // returns 3. Without a dot the text stays and the result is 0.
      size_t dot = model.rfind('.');
      if (exact)
        FUZZ_CHECK(r == (dot == std::string::npos ? 0 : int(piece.size())));
      if (dot != std::string::npos)
        model = model.substr(0, dot) + piece;
      break;
    }
    case 10:
      // The model is left alone: a size request, larger or smaller than the present size, must
      // keep the text.
      sbuf_make_size(sb, len * 3);
      break;
    case 11: {
      // Write in place through sbuf_raw_str up to the capacity: pos stays.
      char *raw = sbuf_raw_str(sb, len);
      FUZZ_CHECK(raw == sb->buf && sb->size >= len);
      break;
    }
    case 12: {
      sbuf_cpy(other, piece.c_str());
      int c = sbuf_cmp(sb, other);
      if (exact) {
        int want = strcmp(model.c_str(), piece.c_str());
        // Only the signs are compared, since strcmp does not fix the magnitude.
        FUZZ_CHECK((c < 0) == (want < 0) && (c > 0) == (want > 0));
      }
      FUZZ_CHECK(sbuf_cmp(nullptr, other) < 0 && sbuf_cmp(other, nullptr) > 0);
      FUZZ_CHECK(sbuf_cmp(nullptr, nullptr) == 0 && sbuf_cmp(other, other) == 0);
      break;
    }
    case 13: {
      // Cleanup gets the address of a copy, so sb still points at the record in storage, which the
      // checks below and later operations go on using.
      sbuf *p = sb;
      sbuf_cleanup(&p);
      model.clear();
      exact = true;
      break;
    }
    default:
      sbuf_reset(sb);
      model.clear();
      exact = true;
      break;
    }
    check(sb);
    if (exact) {
      FUZZ_CHECK(model == sbuf_str(sb) && size_t(sb->pos - sb->buf) == model.size());
      FUZZ_CHECK(sbuf_len(sb) == model.size() && sbuf_empty(sb) == (model.empty() ? 1 : 0));
    }
  }
  sbuf_free(sb);
  sbuf_free(other);
  sbuf *none = nullptr;
  // Cleanup must accept both a pointer to a null record and a null pointer.
  sbuf_cleanup(&none);
  sbuf_cleanup(nullptr);
  return 0;
}

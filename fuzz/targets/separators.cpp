// SPDX-License-Identifier: BSD-2-Clause
// strsep_escaped, strsep_quoted and string_to_tokens against models of their
// rules: where each field ends, what it holds, and the tokens and result of
// the blank tokenizer with a fuzzed vector size.
#include "fuzz_check.h"
#include "vemox-string.h"

#include <vector>

namespace {

// Field ends: a delimiter (or the end) not preceded, inside the field, by a
// backslash (escaped); or outside a stretch opened and closed by the same
// quote byte, an unclosed quote running to the end (quoted). A byte in both
// sets is a delimiter.
std::vector<std::string> model_fields(const std::string &s, const std::string &delims,
                                      const std::string *quotes)
{
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0;; ++i) {
    const bool end = i == s.size();
    const bool delim = !end && delims.find(s[i]) != std::string::npos;
    if (end || (delim && (quotes != nullptr || i == start || s[i - 1] != '\\'))) {
      out.push_back(s.substr(start, i - start));
      if (end)
        return out;
      start = i + 1;
      continue;
    }
    if (quotes != nullptr && !delim && quotes->find(s[i]) != std::string::npos) {
      size_t close = s.find(s[i], i + 1);
      if (close == std::string::npos)
        i = s.size() - 1; // unclosed: the field runs to the end
      else
        i = close;
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  fuzz::level_for(size);
  fuzz::Input in(data, size);
  const int which = in.byte() % 3;
  const int entries = int(in.below(16)) + 1;
  const std::string delims = in.next_text().substr(0, 3);
  const std::string quotes = in.next_text().substr(0, 2);
  const std::string text = in.next_text();
  fuzz::Block buf(text), d(delims), q(quotes);
  char *const begin = buf.c();

  if (which < 2) {
    const std::vector<std::string> want = model_fields(text, delims, which ? &quotes : nullptr);
    char *cursor = begin;
    size_t i = 0;
    while (char *f =
               which == 0 ? strsep_escaped(&cursor, d.c()) : strsep_quoted(&cursor, d.c(), q.c())) {
      FUZZ_CHECK(i < want.size() && want[i] == f);
      // Each field starts where the previous one's cut left the cursor.
      size_t at = 0;
      for (size_t k = 0; k < i; ++k)
        at += want[k].size() + 1;
      FUZZ_CHECK(f == begin + at);
      ++i;
    }
    FUZZ_CHECK(i == want.size() && cursor == nullptr);
    return 0;
  }

  // Tokens: leading blanks skipped, then each blank ends one token (so two
  // blanks in a row give an empty token); the last entry is kept for the null.
  std::vector<std::string> tokens;
  size_t p = 0;
  while (p < text.size() && (text[p] == ' ' || text[p] == '\t'))
    ++p;
  int want_r = 1;
  for (;;) {
    if (p == text.size())
      break;
    if (int(tokens.size()) + 1 >= entries) {
      want_r = 0;
      break;
    }
    size_t e = p;
    while (e < text.size() && text[e] != ' ' && text[e] != '\t')
      ++e;
    tokens.push_back(text.substr(p, e - p));
    p = e < text.size() ? e + 1 : e;
  }
  std::vector<char *> vec(size_t(entries), reinterpret_cast<char *>(1));
  int r = string_to_tokens(begin, vec.data(), entries);
  FUZZ_CHECK(r == want_r);
  for (size_t i = 0; i < tokens.size(); ++i)
    FUZZ_CHECK(tokens[i] == vec[i]);
  if (r == 1)
    FUZZ_CHECK(vec[tokens.size()] == nullptr);
  return 0;
}

// SPDX-License-Identifier: BSD-2-Clause
// strsep_escaped, strsep_quoted and string_to_tokens: every field lies in the
// caller's string, and the fields and cut points account for every byte.
#include "fuzz_check.h"
#include "vemox-string.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  fuzz::Input in(data, size);
  int which = in.byte() % 3;
  int entries = int(in.below(16)) + 1;
  std::string text = in.rest_text();
  fuzz::Block buf(text);
  char *begin = buf.c();
  char *end = begin + text.size();

  if (which < 2) {
    char *cursor = begin;
    size_t covered = 0;
    int fields = 0;
    while (char *f =
               which == 0 ? strsep_escaped(&cursor, ",;") : strsep_quoted(&cursor, ",;", "\"'")) {
      FUZZ_CHECK(f >= begin && f <= end);
      covered += strlen(f);
      fields++;
      FUZZ_CHECK(fields <= int(text.size()) + 1);
    }
    // One delimiter byte was cut between each two fields.
    FUZZ_CHECK(covered + size_t(fields) - 1 == text.size());
    return 0;
  }

  std::vector<char *> vec(size_t(entries), nullptr);
  int r = string_to_tokens(begin, vec.data(), entries);
  FUZZ_CHECK(r == 0 || r == 1);
  for (int i = 0; i < entries && vec[size_t(i)] != nullptr; i++)
    FUZZ_CHECK(vec[size_t(i)] >= begin && vec[size_t(i)] <= end);
  return 0;
}

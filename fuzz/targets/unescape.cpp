// SPDX-License-Identifier: BSD-2-Clause
// The bounded escape and unescape converters with a fuzzed size, and the
// in-place unescapers, with the newline codec's round trip.
#include "fuzz_check.h"
#include "vemox-string.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  fuzz::Input in(data, size);
  size_t dst_size = in.below(600);
  int which = in.byte() % 4;
  std::string src = in.rest_text();

  std::vector<char> dst(dst_size + 1, '#');
  int r = 0;
  switch (which) {
  case 0:
    r = strunescape(dst.data(), dst_size, src.c_str());
    break;
  case 1:
    r = strcunescape(dst.data(), dst_size, src.c_str());
    break;
  case 2:
    r = strescape(dst.data(), dst_size, src.c_str());
    break;
  default:
    r = strescstr(dst.data(), dst_size, src.c_str(), "\\,.:");
    break;
  }
  FUZZ_CHECK(r == 0 || r == 1);
  FUZZ_CHECK(dst[dst_size] == '#');
  if (dst_size == 0)
    FUZZ_CHECK(r == 1);
  else
    FUZZ_CHECK(memchr(dst.data(), '\0', dst_size) != nullptr);

  std::string s1 = src;
  str_unescape_newline(s1.data());
  FUZZ_CHECK(strlen(s1.c_str()) <= src.size());
  std::string s2 = src;
  str_unescape_tabs(s2.data());
  FUZZ_CHECK(strlen(s2.c_str()) <= src.size());

  std::vector<char> esc(2 * src.size() + 1);
  str_escape_newline(src.c_str(), esc.data());
  str_unescape_newline(esc.data());
  FUZZ_CHECK(src == esc.data());
  return 0;
}

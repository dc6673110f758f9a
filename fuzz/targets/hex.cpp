// SPDX-License-Identifier: BSD-2-Clause
// stream_hex_ascii2bin on arbitrary text; strhexdump and stream_bin2ascii_sep
// round trips.
#include "fuzz_check.h"
#include "vemox-string.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  fuzz::Input in(data, size);
  std::string text = in.rest_text();
  size_t cap = (text.size() + 1) / 2;
  std::vector<uint8_t> out(cap + 1, 0xA5);
  size_t buflen = cap;
  int n = stream_hex_ascii2bin(out.data(), &buflen, text.c_str());
  FUZZ_CHECK(size_t(n) == cap && buflen == cap);
  FUZZ_CHECK(out[cap] == 0xA5);

  // strhexdump stops at the first zero byte, so dump the text itself.
  std::vector<char> dump(2 * text.size() + 3);
  int d = strhexdump(dump.data(), dump.size(), text.c_str());
  FUZZ_CHECK(size_t(d) == 2 + 2 * text.size() && dump[size_t(d)] == '\0');
  std::vector<uint8_t> back(text.size());
  size_t blen = back.size();
  stream_hex_ascii2bin(back.data(), &blen, dump.data() + 2);
  FUZZ_CHECK(blen == text.size() && (blen == 0 || memcmp(back.data(), text.data(), blen) == 0));

  const char *sep = text.size() % 2 ? ":" : nullptr;
  const char *sepd = stream_bin2ascii_sep(text.data(), text.size(), sep);
  if (text.empty())
    FUZZ_CHECK(strcmp(sepd, "NULL") == 0);
  else
    FUZZ_CHECK(strlen(sepd) <= 1023);
  return 0;
}

// SPDX-License-Identifier: BSD-2-Clause
// string_decode32 on arbitrary text, and encode-decode round trips.
#include "fuzz_check.h"
#include "vemox-string.h"

#include <cerrno>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  fuzz::Input in(data, size);
  size_t out_size = in.below(4096) + 1;
  std::vector<uint8_t> text(in.data(), in.data() + in.size());
  std::vector<uint8_t> out(out_size + 1, 0xA5);
  errno = 0;
  int n = string_decode32(text.data(), text.size(), out.data(), out_size);
  FUZZ_CHECK(n >= 0 && size_t(n) <= out_size);
  FUZZ_CHECK(out[out_size] == 0xA5);
  if (n == 0 && !text.empty() && errno != EINVAL)
    FUZZ_CHECK(errno == 0);

  if (text.empty())
    return 0;
  std::vector<char> enc(text.size() * 8 / 5 + 8);
  int m = string_encode32(text.data(), text.size(), enc.data(), enc.size());
  FUZZ_CHECK(m == int((text.size() * 8 + 4) / 5));
  std::vector<uint8_t> back(text.size());
  int k = string_decode32(enc.data(), size_t(m), back.data(), back.size());
  FUZZ_CHECK(k == int(text.size()));
  FUZZ_CHECK(back == text);
  return 0;
}

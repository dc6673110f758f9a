// SPDX-License-Identifier: BSD-2-Clause
// Base32 against a bit-by-bit model: string_encode32 and the lenient
// string_decode32 on arbitrary text, with fuzzed output sizes, and round trips.
#include "fuzz_check.h"
#include "vemox-string.h"

#include <cerrno>
#include <vector>

namespace {

const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz234567";

std::string model_encode(const uint8_t *p, size_t n)
{
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < n; ++i) {
    acc = (acc << 8) | p[i];
    bits += 8;
    while (bits >= 5) {
      out += kAlphabet[(acc >> (bits - 5)) & 31];
      bits -= 5;
    }
  }
  if (bits > 0)
    out += kAlphabet[(acc << (5 - bits)) & 31];
  return out;
}

int value(uint8_t c)
{
  if (c >= 'a' && c <= 'z')
    return c - 'a';
  if (c >= 'A' && c <= 'Z')
    return c - 'A';
  if (c >= '2' && c <= '7')
    return c - '2' + 26;
  if (c == '0')
    return 'o' - 'a';
  if (c == '1')
    return 'l' - 'a';
  return -1;
}

// Returns false when the count of characters leaves no whole number of bytes.
bool model_decode(const uint8_t *p, size_t n, std::string &out)
{
  uint32_t acc = 0;
  int bits = 0;
  size_t chars = 0;
  for (size_t i = 0; i < n; ++i) {
    int v = value(p[i]);
    if (v < 0)
      continue;
    ++chars;
    acc = (acc << 5) | uint32_t(v);
    bits += 5;
    if (bits >= 8) {
      out += char(uint8_t(acc >> (bits - 8)));
      bits -= 8;
    }
  }
  const size_t rem = chars % 8;
  return rem != 1 && rem != 3 && rem != 6;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  fuzz::level_for(size);
  fuzz::Input in(data, size);
  const size_t slack = in.below(5);
  fuzz::Block text(in.data(), in.size(), false);

  // Decode into a size around the need.
  std::string want;
  const bool whole = model_decode(text.u(), text.size(), want);
  const size_t out_size = slack < 3 ? want.size() + slack : (want.size() ? want.size() - 1 : 0);
  std::vector<uint8_t> out(out_size + 1, 0xA5);
  errno = 0;
  int n = string_decode32(text.u(), text.size(), out.data(), out_size);
  if (text.size() == 0 || out_size == 0 || !whole || want.size() > out_size) {
    if (whole && want.empty() && text.size() > 0 && out_size > 0) {
      FUZZ_CHECK(n == 0 && errno == 0); // no Base32 characters at all
    } else {
      FUZZ_CHECK(n == 0 && errno == EINVAL && out[0] == 0xA5);
    }
  } else {
    FUZZ_CHECK(size_t(n) == want.size() && memcmp(out.data(), want.data(), want.size()) == 0);
  }
  FUZZ_CHECK(out[out_size] == 0xA5);

  // Encode into a size around the need; decoding gives the bytes back.
  const std::string enc = model_encode(text.u(), text.size());
  const size_t enc_size = slack < 3 ? enc.size() + slack : (enc.size() ? enc.size() - 1 : 0);
  std::vector<char> e(enc_size + 1, '#');
  errno = 0;
  int m = string_encode32(text.u(), text.size(), e.data(), enc_size);
  if (text.size() == 0 || enc_size < enc.size() || enc_size == 0) {
    FUZZ_CHECK(m == 0 && errno == EINVAL);
  } else {
    FUZZ_CHECK(size_t(m) == enc.size() && memcmp(e.data(), enc.data(), enc.size()) == 0);
    std::vector<uint8_t> back(text.size());
    FUZZ_CHECK(string_decode32(e.data(), size_t(m), back.data(), back.size()) == int(text.size()));
    FUZZ_CHECK(memcmp(back.data(), text.u(), text.size()) == 0);
  }
  FUZZ_CHECK(e[enc_size] == '#');
  return 0;
}

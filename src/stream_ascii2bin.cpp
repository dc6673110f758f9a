// SPDX-License-Identifier: BSD-2-Clause
// Hexadecimal text to bytes, and the digit routine behind it.
#include "vemox-string.h"

#include "vec.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <errno.h>
#include <limits.h>
#include <string.h>

namespace vemox {

namespace {

// Digit value of each byte: 0-9, a-f and A-F give 0 to 15, everything else 0.
constexpr std::array<uint8_t, 256> kHexDigitTable = [] {
  std::array<uint8_t, 256> t{};
  for (int c = '0'; c <= '9'; ++c)
    t[c] = uint8_t(c - '0');
  for (int c = 'a'; c <= 'f'; ++c)
    t[c] = uint8_t(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c)
    t[c] = uint8_t(c - 'A' + 10);
  return t;
}();
static_assert(kHexDigitTable['0'] == 0 && kHexDigitTable['9'] == 9);
static_assert(kHexDigitTable['a'] == 10 && kHexDigitTable['F'] == 15);
static_assert(kHexDigitTable['g'] == 0 && kHexDigitTable['/'] == 0 && kHexDigitTable[0xff] == 0);

} // namespace

// Value of one hexadecimal digit; only the low eight bits of c count, and a
// byte that is no digit gives 0. No byte is rejected.
inline int hex_digit_value(int c) noexcept
{
  return kHexDigitTable[uint8_t(c)];
}

namespace {

// Sixteen digits to eight bytes at once. Digit values by the table's rule:
// 0-9 give 0 to 9, a-f and A-F give 10 to 15, every other byte gives 0. Each
// little-endian 16-bit lane then holds a pair, first digit low, and becomes
// b * first + second, kept to eight bits. Base 16 is a template case so the
// multiply becomes a shift. (Vectors stay inside: passing them by value would
// tie the ABI to SSE on 32-bit x86.)
using vec::Bytes16;
using vec::Bytes8;
using vec::Words8;

template <unsigned Base>
inline void convert_16(uint8_t *out, const uint8_t *text, uint16_t b) noexcept
{
  Bytes16 c;
  memcpy(&c, text, sizeof c);
  const Bytes16 d = c - '0';          // 0-9 for the digits
  const Bytes16 l = (c | 0x20) - 'a'; // 0-5 for a-f and A-F
  const Bytes16 v = (d & Bytes16(d < 10)) | ((l + 10) & Bytes16(l < 6));
  Words8 w;
  memcpy(&w, &v, sizeof w);
  const Words8 first = w & 0xff, second = w >> 8;
  const Words8 r = (Base == 16 ? Words8(first << 4) : Words8(first * b)) + second;
  const Bytes8 o = __builtin_convertvector(r, Bytes8); // the low eight bits of each lane
  memcpy(out, &o, sizeof o);
}

// Pairs of digits to bytes: `pairs` whole pairs from text, then the odd last
// digit if `odd`. Sixteen digits at a time where the lanes' byte order allows
// it, the rest (and every pair on big-endian machines) one pair at a time.
template <unsigned Base>
inline void convert_pairs(uint8_t *out, const uint8_t *text, size_t pairs, bool odd,
                          unsigned base) noexcept
{
  const unsigned b = Base != 0 ? Base : base;
  auto pair = [b](const uint8_t *t) {
    return uint8_t(b * unsigned(hex_digit_value(t[0])) + unsigned(hex_digit_value(t[1])));
  };
  uint8_t *const end = out + pairs;
  if constexpr (std::endian::native == std::endian::little) {
    const uint16_t b8 = uint16_t(b & 0xff); // b * x and (b mod 256) * x agree mod 256
    for (; end - out >= 16; out += 16, text += 32) {
      convert_16<Base>(out, text, b8);
      convert_16<Base>(out + 8, text + 16, b8);
    }
  }
  for (; out != end; ++out, text += 2)
    *out = pair(text);
  if (odd)
    *out = uint8_t(hex_digit_value(text[0]));
}

// Shared body of both exported conversions. On a capacity too small for the
// whole result (or a result beyond int) nothing is written: *buflen = 0,
// errno = EINVAL, result 0.
template <unsigned Base>
int ascii2bin(void *out, size_t *buflen, const char *text, unsigned base) noexcept
{
  const size_t str_len = strlen(text);
  const size_t count = str_len / 2 + (str_len & 1); // never wraps
  if (count > *buflen || count > size_t(INT_MAX)) {
    *buflen = 0;
    errno = EINVAL;
    return 0;
  }
  convert_pairs<Base>(static_cast<uint8_t *>(out), reinterpret_cast<const uint8_t *>(text),
                      str_len / 2, (str_len & 1) != 0, base);
  *buflen = count;
  return int(count);
}

} // namespace

} // namespace vemox

extern "C" {

int stream_ascii2bin(void *out, size_t *buflen, const char *text, unsigned base) noexcept
{
  return vemox::ascii2bin<0>(out, buflen, text, base);
}

int stream_hex_ascii2bin(void *out, size_t *buflen, const char *text) noexcept
{
  return vemox::ascii2bin<16>(out, buflen, text, 16);
}

} // extern "C"

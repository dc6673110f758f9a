// SPDX-License-Identifier: BSD-2-Clause
// The hexadecimal alphabet, and the byte tables built from it at compile
// time, shared by the family (src/hex.cpp) and every level's kernels.
#ifndef VEMOX_HEX_TABLE_H
#define VEMOX_HEX_TABLE_H

#include <array>
#include <stdint.h>
#include <string.h>

namespace vemox {

// The sixteen digits, lower case: the one place the dumps' alphabet is written.
inline constexpr std::array<char, 16> kHexDigits = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                    '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};

// Two digits for each byte value, high digit first.
inline constexpr std::array<std::array<char, 2>, 256> kHexPairs = [] {
  std::array<std::array<char, 2>, 256> t{};
  for (int b = 0; b < 256; ++b)
    t[b] = {kHexDigits[b >> 4], kHexDigits[b & 15]};
  return t;
}();
static_assert(kHexPairs[0x00][0] == '0' && kHexPairs[0x00][1] == '0');
static_assert(kHexPairs[0xab][0] == 'a' && kHexPairs[0xab][1] == 'b');
static_assert(kHexPairs[0x7f][0] == '7' && kHexPairs[0xff][1] == 'f');

// Digit value of each byte: 0-9, a-f and A-F give 0 to 15, everything else 0.
inline constexpr std::array<uint8_t, 256> kHexDigitTable = [] {
  std::array<uint8_t, 256> t{};
  for (int v = 0; v < 16; ++v) {
    const int c = uint8_t(kHexDigits[v]);
    t[c] = uint8_t(v);
    if (c >= 'a')
      t[c - 'a' + 'A'] = uint8_t(v);
  }
  return t;
}();
static_assert(kHexDigitTable['0'] == 0 && kHexDigitTable['9'] == 9);
static_assert(kHexDigitTable['a'] == 10 && kHexDigitTable['F'] == 15);
static_assert(kHexDigitTable['g'] == 0 && kHexDigitTable['/'] == 0 && kHexDigitTable[0xff] == 0);

inline char *put_hex_pair(char *p, uint8_t b) noexcept
{
  memcpy(p, kHexPairs[b].data(), 2);
  return p + 2;
}

// Value of one hexadecimal digit; only the low eight bits of c count, and a
// byte that is no digit gives 0. No byte is rejected.
inline int hex_digit_value(int c) noexcept
{
  return kHexDigitTable[uint8_t(c)];
}

// One byte from the digit pair at t, by the table's digit values.
inline uint8_t hex_pair_value(const uint8_t *t, unsigned b) noexcept
{
  return uint8_t(b * unsigned(hex_digit_value(t[0])) + unsigned(hex_digit_value(t[1])));
}

} // namespace vemox

#endif

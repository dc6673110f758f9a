// SPDX-License-Identifier: BSD-2-Clause
// The Base32 alphabet and decoding rule, and the tables built from them at
// compile time, shared by the family (src/base32.cpp) and every level's
// kernels. The rule that the digits 0 and 1 read as the letters O and L is
// written here once, in kBase32DecodeTable; every vector constant that
// classifies text is derived from that table.
#ifndef VEMOX_BASE32_TABLE_H
#define VEMOX_BASE32_TABLE_H

#include <array>
#include <bit>
#include <stdint.h>
#include <string.h>

namespace vemox {

// Character of each five-bit value (RFC 4648 alphabet, lower case).
inline constexpr std::array<char, 32> kBase32Alphabet = [] {
  constexpr char text[] = "abcdefghijklmnopqrstuvwxyz234567";
  std::array<char, 32> t{};
  for (int v = 0; v < 32; ++v)
    t[v] = text[v];
  return t;
}();
static_assert(kBase32Alphabet[0] == 'a' && kBase32Alphabet[25] == 'z');
static_assert(kBase32Alphabet[26] == '2' && kBase32Alphabet[31] == '7');

// One entry per byte value. valid is 1 for a Base32 character and 0 for
// every other byte; value is its five-bit value, 0 where not valid.
struct Base32Entry {
  int32_t valid;
  uint8_t value;
};

// The alphabet in either case, and the digits 0 and 1 standing for the
// letters O (14) and L (11). The other 196 bytes are not Base32.
inline constexpr std::array<Base32Entry, 256> kBase32DecodeTable = [] {
  std::array<Base32Entry, 256> t{};
  for (int v = 0; v < 32; ++v) {
    const int c = uint8_t(kBase32Alphabet[v]);
    t[c] = {1, uint8_t(v)};
    if (c >= 'a' && c <= 'z')
      t[c - 'a' + 'A'] = {1, uint8_t(v)};
  }
  t['0'] = {1, t['o'].value};
  t['1'] = {1, t['l'].value};
  return t;
}();

inline constexpr int kBase32ValidCount = [] {
  int n = 0;
  for (const Base32Entry &e : kBase32DecodeTable)
    n += e.valid != 0;
  return n;
}();
static_assert(kBase32ValidCount == 60);
static_assert(kBase32DecodeTable['A'].value == 0 && kBase32DecodeTable['z'].value == 25);
static_assert(kBase32DecodeTable['2'].value == 26 && kBase32DecodeTable['7'].value == 31);
static_assert(kBase32DecodeTable['0'].value == 14 && kBase32DecodeTable['1'].value == 11);
static_assert(!kBase32DecodeTable['='].valid && !kBase32DecodeTable['8'].valid);
static_assert(!kBase32DecodeTable[0x80].valid && !kBase32DecodeTable[0].valid);

// The vector classifiers' view of the table: the valid bytes are the 52
// letters and the digits '0'-'7' (checked below), a letter's value is its
// lower-case letter's, and a digit's value comes from kBase32DigitValues.
inline constexpr std::array<uint8_t, 8> kBase32DigitValues = [] {
  std::array<uint8_t, 8> t{};
  for (int d = 0; d < 8; ++d)
    t[d] = kBase32DecodeTable['0' + d].value;
  return t;
}();
static_assert([] {
  for (int c = 0; c < 256; ++c) {
    const bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z', digit = c >= '0' && c <= '7';
    if (kBase32DecodeTable[c].valid != (letter || digit))
      return false;
    if (letter && kBase32DecodeTable[c].value != (c | 0x20) - 'a')
      return false;
  }
  return true;
}());

// Value of each byte 0x00-0x7F, or 0x80 where it is no Base32 character: the
// table of the byte-permute and table-lookup classifiers.
inline constexpr std::array<uint8_t, 128> kBase32Values128 = [] {
  std::array<uint8_t, 128> t{};
  for (int c = 0; c < 128; ++c)
    t[c] = kBase32DecodeTable[c].valid ? kBase32DecodeTable[c].value : 0x80;
  return t;
}();

// Characters from the last 0 to 4 bytes of the data, and bytes from the last
// 0 to 7 characters of a text (-1: no whole number of bytes ends so).
inline constexpr uint8_t kBase32TailChars[5] = {0, 2, 4, 5, 7};
inline constexpr int8_t kBase32TailBytes[8] = {0, -1, 1, -1, 2, 3, -1, 4};

// The two characters of each ten-bit value, so a block takes four lookups.
inline constexpr std::array<std::array<char, 2>, 1024> kBase32Pairs = [] {
  std::array<std::array<char, 2>, 1024> t{};
  for (int v = 0; v < 1024; ++v)
    t[v] = {kBase32Alphabet[v >> 5], kBase32Alphabet[v & 31]};
  return t;
}();
static_assert(kBase32Pairs[0][0] == 'a' && kBase32Pairs[1023][1] == '7');
static_assert(kBase32Pairs[(12 << 5) | 25][0] == 'm' && kBase32Pairs[(12 << 5) | 25][1] == 'z');

// Eight characters for the 40 bits at the bottom of v.
inline void base32_encode_block(char *out, uint64_t v) noexcept
{
  for (int k = 0; k < 4; ++k)
    memcpy(out + 2 * size_t(k), kBase32Pairs[(v >> (30 - 10 * k)) & 1023].data(), 2);
}

inline uint64_t base32_load_block(const uint8_t *d) noexcept
{
  return uint64_t(d[0]) << 32 | uint64_t(d[1]) << 24 | uint64_t(d[2]) << 16 | uint64_t(d[3]) << 8 |
         uint64_t(d[4]);
}

// The top `count` bytes of the `bits` low bits of v.
inline void base32_store_bytes(uint8_t *out, uint64_t v, int bits, int count) noexcept
{
  for (int j = 0; j < count; ++j)
    out[j] = uint8_t(v >> (bits - 8 * (j + 1)));
}

// The five bytes of the 40 bits at the bottom of v as one 8-byte store; the
// three bytes behind them must be writable and are overwritten later.
inline void base32_store_block_wide(uint8_t *out, uint64_t v) noexcept
{
  v <<= 24;
  if constexpr (std::endian::native == std::endian::little)
    v = __builtin_bswap64(v);
  memcpy(out, &v, 8);
}

// Values of four Base32 characters as 20 bits; `all` is cleared unless all
// four are valid.
inline uint32_t base32_decode_quad(const uint8_t *p, int32_t &all) noexcept
{
  const Base32Entry &a = kBase32DecodeTable[p[0]], &b = kBase32DecodeTable[p[1]];
  const Base32Entry &c = kBase32DecodeTable[p[2]], &d = kBase32DecodeTable[p[3]];
  all &= (a.valid & b.valid) & (c.valid & d.valid);
  return uint32_t(a.value) << 15 | uint32_t(b.value) << 10 | uint32_t(c.value) << 5 | d.value;
}

} // namespace vemox

#endif

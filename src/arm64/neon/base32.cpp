// SPDX-License-Identifier: BSD-2-Clause
// Base32 kernels, NEON level: generic 16-byte vectors, the alphabet and the
// digits' values looked up by tbl from the tables of src/base32_table.h.
//
// Per group of five bytes b0..b4 (b0 first) and eight characters c0..c7:
//   encode: c(2j) c(2j+1) are the ten bits at bit 10j of the group, which lie
//     inside the 16-bit word w = b(j) << 8 | b(j+1): the high character is
//     w >> (11 - 2j), the low one (w >> (6 - 2j)) & 31 (one shift per lane).
//   decode: values pair up as v0 * 32 + v1 (16-bit), pairs as p0 * 1024 + p1
//     (32-bit), and the two halves as d0 << 20 | d1 (64-bit): the group's 40
//     bits at the bottom of a 64-bit lane, stored high byte first.
// Lanes of the wider generic vectors are in memory order (little-endian).
#include "vec.h"
#if VEMOX_VEC_NEON
#include "arm64/neon/arch.h"
#include "base32_table.h"
#include "kernels.h"

namespace vemox::neon {
namespace {

using vec::Bytes16;
using vec::Words8;
using Dwords4 = uint32_t __attribute__((vector_size(16)));
using Qwords2 = uint64_t __attribute__((vector_size(16)));

// kBase32DigitValues, then zeros: the values of '0'..'7' by c - '0'.
constexpr std::array<uint8_t, 16> kDigitValues16 = [] {
  std::array<uint8_t, 16> t{};
  for (int d = 0; d < 8; ++d)
    t[d] = kBase32DigitValues[d];
  return t;
}();

// Sixteen characters for the 10 bytes at p (16 bytes readable).
[[gnu::always_inline]] inline void encode_chars(Bytes16 &chars, const uint8_t *p) noexcept
{
  Bytes16 x;
  vec::load(x, p);
  // Halfword j of each group is b(j) << 8 | b(j + 1): its low byte first.
  const Bytes16 pairs =
      __builtin_shufflevector(x, x, 1, 0, 2, 1, 3, 2, 4, 3, 6, 5, 7, 6, 8, 7, 9, 8);
  Words8 w;
  vec::bit_cast(w, pairs);
  const Words8 hi = w >> Words8{11, 9, 7, 5, 11, 9, 7, 5};
  const Words8 lo = (w >> Words8{6, 4, 2, 0, 6, 4, 2, 0}) & 31;
  Bytes16 v;
  vec::bit_cast(v, Words8((hi & 31) | lo << 8));
  chars = lookup32(reinterpret_cast<const uint8_t *>(kBase32Alphabet.data()), v);
}

// Masks of the bytes that are Base32 characters, and their values in
// `values` (other bytes give values of no meaning): a letter is (x | 0x20) in
// the 26 lower-case letters, whose values run from 0; a digit x in '0'..'7',
// whose value comes from the table.
[[gnu::always_inline]] inline void classify(Bytes16 &valid, Bytes16 &values,
                                            const Bytes16 &x) noexcept
{
  static_assert(kBase32DecodeTable['a'].value == 0 && kBase32DecodeTable['z'].value == 25);
  const Bytes16 lv = (x | 0x20) - 'a', dd = x - '0';
  const Bytes16 letter = Bytes16(lv < 26), digit = Bytes16(dd < 8);
  values = (letter & lv) | (digit & lookup16(kDigitValues16.data(), dd));
  valid = letter | digit;
}

// Bit j set where byte j of the 8-byte word w (byte j at bit 8j: this level
// is little-endian only) is not 0xFF: the top bits of the inverted bytes,
// gathered into the top byte by one multiply.
inline uint64_t others_mask(uint64_t w) noexcept
{
  return ((~w & 0x8080808080808080) * 0x0002040810204081) >> 56;
}

} // namespace

void base32_encode(const uint8_t *d, size_t len, char *out) noexcept
{
  size_t i = 0; // bytes done; two blocks per step, 16 bytes read
  for (; len - i >= 16; i += 10, out += 16) {
    Bytes16 chars;
    encode_chars(chars, d + i);
    vec::store(out, chars);
  }
  scalar::base32_encode(d + i, len - i, out);
}

size_t base32_count(const uint8_t *p, size_t n) noexcept
{
  size_t total = 0;
  const uint8_t *const end = p + n / 16 * 16;
  while (p != end) {
    Bytes16 acc = {}; // byte counters, summed before any can pass 255
    for (int k = 0; k < 255 && p != end; ++k, p += 16) {
      Bytes16 x, valid, values;
      vec::load(x, p);
      classify(valid, values, x);
      acc -= valid;
    }
    total += sum_bytes(acc);
  }
  return total + scalar::base32_count(p, n % 16);
}

Base32Stop base32_decode_clean(const uint8_t *&text, const uint8_t *end, uint8_t *&out,
                               const uint8_t *o_end) noexcept
{
  const uint8_t *p = text;
  uint8_t *o = out;
  Base32Stop stop = {nullptr, 0};
  for (; end - p >= 16; p += 16, o += 10) {
    Bytes16 x, valid, v;
    vec::load(x, p);
    classify(valid, v, x);
    Words8 w;
    vec::bit_cast(w, v);
    Dwords4 pairs;
    vec::bit_cast(pairs, Words8((w & 0xFF) << 5 | w >> 8));
    Qwords2 quads;
    vec::bit_cast(quads, Dwords4((pairs & 0xFFFF) << 10 | pairs >> 16));
    Bytes16 q;
    vec::bit_cast(q, Qwords2((quads & 0xFFFFFFFF) << 20 | quads >> 32));
    // The five bytes of each 64-bit lane, high byte first, to the front.
    const Bytes16 bytes =
        __builtin_shufflevector(q, q, 4, 3, 2, 1, 0, 12, 11, 10, 9, 8, 0, 0, 0, 0, 0, 0);
    uint64_t group_ok[2];
    vec::bit_cast(group_ok, valid);
    if (group_ok[0] != ~uint64_t(0) || group_ok[1] != ~uint64_t(0)) {
      const size_t groups = group_ok[0] != ~uint64_t(0) ? 0 : 1;
      stop = {p, others_mask(group_ok[0]) | others_mask(group_ok[1]) << 8};
      uint8_t tmp[16];
      vec::store(tmp, bytes);
      memcpy(o, tmp, 5 * groups);
      p += 8 * groups;
      o += 5 * groups;
      break;
    }
    if (o_end - o >= 16) {
      vec::store(o, bytes); // the 6 bytes past the groups' are written again later
    } else {
      uint8_t tmp[16];
      vec::store(tmp, bytes);
      memcpy(o, tmp, 10);
    }
  }
  text = p;
  out = o;
  return stop;
}

} // namespace vemox::neon
#endif

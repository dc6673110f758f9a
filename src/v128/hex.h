// SPDX-License-Identifier: BSD-2-Clause
// Hexadecimal kernels on the generic 16-byte vectors, written once for every
// 16-byte level (SSE2, NEON). Arch supplies what the vectors' operators do
// not say well on every machine (see src/x86/sse2/arch.h,
// src/arm64/neon/arch.h):
//   Arch::hex_digits(d, n)       d = kHexDigits[n] lane-wise, for n < 16.
//   Arch::store_zipped(p, a, b)  the 32 bytes a[0] b[0] a[1] b[1] ... at p.
// The functions are always inlined into the level's marked kernels.
#ifndef VEMOX_V128_HEX_H
#define VEMOX_V128_HEX_H

#include "hex_table.h"
#include "kernels.h"
#include "vec.h"

namespace vemox::v128 {

// 16 bytes at a time: the digits of the high and low nibbles, interleaved.
template <class Arch>
[[gnu::always_inline]] VEMOX_TARGET_V128 inline void hex_encode(char *dst, const uint8_t *src,
                                                                size_t n) noexcept
{
  using vec::Bytes16;
  size_t i = 0;
  for (; n - i >= 16; i += 16, dst += 32) {
    Bytes16 v, h, l;
    vec::load(v, src + i);
    const Bytes16 hi = v >> 4, lo = v & 15;
    Arch::hex_digits(h, hi);
    Arch::hex_digits(l, lo);
    Arch::store_zipped(dst, h, l);
  }
  scalar::hex_encode(dst, src + i, n - i);
}

// A digit's value is d = c - '0' where that is below 10, else l + 10 with
// l = (c | 0x20) - 'a' where that is below 6, else 0: kHexDigitTable's rule.
[[gnu::always_inline]] VEMOX_TARGET_V128 inline void
hex_digit_values(vec::Bytes16 &v, const vec::Bytes16 &c) noexcept
{
  using vec::Bytes16;
  static_assert(kHexDigits[9] == '9' && kHexDigits[10] == 'a', "the rule above");
  const Bytes16 d = c - '0';          // 0-9 for the digits
  const Bytes16 l = (c | 0x20) - 'a'; // 0-5 for a-f and A-F
  v = (d & Bytes16(d < 10)) | ((l + 10) & Bytes16(l < 6));
}

// b * first + second only matters modulo 256, so the base enters as b mod
// 256. Sixteen digits become eight bytes: each little-endian halfword lane
// holds a pair, first digit low, and becomes b * first + second, kept to
// eight bits. Base 16 is a template case so the multiply becomes a shift.
// (NEON splits the pairs with a de-interleaving load instead.)
template <unsigned Base>
[[gnu::always_inline]] VEMOX_TARGET_V128 inline void hex_pairs(uint8_t *out, const uint8_t *text,
                                                               size_t pairs, unsigned b) noexcept
{
  using vec::Bytes16;
  using vec::Bytes8;
  using vec::Words8;
  const uint16_t b8 = uint16_t(b & 0xff);
  size_t i = 0;
  for (; pairs - i >= 8; i += 8) {
    Bytes16 c, v;
    vec::load(c, text + 2 * i);
    hex_digit_values(v, c);
    Words8 w;
    vec::bit_cast(w, v);
    const Words8 first = w & 0xff, second = w >> 8;
    const Words8 r = (Base == 16 ? Words8(first << 4) : Words8(first * b8)) + second;
    const Bytes8 o = __builtin_convertvector(r, Bytes8); // the low eight bits of each lane
    vec::store(out + i, o);
  }
  scalar::hex_pairs(out + i, text + 2 * i, pairs - i, b);
}

} // namespace vemox::v128

#endif

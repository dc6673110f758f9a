// SPDX-License-Identifier: BSD-2-Clause
// What the x86 Base32 kernels (sse2/, avx2/, avx512/) share: the arithmetic
// and the alphabet's constants, derived from src/base32_table.h.
//
// Per group of five bytes b0..b4 (b0 first) and eight characters c0..c7:
//   encode: c(2j) c(2j+1) are the ten bits at bit 10j of the group, which lie
//     inside the 16-bit word w = b(j) << 8 | b(j+1); the high character is
//     w >> (11 - 2j), the low one (w >> (6 - 2j)) & 31, so one unsigned
//     high multiply by 2^(5+2j) and one low multiply by 2^(2+2j) put both in
//     place. Values become characters as v + kB32First, less kB32DigitGap
//     from 26 on (the alphabet is the 26 letters, then six digits).
//   decode: values pair up as v0 * 32 + v1 (16-bit), pairs as p0 * 1024 + p1
//     (32-bit), and the two halves as d0 << 20 | d1 (64-bit): the group's 40
//     bits at the bottom of a 64-bit lane, stored high byte first.
// The SSE2 kernels use intrinsics, not the generic vectors of vec.h: the
// high multiply, multiply-add, sum of bytes and byte mask they rest on have
// no operator there.
#ifndef VEMOX_X86_BASE32_H
#define VEMOX_X86_BASE32_H

#include "base32_table.h"

namespace vemox::x86 {

// Word j of each group (j = 0..3) in the encoders' 16-bit arithmetic.
#define VEMOX_B32_MULHI 32, 128, 512, 2048
#define VEMOX_B32_MULLO 4, 16, 64, 256

inline constexpr char kB32First = kBase32Alphabet[0];
inline constexpr char kB32DigitGap = char(kBase32Alphabet[0] - kBase32Alphabet[26] + 26);
static_assert([] {
  for (int v = 0; v < 32; ++v)
    if (kBase32Alphabet[v] != (v < 26 ? kB32First + v : kB32First - kB32DigitGap + v))
      return false;
  return true;
}());

// The classifiers' constants: a letter is (c | 0x20) in kB32First..+25, a
// digit c in '0'..'7', whose values are kBase32DigitValues.
inline constexpr char kB32Digit0 = '0';
static_assert(kBase32DigitValues[2] == 26 && kBase32DigitValues[7] == 31, "2..7 are d + 24");

} // namespace vemox::x86

#endif

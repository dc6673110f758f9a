// SPDX-License-Identifier: BSD-2-Clause
// Hexadecimal kernels, NEON level: the generic 16-byte encoder, the digits
// looked up by tbl; the decoder splits the pairs with a de-interleaving
// load (ld2) and works on bytes, sixteen pairs per step.
#include "vec.h"
#if VEMOX_VEC_NEON
#include "arm64/neon/arch.h"
#include "v128/hex.h"

namespace vemox::neon {

void hex_encode(char *dst, const uint8_t *src, size_t n) noexcept
{
  v128::hex_encode<Arch>(dst, src, n);
}

namespace {

// b * first + second mod 256; Base 16 is a template case (a shift).
template <unsigned Base>
[[gnu::always_inline]] inline void decode_pairs(uint8_t *out, const uint8_t *text, size_t pairs,
                                                unsigned b) noexcept
{
  using vec::Bytes16;
  const uint8_t b8 = uint8_t(b);
  size_t i = 0;
  for (; pairs - i >= 16; i += 16) {
    const uint8x16x2_t t = vld2q_u8(text + 2 * i); // first digits, second digits
    Bytes16 first, second;
    v128::hex_digit_values(first, (Bytes16)t.val[0]);
    v128::hex_digit_values(second, (Bytes16)t.val[1]);
    const Bytes16 r = (Base == 16 ? Bytes16(first << 4) : Bytes16(first * b8)) + second;
    vec::store(out + i, r);
  }
  scalar::hex_pairs(out + i, text + 2 * i, pairs - i, b);
}

} // namespace

void hex_pairs(uint8_t *out, const uint8_t *text, size_t pairs, unsigned b) noexcept
{
  decode_pairs<0>(out, text, pairs, b);
}

void hex_pairs16(uint8_t *out, const uint8_t *text, size_t pairs, unsigned) noexcept
{
  decode_pairs<16>(out, text, pairs, 16);
}

} // namespace vemox::neon
#endif

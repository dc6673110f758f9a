// SPDX-License-Identifier: BSD-2-Clause
// The NEON level's helpers for the generic 16-byte kernels (src/v128/):
// table lookups through tbl (a lane whose index is past the table gives 0).
#ifndef VEMOX_ARM64_NEON_ARCH_H
#define VEMOX_ARM64_NEON_ARCH_H

#include "hex_table.h"
#include "vec.h"

namespace vemox::neon {

struct Arch {
  // kHexDigits[n], by one lookup in the sixteen digits.
  [[gnu::always_inline]] static inline void hex_digits(vec::Bytes16 &d,
                                                       const vec::Bytes16 &n) noexcept
  {
    const uint8x16_t digits = vld1q_u8(reinterpret_cast<const uint8_t *>(kHexDigits.data()));
    d = (vec::Bytes16)vqtbl1q_u8(digits, (uint8x16_t)n);
  }

  // a and b interleaved, by one two-register store (st2).
  [[gnu::always_inline]] static inline void store_zipped(void *p, const vec::Bytes16 &a,
                                                         const vec::Bytes16 &b) noexcept
  {
    const uint8x16x2_t pair = {{(uint8x16_t)a, (uint8x16_t)b}};
    vst2q_u8(static_cast<uint8_t *>(p), pair);
  }

  // Bit i set where lane i of the mask m (each lane 0 or 0xFF) is set: the
  // movemask NEON has not, as weights summed pairwise.
  [[gnu::always_inline]] static inline unsigned mask_bits16(const vec::Bytes16 &m) noexcept
  {
    const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t w = vandq_u8((uint8x16_t)m, weights);
    return unsigned(vaddv_u8(vget_low_u8(w))) | unsigned(vaddv_u8(vget_high_u8(w))) << 8;
  }

  // The same for the 64 lanes of m[0..3], lane 0 of m[0] lowest.
  [[gnu::always_inline]] static inline uint64_t mask_bits64(const vec::Bytes16 (&m)[4]) noexcept
  {
    const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t a = vandq_u8((uint8x16_t)m[0], weights),
                     b = vandq_u8((uint8x16_t)m[1], weights);
    const uint8x16_t c = vandq_u8((uint8x16_t)m[2], weights),
                     d = vandq_u8((uint8x16_t)m[3], weights);
    uint8x16_t s = vpaddq_u8(vpaddq_u8(a, b), vpaddq_u8(c, d)); // 4 lanes per block of 8
    s = vpaddq_u8(s, s);                                        // 1 byte per block of 8
    return vgetq_lane_u64(vreinterpretq_u64_u8(s), 0);
  }
};

// Lane-wise t[i] for a table of 16 or 32 bytes; 0 where i is past the table.
[[gnu::always_inline]] inline vec::Bytes16 lookup16(const uint8_t *t,
                                                    const vec::Bytes16 &i) noexcept
{
  return (vec::Bytes16)vqtbl1q_u8(vld1q_u8(t), (uint8x16_t)i);
}
[[gnu::always_inline]] inline vec::Bytes16 lookup32(const uint8_t *t,
                                                    const vec::Bytes16 &i) noexcept
{
  const uint8x16x2_t table = {{vld1q_u8(t), vld1q_u8(t + 16)}};
  return (vec::Bytes16)vqtbl2q_u8(table, (uint8x16_t)i);
}

// Sum of the sixteen byte lanes.
[[gnu::always_inline]] inline unsigned sum_bytes(const vec::Bytes16 &v) noexcept
{
  return vaddlvq_u8((uint8x16_t)v);
}

} // namespace vemox::neon

#endif

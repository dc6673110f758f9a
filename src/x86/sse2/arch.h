// SPDX-License-Identifier: BSD-2-Clause
// The SSE2 level's helpers for the generic 16-byte kernels (src/v128/). SSE2
// has no byte shuffle, so table lookups become arithmetic here.
#ifndef VEMOX_X86_SSE2_ARCH_H
#define VEMOX_X86_SSE2_ARCH_H

#include "hex_table.h"
#include "vec.h"

namespace vemox::sse2 {

struct Arch {
  // kHexDigits[n]: '0' + n, plus the distance to the letters where n > 9.
  [[gnu::always_inline]] VEMOX_TARGET_V128 static inline void
  hex_digits(vec::Bytes16 &d, const vec::Bytes16 &n) noexcept
  {
    constexpr uint8_t zero = uint8_t(kHexDigits[0]), gap = uint8_t(kHexDigits[10] - zero - 10);
    static_assert(kHexDigits[9] == zero + 9 && kHexDigits[15] == kHexDigits[10] + 5);
    d = n + zero + (vec::Bytes16(n > 9) & gap);
  }

  // a and b interleaved, by two shuffles and two stores.
  [[gnu::always_inline]] VEMOX_TARGET_V128 static inline void
  store_zipped(void *p, const vec::Bytes16 &a, const vec::Bytes16 &b) noexcept
  {
    const vec::Bytes16 first =
        __builtin_shufflevector(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const vec::Bytes16 second =
        __builtin_shufflevector(a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    vec::store(p, first);
    vec::store(static_cast<char *>(p) + 16, second);
  }

  // Bit i set where lane i of m (each lane 0 or 0xFF) is set.
  [[gnu::always_inline]] VEMOX_TARGET_V128 static inline unsigned
  mask_bits16(const vec::Bytes16 &m) noexcept
  {
    return unsigned(_mm_movemask_epi8(__m128i(m)));
  }

  // Bit i set where lane i % 16 of m[i / 16] (each lane 0 or 0xFF) is set.
  [[gnu::always_inline]] VEMOX_TARGET_V128 static inline uint64_t
  mask_bits64(const vec::Bytes16 (&m)[4]) noexcept
  {
    uint64_t bits = 0;
    for (unsigned k = 0; k < 4; ++k)
      bits |= uint64_t(unsigned(_mm_movemask_epi8(__m128i(m[k])))) << (16 * k);
    return bits;
  }
};

} // namespace vemox::sse2

#endif

// SPDX-License-Identifier: BSD-2-Clause
// The string lists' block scan on the generic 16-byte vectors, written once
// for every 16-byte level (SSE2, NEON). Arch supplies
//   Arch::mask_bits64(m)  bit i set where lane i % 16 of m[i / 16] is set.
#ifndef VEMOX_V128_LIST_H
#define VEMOX_V128_LIST_H

#include "split_loop.h"
#include "vec.h"

namespace vemox::v128 {

template <class Arch>
struct DelimiterScan {
  static constexpr bool kVector = true;
  // Bit i of the result is set where p[i] is one of d[0..3], for i < 64. Not
  // always_inline: the split loop that calls it is an unmarked template,
  // inlined with it into the level's flattened kernel.
  VEMOX_TARGET_V128 static inline uint64_t bits(const char *p, const uint8_t *d) noexcept
  {
    using vec::Bytes16;
    static_assert(split::kScanBlock == 64);
    Bytes16 m[4];
    for (size_t k = 0; k < 4; ++k) {
      Bytes16 v;
      vec::load(v, p + 16 * k);
      m[k] = Bytes16(v == d[0]) | Bytes16(v == d[1]) | Bytes16(v == d[2]) | Bytes16(v == d[3]);
    }
    return Arch::mask_bits64(m);
  }
};

} // namespace vemox::v128

#endif

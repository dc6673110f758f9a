// SPDX-License-Identifier: BSD-2-Clause
// Case and printable kernels on the generic 16-byte vectors, written once for
// every 16-byte level (SSE2, NEON); always inlined into each level's kernels.
#ifndef VEMOX_V128_FILTERS_H
#define VEMOX_V128_FILTERS_H

#include "kernels.h"
#include "vec.h"

namespace vemox::v128 {

// The range [first, first + 26) is tested with one signed comparison: adding
// 128 - first moves it to [-128, -102), at the bottom of the signed bytes.
// Two vectors a turn, so that the loop's own work is spread over twice the
// bytes. dst may equal src.
[[gnu::always_inline]] VEMOX_TARGET_V128 inline void case_flip(uint8_t *dst, const uint8_t *src,
                                                               size_t n, uint8_t first) noexcept
{
  using vec::Bytes16;
  using Signed16 = int8_t __attribute__((vector_size(16)));
  const uint8_t shift = uint8_t(128 - first);
  constexpr int8_t kAbove = -128 + 26;
  size_t i = 0;
  for (; n - i >= 32; i += 32) {
    Bytes16 v0, v1;
    vec::load(v0, src + i);
    vec::load(v1, src + i + 16);
    // Lanes holding one of the 26 letters are all ones, others zero.
    const Bytes16 l0 = (Bytes16)((Signed16)(v0 + shift) < kAbove);
    const Bytes16 l1 = (Bytes16)((Signed16)(v1 + shift) < kAbove);
    v0 ^= l0 & 0x20;
    v1 ^= l1 & 0x20;
    vec::store(dst + i, v0);
    vec::store(dst + i + 16, v1);
  }
  scalar::case_flip(dst + i, src + i, n - i, first);
}

// 64 bytes a turn: whether any is one of the 26 letters from 'A'.
[[gnu::always_inline]] VEMOX_TARGET_V128 inline bool any_upper(const uint8_t *p, size_t n) noexcept
{
  using vec::Bytes16;
  size_t i = 0;
  for (; n - i >= 64; i += 64) {
    Bytes16 v[4];
    vec::load(v, p + i);
    const Bytes16 hit = (Bytes16)((v[0] - 'A') < 26) | (Bytes16)((v[1] - 'A') < 26) |
                        (Bytes16)((v[2] - 'A') < 26) | (Bytes16)((v[3] - 'A') < 26);
    uint64_t h[2];
    vec::bit_cast(h, hit);
    if ((h[0] | h[1]) != 0)
      return true;
  }
  return scalar::any_upper(p + i, n - i);
}

// The "C" printable class: each byte masked to seven bits where that is
// 0x20-0x7E, else '.'.
[[gnu::always_inline]] VEMOX_TARGET_V128 inline void render_plain(uint8_t *dst, const uint8_t *src,
                                                                  size_t n) noexcept
{
  using vec::Bytes16;
  size_t i = 0;
  for (; n - i >= sizeof(Bytes16); i += sizeof(Bytes16)) {
    Bytes16 v;
    vec::load(v, src + i);
    v &= 0x7F;
    // Lanes holding 0x20-0x7E are all ones, others zero.
    const Bytes16 shown = (Bytes16)((v - 0x20) < 0x5F);
    v = (v & shown) | (~shown & '.');
    vec::store(dst + i, v);
  }
  scalar::print_render(nullptr, true, dst + i, src + i, n - i);
}

} // namespace vemox::v128

#endif

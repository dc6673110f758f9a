// SPDX-License-Identifier: BSD-2-Clause
// Case and printable kernels, NEON level: the generic 16-byte kernels, and
// another locale's printable table looked up by tbl.
#include "vec.h"
#if VEMOX_VEC_NEON
#include "v128/filters.h"

namespace vemox::neon {

void case_flip(uint8_t *dst, const uint8_t *src, size_t n, uint8_t first) noexcept
{
  v128::case_flip(dst, src, n, first);
}

bool any_upper(const uint8_t *p, size_t n) noexcept
{
  return v128::any_upper(p, n);
}

// The "C" class by the vectors; another locale's 128-entry table by two
// four-register lookups, the second for the entries 64-127 (a lane whose
// index is past a lookup's 64 bytes keeps what the first gave).
void print_render(const uint8_t *table, bool plain, uint8_t *dst, const uint8_t *src,
                  size_t n) noexcept
{
  if (plain)
    return v128::render_plain(dst, src, n);
  const uint8x16x4_t lo = vld1q_u8_x4(table), hi = vld1q_u8_x4(table + 64);
  size_t i = 0;
  for (; n - i >= 16; i += 16) {
    const uint8x16_t c = vandq_u8(vld1q_u8(src + i), vdupq_n_u8(0x7F));
    const uint8x16_t r = vqtbx4q_u8(vqtbl4q_u8(lo, c), hi, vsubq_u8(c, vdupq_n_u8(64)));
    vst1q_u8(dst + i, r);
  }
  scalar::print_render(table, false, dst + i, src + i, n - i);
}

} // namespace vemox::neon
#endif

// SPDX-License-Identifier: BSD-2-Clause
// Case and printable kernels, SSE2 level: the generic 16-byte kernels.
#include "vec.h"
#if VEMOX_VEC_X86
#include "v128/filters.h"

namespace vemox::sse2 {

VEMOX_TARGET_SSE2 void case_flip(uint8_t *dst, const uint8_t *src, size_t n, uint8_t first) noexcept
{
  v128::case_flip(dst, src, n, first);
}

VEMOX_TARGET_SSE2 bool any_upper(const uint8_t *p, size_t n) noexcept
{
  return v128::any_upper(p, n);
}

// The "C" class by the vectors; another locale's table byte by byte.
VEMOX_TARGET_SSE2 void print_render(const uint8_t *table, bool plain, uint8_t *dst,
                                    const uint8_t *src, size_t n) noexcept
{
  if (!plain)
    return scalar::print_render(table, false, dst, src, n);
  v128::render_plain(dst, src, n);
}

} // namespace vemox::sse2
#endif

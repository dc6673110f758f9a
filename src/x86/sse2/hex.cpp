// SPDX-License-Identifier: BSD-2-Clause
// Hexadecimal kernels, SSE2 level: the generic 16-byte kernels.
#include "vec.h"
#if VEMOX_VEC_X86
#include "v128/hex.h"
#include "x86/sse2/arch.h"

namespace vemox::sse2 {

// Arch supplies the SSE2-specific steps, computing digits by arithmetic and interleaving them with
// two unpacks.
VEMOX_TARGET_SSE2 void hex_encode(char *dst, const uint8_t *src, size_t n) noexcept
{
  v128::hex_encode<Arch>(dst, src, n);
}

VEMOX_TARGET_SSE2 void hex_pairs(uint8_t *out, const uint8_t *text, size_t pairs,
                                 unsigned b) noexcept
{
  v128::hex_pairs<0>(out, text, pairs, b);
}

// Same signature as hex_pairs, but the unnamed last argument is ignored: 16 goes in as both
// template argument and value, whatever the caller passes.
VEMOX_TARGET_SSE2 void hex_pairs16(uint8_t *out, const uint8_t *text, size_t pairs,
                                   unsigned) noexcept
{
  v128::hex_pairs<16>(out, text, pairs, 16);
}

} // namespace vemox::sse2
#endif

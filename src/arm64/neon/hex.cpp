// SPDX-License-Identifier: BSD-2-Clause
// Hexadecimal kernels, NEON level: the generic 16-byte kernels, the digits
// looked up by tbl.
#include "vec.h"
#if VEMOX_VEC_NEON
#include "arm64/neon/arch.h"
#include "v128/hex.h"

namespace vemox::neon {

void hex_encode(char *dst, const uint8_t *src, size_t n) noexcept
{
  v128::hex_encode<Arch>(dst, src, n);
}

void hex_pairs(uint8_t *out, const uint8_t *text, size_t pairs, unsigned b) noexcept
{
  v128::hex_pairs<0>(out, text, pairs, b);
}

void hex_pairs16(uint8_t *out, const uint8_t *text, size_t pairs, unsigned) noexcept
{
  v128::hex_pairs<16>(out, text, pairs, 16);
}

} // namespace vemox::neon
#endif

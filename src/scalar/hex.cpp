// SPDX-License-Identifier: BSD-2-Clause
// Hexadecimal kernels, scalar level: the reference every other level matches.
#include "hex_table.h"
#include "kernels.h"

namespace vemox::scalar {

void hex_encode(char *dst, const uint8_t *src, size_t n) noexcept
{
  for (size_t i = 0; i < n; ++i)
    dst = put_hex_pair(dst, src[i]);
}

// No block path: the family's loop writes every piece.
HexCursor hex_pieces(HexCursor at, const char *, const uint8_t *, size_t, const char *,
                     size_t) noexcept
{
  return at;
}

void hex_pairs(uint8_t *out, const uint8_t *text, size_t pairs, unsigned b) noexcept
{
  for (size_t i = 0; i < pairs; ++i)
    out[i] = hex_pair_value(text + 2 * i, b);
}

void hex_pairs16(uint8_t *out, const uint8_t *text, size_t pairs, unsigned) noexcept
{
  hex_pairs(out, text, pairs, 16);
}

} // namespace vemox::scalar

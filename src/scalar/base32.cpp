// SPDX-License-Identifier: BSD-2-Clause
// Base32 kernels, scalar level: the reference every other level matches. It
// has no clean-run decoder; the family's own loop decodes every group.
#include "base32_table.h"
#include "kernels.h"

namespace vemox::scalar {

void base32_encode(const uint8_t *d, size_t len, char *out) noexcept
{
  for (size_t b = 0; b < len / 5; ++b)
    base32_encode_block(out + 8 * b, base32_load_block(d + 5 * b));
}

size_t base32_count(const uint8_t *p, size_t n) noexcept
{
  size_t c0 = 0, c1 = 0, c2 = 0, c3 = 0; // four sums: independent adds
  const uint8_t *const end = p + n;
  for (; end - p >= 4; p += 4) {
    c0 += size_t(kBase32DecodeTable[p[0]].valid);
    c1 += size_t(kBase32DecodeTable[p[1]].valid);
    c2 += size_t(kBase32DecodeTable[p[2]].valid);
    c3 += size_t(kBase32DecodeTable[p[3]].valid);
  }
  for (; p != end; ++p)
    c0 += size_t(kBase32DecodeTable[*p].valid);
  return c0 + c1 + c2 + c3;
}

} // namespace vemox::scalar

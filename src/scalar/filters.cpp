// SPDX-License-Identifier: BSD-2-Clause
// Case and printable kernels, scalar level: the reference every other level
// matches.
#include "kernels.h"

namespace vemox::scalar {

// The uint8_t cast wraps bytes below `first` to large values, so one compare checks both ends of
// the 26-letter range: with first 'A', '@' gives 255 and is copied unchanged.
void case_flip(uint8_t *dst, const uint8_t *src, size_t n, uint8_t first) noexcept
{
  for (size_t i = 0; i < n; ++i)
    dst[i] = uint8_t(src[i] - first) < 26 ? uint8_t(src[i] ^ 0x20) : src[i];
}

bool any_upper(const uint8_t *p, size_t n) noexcept
{
  for (size_t i = 0; i < n; ++i)
    if (uint8_t(p[i] - 'A') < 26)
      return true;
  return false;
}

void print_render(const uint8_t *table, bool plain, uint8_t *dst, const uint8_t *src,
                  size_t n) noexcept
{
  // Only this branch reads `table`, at indexes 0 to 127.
  if (!plain) {
    for (size_t i = 0; i < n; ++i)
      dst[i] = table[src[i] & 0x7F];
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = src[i] & 0x7F;
    // 0x7F gives 0x5F and 0x1F wraps to 0xFF, so both become '.'.
    dst[i] = uint8_t(c - 0x20) < 0x5F ? c : uint8_t('.');
  }
}

} // namespace vemox::scalar

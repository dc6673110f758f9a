// SPDX-License-Identifier: BSD-2-Clause
// Case and printable kernels, AVX2 level.
#include "vec.h"
#if VEMOX_VEC_X86
#include "kernels.h"

namespace vemox::avx2 {

// One signed comparison per vector, as the 16-byte kernel (src/v128/filters.h)
// explains; two vectors a turn, the last 0 to 63 bytes at the SSE2 level.
VEMOX_TARGET_AVX2 void case_flip(uint8_t *dst, const uint8_t *src, size_t n, uint8_t first) noexcept
{
  // Adding 128 - first wraps the 26 letters onto -128 to -103, the lowest signed bytes, so one
  // compare with -102 finds them. With first = 'A' (65) the shift is 63: 'Z' (90) gives 153, which
  // is -103 and passes; '[' gives -102 and fails.
  const __m256i shift = _mm256_set1_epi8(char(128 - first)), above = _mm256_set1_epi8(-128 + 26);
  const __m256i bit = _mm256_set1_epi8(0x20);
  size_t i = 0;
  for (; n - i >= 64; i += 64) {
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i + 32));
    const __m256i l0 = _mm256_cmpgt_epi8(above, _mm256_add_epi8(v0, shift));
    const __m256i l1 = _mm256_cmpgt_epi8(above, _mm256_add_epi8(v1, shift));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + i),
                        _mm256_xor_si256(v0, _mm256_and_si256(l0, bit)));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + i + 32),
                        _mm256_xor_si256(v1, _mm256_and_si256(l1, bit)));
  }
  sse2::case_flip(dst + i, src + i, n - i, first);
}

// Stops at the first 64-byte block that holds a byte in 'A' to 'Z'. The smaller of x and 25 equals
// x only for x up to 25 unsigned: 'Z' gives 25 and hits, while '@' wraps to 255 and misses.
VEMOX_TARGET_AVX2 bool any_upper(const uint8_t *p, size_t n) noexcept
{
  const __m256i base = _mm256_set1_epi8('A'), last = _mm256_set1_epi8(25);
  const auto *q = reinterpret_cast<const __m256i *>(p);
  size_t i = 0;
  for (; n - i >= 64; i += 64, q += 2) {
    const __m256i x = _mm256_sub_epi8(_mm256_loadu_si256(q), base);
    const __m256i y = _mm256_sub_epi8(_mm256_loadu_si256(q + 1), base);
    const __m256i hit = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(x, last), x),
                                        _mm256_cmpeq_epi8(_mm256_min_epu8(y, last), y));
    // testz returns 1 when no bit of hit is set, so 0 means at least one letter.
    if (_mm256_testz_si256(hit, hit) == 0)
      return true;
  }
  return scalar::any_upper(p + i, n - i);
}

// The "C" class by the vectors; another locale's table byte by byte.
VEMOX_TARGET_AVX2 void print_render(const uint8_t *table, bool plain, uint8_t *dst,
                                    const uint8_t *src, size_t n) noexcept
{
  if (!plain)
    return scalar::print_render(table, false, dst, src, n);
  const __m256i low7 = _mm256_set1_epi8(0x7F), base = _mm256_set1_epi8(0x20);
  const __m256i last = _mm256_set1_epi8(0x5E), dot = _mm256_set1_epi8('.');
  size_t i = 0;
  for (; n - i >= 32; i += 32) {
    // The top bit is dropped before the test, so 0xC1 is written as 'A'.
    const __m256i v =
        _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i)), low7);
    const __m256i x = _mm256_sub_epi8(v, base); // 0-0x5E for the printable ones
    // 0x7F gives 0x5F and 0x1F wraps to 0xFF; both exceed 0x5E and become dots.
    const __m256i shown = _mm256_cmpeq_epi8(_mm256_min_epu8(x, last), x);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + i), _mm256_blendv_epi8(dot, v, shown));
  }
  // The vector loop never reads the table; it is passed on with the last 0 to 31 bytes.
  scalar::print_render(table, true, dst + i, src + i, n - i);
}

} // namespace vemox::avx2
#endif

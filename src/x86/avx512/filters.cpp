// SPDX-License-Identifier: BSD-2-Clause
// Case and printable kernels, AVX-512 level (F, BW, VL, VBMI).
#include "vec.h"
#if VEMOX_VEC_X86
#include "kernels.h"

namespace vemox::avx512 {

// 64 bytes at a time, the last 0 to 63 through masked loads and stores (which
// touch no byte outside their masks). Flipping bit 0x20 of a letter from
// 'A' adds 32, of one from 'a' subtracts it.
VEMOX_TARGET_AVX512 void case_flip(uint8_t *dst, const uint8_t *src, size_t n,
                                   uint8_t first) noexcept
{
  const uint8_t delta = (first & 0x20) != 0 ? uint8_t(-0x20) : uint8_t(0x20);
  const __m512i base = _mm512_set1_epi8(char(first)), count = _mm512_set1_epi8(26);
  const __m512i add = _mm512_set1_epi8(char(delta));
  size_t i = 0;
  for (; n - i >= 64; i += 64) {
    const __m512i v = _mm512_loadu_si512(src + i);
    const __mmask64 letter = _mm512_cmplt_epu8_mask(_mm512_sub_epi8(v, base), count);
    _mm512_storeu_si512(dst + i, _mm512_mask_add_epi8(v, letter, v, add));
  }
  if (const size_t k = n - i; k != 0) {
    const __mmask64 keep = __mmask64((uint64_t(1) << k) - 1);
    const __m512i v = _mm512_maskz_loadu_epi8(keep, src + i);
    const __mmask64 letter = _mm512_cmplt_epu8_mask(_mm512_sub_epi8(v, base), count);
    _mm512_mask_storeu_epi8(dst + i, keep, _mm512_mask_add_epi8(v, letter, v, add));
  }
}

VEMOX_TARGET_AVX512 bool any_upper(const uint8_t *p, size_t n) noexcept
{
  const __m512i base = _mm512_set1_epi8('A'), count = _mm512_set1_epi8(26);
  size_t i = 0;
  for (; n - i >= 64; i += 64) {
    const __m512i x = _mm512_sub_epi8(_mm512_loadu_si512(p + i), base);
    if (_mm512_cmplt_epu8_mask(x, count) != 0)
      return true;
  }
  const __mmask64 keep = __mmask64((uint64_t(1) << (n - i)) - 1); // n - i < 64
  const __m512i x = _mm512_sub_epi8(_mm512_maskz_loadu_epi8(keep, p + i), base);
  return _mm512_mask_cmplt_epu8_mask(keep, x, count) != 0;
}

// Every class through its table, 64 bytes at a time, the last 0 to 63
// through masked loads and stores. The permute takes its index from the low
// seven bits of each byte, which is the masking.
VEMOX_TARGET_AVX512 void print_render(const uint8_t *table, bool, uint8_t *dst, const uint8_t *src,
                                      size_t n) noexcept
{
  const __m512i lo = _mm512_loadu_si512(table), hi = _mm512_loadu_si512(table + 64);
  size_t i = 0;
  for (; n - i >= 64; i += 64) {
    const __m512i v = _mm512_loadu_si512(src + i);
    _mm512_storeu_si512(dst + i, _mm512_permutex2var_epi8(lo, v, hi));
  }
  if (const size_t k = n - i; k != 0) {
    const __mmask64 keep = __mmask64((uint64_t(1) << k) - 1);
    const __m512i v = _mm512_maskz_loadu_epi8(keep, src + i);
    _mm512_mask_storeu_epi8(dst + i, keep, _mm512_permutex2var_epi8(lo, v, hi));
  }
}

} // namespace vemox::avx512
#endif

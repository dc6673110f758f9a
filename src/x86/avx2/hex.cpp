// SPDX-License-Identifier: BSD-2-Clause
// Hexadecimal kernels, AVX2 level.
#include "vec.h"
#if VEMOX_VEC_X86
#include "hex_table.h"
#include "kernels.h"

namespace vemox::avx2 {

// Each byte b widens to the halfword b, which becomes (b >> 4) | (b & 15) << 8:
// the high nibble in the first byte, the low one in the second. A byte
// shuffle then looks both up in the sixteen digits.
VEMOX_TARGET_AVX2 void hex_encode(char *dst, const uint8_t *src, size_t n) noexcept
{
  const __m256i digits = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i *>(kHexDigits.data())));
  const __m256i low = _mm256_set1_epi16(15);
  size_t i = 0;
  for (; n - i >= 16; i += 16, dst += 32) {
    const __m256i w =
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i)));
    const __m256i nib =
        _mm256_or_si256(_mm256_srli_epi16(w, 4), _mm256_slli_epi16(_mm256_and_si256(w, low), 8));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst), _mm256_shuffle_epi8(digits, nib));
  }
  scalar::hex_encode(dst, src + i, n - i);
}

// A digit's value is d = c - '0' where that is below 10, else l + 10 with
// l = (c | 0x20) - 'a' where that is below 6, else 0: kHexDigitTable's rule.
// b * first + second only matters modulo 256, so the base enters as b mod
// 256 (as a signed byte, the same residue, where maddubs wants one).

// 32 digits to 16 halfwords b * first + second (not yet cut to eight bits).
[[gnu::always_inline]] VEMOX_TARGET_AVX2 inline __m256i pair_words(const uint8_t *text,
                                                                   __m256i weights) noexcept
{
  const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(text));
  const __m256i d = _mm256_sub_epi8(c, _mm256_set1_epi8('0'));
  const __m256i l =
      _mm256_sub_epi8(_mm256_or_si256(c, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
  const __m256i is_d = _mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(9)), d);
  const __m256i is_l = _mm256_cmpeq_epi8(_mm256_min_epu8(l, _mm256_set1_epi8(5)), l);
  const __m256i v = _mm256_or_si256(
      _mm256_and_si256(d, is_d), _mm256_and_si256(_mm256_add_epi8(l, _mm256_set1_epi8(10)), is_l));
  // Unsigned digits times signed weights (b mod 256, 1), summed per pair.
  return _mm256_maddubs_epi16(v, weights);
}

VEMOX_TARGET_AVX2 void hex_pairs(uint8_t *out, const uint8_t *text, size_t pairs,
                                 unsigned b) noexcept
{
  const __m256i weights = _mm256_set1_epi16(int16_t(0x0100 | (b & 0xff)));
  const __m256i low = _mm256_set1_epi16(0xff);
  size_t i = 0;
  for (; pairs - i >= 32; i += 32) {
    const __m256i w0 = _mm256_and_si256(pair_words(text + 2 * i, weights), low);
    const __m256i w1 = _mm256_and_si256(pair_words(text + 2 * i + 32, weights), low);
    // The pack works per 128-bit lane; the permute puts the quarters in order.
    const __m256i r = _mm256_permute4x64_epi64(_mm256_packus_epi16(w0, w1), 0xd8);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), r);
  }
  scalar::hex_pairs(out + i, text + 2 * i, pairs - i, b);
}

} // namespace vemox::avx2
#endif

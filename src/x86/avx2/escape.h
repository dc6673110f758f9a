// SPDX-License-Identifier: BSD-2-Clause
// The AVX2 level's escape stop classes and bulk copy, shared with the
// AVX-512 level for the last 32 to 63 bytes of its copies.
#ifndef VEMOX_X86_AVX2_ESCAPE_H
#define VEMOX_X86_AVX2_ESCAPE_H

#include "copy.h"
#include "escape_run.h"
#include "kernels.h"
#include "v128/escape.h"
#include "vec.h"
#include "x86/sse2/arch.h"

namespace vemox::avx2 {

// The classes of src/v128/escape.h, 32 bytes at a time.
struct EscapeStop {
  [[gnu::always_inline]] VEMOX_TARGET_AVX2 static inline __m256i mask(__m256i v) noexcept
  {
    __m256i m = _mm256_cmpeq_epi8(_mm256_min_epu8(v, _mm256_set1_epi8(0x1F)), v);
    m = _mm256_xor_si256(m, _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\t')));
    m = _mm256_or_si256(m, _mm256_cmpeq_epi8(v, _mm256_set1_epi8(0x7F)));
    m = _mm256_or_si256(m, _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\')));
    m = _mm256_or_si256(m, _mm256_cmpeq_epi8(v, _mm256_set1_epi8('"')));
    return _mm256_or_si256(m, _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\'')));
  }
  using Tail = v128::EscapeStop;
};

struct BackslashStop {
  [[gnu::always_inline]] VEMOX_TARGET_AVX2 static inline __m256i mask(__m256i v) noexcept
  {
    return _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\'));
  }
  using Tail = v128::BackslashStop;
};

template <class Stop>
[[gnu::always_inline]] VEMOX_TARGET_AVX2 inline size_t copy_plain(char *out, const uint8_t *s,
                                                                  size_t n) noexcept
{
  size_t i = 0;
  for (; n - i >= 32; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + i));
    if (unsigned bits = unsigned(_mm256_movemask_epi8(Stop::mask(v)))) {
      const unsigned k = unsigned(__builtin_ctz(bits));
      if (k >= 16) { // two overlapping moves of 16 cover k in [16, 32)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm256_castsi256_si128(v));
        copy_short(out + i + k - 16, s + i + k - 16, 16);
      } else {
        copy_short(out + i, s + i, k);
      }
      return i + k;
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), v);
  }
  return i + v128::copy_plain<sse2::Arch, typename Stop::Tail>(out + i, s + i, n - i);
}

} // namespace vemox::avx2

#endif

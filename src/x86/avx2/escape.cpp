// SPDX-License-Identifier: BSD-2-Clause
// Escape kernels, AVX2 level: 32-byte blocks in the bulk loops of
// src/escape_run.h; a copy's last 16 to 31 bytes go at the SSE2 level.
#include "vec.h"
#if VEMOX_VEC_X86
#include "copy.h"
#include "escape_run.h"
#include "kernels.h"

namespace vemox::avx2 {
namespace {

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
  static constexpr EscapeCopy *kTail = sse2::escape_copy;
};

struct BackslashStop {
  [[gnu::always_inline]] VEMOX_TARGET_AVX2 static inline __m256i mask(__m256i v) noexcept
  {
    return _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\'));
  }
  static constexpr EscapeCopy *kTail = sse2::unescape_copy;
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
  return i + Stop::kTail(out + i, s + i, n - i);
}

template <class Stop>
struct Block {
  static constexpr size_t kSize = 32;
  VEMOX_TARGET_AVX2 static inline uint64_t bits(const void *s) noexcept
  {
    const __m256i v = _mm256_loadu_si256(static_cast<const __m256i *>(s));
    return unsigned(_mm256_movemask_epi8(Stop::mask(v)));
  }
  VEMOX_TARGET_AVX2 static inline void copy(char *d, const void *s) noexcept
  {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(d),
                        _mm256_loadu_si256(static_cast<const __m256i *>(s)));
  }
};

} // namespace

// One function per kernel, marked for the target, with every call inside
// inlined, so the loops and their blocks use this level's instructions.
[[gnu::flatten]] VEMOX_TARGET_AVX2 size_t escape_copy(char *out, const uint8_t *s,
                                                      size_t n) noexcept
{
  return copy_plain<EscapeStop>(out, s, n);
}

[[gnu::flatten]] VEMOX_TARGET_AVX2 void escape_run(char *&out, const uint8_t *&s,
                                                   const uint8_t *end, const char *last,
                                                   const escape::Kind *kinds) noexcept
{
  escape::escape_run<Block<EscapeStop>>(out, s, end, last, kinds);
}

[[gnu::flatten]] VEMOX_TARGET_AVX2 size_t unescape_copy(char *out, const uint8_t *s,
                                                        size_t n) noexcept
{
  return copy_plain<BackslashStop>(out, s, n);
}

[[gnu::flatten]] VEMOX_TARGET_AVX2 void unescape_run(char *&out, const uint8_t *&s,
                                                     const uint8_t *end, const char *last,
                                                     const uint8_t *decode) noexcept
{
  escape::unescape_run<Block<BackslashStop>>(out, s, end, last, decode);
}

} // namespace vemox::avx2
#endif

// SPDX-License-Identifier: BSD-2-Clause
// Escape kernels, AVX-512 level (F, BW, VL, VBMI): 64-byte blocks in the bulk
// loops of src/escape_run.h, stop bytes in mask registers; a copy's last 32
// to 63 bytes go at the AVX2 level.
#include "vec.h"
#if VEMOX_VEC_X86
#include "escape_run.h"
#include "kernels.h"
#include "x86/avx2/escape.h"

namespace vemox::avx512 {
namespace {

// The classes of src/v128/escape.h, 64 bytes at a time.
struct EscapeStop {
  [[gnu::always_inline]] VEMOX_TARGET_AVX512 static inline __mmask64 mask(__m512i v) noexcept
  {
    return (_mm512_cmple_epu8_mask(v, _mm512_set1_epi8(0x1F)) ^
            _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\t'))) |
           _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(0x7F)) |
           _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\\')) |
           _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('"')) |
           _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\''));
  }
  using Tail = avx2::EscapeStop;
};

struct BackslashStop {
  [[gnu::always_inline]] VEMOX_TARGET_AVX512 static inline __mmask64 mask(__m512i v) noexcept
  {
    return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\\'));
  }
  using Tail = avx2::BackslashStop;
};

template <class Stop>
[[gnu::always_inline]] VEMOX_TARGET_AVX512 inline size_t copy_plain(char *out, const uint8_t *s,
                                                                    size_t n) noexcept
{
  size_t i = 0;
  for (; n - i >= 64; i += 64) {
    const __m512i v = _mm512_loadu_si512(s + i);
    if (const __mmask64 bits = Stop::mask(v)) {
      const unsigned k = unsigned(__builtin_ctzll(bits));
      // The lanes before the first stop byte: a masked store writes no other.
      _mm512_mask_storeu_epi8(out + i, (uint64_t(1) << k) - 1, v);
      return i + k;
    }
    _mm512_storeu_si512(out + i, v);
  }
  return i + avx2::copy_plain<typename Stop::Tail>(out + i, s + i, n - i);
}

template <class Stop>
struct Block {
  static constexpr size_t kSize = 64;
  VEMOX_TARGET_AVX512 static inline uint64_t bits(const void *s) noexcept
  {
    return Stop::mask(_mm512_loadu_si512(s));
  }
  VEMOX_TARGET_AVX512 static inline void copy(char *d, const void *s) noexcept
  {
    _mm512_storeu_si512(d, _mm512_loadu_si512(s));
  }
};

} // namespace

// One function per kernel, marked for the target, with every call inside
// inlined, so the loops and their blocks use this level's instructions.
[[gnu::flatten]] VEMOX_TARGET_AVX512 size_t escape_copy(char *out, const uint8_t *s,
                                                        size_t n) noexcept
{
  return copy_plain<EscapeStop>(out, s, n);
}

[[gnu::flatten]] VEMOX_TARGET_AVX512 void escape_run(char *&out, const uint8_t *&s,
                                                     const uint8_t *end, const char *last,
                                                     const escape::Kind *kinds) noexcept
{
  escape::escape_run<Block<EscapeStop>>(out, s, end, last, kinds);
}

[[gnu::flatten]] VEMOX_TARGET_AVX512 size_t unescape_copy(char *out, const uint8_t *s,
                                                          size_t n) noexcept
{
  return copy_plain<BackslashStop>(out, s, n);
}

[[gnu::flatten]] VEMOX_TARGET_AVX512 void unescape_run(char *&out, const uint8_t *&s,
                                                       const uint8_t *end, const char *last,
                                                       const uint8_t *decode) noexcept
{
  escape::unescape_run<Block<BackslashStop>>(out, s, end, last, decode);
}

} // namespace vemox::avx512
#endif

// SPDX-License-Identifier: BSD-2-Clause
// Escape kernels, AVX2 level: 32-byte blocks in the bulk loops of
// src/escape_run.h; a copy's last 16 to 31 bytes go as at the SSE2 level.
#include "vec.h"
#if VEMOX_VEC_X86
#include "x86/avx2/escape.h"

namespace vemox::avx2 {
namespace {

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

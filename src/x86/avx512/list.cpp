// SPDX-License-Identifier: BSD-2-Clause
// String list kernels, AVX-512 level (F, BW, VL, VBMI): a 64-byte block
// scan into a mask register, and masked field copies.
#include "vec.h"
#if VEMOX_VEC_X86
#include "split_loop.h"

namespace vemox::avx512 {
namespace {

struct Scan {
  static constexpr bool kVector = true;
  // Bit i of the result is set where p[i] is one of d[0..3], for i < 64.
  VEMOX_TARGET_AVX512 static inline uint64_t bits(const char *p, const uint8_t *d) noexcept
  {
    static_assert(split::kScanBlock == 64);
    const __m512i v = _mm512_loadu_si512(p);
    return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(char(d[0]))) |
           _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(char(d[1]))) |
           _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(char(d[2]))) |
           _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(char(d[3])));
  }
};

// AVX-512: a masked load and store of the field's bytes, which neither reads
// nor writes the others.
struct MaskedCopy {
  VEMOX_TARGET_AVX512 static inline void copy(char *d, const char *s, size_t n,
                                              const char *) noexcept
  {
    if (n < 32) {
      // The load leaves lane n zero: the NUL, stored with the text.
      const __mmask32 m = _bzhi_u32(~0u, unsigned(n));
      _mm256_mask_storeu_epi8(d, _bzhi_u32(~0u, unsigned(n + 1)), _mm256_maskz_loadu_epi8(m, s));
      return;
    }
    split::PlainCopy::copy(d, s, n, nullptr);
  }
};
} // namespace

// One function per kernel, marked for the target, with every call inside
// inlined, so the loop and its scan and copy use this level's instructions.
[[gnu::flatten]] VEMOX_TARGET_AVX512 SplitResult list_split(const char *input, size_t len,
                                                            const char *delims, int flags,
                                                            char *next, size_t room) noexcept
{
  return split::split_fields<Scan, MaskedCopy>(input, len, delims, flags, next, room);
}

[[gnu::flatten]] VEMOX_TARGET_AVX512 size_t list_measure(const char *s, size_t len,
                                                         const char *delims) noexcept
{
  return split::measure<Scan>(s, len, delims);
}

} // namespace vemox::avx512
#endif

// SPDX-License-Identifier: BSD-2-Clause
// String list kernels, AVX2 level: a 32-byte block scan, and fields of up to
// 15 bytes copied by two word moves.
#include "vec.h"
#if VEMOX_VEC_X86
#include "split_loop.h"

namespace vemox::avx2 {
namespace {

struct Scan {
  static constexpr bool kVector = true;
  // Bit i of the result is set where p[i] is one of d[0..3], for i < 64.
  VEMOX_TARGET_AVX2 static inline uint64_t bits(const char *p, const uint8_t *d) noexcept
  {
    uint64_t bits = 0;
    for (size_t i = 0; i < split::kScanBlock; i += 32) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i));
      const __m256i m =
          _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(char(d[0]))),
                                          _mm256_cmpeq_epi8(v, _mm256_set1_epi8(char(d[1])))),
                          _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(char(d[2]))),
                                          _mm256_cmpeq_epi8(v, _mm256_set1_epi8(char(d[3])))));
      bits |= uint64_t(unsigned(_mm256_movemask_epi8(m))) << i;
    }
    return bits;
  }
};

} // namespace

// One function per kernel, marked for the target, with every call inside
// inlined, so the loop and its scan and copy use this level's instructions.
[[gnu::flatten]] VEMOX_TARGET_AVX2 SplitResult list_split(const char *input, size_t len,
                                                          const char *delims, int flags, char *next,
                                                          size_t room) noexcept
{
  return split::split_fields<Scan, split::WordCopy>(input, len, delims, flags, next, room);
}

[[gnu::flatten]] VEMOX_TARGET_AVX2 size_t list_measure(const char *s, size_t len,
                                                       const char *delims) noexcept
{
  return split::measure<Scan>(s, len, delims);
}

} // namespace vemox::avx2
#endif

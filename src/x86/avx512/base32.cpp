// SPDX-License-Identifier: BSD-2-Clause
// Base32 kernels, AVX-512 (BW, VBMI) level. The arithmetic is described in src/x86/base32.h.
#include "vec.h"
#if VEMOX_VEC_X86
#include "kernels.h"
#include "x86/base32.h"

namespace vemox::avx512 {
namespace {

// Unmasked forms of some intrinsics make GCC 12 warn about their placeholder
// operand; the maskz_ forms with every lane set are the same instructions.
constexpr __mmask64 kAll64 = ~__mmask64(0);
constexpr __mmask8 kAll8 = 0xFF;

// Byte j of 64-bit lane g takes data byte 5g + 7 - j for j = 3..7, so the
// group's 40 bits are the top of the lane, high byte first.
constexpr std::array<uint8_t, 64> kEnc32Spread = [] {
  std::array<uint8_t, 64> t{};
  for (int g = 0; g < 8; ++g)
    for (int j = 0; j < 8; ++j)
      t[8 * g + j] = uint8_t(5 * g + (j >= 3 ? 7 - j : 4));
  return t;
}();

// The alphabet twice: the permute reads six bits of each index.
constexpr std::array<char, 64> kEnc32Alphabet64 = [] {
  std::array<char, 64> t{};
  for (int v = 0; v < 64; ++v)
    t[v] = kBase32Alphabet[v & 31];
  return t;
}();

// Output byte m of 40: byte 4 - m % 5 of 64-bit lane m / 5.
constexpr std::array<uint8_t, 64> kDec32Gather = [] {
  std::array<uint8_t, 64> t{};
  for (int m = 0; m < 40; ++m)
    t[m] = uint8_t(8 * (m / 5) + 4 - m % 5);
  return t;
}();


} // namespace

VEMOX_TARGET_AVX512 void base32_encode(const uint8_t *d, size_t len, char *out) noexcept
{
  const __m512i spread = _mm512_loadu_si512(kEnc32Spread.data());
  const __m512i alphabet = _mm512_loadu_si512(kEnc32Alphabet64.data());
  // Character k of a lane is the five bits from bit 59 - 5k.
  const __m512i shifts = _mm512_set1_epi64(0x181D22272C31363B);
  const size_t whole = len / 5 * 5;
  size_t i = 0; // bytes done; eight blocks per step
  while (i < whole) {
    const size_t bytes = whole - i < 40 ? whole - i : 40;
    const __m512i x = len - i >= 64 ? _mm512_loadu_si512(d + i)
                                    : _mm512_maskz_loadu_epi8((uint64_t(1) << bytes) - 1, d + i);
    const __m512i lanes = _mm512_maskz_permutexvar_epi8(kAll64, spread, x);
    const __m512i v = _mm512_maskz_multishift_epi64_epi8(kAll64, shifts, lanes);
    const __m512i chars = _mm512_maskz_permutexvar_epi8(kAll64, v, alphabet);
    if (bytes == 40)
      _mm512_storeu_si512(out, chars);
    else
      _mm512_mask_storeu_epi8(out, (uint64_t(1) << (bytes / 5 * 8)) - 1, chars);
    i += bytes;
    out += bytes / 5 * 8;
  }
}

namespace {

// Values of 64 bytes by one two-table permute; the mask has the bytes that
// are not Base32 characters (0x80 in the table, or 0x80-0xFF themselves).
[[gnu::always_inline]] VEMOX_TARGET_AVX512 inline __mmask64
classify32(const __m512i &x, const __m512i &lo, const __m512i &hi, __m512i *values) noexcept
{
  *values = _mm512_permutex2var_epi8(lo, x, hi);
  return _mm512_movepi8_mask(_mm512_or_si512(*values, x));
}

} // namespace

VEMOX_TARGET_AVX512 size_t base32_count(const uint8_t *p, size_t n) noexcept
{
  const __m512i lo = _mm512_loadu_si512(kBase32Values128.data());
  const __m512i hi = _mm512_loadu_si512(kBase32Values128.data() + 64);
  size_t total = 0;
  const uint8_t *const end = p + n / 64 * 64;
  while (p != end) {
    __m512i acc = _mm512_setzero_si512(); // byte counters, summed before 255
    for (int k = 0; k < 255 && p != end; ++k, p += 64) {
      __m512i v;
      const __mmask64 bad = classify32(_mm512_loadu_si512(p), lo, hi, &v);
      acc = _mm512_mask_sub_epi8(acc, __mmask64(~bad), acc, _mm512_set1_epi8(-1));
    }
    const __m512i s = _mm512_sad_epu8(acc, _mm512_setzero_si512()); // eight 64-bit sums
    const __m256i s4 = _mm256_add_epi64(_mm512_maskz_extracti64x4_epi64(0xF, s, 0),
                                        _mm512_maskz_extracti64x4_epi64(0xF, s, 1));
    const __m128i s2 = _mm_add_epi64(_mm256_castsi256_si128(s4), _mm256_extracti128_si256(s4, 1));
    total += unsigned(_mm_cvtsi128_si32(s2)) + unsigned(_mm_cvtsi128_si32(_mm_srli_si128(s2, 8)));
  }
  return total + scalar::base32_count(p, n % 64);
}

namespace {

// Index of the lowest set bit of m != 0, in 32-bit halves (no libgcc call on
// i386).
inline int lowest_bit(uint64_t m) noexcept
{
  const uint32_t low = uint32_t(m);
  return low != 0 ? __builtin_ctz(low) : 32 + __builtin_ctz(uint32_t(m >> 32));
}

} // namespace

VEMOX_TARGET_AVX512 Base32Stop base32_decode_clean(const uint8_t *&text, const uint8_t *end,
                                                   uint8_t *&out, const uint8_t *o_end) noexcept
{
  const uint8_t *p = text;
  uint8_t *o = out;
  Base32Stop stop = {nullptr, 0};
  const __m512i lo = _mm512_loadu_si512(kBase32Values128.data());
  const __m512i hi = _mm512_loadu_si512(kBase32Values128.data() + 64);
  const __m512i gather = _mm512_loadu_si512(kDec32Gather.data());
  for (; end - p >= 64; p += 64, o += 40) {
    __m512i v;
    const __mmask64 bad = classify32(_mm512_loadu_si512(p), lo, hi, &v);
    const __m512i pairs = _mm512_maddubs_epi16(v, _mm512_set1_epi16(0x0120));
    const __m512i quads = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00010400));
    const __m512i q = _mm512_or_si512(_mm512_maskz_slli_epi64(kAll8, quads, 20),
                                      _mm512_maskz_srli_epi64(kAll8, quads, 32));
    const __m512i bytes = _mm512_maskz_permutexvar_epi8(kAll64, gather, q);
    if (bad != 0) {
      const size_t groups = size_t(lowest_bit(bad) / 8);
      stop = {p, bad};
      _mm512_mask_storeu_epi8(o, (uint64_t(1) << (5 * groups)) - 1, bytes);
      p += 8 * groups;
      o += 5 * groups;
      break;
    }
    if (o_end - o >= 64)
      _mm512_storeu_si512(o, bytes); // the 24 bytes past the groups' are written again later
    else
      _mm512_mask_storeu_epi8(o, (uint64_t(1) << 40) - 1, bytes);
  }
  text = p;
  out = o;
  return stop;
}

} // namespace vemox::avx512
#endif

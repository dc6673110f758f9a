// SPDX-License-Identifier: BSD-2-Clause
// Hexadecimal text to bytes, and the digit routine behind it.
#include "vemox-string.h"

#include "simd.h"
#include "vec.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <errno.h>
#include <limits.h>
#include <string.h>

namespace vemox {

namespace {

// Digit value of each byte: 0-9, a-f and A-F give 0 to 15, everything else 0.
constexpr std::array<uint8_t, 256> kHexDigitTable = [] {
  std::array<uint8_t, 256> t{};
  for (int c = '0'; c <= '9'; ++c)
    t[c] = uint8_t(c - '0');
  for (int c = 'a'; c <= 'f'; ++c)
    t[c] = uint8_t(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c)
    t[c] = uint8_t(c - 'A' + 10);
  return t;
}();
static_assert(kHexDigitTable['0'] == 0 && kHexDigitTable['9'] == 9);
static_assert(kHexDigitTable['a'] == 10 && kHexDigitTable['F'] == 15);
static_assert(kHexDigitTable['g'] == 0 && kHexDigitTable['/'] == 0 && kHexDigitTable[0xff] == 0);

} // namespace

// Value of one hexadecimal digit; only the low eight bits of c count, and a
// byte that is no digit gives 0. No byte is rejected.
inline int hex_digit_value(int c) noexcept
{
  return kHexDigitTable[uint8_t(c)];
}

namespace {

// One byte from the digit pair at t, by the table's digit values.
inline uint8_t pair_value(const uint8_t *t, unsigned b) noexcept
{
  return uint8_t(b * unsigned(hex_digit_value(t[0])) + unsigned(hex_digit_value(t[1])));
}

// Pairs of digits to bytes: out[i] from text[2i], text[2i + 1] for i < pairs.
// One function per dispatch level, all giving pair_value's bytes.
void pairs_scalar(uint8_t *out, const uint8_t *text, size_t pairs, unsigned b) noexcept
{
  for (size_t i = 0; i < pairs; ++i)
    out[i] = pair_value(text + 2 * i, b);
}

#if VEMOX_VEC_X86
// In the SSE2 and AVX2 paths a digit's value is d = c - '0' where that is
// below 10, else l + 10 with l = (c | 0x20) - 'a' where that is below 6, else
// 0: the table's rule; the AVX-512 path reads the table itself. b * first +
// second only matters modulo 256, so the base enters as b mod 256 (as a
// signed byte where the instruction wants one: the same residue). Every path
// reads the digits of a block before it writes the block's bytes, at or
// below them, so the output may be the text itself.

// Sixteen digits to eight bytes: each little-endian halfword lane holds a
// pair, first digit low, and becomes b * first + second, kept to eight bits.
// Base 16 is a template case so the multiply becomes a shift.
template <unsigned Base>
VEMOX_TARGET_SSE2 void pairs_sse2(uint8_t *out, const uint8_t *text, size_t pairs,
                                  unsigned b) noexcept
{
  using vec::Bytes16;
  using vec::Bytes8;
  using vec::Words8;
  const uint16_t b8 = uint16_t(b & 0xff);
  size_t i = 0;
  for (; pairs - i >= 8; i += 8) {
    Bytes16 c;
    vec::load(c, text + 2 * i);
    const Bytes16 d = c - '0';          // 0-9 for the digits
    const Bytes16 l = (c | 0x20) - 'a'; // 0-5 for a-f and A-F
    const Bytes16 v = (d & Bytes16(d < 10)) | ((l + 10) & Bytes16(l < 6));
    Words8 w;
    vec::bit_cast(w, v);
    const Words8 first = w & 0xff, second = w >> 8;
    const Words8 r = (Base == 16 ? Words8(first << 4) : Words8(first * b8)) + second;
    const Bytes8 o = __builtin_convertvector(r, Bytes8); // the low eight bits of each lane
    vec::store(out + i, o);
  }
  pairs_scalar(out + i, text + 2 * i, pairs - i, b);
}

// 32 digits to 16 halfwords b * first + second (not yet cut to eight bits).
[[gnu::always_inline]] VEMOX_TARGET_AVX2 inline __m256i pair_words_avx2(const uint8_t *text,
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

VEMOX_TARGET_AVX2 void pairs_avx2(uint8_t *out, const uint8_t *text, size_t pairs,
                                  unsigned b) noexcept
{
  const __m256i weights = _mm256_set1_epi16(int16_t(0x0100 | (b & 0xff)));
  const __m256i low = _mm256_set1_epi16(0xff);
  size_t i = 0;
  for (; pairs - i >= 32; i += 32) {
    const __m256i w0 = _mm256_and_si256(pair_words_avx2(text + 2 * i, weights), low);
    const __m256i w1 = _mm256_and_si256(pair_words_avx2(text + 2 * i + 32, weights), low);
    // The pack works per 128-bit lane; the permute puts the quarters in order.
    const __m256i r = _mm256_permute4x64_epi64(_mm256_packus_epi16(w0, w1), 0xd8);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), r);
  }
  pairs_scalar(out + i, text + 2 * i, pairs - i, b);
}

// Byte 2i of the two halfword vectors a (lanes 0-63) and b (64-127): the low
// byte of each of their 64 halfwords.
constexpr std::array<uint8_t, 64> kEvenBytes = [] {
  std::array<uint8_t, 64> t{};
  for (unsigned i = 0; i < 64; ++i)
    t[i] = uint8_t(2 * i);
  return t;
}();

// 64 digits (c) to 32 halfwords b * first + second. The digit values come
// from kHexDigitTable's first 128 entries by one two-register byte permute
// (which reads the low seven bits of each index); bytes 0x80-0xFF, whose
// entries are 0, are cleared by their top bit instead.
[[gnu::always_inline]] VEMOX_TARGET_AVX512 inline __m512i
pair_words_avx512(__m512i c, __m512i weights) noexcept
{
  const __m512i t0 = _mm512_loadu_si512(kHexDigitTable.data());
  const __m512i t1 = _mm512_loadu_si512(kHexDigitTable.data() + 64);
  const __mmask64 ascii = ~_mm512_movepi8_mask(c);
  const __m512i v = _mm512_maskz_permutex2var_epi8(ascii, t0, c, t1);
  return _mm512_maddubs_epi16(v, weights);
}

VEMOX_TARGET_AVX512 void pairs_avx512(uint8_t *out, const uint8_t *text, size_t pairs,
                                      unsigned b) noexcept
{
  const __m512i weights = _mm512_set1_epi16(int16_t(0x0100 | (b & 0xff)));
  const __m512i even = _mm512_loadu_si512(kEvenBytes.data());
  size_t i = 0;
  for (; pairs - i >= 64; i += 64) {
    const __m512i w0 = pair_words_avx512(_mm512_loadu_si512(text + 2 * i), weights);
    const __m512i w1 = pair_words_avx512(_mm512_loadu_si512(text + 2 * i + 64), weights);
    _mm512_storeu_si512(out + i, _mm512_permutex2var_epi8(w0, even, w1));
  }
  // The last 0 to 63 pairs: masked loads and stores touch no byte outside
  // their masks.
  while (i != pairs) {
    const size_t k = pairs - i < 32 ? pairs - i : 32;
    const __mmask64 in = k == 32 ? ~__mmask64(0) : __mmask64((uint64_t(1) << (2 * k)) - 1);
    const __mmask64 keep = __mmask64((uint64_t(1) << k) - 1);
    const __m512i w = pair_words_avx512(_mm512_maskz_loadu_epi8(in, text + 2 * i), weights);
    _mm512_mask_storeu_epi8(out + i, keep, _mm512_maskz_permutexvar_epi8(keep, even, w));
    i += k;
  }
}
#endif

// All pairs, then the odd last digit if `odd`, at the level in use.
template <unsigned Base>
void convert_pairs(uint8_t *out, const uint8_t *text, size_t pairs, bool odd,
                   unsigned base) noexcept
{
  const unsigned b = Base != 0 ? Base : base;
  using simd::Level;
  switch (simd::level()) {
#if VEMOX_VEC_X86
  case Level::kAvx512:
    pairs_avx512(out, text, pairs, b);
    break;
  case Level::kAvx2:
    pairs_avx2(out, text, pairs, b);
    break;
  case Level::kSse2:
    pairs_sse2<Base>(out, text, pairs, b);
    break;
#endif
  default:
    pairs_scalar(out, text, pairs, b);
    break;
  }
  if (odd)
    out[pairs] = uint8_t(hex_digit_value(text[2 * pairs]));
}

// Shared body of both exported conversions. On a capacity too small for the
// whole result (or a result beyond int) nothing is written: *buflen = 0,
// errno = EINVAL, result 0.
template <unsigned Base>
int ascii2bin(void *out, size_t *buflen, const char *text, unsigned base) noexcept
{
  const size_t str_len = strlen(text);
  const size_t count = str_len / 2 + (str_len & 1); // never wraps
  // count > INT_MAX with a capacity to match needs a text over 4 GiB: never
  // in the tests, and impossible in a 32-bit process.
  if (count > *buflen || count > size_t(INT_MAX)) {
    *buflen = 0;
    errno = EINVAL;
    return 0;
  }
  convert_pairs<Base>(static_cast<uint8_t *>(out), reinterpret_cast<const uint8_t *>(text),
                      str_len / 2, (str_len & 1) != 0, base);
  *buflen = count;
  return int(count);
}

} // namespace

} // namespace vemox

extern "C" {

int stream_ascii2bin(void *out, size_t *buflen, const char *text, unsigned base) noexcept
{
  return vemox::ascii2bin<0>(out, buflen, text, base);
}

int stream_hex_ascii2bin(void *out, size_t *buflen, const char *text) noexcept
{
  return vemox::ascii2bin<16>(out, buflen, text, 16);
}

} // extern "C"

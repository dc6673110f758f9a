// SPDX-License-Identifier: BSD-2-Clause
// Base32 kernels, AVX2 level. The arithmetic is described in src/x86/base32.h.
#include "vec.h"
#if VEMOX_VEC_X86
#include "kernels.h"
#include "x86/base32.h"

namespace vemox::avx2 {
namespace {

// kBase32DigitValues, then zeros: the values of '0'..'7' by their low bits.
constexpr std::array<uint8_t, 16> kDigitValues16 = [] {
  std::array<uint8_t, 16> t{};
  for (int d = 0; d < 8; ++d)
    t[d] = kBase32DigitValues[d];
  return t;
}();

} // namespace

VEMOX_TARGET_AVX2 void base32_encode(const uint8_t *d, size_t len, char *out) noexcept
{
  // Each 128-bit lane holds two groups (10 bytes): word 4g + j is
  // b(5g + j) << 8 | b(5g + j + 1).
  const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 3, 2, 4, 3, 6, 5, 7, 6, 8, 7, 9, 8, //
                                          1, 0, 2, 1, 3, 2, 4, 3, 6, 5, 7, 6, 8, 7, 9, 8);
  const __m256i mulhi =
      _mm256_setr_epi16(VEMOX_B32_MULHI, VEMOX_B32_MULHI, VEMOX_B32_MULHI, VEMOX_B32_MULHI);
  const __m256i mullo =
      _mm256_setr_epi16(VEMOX_B32_MULLO, VEMOX_B32_MULLO, VEMOX_B32_MULLO, VEMOX_B32_MULLO);
  size_t i = 0; // bytes done; four blocks per step, 26 bytes read
  for (; len - i >= 26; i += 20, out += 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + i + 10));
    const __m256i w =
        _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1), spread);
    const __m256i hi = _mm256_and_si256(_mm256_mulhi_epu16(w, mulhi), _mm256_set1_epi16(0x001F));
    const __m256i lo = _mm256_and_si256(_mm256_mullo_epi16(w, mullo), _mm256_set1_epi16(0x1F00));
    const __m256i v = _mm256_or_si256(hi, lo);
    const __m256i digit = _mm256_and_si256(_mm256_cmpgt_epi8(v, _mm256_set1_epi8(25)),
                                           _mm256_set1_epi8(x86::kB32DigitGap));
    _mm256_storeu_si256(
        reinterpret_cast<__m256i *>(out),
        _mm256_sub_epi8(_mm256_add_epi8(v, _mm256_set1_epi8(x86::kB32First)), digit));
  }
  scalar::base32_encode(d + i, len - i, out);
}

namespace {

// Masks of the bytes that are Base32 characters, and their values in *values
// (other bytes give values of no meaning). Unsigned range checks as signed
// compares after moving the range's start to -128: a letter has (x | 0x20)
// in the 26 letters, a digit x in '0'..'7'.
[[gnu::always_inline]] VEMOX_TARGET_AVX2 inline __m256i classify32(const __m256i &x,
                                                                   __m256i *values) noexcept
{
  const __m256i lc = _mm256_or_si256(x, _mm256_set1_epi8(0x20));
  const __m256i letter = _mm256_cmpgt_epi8(
      _mm256_set1_epi8(-128 + 26), _mm256_add_epi8(lc, _mm256_set1_epi8(0x80 - x86::kB32First)));
  const __m256i digit = _mm256_cmpgt_epi8(_mm256_set1_epi8(-128 + 8),
                                          _mm256_add_epi8(x, _mm256_set1_epi8(0x80 - '0')));
  // Digits by their low four bits, in each 128-bit lane.
  const __m256i digits = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i *>(kDigitValues16.data())));
  *values = _mm256_blendv_epi8(_mm256_sub_epi8(lc, _mm256_set1_epi8(x86::kB32First)),
                               _mm256_shuffle_epi8(digits, x), digit);
  return _mm256_or_si256(letter, digit);
}

} // namespace

VEMOX_TARGET_AVX2 size_t base32_count(const uint8_t *p, size_t n) noexcept
{
  size_t total = 0;
  const uint8_t *const end = p + n / 32 * 32;
  while (p != end) {
    __m256i acc = _mm256_setzero_si256(); // byte counters, summed before 255
    for (int k = 0; k < 255 && p != end; ++k, p += 32) {
      __m256i v;
      acc = _mm256_sub_epi8(
          acc, classify32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)), &v));
    }
    const __m256i s = _mm256_sad_epu8(acc, _mm256_setzero_si256());
    const __m128i t = _mm_add_epi64(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
    total += unsigned(_mm_cvtsi128_si32(t)) + unsigned(_mm_cvtsi128_si32(_mm_srli_si128(t, 8)));
  }
  return total + scalar::base32_count(p, n % 32);
}

namespace {

// The five bytes of each of the four groups whose values are in v, to the
// front of each 128-bit lane (ten bytes per lane).
[[gnu::always_inline]] VEMOX_TARGET_AVX2 inline __m256i
decode_groups(const __m256i &v, const __m256i &gather) noexcept
{
  const __m256i pairs = _mm256_maddubs_epi16(v, _mm256_set1_epi16(0x0120));
  const __m256i quads = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010400));
  const __m256i q = _mm256_or_si256(_mm256_slli_epi64(quads, 20), _mm256_srli_epi64(quads, 32));
  return _mm256_shuffle_epi8(q, gather);
}

} // namespace

VEMOX_TARGET_AVX2 Base32Stop base32_decode_clean(const uint8_t *&text, const uint8_t *end,
                                                 uint8_t *&out, const uint8_t *o_end) noexcept
{
  const uint8_t *p = text;
  uint8_t *o = out;
  Base32Stop stop = {nullptr, 0};
  // The five bytes of each 64-bit lane, high byte first, to the front of
  // each 128-bit lane.
  const __m256i gather =
      _mm256_setr_epi8(4, 3, 2, 1, 0, 12, 11, 10, 9, 8, -1, -1, -1, -1, -1, -1, //
                       4, 3, 2, 1, 0, 12, 11, 10, 9, 8, -1, -1, -1, -1, -1, -1);
  for (; end - p >= 32; p += 32, o += 20) {
    __m256i v;
    const unsigned valid = unsigned(_mm256_movemask_epi8(
        classify32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)), &v)));
    if (__builtin_expect(valid == 0xFFFFFFFFu && o_end - o >= 26, 1)) {
      const __m256i bytes = decode_groups(v, gather);
      // 10 bytes from each half; the second store covers the first one's tail.
      _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm256_castsi256_si128(bytes));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 10), _mm256_extracti128_si256(bytes, 1));
      continue;
    }
    const size_t groups = valid != 0xFFFFFFFFu ? size_t(__builtin_ctz(~valid) / 8) : 4;
    if (groups != 0) {
      const __m256i bytes = decode_groups(v, gather);
      if (o_end - o >= 26) {
        // The bytes past the groups are written again later.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm256_castsi256_si128(bytes));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 10), _mm256_extracti128_si256(bytes, 1));
      } else {
        alignas(32) uint8_t tmp[32];
        _mm256_store_si256(reinterpret_cast<__m256i *>(tmp), bytes);
        memcpy(o, tmp, 5 * (groups < 2 ? groups : 2));
        if (groups > 2)
          memcpy(o + 10, tmp + 16, 5 * (groups - 2));
      }
    }
    if (groups < 4) {
      stop = {p, ~valid};
      p += 8 * groups;
      o += 5 * groups;
      break;
    }
  }
  text = p;
  out = o;
  return stop;
}

} // namespace vemox::avx2
#endif

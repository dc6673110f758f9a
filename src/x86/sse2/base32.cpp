// SPDX-License-Identifier: BSD-2-Clause
// Base32 kernels, SSE2 level. The arithmetic is described in src/x86/base32.h.
#include "vec.h"
#if VEMOX_VEC_X86
#include "kernels.h"
#include "x86/base32.h"

namespace vemox::sse2 {
namespace {

// Sixteen characters for the 10 bytes at p (16 bytes readable).
[[gnu::always_inline]] VEMOX_TARGET_SSE2 inline __m128i encode32_chars(const uint8_t *p) noexcept
{
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  // Word i of a is x[i] << 8 | x[i + 1]; word i of b is the same from x[5 + i].
  const __m128i a = _mm_unpacklo_epi8(_mm_srli_si128(x, 1), x);
  const __m128i b = _mm_unpacklo_epi8(_mm_srli_si128(x, 6), _mm_srli_si128(x, 5));
  const __m128i w = _mm_unpacklo_epi64(a, b);
  const __m128i hi = _mm_and_si128(
      _mm_mulhi_epu16(w, _mm_setr_epi16(VEMOX_B32_MULHI, VEMOX_B32_MULHI)), _mm_set1_epi16(0x001F));
  const __m128i lo = _mm_and_si128(
      _mm_mullo_epi16(w, _mm_setr_epi16(VEMOX_B32_MULLO, VEMOX_B32_MULLO)), _mm_set1_epi16(0x1F00));
  const __m128i v = _mm_or_si128(hi, lo);
  const __m128i digit =
      _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(25)), _mm_set1_epi8(x86::kB32DigitGap));
  return _mm_sub_epi8(_mm_add_epi8(v, _mm_set1_epi8(x86::kB32First)), digit);
}

} // namespace

VEMOX_TARGET_SSE2 void base32_encode(const uint8_t *d, size_t len, char *out) noexcept
{
  size_t i = 0; // bytes done; two blocks per step, 16 bytes read
  for (; len - i >= 16; i += 10, out += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), encode32_chars(d + i));
  scalar::base32_encode(d + i, len - i, out);
}

namespace {

// Masks of the bytes that are Base32 characters, and their values in *values
// (other bytes give values of no meaning).
[[gnu::always_inline]] VEMOX_TARGET_SSE2 inline __m128i classify32(const __m128i &x,
                                                                   __m128i *values) noexcept
{
  // Unsigned range checks as signed compares after moving the range's start
  // to -128: a letter has (x | 0x20) in 'a'..'z', a digit x in '0'..'7'.
  const __m128i lc = _mm_or_si128(x, _mm_set1_epi8(0x20));
  const __m128i letter = _mm_cmpgt_epi8(_mm_set1_epi8(-128 + 26),
                                        _mm_add_epi8(lc, _mm_set1_epi8(0x80 - x86::kB32First)));
  const __m128i digit =
      _mm_cmpgt_epi8(_mm_set1_epi8(-128 + 8), _mm_add_epi8(x, _mm_set1_epi8(0x80 - '0')));
  const __m128i lv = _mm_sub_epi8(lc, _mm_set1_epi8(x86::kB32First));
  // Digit d: 2..7 are d + 24; 0 and 1 take their values from the table.
  constexpr char fix0 = char(24 - kBase32DigitValues[0]), fix1 = char(25 - kBase32DigitValues[1]);
  const __m128i dd = _mm_sub_epi8(x, _mm_set1_epi8('0'));
  __m128i dv = _mm_add_epi8(dd, _mm_set1_epi8(24));
  dv =
      _mm_sub_epi8(dv, _mm_and_si128(_mm_cmpeq_epi8(dd, _mm_setzero_si128()), _mm_set1_epi8(fix0)));
  dv = _mm_sub_epi8(dv, _mm_and_si128(_mm_cmpeq_epi8(dd, _mm_set1_epi8(1)), _mm_set1_epi8(fix1)));
  *values = _mm_or_si128(_mm_and_si128(letter, lv), _mm_and_si128(digit, dv));
  return _mm_or_si128(letter, digit);
}

} // namespace

VEMOX_TARGET_SSE2 size_t base32_count(const uint8_t *p, size_t n) noexcept
{
  size_t total = 0;
  const uint8_t *const end = p + n / 16 * 16;
  while (p != end) {
    // Byte counters, summed before any can pass 255.
    __m128i acc = _mm_setzero_si128();
    for (int k = 0; k < 255 && p != end; ++k, p += 16) {
      __m128i v;
      acc =
          _mm_sub_epi8(acc, classify32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), &v));
    }
    const __m128i s = _mm_sad_epu8(acc, _mm_setzero_si128());
    total += unsigned(_mm_cvtsi128_si32(s)) + unsigned(_mm_cvtsi128_si32(_mm_srli_si128(s, 8)));
  }
  return total + scalar::base32_count(p, n % 16);
}

namespace {

// The mask of the bytes at p that are no Base32 characters, from the valid
// mask of the first 16 and, where they hold two or more such bytes and 16
// more lie before end, theirs too: the caller takes the characters up to the
// last such byte by the mask, which pays where they are dense.
[[gnu::always_inline]] VEMOX_TARGET_SSE2 inline uint64_t
others(const uint8_t *p, const uint8_t *end, int valid) noexcept
{
  uint64_t m = ~unsigned(valid) & 0xFFFF;
  if ((m & (m - 1)) != 0 && end - p >= 32) {
    __m128i v;
    const unsigned next = unsigned(_mm_movemask_epi8(
        classify32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16)), &v)));
    m |= uint64_t(~next & 0xFFFF) << 16;
  }
  return m;
}

} // namespace

VEMOX_TARGET_SSE2 Base32Stop base32_decode_clean(const uint8_t *&text, const uint8_t *end,
                                                 uint8_t *&out, const uint8_t *o_end) noexcept
{
  const uint8_t *p = text;
  uint8_t *o = out;
  Base32Stop stop = {nullptr, 0};
  const __m128i low5 = _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  for (; end - p >= 16; p += 16, o += 10) {
    __m128i v;
    const int valid =
        _mm_movemask_epi8(classify32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), &v));
    if ((valid & 0xFF) != 0xFF) { // not even one group: no arithmetic
      stop = {p, others(p, end, valid)};
      break;
    }
    const __m128i pairs = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(v, _mm_set1_epi16(0x00FF)), 5),
                                       _mm_srli_epi16(v, 8));
    const __m128i quads = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010400));
    const __m128i q = _mm_or_si128(_mm_slli_epi64(quads, 20), _mm_srli_epi64(quads, 32));
    // Byte-swap each lane of q << 24, which puts the five bytes first, high
    // byte first, and zeros behind; then close the gap between the lanes.
    __m128i z = _mm_slli_epi64(q, 24);
    z = _mm_shufflehi_epi16(_mm_shufflelo_epi16(z, 0x1B), 0x1B);
    z = _mm_or_si128(_mm_slli_epi16(z, 8), _mm_srli_epi16(z, 8));
    const __m128i bytes =
        _mm_or_si128(_mm_move_epi64(z), _mm_andnot_si128(low5, _mm_srli_si128(z, 3)));
    if (valid != 0xFFFF) { // one group
      const size_t groups = 1;
      if (o_end - o >= 16) {
        // The 11 bytes past the group are written again later.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o), bytes);
      } else {
        alignas(16) uint8_t tmp[16];
        _mm_store_si128(reinterpret_cast<__m128i *>(tmp), bytes);
        memcpy(o, tmp, 5 * groups);
      }
      stop = {p, others(p, end, valid)};
      p += 8 * groups;
      o += 5 * groups;
      break;
    }
    if (o_end - o >= 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i *>(o), bytes);
    } else {
      alignas(16) uint8_t tmp[16];
      _mm_store_si128(reinterpret_cast<__m128i *>(tmp), bytes);
      memcpy(o, tmp, 10);
    }
  }
  text = p;
  out = o;
  return stop;
}

} // namespace vemox::sse2
#endif

// SPDX-License-Identifier: BSD-2-Clause
// Hexadecimal kernels, AVX-512 level (F, BW, VL, VBMI).
#include "vec.h"
#if VEMOX_VEC_X86
#include "hex_table.h"
#include "kernels.h"

namespace vemox::avx512 {
namespace {

// The sixteen digits in each 16-byte lane, for the lane-wise byte shuffle.
constexpr std::array<char, 64> kDigits64 = [] {
  std::array<char, 64> t{};
  for (int i = 0; i < 64; ++i)
    t[i] = kHexDigits[i & 15];
  return t;
}();

// The 64 digits of the 32 bytes in v: each byte b widens to the halfword
// (b >> 4) | (b & 15) << 8, which a byte shuffle looks up in the digits.
[[gnu::always_inline]] VEMOX_TARGET_AVX512 inline __m512i hex_digits_32(__m256i v) noexcept
{
  const __m512i digits = _mm512_loadu_si512(kDigits64.data());
  const __m512i w = _mm512_cvtepu8_epi16(v);
  const __m512i nib = _mm512_or_si512(
      _mm512_srli_epi16(w, 4), _mm512_slli_epi16(_mm512_and_si512(w, _mm512_set1_epi16(15)), 8));
  return _mm512_shuffle_epi8(digits, nib);
}

// The byte permute that lays out m pieces of s = seplen + 2 characters from
// the 64 digits of 32 bytes (lanes 0-63) and the separator (lanes 64 on):
// piece k is lanes 64 .. 64 + seplen - 1, then 2k and 2k + 1.
struct PieceLayout {
  uint8_t index[64];
  size_t per_block; // m = min(32, 64 / s) pieces
};

constexpr PieceLayout piece_layout(size_t seplen) noexcept
{
  PieceLayout l{};
  const size_t s = seplen + 2;
  l.per_block = 64 / s < 32 ? 64 / s : 32;
  size_t j = 0;
  for (size_t k = 0; k < l.per_block; ++k) {
    for (size_t c = 0; c < seplen; ++c)
      l.index[j++] = uint8_t(64 + c);
    l.index[j++] = uint8_t(2 * k);
    l.index[j++] = uint8_t(2 * k + 1);
  }
  return l;
}

// The layouts of the usual separators, one to eight characters, built at
// compile time; longer ones are built per call.
constexpr std::array<PieceLayout, 9> kPieceLayouts = [] {
  std::array<PieceLayout, 9> t{};
  for (size_t n = 1; n < t.size(); ++n)
    t[n] = piece_layout(n);
  return t;
}();
static_assert(kPieceLayouts[1].per_block == 21 && kPieceLayouts[2].per_block == 16);
static_assert(kPieceLayouts[1].index[0] == 64 && kPieceLayouts[1].index[1] == 0);
static_assert(kPieceLayouts[1].index[62] == 41 && kPieceLayouts[8].per_block == 6);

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
[[gnu::always_inline]] VEMOX_TARGET_AVX512 inline __m512i pair_words(__m512i c,
                                                                     __m512i weights) noexcept
{
  const __m512i t0 = _mm512_loadu_si512(kHexDigitTable.data());
  const __m512i t1 = _mm512_loadu_si512(kHexDigitTable.data() + 64);
  const __mmask64 ascii = ~_mm512_movepi8_mask(c);
  const __m512i v = _mm512_maskz_permutex2var_epi8(ascii, t0, c, t1);
  return _mm512_maddubs_epi16(v, weights);
}

} // namespace

// 32 bytes at a time; the last 0 to 31 bytes go through masked loads and
// stores, which touch no byte outside the mask.
VEMOX_TARGET_AVX512 void hex_encode(char *dst, const uint8_t *src, size_t n) noexcept
{
  size_t i = 0;
  for (; n - i >= 64; i += 64, dst += 128) {
    const __m512i a = hex_digits_32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i)));
    const __m512i b =
        hex_digits_32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i + 32)));
    _mm512_storeu_si512(dst, a);
    _mm512_storeu_si512(dst + 64, b);
  }
  for (; n - i >= 32; i += 32, dst += 64)
    _mm512_storeu_si512(
        dst, hex_digits_32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i))));
  if (const size_t k = n - i; k != 0) { // 1 to 31 bytes, 2 to 62 digits
    const __mmask32 in = __mmask32((uint32_t(1) << k) - 1);
    const __mmask64 out = __mmask64((uint64_t(1) << (2 * k)) - 1);
    _mm512_mask_storeu_epi8(dst, out, hex_digits_32(_mm256_maskz_loadu_epi8(in, src + i)));
  }
}

// Blocks of m pieces: the digits of m bytes by hex_digits_32, then one
// two-register permute with the separator; loads and stores are masked to the
// m bytes read and the m * s characters written. Separators of 1 to 62
// characters (a piece must fit in 64); longer ones are left to the caller.
VEMOX_TARGET_AVX512 HexCursor hex_pieces(HexCursor at, const char *last, const uint8_t *d,
                                         size_t len, const char *sep, size_t seplen) noexcept
{
  if (seplen == 0 || seplen > 62)
    return at;
  char *p = at.p;
  size_t i = at.i;
  PieceLayout runtime;
  const PieceLayout *l = &runtime;
  if (seplen < kPieceLayouts.size())
    l = &kPieceLayouts[seplen];
  else
    runtime = piece_layout(seplen);
  const size_t m = l->per_block, width = m * (seplen + 2);
  const __m512i index = _mm512_loadu_si512(l->index);
  const __m512i sepv = _mm512_maskz_loadu_epi8(__mmask64((uint64_t(1) << seplen) - 1), sep);
  const __mmask32 in = __mmask32((uint64_t(1) << m) - 1);
  const __mmask64 out = width == 64 ? ~__mmask64(0) : __mmask64((uint64_t(1) << width) - 1);
  // Invariant: p <= last; a block is written only while it ends at or before last.
  for (; len - i >= m && size_t(last - p) >= width; i += m, p += width) {
    const __m512i digits = hex_digits_32(_mm256_maskz_loadu_epi8(in, d + i));
    _mm512_mask_storeu_epi8(p, out, _mm512_maskz_permutex2var_epi8(out, digits, index, sepv));
  }
  return {p, i};
}

VEMOX_TARGET_AVX512 void hex_pairs(uint8_t *out, const uint8_t *text, size_t pairs,
                                   unsigned b) noexcept
{
  const __m512i weights = _mm512_set1_epi16(int16_t(0x0100 | (b & 0xff)));
  const __m512i even = _mm512_loadu_si512(kEvenBytes.data());
  size_t i = 0;
  for (; pairs - i >= 64; i += 64) {
    const __m512i w0 = pair_words(_mm512_loadu_si512(text + 2 * i), weights);
    const __m512i w1 = pair_words(_mm512_loadu_si512(text + 2 * i + 64), weights);
    _mm512_storeu_si512(out + i, _mm512_permutex2var_epi8(w0, even, w1));
  }
  // The last 0 to 63 pairs: masked loads and stores touch no byte outside
  // their masks.
  while (i != pairs) {
    const size_t k = pairs - i < 32 ? pairs - i : 32;
    const __mmask64 in = k == 32 ? ~__mmask64(0) : __mmask64((uint64_t(1) << (2 * k)) - 1);
    const __mmask64 keep = __mmask64((uint64_t(1) << k) - 1);
    const __m512i w = pair_words(_mm512_maskz_loadu_epi8(in, text + 2 * i), weights);
    _mm512_mask_storeu_epi8(out + i, keep, _mm512_maskz_permutexvar_epi8(keep, even, w));
    i += k;
  }
}

} // namespace vemox::avx512
#endif

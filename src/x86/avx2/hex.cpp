// SPDX-License-Identifier: BSD-2-Clause
// Hexadecimal kernels, AVX2 level.
#include "vec.h"
#if VEMOX_VEC_X86
#include "hex_table.h"
#include "kernels.h"

#include <array>
#include <string.h>

namespace vemox::avx2 {

// Each byte b widens to the halfword b, which becomes (b >> 4) | (b & 15) << 8:
// the high nibble in the first byte, the low one in the second. A byte
// shuffle then looks both up in the sixteen digits.
VEMOX_TARGET_AVX2 void hex_encode(char *dst, const uint8_t *src, size_t n) noexcept
{
  const __m256i digits = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i *>(kHexDigits.data())));
  const __m256i low = _mm256_set1_epi16(15);
  size_t i = 0;
  for (; n - i >= 16; i += 16, dst += 32) {
    const __m256i w =
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i)));
    const __m256i nib =
        _mm256_or_si256(_mm256_srli_epi16(w, 4), _mm256_slli_epi16(_mm256_and_si256(w, low), 8));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst), _mm256_shuffle_epi8(digits, nib));
  }
  scalar::hex_encode(dst, src + i, n - i);
}

namespace {

// The byte shuffle that lays out k pieces of seplen + 2 characters in a
// 128-bit lane whose lanes 0 .. 2k - 1 hold the digits of k bytes and lanes
// 2k .. 2k + seplen - 1 the separator: piece j is the separator, then lanes
// 2j and 2j + 1. The lanes past the k pieces come out zero.
struct LaneLayout {
  uint8_t index[16];
  uint8_t is_sep[16]; // 0xFF on the separator's lanes
  uint8_t pieces;     // k = 16 / (seplen + 2)
};

constexpr LaneLayout lane_layout(size_t seplen) noexcept
{
  LaneLayout l{};
  l.pieces = uint8_t(16 / (seplen + 2));
  const size_t from = 2 * size_t(l.pieces);
  size_t j = 0;
  for (size_t k = 0; k < l.pieces; ++k) {
    for (size_t c = 0; c < seplen; ++c)
      l.index[j++] = uint8_t(from + c);
    l.index[j++] = uint8_t(2 * k);
    l.index[j++] = uint8_t(2 * k + 1);
  }
  for (; j < 16; ++j)
    l.index[j] = 0x80;
  for (size_t c = 0; c < seplen; ++c)
    l.is_sep[from + c] = 0xFF;
  return l;
}

// Separators of 1 to 14 characters: a piece fits a lane.
constexpr std::array<LaneLayout, 15> kLaneLayouts = [] {
  std::array<LaneLayout, 15> t{};
  for (size_t n = 1; n < t.size(); ++n)
    t[n] = lane_layout(n);
  return t;
}();
static_assert(kLaneLayouts[1].pieces == 5 && kLaneLayouts[2].pieces == 4);
static_assert(kLaneLayouts[1].index[0] == 10 && kLaneLayouts[1].index[1] == 0);
static_assert(kLaneLayouts[14].pieces == 1 && kLaneLayouts[14].is_sep[2] == 0xFF);

} // namespace

// Blocks of 2k pieces, k per 128-bit lane: the digits of k bytes per lane,
// the separator blended in behind them, then one byte shuffle. Each lane
// reads 8 bytes (the second lane's read ends k + 8 bytes past i) and stores
// 16, the bytes past its k pieces included; a block is stored only while 16
// bytes past its end still lie at or before `last`, and those bytes are
// written again by what follows (further pieces, or the cut, which reaches
// `last` whenever the dump is cut).
VEMOX_TARGET_AVX2 HexCursor hex_pieces(HexCursor at, const char *last, const uint8_t *d, size_t len,
                                       const char *sep, size_t seplen) noexcept
{
  if (seplen == 0 || seplen >= kLaneLayouts.size())
    return at;
  const LaneLayout &l = kLaneLayouts[seplen];
  const size_t k = l.pieces, half = k * (seplen + 2);
  const __m256i digits = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i *>(kHexDigits.data())));
  const __m256i index =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(l.index)));
  const __m256i is_sep =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(l.is_sep)));
  uint8_t sep_lanes[16] = {};
  memcpy(sep_lanes + 2 * k, sep, seplen);
  const __m256i sepv =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(sep_lanes)));
  const __m256i low = _mm256_set1_epi8(15);
  char *p = at.p;
  size_t i = at.i;
  for (; len - i >= k + 8 && size_t(last - p) >= half + 16; i += 2 * k, p += 2 * half) {
    const __m256i v = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(d + i))),
        _mm_loadl_epi64(reinterpret_cast<const __m128i *>(d + i + k)), 1);
    const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), low);
    const __m256i nib = _mm256_unpacklo_epi8(hi, _mm256_and_si256(v, low));
    const __m256i text = _mm256_blendv_epi8(_mm256_shuffle_epi8(digits, nib), sepv, is_sep);
    const __m256i out = _mm256_shuffle_epi8(text, index);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm256_castsi256_si128(out));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p + half), _mm256_extracti128_si256(out, 1));
  }
  return {p, i};
}

// A digit's value is d = c - '0' where that is below 10, else l + 10 with
// l = (c | 0x20) - 'a' where that is below 6, else 0: kHexDigitTable's rule.
// b * first + second only matters modulo 256, so the base enters as b mod
// 256 (as a signed byte, the same residue, where maddubs wants one).

// 32 digits to 16 halfwords b * first + second (not yet cut to eight bits).
[[gnu::always_inline]] VEMOX_TARGET_AVX2 inline __m256i pair_words(const uint8_t *text,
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

VEMOX_TARGET_AVX2 void hex_pairs(uint8_t *out, const uint8_t *text, size_t pairs,
                                 unsigned b) noexcept
{
  const __m256i weights = _mm256_set1_epi16(int16_t(0x0100 | (b & 0xff)));
  const __m256i low = _mm256_set1_epi16(0xff);
  size_t i = 0;
  for (; pairs - i >= 32; i += 32) {
    const __m256i w0 = _mm256_and_si256(pair_words(text + 2 * i, weights), low);
    const __m256i w1 = _mm256_and_si256(pair_words(text + 2 * i + 32, weights), low);
    // The pack works per 128-bit lane; the permute puts the quarters in order.
    const __m256i r = _mm256_permute4x64_epi64(_mm256_packus_epi16(w0, w1), 0xd8);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), r);
  }
  scalar::hex_pairs(out + i, text + 2 * i, pairs - i, b);
}

} // namespace vemox::avx2
#endif

// SPDX-License-Identifier: BSD-2-Clause
// Data encodings: hexadecimal dumps, Base32, and RFC 1035 domain names.
#include "vemox-string.h"

#include "copy.h"
#include "rfc1035_wire.h"
#include "simd.h"
#include "thread_state.h"
#include "vec.h"

#include <array>
#include <assert.h>
#include <bit>
#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <string.h>

// ---------------------------------------------------------------------------
// Hexadecimal dumps

namespace {

// Two lower-case digits for each byte value, high digit first.
constexpr std::array<std::array<char, 2>, 256> kHexPairs = [] {
  constexpr char digits[] = "0123456789abcdef";
  std::array<std::array<char, 2>, 256> t{};
  for (int b = 0; b < 256; ++b)
    t[b] = {digits[b >> 4], digits[b & 15]};
  return t;
}();
static_assert(kHexPairs[0x00][0] == '0' && kHexPairs[0x00][1] == '0');
static_assert(kHexPairs[0xab][0] == 'a' && kHexPairs[0xab][1] == 'b');
static_assert(kHexPairs[0x7f][0] == '7' && kHexPairs[0xff][1] == 'f');

inline char *put_hex_pair(char *p, uint8_t b) noexcept
{
  memcpy(p, kHexPairs[b].data(), 2);
  return p + 2;
}

// The digits of n bytes: dst[2i], dst[2i + 1] are the pair of src[i]; no NUL.
// One function per dispatch level, all giving kHexPairs' digits.
void hex_encode_scalar(char *dst, const uint8_t *src, size_t n) noexcept
{
  for (size_t i = 0; i < n; ++i)
    dst = put_hex_pair(dst, src[i]);
}

#if VEMOX_VEC_X86
// 16 bytes at once: each nibble n becomes '0' + n, plus 'a' - '0' - 10 where
// n > 9, and the high and low digits are interleaved.
VEMOX_TARGET_SSE2 void hex_encode_sse2(char *dst, const uint8_t *src, size_t n) noexcept
{
  using vemox::vec::Bytes16;
  size_t i = 0;
  for (; n - i >= 16; i += 16, dst += 32) {
    Bytes16 v;
    vemox::vec::load(v, src + i);
    const Bytes16 hi = v >> 4, lo = v & 15;
    const Bytes16 h = hi + '0' + (Bytes16(hi > 9) & ('a' - '0' - 10));
    const Bytes16 l = lo + '0' + (Bytes16(lo > 9) & ('a' - '0' - 10));
    const Bytes16 first =
        __builtin_shufflevector(h, l, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const Bytes16 second =
        __builtin_shufflevector(h, l, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    vemox::vec::store(dst, first);
    vemox::vec::store(dst + 16, second);
  }
  hex_encode_scalar(dst, src + i, n - i);
}

// Each byte b widens to the halfword b, which becomes (b >> 4) | (b & 15) << 8:
// the high nibble in the first byte, the low one in the second. A byte
// shuffle then looks both up in the sixteen digits.
VEMOX_TARGET_AVX2 void hex_encode_avx2(char *dst, const uint8_t *src, size_t n) noexcept
{
  const __m256i digits = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i *>("0123456789abcdef")));
  const __m256i low = _mm256_set1_epi16(15);
  size_t i = 0;
  for (; n - i >= 16; i += 16, dst += 32) {
    const __m256i w =
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i)));
    const __m256i nib =
        _mm256_or_si256(_mm256_srli_epi16(w, 4), _mm256_slli_epi16(_mm256_and_si256(w, low), 8));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst), _mm256_shuffle_epi8(digits, nib));
  }
  hex_encode_scalar(dst, src + i, n - i);
}

// The sixteen digits in each 16-byte lane, for the lane-wise byte shuffle.
constexpr char kDigits64[] = "0123456789abcdef0123456789abcdef"
                             "0123456789abcdef0123456789abcdef";

// The 64 digits of the 32 bytes in v, by the AVX2 rule.
[[gnu::always_inline]] VEMOX_TARGET_AVX512 inline __m512i hex_digits_32(__m256i v) noexcept
{
  const __m512i digits = _mm512_loadu_si512(kDigits64);
  const __m512i w = _mm512_cvtepu8_epi16(v);
  const __m512i nib = _mm512_or_si512(
      _mm512_srli_epi16(w, 4), _mm512_slli_epi16(_mm512_and_si512(w, _mm512_set1_epi16(15)), 8));
  return _mm512_shuffle_epi8(digits, nib);
}

// 32 bytes at a time; the last 0 to 31 bytes go through masked loads and
// stores, which touch no byte outside the mask.
VEMOX_TARGET_AVX512 void hex_encode_avx512(char *dst, const uint8_t *src, size_t n) noexcept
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
#endif

void hex_encode(char *dst, const uint8_t *src, size_t n) noexcept
{
  using vemox::simd::Level;
  switch (vemox::simd::level()) {
#if VEMOX_VEC_X86
  case Level::kAvx512:
    return hex_encode_avx512(dst, src, n);
  case Level::kAvx2:
    return hex_encode_avx2(dst, src, n);
  case Level::kSse2:
    return hex_encode_sse2(dst, src, n);
#endif
  default:
    return hex_encode_scalar(dst, src, n);
  }
}

#if VEMOX_VEC_X86
// The separated dump in blocks at the AVX-512 level. The byte permute that
// lays out m pieces of s = seplen + 2 characters from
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

// Blocks of m pieces: the digits of m bytes by hex_digits_32, then one
// two-register permute with the separator; loads and stores are masked to the
// m bytes read and the m * s characters written. Separators of 1 to 62
// characters (a piece must fit in 64).
VEMOX_TARGET_AVX512 char *put_pieces_avx512(char *p, const char *last, const uint8_t *d, size_t len,
                                            size_t &i, const char *sep, size_t seplen) noexcept
{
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
  return p;
}
#endif

// Pieces of the separated dump: sep + pair(d[i]) for the bytes from i on,
// while whole pieces fit before `last` and the level in use has a block path
// for the separator; returns the new end of the text and advances i. The
// pieces left over, and the cut, are the caller's. Without a separator the
// pieces are plain pairs, written by hex_encode at any level.
char *put_pieces(char *p, const char *last, const uint8_t *d, size_t len, size_t &i,
                 const char *sep, size_t seplen) noexcept
{
  if (seplen == 0) {
    const size_t room = size_t(last - p) / 2, n = len - i < room ? len - i : room;
    hex_encode(p, d + i, n);
    i += n;
    return p + 2 * n;
  }
#if VEMOX_VEC_X86
  if (seplen <= 62 && vemox::simd::level() == vemox::simd::Level::kAvx512)
    return put_pieces_avx512(p, last, d, len, i, sep, seplen);
#else
  (void)sep; // no block path for a separator off x86
#endif
  return p;
}

// Result area of stream_bin2ascii_sep: the last dump, NUL-terminated, at most
// kDumpAreaSize - 1 characters. One per thread, in thread-local storage
// (taking it never allocates here); threads never share it.
constexpr size_t kDumpAreaSize = 1024;
constinit thread_local char g_dump_area[kDumpAreaSize] = {};

} // namespace

extern "C" {

// The dump is the text  pair(d[0]) sep pair(d[1]) sep ... pair(d[len-1])
// cut to its first 1023 characters; the cut may fall inside a separator or
// between the two digits of a byte.
const char *stream_bin2ascii_sep(const void *data, size_t len, const char *sep) noexcept
{
  if (data == nullptr || len == 0)
    return "NULL";
  const auto *d = static_cast<const uint8_t *>(data);
  if (sep == nullptr)
    sep = "";
  const size_t seplen = strlen(sep);
  char *const area = vemox::thread_area(g_dump_area);
  char *p = area;
  char *const last = area + kDumpAreaSize - 1; // place of the NUL at the latest
  // Invariant from here on: p <= last; [area, p) is the text so far.
  p = put_hex_pair(p, d[0]);
  size_t i = 1;
  p = put_pieces(p, last, d, len, i, sep, seplen);
  if (seplen <= 8) {
    // Short separators go out as one 8-byte store from a local copy, while
    // a whole block and a pair surely fit; bytes past p are scratch.
    char block[8] = {};
    memcpy(block, sep, seplen); // NOLINT(bugprone-not-null-terminated-result): bytes, not a string
    for (; i < len && last - p >= 16; ++i) {
      memcpy(p, block, 8);
      p = put_hex_pair(p + seplen, d[i]);
    }
  }
  for (; i < len; ++i) {
    size_t room = size_t(last - p);
    if (room >= seplen + 2) {
      memcpy(p, sep, seplen);
      p = put_hex_pair(p + seplen, d[i]);
      continue;
    }
    // The piece is cut: as much of the separator as fits, then at most the
    // high digit (room is seplen + 1 at most here).
    const size_t n = room < seplen ? room : seplen;
    memcpy(p, sep, n);
    p += n;
    if (room > n)
      *p++ = kHexPairs[d[i]][0];
    break;
  }
  *p = '\0';
  return area;
}

int strhexdump(char *out, size_t size, const char *data) noexcept
{
  // The result is an int: a larger buffer is used as if it had INT_MAX bytes.
  if (size > size_t(INT_MAX))
    size = size_t(INT_MAX);
  vemox::strlcpy(out, "0x", size);
  if (size <= 2)
    return int(size);
  // Room left after the prefix is size - 2 with the NUL; a byte is written
  // while at least 3 remain, so (room - 1) / 2 bytes fit.
  const size_t fit = (size - 3) / 2;
  const size_t n = strnlen(data, fit);
  const auto *d = reinterpret_cast<const uint8_t *>(data);
  hex_encode(out + 2, d, n);
  out[2 + 2 * n] = '\0';
  return int(2 + 2 * n);
}

} // extern "C"


// ---------------------------------------------------------------------------
// Base32
//
// Both directions have a scalar path and vector paths for SSE2, AVX2 and
// AVX-512 (VBMI), picked per call from vemox::simd::level(). The vector paths
// only ever handle whole groups (five bytes, eight characters); the scalar
// code does the rest, so every level gives the same bytes, results and errno.

namespace {

// Character of each five-bit value (RFC 4648 alphabet, lower case).
constexpr std::array<char, 32> kBase32Alphabet = [] {
  constexpr char text[] = "abcdefghijklmnopqrstuvwxyz234567";
  std::array<char, 32> t{};
  for (int v = 0; v < 32; ++v)
    t[v] = text[v];
  return t;
}();
static_assert(kBase32Alphabet[0] == 'a' && kBase32Alphabet[25] == 'z');
static_assert(kBase32Alphabet[26] == '2' && kBase32Alphabet[31] == '7');

// One entry per byte value. valid is 1 for a Base32 character and 0 for
// every other byte; value is its five-bit value, 0 where not valid.
struct Base32Entry {
  int32_t valid;
  uint8_t value;
};

// A-Z and a-z are 0 to 25, 2-7 are 26 to 31, and the digits 0 and 1 stand
// for the letters O (14) and L (11). The other 196 bytes are not Base32.
constexpr std::array<Base32Entry, 256> kBase32DecodeTable = [] {
  std::array<Base32Entry, 256> t{};
  for (int c = 'A'; c <= 'Z'; ++c)
    t[c] = {1, uint8_t(c - 'A')};
  for (int c = 'a'; c <= 'z'; ++c)
    t[c] = {1, uint8_t(c - 'a')};
  for (int c = '2'; c <= '7'; ++c)
    t[c] = {1, uint8_t(c - '2' + 26)};
  t['0'] = {1, 14};
  t['1'] = {1, 11};
  return t;
}();

constexpr int kBase32ValidCount = [] {
  int n = 0;
  for (const Base32Entry &e : kBase32DecodeTable)
    n += e.valid != 0;
  return n;
}();
static_assert(kBase32ValidCount == 60);
static_assert(kBase32DecodeTable['A'].value == 0 && kBase32DecodeTable['z'].value == 25);
static_assert(kBase32DecodeTable['2'].value == 26 && kBase32DecodeTable['7'].value == 31);
static_assert(kBase32DecodeTable['0'].value == 14 && kBase32DecodeTable['1'].value == 11);
static_assert(!kBase32DecodeTable['='].valid && !kBase32DecodeTable['8'].valid);
static_assert(!kBase32DecodeTable[0x80].valid && !kBase32DecodeTable[0].valid);

// Characters from the last 0 to 4 bytes of the data, and bytes from the last
// 0 to 7 characters of a text (-1: no whole number of bytes ends so).
constexpr uint8_t kBase32TailChars[5] = {0, 2, 4, 5, 7};
constexpr int8_t kBase32TailBytes[8] = {0, -1, 1, -1, 2, 3, -1, 4};

// The two characters of each ten-bit value, so a block takes four lookups.
constexpr std::array<std::array<char, 2>, 1024> kBase32Pairs = [] {
  std::array<std::array<char, 2>, 1024> t{};
  for (int v = 0; v < 1024; ++v)
    t[v] = {kBase32Alphabet[v >> 5], kBase32Alphabet[v & 31]};
  return t;
}();
static_assert(kBase32Pairs[0][0] == 'a' && kBase32Pairs[1023][1] == '7');
static_assert(kBase32Pairs[(12 << 5) | 25][0] == 'm' && kBase32Pairs[(12 << 5) | 25][1] == 'z');

// Eight characters for the 40 bits at the bottom of v.
inline void encode_block(char *out, uint64_t v) noexcept
{
  for (int k = 0; k < 4; ++k)
    memcpy(out + 2 * size_t(k), kBase32Pairs[(v >> (30 - 10 * k)) & 1023].data(), 2);
}

inline uint64_t load_block(const uint8_t *d) noexcept
{
  return uint64_t(d[0]) << 32 | uint64_t(d[1]) << 24 | uint64_t(d[2]) << 16 | uint64_t(d[3]) << 8 |
         uint64_t(d[4]);
}

// The top `count` bytes of the `bits` low bits of v.
inline void store_bytes(uint8_t *out, uint64_t v, int bits, int count) noexcept
{
  for (int j = 0; j < count; ++j)
    out[j] = uint8_t(v >> (bits - 8 * (j + 1)));
}

// The five bytes of the 40 bits at the bottom of v as one 8-byte store; the
// three bytes behind them must be writable and are overwritten later.
inline void store_block_wide(uint8_t *out, uint64_t v) noexcept
{
  v <<= 24;
  if constexpr (std::endian::native == std::endian::little)
    v = __builtin_bswap64(v);
  memcpy(out, &v, 8);
}

// Values of four Base32 characters as 20 bits; `all` is cleared unless all
// four are valid.
inline uint32_t decode_quad(const uint8_t *p, int32_t &all) noexcept
{
  const Base32Entry &a = kBase32DecodeTable[p[0]], &b = kBase32DecodeTable[p[1]];
  const Base32Entry &c = kBase32DecodeTable[p[2]], &d = kBase32DecodeTable[p[3]];
  all &= (a.valid & b.valid) & (c.valid & d.valid);
  return uint32_t(a.value) << 15 | uint32_t(b.value) << 10 | uint32_t(c.value) << 5 | d.value;
}

// Base32 characters among the n bytes at p, by table.
size_t count32_scalar(const uint8_t *p, size_t n) noexcept
{
  size_t c0 = 0, c1 = 0, c2 = 0, c3 = 0; // four sums: independent adds
  const uint8_t *const end = p + n;
  for (; end - p >= 4; p += 4) {
    c0 += size_t(kBase32DecodeTable[p[0]].valid);
    c1 += size_t(kBase32DecodeTable[p[1]].valid);
    c2 += size_t(kBase32DecodeTable[p[2]].valid);
    c3 += size_t(kBase32DecodeTable[p[3]].valid);
  }
  for (; p != end; ++p)
    c0 += size_t(kBase32DecodeTable[*p].valid);
  return c0 + c1 + c2 + c3;
}

#if VEMOX_VEC_X86

// The vector paths. Each encoder takes whole blocks from the front of the
// data and returns how many bytes (a multiple of 5) it encoded; it reads only
// inside [d, d + len). Each counter takes a length that is a multiple of its
// width. Each clean-run decoder starts at a group boundary and decodes whole
// groups of eight Base32 characters in a row while a full vector of text
// remains; it stops before the first group that holds any other byte (the
// scalar code takes over there) and moves p past the text it used and o past
// the five bytes per group it wrote. It writes nothing at or past o_end; the
// caller has counted every group it finds, so they fit.
//
// The shared arithmetic, per group of five bytes b0..b4 (b0 first) and eight
// characters c0..c7:
//   encode: c(2j) c(2j+1) are the ten bits at bit 10j of the group, which lie
//     inside the 16-bit word w = b(j) << 8 | b(j+1); the high character is
//     w >> (11 - 2j), the low one (w >> (6 - 2j)) & 31, so one unsigned
//     high multiply by 2^(5+2j) and one low multiply by 2^(2+2j) put both in
//     place. Values become characters as v + 'a', or v + '2' - 26 from 26 on.
//   decode: values pair up as v0 * 32 + v1 (16-bit), pairs as p0 * 1024 + p1
//     (32-bit), and the two halves as d0 << 20 | d1 (64-bit): the group's 40
//     bits at the bottom of a 64-bit lane, stored high byte first.
// The SSE2 paths use intrinsics, not the generic vectors of vec.h: the
// high multiply, multiply-add, sum of bytes and byte mask they rest on have
// no operator there.

// Word j of each group (j = 0..3) in the encoders' 16-bit arithmetic.
#define VEMOX_B32_MULHI 32, 128, 512, 2048
#define VEMOX_B32_MULLO 4, 16, 64, 256

// --- SSE2 ---

// Sixteen characters for the 10 bytes at p (16 bytes readable).
[[gnu::always_inline]] VEMOX_TARGET_SSE2 inline __m128i
encode32_chars_sse2(const uint8_t *p) noexcept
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
      _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(25)), _mm_set1_epi8('a' - '2' + 26));
  return _mm_sub_epi8(_mm_add_epi8(v, _mm_set1_epi8('a')), digit);
}

VEMOX_TARGET_SSE2 size_t encode32_sse2(const uint8_t *d, size_t len, char *out) noexcept
{
  size_t i = 0; // bytes done; two blocks per step, 16 bytes read
  for (; len - i >= 16; i += 10, out += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), encode32_chars_sse2(d + i));
  return i;
}

// Masks of the bytes that are Base32 characters, and their values in *values
// (other bytes give values of no meaning).
[[gnu::always_inline]] VEMOX_TARGET_SSE2 inline __m128i classify32_sse2(const __m128i &x,
                                                                        __m128i *values) noexcept
{
  // Unsigned range checks as signed compares after moving the range's start
  // to -128: a letter has (x | 0x20) in 'a'..'z', a digit x in '0'..'7'.
  const __m128i lc = _mm_or_si128(x, _mm_set1_epi8(0x20));
  const __m128i letter =
      _mm_cmpgt_epi8(_mm_set1_epi8(-128 + 26), _mm_add_epi8(lc, _mm_set1_epi8(0x80 - 'a')));
  const __m128i digit =
      _mm_cmpgt_epi8(_mm_set1_epi8(-128 + 8), _mm_add_epi8(x, _mm_set1_epi8(0x80 - '0')));
  const __m128i lv = _mm_sub_epi8(lc, _mm_set1_epi8('a'));
  // Digit d: 2..7 are 26..31, 0 is 14 (O) and 1 is 11 (L).
  const __m128i dd = _mm_sub_epi8(x, _mm_set1_epi8('0'));
  __m128i dv = _mm_add_epi8(dd, _mm_set1_epi8(24));
  dv = _mm_sub_epi8(dv,
                    _mm_and_si128(_mm_cmpeq_epi8(dd, _mm_setzero_si128()), _mm_set1_epi8(24 - 14)));
  dv =
      _mm_sub_epi8(dv, _mm_and_si128(_mm_cmpeq_epi8(dd, _mm_set1_epi8(1)), _mm_set1_epi8(25 - 11)));
  *values = _mm_or_si128(_mm_and_si128(letter, lv), _mm_and_si128(digit, dv));
  return _mm_or_si128(letter, digit);
}

VEMOX_TARGET_SSE2 size_t count32_sse2(const uint8_t *p, size_t n) noexcept
{
  size_t total = 0;
  const uint8_t *const end = p + n;
  while (p != end) {
    // Byte counters, summed before any can pass 255.
    __m128i acc = _mm_setzero_si128();
    for (int k = 0; k < 255 && p != end; ++k, p += 16) {
      __m128i v;
      acc = _mm_sub_epi8(
          acc, classify32_sse2(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), &v));
    }
    const __m128i s = _mm_sad_epu8(acc, _mm_setzero_si128());
    total += unsigned(_mm_cvtsi128_si32(s)) + unsigned(_mm_cvtsi128_si32(_mm_srli_si128(s, 8)));
  }
  return total;
}

VEMOX_TARGET_SSE2 void decode32_clean_sse2(const uint8_t *&text, const uint8_t *end, uint8_t *&out,
                                           const uint8_t *o_end) noexcept
{
  const uint8_t *p = text;
  uint8_t *o = out;
  const __m128i low5 = _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  for (; end - p >= 16; p += 16, o += 10) {
    __m128i v;
    const int valid = _mm_movemask_epi8(
        classify32_sse2(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), &v));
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
    if (valid != 0xFFFF) {
      alignas(16) uint8_t tmp[16];
      _mm_store_si128(reinterpret_cast<__m128i *>(tmp), bytes);
      const size_t groups = size_t(__builtin_ctz(unsigned(~valid)) / 8);
      memcpy(o, tmp, 5 * groups);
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
}

// --- AVX2 ---

VEMOX_TARGET_AVX2 size_t encode32_avx2(const uint8_t *d, size_t len, char *out) noexcept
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
                                           _mm256_set1_epi8('a' - '2' + 26));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out),
                        _mm256_sub_epi8(_mm256_add_epi8(v, _mm256_set1_epi8('a')), digit));
  }
  return i;
}

// As classify32_sse2, 32 bytes at a time.
[[gnu::always_inline]] VEMOX_TARGET_AVX2 inline __m256i classify32_avx2(const __m256i &x,
                                                                        __m256i *values) noexcept
{
  const __m256i lc = _mm256_or_si256(x, _mm256_set1_epi8(0x20));
  const __m256i letter = _mm256_cmpgt_epi8(_mm256_set1_epi8(-128 + 26),
                                           _mm256_add_epi8(lc, _mm256_set1_epi8(0x80 - 'a')));
  const __m256i digit = _mm256_cmpgt_epi8(_mm256_set1_epi8(-128 + 8),
                                          _mm256_add_epi8(x, _mm256_set1_epi8(0x80 - '0')));
  // Digits by their low four bits: '0'..'7' are 14, 11, 26..31.
  const __m256i digits = _mm256_setr_epi8(14, 11, 26, 27, 28, 29, 30, 31, 0, 0, 0, 0, 0, 0, 0, 0, //
                                          14, 11, 26, 27, 28, 29, 30, 31, 0, 0, 0, 0, 0, 0, 0, 0);
  *values = _mm256_blendv_epi8(_mm256_sub_epi8(lc, _mm256_set1_epi8('a')),
                               _mm256_shuffle_epi8(digits, x), digit);
  return _mm256_or_si256(letter, digit);
}

VEMOX_TARGET_AVX2 size_t count32_avx2(const uint8_t *p, size_t n) noexcept
{
  size_t total = 0;
  const uint8_t *const end = p + n;
  while (p != end) {
    __m256i acc = _mm256_setzero_si256(); // byte counters, summed before 255
    for (int k = 0; k < 255 && p != end; ++k, p += 32) {
      __m256i v;
      acc = _mm256_sub_epi8(
          acc, classify32_avx2(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)), &v));
    }
    const __m256i s = _mm256_sad_epu8(acc, _mm256_setzero_si256());
    const __m128i t = _mm_add_epi64(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
    total += unsigned(_mm_cvtsi128_si32(t)) + unsigned(_mm_cvtsi128_si32(_mm_srli_si128(t, 8)));
  }
  return total;
}

VEMOX_TARGET_AVX2 void decode32_clean_avx2(const uint8_t *&text, const uint8_t *end, uint8_t *&out,
                                           const uint8_t *o_end) noexcept
{
  const uint8_t *p = text;
  uint8_t *o = out;
  // The five bytes of each 64-bit lane, high byte first, to the front of
  // each 128-bit lane.
  const __m256i gather =
      _mm256_setr_epi8(4, 3, 2, 1, 0, 12, 11, 10, 9, 8, -1, -1, -1, -1, -1, -1, //
                       4, 3, 2, 1, 0, 12, 11, 10, 9, 8, -1, -1, -1, -1, -1, -1);
  for (; end - p >= 32; p += 32, o += 20) {
    __m256i v;
    const unsigned valid = unsigned(_mm256_movemask_epi8(
        classify32_avx2(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)), &v)));
    const __m256i pairs = _mm256_maddubs_epi16(v, _mm256_set1_epi16(0x0120));
    const __m256i quads = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010400));
    const __m256i q = _mm256_or_si256(_mm256_slli_epi64(quads, 20), _mm256_srli_epi64(quads, 32));
    const __m256i bytes = _mm256_shuffle_epi8(q, gather);
    if (valid != 0xFFFFFFFFu || o_end - o < 26) {
      alignas(32) uint8_t tmp[32];
      _mm256_store_si256(reinterpret_cast<__m256i *>(tmp), bytes);
      const size_t groups = valid != 0xFFFFFFFFu ? size_t(__builtin_ctz(~valid) / 8) : 4;
      memcpy(o, tmp, 5 * (groups < 2 ? groups : 2));
      if (groups > 2)
        memcpy(o + 10, tmp + 16, 5 * (groups - 2));
      if (groups < 4) {
        p += 8 * groups;
        o += 5 * groups;
        break;
      }
      continue;
    }
    // 10 bytes from each half; the second store covers the first one's tail.
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm256_castsi256_si128(bytes));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 10), _mm256_extracti128_si256(bytes, 1));
  }
  text = p;
  out = o;
}

// --- AVX-512 (BW, VBMI) ---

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

// Value of each byte 0x00-0x7F, or 0x80 where it is no Base32 character.
constexpr std::array<uint8_t, 128> kDec32Values = [] {
  std::array<uint8_t, 128> t{};
  for (int c = 0; c < 128; ++c)
    t[c] = kBase32DecodeTable[c].valid ? kBase32DecodeTable[c].value : 0x80;
  return t;
}();

// Output byte m of 40: byte 4 - m % 5 of 64-bit lane m / 5.
constexpr std::array<uint8_t, 64> kDec32Gather = [] {
  std::array<uint8_t, 64> t{};
  for (int m = 0; m < 40; ++m)
    t[m] = uint8_t(8 * (m / 5) + 4 - m % 5);
  return t;
}();


VEMOX_TARGET_AVX512 size_t encode32_avx512(const uint8_t *d, size_t len, char *out) noexcept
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
  return whole;
}

// Values of 64 bytes by one two-table permute; the mask has the bytes that
// are not Base32 characters (0x80 in the table, or 0x80-0xFF themselves).
[[gnu::always_inline]] VEMOX_TARGET_AVX512 inline __mmask64
classify32_avx512(const __m512i &x, const __m512i &lo, const __m512i &hi, __m512i *values) noexcept
{
  *values = _mm512_permutex2var_epi8(lo, x, hi);
  return _mm512_movepi8_mask(_mm512_or_si512(*values, x));
}

VEMOX_TARGET_AVX512 size_t count32_avx512(const uint8_t *p, size_t n) noexcept
{
  const __m512i lo = _mm512_loadu_si512(kDec32Values.data());
  const __m512i hi = _mm512_loadu_si512(kDec32Values.data() + 64);
  size_t total = 0;
  const uint8_t *const end = p + n;
  while (p != end) {
    __m512i acc = _mm512_setzero_si512(); // byte counters, summed before 255
    for (int k = 0; k < 255 && p != end; ++k, p += 64) {
      __m512i v;
      const __mmask64 bad = classify32_avx512(_mm512_loadu_si512(p), lo, hi, &v);
      acc = _mm512_mask_sub_epi8(acc, __mmask64(~bad), acc, _mm512_set1_epi8(-1));
    }
    const __m512i s = _mm512_sad_epu8(acc, _mm512_setzero_si512()); // eight 64-bit sums
    const __m256i s4 = _mm256_add_epi64(_mm512_maskz_extracti64x4_epi64(0xF, s, 0),
                                        _mm512_maskz_extracti64x4_epi64(0xF, s, 1));
    const __m128i s2 = _mm_add_epi64(_mm256_castsi256_si128(s4), _mm256_extracti128_si256(s4, 1));
    total += unsigned(_mm_cvtsi128_si32(s2)) + unsigned(_mm_cvtsi128_si32(_mm_srli_si128(s2, 8)));
  }
  return total;
}

// Index of the lowest set bit of m != 0, in 32-bit halves (no libgcc call on
// i386).
inline int lowest_bit(uint64_t m) noexcept
{
  const uint32_t low = uint32_t(m);
  return low != 0 ? __builtin_ctz(low) : 32 + __builtin_ctz(uint32_t(m >> 32));
}

VEMOX_TARGET_AVX512 void decode32_clean_avx512(const uint8_t *&text, const uint8_t *end,
                                               uint8_t *&out, const uint8_t *o_end) noexcept
{
  const uint8_t *p = text;
  uint8_t *o = out;
  const __m512i lo = _mm512_loadu_si512(kDec32Values.data());
  const __m512i hi = _mm512_loadu_si512(kDec32Values.data() + 64);
  const __m512i gather = _mm512_loadu_si512(kDec32Gather.data());
  for (; end - p >= 64; p += 64, o += 40) {
    __m512i v;
    const __mmask64 bad = classify32_avx512(_mm512_loadu_si512(p), lo, hi, &v);
    const __m512i pairs = _mm512_maddubs_epi16(v, _mm512_set1_epi16(0x0120));
    const __m512i quads = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00010400));
    const __m512i q = _mm512_or_si512(_mm512_maskz_slli_epi64(kAll8, quads, 20),
                                      _mm512_maskz_srli_epi64(kAll8, quads, 32));
    const __m512i bytes = _mm512_maskz_permutexvar_epi8(kAll64, gather, q);
    if (bad != 0) {
      const size_t groups = size_t(lowest_bit(bad) / 8);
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
}

#undef VEMOX_B32_MULHI
#undef VEMOX_B32_MULLO

#endif // VEMOX_VEC_X86

using vemox::simd::Level;

// Bytes the vector path of `level` encodes from the front of the data.
inline size_t encode32_vector(Level level, const uint8_t *d, size_t len, char *out) noexcept
{
#if VEMOX_VEC_X86
  // Level has only these four values: the switch never takes its default.
  switch (level) {
  case Level::kAvx512:
    return encode32_avx512(d, len, out);
  case Level::kAvx2:
    return encode32_avx2(d, len, out);
  case Level::kSse2:
    return encode32_sse2(d, len, out);
  case Level::kScalar:
    break;
  }
#else
  (void)level, (void)d, (void)len, (void)out;
#endif
  return 0;
}

// Base32 characters in the text, the vector path taking whole vectors from
// the front.
inline size_t count32(Level level, const uint8_t *t, size_t len) noexcept
{
  size_t head = 0, c = 0;
#if VEMOX_VEC_X86
  // Level has only these four values: the switch never takes its default.
  switch (level) {
  case Level::kAvx512:
    head = len / 64 * 64;
    c = count32_avx512(t, head);
    break;
  case Level::kAvx2:
    head = len / 32 * 32;
    c = count32_avx2(t, head);
    break;
  case Level::kSse2:
    head = len / 16 * 16;
    c = count32_sse2(t, head);
    break;
  case Level::kScalar:
    break;
  }
#else
  (void)level;
#endif
  return c + count32_scalar(t + head, len - head);
}

// Text the clean-run decoder of `level` needs at least (0: it has none).
inline ptrdiff_t decode32_vector_width(Level level) noexcept
{
  // Level has only these four values: the switch never takes its default.
  switch (level) {
  case Level::kAvx512:
    return 64;
  case Level::kAvx2:
    return 32;
  case Level::kSse2:
    return 16;
  case Level::kScalar:
    break;
  }
  return 0;
}

inline void decode32_clean(Level level, const uint8_t *&p, const uint8_t *end, uint8_t *&o,
                           uint8_t *o_end) noexcept
{
#if VEMOX_VEC_X86
  // Reached for the vector levels only (its width is 0), and Level has
  // only these four values: neither kScalar nor the default is ever taken.
  switch (level) {
  case Level::kAvx512:
    return decode32_clean_avx512(p, end, o, o_end);
  case Level::kAvx2:
    return decode32_clean_avx2(p, end, o, o_end);
  case Level::kSse2:
    return decode32_clean_sse2(p, end, o, o_end);
  case Level::kScalar:
    break;
  }
#else
  (void)level, (void)p, (void)end, (void)o, (void)o_end;
#endif
}

} // namespace

extern "C" {

int string_encode32(const void *data, size_t len, char *out, size_t size) noexcept
{
  if (data == nullptr || len == 0 || out == nullptr || size == 0) {
    errno = EINVAL;
    return 0;
  }
  // n = 8 * len / 5 rounded up, formed only once it is known to fit an int.
  const size_t blocks = len / 5;
  const size_t rest = len % 5;
  if (blocks > (size_t(INT_MAX) - kBase32TailChars[rest]) / 8) {
    errno = EINVAL;
    return 0;
  }
  const size_t n = blocks * 8 + kBase32TailChars[rest];
  if (size < n) {
    errno = EINVAL;
    return 0;
  }
  const auto *d = static_cast<const uint8_t *>(data);
  // The vector path takes whole blocks from the front, the loop the rest.
  const size_t done = encode32_vector(vemox::simd::level(), d, len, out);
  for (size_t b = done / 5; b < blocks; ++b)
    encode_block(out + 8 * b, load_block(d + 5 * b));
  if (rest != 0) {
    // The last bytes, filled with zero bits to a block; only the characters
    // they reach are kept.
    uint8_t last[5] = {};
    memcpy(last, d + 5 * blocks, rest);
    char chars[8];
    encode_block(chars, load_block(last));
    memcpy(out + 8 * blocks, chars, kBase32TailChars[rest]);
  }
  return int(n);
}

int string_decode32(const void *text, size_t len, void *out, size_t size) noexcept
{
  if (text == nullptr || len == 0 || out == nullptr || size == 0) {
    errno = EINVAL;
    return 0;
  }
  const Level level = vemox::simd::level();
  const auto *t = static_cast<const uint8_t *>(text);
  const uint8_t *const end = t + len;
  // First pass: count the Base32 characters, so the output length is known
  // and checked before anything is written.
  const size_t c = count32(level, t, len);
  // A table of small numbers (-1: no text has that length), not characters.
  const int tail = kBase32TailBytes[c % 8]; // NOLINT(bugprone-signed-char-misuse,cert-str34-c)
  if (tail < 0) {
    errno = EINVAL;
    return 0;
  }
  const size_t n = c / 8 * 5 + size_t(tail); // < c <= len: no wrap
  // n > INT_MAX needs more than 3.4e9 characters of text: never in the tests,
  // and impossible in a 32-bit process.
  if (n > size_t(INT_MAX) || size < n) {
    errno = EINVAL;
    return 0;
  }
  // Second pass. acc holds the values of the `have` characters of the
  // current group (have < 8); each complete group gives five bytes. At each
  // group boundary the vector path takes the clean run that follows, up to
  // the first group with a skipped byte; the loop below goes on from there.
  // Invariant: o + (bytes still to come) == o_end == out + n.
  auto *o = static_cast<uint8_t *>(out);
  uint8_t *const o_end = o + n;
  const ptrdiff_t width = decode32_vector_width(level);
  uint64_t acc = 0;
  int have = 0;
  const uint8_t *p = t;
  while (p != end) {
    if (have == 0) {
      if (width != 0 && end - p >= width) {
        decode32_clean(level, p, end, o, o_end);
        if (p == end)
          break;
      }
      if (end - p >= 8) {
        // Eight Base32 characters in a row make one block.
        int32_t all = 1;
        const uint32_t hi = decode_quad(p, all);
        const uint64_t v = uint64_t(hi) << 20 | decode_quad(p + 4, all);
        if (all != 0) {
          if (o_end - o >= 8)
            store_block_wide(o, v);
          else
            store_bytes(o, v, 40, 5);
          o += 5;
          p += 8;
          continue;
        }
      }
    }
    const Base32Entry &e = kBase32DecodeTable[*p++];
    if (e.valid == 0)
      continue;
    acc = acc << 5 | e.value;
    if (++have == 8) {
      store_bytes(o, acc, 40, 5);
      o += 5;
      acc = 0;
      have = 0;
    }
  }
  // The last 0, 2, 4, 5 or 7 characters give `tail` bytes; the 0 to 4 bits
  // below them are dropped unexamined.
  // have == c % 8, as both passes count the same characters, so the bits
  // held cover the `tail` bytes.
  assert(tail <= 5 * have / 8);
  store_bytes(o, acc, 5 * have, tail);
  return int(n);
}

} // extern "C"


// ---------------------------------------------------------------------------
// RFC 1035 domain names
//
// Wire form: a name is labels (one length byte 1..63, then the text) ended by
// a zero byte or by a two-byte pointer 0xC0|hi, lo to an earlier label start,
// the offset counting from the start of the encoded data. The encoder
// compresses a name only against the first name of its area; the decoder
// follows any backward pointer, chains included.

namespace {

namespace rfc1035 = vemox::rfc1035;

constexpr size_t kRfc1035AreaSize = 1024; // both fixed result areas
constexpr size_t kMaxLabel = 63;          // longest label the encoder writes
constexpr size_t kMaxOffset = 0x3FFF;     // largest offset a pointer holds

// Top bits of a pointer's first byte, as the decoder's wire rules read them.
constexpr uint8_t kPointerFlags = rfc1035::kPointerFlags;

// Result areas of string_encode_rfc1035 (encoded names, length reported
// separately) and string_decode_rfc1035 (NUL-terminated text). One of each
// per thread, in thread-local storage (taking them never allocates here);
// threads never share them.
constinit thread_local unsigned char g_rfc1035_encoded[kRfc1035AreaSize] = {};
constinit thread_local char g_rfc1035_decoded[kRfc1035AreaSize] = {};

// Replaces the longest run of trailing labels that the name at [start, end)
// (labels only, zero byte at `end`, no empty label) shares with the first
// name of the area by a pointer to it. Returns the new used length, or 0 when
// nothing is shared.
//
// The candidates are the label starts c of the first name; each stands for
// the bytes from c to that name's zero byte z. A suffix s of the new name
// stands for [s, end). Two such strings can only be equal when their lengths
// are, so each suffix has at most one candidate, z - (end - s), and one walk
// over both names in step finds the first equality of the
// suffix-by-candidate search.
size_t compress_name(unsigned char *area, size_t start, size_t end) noexcept
{
  // The first name ends below `start` in an area this encoder wrote; stop at
  // `start` whatever the bytes say, so nothing outside them is read.
  // With the counters the encoder hands out, that name lies whole below
  // `start`, so the `z < start` guards fire only for a counter the caller
  // made up; the tests use the encoder's own.
  size_t z = 0;
  while (z < start && area[z] != 0)
    z += 1 + size_t(area[z]);
  if (z >= start)
    return 0;

  size_t c = 0;
  for (size_t s = start; s < end; s += 1 + size_t(area[s])) {
    size_t len = end - s;
    while (c < z && z - c > len)
      c += 1 + size_t(area[c]);
    // Later candidates only lie further on: none beyond a pointer's reach.
    if (c >= z || c > kMaxOffset)
      return 0;
    if (z - c == len && memcmp(area + c, area + s, len) == 0) {
      area[s] = uint8_t(kPointerFlags | (c >> 8));
      area[s + 1] = uint8_t(c & 0xFF);
      return s + 2;
    }
  }
  return 0;
}

// Length of the label at q: the bytes before the first '.' or `end`. Eight
// bytes are tested at a time while eight remain, then one at a time. A loop
// per byte ran at a speed that depended on where it fell in the code (up to
// 20% of string_encode_rfc1035 when it straddled a 64-byte block), and the
// labels of real names are mostly within one or two words.
inline size_t label_length(const char *q, const char *end) noexcept
{
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHighs = 0x8080808080808080u;
  const char *p = q;
  for (; end - p >= 8; p += 8) {
    uint64_t w;
    memcpy(&w, p, 8);
    if constexpr (std::endian::native == std::endian::big)
      w = __builtin_bswap64(w); // the first byte lowest
    w ^= kOnes * uint8_t('.');  // a dot becomes a zero byte
    // The lowest zero byte sets the high bit of its own byte (bytes above
    // it may be flagged too, never bytes below it).
    const uint64_t zero = (w - kOnes) & ~w & kHighs;
    if (zero != 0)
      return size_t(p - q) + size_t(std::countr_zero(zero) / 8);
  }
  while (p != end && *p != '.')
    ++p;
  return size_t(p - q);
}

// Appends the name at name[0, len) to area[0, capacity) at *counter; see
// string_encode_rfc1035_buffer. Every write lies below `capacity`: the
// length byte of a label is written only at p < capacity, its text only when
// p + 1 + n < capacity, which also leaves room for the zero byte.
bool encode_name(unsigned char *area, size_t capacity, uint64_t *counter, const char *name,
                 size_t len) noexcept
{
  if (*counter >= capacity)
    return false;
  const size_t start = size_t(*counter);
  size_t p = start;
  bool empty_label = false;
  const char *q = name;
  // p < capacity holds at both `p >= capacity` checks below (the first check
  // above, then each label's), so they never fire; they keep the bound local.
  const char *const end = name + len;
  while (q != end) {
    if (p >= capacity)
      return false;
    const size_t n = label_length(q, end);
    if (n > kMaxLabel)
      return false;
    area[p] = uint8_t(n);
    if (capacity - p <= 1 + n)
      return false;
    vemox::copy_bytes(reinterpret_cast<char *>(area) + p + 1, q, n);
    p += 1 + n;
    if (n == 0)
      empty_label = true;
    q += n;
    if (q == end)
      break;
    ++q; // past the dot
  }
  if (p >= capacity)
    return false;
  area[p] = 0;

  // A name with an empty label is several names on the wire; the compression
  // compares whole names up to their zero byte, so it would point at the
  // first of them and lose the rest. Such a name stays as written.
  size_t used = 0;
  if (start > 0 && p > start && !empty_label)
    used = compress_name(area, start, p);
  *counter = used != 0 ? used : p + 1;
  return true;
}

// Decodes the run of names in[0, count) into the calling thread's
// g_rfc1035_decoded, joined by `sep`; see string_decode_rfc1035. Returns the
// text, or null when the data is malformed or the text would not fit (the
// area then holds a partial text). The caller hands on this pointer rather
// than taking the area's address again: a second thread-local lookup after
// the writes made the whole call about 10% slower. Labels and separators are
// short, so they are copied inline (copy_bytes), not by a call each.
//
// Bounds: r < count at the top of each step and o < the area's size. Labels
// and pointers are read by the shared wire rules (rfc1035_wire.h): a label is
// taken only when a byte follows its text, a pointer only when its second
// byte lies below count and its target below the pointer itself, so no byte
// at or past count is read. Every pointer leads strictly backward, so each
// chain of pointers ends, and runs of pointers are bounded; a loop through
// labels writes on every pass, so the output fills and the call fails.
const char *decode_names(const uint8_t *in, size_t count, const char *sep) noexcept
{
  const size_t sep_len = strlen(sep);
  char *const out = vemox::thread_area(g_rfc1035_decoded);
  size_t r = 0;
  size_t resume = 0;      // where reading goes on once a followed name ends
  bool following = false; // r was reached through a pointer
  size_t labels = 0;      // labels written for the current name
  size_t o = 0;           // output length
  while (r < count) {
    if (rfc1035::is_pointer(in[r])) {
      const rfc1035::PointerRun run = rfc1035::follow_pointers(in, count, r);
      if (run.result != rfc1035::Hop::kLanded)
        return nullptr;
      if (!following) {
        resume = run.first_end;
        following = true;
      }
      r = run.at;
    }
    size_t n = in[r];
    if (n == 0) {
      if (following) {
        r = resume;
        following = false;
      } else {
        ++r;
      }
      labels = 0;
      continue;
    }
    if (!rfc1035::label_fits(count, r, n))
      return nullptr;
    size_t room = labels != 0 ? n + 1 : (o == 0 ? n : n + sep_len);
    if (room >= kRfc1035AreaSize - o)
      return nullptr;
    if (labels != 0) {
      out[o++] = '.';
    } else if (o != 0) {
      // Writes what snprintf_safe(out + o, room, "%s", sep) would and
      // advances by what it would return (sep_len, as room > sep_len); its
      // NUL would be overwritten by the label anyway.
      vemox::copy_bytes(out + o, sep, sep_len);
      o += sep_len;
    }
    vemox::copy_bytes(out + o, in + r + 1, n);
    o += n;
    ++labels;
    r += 1 + n;
  }
  out[o] = '\0';
  return out;
}

} // namespace

extern "C" {

int string_encode_rfc1035_buffer(void *area, size_t capacity, uint64_t *counter,
                                 const char *name) noexcept
{
  if (area == nullptr || counter == nullptr || name == nullptr ||
      !encode_name(static_cast<unsigned char *>(area), capacity, counter, name, strlen(name))) {
    errno = EINVAL;
    return 0;
  }
  return 1;
}

const unsigned char *string_encode_rfc1035(const char *names, const char *sep,
                                           uint32_t *length) noexcept
{
  if (names == nullptr || length == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  const size_t sep_len = sep != nullptr ? strlen(sep) : 0;
  unsigned char *const area = vemox::thread_area(g_rfc1035_encoded);
  uint64_t used = 0;
  const char *pos = names;
  while (*pos != '\0') {
    const char *hit = sep != nullptr ? strstr(pos, sep) : nullptr;
    size_t n = hit != nullptr ? size_t(hit - pos) : strnlen(pos, kRfc1035AreaSize);
    if (n >= kRfc1035AreaSize) {
      errno = EINVAL;
      return nullptr;
    }
    if (!encode_name(area, kRfc1035AreaSize, &used, pos, n)) {
      errno = EINVAL;
      return nullptr;
    }
    if (hit == nullptr)
      break;
    pos = hit + sep_len;
  }
  *length = uint32_t(used);
  return area;
}

const char *string_decode_rfc1035(const void *data, size_t count, const char *sep) noexcept
{
  const char *r = data != nullptr ? decode_names(static_cast<const uint8_t *>(data), count,
                                                 sep != nullptr ? sep : " ")
                                  : nullptr;
  if (r == nullptr)
    errno = EINVAL;
  return r;
}

} // extern "C"

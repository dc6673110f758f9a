// SPDX-License-Identifier: BSD-2-Clause
// Backslash escape codecs: bounded escaping and unescaping into a caller's
// buffer, the newline and tab codecs that work in place, and the escapes of a
// capability database.
//
// Bounded output, shared by strescape, strescstr, strunescape and
// strcunescape: `last` is dst + size - 1 and is kept for the NUL; an output
// byte is written only while out < last. Reaching the source's NUL gives 0,
// running out of room gives 1, so an exact fit gives 0.
#include "vemox-string.h"

#include "byte_set.h"
#include "chars.h"
#include "copy.h"
#include "simd.h"
#include "vec.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdlib.h>
#include <string.h>


namespace {

// ---- strescape -----------------------------------------------------------

// What the escaping converters do with a source byte.
enum Kind : uint8_t {
  kCopy,    // copied unchanged
  kSelf,    // written as a backslash and the byte itself
  kControl, // written as a backslash and the byte plus 100 (mod 256)
  kEnd,     // the source's NUL
  kAsk,     // an ASCII byte that is kControl if the locale calls it a control character
};

// The fixed rules of strescape: quotes and backslash escape as themselves,
// tab and 0x80-0xFF are copied, the other ASCII bytes wait for the locale.
constexpr std::array<Kind, 256> kEscapeKinds = [] {
  std::array<Kind, 256> t{};
  for (int c = 1; c < 0x80; ++c)
    t[c] = kAsk;
  t[0] = kEnd;
  t['\t'] = kCopy;
  for (uint8_t c : {'\\', '"', '\''})
    t[c] = kSelf;
  return t;
}();
static_assert(kEscapeKinds['"'] == kSelf && kEscapeKinds['\t'] == kCopy);
static_assert(kEscapeKinds[0x01] == kAsk && kEscapeKinds[0x7F] == kAsk);
static_assert(kEscapeKinds[0x80] == kCopy && kEscapeKinds[0xFF] == kCopy);

// Sources at least this long (with as much room) take the bulk scan.
constexpr size_t kBulkMin = 256;
// Look-ahead of one bulk step: how far the source's NUL is searched at once.
constexpr size_t kBulkChunk = 1024;

// ---- vector scans ----------------------------------------------------------
//
// scan_copy<Stop>(level, out, s, n) copies to out the prefix of s[0, n) that
// holds no byte of the class Stop, one block at a time, and returns its
// length: up to the first such byte, or to the end of the last whole block
// (a tail shorter than a block is left to the byte loops, the scalar twin of
// these scans, which is also all that the scalar level does). Each block is
// loaded once, tested and stored; nothing past the prefix is written. All n
// bytes must be readable (they precede the source's NUL) and out must have
// room for them. Stop gives the class at each level: mask() over 16 bytes as
// generic vectors, then over 32 and 64 bytes with intrinsics.

using vemox::simd::Level;

// The level whose kernels this file has; on NEON the scalar loops run.
inline Level x86_level() noexcept
{
  const Level l = vemox::simd::level();
  return l == Level::kNeon ? Level::kScalar : l;
}

#if VEMOX_VEC_X86
using vemox::vec::Bytes16;

// The bytes strescape may not copy in bulk: 0x00-0x1F but the tab, 0x7F,
// backslash, double quote and apostrophe. The tab is always copied as it is,
// so runs of tabs stay in the bulk copy.
struct EscapeStop {
  [[gnu::always_inline]] VEMOX_TARGET_SSE2 static inline void mask(Bytes16 &m, const Bytes16 &v)
  {
    m = (Bytes16(v < 0x20) ^ Bytes16(v == '\t')) | Bytes16(v == 0x7F) | Bytes16(v == '\\') |
        Bytes16(v == '"') | Bytes16(v == '\'');
  }
  [[gnu::always_inline]] VEMOX_TARGET_AVX2 static inline __m256i mask(__m256i v)
  {
    __m256i m = _mm256_cmpeq_epi8(_mm256_min_epu8(v, _mm256_set1_epi8(0x1F)), v);
    m = _mm256_xor_si256(m, _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\t')));
    m = _mm256_or_si256(m, _mm256_cmpeq_epi8(v, _mm256_set1_epi8(0x7F)));
    m = _mm256_or_si256(m, _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\')));
    m = _mm256_or_si256(m, _mm256_cmpeq_epi8(v, _mm256_set1_epi8('"')));
    return _mm256_or_si256(m, _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\'')));
  }
  [[gnu::always_inline]] VEMOX_TARGET_AVX512 static inline __mmask64 mask(__m512i v)
  {
    return (_mm512_cmple_epu8_mask(v, _mm512_set1_epi8(0x1F)) ^
            _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\t'))) |
           _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(0x7F)) |
           _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\\')) |
           _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('"')) |
           _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\''));
  }
};

// The byte the unescapers stop at: the backslash (the source's NUL is beyond
// the n bytes scanned).
struct BackslashStop {
  [[gnu::always_inline]] VEMOX_TARGET_SSE2 static inline void mask(Bytes16 &m, const Bytes16 &v)
  {
    m = Bytes16(v == '\\');
  }
  [[gnu::always_inline]] VEMOX_TARGET_AVX2 static inline __m256i mask(__m256i v)
  {
    return _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\'));
  }
  [[gnu::always_inline]] VEMOX_TARGET_AVX512 static inline __mmask64 mask(__m512i v)
  {
    return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\\'));
  }
};

template <class Stop>
VEMOX_TARGET_SSE2 size_t copy_plain_sse2(char *out, const uint8_t *s, size_t n) noexcept
{
  size_t i = 0;
  for (; n - i >= 16; i += 16) {
    Bytes16 v, m;
    vemox::vec::load(v, s + i);
    Stop::mask(m, v);
    if (unsigned bits = unsigned(_mm_movemask_epi8(__m128i(m)))) {
      const unsigned k = unsigned(__builtin_ctz(bits));
      vemox::copy_short(out + i, s + i, k);
      return i + k;
    }
    vemox::vec::store(out + i, v);
  }
  return i;
}

template <class Stop>
VEMOX_TARGET_AVX2 size_t copy_plain_avx2(char *out, const uint8_t *s, size_t n) noexcept
{
  size_t i = 0;
  for (; n - i >= 32; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + i));
    if (unsigned bits = unsigned(_mm256_movemask_epi8(Stop::mask(v)))) {
      const unsigned k = unsigned(__builtin_ctz(bits));
      if (k >= 16) { // two overlapping moves of 16 cover k in [16, 32)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm256_castsi256_si128(v));
        vemox::copy_short(out + i + k - 16, s + i + k - 16, 16);
      } else {
        vemox::copy_short(out + i, s + i, k);
      }
      return i + k;
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), v);
  }
  return i + copy_plain_sse2<Stop>(out + i, s + i, n - i);
}

template <class Stop>
VEMOX_TARGET_AVX512 size_t copy_plain_avx512(char *out, const uint8_t *s, size_t n) noexcept
{
  size_t i = 0;
  for (; n - i >= 64; i += 64) {
    const __m512i v = _mm512_loadu_si512(s + i);
    if (const __mmask64 bits = Stop::mask(v)) {
      const unsigned k = unsigned(__builtin_ctzll(bits));
      // The lanes before the first stop byte: a masked store writes no other.
      _mm512_mask_storeu_epi8(out + i, (uint64_t(1) << k) - 1, v);
      return i + k;
    }
    _mm512_storeu_si512(out + i, v);
  }
  return i + copy_plain_avx2<Stop>(out + i, s + i, n - i);
}
#else
struct EscapeStop {};
struct BackslashStop {};
#endif

template <class Stop>
size_t scan_copy(Level level, char *out, const uint8_t *s, size_t n) noexcept
{
#if VEMOX_VEC_X86
  // Reached for the vector levels only (kScalar is not passed), and Level has
  // only these four values: neither kScalar nor the default is ever taken.
  switch (level) {
  case Level::kAvx512:
    return copy_plain_avx512<Stop>(out, s, n);
  case Level::kAvx2:
    return copy_plain_avx2<Stop>(out, s, n);
  case Level::kSse2:
    return copy_plain_sse2<Stop>(out, s, n);
  case Level::kScalar:
  case Level::kNeon:
    break;
  }
#else
  (void)level, (void)out, (void)s, (void)n;
#endif
  return 0;
}

// ---- bulk loops ------------------------------------------------------------
//
// The loops below convert whole blocks at a time and handle the stop bytes
// they meet themselves, so that a source with an escape every few dozen bytes
// does not return to the byte loops for each one. They store a whole block
// before knowing where its first stop byte is; the bytes past it are rewritten
// by the output that follows, which the conditions of each loop guarantee.
// Blk gives a level's block: kSize bytes, bits() with bit i set where byte i
// is a stop byte, and copy(). The loops are written once for every level and
// flattened into one function per level, marked for that level's target, so
// that every call inside is inlined with that level's instructions.

#if VEMOX_VEC_X86
template <class Stop>
struct Sse2Block {
  static constexpr size_t kSize = 16;
  VEMOX_TARGET_SSE2 static inline uint64_t bits(const void *s)
  {
    Bytes16 v, m;
    vemox::vec::load(v, s);
    Stop::mask(m, v);
    return unsigned(_mm_movemask_epi8(__m128i(m)));
  }
  VEMOX_TARGET_SSE2 static inline void copy(char *d, const void *s)
  {
    Bytes16 v;
    vemox::vec::load(v, s);
    vemox::vec::store(d, v);
  }
};

template <class Stop>
struct Avx2Block {
  static constexpr size_t kSize = 32;
  VEMOX_TARGET_AVX2 static inline uint64_t bits(const void *s)
  {
    const __m256i v = _mm256_loadu_si256(static_cast<const __m256i *>(s));
    return unsigned(_mm256_movemask_epi8(Stop::mask(v)));
  }
  VEMOX_TARGET_AVX2 static inline void copy(char *d, const void *s)
  {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(d),
                        _mm256_loadu_si256(static_cast<const __m256i *>(s)));
  }
};

template <class Stop>
struct Avx512Block {
  static constexpr size_t kSize = 64;
  VEMOX_TARGET_AVX512 static inline uint64_t bits(const void *s)
  {
    return Stop::mask(_mm512_loadu_si512(s));
  }
  VEMOX_TARGET_AVX512 static inline void copy(char *d, const void *s)
  {
    _mm512_storeu_si512(d, _mm512_loadu_si512(s));
  }
};

// strescape from s towards end (bytes known to precede the NUL) while two
// whole blocks are known and the room up to last holds three. The stop bytes
// of a block are taken from its mask in turn; the block stored ahead of each
// plain run reads no further than the second known block, and escaping never
// shortens the text, so the output will cover every byte stored ahead.
// Stops early at a byte whose kind the locale must still decide.
template <class Blk>
inline void escape_run(char *&out_ref, const uint8_t *&s_ref, const uint8_t *end, const char *last,
                       const Kind *kinds) noexcept
{
  constexpr size_t kSize = Blk::kSize;
  char *out = out_ref; // locals: stores through out could otherwise alias the references
  const uint8_t *s = s_ref;
  while (size_t(end - s) >= 2 * kSize && size_t(last - out) >= 3 * kSize) {
    const uint8_t *const block_end = s + kSize;
    uint64_t bits = Blk::bits(s); // bit i: s[i] is a stop byte
    Blk::copy(out, s);
    if (bits == 0) {
      out += kSize;
      s += kSize;
      continue;
    }
    // The stop bytes of the block in turn, from its mask: each turn stores
    // a block from s again, which covers the plain run before the next one.
    bool ask = false;
    do {
      const unsigned k = unsigned(__builtin_ctzll(bits));
      out += k;
      s += k;
      const uint8_t c = *s;
      const Kind kind = kinds[c];
      // Not taken today: the one caller decides every ASCII byte before a
      // bulk run. The stop keeps the loop right for tables that do not.
      if (kind == kAsk) {
        ask = true;
        break;
      }
      // Without branches on the kind (it varies from one stop byte to the
      // next): a copied byte writes a second byte too, which the next output
      // byte or the NUL then replaces.
      const bool copied = kind == kCopy;
      out[0] = char(copied ? c : uint8_t('\\'));
      out[1] = char(kind == kControl ? uint8_t(c + 100) : c);
      out += copied ? 1 : 2;
      ++s;
      bits = (bits >> k) >> 1;
      Blk::copy(out, s);
    } while (bits != 0);
    if (ask)
      break;
    out += block_end - s;
    s = block_end;
  }
  out_ref = out;
  s_ref = s;
}

// The unescapers from s towards end (bytes known to precede the NUL) while
// three whole blocks are known and the room up to last holds two; `decode`
// maps the byte after a backslash. The backslashes of a block are taken from
// its mask in turn, as in escape_run; the output of what follows any point of
// the block is at least one block long (half the known source at least), so
// it covers every byte stored ahead.
template <class Blk>
inline void unescape_run(char *&out_ref, const uint8_t *&s_ref, const uint8_t *end,
                         const char *last, const uint8_t *decode) noexcept
{
  constexpr size_t kSize = Blk::kSize;
  char *out = out_ref;
  const uint8_t *s = s_ref;
  while (size_t(end - s) >= 3 * kSize && size_t(last - out) >= 2 * kSize) {
    const uint8_t *const block_end = s + kSize;
    uint64_t bits = Blk::bits(s); // bit i: s[i] is a backslash
    Blk::copy(out, s);
    if (bits == 0) {
      out += kSize;
      s += kSize;
      continue;
    }
    do {
      const unsigned k = unsigned(__builtin_ctzll(bits));
      out += k;
      s += k; // at a backslash; the escaped byte (perhaps the next block's first) is known
      *out++ = char(decode[s[1]]);
      s += 2;
      bits = (bits >> k) >> 2;
      Blk::copy(out, s);
    } while (bits != 0);
    if (s < block_end) {
      out += block_end - s;
      s = block_end;
    }
  }
  out_ref = out;
  s_ref = s;
}

[[gnu::flatten]] VEMOX_TARGET_SSE2 void escape_run_sse2(char *&out, const uint8_t *&s,
                                                        const uint8_t *end, const char *last,
                                                        const Kind *kinds) noexcept
{
  escape_run<Sse2Block<EscapeStop>>(out, s, end, last, kinds);
}
[[gnu::flatten]] VEMOX_TARGET_AVX2 void escape_run_avx2(char *&out, const uint8_t *&s,
                                                        const uint8_t *end, const char *last,
                                                        const Kind *kinds) noexcept
{
  escape_run<Avx2Block<EscapeStop>>(out, s, end, last, kinds);
}
[[gnu::flatten]] VEMOX_TARGET_AVX512 void escape_run_avx512(char *&out, const uint8_t *&s,
                                                            const uint8_t *end, const char *last,
                                                            const Kind *kinds) noexcept
{
  escape_run<Avx512Block<EscapeStop>>(out, s, end, last, kinds);
}
[[gnu::flatten]] VEMOX_TARGET_SSE2 void unescape_run_sse2(char *&out, const uint8_t *&s,
                                                          const uint8_t *end, const char *last,
                                                          const uint8_t *decode) noexcept
{
  unescape_run<Sse2Block<BackslashStop>>(out, s, end, last, decode);
}
[[gnu::flatten]] VEMOX_TARGET_AVX2 void unescape_run_avx2(char *&out, const uint8_t *&s,
                                                          const uint8_t *end, const char *last,
                                                          const uint8_t *decode) noexcept
{
  unescape_run<Avx2Block<BackslashStop>>(out, s, end, last, decode);
}
[[gnu::flatten]] VEMOX_TARGET_AVX512 void unescape_run_avx512(char *&out, const uint8_t *&s,
                                                              const uint8_t *end, const char *last,
                                                              const uint8_t *decode) noexcept
{
  unescape_run<Avx512Block<BackslashStop>>(out, s, end, last, decode);
}
#endif

void escape_run(Level level, char *&out, const uint8_t *&s, const uint8_t *end, const char *last,
                const Kind *kinds) noexcept
{
#if VEMOX_VEC_X86
  // Reached for the vector levels only (kScalar is not passed), and Level has
  // only these four values: neither kScalar nor the default is ever taken.
  switch (level) {
  case Level::kAvx512:
    return escape_run_avx512(out, s, end, last, kinds);
  case Level::kAvx2:
    return escape_run_avx2(out, s, end, last, kinds);
  case Level::kSse2:
    return escape_run_sse2(out, s, end, last, kinds);
  case Level::kScalar:
  case Level::kNeon:
    break;
  }
#else
  (void)level, (void)out, (void)s, (void)end, (void)last, (void)kinds;
#endif
}

void unescape_run(Level level, char *&out, const uint8_t *&s, const uint8_t *end, const char *last,
                  const uint8_t *decode) noexcept
{
#if VEMOX_VEC_X86
  // Reached for the vector levels only (kScalar is not passed), and Level has
  // only these four values: neither kScalar nor the default is ever taken.
  switch (level) {
  case Level::kAvx512:
    return unescape_run_avx512(out, s, end, last, decode);
  case Level::kAvx2:
    return unescape_run_avx2(out, s, end, last, decode);
  case Level::kSse2:
    return unescape_run_sse2(out, s, end, last, decode);
  case Level::kScalar:
  case Level::kNeon:
    break;
  }
#else
  (void)level, (void)out, (void)s, (void)end, (void)last, (void)decode;
#endif
}

// How far the source is known to run before its NUL, found ahead of the
// vector scans in steps of kBulkChunk, so that they never read past the NUL
// and the source is still read once, in order, without measuring it first.
class KnownLength {
public:
  // The bytes from s (at or after every earlier s) known to precede the NUL;
  // looks further ahead once fewer than `want` are known.
  size_t at(const uint8_t *s, size_t want) noexcept
  {
    size_t known = s < end_ ? size_t(end_ - s) : 0;
    if (known < want && !nul_found_) {
      known = strnlen(reinterpret_cast<const char *>(s), kBulkChunk);
      end_ = s + known;
      nul_found_ = known < kBulkChunk;
    }
    return known;
  }

private:
  const uint8_t *end_ = nullptr; // bytes before it are known to precede the NUL
  bool nul_found_ = false;       // end_ is the source's NUL
};

// The widest block of a level's scan.
constexpr size_t block_size(Level level) noexcept
{
  return level == Level::kAvx512 ? 64 : level == Level::kAvx2 ? 32 : 16;
}

// Per-call rules of strescape: the fixed table, with the locale's answer
// filled in for each ASCII byte the first time it is met (for long sources,
// for all of them at once).
class EscapeRules {
public:
  explicit EscapeRules(const char *src, size_t size) noexcept
      : kinds_(kEscapeKinds), level_(x86_level())
  {
    // The bulk scan passes every printable ASCII byte, so it is used only when
    // the locale counts none of them as control characters (as every locale
    // in practice does), and only for long sources, which repay the test.
    bulk_ = level_ != Level::kScalar && size > kBulkMin &&
            known_.at(reinterpret_cast<const uint8_t *>(src), kBulkMin) >= kBulkMin;
    if (bulk_) {
      // Every ASCII byte decided now, not when first met (the bulk loops
      // then never stop to ask), and without a branch around the question,
      // so that the compiler asks the locale for its table once rather than
      // per byte.
      bool printable_control = false;
      for (int c = 1; c < 0x80; ++c) {
        const bool control = vemox::is_cntrl(uint8_t(c));
        printable_control |= int(control) & int(c >= 0x20 && c < 0x7F && kEscapeKinds[c] == kAsk);
        if (kinds_[c] == kAsk)
          kinds_[c] = control ? kControl : kCopy;
      }
      bulk_ = !printable_control;
    }
  }

  Kind operator[](uint8_t c) const noexcept { return kinds_[c]; }
  static uint8_t escaped(uint8_t c, Kind k) noexcept { return k == kSelf ? c : uint8_t(c + 100); }

  // Decides an ASCII byte by the locale, once per call.
  Kind learn(uint8_t c) noexcept
  {
    kinds_[c] = vemox::is_cntrl(c) ? kControl : kCopy;
    return kinds_[c];
  }

  bool bulk() const noexcept { return bulk_; }

  // Escapes in bulk from s while whole blocks of it are known; advances out
  // and s past what it converted.
  void run(char *&out, const uint8_t *&s, const char *last) noexcept
  {
    if (!bulk_)
      return;
    const size_t known = known_.at(s, 2 * block_size(level_)); // what escape_run needs
    escape_run(level_, out, s, s + known, last, kinds_.data());
  }

  // Copies to out the bytes at s, up to `left`, that are certainly copied
  // unchanged, in bulk; returns how many.
  size_t copy_plain(char *out, const uint8_t *s, size_t left) noexcept
  {
    if (!bulk_)
      return 0;
    const size_t known = known_.at(s, block_size(level_));
    return scan_copy<EscapeStop>(level_, out, s, known < left ? known : left);
  }

private:
  std::array<Kind, 256> kinds_;
  Level level_;
  bool bulk_ = false;
  KnownLength known_;
};

// Per-call rules of strescstr: the bytes of the set escape as themselves.
class SetRules {
public:
  explicit SetRules(const char *set) noexcept : set_(set) {}

  Kind operator[](uint8_t c) const noexcept
  {
    if (c == 0)
      return kEnd;
    return set_.has(c) ? kSelf : kCopy;
  }
  static uint8_t escaped(uint8_t c, Kind) noexcept { return c; }
  static Kind learn(uint8_t) noexcept { return kCopy; }
  static bool bulk() noexcept { return false; }
  static void run(char *&, const uint8_t *&, const char *) noexcept {}
  static size_t copy_plain(char *, const uint8_t *, size_t) noexcept { return 0; }

private:
  vemox::ByteSet set_; // the set's bytes; the NUL is never among them
};

// The escaping loop of strescape and strescstr: copies runs of plain bytes in
// bulk and writes a backslash and the escaped byte for the others.
template <class Rules>
int escape_bounded(char *dst, size_t size, const char *src, Rules &rules) noexcept
{
  if (size == 0)
    return 1;
  char *out = dst;
  char *const last = dst + size - 1;
  const auto *s = reinterpret_cast<const uint8_t *>(src);
  for (;;) {
    // Invariant: out <= last; the run s[0, n) is plain and fits (n <= left).
    rules.run(out, s, last);
    size_t left = size_t(last - out);
    const size_t bulk = rules.copy_plain(out, s, left);
    out += bulk;
    s += bulk;
    left -= bulk;
    size_t n = 0;
    uint8_t c = 0;
    Kind kind = kCopy;
    while (n < left) {
      kind = rules[c = s[n]];
      if (kind == kAsk)
        kind = rules.learn(c);
      if (kind != kCopy)
        break;
      ++n;
      // A copied byte the bulk scan stopped at (a byte below 0x20 that the
      // locale does not call a control): scan on in bulk while a whole block
      // may still fit.
      if (rules.bulk() && left - n >= 16)
        break;
    }
    vemox::copy_bytes(out, s, n);
    out += n;
    s += n;
    if (n == left) {
      *out = '\0';
      return *s != 0;
    }
    if (kind == kCopy)
      continue;
    if (kind == kEnd) {
      *out = '\0';
      return 0;
    }
    *out++ = '\\';
    if (out == last) {
      *out = '\0';
      return 1;
    }
    *out++ = char(rules.escaped(c, kind));
    ++s;
  }
}

// ---- unescaping ----------------------------------------------------------

constexpr uint8_t letter_unescape(uint8_t c) noexcept
{
  return c >= 'a' && c <= 'z' ? uint8_t(c - 100) : c;
}

constexpr uint8_t c_unescape(uint8_t c) noexcept
{
  switch (c) {
  case 'r':
    return '\r';
  case 't':
    return '\t';
  case 'n':
    return '\n';
  default:
    return c;
  }
}

// The byte each escape stands for, by the byte after the backslash.
using DecodeTable = std::array<uint8_t, 256>;
template <uint8_t (*Decode)(uint8_t)>
constexpr DecodeTable kDecode = [] {
  DecodeTable t{};
  for (int c = 0; c < 256; ++c)
    t[c] = Decode(uint8_t(c));
  return t;
}();
static_assert(kDecode<letter_unescape>['a'] == 0xFD && kDecode<letter_unescape>['z'] == 0x16);
static_assert(kDecode<letter_unescape>['Z'] == 'Z' && kDecode<c_unescape>['r'] == '\r');

// The unescaping loop of strunescape and strcunescape: `decode` maps the byte
// after a backslash to the byte it stands for. Plain runs go in bulk through
// the vector scan, then the byte loop takes them up to the next backslash or
// the NUL (returning to the scan after one byte while a block may still fit).
int unescape_bounded(char *dst, size_t size, const char *src, const DecodeTable &decode) noexcept
{
  if (size == 0)
    return 1;
  const Level level = x86_level();
  const size_t block = block_size(level);
  KnownLength known;
  char *out = dst;
  char *const last = dst + size - 1;
  const char *s = src;
  for (;;) {
    // Invariant: out <= last.
    size_t left = size_t(last - out);
    if (level != Level::kScalar && left >= 16) {
      const auto *u = reinterpret_cast<const uint8_t *>(s);
      size_t k = known.at(u, 3 * block); // what unescape_run needs
      unescape_run(level, out, u, u + k, last, decode.data());
      k = known.at(u, block);
      left = size_t(last - out);
      const size_t bulk = scan_copy<BackslashStop>(level, out, u, k < left ? k : left);
      out += bulk;
      left -= bulk;
      s = reinterpret_cast<const char *>(u + bulk);
    }
    size_t n = 0;
    while (n < left && s[n] != '\\' && s[n] != '\0') {
      ++n;
      if (level != Level::kScalar && left - n >= 16)
        break;
    }
    vemox::copy_bytes(out, s, n);
    out += n;
    s += n;
    // A lone backslash at the end of the source ends the text like its NUL.
    if (*s == '\0' || (*s == '\\' && s[1] == '\0')) {
      *out = '\0';
      return 0;
    }
    if (n == left) {
      *out = '\0';
      return 1;
    }
    if (*s != '\\')
      continue; // back to the scan
    *out++ = char(decode[uint8_t(s[1])]);
    s += 2;
  }
}

// ---- newline and tab codecs ------------------------------------------------

// Undoes the newline-style escape of `letter` in place: a run of k
// backslashes followed by `letter` becomes k / 2 backslashes and then `value`
// if k is odd, `letter` if k is even. Any other backslash stays. The escaper
// doubles every backslash of a run that precedes an n or a newline, so the
// parity of the run tells an escaped newline from literal backslashes; this
// is what makes a backslash before a newline survive the round trip. One
// pass, compacting the text towards its start.
void str_unescape_char(char *s, char letter, char value) noexcept
{
  if (s == nullptr)
    return;
  char *r = strchr(s, '\\');
  if (r == nullptr)
    return;
  char *w = r;
  // Invariant: w <= r; s[0, w) is the unescaped text of s[0, r) as it was.
  while (*r != '\0') {
    if (*r != '\\') {
      *w++ = *r++;
      continue;
    }
    size_t k = 1;
    while (r[k] == '\\')
      ++k;
    bool escape = r[k] == letter;
    size_t keep = escape ? k / 2 : k;
    memset(w, '\\', keep);
    w += keep;
    r += k;
    if (escape) {
      *w++ = (k & 1) ? value : letter;
      ++r;
    }
  }
  *w = '\0';
}

// ---- capability escapes ----------------------------------------------------

// The capability-database escape of each byte: two characters, or none (the
// byte is copied). The database reader decodes "^X" as control-X and the
// backslash codes as written here.
struct CapEscape {
  char text[2];
};
constexpr std::array<CapEscape, 256> kCapEscapes = [] {
  std::array<CapEscape, 256> t{};
  struct Row {
    uint8_t byte;
    char a, b;
  };
  constexpr Row rows[] = {
      {0x18, '^', 'X'},   {0x08, '\\', 'b'}, {0x09, '\\', 't'}, {0x0A, '\\', 'n'},
      {0x0C, '\\', 'f'},  {0x0D, '\\', 'r'}, {0x1B, '\\', 'e'}, {':', '\\', 'c'},
      {'\\', '\\', '\\'}, {'^', '\\', '^'},
  };
  for (const Row &r : rows)
    t[r.byte] = CapEscape{{r.a, r.b}};
  return t;
}();
static_assert(kCapEscapes[0x18].text[0] == '^' && kCapEscapes[0x1B].text[1] == 'e');
static_assert(kCapEscapes[0x17].text[0] == 0 && kCapEscapes[0x1F].text[0] == 0);
static_assert(kCapEscapes[':'].text[1] == 'c' && kCapEscapes[0].text[0] == 0);

} // namespace

extern "C" {

int strescape(char *dst, size_t size, const char *src) noexcept
{
  EscapeRules rules(src, size);
  return escape_bounded(dst, size, src, rules);
}

int strescstr(char *dst, size_t size, const char *src, const char *set) noexcept
{
  SetRules rules(set);
  return escape_bounded(dst, size, src, rules);
}

int strunescape(char *dst, size_t size, const char *src) noexcept
{
  return unescape_bounded(dst, size, src, kDecode<letter_unescape>);
}

int strcunescape(char *dst, size_t size, const char *src) noexcept
{
  return unescape_bounded(dst, size, src, kDecode<c_unescape>);
}

void str_escape_newline(const char *src, char *dst) noexcept
{
  const char *s = src;
  char *d = dst;
  while (*s != '\0') {
    if (*s == '\n') {
      *d++ = '\\';
      *d++ = 'n';
      ++s;
    } else if (*s == '\\') {
      // A run of backslashes before an n or a newline is doubled, so that
      // the unescaper can tell it from the backslash of an escaped newline.
      size_t k = 1;
      while (s[k] == '\\')
        ++k;
      size_t out = (s[k] == 'n' || s[k] == '\n') ? 2 * k : k;
      memset(d, '\\', out);
      d += out;
      s += k;
    } else {
      *d++ = *s++;
    }
  }
  *d = '\0';
}

void str_unescape_newline(char *s) noexcept
{
  str_unescape_char(s, 'n', '\n');
}

void str_unescape_tabs(char *s) noexcept
{
  str_unescape_char(s, 't', '\t');
}

char *cgetstr_entity_escape(const char *src) noexcept
{
  if (src == nullptr)
    return nullptr;
  size_t len = strlen(src);
  if (len > (SIZE_MAX - 1) / 2) // a string over half the address space: never in practice
    return nullptr;
  char *out = static_cast<char *>(malloc(2 * len + 1));
  if (out == nullptr)
    return nullptr;
  char *d = out;
  for (const auto *s = reinterpret_cast<const uint8_t *>(src); *s != 0; ++s) {
    const CapEscape &e = kCapEscapes[*s];
    if (e.text[0] != 0) {
      d[0] = e.text[0];
      d[1] = e.text[1];
      d += 2;
    } else {
      *d++ = char(*s);
    }
  }
  *d = '\0';
  return out;
}

} // extern "C"

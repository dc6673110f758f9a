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

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdlib.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
constexpr bool kHaveBulkScan = true;

// Copies to out the prefix of s[0, n) that holds none of the bytes 0x00-0x1F,
// 0x7F, backslash, double quote and apostrophe, in steps of 16, and returns
// its length: up to the first such byte or the end of the last whole step.
// Each block is loaded once, tested and stored; nothing past the prefix is
// written. All n bytes must be readable and out must have room for them.
size_t bulk_copy_plain(char *out, const uint8_t *s, size_t n) noexcept
{
  const __m128i low = _mm_set1_epi8(0x1F);
  const __m128i del = _mm_set1_epi8(0x7F);
  const __m128i bsl = _mm_set1_epi8('\\');
  const __m128i dq = _mm_set1_epi8('"');
  const __m128i sq = _mm_set1_epi8('\'');
  size_t i = 0;
  for (; n - i >= 16; i += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
    __m128i m = _mm_cmpeq_epi8(_mm_min_epu8(x, low), x);
    m = _mm_or_si128(m, _mm_cmpeq_epi8(x, del));
    m = _mm_or_si128(m, _mm_cmpeq_epi8(x, bsl));
    m = _mm_or_si128(m, _mm_cmpeq_epi8(x, dq));
    m = _mm_or_si128(m, _mm_cmpeq_epi8(x, sq));
    if (unsigned bits = unsigned(_mm_movemask_epi8(m))) {
      const unsigned k = unsigned(__builtin_ctz(bits));
      vemox::copy_short(out + i, s + i, k);
      return i + k;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), x);
  }
  return i;
}
#else
constexpr bool kHaveBulkScan = false;

size_t bulk_copy_plain(char *, const uint8_t *, size_t) noexcept
{
  return 0;
}
#endif

// Per-call rules of strescape: the fixed table, with the locale's answer
// filled in for each ASCII byte the first time it is met.
class EscapeRules {
public:
  explicit EscapeRules(const char *src, size_t size) noexcept : kinds_(kEscapeKinds)
  {
    // The bulk scan passes every printable ASCII byte, so it is used only when
    // the locale counts none of them as control characters (as every locale
    // in practice does), and only for long sources, which repay the test.
    bulk_ = kHaveBulkScan && size > kBulkMin && strnlen(src, kBulkMin) == kBulkMin;
    if (bulk_) {
      known_end_ = reinterpret_cast<const uint8_t *>(src) + kBulkMin;
      for (int c = 0x20; c < 0x7F; ++c)
        if (kinds_[c] == kAsk)
          bulk_ = learn(uint8_t(c)) == kCopy && bulk_;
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

  // Copies to out the bytes at s, up to `left`, that are certainly copied
  // unchanged, in bulk; returns how many.
  size_t copy_plain(char *out, const uint8_t *s, size_t left) noexcept
  {
    if (!bulk_)
      return 0;
    size_t known = s < known_end_ ? size_t(known_end_ - s) : 0;
    if (known < 16 && !nul_found_) {
      size_t want = left < kBulkChunk ? left : kBulkChunk;
      known = strnlen(reinterpret_cast<const char *>(s), want);
      known_end_ = s + known;
      nul_found_ = known < want;
    }
    return bulk_copy_plain(out, s, known < left ? known : left);
  }

private:
  std::array<Kind, 256> kinds_;
  bool bulk_ = false;
  bool nul_found_ = false;             // known_end_ is the source's NUL
  const uint8_t *known_end_ = nullptr; // bytes before it are known to precede the NUL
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
  Kind learn(uint8_t) noexcept { return kCopy; }
  static bool bulk() noexcept { return false; }
  size_t copy_plain(char *, const uint8_t *, size_t) noexcept { return 0; }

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
      // A copied byte the bulk scan stopped at (a tab, say): scan on in bulk
      // while a whole block may still fit.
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

// The unescaping loop of strunescape and strcunescape: `decode` maps the byte
// after a backslash to the byte it stands for.
template <class Decode>
int unescape_bounded(char *dst, size_t size, const char *src, Decode decode) noexcept
{
  if (size == 0)
    return 1;
  char *out = dst;
  char *const last = dst + size - 1;
  const char *s = src;
  for (;;) {
    // Invariant: out <= last.
    size_t left = size_t(last - out);
    size_t n = 0;
    while (n < left && s[n] != '\\' && s[n] != '\0')
      ++n;
    memcpy(out, s, n);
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
    *out++ = char(decode(uint8_t(s[1])));
    s += 2;
  }
}

uint8_t letter_unescape(uint8_t c) noexcept
{
  return c >= 'a' && c <= 'z' ? uint8_t(c - 100) : c;
}

uint8_t c_unescape(uint8_t c) noexcept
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
constexpr std::array<CapEscape, 256> cap_escapes = [] {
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
static_assert(cap_escapes[0x18].text[0] == '^' && cap_escapes[0x1B].text[1] == 'e');
static_assert(cap_escapes[0x17].text[0] == 0 && cap_escapes[0x1F].text[0] == 0);
static_assert(cap_escapes[':'].text[1] == 'c' && cap_escapes[0].text[0] == 0);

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
  return unescape_bounded(dst, size, src, letter_unescape);
}

int strcunescape(char *dst, size_t size, const char *src) noexcept
{
  return unescape_bounded(dst, size, src, c_unescape);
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
  if (len > (SIZE_MAX - 1) / 2)
    return nullptr;
  char *out = static_cast<char *>(malloc(2 * len + 1));
  if (out == nullptr)
    return nullptr;
  char *d = out;
  for (const auto *s = reinterpret_cast<const uint8_t *>(src); *s != 0; ++s) {
    const CapEscape &e = cap_escapes[*s];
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

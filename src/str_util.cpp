// SPDX-License-Identifier: BSD-2-Clause
// Plain string helpers: bounded formatting, heap copies, comparisons, and the
// case, white-space and character filters.
#include "vemox-string.h"

#include "byte_set.h"
#include "chars.h"
#include "copy.h"
#include "vec.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Size of the fixed result areas, terminating NUL included.
constexpr size_t kAreaSize = 1024;

// Fixed result areas: zero-initialised, owned by one function each and
// overwritten by its next call that selects the area.
char g_printable_area[kAreaSize];
char g_replace_area[kAreaSize];

// A new heap copy of the n bytes at s, NUL-terminated; null when out of memory.
char *copy_n(const char *s, size_t n) noexcept
{
  auto *out = static_cast<char *>(malloc(n + 1));
  if (out != nullptr) {
    memcpy(out, s, n);
    out[n] = '\0';
  }
  return out;
}

// ---------------------------------------------------------------------------
// Case conversion.
//
// The rule is per byte: a byte of the locale's source class (upper for
// strlower) becomes its locale mapping, every other byte, 0x80-0xFF included,
// stays. Short strings apply the rule byte by byte. Longer ones first build the
// locale's mapping for bytes 0-127 once; when it is exactly the "C" mapping of
// the 26 ASCII letters (the usual case, "C.UTF-8" included) a 16-byte vector
// loop applies it, otherwise a 256-entry table does. Both give the per-byte
// rule's output byte for byte.

struct ToLower {
  static bool in_class(uint8_t c) noexcept { return vemox::is_upper(c); }
  static uint8_t map(uint8_t c) noexcept { return vemox::to_lower(c); }
  static constexpr uint8_t kFirst = 'A'; // first of the 26 letters "C" maps
};

struct ToUpper {
  static bool in_class(uint8_t c) noexcept { return vemox::is_lower(c); }
  static uint8_t map(uint8_t c) noexcept { return vemox::to_upper(c); }
  static constexpr uint8_t kFirst = 'a';
};

// Strings up to this length are mapped byte by byte; building the table costs
// more than it saves on them.
constexpr size_t kShortString = 64;

// In-place conversion looks for the end of the string one block at a time, so
// that each block is mapped while it is still in cache.
constexpr size_t kBlock = 4096;

// The "C" mapping of a case: the 26 letters from kFirst flip bit 0x20.
template <class Case>
constexpr std::array<uint8_t, 128> kPlainMap = [] {
  std::array<uint8_t, 128> t{};
  for (unsigned c = 0; c < 128; ++c)
    t[c] = uint8_t(c - Case::kFirst < 26 ? c ^ 0x20 : c);
  return t;
}();
static_assert(kPlainMap<ToLower>['A'] == 'a' && kPlainMap<ToLower>['Z'] == 'z');
static_assert(kPlainMap<ToLower>['a'] == 'a' && kPlainMap<ToLower>['@'] == '@');
static_assert(kPlainMap<ToUpper>['z'] == 'Z' && kPlainMap<ToUpper>['{'] == '{');

// The locale's mapping of one case for all 256 bytes, built per call.
struct CaseTable {
  uint8_t map[256]; // map[c] is the output byte for c; 0x80-0xFF map to themselves
  bool plain;       // map[0..127] equals kPlainMap: the vector loop may be used
};

constexpr std::array<uint8_t, 256> kIdentity = [] {
  std::array<uint8_t, 256> t{};
  for (unsigned c = 0; c < 256; ++c)
    t[c] = uint8_t(c);
  return t;
}();
static_assert(kIdentity[0x41] == 0x41 && kIdentity[0xFF] == 0xFF);

template <class Case>
void build_table(CaseTable &t) noexcept
{
  // The class test is a cheap table read: gathered into two registers by loops
  // of fixed bounds, it needs no branch and no chain through memory.
  uint64_t low = 0, high = 0;
  for (unsigned c = 0; c < 64; ++c)
    low |= uint64_t(Case::in_class(uint8_t(c))) << c;
  for (unsigned c = 0; c < 64; ++c)
    high |= uint64_t(Case::in_class(uint8_t(64 + c))) << c;
  const uint64_t members[2] = {low, high};
  // The mapping is asked for class members only; all other bytes stay.
  memcpy(t.map, kIdentity.data(), sizeof t.map);
  for (unsigned w = 0; w < 2; ++w) {
    for (uint64_t m = members[w]; m != 0; m &= m - 1) {
      unsigned c = 64 * w + unsigned(std::countr_zero(m));
      t.map[c] = Case::map(uint8_t(c));
    }
  }
  t.plain = memcmp(t.map, kPlainMap<Case>.data(), 128) == 0;
}

// dst[i] = per-byte rule of src[i] for i < n; dst may equal src.
template <class Case>
void map_bytewise(uint8_t *dst, const uint8_t *src, size_t n) noexcept
{
  for (size_t i = 0; i < n; ++i)
    dst[i] = Case::map(src[i]);
}

// The same through a built table; dst may equal src.
template <class Case>
void map_with_table(const CaseTable &t, uint8_t *dst, const uint8_t *src, size_t n) noexcept
{
  if (!t.plain) {
    for (size_t i = 0; i < n; ++i)
      dst[i] = t.map[src[i]];
    return;
  }
  using Bytes = vemox::vec::Bytes16;
  size_t i = 0;
  for (; n - i >= sizeof(Bytes); i += sizeof(Bytes)) {
    Bytes v;
    memcpy(&v, src + i, sizeof v);
    // Lanes holding one of the 26 letters are all ones, others zero.
    Bytes letter = (Bytes)((v - Case::kFirst) < 26);
    v ^= letter & 0x20;
    memcpy(dst + i, &v, sizeof v);
  }
  for (; i < n; ++i)
    dst[i] = t.map[src[i]];
}

template <class Case>
char *convert_in_place(char *s) noexcept
{
  auto *p = reinterpret_cast<uint8_t *>(s);
  if (const void *nul = memchr(p, 0, kShortString + 1)) {
    map_bytewise<Case>(p, p, size_t(static_cast<const uint8_t *>(nul) - p));
    return s;
  }
  CaseTable t;
  build_table<Case>(t);
  // memchr stops at the first NUL, so no byte past the string is examined.
  for (;;) {
    const void *nul = memchr(p, 0, kBlock);
    size_t n = nul != nullptr ? size_t(static_cast<const uint8_t *>(nul) - p) : kBlock;
    map_with_table<Case>(t, p, p, n);
    if (nul != nullptr)
      return s;
    p += n;
  }
}

template <class Case>
char *convert_copy(const char *s) noexcept
{
  size_t n = strlen(s);
  auto *out = static_cast<uint8_t *>(malloc(n + 1));
  if (out == nullptr)
    return nullptr;
  const auto *src = reinterpret_cast<const uint8_t *>(s);
  if (n <= kShortString) {
    map_bytewise<Case>(out, src, n);
  } else {
    CaseTable t;
    build_table<Case>(t);
    map_with_table<Case>(t, out, src, n);
  }
  out[n] = '\0';
  return reinterpret_cast<char *>(out);
}

template <class Case>
char *convert(char *s, int in_place) noexcept
{
  return in_place != 0 ? convert_in_place<Case>(s) : convert_copy<Case>(s);
}

// ---------------------------------------------------------------------------

// Resizes the heap string a (null: a new block) to hold a, then b (null:
// nothing), then a NUL. realloc may extend the block in place. Null when the
// resize fails; a is then unchanged and still valid.
char *append_to_block(char *a, const char *b) noexcept
{
  size_t la = a != nullptr ? strlen(a) : 0;
  size_t lb = b != nullptr ? strlen(b) : 0;
  auto *out = static_cast<char *>(realloc(a, la + lb + 1));
  if (out != nullptr) {
    if (lb != 0)
      memcpy(out + la, b, lb);
    out[la + lb] = '\0';
  }
  return out;
}

} // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Plain string helpers

int snprintf_safe(char *buf, int size, const char *fmt, ...) noexcept
{
  if (buf == nullptr || size <= 0)
    return 0;
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(buf, size_t(size), fmt, ap);
  va_end(ap);
  if (n < 0) {
    buf[0] = '\0';
    return 0;
  }
  return n <= size ? n : size;
}

char *strdupf(const char *fmt, ...) noexcept
{
  // Output is capped at the local buffer, so no measuring pass is needed.
  char buf[kAreaSize];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  // A failed format yields an empty string rather than a partial one.
  if (n < 0)
    buf[0] = '\0';
  return copy_n(buf, strlen(buf));
}

char *strdup2(const char *a, const char *b) noexcept
{
  size_t la = a != nullptr ? strlen(a) : 0;
  size_t lb = b != nullptr ? strlen(b) : 0;
  auto *out = static_cast<char *>(malloc(la + lb + 1));
  if (out == nullptr)
    return nullptr;
  if (la != 0)
    memcpy(out, a, la);
  if (lb != 0)
    memcpy(out + la, b, lb);
  out[la + lb] = '\0';
  return out;
}

char *strcombine(char *a, const char *b, int take) noexcept
{
  if (a == nullptr && b == nullptr)
    return nullptr;
  char *out = append_to_block(a, b);
  if (out == nullptr && take != 0)
    free(a);
  if (take != 0 && b != nullptr)
    free(const_cast<char *>(b));
  return out;
}

char *strredup2(char *a, char *b) noexcept
{
  if (b == nullptr && a != nullptr)
    return a;
  if (a == nullptr && b != nullptr)
    return b;
  char *out = append_to_block(a, b);
  if (out == nullptr)
    free(a);
  free(b);
  return out;
}

int strstartswith(const char *s, const char *prefix) noexcept
{
  // Stops at the first difference; a shorter s differs at its NUL.
  for (; *prefix != '\0'; ++s, ++prefix) {
    if (*s != *prefix)
      return 0;
  }
  return 1;
}

int strendswith(const char *s, const char *suffix) noexcept
{
  size_t ls = strlen(s);
  size_t lx = strlen(suffix);
  return ls >= lx && memcmp(s + ls - lx, suffix, lx) == 0;
}

char *strrnstr(const char *s, const char *needle, int n) noexcept
{
  if (n <= 0)
    return nullptr;
  size_t m = strlen(needle);
  // The rightmost empty match within the first n bytes is at n itself.
  if (m == 0)
    return const_cast<char *>(s + n);
  if (size_t(n) < m)
    return nullptr;
  const auto first = static_cast<unsigned char>(needle[0]);
  // Invariant: a match may start at 0..top, so it ends at or before n.
  size_t top = size_t(n) - m;
  for (;;) {
    const void *hit = memrchr(s, first, top + 1);
    if (hit == nullptr)
      return nullptr;
    size_t p = size_t(static_cast<const char *>(hit) - s);
    // The needle holds no NUL in its m bytes, so a NUL in the text never
    // compares equal: memcmp gives strncmp's answer here.
    if (memcmp(s + p + 1, needle + 1, m - 1) == 0)
      return const_cast<char *>(s + p);
    if (p == 0)
      return nullptr;
    top = p - 1;
  }
}

// ---------------------------------------------------------------------------
// Case, white-space and character filters

char *strlower(char *s, int in_place) noexcept
{
  return convert<ToLower>(s, in_place);
}

char *strupper(char *s, int in_place) noexcept
{
  return convert<ToUpper>(s, in_place);
}

int str_has_uppercase(const char *s) noexcept
{
  if (s == nullptr)
    return 0;
  for (; *s != '\0'; ++s) {
    if (vemox::is_upper(uint8_t(*s)))
      return 1;
  }
  return 0;
}

char *strip_trail(char *s) noexcept
{
  size_t n = strlen(s);
  while (n > 0 && vemox::is_space(uint8_t(s[n - 1])))
    s[--n] = '\0';
  return s;
}

char *strstrip_newline(char *s) noexcept
{
  char *w = strchr(s, '\n');
  if (w == nullptr)
    return s;
  // One read and one write position; invariant: w <= r.
  const char *r = w;
  while (*r != '\0') {
    if (*r == '\n') {
      ++r;
      while (vemox::is_space(uint8_t(*r)))
        ++r;
    } else {
      *w++ = *r++;
    }
  }
  *w = '\0';
  return s;
}

char *snstrprintable(char *buf, size_t buflen, const void *data, size_t datalen) noexcept
{
  if (data == nullptr || datalen == 0) {
    errno = EINVAL;
    return nullptr;
  }
  if (buf == nullptr) {
    buf = g_printable_area;
    buflen = sizeof g_printable_area;
  } else if (buflen == 0) {
    errno = EINVAL;
    return nullptr;
  }
  // The rendering must leave the last byte for the NUL. Data that reach it
  // fail, leaving all buflen bytes rendered and no terminator.
  bool fits = datalen < buflen;
  size_t n = fits ? datalen : buflen;
  const auto *in = static_cast<const uint8_t *>(data);
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = in[i] & 0x7F;
    buf[i] = vemox::is_print(c) ? char(c) : '.';
  }
  if (!fits) {
    errno = EINVAL;
    return nullptr;
  }
  // Everything after the rendering is NUL, the whole buffer's size.
  memset(buf + n, 0, buflen - n);
  return buf;
}

char *strcreplace(char *dst, size_t size, const char *src, const char *set, char ch) noexcept
{
  if (set == nullptr)
    set = "-.";
  if (ch == '\0')
    ch = '_';
  if (dst == nullptr || size == 0) {
    dst = g_replace_area;
    size = sizeof g_replace_area;
  }
  size_t len = vemox::strlcpy(dst, src, size);
  size_t n = len < size ? len : size - 1;
  // Each position is looked at once, so a replacement that is itself in the
  // set is written once and the scan still ends.
  const vemox::ByteSet members(set);
  for (size_t i = 0; i < n; ++i) {
    if (members.has(uint8_t(dst[i])))
      dst[i] = ch;
  }
  return dst;
}

} // extern "C"

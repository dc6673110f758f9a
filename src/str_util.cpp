// SPDX-License-Identifier: BSD-2-Clause
// Plain string helpers: bounded formatting, heap copies, comparisons, and the
// case, white-space and character filters.
#include "vemox-string.h"

#include "byte_set.h"
#include "chars.h"
#include "copy.h"
#include "kernels.h"
#include "thread_state.h"
#include "two_way.h"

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
// overwritten by its next call that selects the area. Each thread has its own
// pair in thread-local storage, which the C library sets up with the thread:
// taking them never allocates here, and threads never share them.
constinit thread_local char g_printable_area[kAreaSize] = {};
constinit thread_local char g_replace_area[kAreaSize] = {};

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
// stays. Short strings apply the rule byte by byte. Longer ones first read the
// locale's mapping for bytes 0-127 once; when it is exactly the "C" mapping of
// the 26 ASCII letters (the usual case, "C.UTF-8" included) the vector path of
// the level in use applies it (or its scalar twin), otherwise a 256-entry
// table does. All give the per-byte rule's output byte for byte.

struct ToLower {
  static bool in_class(uint8_t c) noexcept { return vemox::is_upper(c); }
  static uint8_t map(uint8_t c) noexcept { return vemox::to_lower(c); }
  static uint8_t map_member(uint8_t c) noexcept { return vemox::lower_of_upper(c); }
  static constexpr uint8_t kFirst = 'A'; // first of the 26 letters "C" maps
};

struct ToUpper {
  static bool in_class(uint8_t c) noexcept { return vemox::is_lower(c); }
  static uint8_t map(uint8_t c) noexcept { return vemox::to_upper(c); }
  static uint8_t map_member(uint8_t c) noexcept { return vemox::upper_of_lower(c); }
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
  bool plain;       // the mapping of 0-127 is kPlainMap: map is not filled in
  uint8_t map[256]; // when not plain, map[c] is the output byte for c (0x80-0xFF: c)
};

constexpr std::array<uint8_t, 256> kIdentity = [] {
  std::array<uint8_t, 256> t{};
  for (unsigned c = 0; c < 256; ++c)
    t[c] = uint8_t(c);
  return t;
}();
static_assert(kIdentity[0x41] == 0x41 && kIdentity[0xFF] == 0xFF);

// The locale's source class of a case among bytes 0-127, one bit per byte:
// bit c % 64 of word c / 64. Bytes 0x80-0xFF are in no class.
struct ClassBits {
  uint64_t word[2];
  constexpr bool has(uint8_t c) const noexcept
  {
    return c < 128 && ((word[c >> 6] >> (c & 63)) & 1) != 0;
  }
};

template <class Case>
ClassBits class_bits() noexcept
{
  // The class tests are cheap table reads, packed eight at a time: sixteen
  // short chains instead of one long one.
  ClassBits bits{{0, 0}};
  for (unsigned k = 0; k < 16; ++k) {
    unsigned eight = 0;
    for (unsigned j = 0; j < 8; ++j)
      eight |= unsigned(Case::in_class(uint8_t(8 * k + j))) << j;
    bits.word[k / 8] |= uint64_t(eight) << (8 * (k % 8));
  }
  return bits;
}

// The "C" class of a case: the 26 letters from kFirst.
template <class Case>
constexpr ClassBits kPlainClass = {{0, ((uint64_t(1) << 26) - 1) << (Case::kFirst - 64)}};
static_assert(kPlainClass<ToLower>.has('A') && kPlainClass<ToLower>.has('Z'));
static_assert(!kPlainClass<ToLower>.has('@') && !kPlainClass<ToLower>.has('['));
static_assert(!kPlainClass<ToLower>.has('a') && !kPlainClass<ToLower>.has(0xC1));
static_assert(kPlainClass<ToUpper>.has('a') && kPlainClass<ToUpper>.has('z'));
static_assert(!kPlainClass<ToUpper>.has('`') && !kPlainClass<ToUpper>.has('{'));
constexpr const ClassBits &kPlainUpper = kPlainClass<ToLower>;

// Decides whether the locale's mapping of bytes 0-127 is the "C" one (its
// class is the 26 letters and each maps to its other case); only otherwise is
// the table filled, since the "C" mapping needs none.
template <class Case>
void build_table(CaseTable &t) noexcept
{
  const ClassBits bits = class_bits<Case>();
  const uint64_t(&members)[2] = bits.word;
  t.plain = members[0] == kPlainClass<Case>.word[0] && members[1] == kPlainClass<Case>.word[1];
  if (t.plain) {
    // Every one of the 26 letters is a member; each must map to its other case.
    unsigned differ = 0;
    for (unsigned c = Case::kFirst; c < Case::kFirst + 26u; ++c)
      differ |= unsigned(Case::map_member(uint8_t(c)) ^ kPlainMap<Case>[c]);
    t.plain = differ == 0;
  }
  if (t.plain)
    return;
  // The mapping is asked for class members only; all other bytes stay.
  memcpy(t.map, kIdentity.data(), sizeof t.map);
  for (unsigned w = 0; w < 2; ++w) {
    for (uint64_t m = members[w]; m != 0; m &= m - 1) {
      unsigned c = 64 * w + unsigned(std::countr_zero(m));
      t.map[c] = Case::map(uint8_t(c));
    }
  }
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
  // The "C" mapping flips bit 0x20 of the 26 letters from Case::kFirst.
  if (t.plain)
    return vemox::kernels().filters.case_flip(dst, src, n, Case::kFirst);
  for (size_t i = 0; i < n; ++i)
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

// Upper-case test of a long string: whether any of n bytes is in the class.
// The scalar twin tests the class bits; the vector levels, used when the
// class is the "C" one, look for the 26 letters from 'A' 64 bytes at a time.
bool any_in_class(const ClassBits &bits, const uint8_t *p, size_t n) noexcept
{
  for (size_t i = 0; i < n; ++i) {
    if (bits.has(p[i]))
      return true;
  }
  return false;
}


bool any_upper(const ClassBits &bits, const uint8_t *p, size_t n) noexcept
{
  if (bits.word[0] == kPlainUpper.word[0] && bits.word[1] == kPlainUpper.word[1])
    return vemox::kernels().filters.any_upper(p, n);
  return any_in_class(bits, p, n);
}

// ---------------------------------------------------------------------------
// Printable rendering.
//
// The rule is per byte: the byte masked to its low seven bits when that is in
// the locale's printable class, else '.'. Short data apply the rule byte by
// byte. Longer data first read the locale's class for bytes 0-127 once; when
// it is exactly the "C" class (0x20-0x7E, "C.UTF-8" included) the vector path
// of the level in use applies it (or its scalar twin), otherwise a 128-entry
// table does (src/kernels.h, PrintRender). The AVX-512 level looks every byte
// up in a table in both cases:
// one permute of the 128 entries, which ignores bit 7 as the rule does.

struct Printable {
  static bool in_class(uint8_t c) noexcept { return vemox::is_print(c); }
};

// The "C" printable class: 0x20 to 0x7E.
constexpr ClassBits kPlainPrint = {{~uint64_t(0) << 32, ~uint64_t(0) >> 1}};
static_assert(kPlainPrint.has(' ') && kPlainPrint.has('~') && kPlainPrint.has('0'));
static_assert(!kPlainPrint.has(0x1F) && !kPlainPrint.has(0x7F) && !kPlainPrint.has(0xA0));

// The rendering of the 128 masked values under a printable class.
struct PrintTable {
  uint8_t out[128];
};

constexpr PrintTable print_table(const ClassBits &bits) noexcept
{
  PrintTable t{};
  for (unsigned c = 0; c < 128; ++c)
    t.out[c] = bits.has(uint8_t(c)) ? uint8_t(c) : uint8_t('.');
  return t;
}
constexpr PrintTable kPlainPrintTable = print_table(kPlainPrint);
static_assert(kPlainPrintTable.out[uint8_t('A')] == 'A' && kPlainPrintTable.out[0x7F] == '.');

void render_bytewise(uint8_t *dst, const uint8_t *src, size_t n) noexcept
{
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = src[i] & 0x7F;
    dst[i] = vemox::is_print(c) ? c : uint8_t('.');
  }
}

void render(uint8_t *dst, const uint8_t *src, size_t n) noexcept
{
  if (n <= kShortString)
    return render_bytewise(dst, src, n);
  const ClassBits bits = class_bits<Printable>();
  const bool plain = bits.word[0] == kPlainPrint.word[0] && bits.word[1] == kPlainPrint.word[1];
  PrintTable local;
  const PrintTable *t = &kPlainPrintTable;
  if (!plain) {
    local = print_table(bits);
    t = &local;
  }
  vemox::kernels().filters.render(t->out, plain, dst, src, n);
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
  // Candidates are the bytes equal to the needle's first, found from the
  // right with memrchr and confirmed with memcmp: fast on ordinary text, but
  // n * m on hostile text (every byte a candidate, every confirmation failing
  // late). The confirmations' cost is bounded by the bytes passed over so
  // far; past that bound the rest is searched by the two-way algorithm, which
  // is linear whatever the text.
  size_t budget = 4 * m + 256; // bytes of confirmation allowed so far
  // Invariant: a match may start at 0..top, so it ends at or before n.
  size_t top = size_t(n) - m;
  for (;;) {
    const void *hit = memrchr(s, first, top + 1);
    if (hit == nullptr)
      return nullptr;
    size_t p = size_t(static_cast<const char *>(hit) - s);
    budget += 2 * (top - p);
    // The needle holds no NUL in its m bytes, so a NUL in the text never
    // compares equal: memcmp gives strncmp's answer here.
    if (memcmp(s + p + 1, needle + 1, m - 1) == 0)
      return const_cast<char *>(s + p);
    if (p == 0)
      return nullptr;
    top = p - 1;
    if (budget < m) {
      size_t at = vemox::last_occurrence(s, top + m, needle, m);
      return at == SIZE_MAX ? nullptr : const_cast<char *>(s + at);
    }
    budget -= m;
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
  // Short strings byte by byte, longer ones against the class bits gathered
  // once, a block at a time: memchr finds the end of each block without
  // examining any byte past the string, and a hit ends the scan early.
  const auto *p = reinterpret_cast<const uint8_t *>(s);
  if (const void *nul = memchr(p, 0, kShortString + 1)) {
    const size_t n = size_t(static_cast<const uint8_t *>(nul) - p);
    for (size_t i = 0; i < n; ++i) {
      if (vemox::is_upper(p[i]))
        return 1;
    }
    return 0;
  }
  const ClassBits upper = class_bits<ToLower>();
  for (;;) {
    const void *nul = memchr(p, 0, kBlock);
    const size_t n = nul != nullptr ? size_t(static_cast<const uint8_t *>(nul) - p) : kBlock;
    if (any_upper(upper, p, n))
      return 1;
    if (nul != nullptr)
      return 0;
    p += n;
  }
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
    buf = vemox::thread_area(g_printable_area);
    buflen = sizeof g_printable_area;
  } else if (buflen == 0) {
    errno = EINVAL;
    return nullptr;
  }
  // The rendering must leave the last byte for the NUL. Data that reach it
  // fail, leaving all buflen bytes rendered and no terminator.
  bool fits = datalen < buflen;
  size_t n = fits ? datalen : buflen;
  render(reinterpret_cast<uint8_t *>(buf), static_cast<const uint8_t *>(data), n);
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
    dst = vemox::thread_area(g_replace_area);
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

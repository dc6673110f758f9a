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
#include "escape_run.h"
#include "kernels.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdlib.h>
#include <string.h>


namespace {

// ---- strescape -----------------------------------------------------------

using vemox::escape::kAsk;
using vemox::escape::kControl;
using vemox::escape::kCopy;
using vemox::escape::kEnd;
using vemox::escape::Kind;
using vemox::escape::kSelf;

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


// Per-call rules of strescape: the fixed table, with the locale's answer
// filled in for each ASCII byte the first time it is met (for long sources,
// for all of them at once).
class EscapeRules {
public:
  explicit EscapeRules(const char *src, size_t size) noexcept
      : kinds_(kEscapeKinds), k_(vemox::kernels().escape)
  {
    // The bulk scan passes every printable ASCII byte, so it is used only when
    // the locale counts none of them as control characters (as every locale
    // in practice does), and only for long sources, which repay the test.
    bulk_ = k_.block != 0 && size > kBulkMin &&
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
    const size_t known = known_.at(s, 2 * k_.block); // what the run needs
    k_.escape_run(out, s, s + known, last, kinds_.data());
  }

  // Copies to out the bytes at s, up to `left`, that are certainly copied
  // unchanged, in bulk; returns how many.
  size_t copy_plain(char *out, const uint8_t *s, size_t left) noexcept
  {
    if (!bulk_)
      return 0;
    const size_t known = known_.at(s, k_.block);
    return k_.escape_copy(out, s, known < left ? known : left);
  }

private:
  std::array<Kind, 256> kinds_;
  const vemox::EscapeKernels &k_;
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
  // The kernels in locals: stores through out could otherwise alias the table.
  const vemox::EscapeKernels &k = vemox::kernels().escape;
  const size_t block = k.block; // 0: the byte loops only
  vemox::UnescapeRun *const run = k.unescape_run;
  vemox::EscapeCopy *const copy = k.unescape_copy;
  KnownLength known;
  char *out = dst;
  char *const last = dst + size - 1;
  const char *s = src;
  for (;;) {
    // Invariant: out <= last.
    size_t left = size_t(last - out);
    if (block != 0 && left >= 16) {
      const auto *u = reinterpret_cast<const uint8_t *>(s);
      size_t n_known = known.at(u, 3 * block); // what the run needs
      run(out, u, u + n_known, last, decode.data());
      n_known = known.at(u, block);
      left = size_t(last - out);
      const size_t bulk = copy(out, u, n_known < left ? n_known : left);
      out += bulk;
      left -= bulk;
      s = reinterpret_cast<const char *>(u + bulk);
    }
    size_t n = 0;
    while (n < left && s[n] != '\\' && s[n] != '\0') {
      ++n;
      if (block != 0 && left - n >= 16)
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

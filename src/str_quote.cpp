// SPDX-License-Identifier: BSD-2-Clause
// Argument quoting: appends " NAME VALUE" to a command line in a fixed
// buffer, quoting the value so that a POSIX shell reads it back as one word,
// literally.
//
// Buffer terms used below: `last` is start + size - 1, the last place the
// terminating NUL may go; the room at a position is the number of bytes from
// there up to, not including, `last`. No path writes beyond `last`.
#include "vemox-string.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string.h>

namespace {

// Class bits of a value byte.
enum : uint8_t {
  kQuote = 1,     // special to the shell: the value is enclosed in double quotes
  kBackslash = 2, // still special inside double quotes: written with a backslash before it
  kRefuse = 4,    // cannot be written inside double quotes: the value is refused
  kHigh = 8,      // 0x80-0xFF: may start a multibyte character; the value is quoted
  kJoins = 16,    // may be read as the second byte of a character begun by a kHigh byte
};

// The quoting set: every character a POSIX shell treats specially in a word.
// Inside double quotes only $, backquote and backslash keep a meaning (and the
// double quote itself, which is refused), so those three are escaped there.
//
// Bytes 0x80-0xFF are never left bare: a shell that splits words by the
// locale's blanks (U+3000 in UTF-8, say) would split the value. Inside the
// quotes, a legacy multibyte locale (GBK, GB18030, Big5, Shift JIS) reads such
// a byte and the byte after it as one character, so a backslash written after
// it would no longer escape, and a digit after it can start a four-byte
// GB18030 character that swallows the closing quote. Where a kHigh byte meets
// a kJoins byte the quotes are closed and reopened ("") between the two.
constexpr std::array<uint8_t, 256> kQuoteClass = [] {
  std::array<uint8_t, 256> t{};
  for (uint8_t c : {' ', '\t', '\n', ';', '\'', '|', '(', ')', '[', ']',
                    '{', '}',  '&',  '<', '>',  '*', '?', '#', '~', '!'})
    t[c] = kQuote;
  for (uint8_t c : {'$', '`', '\\'})
    t[c] = kQuote | kBackslash | kJoins;
  for (int c = '0'; c <= '9'; ++c)
    t[size_t(c)] = kJoins;
  for (size_t c = 0x80; c < 0x100; ++c)
    t[c] = kHigh;
  t['"'] = kQuote | kRefuse;
  return t;
}();

constexpr int count_quoting_set()
{
  int n = 0;
  for (uint8_t k : kQuoteClass)
    n += (k & kQuote) != 0;
  return n;
}
static_assert(count_quoting_set() == 24);
static_assert(kQuoteClass['$'] == (kQuote | kBackslash | kJoins) && kQuoteClass['\\'] & kBackslash);
static_assert(kQuoteClass['"'] & kRefuse && kQuoteClass[0] == 0 && kQuoteClass['a'] == 0);
static_assert(kQuoteClass[0x80] == kHigh && kQuoteClass[0xFF] == kHigh &&
              kQuoteClass['7'] == kJoins);
static_assert(kQuoteClass['-'] == 0 && kQuoteClass['='] == 0);

// Writes the `len` bytes of `v` between double quotes, using at most `budget`
// bytes: a backslash before each $, backquote and backslash, and "" between a
// byte 0x80-0xFF and a digit, $, backquote or backslash after it. A value cut
// short stops before the first such unit (the "", the backslash and the byte)
// that does not fit whole, so the closing quote can never be escaped or joined
// to a character. `plain` says the value needs none of this. Returns the end
// of what it wrote.
char *copy_quoted(char *out, size_t budget, const char *v, size_t len, bool plain) noexcept
{
  if (len == 0) // also a null value
    return out;
  if (plain) {
    size_t n = len < budget ? len : budget;
    memcpy(out, v, n);
    return out + n;
  }
  const auto *p = reinterpret_cast<const uint8_t *>(v);
  const uint8_t *const end = p + len;
  const uint8_t *pending = p; // first byte not yet written; [pending, p) is written as it is
  bool after_high = false;    // the byte before p is 0x80-0xFF
  // Invariant: out + budget is where the closing quote goes.
  for (; p < end; ++p) {
    const uint8_t k = kQuoteClass[*p];
    const bool split = after_high && (k & kJoins);
    after_high = (k & kHigh) != 0;
    if (!split && !(k & kBackslash))
      continue;
    size_t n = size_t(p - pending);
    if (n > budget) {
      memcpy(out, pending, budget);
      return out + budget;
    }
    memcpy(out, pending, n);
    out += n;
    budget -= n;
    const size_t unit = (split ? 2 : 0) + ((k & kBackslash) ? 1 : 0) + 1;
    if (unit > budget)
      return out;
    if (split) {
      *out++ = '"';
      *out++ = '"';
    }
    if (k & kBackslash)
      *out++ = '\\';
    *out++ = char(*p);
    budget -= unit;
    pending = p + 1;
  }
  size_t n = size_t(end - pending);
  n = n < budget ? n : budget;
  memcpy(out, pending, n);
  return out + n;
}

char *add_argument(char *start, size_t size, const char *name, const char *value,
                   bool always) noexcept
{
  if (start == nullptr)
    return nullptr;
  if (size == 0)
    return start;

  // One scan of the value: its length and the union of its classes.
  size_t len = 0;
  uint8_t classes = 0;
  if (value != nullptr) {
    const auto *v = reinterpret_cast<const uint8_t *>(value);
    for (; v[len] != 0; ++len)
      classes |= kQuoteClass[v[len]];
  }
  if ((classes & kRefuse) || (len > 0 && value[len - 1] == '\\'))
    return start;

  char *const last = start + size - 1;
  if (size == 1) {
    *start = '\0';
    return start;
  }

  char *out = start;
  *out++ = ' ';
  size_t n = strnlen(name, size - 2);
  memcpy(out, name, n);
  out += n;
  if (out == last) {
    *out = '\0';
    return out;
  }
  *out++ = ' ';

  size_t room = size_t(last - out);
  // A leading = is quoted too: zsh expands a bare =word to a command's path.
  if (!always && len > 0 && !(classes & (kQuote | kHigh)) && value[0] != '=') {
    n = len < room ? len : room;
    memcpy(out, value, n);
    out += n;
    *out = '\0';
    return out;
  }
  if (room < 2) {
    *out = '\0';
    return last;
  }
  *out++ = '"';
  out = copy_quoted(out, room - 2, value, len, !(classes & (kBackslash | kHigh)));
  *out++ = '"';
  *out = '\0';
  return out;
}

} // namespace

extern "C" {

char *straddquoted(char *start, size_t size, const char *name, const char *value) noexcept
{
  return add_argument(start, size, name, value, false);
}

char *straddalwaysquoted(char *start, size_t size, const char *name, const char *value) noexcept
{
  return add_argument(start, size, name, value, true);
}

} // extern "C"

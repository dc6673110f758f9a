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
};

// The quoting set: every character a POSIX shell treats specially in a word.
// Inside double quotes only $, backquote and backslash keep a meaning (and the
// double quote itself, which is refused), so those three are escaped there.
constexpr std::array<uint8_t, 256> kQuoteClass = [] {
  std::array<uint8_t, 256> t{};
  for (uint8_t c : {' ', '\t', '\n', ';', '\'', '|', '(', ')', '[', ']',
                    '{', '}',  '&',  '<', '>',  '*', '?', '#', '~', '!'})
    t[c] = kQuote;
  for (uint8_t c : {'$', '`', '\\'})
    t[c] = kQuote | kBackslash;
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
static_assert(kQuoteClass['$'] == (kQuote | kBackslash) && kQuoteClass['\\'] & kBackslash);
static_assert(kQuoteClass['"'] & kRefuse && kQuoteClass[0] == 0 && kQuoteClass['a'] == 0);
static_assert(kQuoteClass[0x80] == 0 && kQuoteClass['-'] == 0 && kQuoteClass['='] == 0);

// Writes the `len` bytes of `v` between double quotes, with a backslash before
// each $, backquote and backslash, using at most `budget` bytes. A value cut
// short stops before the first byte or escape pair that does not fit whole,
// so the closing quote can never be escaped. Returns the end of what it wrote.
char *copy_quoted(char *out, size_t budget, const char *v, size_t len, bool escapes) noexcept
{
  if (len == 0)
    return out;
  if (!escapes) {
    size_t n = len < budget ? len : budget;
    memcpy(out, v, n);
    return out + n;
  }
  const char *const end = v + len;
  // Invariant: out + budget is where the closing quote goes.
  while (v < end) {
    const char *run = v;
    while (run < end && !(kQuoteClass[uint8_t(*run)] & kBackslash))
      ++run;
    size_t n = size_t(run - v);
    if (n > budget) {
      memcpy(out, v, budget);
      return out + budget;
    }
    memcpy(out, v, n);
    out += n;
    budget -= n;
    if (run == end || budget < 2)
      return out;
    out[0] = '\\';
    out[1] = *run;
    out += 2;
    budget -= 2;
    v = run + 1;
  }
  return out;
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
  if (!always && len > 0 && !(classes & kQuote)) {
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
  out = copy_quoted(out, room - 2, value, len, (classes & kBackslash) != 0);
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

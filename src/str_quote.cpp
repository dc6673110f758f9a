// SPDX-License-Identifier: BSD-2-Clause
// Argument quoting: appends " NAME VALUE" to a command line in a fixed
// buffer, quoting the value so that a POSIX shell reads it back as one word,
// literally, whatever the locale's charset.
//
// Buffer terms used below: `last` is start + size - 1, the last place the
// terminating NUL may go; the room at a position is the number of bytes from
// there up to, not including, `last`. No path writes beyond `last`.
//
// The quoted form. A shell that reads multibyte characters may take an ASCII
// byte as the second byte of a character begun by a byte 0x80-0xFF (backslash
// and backquote are trail bytes in GBK, Big5 and Shift JIS; Shift JIS and
// JOHAB show byte 0x5C as a currency sign, so a backslash there escapes
// nothing). The form therefore never relies on a backslash:
//  - the value goes between double quotes;
//  - a maximal run of $, backquote, backslash and ! goes between single
//    quotes instead ("...", ', the run, ', "..."), together with the bytes
//    0x80-0xFF directly before it, so that no lead byte is left in front of
//    a quote it could join. A single quote is a trail byte in no charset, and
//    single quotes also stop history expansion;
//  - a byte 0x81-0xFE followed by a digit starts a GB18030 four-byte
//    character: four bytes that complete the form where a character starts
//    (GB18030's boundaries, read from the value's start) are copied as one
//    unit;
//    otherwise the quotes are closed and reopened ("") between the byte and
//    the digit, so no quote written falls inside an unfinished character;
//  - a ^ directly after a newline gets "" before it: bash and zsh with
//    history on take a line that starts with ^ as a quick substitution of
//    the previous command line, whatever the quotes;
//  - before a double quote that the "" or the closing quote writes, text
//    ending in an unfinished EUC-TW four-byte character (0x8E, a byte
//    0xA1-0xB0, and at most one more byte 0xA1-0xFE) gets "${u+}" first: an
//    expansion that is empty whether u is set or not, which bash's decoder
//    takes as the end of the character instead of swallowing the quote.
// A value cut short is the quoted form of the longest prefix of the value
// whose quoted form fits, so every cut is as safe as a whole value.
#include "vemox-string.h"

#include <array>
#include <assert.h>
#include <cstddef>
#include <cstdint>
#include <string.h>

namespace {

// Class bits of a value byte.
enum : uint8_t {
  kQuote = 1,   // special to the shell: straddquoted quotes the value
  kRun = 2,     // still special inside double quotes: written in single quotes
  kRefuse = 4,  // cannot be written inside double quotes: the value is refused
  kHigh = 8,    // 0x80-0xFF: may start a multibyte character; the value is quoted
  kLead = 16,   // 0x81-0xFE: may start a GB18030 four-byte character
  kDigit = 32,  // its second and fourth byte
  kCaret = 64,  // ^: must not start a line of the form
  kTrail = 128, // 0x40-0x7E, 0x80-0xFE: can end a GB18030 two-byte character
};

// The quoting set: every character a POSIX shell, or a common option of one,
// treats specially in a word (zsh expands ^ with EXTENDED_GLOB and a word
// holding = with MAGIC_EQUAL_SUBST). Bytes 0x80-0xFF are never left bare: a
// shell that splits words at the locale's blanks (U+3000 in UTF-8, say)
// would split the value.
constexpr std::array<uint8_t, 256> kQuoteClass = [] {
  std::array<uint8_t, 256> t{};
  for (uint8_t c : {' ', '\t', '\n', ';', '\'', '|', '(', ')', '[', ']', '{',
                    '}', '&',  '<',  '>', '*',  '?', '#', '~', '^', '='})
    t[c] = kQuote;
  for (uint8_t c : {'$', '`', '\\', '!'})
    t[c] = kQuote | kRun;
  for (int c = '0'; c <= '9'; ++c)
    t[size_t(c)] = kDigit;
  for (size_t c = 0x80; c < 0x100; ++c)
    t[c] = kHigh | (c != 0x80 && c != 0xFF ? kLead : 0);
  t['"'] = kQuote | kRefuse;
  t['^'] = kQuote | kCaret;
  for (size_t c = 0x40; c < 0xFF; ++c)
    t[c] |= c != 0x7F ? kTrail : 0;
  return t;
}();

constexpr int count_quoting_set()
{
  int n = 0;
  for (uint8_t k : kQuoteClass)
    n += (k & kQuote) != 0;
  return n;
}
static_assert(count_quoting_set() == 26);
static_assert(kQuoteClass['$'] == (kQuote | kRun) && kQuoteClass['!'] & kRun);
static_assert(kQuoteClass['"'] & kRefuse && kQuoteClass[0] == 0 && kQuoteClass['a'] == kTrail);
static_assert(kQuoteClass[0x80] == (kHigh | kTrail) && kQuoteClass[0xFF] == kHigh &&
              kQuoteClass[0x81] == (kHigh | kLead | kTrail) && kQuoteClass['7'] == kDigit &&
              kQuoteClass[0x7F] == 0 && kQuoteClass['\\'] == (kQuote | kRun | kTrail));
static_assert(kQuoteClass['-'] == 0 && kQuoteClass['='] == kQuote && kQuoteClass['^'] & kQuote);

constexpr bool is(uint8_t c, uint8_t k)
{
  return (kQuoteClass[c] & k) != 0;
}

// Where the quoted form goes: counted, and stored too when `out` is not null
// (an area known to be large enough). The last three bytes are kept for the
// EUC-TW check.
class Sink {
public:
  explicit Sink(char *out) noexcept : out_(out) {}
  void put(uint8_t c) noexcept
  {
    tail_ = (tail_ << 8 | c) & 0xFFFFFF;
    ++len_;
    if (out_ != nullptr)
      *out_++ = char(c);
  }
  void put(const char *s) noexcept
  {
    for (; *s != 0; ++s)
      put(uint8_t(*s));
  }
  void copy(const uint8_t *p, size_t n) noexcept
  {
    if (n >= 3) {
      len_ += n - 3;
      if (out_ != nullptr) {
        memcpy(out_, p, n - 3);
        out_ += n - 3;
      }
      p += n - 3;
      n = 3;
    }
    for (size_t i = 0; i < n; ++i)
      put(p[i]);
  }
  // The text so far ends in an unfinished EUC-TW four-byte character.
  bool ends_unfinished() const noexcept
  {
    const uint32_t b0 = tail_ >> 16, b1 = tail_ >> 8 & 0xFF, b2 = tail_ & 0xFF;
    auto in = [](uint32_t c, uint32_t lo, uint32_t hi) { return c >= lo && c <= hi; };
    return (b1 == 0x8E && in(b2, 0xA1, 0xB0)) ||
           (b0 == 0x8E && in(b1, 0xA1, 0xB0) && in(b2, 0xA1, 0xFE));
  }
  size_t len() const noexcept { return len_; }

private:
  char *out_;
  size_t len_ = 0;
  uint32_t tail_ = 0; // the last three bytes put, the latest lowest
};

// The quoted form of a value read byte by byte: feed(i) takes value byte i,
// finish(k) ends the form for the prefix of k bytes fed so far. Decisions
// that depend on bytes not yet fed are held as `pending`, so a copy of the
// state can be finished at any point to measure that prefix's form, and the
// writer and the measurement run the same code.
class Quoter {
public:
  Quoter(const uint8_t *v, char *out) noexcept : v_(v), out_(out) { out_.put('"'); }

  // Takes the bytes from `i` up to `end` and returns where it stopped.
  // Bytes that need no decision are copied as one block.
  size_t feed_some(size_t i, size_t end) noexcept
  {
    if (!in_run_ && pending_ == Pending::kNone) {
      size_t j = i;
      while (j < end && !is(v_[j], kRun | kHigh | kCaret))
        ++j;
      if (j > i) {
        out_.copy(v_ + i, j - i);
        return j;
      }
    }
    feed(i);
    return i + 1;
  }

  void feed(size_t i) noexcept
  {
    const uint8_t c = v_[i];
    step(i);
    // Where GB18030's characters start, read from the value's start: a
    // byte after a lead byte that starts a character is its second byte
    // when it can be one (or a digit, which step() took care of).
    const bool starts = !lead_open_ || !is(c, kTrail | kDigit);
    lead_open_ = starts && is(c, kLead);
  }

private:
  void step(size_t i) noexcept
  {
    const uint8_t c = v_[i];
    if (in_run_) {
      if (is(c, kRun)) {
        out_.put(c);
        return;
      }
      out_.put("'\"");
      in_run_ = false;
    }
    switch (pending_) {
    case Pending::kLeadDigit: // lead at i - 2, digit at i - 1
      if (is(c, kLead)) {
        pending_ = Pending::kLeadDigitLead;
        return;
      }
      split(i - 2);
      pending_ = Pending::kNone;
      break;
    case Pending::kLeadDigitLead: // lead, digit, lead at i - 3 .. i - 1
      if (is(c, kDigit)) {
        out_.copy(v_ + i - 3, 4);
        pending_ = Pending::kNone;
        return;
      }
      split(i - 3);
      pending_ = Pending::kHigh; // the second lead starts a run of its own
      high_ = i - 1;
      break;
    case Pending::kHigh:
    case Pending::kNone:
      break;
    }
    if (pending_ == Pending::kHigh) { // bytes 0x80-0xFF from high_ to i - 1
      if (is(c, kHigh))
        return;
      if (is(c, kRun)) {
        open_run(high_, i);
      } else if (is(c, kDigit) && is(v_[i - 1], kLead)) {
        out_.copy(v_ + high_, i - 1 - high_);
        if (lead_open_) {
          pending_ = Pending::kLeadDigit; // may start a four-byte character
        } else {
          split(i - 1); // the second byte of a character: no form starts there
          pending_ = Pending::kNone;
        }
      } else {
        out_.copy(v_ + high_, i + 1 - high_);
      }
      if (pending_ == Pending::kHigh)
        pending_ = Pending::kNone;
      return;
    }
    if (is(c, kRun)) {
      open_run(i, i);
    } else if (is(c, kHigh)) {
      pending_ = Pending::kHigh;
      high_ = i;
    } else {
      if (c == '^' && i > 0 && v_[i - 1] == '\n')
        out_.put("\"\""); // no line starts with ^
      out_.put(c);
    }
  }

public:
  void finish(size_t k) noexcept
  {
    if (in_run_)
      out_.put("'\"");
    switch (pending_) {
    case Pending::kHigh:
      out_.copy(v_ + high_, k - high_);
      break;
    case Pending::kLeadDigit:
      split(k - 2);
      break;
    case Pending::kLeadDigitLead:
      split(k - 3);
      out_.put(v_[k - 1]);
      break;
    case Pending::kNone:
      break;
    }
    close_quote();
  }

  // The bytes of the form so far: after finish(), all of it; before, what
  // the form of the prefix fed so far is bound to take, whatever comes.
  size_t len() const noexcept { return out_.len(); }

private:
  enum class Pending : uint8_t {
    kNone,
    kHigh,          // bytes 0x80-0xFF from high_ on, not yet known to stand before a run
    kLeadDigit,     // a lead byte and a digit, not yet known to start a four-byte form
    kLeadDigitLead, // and a third byte that can continue it
  };

  // Closes the double quotes, opens single quotes and writes the bytes
  // 0x80-0xFF at [from, run) and the run byte at `run`.
  void open_run(size_t from, size_t run) noexcept
  {
    out_.put("\"'");
    out_.copy(v_ + from, run + 1 - from);
    in_run_ = true;
  }
  // A lead byte at `at` and the digit after it, with "" between them.
  void split(size_t at) noexcept
  {
    out_.put(v_[at]);
    close_quote();
    out_.put('"');
    out_.put(v_[at + 1]);
  }
  void close_quote() noexcept
  {
    if (out_.ends_unfinished())
      out_.put("${u+}");
    out_.put('"');
  }

  const uint8_t *v_;
  Sink out_;
  size_t high_ = 0;
  Pending pending_ = Pending::kNone;
  bool in_run_ = false;
  bool lead_open_ = false; // the last byte is a lead byte that starts a character
};

// The longest prefix of the `len` bytes at `v` whose quoted form takes at
// most `room` bytes (the empty prefix's form "" always does: room >= 2). The
// form of a longer prefix can be shorter (a completed four-byte form needs
// no "", a completed EUC-TW character no ${u+}), so each prefix is measured,
// by finishing a copy of the state, until what is committed already exceeds
// the room: linear in the room.
size_t fitting_prefix(const uint8_t *v, size_t len, size_t room) noexcept
{
  Quoter q(v, nullptr);
  size_t best = 0;
  for (size_t k = 1; k <= len && q.len() + 1 <= room; ++k) {
    q.feed(k - 1);
    Quoter end = q;
    end.finish(k);
    if (end.len() <= room)
      best = k;
  }
  return best;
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

  const size_t room = size_t(last - out);
  if (!always && len > 0 && !(classes & (kQuote | kHigh))) {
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
  if (!(classes & (kRun | kHigh | kCaret))) { // the quotes around the bytes as they are
    n = len < room - 2 ? len : room - 2;
    *out++ = '"';
    if (n > 0) // a null value is empty
      memcpy(out, value, n);
    out += n;
    *out++ = '"';
    *out = '\0';
    return out;
  }
  // The form takes at most 5 bytes a value byte (a lone $ becomes "'$'")
  // and 7 more (the quotes, a last ${u+}): within that the whole value is
  // written at once, otherwise its form is measured first.
  const auto *v = reinterpret_cast<const uint8_t *>(value);
  size_t k = len;
  if (room < 7 || len > (room - 7) / 5) {
    Quoter whole(v, nullptr);
    for (size_t i = 0; i < len;)
      i = whole.feed_some(i, len);
    whole.finish(len);
    if (whole.len() > room)
      k = fitting_prefix(v, len, room);
  }
  Quoter q(v, out);
  for (size_t i = 0; i < k;)
    i = q.feed_some(i, k);
  q.finish(k);
  assert(q.len() <= room);
  out += q.len();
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

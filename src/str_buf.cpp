// SPDX-License-Identifier: BSD-2-Clause
// The string buffer: a record at the front of caller storage, its text behind
// it until the text outgrows that storage and moves to a heap block. Every
// write goes through one formatted append (append_v), which formats straight
// into the free room and grows through sbuf_grow_end only when the text did
// not fit.
#include "vemox-string.h"

#include "bounded_out.h"
#include "chars.h"
#include "fatal.h"
#include "sbuf_record.h"

#include <assert.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cstddef>
#include <type_traits>

// The record is six machine words in the order the header gives; callers size
// their storage by sizeof(sbuf), and the inline text starts right behind it.
static_assert(std::is_standard_layout_v<sbuf> && std::is_trivial_v<sbuf>);
static_assert(sizeof(sbuf) == 6 * sizeof(void *));
static_assert(offsetof(sbuf, buf) == 0 * sizeof(void *));
static_assert(offsetof(sbuf, pos) == 1 * sizeof(void *));
static_assert(offsetof(sbuf, end) == 2 * sizeof(void *));
static_assert(offsetof(sbuf, size) == 3 * sizeof(void *));
static_assert(offsetof(sbuf, init_buf) == 4 * sizeof(void *));
static_assert(offsetof(sbuf, init_size) == 5 * sizeof(void *));
static_assert(sizeof(size_t) == sizeof(void *));

namespace {

using vemox::block_size;
using vemox::BoundedOut;
using vemox::in_caller_storage;
using vemox::kDeclined;
using vemox::well_formed;

// Each growth adds at least this many bytes (and exactly the request when it
// is larger): additive, so many short appends cost few reallocations while
// one long append takes only what it needs.
constexpr size_t kMinGrowth = 256;

inline size_t free_room(const sbuf *sb) noexcept
{
  return size_t(sb->end - sb->pos);
}

// An empty text in the caller's storage: the state sbuf_init_buf leaves.
void init_empty(sbuf *sb, size_t init_size) noexcept
{
  char *text = reinterpret_cast<char *>(sb) + sizeof(sbuf);
  sb->buf = text;
  sb->pos = text;
  sb->end = text + init_size;
  sb->size = init_size;
  sb->init_buf = text;
  sb->init_size = init_size;
  text[0] = '\0';
}

enum class Grow : bool {
  kWhenShort, // only when the request does not fit below the free room
  kAlways,    // capacity requests: grow without looking at the free room
};

// The growth step: makes the free room exceed `request` bytes at pos by adding
// max(request, 256) to the capacity. The first growth moves the text from the
// caller's storage (which keeps what it held) to a heap block; later ones
// resize that block. pos keeps its distance from buf. Out of memory is fatal.
[[gnu::noinline]] void sbuf_grow_end(sbuf *sb, size_t request,
                                     Grow when = Grow::kWhenShort) noexcept
{
  if (when == Grow::kWhenShort && request < free_room(sb))
    return;
  size_t used = size_t(sb->pos - sb->buf);
  size_t increment = request > kMinGrowth ? request : kMinGrowth;
  size_t new_size = sb->size + increment;
  char *p = nullptr;
  if (new_size > sb->size) { // a wrapped size counts as exhausted memory
    if (in_caller_storage(sb)) {
      p = static_cast<char *>(malloc(block_size(new_size)));
      if (p != nullptr) {
        // Carry everything up to and including the NUL at pos, so bytes
        // formatted after an embedded NUL survive and the trims, which scan
        // back from pos, read what was written. A longer text written through
        // sbuf_raw_str is carried up to its own NUL.
        size_t keep = strnlen(sb->buf, sb->size);
        keep = (keep > used ? keep : used) + 1;
        memcpy(p, sb->buf, keep < sb->size ? keep : sb->size);
      }
    } else if (new_size <= block_size(sb->size)) {
      p = sb->buf; // within the reserve
    } else {
      p = static_cast<char *>(realloc(sb->buf, block_size(new_size)));
    }
  }
  VEMOX_CHECK(p, "str_buf", __LINE__, "p");
  sb->buf = p;
  sb->pos = p + used;
  sb->end = p + new_size;
  sb->size = new_size;
}

// ---- formatting ----
//
// Most appends use a handful of plain conversions. quick_format produces
// those itself, byte for byte as vsnprintf does, and declines everything
// else before the caller falls back to vsnprintf: a flag, a width or a
// precision, a length modifier other than l, ll and z, a conversion other
// than s d i u x X c %, a null %s (glibc prints "(null)") and a text whose
// length would exceed INT_MAX (vsnprintf fails with EOVERFLOW).

template <unsigned Base, class U>
inline void put_unsigned(BoundedOut &out, U v, bool upper) noexcept
{
  out.put_digits<Base>(v, upper);
}

template <class S>
inline void put_signed(BoundedOut &out, S v) noexcept
{
  using U = std::make_unsigned_t<S>;
  if (v < 0) {
    out.put('-');
    put_unsigned<10>(out, U(U(0) - U(v)), false);
  } else {
    put_unsigned<10>(out, U(v), false);
  }
}

enum class Length { kNone, kL, kLl, kZ };

int quick_format(char *dst, size_t room, const char *fmt, va_list ap) noexcept
{
  BoundedOut out(dst, room);
  const char *f = fmt;
  for (;;) {
    const char *lit = f;
    while (*f != '%' && *f != '\0')
      ++f;
    if (f != lit)
      out.put(lit, size_t(f - lit));
    if (*f == '\0')
      return out.finish();
    ++f; // past '%'
    Length len = Length::kNone;
    if (*f == 'l') {
      ++f;
      len = Length::kL;
      if (*f == 'l') {
        ++f;
        len = Length::kLl;
      }
    } else if (*f == 'z') {
      ++f;
      len = Length::kZ;
    }
    const char conv = *f++;
    switch (conv) {
    case 's': {
      if (len != Length::kNone)
        return kDeclined;
      const char *s = va_arg(ap, const char *);
      if (s == nullptr)
        return kDeclined;
      out.put_string(s);
      break;
    }
    case 'c':
      if (len != Length::kNone)
        return kDeclined;
      out.put(char(va_arg(ap, int)));
      break;
    case '%':
      if (len != Length::kNone)
        return kDeclined;
      out.put('%');
      break;
    case 'd':
    case 'i':
      // Both switches on len cover the four Lengths: no default is taken.
      switch (len) {
      case Length::kNone:
        put_signed(out, va_arg(ap, int));
        break;
      case Length::kL:
        put_signed(out, va_arg(ap, long));
        break;
      case Length::kLl:
        put_signed(out, va_arg(ap, long long));
        break;
      case Length::kZ:
        put_signed(out, va_arg(ap, std::make_signed_t<size_t>));
        break;
      }
      break;
    case 'u':
    case 'x':
    case 'X': {
      const bool upper = conv == 'X';
      auto put = [&](auto v) {
        if (conv == 'u')
          put_unsigned<10>(out, v, false);
        else
          put_unsigned<16>(out, v, upper);
      };
      switch (len) {
      case Length::kNone:
        put(va_arg(ap, unsigned));
        break;
      case Length::kL:
        put(va_arg(ap, unsigned long));
        break;
      case Length::kLl:
        put(va_arg(ap, unsigned long long));
        break;
      case Length::kZ:
        put(va_arg(ap, size_t));
        break;
      }
      break;
    }
    default:
      return kDeclined;
    }
  }
}

// Formats into dst of `room` bytes exactly as vsnprintf(dst, room, fmt, ap)
// does, and returns its result. `ap` may be used up; `spare`, a list holding
// the same arguments, is only copied (when the quick path declines).
inline int format_into(char *dst, size_t room, const char *fmt, va_list ap, va_list spare) noexcept
{
  int n = quick_format(dst, room, fmt, ap);
  if (__builtin_expect(n == kDeclined, 0)) {
    va_list again;
    va_copy(again, spare);
    n = vsnprintf(dst, room, fmt, again);
    va_end(again);
  }
  return n;
}

// The slow half of append_v: the first pass failed (n < 0), or the text of n
// characters and its NUL did not fit. Grows and formats again from a copy of
// `again`, which stays untouched, over the truncated first pass.
[[gnu::noinline, gnu::cold]] int append_again(sbuf *sb, const char *fmt, va_list again,
                                              int n) noexcept
{
  if (n >= 0) {
    sbuf_grow_end(sb, size_t(n) + 1);
    size_t room = free_room(sb);
    va_list pass;
    va_copy(pass, again);
    n = format_into(sb->pos, room, fmt, pass, again);
    va_end(pass);
    // Both passes see the same arguments, so the text fits now; should it
    // not (an argument that pointed into the old storage), keep pos < end.
    if (n >= 0 && size_t(n) >= room)
      n = int(room - 1);
  }
  if (n < 0) {
    // The formatter failed: drop whatever partial output it left.
    *sb->pos = '\0';
    return n;
  }
  sb->pos += n;
  return n;
}

// The one append primitive. One formatting pass straight into the free room,
// with `first`, which it may use up; only a text that did not fit costs a
// growth and a second pass, from `again`. Both lists hold the same arguments:
// variadic callers va_start both, sbuf_vappend passes a va_copy of the
// caller's list and the list itself, which is therefore never consumed.
[[gnu::always_inline]] inline int append_v(sbuf *sb, const char *fmt, va_list first,
                                           va_list again) noexcept
{
  size_t room = free_room(sb);
  int n = format_into(sb->pos, room, fmt, first, again);
  if (__builtin_expect(n < 0 || size_t(n) >= room, 0))
    return append_again(sb, fmt, again, n);
  sb->pos += n;
  return n;
}

// Starts the two argument lists append_v takes, in a variadic function.
#define VEMOX_APPEND_VA(result, sb, fmt)                                                           \
  do {                                                                                             \
    va_list first_, again_;                                                                        \
    va_start(first_, fmt);                                                                         \
    va_start(again_, fmt);                                                                         \
    (result) = append_v(sb, fmt, first_, again_);                                                  \
    va_end(again_);                                                                                \
    va_end(first_);                                                                                \
  } while (0)

// append_v with variable arguments, for the fixed formats used internally.
[[gnu::format(printf, 2, 3)]] int append_f(sbuf *sb, const char *fmt, ...) noexcept
{
  int n;
  VEMOX_APPEND_VA(n, sb, fmt);
  return n;
}

// The kept text after a trim is [from, to): terminates it, moves it to buf if
// it does not start there, and puts pos on its NUL.
void keep_range(sbuf *sb, char *from, char *to) noexcept
{
  size_t len = size_t(to - from);
  *to = '\0';
  if (from != sb->buf)
    memmove(sb->buf, from, len + 1);
  sb->pos = sb->buf + len;
}

} // namespace

extern "C" {

// ---- record and lifecycle ----

void sbuf_init_buf(sbuf **sbp, void *storage, size_t sz) noexcept
{
  sbuf *sb = static_cast<sbuf *>(storage);
  VEMOX_CHECK(sz > sizeof(*sb), "str_buf", __LINE__, "sz > sizeof(*sb)");
  assert(sbp != nullptr && storage != nullptr);
  assert(reinterpret_cast<uintptr_t>(storage) % alignof(sbuf) == 0);
  *sbp = sb;
  init_empty(sb, sz - sizeof(*sb));
}

char *sbuf_str(const sbuf *sb) noexcept
{
  if (sb == nullptr)
    return nullptr;
  assert(well_formed(sb));
  return sb->buf;
}

char *sbuf_raw_str(sbuf *sb, size_t size) noexcept
{
  assert(well_formed(sb));
  if (size != 0)
    sbuf_make_size(sb, size);
  return sb->buf;
}

int sbuf_empty(const sbuf *sb) noexcept
{
  assert(well_formed(sb));
  return sb->buf[0] == '\0';
}

size_t sbuf_len(const sbuf *sb) noexcept
{
  assert(well_formed(sb));
  return strlen(sb->buf);
}

int sbuf_cmp(const sbuf *a, const sbuf *b) noexcept
{
  if (a == nullptr)
    return b == nullptr ? 0 : -1;
  if (b == nullptr)
    return 1;
  assert(well_formed(a) && well_formed(b));
  return strcmp(a->buf, b->buf);
}

void sbuf_make_size(sbuf *sb, size_t size) noexcept
{
  assert(well_formed(sb));
  if (size > sb->size)
    sbuf_grow_end(sb, size - sb->size, Grow::kAlways);
}

void sbuf_reset(sbuf *sb) noexcept
{
  assert(well_formed(sb));
  if (!in_caller_storage(sb))
    free(sb->buf);
  init_empty(sb, sb->init_size);
}

void sbuf_free(sbuf *sb) noexcept
{
  sbuf_reset(sb);
}

void sbuf_cleanup(sbuf **sbp) noexcept
{
  // A variable still null (an early exit before sbuf_init_buf) has nothing
  // to release.
  if (sbp != nullptr && *sbp != nullptr)
    sbuf_reset(*sbp);
}

// ---- formatted appending ----

int sbuf_vappend(sbuf *sb, const char *fmt, va_list ap) noexcept
{
  assert(well_formed(sb));
  va_list first;
  va_copy(first, ap);
  int n = append_v(sb, fmt, first, ap);
  va_end(first);
  return n;
}

int sbuf_append(sbuf *sb, const char *fmt, ...) noexcept
{
  assert(well_formed(sb));
  int n;
  VEMOX_APPEND_VA(n, sb, fmt);
  return n;
}

int sbuf_indent_append(sbuf *sb, int level, const char *fmt, ...) noexcept
{
  assert(well_formed(sb));
  for (int i = 0; i < level; ++i)
    append_f(sb, "  ");
  int n;
  VEMOX_APPEND_VA(n, sb, fmt);
  return n;
}

int sbuf_replace_suffix(sbuf *sb, const char *suffix) noexcept
{
  assert(well_formed(sb));
  // A suffix longer than INT_MAX cannot be appended (its length is no int
  // result): refused before anything grows or is cut.
  const size_t n = strlen(suffix);
  if (n > size_t(INT_MAX))
    return 0;
  // Room for the suffix is reserved at pos, before the cut, dot or not; the
  // append below then always fits.
  sbuf_grow_end(sb, n);
  char *dot = strrchr(sb->buf, '.');
  if (dot == nullptr)
    return 0;
  *dot = '\0';
  sb->pos = dot;
  return append_f(sb, "%s", suffix);
}

int sbuf_vprintf(sbuf *sb, const char *fmt, va_list ap) noexcept
{
  sbuf_reset(sb);
  return sbuf_vappend(sb, fmt, ap);
}

int sbuf_printf(sbuf *sb, const char *fmt, ...) noexcept
{
  sbuf_reset(sb);
  int n;
  VEMOX_APPEND_VA(n, sb, fmt);
  return n;
}

int sbuf_cpy(sbuf *sb, const char *s) noexcept
{
  return sbuf_printf(sb, "%s", s);
}

// ---- trimming and stripping ----

void sbuf_rtrim(sbuf *sb) noexcept
{
  assert(well_formed(sb));
  char *text = sb->buf;
  char *end = text + strlen(text);
  // Invariant: [text, end) is what is kept so far.
  while (end > text && vemox::is_space(uint8_t(end[-1])))
    *--end = '\0';
  sb->pos = end;
}

void sbuf_trim(sbuf *sb) noexcept
{
  assert(well_formed(sb));
  char *from = sb->buf;
  while (vemox::is_space(uint8_t(*from)))
    ++from;
  // The trailing scan starts at pos, not at the first NUL, and stops at the
  // kept text's start.
  char *to = sb->pos;
  while (to > from && vemox::is_space(uint8_t(to[-1])))
    --to;
  if (to <= from) {
    sb->buf[0] = '\0';
    sb->pos = sb->buf;
    return;
  }
  keep_range(sb, from, to);
}

// Both strips trim first with sbuf_trim and then again with sbuf_rtrim. The
// second pass is not redundant: sbuf_trim's trailing scan starts at pos, which
// lies past an embedded NUL when a zero character was formatted into the
// text, while the text the readers see (and the checks below look at) ends at
// that NUL. sbuf_rtrim trims the end of that visible text and puts pos on its
// NUL, so the last character looked at is the visible one.
void sbuf_strip_quotes(sbuf *sb) noexcept
{
  sbuf_trim(sb);
  sbuf_rtrim(sb);
  size_t len = sbuf_len(sb);
  if (len < 2)
    return;
  char first = sb->buf[0];
  if (first == sb->buf[len - 1] && (first == '"' || first == '\''))
    keep_range(sb, sb->buf + 1, sb->buf + len - 1);
}

void sbuf_strip_newline(sbuf *sb) noexcept
{
  sbuf_trim(sb);
  sbuf_rtrim(sb);
  // The trims already removed a trailing newline wherever the locale counts
  // it as white space (every locale glibc ships does); what follows acts only
  // in a locale whose space class lacks it. There the newline is removed only
  // when it ends a line of text, behind at least one other character: a text
  // that is just "\n" is kept whole (the same two-character minimum as for
  // the quotes).
  size_t len = sbuf_len(sb);
  if (len >= 2 && sb->buf[len - 1] == '\n') {
    sb->buf[len - 1] = '\0';
    sb->pos = sb->buf + len - 1;
  }
}

} // extern "C"

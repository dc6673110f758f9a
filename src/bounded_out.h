// SPDX-License-Identifier: BSD-2-Clause
// The string buffer's formatter output: digits of integers, and an output
// bounded like vsnprintf's. Used by src/str_buf.cpp; a header of its own so
// the white-box tests reach BoundedOut at every capacity.
#ifndef VEMOX_BOUNDED_OUT_H
#define VEMOX_BOUNDED_OUT_H

#include "copy.h"

#include <limits.h>
#include <stddef.h>
#include <string.h>

#include <array>

namespace vemox {

// The quick formatter's result when it did not format: vsnprintf must.
constexpr int kDeclined = -2;

// Two decimal digits for each value 0 to 99.
inline constexpr std::array<char, 200> kDecimalPairs = [] {
  std::array<char, 200> t{};
  for (size_t v = 0; v < 100; ++v) {
    t[2 * v] = char('0' + v / 10);
    t[2 * v + 1] = char('0' + v % 10);
  }
  return t;
}();
static_assert(kDecimalPairs[0] == '0' && kDecimalPairs[19] == '9' && kDecimalPairs[198] == '9');

template <unsigned Base, class U>
constexpr unsigned digit_count(U v) noexcept
{
  unsigned n = 1;
  for (; v >= Base; v /= Base)
    ++n;
  return n;
}
static_assert(digit_count<10>(0u) == 1 && digit_count<10>(99u) == 2 && digit_count<10>(100u) == 3);
static_assert(digit_count<16>(0xffu) == 2 && digit_count<10>(~0ull) == 20);

// Writes the digits of v backwards, ending just before `end`.
template <unsigned Base, class U>
inline void write_digits(char *end, U v, bool upper) noexcept
{
  if constexpr (Base == 10) {
    for (; v >= 100; v /= 100) {
      end -= 2;
      memcpy(end, &kDecimalPairs[2 * size_t(v % 100)], 2);
    }
    if (v >= 10) {
      end -= 2;
      memcpy(end, &kDecimalPairs[2 * size_t(v)], 2);
    } else {
      *--end = char('0' + unsigned(v));
    }
  } else {
    const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    do {
      *--end = digits[v % Base];
      v /= Base;
    } while (v != 0);
  }
}

// Output bounded like vsnprintf(dst, room, ...): at most room - 1 bytes are
// stored and the count covers the whole text. room >= 1.
// While any room is left, the count equals the bytes stored, which are fewer
// than room; so the INT_MAX checks on the paths that store (and find room)
// can only fire with a room beyond 2 GiB. The tests reach the others, on a
// cut text, with a count made large by put(bytes, len).
class BoundedOut {
public:
  BoundedOut(char *dst, size_t room) noexcept : w_(dst), last_(dst + room - 1) {}

  void put(const char *s, size_t len) noexcept
  {
    size_t left = size_t(last_ - w_);
    size_t k = len < left ? len : left;
    vemox::copy_bytes(w_, s, k);
    w_ += k;
    if (len > size_t(INT_MAX) - count_)
      too_long_ = true;
    else
      count_ += len;
  }
  // The digits of v in base 10 or 16, written in place when they fit.
  template <unsigned Base, class U>
  void put_digits(U v, bool upper) noexcept
  {
    const unsigned n = digit_count<Base>(v);
    if (n <= size_t(last_ - w_)) {
      write_digits<Base>(w_ + n, v, upper);
      w_ += n;
      if (++count_ + n - 1 > size_t(INT_MAX)) // only with a room beyond 2 GiB
        too_long_ = true;
      else
        count_ += n - 1;
      return;
    }
    // Cut short: store what fits of the digits from a scratch copy.
    static_assert(3 * sizeof(U) <= 24);
    char tmp[24];
    write_digits<Base>(tmp + n, v, upper);
    const size_t left = size_t(last_ - w_);
    vemox::copy_short(w_, tmp, left < 16 ? left : 16); // left < n <= 20, so at most 19 bytes...
    if (left > 16)
      vemox::copy_short(w_ + 16, tmp + 16, left - 16); // ...in two pieces
    w_ += left;
    count_ += n; // n <= 20 and the text was cut: far below INT_MAX unless too long already
    if (count_ > size_t(INT_MAX))
      too_long_ = true;
  }
  // A NUL-terminated string: short ones are copied while they are measured.
  void put_string(const char *s) noexcept
  {
    size_t left = size_t(last_ - w_);
    size_t i = 0;
    for (; i < 16 && i < left; ++i) {
      if (s[i] == '\0') {
        w_ += i;
        count_ += i;                  // i < 16 and count_ + left fits: no overflow question yet
        if (count_ > size_t(INT_MAX)) // only with a room beyond 2 GiB
          too_long_ = true;
        return;
      }
      w_[i] = s[i];
    }
    w_ += i;
    if (i > size_t(INT_MAX) - count_) // i > 0 needs room left: only with a room beyond 2 GiB
      too_long_ = true;
    else
      count_ += i;
    put(s + i, strlen(s + i));
  }
  void put(char c) noexcept
  {
    if (w_ < last_)
      *w_++ = c;
    if (++count_ > size_t(INT_MAX))
      too_long_ = true;
  }
  // Terminates the stored text and returns the count, or `kDeclined` when the
  // text would be too long for an int result.
  int finish() noexcept
  {
    *w_ = '\0';
    return too_long_ ? kDeclined : int(count_);
  }

private:
  char *w_;
  char *const last_;
  size_t count_ = 0;
  bool too_long_ = false;
};

} // namespace vemox

#endif

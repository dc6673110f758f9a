// SPDX-License-Identifier: BSD-2-Clause
// Backward substring search in linear time: the last occurrence of a needle
// in a bounded text, found by the two-way algorithm (Crochemore and Perrin)
// run on the reversed text and the reversed needle. Constant extra space, at
// most about 2n byte comparisons for a text of n bytes, whatever the needle.
#ifndef VEMOX_TWO_WAY_H
#define VEMOX_TWO_WAY_H

#include <stddef.h>
#include <stdint.h>

namespace vemox {

// The bytes of [p, p + len) read from the end: at(0) is p[len - 1].
class Reversed {
public:
  constexpr Reversed(const char *p, size_t len) noexcept : last_(p + len - 1) {}
  uint8_t at(size_t i) const noexcept { return uint8_t(*(last_ - i)); }

private:
  const char *last_;
};

// Critical factorization of x (m >= 1 bytes): the start of the right half,
// the shorter of the two maximal suffixes (one per byte order), and the period
// of that suffix in *period.
inline size_t critical_factorization(const Reversed &x, size_t m, size_t *period) noexcept
{
  size_t start[2], per[2];
  for (int order = 0; order < 2; ++order) {
    // ms: index of the last byte before the candidate suffix (SIZE_MAX when
    // the suffix is the whole needle); j + k is the byte being compared with
    // ms + k; p is the period of the suffix seen so far.
    size_t ms = SIZE_MAX, j = 0, k = 1, p = 1;
    while (j + k < m) {
      const uint8_t a = x.at(j + k), b = x.at(ms + k);
      if (order == 0 ? a < b : a > b) {
        j += k;
        k = 1;
        p = j - ms;
      } else if (a == b) {
        if (k != p) {
          ++k;
        } else {
          j += p;
          k = 1;
        }
      } else {
        ms = j++;
        k = p = 1;
      }
    }
    start[order] = ms + 1;
    per[order] = p;
  }
  const int pick = start[0] >= start[1] ? 0 : 1;
  *period = per[pick];
  return start[pick];
}

// First start j of x (m bytes) in t (n bytes), both read through Reversed,
// or SIZE_MAX. 1 <= m <= n.
inline size_t two_way_first(const Reversed &t, size_t n, const Reversed &x, size_t m) noexcept
{
  size_t period;
  const size_t split = critical_factorization(x, m, &period);
  bool periodic = period + split <= m;
  for (size_t i = 0; periodic && i < split; ++i)
    periodic = x.at(i) == x.at(i + period);

  if (periodic) {
    // The left half repeats with the period: after a full right-half match
    // that fails on the left, the next period's worth of the right half is
    // known to match already (`memory` bytes).
    size_t memory = 0;
    for (size_t j = 0; n - j >= m;) {
      size_t i = split > memory ? split : memory;
      while (i < m && x.at(i) == t.at(i + j))
        ++i;
      if (i < m) {
        j += i - split + 1;
        memory = 0;
        continue;
      }
      i = split;
      while (i > memory && x.at(i - 1) == t.at(i - 1 + j))
        --i;
      if (i <= memory)
        return j;
      j += period;
      memory = m - period;
    }
  } else {
    // The halves differ: any mismatch allows the longest shift.
    period = (split > m - split ? split : m - split) + 1;
    for (size_t j = 0; n - j >= m;) {
      size_t i = split;
      while (i < m && x.at(i) == t.at(i + j))
        ++i;
      if (i < m) {
        j += i - split + 1;
        continue;
      }
      i = split;
      while (i > 0 && x.at(i - 1) == t.at(i - 1 + j))
        --i;
      if (i == 0)
        return j;
      j += period;
    }
  }
  return SIZE_MAX;
}

// Start of the last occurrence of needle[0, m) that lies wholly in s[0, n),
// or SIZE_MAX. Reads only s[0, n). 1 <= m.
inline size_t last_occurrence(const char *s, size_t n, const char *needle, size_t m) noexcept
{
  if (m > n)
    return SIZE_MAX;
  const size_t j = two_way_first(Reversed(s, n), n, Reversed(needle, m), m);
  return j == SIZE_MAX ? SIZE_MAX : n - j - m;
}

} // namespace vemox

#endif

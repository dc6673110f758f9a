// SPDX-License-Identifier: BSD-2-Clause
// A set of byte values, one bit per value, for the scanners that stop at any
// byte of a caller's delimiter or quote set: built once per call from the set's
// text, then one load, shift and mask per byte scanned. Words are the native
// width so the test is as cheap on 32-bit builds as on 64-bit ones.
#ifndef VEMOX_BYTE_SET_H
#define VEMOX_BYTE_SET_H

#include <stddef.h>
#include <stdint.h>

namespace vemox {

class ByteSet {
public:
  constexpr ByteSet() noexcept = default;

  // The bytes of the NUL-terminated text `members` (the NUL itself excluded).
  explicit ByteSet(const char *members) noexcept
  {
    for (const char *p = members; *p != '\0'; ++p)
      add(uint8_t(*p));
  }

  constexpr void add(uint8_t c) noexcept { words_[c / kBits] |= size_t(1) << (c % kBits); }

  constexpr void add(const ByteSet &other) noexcept
  {
    for (size_t i = 0; i < kWords; ++i)
      words_[i] |= other.words_[i];
  }

  constexpr bool has(uint8_t c) const noexcept { return (words_[c / kBits] >> (c % kBits)) & 1; }

  // First position from p whose byte is in the set. The set must hold a byte
  // that is sure to come (the NUL of a string), so the scan needs no bound.
  template <typename Char>
  Char *find_first(Char *p) const noexcept
  {
    while (!has(uint8_t(*p)))
      ++p;
    return p;
  }

private:
  static constexpr size_t kBits = sizeof(size_t) * 8;
  static constexpr size_t kWords = 256 / kBits;
  size_t words_[kWords] = {};
};

} // namespace vemox

#endif

// SPDX-License-Identifier: BSD-2-Clause
// The case filters at every vector level against the scalar path: the same
// bytes (the terminator and the sentinels behind it included) and the same
// results for every length up to 256 and across the 4 KiB blocks of the long
// strings, at every alignment, with the bytes next to the letters everywhere.
#include "vemox-string.h"

#include "fixtures.h"
#include "levels.h"

#include <errno.h>
#include <stdlib.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr size_t kAlignments = 64;
constexpr char kSentinel = '\x5a';

using Outcome = std::tuple<std::string, int>; // outputs and errno as text, result

// Letters, their neighbours in the code table ('@', '[', '`', '{'), digits
// and blanks, and bytes 0x80-0xFF, some equal to a letter in their low seven
// bits (no NUL).
std::string hostile_text(size_t n, uint64_t seed)
{
  static const std::string pool = [] {
    std::string p = "@AMZ[`amz{ 09~\x7f";
    for (int c : {0x80, 0xC1, 0xDA, 0xE1, 0xFA, 0xFF})
      p += char(c);
    return p;
  }();
  vxfix::Rng rng(seed);
  std::string s(n, 'a');
  for (auto &c : s)
    c = pool[rng.below(uint32_t(pool.size()))];
  return s;
}

// Lengths: every one up to 256, then around the block boundaries of 4 KiB.
std::vector<size_t> lengths()
{
  std::vector<size_t> out;
  for (size_t n = 0; n <= 256; ++n)
    out.push_back(n);
  for (size_t n : {4031u, 4095u, 4096u, 4097u, 4160u, 8191u, 8193u, 12345u})
    out.push_back(n);
  return out;
}

// Converts `text` placed `align` bytes in, in place or as a copy.
Outcome convert(bool lower, bool in_place, const std::string &text, size_t align)
{
  std::string buf(align + text.size() + 1 + 16, kSentinel);
  memcpy(buf.data() + align, text.c_str(), text.size() + 1);
  char *s = buf.data() + align;
  errno = 1234;
  char *r = lower ? strlower(s, in_place ? 1 : 0) : strupper(s, in_place ? 1 : 0);
  const int err = errno;
  if (in_place)
    return {buf + " errno " + std::to_string(err), r == s};
  const bool made = r != nullptr;
  std::string copy = made ? std::string(r, text.size() + 1) : std::string("null");
  free(r);
  return {copy + buf + " errno " + std::to_string(err), made};
}

std::string trace(size_t len, size_t align, const char *what)
{
  return std::string(what) + ", length " + std::to_string(len) + ", alignment " +
         std::to_string(align);
}

TEST(CaseLevels, LowerAndUpperEveryLengthAndAlignment)
{
  for (size_t len : lengths()) {
    const std::string text = hostile_text(len, 500 + len);
    const size_t step = len > 256 ? 13 : 1;
    for (size_t align = 0; align < kAlignments && !HasFailure(); align += step) {
      for (bool lower : {true, false})
        for (bool in_place : {true, false})
          vxlevels::expect_same_at_every_level(
              [&] { return convert(lower, in_place, text, align); },
              trace(len, align,
                    lower ? (in_place ? "lower" : "lower copy")
                          : (in_place ? "upper" : "upper copy")));
    }
  }
}

Outcome has_upper(const std::string &text, size_t align)
{
  std::string buf(align + text.size() + 1, kSentinel);
  memcpy(buf.data() + align, text.c_str(), text.size() + 1);
  errno = 1234;
  const int r = str_has_uppercase(buf.data() + align);
  return {std::to_string(errno), r};
}

TEST(CaseLevels, UpperCaseTestWithOneLetterAtEveryPosition)
{
  // Lower-case letters, the neighbours of the capitals and bytes whose low
  // seven bits spell a capital: no member of the class until one is placed.
  static const char none[] = "az@[`{ 9\xc1\xda\xe1";
  for (size_t len : lengths()) {
    vxfix::Rng rng(900 + len);
    std::string text(len, 'a');
    for (auto &c : text)
      c = none[rng.below(sizeof none - 1)];
    const size_t align = len % kAlignments;
    vxlevels::expect_same_at_every_level([&] { return has_upper(text, align); },
                                         trace(len, align, "no capital"));
    EXPECT_EQ(std::get<1>(has_upper(text, align)), 0) << trace(len, align, "no capital");
    const size_t step = len > 256 ? 7 : 1;
    for (size_t pos = 0; pos < len && !HasFailure(); pos += step) {
      std::string one = text;
      one[pos] = pos % 2 != 0 ? 'A' : 'Z';
      vxlevels::expect_same_at_every_level([&] { return has_upper(one, pos % kAlignments); },
                                           trace(len, pos, "one capital"));
      EXPECT_EQ(std::get<1>(has_upper(one, 0)), 1) << trace(len, pos, "one capital");
    }
  }
}

} // namespace

// SPDX-License-Identifier: BSD-2-Clause
// Hexadecimal text at every vector level against the scalar path: the same
// output bytes (sentinels behind them included), results, counts and errno
// for every length up to 256, every alignment, and hostile bytes everywhere.
#include "vemox-string.h"

#include "fixtures.h"
#include "levels.h"

#include <errno.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr size_t kMaxLen = 256;
constexpr size_t kAlignments = 64;
constexpr char kSentinel = 'Z';

using Outcome = std::tuple<std::string, int, size_t, int>; // output area, result, count, errno

// The digit-like bytes and their neighbours in the code table, the bytes whose
// bit 0x20 turns them into a-f, and bytes 0x80-0xFF (no NUL).
const std::vector<uint8_t> &hostile_bytes()
{
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> b;
    for (int c = '/'; c <= 'G'; ++c)
      b.push_back(uint8_t(c));
    for (int c = '`'; c <= 'g'; ++c)
      b.push_back(uint8_t(c));
    for (int c : {0x01, 0x20, 0x7F, 0x80, 0x8A, 0xB0, 0xC1, 0xC6, 0xE1, 0xE6, 0xFF})
      b.push_back(uint8_t(c));
    return b;
  }();
  return bytes;
}

std::string hostile_text(size_t n, uint64_t seed)
{
  vxfix::Rng rng(seed);
  const auto &pool = hostile_bytes();
  std::string s(n, '0');
  for (auto &c : s)
    c = char(pool[rng.below(uint32_t(pool.size()))]);
  return s;
}

// strhexdump of `data` (no NUL inside) placed `align` bytes into its buffer,
// into an output of `size` bytes followed by sentinels.
Outcome dump(const std::string &data, size_t align, size_t size)
{
  std::vector<char> in(align + data.size() + 1, '\0');
  memcpy(in.data() + align, data.data(), data.size());
  std::string out(size + 16, kSentinel);
  errno = 1234;
  const int r = strhexdump(out.data() + (align % 7), size, in.data() + align);
  return {out, r, 0, errno};
}

// stream_ascii2bin of `text` placed `align` bytes in, with capacity `cap`
// and sentinels behind it.
Outcome decode(const std::string &text, size_t align, size_t cap, unsigned base)
{
  std::vector<char> in(align + text.size() + 1, '\0');
  memcpy(in.data() + align, text.data(), text.size());
  std::string out(cap + 16, kSentinel);
  size_t len = cap;
  errno = 1234;
  const int r = base == 16
                    ? stream_hex_ascii2bin(out.data() + (align % 5), &len, in.data() + align)
                    : stream_ascii2bin(out.data() + (align % 5), &len, in.data() + align, base);
  return {out, r, len, errno};
}

std::string trace(size_t len, size_t align, size_t extra)
{
  return "length " + std::to_string(len) + ", alignment " + std::to_string(align) + ", " +
         std::to_string(extra);
}

TEST(HexLevels, DumpEveryLengthAlignmentAndCut)
{
  for (size_t len = 0; len <= kMaxLen && !HasFailure(); ++len) {
    const auto b = vxfix::random_bytes(len, 1000 + len, true);
    const std::string data(b.begin(), b.end());
    for (size_t align = 0; align < kAlignments && !HasFailure(); ++align) {
      // Room for every byte, for one byte fewer, and for about half.
      for (size_t size : {2 * len + 3, 2 * len + 2, len + 3})
        vxlevels::expect_same_at_every_level([&] { return dump(data, align, size); },
                                             trace(len, align, size));
    }
  }
}

TEST(HexLevels, DumpEveryByteValueInLongInputs)
{
  for (size_t len : {255u, 1000u, 4099u, 65600u}) {
    std::string data(len, '\1');
    for (size_t i = 0; i < len; ++i)
      data[i] = char(1 + (i * 7 + i / 255) % 255); // every non-zero byte, in shifting order
    for (size_t align : {0u, 1u, 31u, 63u})
      vxlevels::expect_same_at_every_level([&] { return dump(data, align, 2 * len + 3); },
                                           trace(len, align, 0));
  }
}

TEST(HexLevels, DigitsEveryLengthAlignmentAndBase)
{
  // 16 and the bases whose residue mod 256 needs care: 0, 1, 10, 200 (a
  // negative signed byte), 256 + 16 (the same residue as 16).
  for (size_t len = 0; len <= kMaxLen && !HasFailure(); ++len) {
    const std::string text = hostile_text(len, 2000 + len);
    const size_t need = (len + 1) / 2;
    for (size_t align = 0; align < kAlignments && !HasFailure(); ++align) {
      for (unsigned base : {16u, 0u, 1u, 10u, 200u, 272u})
        vxlevels::expect_same_at_every_level([&] { return decode(text, align, need, base); },
                                             trace(len, align, base));
    }
  }
}

TEST(HexLevels, DigitsWithAForeignByteAtEveryPosition)
{
  const std::string clean = vxfix::hex_text(kMaxLen / 2 + 3, 77); // 262 digits, both cases
  for (size_t pos = 0; pos < clean.size() && !HasFailure(); ++pos) {
    for (uint8_t bad : {0x2F, 0x3A, 0x40, 0x47, 0x60, 0x67, 0x80, 0xC1, 0xE6, 0xFF}) {
      std::string text = clean;
      text[pos] = char(bad);
      vxlevels::expect_same_at_every_level(
          [&] { return decode(text, pos % kAlignments, text.size() / 2, 16); },
          trace(text.size(), pos, bad));
    }
  }
}

TEST(HexLevels, DigitsDecodedInPlace)
{
  for (size_t len = 0; len <= kMaxLen && !HasFailure(); ++len) {
    const std::string text = hostile_text(len, 5000 + len);
    vxlevels::expect_same_at_every_level(
        [&] {
          std::string buf = text + '\0' + std::string(16, kSentinel);
          size_t n = (len + 1) / 2;
          errno = 1234;
          const int r = stream_hex_ascii2bin(buf.data(), &n, buf.data());
          return Outcome{buf, r, n, errno};
        },
        trace(len, 0, 16));
  }
}

TEST(HexLevels, DigitsTooLongForTheCapacityWriteNothing)
{
  for (size_t len = 1; len <= kMaxLen && !HasFailure(); ++len) {
    const std::string text = hostile_text(len, 3000 + len);
    const size_t short_by_one = (len + 1) / 2 - 1;
    vxlevels::expect_same_at_every_level([&] { return decode(text, len % 64, short_by_one, 16); },
                                         trace(len, len % 64, short_by_one));
    const Outcome o = decode(text, 0, short_by_one, 16);
    EXPECT_EQ(std::get<0>(o), std::string(short_by_one + 16, kSentinel));
    EXPECT_EQ(std::get<1>(o), 0);
    EXPECT_EQ(std::get<2>(o), 0u);
    EXPECT_EQ(std::get<3>(o), EINVAL);
  }
}

// The separated dump of `data` placed `align` bytes in, copied out of the
// result area.
Outcome separated(const std::vector<uint8_t> &data, size_t align, const char *sep)
{
  std::vector<uint8_t> in(align + data.size() + 1);
  if (!data.empty())
    memcpy(in.data() + align, data.data(), data.size());
  errno = 1234;
  const char *r =
      stream_bin2ascii_sep(data.empty() ? nullptr : in.data() + align, data.size(), sep);
  return {std::string(r), int(strlen(r)), 0, errno};
}

TEST(HexLevels, SeparatedDumpEveryLengthSeparatorAndCut)
{
  // No separator, the usual ones, the longest with a layout built in (8), the
  // first built per call (9), the longest with an AVX2 block path (14) and
  // the next, the longest with a block path (62) and longer.
  const std::string long_sep(100, '-');
  std::vector<std::string> seps = {
      "", ":", ", ", "abc", "12345678", "123456789", "12345678901234", "123456789012345"};
  for (size_t n : {31u, 62u, 63u, 64u, 100u})
    seps.push_back(long_sep.substr(0, n - 1) + "|");
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= kMaxLen; ++n)
    lengths.push_back(n);
  for (size_t n : {300u, 340u, 341u, 342u, 511u, 512u, 513u, 1000u})
    lengths.push_back(n); // the cut of ":" falls at 341 bytes, of none at 511 and 512
  for (size_t len : lengths) {
    const auto data = vxfix::random_bytes(len, 4000 + len);
    for (const std::string &sep : seps) {
      if (HasFailure())
        return;
      const size_t align = (len + sep.size()) % kAlignments;
      vxlevels::expect_same_at_every_level([&] { return separated(data, align, sep.c_str()); },
                                           trace(len, align, sep.size()));
    }
    vxlevels::expect_same_at_every_level([&] { return separated(data, 0, nullptr); },
                                         trace(len, 0, 0) + " null separator");
  }
}

} // namespace

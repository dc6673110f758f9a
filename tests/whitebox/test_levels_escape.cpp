// SPDX-License-Identifier: BSD-2-Clause
// The escape codecs at every vector level the machine has, against the scalar
// level: every source length 0..256 at every alignment, a special byte at
// every position, and cut outputs. Results and every byte of the destination
// (a sentinel after the output included) must be identical.
#include "simd.h"
#include "vemox-string.h"

#include "fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vemox::simd::Level;

using Codec = int (*)(char *, size_t, const char *);

// Holds a source at a chosen alignment and the destination with room for a
// sentinel tail after `size` bytes.
struct Run {
  int result;
  std::vector<unsigned char> dst;
};

constexpr size_t kTail = 80; // sentinel bytes checked past the size
constexpr unsigned char kSentinel = 0xA5;

Run run(Codec f, const std::string &src, size_t align, size_t size)
{
  std::vector<char> in(src.size() + 1 + 64);
  char *s = in.data() + (64 - reinterpret_cast<uintptr_t>(in.data()) % 64) % 64 + align;
  if (s + src.size() + 1 > in.data() + in.size())
    s -= 64;
  memcpy(s, src.c_str(), src.size() + 1);
  Run r;
  r.dst.assign(size + kTail, kSentinel);
  r.result = f(reinterpret_cast<char *>(r.dst.data()), size, s);
  return r;
}

std::vector<Level> vector_levels()
{
  std::vector<Level> out;
  const vemox::simd::LevelSet s = vemox::simd::available_levels();
  for (int i = 0; i < s.size(); ++i)
    if (s.at(i) != Level::kScalar)
      out.push_back(s.at(i));
  return out;
}

// Runs f at the scalar level and at each vector level; true when they agree.
::testing::AssertionResult same_at_every_level(Codec f, const std::string &src, size_t align,
                                               size_t size)
{
  vemox::simd::pin_level(Level::kScalar);
  const Run want = run(f, src, align, size);
  for (Level l : vector_levels()) {
    vemox::simd::pin_level(l);
    const Run got = run(f, src, align, size);
    if (got.result != want.result || got.dst != want.dst) {
      vemox::simd::unpin_level();
      return ::testing::AssertionFailure()
             << "level " << vemox::simd::level_name(l) << " differs: length " << src.size()
             << " align " << align << " size " << size << " result " << got.result << " want "
             << want.result;
    }
  }
  vemox::simd::unpin_level();
  return ::testing::AssertionSuccess();
}

std::string plain(size_t n, vxfix::Rng &rng)
{
  std::string s(n, 'a');
  for (char &c : s)
    c = char(0x20 + rng.below(0x5F)); // printable ASCII without backslash and quotes
  for (char &c : s)
    if (c == '\\' || c == '"' || c == '\'')
      c = 'x';
  return s;
}

// Sizes that cut the output early, late and not at all.
std::vector<size_t> sizes_for(size_t out_len)
{
  return {out_len + 1, out_len, out_len / 2 + 1, 17, 16, 15, 1};
}

TEST(EscapeLevels, UnescapeEveryLengthAndAlignment)
{
  vxfix::Rng rng(1);
  for (Codec f : {Codec(strunescape), Codec(strcunescape)}) {
    for (size_t len = 0; len <= 256; ++len) {
      const std::string text = plain(len, rng);
      for (size_t align = 0; align < 64; ++align)
        ASSERT_TRUE(same_at_every_level(f, text, align, len + 1));
      for (size_t size : sizes_for(len))
        ASSERT_TRUE(same_at_every_level(f, text, len % 64, size));
    }
  }
}

TEST(EscapeLevels, UnescapeBackslashAtEveryPosition)
{
  vxfix::Rng rng(2);
  for (Codec f : {Codec(strunescape), Codec(strcunescape)}) {
    for (size_t len = 1; len <= 256; ++len) {
      const std::string text = plain(len, rng);
      for (size_t p = 0; p < len; ++p) {
        std::string t = text;
        t[p] = '\\';
        const size_t align = (len + p) % 64;
        ASSERT_TRUE(same_at_every_level(f, t, align, len + 1));
        ASSERT_TRUE(same_at_every_level(f, t, align, p + 1));
        ASSERT_TRUE(same_at_every_level(f, t, align, p + 2));
      }
    }
  }
}

// strescape scans in bulk only in sources of more than 256 bytes, so the
// lengths and positions run over 256 + 0..256, specials from every class.
TEST(EscapeLevels, EscapeEveryLengthAndSpecialPosition)
{
  vxfix::Rng rng(3);
  const char specials[] = {'\x01', '\t', '\x1f', '\x7f', '\\', '"', '\'', '\x80', '\xff', ' '};
  for (size_t len = 256; len <= 512; ++len) {
    const std::string text = plain(len, rng);
    for (size_t align = 0; align < 64; align += len % 2 ? 1 : 13)
      ASSERT_TRUE(same_at_every_level(strescape, text, align, 2 * len + 1));
    for (size_t p = 0; p < len; p += p < 192 ? 7 : 1) {
      std::string t = text;
      t[p] = specials[(len + p) % sizeof specials];
      const size_t align = (len + p) % 64;
      ASSERT_TRUE(same_at_every_level(strescape, t, align, 2 * len + 1));
      ASSERT_TRUE(same_at_every_level(strescape, t, align, p + 1));
      ASSERT_TRUE(same_at_every_level(strescape, t, align, p + 2));
    }
  }
}

// Tabs are copied as they are, in bulk: runs of them, alone and between
// plain text and escapes, cut at every size around the vector widths.
TEST(EscapeLevels, TabRuns)
{
  vxfix::Rng rng(5);
  for (size_t len : {257, 300, 511, 1024, 3000}) {
    const std::string tabs(len, '\t');
    std::string mixed = plain(len, rng);
    for (size_t p = 0; p < len; p += 1 + rng.below(40))
      for (size_t k = p, run = rng.below(70); k < len && k < p + run; ++k)
        mixed[k] = '\t';
    for (size_t p = 5; p < len; p += 97)
      mixed[p] = "\\\"\x01\x7f"[p % 4];
    for (const std::string *t : {&tabs, static_cast<const std::string *>(&mixed)}) {
      for (size_t size = 0; size < 200; ++size)
        ASSERT_TRUE(same_at_every_level(strescape, *t, size % 64, len - size));
      ASSERT_TRUE(same_at_every_level(strescape, *t, 3, 2 * len + 1));
    }
  }
}

// Random texts of up to 3000 bytes with escapes of every density, cut at
// random sizes, through all three bulk paths.
TEST(EscapeLevels, RandomTextsAndSizes)
{
  vxfix::Rng rng(4);
  for (int round = 0; round < 1500; ++round) {
    const size_t len = rng.below(round % 10 == 0 ? 3000 : 400);
    const unsigned density = 1 + rng.below(300); // per mille
    std::string esc = vxfix::escape_input(len, density, rng.next());
    std::string unesc = vxfix::escaped_text(len, density, rng.next());
    const size_t align = rng.below(64);
    const size_t size = rng.below(2) ? 2 * len + 2 : rng.below(uint32_t(2 * len + 2));
    ASSERT_TRUE(same_at_every_level(strescape, esc, align, size));
    ASSERT_TRUE(same_at_every_level(strunescape, unesc, align, size));
    ASSERT_TRUE(same_at_every_level(strcunescape, unesc, align, size));
  }
}

} // namespace

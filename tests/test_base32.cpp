// SPDX-License-Identifier: BSD-2-Clause
// Base32: the lower-case unpadded encoder and the lenient decoder.
#include "vemox-string.h"

#include <gtest/gtest.h>

#include "fixtures.h"
#include "python_ref.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

const char alphabet[] = "abcdefghijklmnopqrstuvwxyz234567";

Bytes bytes_of(const std::string &s)
{
  return Bytes(s.begin(), s.end());
}

// The decoder's character rule, written out: -1 for bytes that are skipped.
int char_value(uint8_t c)
{
  if (c >= 'A' && c <= 'Z')
    return c - 'A';
  if (c >= 'a' && c <= 'z')
    return c - 'a';
  if (c >= '2' && c <= '7')
    return c - '2' + 26;
  if (c == '0')
    return 14;
  if (c == '1')
    return 11;
  return -1;
}

// Bit-by-bit codecs, straight from the rules, for checking the block paths.
std::string reference_encode(const Bytes &d)
{
  std::string s;
  uint32_t acc = 0;
  int bits = 0;
  for (uint8_t b : d) {
    acc = (acc << 8 | b) & 0xfff;
    bits += 8;
    while (bits >= 5) {
      s += alphabet[(acc >> (bits - 5)) & 31];
      bits -= 5;
    }
  }
  if (bits > 0)
    s += alphabet[(acc << (5 - bits)) & 31];
  return s;
}

// false when the count of Base32 characters leaves no whole number of bytes.
bool reference_decode(const std::string &text, Bytes &out)
{
  out.clear();
  size_t count = 0;
  uint32_t acc = 0;
  int bits = 0;
  for (char ch : text) {
    const int v = char_value(uint8_t(ch));
    if (v < 0)
      continue;
    ++count;
    acc = (acc << 5 | uint32_t(v)) & 0xfff;
    bits += 5;
    if (bits >= 8) {
      out.push_back(uint8_t(acc >> (bits - 8)));
      bits -= 8;
    }
  }
  const size_t r = count % 8;
  return r != 1 && r != 3 && r != 6;
}

// ---------------------------------------------------------------------------
// string_encode32

// The test vectors of RFC 4648, lower case without padding, with the size
// exactly the result and one short (which must fail and write nothing).
TEST(Encode32, RfcVectorsAtExactAndShortSizes)
{
  const struct {
    std::string data;
    const char *want;
  } cases[] = {
      {"f", "my"},
      {"fo", "mzxq"},
      {"foo", "mzxw6"},
      {"foob", "mzxw6yq"},
      {"fooba", "mzxw6ytb"},
      {"foobar", "mzxw6ytboi"},
      {"\xff", "74"},
      {std::string("\0\0\0\0\0", 5), "aaaaaaaa"},
      {"\xff\xff\xff\xff\xff\xff\xff", "77777777777q"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.want);
    const size_t len = c.data.size();
    const size_t n = strlen(c.want);
    char out[16];
    memset(out, '#', sizeof out);
    EXPECT_EQ(string_encode32(c.data.data(), len, out, n), int(n));
    EXPECT_EQ(std::string(out, n), c.want);
    EXPECT_EQ(out[n], '#'); // no NUL, nothing past the result

    memset(out, '#', sizeof out);
    errno = 0;
    EXPECT_EQ(string_encode32(c.data.data(), len, out, n - 1), 0);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, '#'));
  }
}

TEST(Encode32, InvalidArgumentsFailWithEINVAL)
{
  char out[16];
  memset(out, '#', sizeof out);
  const struct {
    const void *data;
    size_t len;
    char *out;
    size_t size;
  } cases[] = {
      {nullptr, 3, out, sizeof out},
      {"foo", 0, out, sizeof out},
      {"foo", 3, nullptr, sizeof out},
      {"foo", 3, out, 0},
      // A result beyond INT_MAX cannot be reported; the data is not read.
      {"foo", size_t(INT_MAX) / 8 * 5 + 5, out, SIZE_MAX},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "len " << c.len << ", size " << c.size);
    errno = 0;
    EXPECT_EQ(string_encode32(c.data, c.len, c.out, c.size), 0);
    EXPECT_EQ(errno, EINVAL);
  }
  EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, '#'));
}

// ---------------------------------------------------------------------------
// string_decode32

TEST(Decode32, LenientTexts)
{
  // fails: the call must give 0 with EINVAL; otherwise `want` with errno kept.
  const struct {
    std::string text;
    std::string want;
    bool fails;
  } cases[] = {
      {"MZXW6YTBOI", "foobar", false},
      {"mzxw6ytboi", "foobar", false},
      {"MZXW6YTBOI======", "foobar", false},
      {"mzxw-6ytb oi", "foobar", false},
      {"mZxW\t6y\ntB=oI", "foobar", false},
      {"MZXW6YT", "foob", false},
      {"MZXW6", "foo", false},
      {"MZXW", "fo", false},
      {"MZ", "f", false},
      {"MY", "f", false}, // the two bits left over need not be zero
      {"01", "r", false}, // 0 and 1 read as O and L
      {"ol", "r", false},
      {"OL", "r", false},
      {std::string("\x80M\xff\0Z\xfe", 6), "f", false}, // NUL and high bytes skipped
      {"====", "", false},
      {"-- \n", "", false},
      {"M", "", true},
      {"MZX", "", true},
      {"MZ-X==", "", true},
      {"MZXW6Y", "", true},
      {"MZXW6YTBO", "", true}, // 9 characters: remainder 1 again
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    uint8_t out[16];
    memset(out, 0xee, sizeof out);
    errno = EDOM; // must survive a successful call
    const int n = string_decode32(c.text.data(), c.text.size(), out, sizeof out);
    if (c.fails) {
      EXPECT_EQ(n, 0);
      EXPECT_EQ(errno, EINVAL);
    } else {
      EXPECT_EQ(n, int(c.want.size()));
      EXPECT_EQ(errno, EDOM);
      EXPECT_EQ(Bytes(out, out + c.want.size()), bytes_of(c.want));
    }
    for (size_t i = c.fails ? 0 : c.want.size(); i < sizeof out; ++i)
      ASSERT_EQ(out[i], 0xee) << "byte " << i << " written";
  }
}

// The size exactly the result succeeds; one short fails and writes nothing.
TEST(Decode32, ExactAndShortSizes)
{
  for (const char *text : {"MZXW6YTBOI", "mzxw6ytboi", "MZXW6YTBOI======", "mzxw-6ytb oi"}) {
    SCOPED_TRACE(text);
    uint8_t out[8];
    memset(out, 0xee, sizeof out);
    EXPECT_EQ(string_decode32(text, strlen(text), out, 6), 6);
    EXPECT_EQ(Bytes(out, out + 6), bytes_of("foobar"));
    EXPECT_EQ(out[6], 0xee);

    memset(out, 0xee, sizeof out);
    errno = 0;
    EXPECT_EQ(string_decode32(text, strlen(text), out, 5), 0);
    EXPECT_EQ(errno, EINVAL);
    for (uint8_t b : out)
      ASSERT_EQ(b, 0xee);
  }
}

TEST(Decode32, InvalidArgumentsFailWithEINVAL)
{
  uint8_t out[8];
  memset(out, 0xee, sizeof out);
  const struct {
    const void *text;
    size_t len;
    void *out;
    size_t size;
  } cases[] = {
      {nullptr, 2, out, sizeof out},
      {"MZ", 0, out, sizeof out},
      {"MZ", 2, nullptr, sizeof out},
      {"MZ", 2, out, 0},
      {"====", 4, out, 0}, // checked before the text is looked at
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "len " << c.len << ", size " << c.size);
    errno = 0;
    EXPECT_EQ(string_decode32(c.text, c.len, c.out, c.size), 0);
    EXPECT_EQ(errno, EINVAL);
  }
  for (uint8_t b : out)
    ASSERT_EQ(b, 0xee) << "a failed call wrote";
}

// Every byte value, next to one valid character: a Base32 character makes a
// pair that decodes to its value in the high five bits; any other byte is
// skipped and leaves a lone character, which fails.
TEST(Decode32, EveryByteFollowsTheCharacterRule)
{
  int valid = 0;
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    const char text[2] = {char(c), 'a'};
    uint8_t out[2] = {0xee, 0xee};
    errno = 0;
    const int n = string_decode32(text, 2, out, sizeof out);
    const int v = char_value(uint8_t(c));
    if (v >= 0) {
      ++valid;
      ASSERT_EQ(n, 1);
      EXPECT_EQ(out[0], v << 3);
      EXPECT_EQ(errno, 0);
    } else {
      ASSERT_EQ(n, 0);
      EXPECT_EQ(errno, EINVAL);
      EXPECT_EQ(out[0], 0xee);
    }
  }
  EXPECT_EQ(valid, 60);
}

// ---------------------------------------------------------------------------
// Block paths against the bit-by-bit codecs.

TEST(Base32RoundTrip, MatchesTheReferenceCodecs)
{
  vxfix::Rng rng(5);
  const char junk[] = "=- \t\n.\x80\xff";
  for (int round = 0; round < 600; ++round) {
    const Bytes d = vxfix::random_bytes(rng, 1 + rng() % 90);
    SCOPED_TRACE(testing::Message() << "round " << round << ", " << d.size() << " bytes");
    const std::string want = reference_encode(d);
    std::string enc(want.size() + 1, '#');
    ASSERT_EQ(string_encode32(d.data(), d.size(), enc.data(), want.size()), int(want.size()));
    EXPECT_EQ(enc.substr(0, want.size()), want);
    EXPECT_EQ(enc.back(), '#');

    // Back again, through random case, 0/1 for o/l and skipped bytes
    // scattered inside the groups of eight.
    std::string text;
    for (char ch : want) {
      if (rng() % 4 == 0)
        text += junk[rng() % (sizeof junk - 1)];
      if (ch == 'o' && rng() % 2 == 0)
        ch = '0';
      else if (ch == 'l' && rng() % 2 == 0)
        ch = '1';
      else if (ch >= 'a' && ch <= 'z' && rng() % 2 == 0)
        ch = char(ch - 'a' + 'A');
      text += ch;
    }
    Bytes back(d.size() + 1, 0xee);
    ASSERT_EQ(string_decode32(text.data(), text.size(), back.data(), d.size()), int(d.size()));
    EXPECT_EQ(Bytes(back.begin(), back.end() - 1), d);
    EXPECT_EQ(back.back(), 0xee);
  }
}

TEST(Base32RoundTrip, DecoderMatchesTheReferenceOnRandomText)
{
  vxfix::Rng rng(6);
  const char chars[] = "abcxyzABCXYZ234567012=- \x80";
  for (int round = 0; round < 1000; ++round) {
    std::string text(1 + rng() % 60, ' ');
    for (char &ch : text)
      ch = chars[rng() % (sizeof chars - 1)];
    SCOPED_TRACE(text);
    Bytes want;
    const bool ok = reference_decode(text, want);
    Bytes out(want.size() + 1, 0xee);
    errno = 0;
    const Bytes exact(text.begin(), text.end()); // no byte readable past the end
    const int n = string_decode32(exact.data(), exact.size(), out.data(), out.size());
    if (!ok) {
      EXPECT_EQ(n, 0);
      EXPECT_EQ(errno, EINVAL);
      EXPECT_EQ(out, Bytes(out.size(), 0xee)) << "a failed call wrote";
      continue;
    }
    ASSERT_EQ(n, int(want.size()));
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + n), want);
    EXPECT_EQ(out[size_t(n)], 0xee);
  }
}

// ---------------------------------------------------------------------------
// Both directions against an independent implementation: Python's base64.

TEST(Base32RoundTrip, AgreesWithPythonBase64)
{
  if (!vxtest::python_available())
    GTEST_SKIP() << "python3 cannot be run here: the comparison with Python's base64 module "
                    "needs it";

  vxfix::Rng rng(7);
  std::vector<Bytes> samples;
  std::vector<std::string> ours;
  for (int i = 0; i < 300; ++i) {
    samples.push_back(vxfix::random_bytes(rng, 1 + rng() % 200));
    const Bytes &d = samples.back();
    std::string enc(d.size() * 8 / 5 + 1, '\0');
    const int n = string_encode32(d.data(), d.size(), enc.data(), enc.size());
    ASSERT_GT(n, 0);
    enc.resize(size_t(n));
    ours.push_back(enc);
  }

  // Each sample, then our encoding of it. Python prints, per sample, its own
  // encoding and the hex of what it decodes from ours (upper-cased and padded
  // as it requires).
  std::vector<std::string> records;
  for (size_t i = 0; i < samples.size(); ++i) {
    records.emplace_back(samples[i].begin(), samples[i].end());
    records.push_back(ours[i]);
  }
  const std::vector<std::string> lines = vxtest::python_lines(
      "for data, ours in zip(recs[0::2], recs[1::2]):\n"
      "    t = ours.upper() + b'=' * (-len(ours) % 8)\n"
      "    print(base64.b32encode(data).decode(), base64.b32decode(t).hex())\n",
      records);
  ASSERT_EQ(lines.size(), samples.size());

  for (size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "sample " << i << ": " << lines[i]);
    const std::string &line = lines[i];
    const size_t space = line.find(' ');
    ASSERT_NE(space, std::string::npos);
    const std::string theirs = line.substr(0, space);

    // Their padded upper-case text decodes to the sample here...
    Bytes back(samples[i].size());
    ASSERT_EQ(string_decode32(theirs.data(), theirs.size(), back.data(), back.size()),
              int(back.size()));
    EXPECT_EQ(back, samples[i]);
    // ...our text decodes to the sample there...
    EXPECT_EQ(line.substr(space + 1), vxfix::hex_lower(samples[i]));
    // ...and the two texts are the same apart from case and padding.
    std::string folded;
    for (char ch : theirs)
      if (ch != '=')
        folded += ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch;
    EXPECT_EQ(folded, ours[i]);
  }
}

} // namespace

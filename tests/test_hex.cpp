// SPDX-License-Identifier: BSD-2-Clause
// Hexadecimal text: the separated dump in its fixed area, the prefixed dump,
// and digit pairs back to bytes.
#include "vemox-string.h"

#include "fixtures.h"

#include <gtest/gtest.h>

#include "python_ref.h"

#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The separated dump as a plain loop of snprintf_safe pieces into a 1024-byte
// area: the behaviour the fast path must reproduce byte for byte.
std::string reference_dump(const Bytes &d, const char *sep)
{
  char area[1024];
  char *p = area;
  int room = int(sizeof area);
  for (size_t i = 0; i < d.size(); ++i) {
    int n = snprintf_safe(p, room, "%s%02x", i != 0 && sep != nullptr ? sep : "", d[i]);
    if (i + 1 == d.size())
      break;
    p += n;
    room -= n;
    if (room == 0)
      break;
  }
  return area;
}

int digit_value(uint8_t c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return 0;
}

// Digit pairs to bytes, straight from the rule.
Bytes reference_ascii2bin(const std::string &text, unsigned base)
{
  Bytes out;
  size_t i = 0;
  for (; i + 1 < text.size(); i += 2)
    out.push_back(uint8_t(base * unsigned(digit_value(uint8_t(text[i]))) +
                          unsigned(digit_value(uint8_t(text[i + 1])))));
  if (i < text.size())
    out.push_back(uint8_t(digit_value(uint8_t(text[i]))));
  return out;
}

// ---------------------------------------------------------------------------
// stream_bin2ascii_sep

TEST(BinToAsciiSep, DumpsPairsWithSeparators)
{
  const Bytes d = {0x01, 0xab, 0xff};
  const struct {
    const char *sep;
    const char *want;
  } cases[] = {
      {nullptr, "01abff"},
      {"", "01abff"},
      {":", "01:ab:ff"},
      {", ", "01, ab, ff"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.sep != nullptr ? c.sep : "(null)");
    EXPECT_STREQ(stream_bin2ascii_sep(d.data(), d.size(), c.sep), c.want);
  }
  const uint8_t zero = 0;
  EXPECT_STREQ(stream_bin2ascii_sep(&zero, 1, ":"), "00");
}

TEST(BinToAsciiSep, MissingDataGivesTheConstantNULL)
{
  const uint8_t d[] = {1, 2};
  for (const char *sep : {static_cast<const char *>(nullptr), "", ":"}) {
    EXPECT_STREQ(stream_bin2ascii_sep(nullptr, 2, sep), "NULL");
    EXPECT_STREQ(stream_bin2ascii_sep(d, 0, sep), "NULL");
  }
}

TEST(BinToAsciiSep, FixedAreaCutsAt1023Characters)
{
  vxfix::Rng rng(1);
  const Bytes d512 = vxfix::random_bytes(rng, 512, false);
  const std::string digits = vxfix::hex_lower(d512);

  // 512 bytes with ":" would be 1535 characters: the cut leaves 341 whole
  // pairs and the separator before the next one.
  std::string got = stream_bin2ascii_sep(d512.data(), 512, ":");
  ASSERT_EQ(got.size(), 1023u);
  EXPECT_EQ(got.back(), ':');
  EXPECT_EQ(got.substr(0, 5), digits.substr(0, 2) + ":" + digits.substr(2, 2));

  // Without a separator the cut falls between the two digits of byte 511.
  got = stream_bin2ascii_sep(d512.data(), 512, nullptr);
  EXPECT_EQ(got, digits.substr(0, 1023));

  // 511 bytes fill the area exactly.
  got = stream_bin2ascii_sep(d512.data(), 511, nullptr);
  EXPECT_EQ(got, digits.substr(0, 1022));

  // A separator longer than the area is cut inside the first separator.
  const std::string longsep(1500, 'x');
  got = stream_bin2ascii_sep(d512.data(), 2, longsep.c_str());
  EXPECT_EQ(got, digits.substr(0, 2) + std::string(1021, 'x'));
}

// The block copies and the cut must give exactly the text of one
// snprintf_safe piece per byte, for every separator length and around the
// lengths where the cut moves from one piece to the next.
TEST(BinToAsciiSep, MatchesThePiecewiseReference)
{
  vxfix::Rng rng(2);
  const char *seps[] = {nullptr,   "",         ":",         ", ",
                        "-:-",     " -- ",     "<-5->",     "<-6-->",
                        "<-7--->", "<-8---->", "<-9----->", "<-17-------------->"};
  for (const char *sep : seps) {
    const size_t seplen = sep != nullptr ? strlen(sep) : 0;
    std::vector<size_t> lens = {1, 2, 3, 4, 5, 6, 7, 8, 9, 17, 33, 600, 2000};
    const size_t k = 1023 / (2 + seplen) + 1;
    for (size_t l = k - 3; l <= k + 3; ++l)
      lens.push_back(l);
    for (size_t len : lens) {
      SCOPED_TRACE(testing::Message() << "sep length " << seplen << ", " << len << " bytes");
      const Bytes d = vxfix::random_bytes(rng, len, false);
      EXPECT_EQ(std::string(stream_bin2ascii_sep(d.data(), len, sep)), reference_dump(d, sep));
    }
  }
}

// ---------------------------------------------------------------------------
// strhexdump

TEST(StrHexDump, EverySizeFrom0To20)
{
  // want == nullptr: nothing may be written at all.
  const struct {
    size_t size;
    const char *want;
    int result;
  } cases[] = {
      {0, nullptr, 0},     {1, "", 1},          {2, "0", 2},         {3, "0x", 2},
      {4, "0x", 2},        {5, "0xab", 4},      {6, "0xab", 4},      {7, "0xab01", 6},
      {8, "0xab01", 6},    {9, "0xab017f", 8},  {10, "0xab017f", 8}, {11, "0xab017f", 8},
      {12, "0xab017f", 8}, {13, "0xab017f", 8}, {14, "0xab017f", 8}, {15, "0xab017f", 8},
      {16, "0xab017f", 8}, {17, "0xab017f", 8}, {18, "0xab017f", 8}, {19, "0xab017f", 8},
      {20, "0xab017f", 8},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size);
    char out[32];
    memset(out, '#', sizeof out);
    EXPECT_EQ(strhexdump(out, c.size, "\xab\x01\x7f"), c.result);
    const size_t used = c.want != nullptr ? strlen(c.want) + 1 : 0;
    if (c.want != nullptr) {
      EXPECT_STREQ(out, c.want);
    }
    for (size_t i = used; i < sizeof out; ++i)
      ASSERT_EQ(out[i], '#') << "byte " << i << " written";
  }
}

// Long data takes a 16-byte path: every non-zero byte value in every lane,
// lengths around the blocks, and sizes that cut it, against the per-byte
// rule; nothing is written past the NUL.
TEST(StrHexDump, BulkPathMatchesThePerByteRule)
{
  std::vector<Bytes> samples;
  for (int c = 1; c < 256; ++c) {
    Bytes b = vxfix::random_bytes(40, uint64_t(c), true);
    for (size_t k = 0; k < b.size(); k += 3)
      b[k] = uint8_t(c);
    samples.push_back(b);
  }
  for (size_t len : {15u, 16u, 17u, 31u, 32u, 33u, 100u, 1000u})
    samples.push_back(vxfix::random_bytes(len, len, true));
  for (const Bytes &b : samples) {
    const std::string data(b.begin(), b.end());
    const std::string full = "0x" + vxfix::hex_lower(b);
    for (size_t size : {full.size() + 1, full.size(), full.size() - 1, size_t(35), size_t(36)}) {
      SCOPED_TRACE(testing::Message() << "length " << b.size() << " size " << size);
      std::vector<char> out(size + 8, '#');
      const size_t bytes = (size - 3) / 2 < b.size() ? (size - 3) / 2 : b.size();
      ASSERT_EQ(strhexdump(out.data(), size, data.c_str()), int(2 + 2 * bytes));
      ASSERT_EQ(std::string(out.data()), full.substr(0, 2 + 2 * bytes));
      for (size_t k = 3 + 2 * bytes; k < out.size(); ++k)
        ASSERT_EQ(out[k], '#');
    }
  }
}

TEST(StrHexDump, StopsAtTheFirstZeroByte)
{
  char out[32];
  EXPECT_EQ(strhexdump(out, sizeof out, "\xab\x01\x7f\x00\x55"), 8);
  EXPECT_STREQ(out, "0xab017f");
  EXPECT_EQ(strhexdump(out, sizeof out, ""), 2);
  EXPECT_STREQ(out, "0x");
}

// A size beyond INT_MAX counts as INT_MAX: taken as an int, these sizes
// would be negative and the result with them.
TEST(StrHexDump, SizesBeyondIntMaxActAsIntMax)
{
  for (size_t size : {size_t(INT_MAX) + 1, size_t(UINT_MAX), SIZE_MAX}) {
    char out[32];
    memset(out, '#', sizeof out);
    EXPECT_EQ(strhexdump(out, size, "\xab\x01\x7f"), 8) << size;
    EXPECT_STREQ(out, "0xab017f");
    EXPECT_EQ(out[9], '#');
  }
}

// ---------------------------------------------------------------------------
// stream_ascii2bin, stream_hex_ascii2bin

TEST(Ascii2Bin, ConvertsDigitPairs)
{
  const struct {
    const char *text;
    unsigned base;
    size_t buflen; // capacity passed in
    Bytes want;
  } cases[] = {
      {"01abFF", 16, 3, {0x01, 0xab, 0xff}},
      {"123", 16, 2, {0x12, 0x03}}, // odd last digit stands alone
      {"7", 16, 1, {0x07}},
      {"", 16, 0, {}},
      {"", 16, 5, {}},
      {"zz", 16, 1, {0x00}}, // non-digits count as 0
      {"g1G2", 16, 2, {0x01, 0x02}},
      {"0102", 16, 10, {0x01, 0x02}}, // larger capacity: *buflen says what was written
      {"12", 10, 1, {0x0c}},
      {"ff", 10, 1, {0xa5}},  // 15 * 10 + 15
      {"11", 256, 1, {0x01}}, // low eight bits of 256 + 1
      {"12", 0, 1, {0x02}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" base " << c.base);
    uint8_t out[16];
    memset(out, 0xee, sizeof out);
    size_t buflen = c.buflen;
    const int n = stream_ascii2bin(out, &buflen, c.text, c.base);
    EXPECT_EQ(n, int(c.want.size()));
    EXPECT_EQ(buflen, c.want.size());
    EXPECT_EQ(Bytes(out, out + c.want.size()), c.want);
    for (size_t i = c.want.size(); i < sizeof out; ++i)
      ASSERT_EQ(out[i], 0xee) << "byte " << i << " written";
    if (c.base == 16) {
      uint8_t out16[16];
      size_t len16 = c.buflen;
      EXPECT_EQ(stream_hex_ascii2bin(out16, &len16, c.text), n);
      EXPECT_EQ(Bytes(out16, out16 + len16), c.want);
    }
  }
}

// A capacity below strlen / 2 rounded up: nothing is written, *buflen is 0,
// errno EINVAL, result 0.
TEST(Ascii2Bin, TooSmallBufferWritesNothing)
{
  const struct {
    const char *text;
    size_t buflen;
  } cases[] = {{"0102", 1}, {"123", 1}, {"01", 0}, {"0", 0}, {"01abff", 2}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    uint8_t out[8];
    memset(out, 0xee, sizeof out);
    for (int hex = 0; hex < 2; ++hex) {
      size_t buflen = c.buflen;
      errno = 0;
      EXPECT_EQ(hex != 0 ? stream_hex_ascii2bin(out, &buflen, c.text)
                         : stream_ascii2bin(out, &buflen, c.text, 10),
                0);
      EXPECT_EQ(buflen, 0u);
      EXPECT_EQ(errno, EINVAL);
      for (uint8_t b : out)
        ASSERT_EQ(b, 0xee);
    }
  }
}

TEST(Ascii2Bin, EveryByteHasItsDigitValue)
{
  for (int c = 1; c < 256; ++c) {
    SCOPED_TRACE(c);
    const int v = digit_value(uint8_t(c));
    const char pair_lo[] = {'1', char(c), '\0'};
    const char pair_hi[] = {char(c), '0', '\0'};
    const char single[] = {char(c), '\0'};
    uint8_t out[1];
    size_t buflen = 1;
    ASSERT_EQ(stream_hex_ascii2bin(out, &buflen, pair_lo), 1);
    EXPECT_EQ(out[0], 0x10 + v);
    buflen = 1;
    ASSERT_EQ(stream_hex_ascii2bin(out, &buflen, pair_hi), 1);
    EXPECT_EQ(out[0], v << 4);
    buflen = 1;
    ASSERT_EQ(stream_hex_ascii2bin(out, &buflen, single), 1);
    EXPECT_EQ(out[0], v);
  }
}

TEST(Ascii2Bin, MatchesTheReferenceOnRandomText)
{
  vxfix::Rng rng(3);
  const char alphabet[] = "0123456789abcdefABCDEFgGzZ-: \x80\xff";
  for (int round = 0; round < 500; ++round) {
    std::string text(rng() % 80, ' ');
    for (char &ch : text)
      ch = alphabet[rng() % (sizeof alphabet - 1)];
    const unsigned bases[] = {16, 10, 2, 255, 1000};
    const unsigned base = bases[rng() % 5];
    SCOPED_TRACE(testing::Message() << '"' << text << "\" base " << base);
    const Bytes want = reference_ascii2bin(text, base);
    Bytes out(want.size() + 1, 0xee);
    size_t buflen = want.size();
    ASSERT_EQ(base == 16 ? stream_hex_ascii2bin(out.data(), &buflen, text.c_str())
                         : stream_ascii2bin(out.data(), &buflen, text.c_str(), base),
              int(want.size()));
    EXPECT_EQ(buflen, want.size());
    EXPECT_EQ(Bytes(out.begin(), out.end() - 1), want);
    EXPECT_EQ(out.back(), 0xee);
  }
}

// Long texts take the 16-digit path: every byte value, in every lane of a
// block and as either digit of a pair, must give what the per-pair rule gives.
TEST(Ascii2Bin, BulkPathMatchesTheReferenceForEveryByteInEveryLane)
{
  for (unsigned base : {16u, 10u, 7u, 256u + 16u}) {
    for (int c = 1; c < 256; ++c) {
      std::string text = vxfix::hex_text(40, uint64_t(c)); // 80 digits: two blocks and a tail
      for (size_t k = 0; k < text.size(); k += 5)
        text[k] = char(c);
      text += char(c); // and an odd last digit
      SCOPED_TRACE(testing::Message() << "byte " << c << " base " << base);
      const Bytes want = reference_ascii2bin(text, base);
      Bytes out(want.size(), 0xee);
      size_t buflen = want.size();
      ASSERT_EQ(base == 16 ? stream_hex_ascii2bin(out.data(), &buflen, text.c_str())
                           : stream_ascii2bin(out.data(), &buflen, text.c_str(), base),
                int(want.size()));
      ASSERT_EQ(out, want);
    }
  }
}

// ---------------------------------------------------------------------------
// Both directions against an independent implementation: Python's bytes.hex().

TEST(HexRoundTrip, AgreesWithPythonBytesHex)
{
  if (!vxtest::python_available())
    GTEST_SKIP() << "python3 cannot be run here: the comparison with Python's bytes.hex() needs it";

  vxfix::Rng rng(4);
  std::vector<Bytes> samples;
  for (int i = 0; i < 300; ++i)
    samples.push_back(
        vxfix::random_bytes(rng, rng() % 300, true)); // nonzero: strhexdump stops at 0

  // Python prints the hex of each sample on a line of its own.
  const std::vector<std::string> lines =
      vxtest::python_lines("for r in recs:\n    print(r.hex())\n", samples);
  ASSERT_EQ(lines.size(), samples.size());

  for (size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "sample " << i << ": " << lines[i]);
    const Bytes &s = samples[i];
    const std::string text(s.begin(), s.end());
    std::vector<char> dump(2 * s.size() + 3);
    ASSERT_EQ(strhexdump(dump.data(), dump.size(), text.c_str()), int(2 * s.size() + 2));
    EXPECT_EQ(std::string(dump.data()), "0x" + lines[i]);

    std::string digits = lines[i];
    if (i % 2 != 0)
      for (char &ch : digits)
        if (ch >= 'a' && ch <= 'f')
          ch = char(ch - 'a' + 'A');
    Bytes back(s.size());
    size_t buflen = back.size();
    ASSERT_EQ(stream_hex_ascii2bin(back.data(), &buflen, digits.c_str()), int(s.size()));
    EXPECT_EQ(back, s);
  }
}

} // namespace

// SPDX-License-Identifier: BSD-2-Clause
// Tests for the RFC 1035 name encoder and decoder, with glibc's resolver
// (dn_comp, dn_expand) as the reference for the wire form.
#include "vemox-string.h"

#include <gtest/gtest.h>

#include "alloc_fail.h"
#include "fixtures.h"

#include <arpa/nameser.h>
#include <resolv.h>

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// "01 61 00" -> {0x01, 0x61, 0x00}
Bytes hx(const char *text)
{
  Bytes out;
  for (const char *p = text; *p != '\0';) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    char digits[3] = {p[0], p[1], '\0'};
    out.push_back(uint8_t(strtoul(digits, nullptr, 16)));
    p += 2;
  }
  return out;
}

std::string to_hex(const uint8_t *data, size_t len)
{
  std::string out;
  char byte[4];
  for (size_t i = 0; i < len; ++i) {
    snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", data[i]);
    out += byte;
  }
  return out;
}

std::string to_hex(const Bytes &b)
{
  return to_hex(b.data(), b.size());
}

using vxfix::Rng;

// Labels of bytes that dn_comp and dn_expand take literally.
std::string random_label(Rng &rng, size_t max_len)
{
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789-";
  std::string label(1 + rng.below(max_len), 'a');
  for (char &c : label)
    c = alphabet[rng.below(sizeof alphabet - 1)];
  return label;
}

std::string random_name(Rng &rng, size_t max_labels, size_t max_len)
{
  std::string name;
  size_t labels = 1 + rng.below(max_labels);
  for (size_t i = 0; i < labels; ++i)
    name += (i ? "." : "") + random_label(rng, max_len);
  return name;
}

// Names with many shared suffixes: a few labels on top of one of a few
// domains, so that compression has something to find.
std::string random_related_name(Rng &rng)
{
  static const char *const domains[] = {"com", "example.com", "mail.example.com", "b.org",
                                        "x-1.b.org"};
  std::string name = domains[rng.below(5)];
  for (size_t i = rng.below(3); i > 0; --i)
    name = random_label(rng, 4) + "." + name;
  return name;
}

// Decodes from a heap block of exactly `data.size()` bytes, so that the
// sanitizer build catches any read past the count. Returns false on failure,
// which must come with EINVAL.
bool decode(const Bytes &data, const char *sep, std::string *text)
{
  // new[] of 0 gives a distinct block with no usable byte: right for count 0.
  std::unique_ptr<uint8_t[]> block(new uint8_t[data.size()]);
  std::copy(data.begin(), data.end(), block.get());
  errno = 0;
  const char *r = string_decode_rfc1035(block.get(), data.size(), sep);
  if (r == nullptr) {
    EXPECT_EQ(errno, EINVAL);
    return false;
  }
  *text = r;
  return true;
}

// Encodes with string_encode_rfc1035; false on failure, which must come with
// EINVAL and leave *length alone.
bool encode(const char *names, const char *sep, Bytes *out)
{
  uint32_t length = 0xDEADu;
  errno = 0;
  const unsigned char *r = string_encode_rfc1035(names, sep, &length);
  if (r == nullptr) {
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(length, 0xDEADu);
    return false;
  }
  out->assign(r, r + length);
  return true;
}

std::vector<std::string> split(const std::string &text, char sep)
{
  std::vector<std::string> out;
  size_t from = 0;
  for (size_t at; (at = text.find(sep, from)) != std::string::npos; from = at + 1)
    out.push_back(text.substr(from, at - from));
  out.push_back(text.substr(from));
  return out;
}

// What the decoder gives for these names: the non-empty ones joined by sep.
std::string join_nonempty(const std::vector<std::string> &names, const char *sep)
{
  std::string out;
  for (const std::string &n : names) {
    if (n.empty())
      continue;
    if (!out.empty())
      out += sep;
    out += n;
  }
  return out;
}

std::string labels_of(size_t count, size_t len, char c = 'a')
{
  std::string out;
  for (size_t i = 0; i < count; ++i)
    out += (i ? "." : "") + std::string(len, char(c + i % 26));
  return out;
}

// ---------------------------------------------------------------------------
// Encoding lists of names

struct EncodeCase {
  const char *what;
  const char *names;
  const char *sep;
  const char *wire; // null: fails with EINVAL
};

const EncodeCase kEncodeCases[] = {
    {"empty text", "", " ", ""},
    {"pointer to the shared suffix", "a.b.c x.b.c", " ", "01 61 01 62 01 63 00 01 78 C0 02"},
    {"label then pointer, pointer alone", "p.q.r s.q.r q.r", " ",
     "01 70 01 71 01 72 00 01 73 C0 02 C0 02"},
    {"only the first name is searched", "a.com b.org c.org", " ",
     "01 61 03 63 6F 6D 00 01 62 03 6F 72 67 00 01 63 03 6F 72 67 00"},
    {"same name twice", "a.b a.b", " ", "01 61 01 62 00 C0 00"},
    {"the whole name is a suffix of the first", "a.b.c b.c", " ", "01 61 01 62 01 63 00 C0 02"},
    {"labels must be whole and trailing", "a.b.c a.b.c.d bc", " ",
     "01 61 01 62 01 63 00 01 61 01 62 01 63 01 64 00 02 62 63 00"},
    {"case is significant", "a.B x.b", " ", "01 61 01 42 00 01 78 01 62 00"},
    {"trailing dot adds nothing", "a.b.", " ", "01 61 01 62 00"},
    {"empty label is a zero byte", "a..b", " ", "01 61 00 01 62 00"},
    {"leading dot", ".a", " ", "00 01 61 00"},
    {"a lone dot is two empty names", ".", " ", "00 00"},
    {"null separator: one name", "a b", nullptr, "03 61 20 62 00"},
    {"trailing separator adds nothing", "a ", " ", "01 61 00"},
    {"leading separator: empty name first", " a", " ", "00 01 61 00"},
    {"doubled separator: empty name between", "a  b", " ", "01 61 00 00 01 62 00"},
    {"separator of two bytes", "a.b, c.b", ", ", "01 61 01 62 00 01 63 C0 02"},
    {"separator cuts inside labels", "a.b.c", "b", "01 61 00 00 01 63 00"},
    {"labels copied byte for byte", "A-\xE9.x", nullptr, "03 41 2D E9 01 78 00"},
    // A name with an empty label is two names on the wire and is never
    // compressed: comparing only up to its first zero byte would turn it into
    // a pointer to "x" and drop "b.c".
    {"name with an empty label stays whole", "x x..b.c", " ", "01 78 00 01 78 00 01 62 01 63 00"},
    {"also when its tail is shared", "b.c x..b.c", " ", "01 62 01 63 00 01 78 00 01 62 01 63 00"},
    {"empty separator matches everywhere", "a", "", nullptr},
};

TEST(Rfc1035Encode, CaseTable)
{
  for (const EncodeCase &c : kEncodeCases) {
    SCOPED_TRACE(c.what);
    Bytes got;
    bool ok = encode(c.names, c.sep, &got);
    ASSERT_EQ(ok, c.wire != nullptr);
    if (ok) {
      EXPECT_EQ(to_hex(got), to_hex(hx(c.wire)));
    }
  }
}

TEST(Rfc1035Encode, NullArgumentsFail)
{
  uint32_t length = 7;
  errno = 0;
  EXPECT_EQ(string_encode_rfc1035(nullptr, " ", &length), nullptr);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(length, 7u);
  errno = 0;
  EXPECT_EQ(string_encode_rfc1035("a", " ", nullptr), nullptr);
  EXPECT_EQ(errno, EINVAL);
}

TEST(Rfc1035Encode, EmptyTextReturnsTheAreaUntouched)
{
  uint32_t length = 0;
  const unsigned char *area = string_encode_rfc1035("a.b", " ", &length);
  ASSERT_NE(area, nullptr);
  length = 9;
  EXPECT_EQ(string_encode_rfc1035("", " ", &length), area);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(to_hex(area, 5), "01 61 01 62 00");
}

// The area holds 1024 bytes: a 1022-character name (1024 bytes encoded)
// fits, one more character does not, nor does a second name after it; a
// piece of 1024 bytes fails whatever it holds.
TEST(Rfc1035Encode, AreaAndPieceLimits)
{
  std::string fits = labels_of(16, 63).substr(0, 1022);
  ASSERT_NE(fits.back(), '.');
  Bytes got;
  ASSERT_TRUE(encode(fits.c_str(), " ", &got));
  EXPECT_EQ(got.size(), 1024u);

  std::string over = labels_of(16, 63).substr(0, 1023);
  EXPECT_FALSE(encode(over.c_str(), " ", &got));
  EXPECT_FALSE(encode((fits + " " + "a").c_str(), " ", &got));
  EXPECT_FALSE(encode(std::string(1024, '.').c_str(), nullptr, &got));
  EXPECT_FALSE(encode((std::string(5000, 'a') + " a").c_str(), " ", &got));

  // Shared room: 1021 bytes for the first name, then a 3-byte name.
  std::string first = fits.substr(0, 1019);
  ASSERT_TRUE(encode((first + " z").c_str(), " ", &got));
  EXPECT_EQ(got.size(), 1024u);
  EXPECT_FALSE(encode((first + " zz").c_str(), " ", &got));
  // A compressible name still needs room for its full form.
  std::string tail = first.substr(first.rfind('.') + 1);
  EXPECT_FALSE(encode((first + " " + tail).c_str(), " ", &got));
}

// ---------------------------------------------------------------------------
// Appending to a caller's area

TEST(Rfc1035EncodeBuffer, AppendsAndCountsBytes)
{
  unsigned char area[64];
  uint64_t counter = 0;
  ASSERT_EQ(string_encode_rfc1035_buffer(area, sizeof area, &counter, "a"), 1);
  EXPECT_EQ(counter, 3u);
  ASSERT_EQ(string_encode_rfc1035_buffer(area, sizeof area, &counter, "x.a"), 1);
  EXPECT_EQ(counter, 7u);
  // Shares "x.a" only with the second name: just "a" is compressed.
  ASSERT_EQ(string_encode_rfc1035_buffer(area, sizeof area, &counter, "y.x.a"), 1);
  EXPECT_EQ(counter, 13u);
  EXPECT_EQ(to_hex(area, 13), "01 61 00 01 78 C0 00 01 79 01 78 C0 00");
  ASSERT_EQ(string_encode_rfc1035_buffer(area, sizeof area, &counter, ""), 1);
  EXPECT_EQ(counter, 14u);
  EXPECT_EQ(area[13], 0);
}

struct FitCase {
  const char *what;
  const char *first; // written at 0 first, with room to spare
  const char *name;
  size_t full;      // bytes of `name` in full form
  const char *wire; // what `name` becomes
};

const FitCase kFitCases[] = {
    {"single name", nullptr, "a.b", 5, "01 61 01 62 00"},
    {"empty name", nullptr, "", 1, "00"},
    {"trailing dot", nullptr, "ab.", 4, "02 61 62 00"},
    {"63-byte label", nullptr, nullptr, 65, nullptr},
    {"compressible name", "a.b", "x.a.b", 7, "01 78 C0 00"},
    {"pointer alone", "a.b", "a.b", 5, "C0 00"},
    {"empty label", nullptr, "a..b", 6, "01 61 00 01 62 00"},
};

// Capacity equal to the full encoded size succeeds; one byte less fails with
// EINVAL, leaves the counter alone and writes nothing at or past the limit.
TEST(Rfc1035EncodeBuffer, CapacityExactAndOneShort)
{
  const std::string label63(63, 'q');
  for (const FitCase &c : kFitCases) {
    SCOPED_TRACE(c.what);
    const char *name = c.name != nullptr ? c.name : label63.c_str();
    for (size_t shortfall : {0, 1}) {
      unsigned char area[128];
      memset(area, 0xEE, sizeof area);
      uint64_t counter = 0;
      if (c.first != nullptr) {
        ASSERT_EQ(string_encode_rfc1035_buffer(area, sizeof area, &counter, c.first), 1);
      }
      const uint64_t before = counter;
      const size_t capacity = size_t(before) + c.full - shortfall;
      errno = 0;
      int ok = string_encode_rfc1035_buffer(area, capacity, &counter, name);
      for (size_t i = capacity; i < sizeof area; ++i)
        ASSERT_EQ(area[i], 0xEE) << "written at " << i;
      if (shortfall == 0) {
        ASSERT_EQ(ok, 1);
        Bytes want = c.wire != nullptr ? hx(c.wire) : Bytes{};
        if (c.wire == nullptr) {
          want.push_back(63);
          want.insert(want.end(), label63.begin(), label63.end());
          want.push_back(0);
        }
        EXPECT_EQ(counter, before + want.size());
        EXPECT_EQ(to_hex(area + before, size_t(counter - before)), to_hex(want));
      } else {
        EXPECT_EQ(ok, 0);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(counter, before);
      }
    }
  }
}

TEST(Rfc1035EncodeBuffer, FailuresLeaveTheCounter)
{
  unsigned char area[256];
  const std::string label64(64, 'q');
  const std::string long_tail = "a." + label64;
  struct {
    const char *what;
    void *area;
    size_t capacity;
    uint64_t start;
    const char *name;
  } const cases[] = {
      {"null area", nullptr, sizeof area, 0, "a"},
      {"null name", area, sizeof area, 0, nullptr},
      {"64-byte label", area, sizeof area, 0, label64.c_str()},
      {"64-byte label after others", area, sizeof area, 0, long_tail.c_str()},
      {"counter at the capacity", area, 8, 8, ""},
      {"counter past the capacity", area, 8, 9, "a"},
      {"zero capacity", area, 0, 0, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    uint64_t counter = c.start;
    errno = 0;
    EXPECT_EQ(string_encode_rfc1035_buffer(c.area, c.capacity, &counter, c.name), 0);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(counter, c.start);
  }
  errno = 0;
  EXPECT_EQ(string_encode_rfc1035_buffer(area, sizeof area, nullptr, "a"), 0);
  EXPECT_EQ(errno, EINVAL);
}

// The labels are found a word at a time: every place of the dot within and
// across 8-byte words, with label bytes that differ from '.' in one bit
// ('/', '\xAE'), have the high bit set ('\xE9', '\xFF') or follow a dot
// as '\x01', gives the labels a plain split at the dots gives, through both
// encoders.
TEST(Rfc1035EncodeBuffer, LabelsSplitAtEveryDotPosition)
{
  const std::string filler = "/\xAE\x01-x/\xE9y\x01z/\xFF-abcdefg";
  auto wire_of = [](const std::string &name) {
    // The pieces between dots; a trailing dot adds no empty label.
    std::vector<std::string> labels = split(name, '.');
    if (labels.back().empty())
      labels.pop_back();
    Bytes out;
    for (const std::string &l : labels) {
      out.push_back(uint8_t(l.size()));
      out.insert(out.end(), l.begin(), l.end());
    }
    out.push_back(0);
    return out;
  };
  for (size_t a = 0; a <= 18; ++a) {
    for (size_t b = 0; b <= 18; ++b) {
      for (const char *tail : {"", ".", ".c"}) {
        const std::string name = filler.substr(0, a) + "." + filler.substr(0, b) + tail;
        SCOPED_TRACE(to_hex(reinterpret_cast<const uint8_t *>(name.data()), name.size()));
        const Bytes want = wire_of(name);
        unsigned char area[64];
        uint64_t counter = 0;
        ASSERT_EQ(string_encode_rfc1035_buffer(area, sizeof area, &counter, name.c_str()), 1);
        EXPECT_EQ(to_hex(area, size_t(counter)), to_hex(want));
        Bytes got;
        ASSERT_TRUE(encode(name.c_str(), " ", &got));
        EXPECT_EQ(to_hex(got), to_hex(want));
      }
    }
  }
  // The longest label, and one byte more, wherever it starts in a word.
  for (size_t lead = 0; lead < 8; ++lead) {
    SCOPED_TRACE(lead);
    const std::string head = lead != 0 ? std::string(lead - 1, 'h') + "." : "";
    Bytes got;
    EXPECT_TRUE(encode((head + std::string(63, 'q') + ".z").c_str(), " ", &got));
    EXPECT_FALSE(encode((head + std::string(64, 'q') + ".z").c_str(), " ", &got));
    EXPECT_FALSE(encode((head + std::string(64, 'q')).c_str(), " ", &got));
  }
}

// A pointer holds 14 bits: label starts of the first name at 16384 or more
// are no candidates, while one just below still is.
TEST(Rfc1035EncodeBuffer, NoPointerBeyondFourteenBits)
{
  // 261 labels of 63 bytes: label i starts at 64 * i; label 256 at 16384.
  std::vector<unsigned char> area(20000);
  uint64_t counter = 0;
  std::string first = labels_of(261, 63);
  ASSERT_EQ(string_encode_rfc1035_buffer(area.data(), area.size(), &counter, first.c_str()), 1);
  ASSERT_EQ(counter, 261u * 64 + 1);

  std::string from256 = first.substr(256 * 64);
  uint64_t at = counter;
  ASSERT_EQ(string_encode_rfc1035_buffer(area.data(), area.size(), &counter, from256.c_str()), 1);
  EXPECT_EQ(counter, at + 5 * 64 + 1); // in full

  std::string from255 = first.substr(255 * 64);
  at = counter;
  ASSERT_EQ(string_encode_rfc1035_buffer(area.data(), area.size(), &counter, from255.c_str()), 1);
  EXPECT_EQ(counter, at + 2);
  EXPECT_EQ(to_hex(&area[at], 2), "FF C0"); // 16320
}

TEST(Rfc1035, NoHeapAllocation)
{
  vxtest::CountAllocations count;
  uint32_t length = 0;
  const unsigned char *wire = string_encode_rfc1035("a.b.c x.b.c", " ", &length);
  ASSERT_NE(wire, nullptr);
  EXPECT_NE(string_decode_rfc1035(wire, length, ", "), nullptr);
  unsigned char area[32];
  uint64_t counter = 0;
  EXPECT_EQ(string_encode_rfc1035_buffer(area, sizeof area, &counter, "a.b"), 1);
  EXPECT_EQ(count.count(), 0);
}

// ---------------------------------------------------------------------------
// Decoding

struct DecodeCase {
  const char *what;
  const char *wire;
  const char *sep;
  const char *text; // null: fails with EINVAL
};

const DecodeCase kDecodeCases[] = {
    {"count 0", "", " ", ""},
    {"pointer, null separator", "01 61 00 C0 00", nullptr, "a a"},
    {"pointer, two-byte separator", "01 61 00 C0 00", ", ", "a, a"},
    {"leading empty name adds nothing", "00 01 61 00", "-", "a"},
    {"empty name between adds nothing", "01 61 00 00 01 62 00", "-", "a-b"},
    {"empty separator", "01 61 00 01 62 00", "", "ab"},
    {"only empty names", "00 00 00", "-", ""},
    {"pointer into a name", "01 61 01 62 00 C0 02", " ", "a.b b"},
    {"pointer into a name ending in a pointer", "01 61 01 62 00 01 63 C0 00 01 64 C0 05", ",",
     "a.b,c.a.b,d.c.a.b"},
    {"pointer to a pointer is followed", "01 61 00 C0 00 C0 03", " ", "a a a"},
    {"chain of three pointers", "01 61 01 62 00 C0 02 C0 05 C0 07", " ", "a.b b b b"},
    {"pointer to a zero byte", "00 C0 00 01 61 00", " ", "a"},
    {"any byte from 0x40 is a pointer", "01 61 00 40 00 80 00 C0 03", " ", "a a a a"},
    {"label bytes copied as they are", "03 61 2E 20 02 FF 41 00", nullptr, "a. .\xFF\x41"},
    {"null data", nullptr, " ", nullptr},
    {"label without a following byte", "01 61", " ", nullptr},
    {"label reaching the end", "03 61 62", " ", nullptr},
    {"lone length byte", "01", " ", nullptr},
    {"second name cut short", "01 61 00 01 62", " ", nullptr},
    {"pointer to itself", "C0 00", " ", nullptr},
    {"pointer to itself after a label", "01 61 C0 02", " ", nullptr},
    {"pointer forward", "01 61 C0 03 00", " ", nullptr},
    {"pointer back into its own name loops", "01 61 C0 00", " ", nullptr},
    {"pointer as the last byte", "01 61 00 C0", " ", nullptr},
    {"pointer byte alone", "C0", " ", nullptr},
    {"0x41 means offset 256", "01 61 00 41 00", " ", nullptr},
    {"chained pointer forward", "02 C0 05 00 C0 01", " ", nullptr},
};

TEST(Rfc1035Decode, CaseTable)
{
  for (const DecodeCase &c : kDecodeCases) {
    SCOPED_TRACE(c.what);
    std::string text;
    if (c.wire == nullptr) {
      errno = 0;
      EXPECT_EQ(string_decode_rfc1035(nullptr, 3, c.sep), nullptr);
      EXPECT_EQ(errno, EINVAL);
      continue;
    }
    bool ok = decode(hx(c.wire), c.sep, &text);
    ASSERT_EQ(ok, c.text != nullptr);
    if (ok) {
      EXPECT_EQ(text, c.text);
    }
  }
}

Bytes wire_labels(size_t count, size_t len)
{
  Bytes out;
  for (size_t i = 0; i < count; ++i) {
    out.push_back(uint8_t(len));
    out.insert(out.end(), len, uint8_t('a' + i % 26));
  }
  return out;
}

// The text holds at most 1023 characters; anything longer fails, never cut.
// A run of pointers that lead straight to other pointers is followed up to 16
// in a row; a longer one fails, so hostile chains cannot multiply the work.
TEST(Rfc1035Decode, PointerRunsAreBounded)
{
  for (size_t chain : {size_t(15), size_t(16), size_t(17)}) {
    Bytes data = hx("01 61 00");
    for (size_t i = 0; i < chain; i++) {
      size_t target = i == 0 ? 0 : 3 + 2 * (i - 1);
      data.push_back(uint8_t(0xC0 | target >> 8));
      data.push_back(uint8_t(target));
    }
    // Read from the top, the i-th pointer starts a run of i + 1 pointers.
    errno = 0;
    const char *text = string_decode_rfc1035(data.data(), data.size(), ",");
    if (chain <= 16) {
      std::string want = "a";
      for (size_t i = 0; i < chain; i++)
        want += ",a";
      ASSERT_NE(text, nullptr) << chain;
      EXPECT_EQ(text, want);
    } else {
      EXPECT_EQ(text, nullptr);
      EXPECT_EQ(errno, EINVAL);
    }
  }
}

TEST(Rfc1035Decode, OutputLimit)
{
  std::string text;
  Bytes max = wire_labels(16, 63);
  max.push_back(0);
  ASSERT_TRUE(decode(max, " ", &text));
  EXPECT_EQ(text.size(), 1023u);
  EXPECT_EQ(text, labels_of(16, 63));

  Bytes longer = wire_labels(16, 63);
  longer.insert(longer.end(), {1, 'z', 0});
  EXPECT_FALSE(decode(longer, " ", &text));

  // 1022 characters, then a second name of one: fits with an empty
  // separator, not with a one-byte separator.
  Bytes two = wire_labels(15, 63);
  two.push_back(62);
  two.insert(two.end(), 62, 'p');
  two.insert(two.end(), {0, 1, 'z', 0});
  ASSERT_TRUE(decode(two, "", &text));
  EXPECT_EQ(text.size(), 1023u);
  EXPECT_FALSE(decode(two, " ", &text));
  // A long separator counts in full.
  Bytes small = hx("01 61 00 01 62 00");
  std::string sep(1020, '-');
  ASSERT_TRUE(decode(small, sep.c_str(), &text));
  EXPECT_EQ(text.size(), 1022u);
  sep += "--";
  EXPECT_FALSE(decode(small, sep.c_str(), &text));
}

// Data a hostile peer might send: loops, truncations, pointers at odd places.
// Every entry fails with EINVAL unless it gives a text.
struct CorpusEntry {
  const char *what;
  const char *wire;
  const char *text; // null: must fail
};

const CorpusEntry kHostileCorpus[] = {
    {"two labels looping", "01 61 01 62 C0 02", nullptr},
    {"loop through a longer label", "05 61 62 63 64 65 C0 00", nullptr},
    {"loop after a complete name", "01 61 00 01 62 C0 03", nullptr},
    {"mutual pointers", "C0 02 C0 00", nullptr},
    {"pointer into pointer pointing to itself", "01 61 00 C0 03 C0 03", nullptr},
    {"highest offset", "FF FF", nullptr},
    {"pointer into label text that reads as a loop", "02 01 61 C0 01", nullptr},
    {"label length past the count", "3F 61 00", nullptr},
    {"zero then truncated pointer", "00 C0", nullptr},
    {"all pointer bytes", "FF FF FF FF FF FF FF FF", nullptr},
    {"pointer second byte 0xFF", "01 61 00 C0 FF", nullptr},
    {"name without end", "01 61 01 62 01 63", nullptr},
    {"pointer into label text", "02 C0 00 00 C0 01", "\xC0"},
    {"chain of empty names", "00 C0 00 C0 01 C0 03 C0 05", ""},
    {"label text holding a pointer target", "02 01 61 00 C0 01",
     "\x01"
     "a|a"},
};

TEST(Rfc1035Decode, HostileCorpus)
{
  for (const CorpusEntry &e : kHostileCorpus) {
    SCOPED_TRACE(e.what);
    std::string text;
    bool ok = decode(hx(e.wire), "|", &text);
    ASSERT_EQ(ok, e.text != nullptr);
    if (ok) {
      EXPECT_EQ(text, e.text);
    }
  }
}

// Arbitrary bytes, and byte soups made of labels, zero bytes and pointers to
// earlier offsets: each call returns a text or fails with EINVAL, and reads
// nothing past the count (the input lies in a heap block of exactly that
// size, which the sanitizer build watches).
TEST(Rfc1035Decode, RandomInputNeverReadsPastCount)
{
  Rng rng{20240601};
  size_t decoded = 0;
  for (int round = 0; round < 40000; ++round) {
    Bytes data;
    size_t len = rng.below(48);
    if (round % 2 == 0) {
      for (size_t i = 0; i < len; ++i)
        data.push_back(uint8_t(rng.next()));
    } else {
      while (data.size() < len) {
        switch (rng.below(4)) {
        case 0:
          data.push_back(0);
          break;
        case 1: { // pointer to an earlier or nearby offset
          size_t t = rng.below(data.size() + 3);
          data.push_back(uint8_t(0xC0 | (t >> 8)));
          data.push_back(uint8_t(t));
          break;
        }
        default: {
          size_t n = 1 + rng.below(5);
          data.push_back(uint8_t(n));
          for (size_t i = 0; i < n; ++i)
            data.push_back(uint8_t('a' + rng.below(3)));
        }
        }
      }
      data.resize(len);
    }
    std::string text;
    if (decode(data, ",", &text)) {
      ++decoded;
      EXPECT_LE(text.size(), 1023u);
    }
  }
  EXPECT_GT(decoded, 1000u); // the structured inputs reach the success paths
}

// ---------------------------------------------------------------------------
// Against glibc's resolver

// Names dn_comp takes literally and writes in at most 255 bytes.
const char *const kReferenceNames[] = {
    "",
    "a",
    "a.b",
    "www.example.com",
    "a.b.",
    "x-1.y-2.z-3",
    "Mixed.Case.Org",
    "0.1.2.3.in-addr.arpa",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.b"};

std::vector<std::string> reference_names()
{
  std::vector<std::string> names(std::begin(kReferenceNames), std::end(kReferenceNames));
  Rng rng{7};
  for (int i = 0; i < 600; ++i) {
    std::string name = random_name(rng, 6, i % 3 == 0 ? 63 : 8);
    if (name.size() <= 253)
      names.push_back(name);
  }
  return names;
}

// A name on its own, as the first of its area, is what dn_comp writes.
TEST(Rfc1035Reference, SingleNameEqualsDnComp)
{
  for (const std::string &name : reference_names()) {
    SCOPED_TRACE(name);
    unsigned char ours[300];
    unsigned char theirs[300];
    uint64_t counter = 0;
    ASSERT_EQ(string_encode_rfc1035_buffer(ours, sizeof ours, &counter, name.c_str()), 1);
    int n = dn_comp(name.c_str(), theirs, sizeof theirs, nullptr, nullptr);
    ASSERT_GT(n, 0);
    EXPECT_EQ(to_hex(ours, size_t(counter)), to_hex(theirs, size_t(n)));
  }
}

// Walks `wire` name by name with dn_expand.
std::vector<std::string> expand_all(const Bytes &wire)
{
  std::vector<std::string> names;
  const unsigned char *msg = wire.data();
  for (size_t pos = 0; pos < wire.size();) {
    char name[MAXDNAME];
    int n = dn_expand(msg, msg + wire.size(), msg + pos, name, sizeof name);
    EXPECT_GT(n, 0) << "at " << pos << " in " << to_hex(wire);
    if (n <= 0)
      break;
    names.push_back(name);
    pos += size_t(n);
  }
  return names;
}

std::string without_trailing_dot(std::string name)
{
  if (!name.empty() && name.back() == '.')
    name.pop_back();
  return name;
}

// Whatever our encoder writes, compressed or not, dn_expand reads back as the
// names encoded; and our decoder gives the same names.
TEST(Rfc1035Reference, EncodedNamesExpandWithDnExpand)
{
  std::vector<std::string> lists = {
      "a.b.c x.b.c",
      "p.q.r s.q.r q.r",
      "a.com b.org c.org",
      "a.b a.b",
      "a.b.",
      "x  y.x ",
      "www.example.com mail.example.com example.com com ftp.example.com",
  };
  Rng rng{99};
  for (int i = 0; i < 400; ++i) {
    std::string list;
    for (size_t k = 1 + rng.below(8); k > 0; --k)
      list += random_related_name(rng) + (k > 1 ? " " : "");
    lists.push_back(list);
  }
  size_t compressed = 0;
  for (const std::string &list : lists) {
    SCOPED_TRACE(list);
    Bytes wire;
    ASSERT_TRUE(encode(list.c_str(), " ", &wire));
    std::vector<std::string> want;
    for (const std::string &piece : split(list, ' '))
      want.push_back(without_trailing_dot(piece));
    if (!list.empty() && list.back() == ' ')
      want.pop_back(); // a trailing separator adds nothing
    EXPECT_EQ(expand_all(wire), want) << to_hex(wire);
    std::string text;
    ASSERT_TRUE(decode(wire, ",", &text));
    EXPECT_EQ(text, join_nonempty(want, ","));
    size_t full = 0;
    for (const std::string &n : want)
      full += n.size() + (n.empty() ? 1 : 2);
    compressed += wire.size() < full;
  }
  EXPECT_GT(compressed, 200u); // pointers were exercised
}

// Compresses `names` one after another with dn_comp and its table of earlier
// names, as a message would hold them.
Bytes dn_comp_run(const std::vector<std::string> &names)
{
  Bytes msg(4096);
  unsigned char *ptrs[128] = {msg.data(), nullptr};
  size_t used = 0;
  for (const std::string &name : names) {
    int n = dn_comp(name.c_str(), msg.data() + used, int(msg.size() - used), ptrs,
                    ptrs + std::size(ptrs));
    EXPECT_GT(n, 0) << name;
    if (n <= 0)
      break;
    used += size_t(n);
  }
  msg.resize(used);
  return msg;
}

TEST(Rfc1035Reference, DecodesRunsCompressedByDnComp)
{
  std::vector<std::vector<std::string>> runs = {
      {"example.com", "mail.example.com", "a.mail.example.com", "b.a.mail.example.com"},
      {"a.b.c", "x.b.c", "y.x.b.c", "c", "z.y.x.b.c"},
      {"one.org", "two.net", "x.one.org", "y.two.net", "two.net"},
      {"a", "", "a", "b.a"},
  };
  // The first run has chains: a.mail.example.com points at "mail", whose
  // name ends in a pointer to example.com.
  Bytes chained = dn_comp_run(runs[0]);
  ASSERT_EQ(to_hex(chained),
            to_hex(hx("07 65 78 61 6D 70 6C 65 03 63 6F 6D 00 04 6D 61 69 6C C0 00 01 61 C0 0D 01 "
                      "62 C0 14")));

  Rng rng{4242};
  for (int i = 0; i < 400; ++i) {
    std::vector<std::string> run;
    for (size_t k = 1 + rng.below(10); k > 0; --k)
      run.push_back(random_related_name(rng));
    runs.push_back(run);
  }
  for (const auto &run : runs) {
    Bytes wire = dn_comp_run(run);
    SCOPED_TRACE(to_hex(wire));
    for (const char *sep : {" ", ", ", ""}) {
      std::string text;
      ASSERT_TRUE(decode(wire, sep, &text));
      EXPECT_EQ(text, join_nonempty(run, sep));
    }
  }
}

} // namespace

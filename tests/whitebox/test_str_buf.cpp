// SPDX-License-Identifier: BSD-2-Clause
// The string buffer's internals: the formatter's bounded output at every
// capacity, the heap block-size rule, and the record's integrity check.
#include "bounded_out.h"
#include "sbuf_record.h"
#include "vemox-string.h"

#include "fixtures.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

using vemox::BoundedOut;

// ---- BoundedOut ----

// One call on a BoundedOut, with the text it stands for.
struct Put {
  enum Kind { kBytes, kString, kChar, kDecimal, kHex, kHexUpper } kind;
  std::string text;     // the bytes, the string or the character
  unsigned long long v; // the number
  bool wide;            // the number as unsigned long long, else unsigned
};

std::string expected_text(const Put &p)
{
  char digits[32];
  switch (p.kind) {
  case Put::kDecimal:
    snprintf(digits, sizeof digits, "%llu", p.v);
    return digits;
  case Put::kHex:
    snprintf(digits, sizeof digits, "%llx", p.v);
    return digits;
  case Put::kHexUpper:
    snprintf(digits, sizeof digits, "%llX", p.v);
    return digits;
  default:
    return p.text;
  }
}

void apply(BoundedOut &out, const Put &p)
{
  switch (p.kind) {
  case Put::kBytes:
    return out.put(p.text.data(), p.text.size());
  case Put::kString:
    return out.put_string(p.text.c_str());
  case Put::kChar:
    return out.put(p.text[0]);
  case Put::kDecimal:
    return p.wide ? out.put_digits<10>(p.v, false) : out.put_digits<10>(unsigned(p.v), false);
  case Put::kHex:
  case Put::kHexUpper:
    return p.wide ? out.put_digits<16>(p.v, p.kind == Put::kHexUpper)
                  : out.put_digits<16>(unsigned(p.v), p.kind == Put::kHexUpper);
  }
}

Put random_put(vxfix::Rng &rng)
{
  static const unsigned long long edges[] = {0, 9, 10, 99, 100, 0xff, UINT_MAX, ULLONG_MAX};
  Put p{Put::Kind(rng.below(6)), "", 0, rng.below(2) != 0};
  if (p.kind == Put::kBytes || p.kind == Put::kString) {
    // Lengths on both sides of the 16-byte short copies.
    p.text.resize(rng.below(40));
    for (char &c : p.text)
      c = char('a' + rng.below(26));
  } else if (p.kind == Put::kChar) {
    p.text = std::string(1, char(' ' + rng.below(95)));
  } else {
    p.v = rng.below(2) != 0 ? edges[rng.below(8)] : rng.next() >> rng.below(64);
    if (!p.wide)
      p.v = unsigned(p.v);
  }
  return p;
}

// Every room from 1 to two bytes past the text: the stored bytes are the
// text cut to room - 1 and a NUL, nothing at or past the room changes, and
// the count is the whole text's length.
TEST(BoundedOut, EveryCapacityStoresTheCutTextAndCountsItAll)
{
  vxfix::Rng rng(2027);
  for (int round = 0; round < 300; ++round) {
    std::vector<Put> puts(1 + rng.below(6));
    std::string want;
    for (Put &p : puts) {
      p = random_put(rng);
      want += expected_text(p);
    }
    for (size_t room = 1; room <= want.size() + 2; ++room) {
      SCOPED_TRACE(testing::Message()
                   << "round " << round << ", room " << room << ", text \"" << want << '"');
      std::string buf(room + 32, '#');
      BoundedOut out(buf.data(), room);
      for (const Put &p : puts)
        apply(out, p);
      ASSERT_EQ(out.finish(), int(want.size()));
      const size_t kept = want.size() < room ? want.size() : room - 1;
      std::string expect = want.substr(0, kept) + '\0';
      expect.resize(buf.size(), '#');
      ASSERT_EQ(buf, expect);
    }
  }
}

// A count beyond INT_MAX cannot be an int result: finish() declines, for
// each kind of call, exactly when the text passes INT_MAX.
TEST(BoundedOut, DeclinesOnceTheCountPassesIntMax)
{
  static const char filler[8] = "abcdefg";
  const Put last[] = {
      {Put::kBytes, "xyz", 0, false},    {Put::kString, "xyz", 0, false},
      {Put::kChar, "x", 0, false},       {Put::kDecimal, "", 123, false},
      {Put::kHexUpper, "", 0xabc, true},
  };
  for (const Put &p : last) {
    const size_t len = expected_text(p).size();
    for (size_t over : {size_t(0), size_t(1)}) {
      SCOPED_TRACE(testing::Message() << "kind " << int(p.kind) << ", over " << over);
      char buf[8];
      BoundedOut out(buf, sizeof buf); // the filler reads only what fits
      out.put(filler, size_t(INT_MAX) - len + over);
      apply(out, p);
      EXPECT_EQ(out.finish(), over == 0 ? INT_MAX : vemox::kDeclined);
      EXPECT_STREQ(buf, "abcdefg");
    }
  }
}

// ---- the heap block-size rule ----

TEST(SbufBlockSize, SmallCapacitiesGetExactlyTheirSize)
{
  for (size_t size : {size_t(0), size_t(1), size_t(256), size_t(4096), vemox::kReserveFrom - 1})
    EXPECT_EQ(vemox::block_size(size), size) << size;
}

// From 1 MiB on: at least the capacity, a multiple of an eighth of the power
// of two below it, at most that eighth more, and the same block size for
// every capacity up to it (so growth inside the reserve keeps the block).
TEST(SbufBlockSize, ReserveIsAnEighthStepAndStableInsideTheBlock)
{
  vxfix::Rng rng(8);
  const unsigned bits = unsigned(sizeof(size_t) * CHAR_BIT);
  for (unsigned shift = 20; shift < bits - 1; ++shift) {
    const size_t power = size_t(1) << shift;
    const size_t step = power / 8;
    for (size_t size : {power, power + 1, power + step - 1, power + step, 2 * power - 1,
                        power + size_t(rng.next()) % power}) {
      SCOPED_TRACE(testing::Message() << "size " << size);
      const size_t block = vemox::block_size(size);
      ASSERT_GE(block, size);
      ASSERT_LT(block - size, step);
      ASSERT_EQ(block % step, 0u);
      for (size_t inside : {size + 1, size + (block - size) / 2, block - 1, block}) {
        if (inside >= size && inside <= block) {
          ASSERT_EQ(vemox::block_size(inside), block) << "inside " << inside;
        }
      }
    }
  }
  // Where rounding up would wrap, there is no reserve.
  for (size_t size : {SIZE_MAX, SIZE_MAX - 1, SIZE_MAX - 255})
    EXPECT_EQ(vemox::block_size(size), size) << size;
}

// ---- the record's integrity check ----

struct Storage {
  alignas(sbuf) unsigned char bytes[sizeof(sbuf) + 64];
  sbuf *sb = nullptr;
  Storage() { sbuf_init_buf(&sb, bytes, sizeof bytes); }
  ~Storage() { sbuf_free(sb); }
};

TEST(SbufWellFormed, HoldsForRecordsTheOperationsLeave)
{
  Storage s;
  EXPECT_TRUE(vemox::well_formed(s.sb));
  sbuf_append(s.sb, "%s", std::string(100, 'x').c_str());
  ASSERT_NE(s.sb->buf, s.sb->init_buf);
  EXPECT_TRUE(vemox::well_formed(s.sb));
  sbuf_trim(s.sb);
  EXPECT_TRUE(vemox::well_formed(s.sb));
  sbuf_reset(s.sb);
  EXPECT_TRUE(vemox::well_formed(s.sb));
  EXPECT_FALSE(vemox::well_formed(nullptr));
}

// Each corruption of a valid record, inline and in the heap, is caught.
TEST(SbufWellFormed, FailsOnACorruptedRecord)
{
  struct Corruption {
    const char *what;
    void (*apply)(sbuf *);
  };
  const Corruption corruptions[] = {
      {"buf null", [](sbuf *sb) { sb->buf = nullptr; }},
      {"init_buf null", [](sbuf *sb) { sb->init_buf = nullptr; }},
      {"init_buf not behind the record", [](sbuf *sb) { ++sb->init_buf; }},
      {"pos before buf", [](sbuf *sb) { sb->pos = sb->buf - 1; }},
      {"pos at end", [](sbuf *sb) { sb->pos = sb->end; }},
      {"end not buf + size", [](sbuf *sb) { --sb->end; }},
      {"size not the inline size, or a heap block no larger",
       [](sbuf *sb) {
         sb->size = sb->buf == sb->init_buf ? sb->size - 1 : sb->init_size;
         sb->end = sb->buf + sb->size;
       }},
  };
  for (bool heap : {false, true}) {
    for (const Corruption &c : corruptions) {
      SCOPED_TRACE(testing::Message() << (heap ? "heap: " : "inline: ") << c.what);
      Storage s;
      if (heap)
        sbuf_make_size(s.sb, 65);
      sbuf_append(s.sb, "abc");
      ASSERT_TRUE(vemox::well_formed(s.sb));
      const sbuf saved = *s.sb;
      c.apply(s.sb);
      EXPECT_FALSE(vemox::well_formed(s.sb));
      *s.sb = saved; // valid again, so the destructor can release the block
    }
  }
}

} // namespace

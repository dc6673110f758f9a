// SPDX-License-Identifier: BSD-2-Clause
// Base32 at every vector level this machine has, against the scalar path:
// the same characters, bytes, results and errno, nothing written past the
// result, and nothing at all on failure.
#include "vemox-string.h"

#include "levels.h"
#include "simd.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <stdint.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

namespace {

using vxlevels::Level;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kFill = 0xA5;    // sentinel in every output buffer
constexpr size_t kAlignments = 64; // input offsets tried within a cache line
constexpr size_t kSlack = 80;      // sentinel bytes behind the result

// One call's whole observable outcome.
struct Outcome {
  int result;
  int err;
  Bytes out; // the whole output buffer, sentinels included
  bool operator==(const Outcome &) const = default;
};

void PrintTo(const Outcome &o, std::ostream *os)
{
  *os << "result " << o.result << ", errno " << o.err << ", output";
  for (uint8_t b : o.out) {
    static const char digits[] = "0123456789abcdef";
    *os << ' ' << digits[b >> 4] << digits[b & 15];
  }
}

// Runs `call` with the text placed at offset `align` in a fresh buffer and
// the output in a buffer of `size` bytes plus sentinels.
template <class Call>
Outcome run(const Bytes &in, size_t align, size_t size, Call call)
{
  Bytes src(align + in.size() + 1, 0x00);
  std::copy(in.begin(), in.end(), src.begin() + ptrdiff_t(align));
  Outcome r;
  r.out.assign(size + kSlack, kFill);
  errno = EDOM; // must survive a successful call
  r.result = call(src.data() + align, in.size(), r.out.data(), size);
  r.err = errno;
  return r;
}

Outcome encode(const Bytes &in, size_t align, size_t size)
{
  return run(in, align, size, [](const uint8_t *d, size_t n, uint8_t *o, size_t s) {
    return string_encode32(d, n, reinterpret_cast<char *>(o), s);
  });
}

Outcome decode(const Bytes &in, size_t align, size_t size)
{
  return run(in, align, size, [](const uint8_t *d, size_t n, uint8_t *o, size_t s) {
    return string_decode32(d, n, o, s);
  });
}

// Compares each vector level with the scalar path on one input.
template <class Fn>
void expect_levels_agree(Fn fn, const Bytes &in, size_t align, size_t size, const char *what)
{
  vxlevels::expect_same_at_every_level([&] { return fn(in, align, size); },
                                       std::string(what) + ": length " + std::to_string(in.size()) +
                                           ", offset " + std::to_string(align) + ", size " +
                                           std::to_string(size));
}

Bytes random_bytes(std::mt19937 &rng, size_t n)
{
  Bytes b(n);
  for (auto &c : b)
    c = uint8_t(rng());
  return b;
}

// n Base32 characters of every kind: both cases, 2-7, and the digits 0 and 1.
Bytes random_text(std::mt19937 &rng, size_t n)
{
  static const char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz23456701";
  Bytes t(n);
  for (auto &c : t)
    c = uint8_t(chars[rng() % (sizeof chars - 1)]);
  return t;
}

// Result the scalar decoder gives, or the size an encoding needs.
size_t encoded_size(size_t len)
{
  return len / 5 * 8 + size_t("\0\2\4\5\7"[len % 5]);
}

size_t decoded_size(const Bytes &text)
{
  vxlevels::Forced f(Level::kScalar);
  Bytes out(text.size() + 1);
  return size_t(string_decode32(text.data(), text.size(), out.data(), out.size()));
}

TEST(Base32Levels, EncodeEveryLengthAndOffset)
{
  std::mt19937 rng(1);
  for (size_t len = 0; len <= 256; ++len) {
    const Bytes data = random_bytes(rng, len);
    const size_t n = encoded_size(len);
    for (size_t align = 0; align < kAlignments; ++align) {
      expect_levels_agree(encode, data, align, n, "exact size");
      if (align % 16 == 0) {
        expect_levels_agree(encode, data, align, n + 64, "roomy buffer");
        if (n > 0) // one short: fails, writes nothing
          expect_levels_agree(encode, data, align, n - 1, "one byte short");
      }
    }
  }
}

// Every byte value in every position of a block, at every level.
TEST(Base32Levels, EncodeEveryByteValue)
{
  for (int v = 0; v < 256; ++v) {
    for (size_t pos = 0; pos < 40; ++pos) {
      Bytes data(80, uint8_t(255 - v));
      data[pos] = uint8_t(v);
      data[pos + 40] = uint8_t(v ^ 0x5A);
      expect_levels_agree(encode, data, 0, encoded_size(data.size()), "byte value");
    }
  }
}

TEST(Base32Levels, DecodeCleanTextEveryLengthAndOffset)
{
  std::mt19937 rng(2);
  for (size_t len = 1; len <= 256; ++len) {
    const Bytes text = random_text(rng, len);
    const size_t n = decoded_size(text); // 0 where the length leaves no whole bytes
    for (size_t align = 0; align < kAlignments; ++align) {
      expect_levels_agree(decode, text, align, n == 0 ? 1 : n, "exact size");
      if (align % 16 == 0) {
        expect_levels_agree(decode, text, align, n + 64, "roomy buffer");
        if (n > 1)
          expect_levels_agree(decode, text, align, n - 1, "one byte short");
      }
    }
  }
}

// Every byte value, valid or skipped, at every position of the vector widths.
TEST(Base32Levels, DecodeEveryByteValueAtEveryPosition)
{
  std::mt19937 rng(3);
  const Bytes base = random_text(rng, 160);
  for (int v = 0; v < 256; ++v) {
    for (size_t pos = 0; pos < 130; ++pos) {
      Bytes text = base;
      text[pos] = uint8_t(v);
      const size_t n = decoded_size(text);
      expect_levels_agree(decode, text, pos % 7, n == 0 ? 1 : n, "one byte replaced");
    }
  }
}

// Skipped bytes inserted at every position: one, a pair, and a run that
// moves the group boundary; the count may then leave no whole bytes.
TEST(Base32Levels, DecodeSkippedBytesAtEveryPosition)
{
  std::mt19937 rng(4);
  const Bytes base = random_text(rng, 200);
  const std::string inserts[] = {
      "=", "\n", std::string("\0", 1), "\x80\xff", " -", "=====", "8", "9\r\n"};
  for (const std::string &ins : inserts) {
    for (size_t len : {size_t(64), size_t(130), size_t(200)}) {
      for (size_t pos = 0; pos <= len; ++pos) {
        Bytes text(base.begin(), base.begin() + ptrdiff_t(len));
        text.insert(text.begin() + ptrdiff_t(pos), ins.begin(), ins.end());
        // A second skipped byte further on, so one call crosses two breaks.
        text.insert(text.begin() + ptrdiff_t((pos * 7 + 33) % text.size()), '=');
        const size_t n = decoded_size(text);
        expect_levels_agree(decode, text, pos % 5, n == 0 ? 1 : n, "skipped bytes");
        if (n > 1)
          expect_levels_agree(decode, text, 0, n - 1, "skipped bytes, one byte short");
      }
    }
  }
}

// A separator every 1 to 12 characters, and runs of them, over texts long
// enough for every vector width: the characters between them are taken by
// the mask of a failed try, and the next try waits longer each time.
TEST(Base32Levels, DecodeFrequentSeparators)
{
  std::mt19937 rng(6);
  const Bytes base = random_text(rng, 600);
  for (size_t every = 1; every <= 12; ++every) {
    for (const std::string sep : {"-", "\r\n", "==="}) {
      Bytes text;
      for (size_t i = 0; i < base.size(); ++i) {
        if (i != 0 && i % every == 0)
          text.insert(text.end(), sep.begin(), sep.end());
        text.push_back(base[i]);
      }
      for (size_t len : {text.size(), text.size() - 5, size_t(97)}) {
        const Bytes t(text.begin(), text.begin() + ptrdiff_t(len));
        const size_t n = decoded_size(t);
        expect_levels_agree(decode, t, every % 5, n == 0 ? 1 : n, "separators");
      }
    }
  }
}

// Group counts that leave 1, 3 or 6 characters fail alike, writing nothing;
// texts with no Base32 character give 0 with errno kept at every level.
TEST(Base32Levels, DecodeFailuresAndEmptyResults)
{
  std::mt19937 rng(5);
  for (size_t len = 1; len <= 200; ++len) {
    const Bytes text = random_text(rng, len);
    expect_levels_agree(decode, text, len % 3, len, "remainder");
  }
  for (size_t len = 1; len <= 200; ++len)
    expect_levels_agree(decode, Bytes(len, '='), 0, 8, "no Base32 character");
}

// Decoding in place (the output over the text) works at every level: the
// writes stay behind the reads.
TEST(Base32Levels, DecodeInPlace)
{
  std::mt19937 rng(7);
  for (size_t len : {size_t(8), size_t(64), size_t(200), size_t(4096), size_t(4103)}) {
    Bytes text = random_text(rng, len);
    for (size_t i = 50; i < text.size(); i += 51)
      text[i] = '\n';
    const size_t n = decoded_size(text);
    Bytes want(n);
    {
      vxlevels::Forced f(Level::kScalar);
      ASSERT_EQ(string_decode32(text.data(), text.size(), want.data(), n), int(n));
    }
    for (Level l : vxlevels::vector_levels()) {
      vxlevels::Forced f(l);
      Bytes buf = text;
      ASSERT_EQ(string_decode32(buf.data(), buf.size(), buf.data(), buf.size()), int(n))
          << "level " << vxlevels::name(l) << ", length " << len;
      EXPECT_EQ(Bytes(buf.begin(), buf.begin() + ptrdiff_t(n)), want)
          << "level " << vxlevels::name(l) << ", length " << len;
    }
  }
}

// Long inputs pass the vector counters' flush points (255 vectors) and the
// clean-run decoder's restarts after scattered skipped bytes.
TEST(Base32Levels, LongTexts)
{
  std::mt19937 rng(6);
  for (size_t len : {size_t(16320), size_t(16321), size_t(65536 + 40), size_t(100003)}) {
    const Bytes data = random_bytes(rng, len);
    expect_levels_agree(encode, data, 3, encoded_size(len), "long encode");

    Bytes text = random_text(rng, len / 5 * 8);
    expect_levels_agree(decode, text, 1, decoded_size(text), "long clean text");
    // Line breaks every 76 characters and a few stray bytes.
    for (size_t i = 76; i < text.size(); i += 77)
      text.insert(text.begin() + ptrdiff_t(i), '\n');
    for (int k = 0; k < 50; ++k)
      text[rng() % text.size()] = uint8_t(0x80 | rng());
    const size_t n = decoded_size(text);
    expect_levels_agree(decode, text, 5, n == 0 ? 1 : n, "long text with breaks");
  }
}

} // namespace

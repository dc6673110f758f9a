// SPDX-License-Identifier: BSD-2-Clause
// snstrprintable at every vector level against the scalar path: the same
// buffer bytes (the NUL fill and the sentinels around the buffer included),
// the same result and the same errno, for every data length up to 256 at
// every alignment with every byte value at every position, into buffers of
// the exact size, one byte short, one byte and a few bytes more; and in the
// fixed area around its 1023-byte limit. Each runs in "C", "C.UTF-8" and a
// locale built here whose printable class differs from the "C" one on ASCII.
#include "vemox-string.h"

#include "levels.h"

#include <ctype.h>
#include <errno.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr size_t kAlignments = 64;
constexpr size_t kGuard = 16;
constexpr char kSentinel = '\x5a';

// The buffer with its guards, errno, and where the result points: 0 null,
// 1 the caller's buffer, 2 anywhere else.
using Outcome = std::tuple<std::string, int, int>;

// Renders `data` into a buffer of `size` bytes placed `align` bytes into a
// guarded block that starts out as sentinels.
Outcome render(const std::string &data, size_t size, size_t align)
{
  std::string block(kGuard + align + size + kGuard, kSentinel);
  char *buf = block.data() + kGuard + align;
  // The data sit at their own alignment, apart from the buffer.
  std::string in(align + data.size(), '\0');
  memcpy(in.data() + align, data.data(), data.size());
  errno = 1234;
  const char *r = snstrprintable(buf, size, in.data() + align, data.size());
  const int err = errno;
  return {block, err, r == nullptr ? 0 : r == buf ? 1 : 2};
}

// The rule itself, for the scalar path: the low seven bits when printable in
// the current locale, else '.'.
std::string rendered(const std::string &data)
{
  std::string out;
  for (char c : data) {
    const int low = static_cast<unsigned char>(c) & 0x7F;
    out += isprint(low) ? char(low) : '.';
  }
  return out;
}

std::string trace(size_t len, size_t shift, size_t size)
{
  return "length " + std::to_string(len) + ", shift " + std::to_string(shift) + ", size " +
         std::to_string(size);
}

// A locale whose printable class differs from the "C" one on ASCII: tab and
// DEL are printable, '~' is not. glibc ships none, so it is compiled here.
const char kOddLocale[] = R"(comment_char %
escape_char /
LC_CTYPE
upper <U0041>..<U005A>
lower <U0061>..<U007A>
alpha <U0041>..<U005A>;<U0061>..<U007A>
digit <U0030>..<U0039>
xdigit <U0030>..<U0039>;<U0041>..<U0046>;<U0061>..<U0066>
space <U0020>;<U0009>;<U000A>;<U000B>;<U000C>;<U000D>
blank <U0020>;<U0009>
cntrl <U0000>..<U0008>;<U000A>..<U001F>
punct <U0021>..<U002F>;<U003A>..<U0040>;<U005B>..<U0060>;<U007B>..<U007D>
graph <U0021>..<U007D>
print <U0020>..<U007D>;<U0009>;<U007F>
toupper (<U0061>,<U0041>);(<U0062>,<U0042>)
tolower (<U0041>,<U0061>);(<U0042>,<U0062>)
END LC_CTYPE
)";

class PrintableLevels : public ::testing::TestWithParam<const char *> {
protected:
  void SetUp() override
  {
    const std::string name = GetParam();
    if (name == "odd") {
      char tmpl[] = "/tmp/vemox-printable-XXXXXX";
      ASSERT_NE(mkdtemp(tmpl), nullptr);
      dir_ = tmpl;
      FILE *f = fopen((dir_ + "/odd.src").c_str(), "w");
      ASSERT_NE(f, nullptr);
      fputs(kOddLocale, f);
      fclose(f);
      // -c: the categories left out are reported, and the locale is kept.
      const std::string cmd =
          "localedef -c -f ANSI_X3.4-1968 -i " + dir_ + "/odd.src " + dir_ + "/odd >/dev/null 2>&1";
      (void)system(cmd.c_str());
      setenv("LOCPATH", dir_.c_str(), 1);
      if (setlocale(LC_CTYPE, "odd") == nullptr)
        GTEST_SKIP() << "localedef could not build the test locale here";
      ASSERT_TRUE(isprint('\t') && isprint(0x7F) && !isprint('~'))
          << "not the locale this test is about";
    } else {
      ASSERT_NE(setlocale(LC_CTYPE, name.c_str()), nullptr) << name;
    }
  }
  void TearDown() override
  {
    setlocale(LC_CTYPE, "C");
    if (!dir_.empty()) {
      unsetenv("LOCPATH");
      const std::string cmd = "rm -rf " + dir_;
      (void)system(cmd.c_str());
    }
  }
  std::string dir_;
};

TEST_P(PrintableLevels, EveryLengthAlignmentAndByteValue)
{
  for (size_t len = 0; len <= 256 && !HasFailure(); ++len) {
    // Shift s puts byte value (i + s) mod 256 at position i: over the 256
    // shifts every value sits at every position, and the alignment (s mod
    // 64) takes every value for every length.
    for (size_t shift = 0; shift < 256 && !HasFailure(); ++shift) {
      std::string data(len, '\0');
      for (size_t i = 0; i < len; ++i)
        data[i] = char((i + shift) & 0xFF);
      const size_t align = shift % kAlignments;
      for (size_t size : {len + 1, len, size_t(1), len + 9}) {
        vxlevels::expect_same_at_every_level([&] { return render(data, size, align); },
                                             trace(len, shift, size));
      }
      if (len != 0 && shift % 61 == 0) {
        vxlevels::Forced f(vemox::simd::Level::kScalar);
        const Outcome o = render(data, len + 1, align);
        EXPECT_EQ(std::get<2>(o), 1) << trace(len, shift, len + 1);
        EXPECT_EQ(std::get<0>(o).substr(kGuard + align, len + 1), rendered(data) + '\0')
            << trace(len, shift, len + 1);
      }
    }
  }
}

// Long data in the caller's buffer: the 64-byte blocks and their remainders
// well past the short-data path, with random bytes.
TEST_P(PrintableLevels, LongData)
{
  for (size_t len : {1000u, 1023u, 1024u, 1025u, 4095u, 4096u, 4097u, 12345u}) {
    std::string data(len, '\0');
    uint64_t x = 0x9e3779b97f4a7c15u * (len + 1);
    for (auto &c : data) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      c = char(x >> 56);
    }
    for (size_t align : {0u, 1u, 31u, 63u})
      for (size_t size : {len + 1, len, len + 100})
        vxlevels::expect_same_at_every_level([&] { return render(data, size, align); },
                                             trace(len, align, size));
  }
}

// The fixed area: up to 1023 bytes fit, 1024 do not; the area's bytes and
// errno are the same at every level.
TEST_P(PrintableLevels, FixedArea)
{
  std::string data(1030, '\0');
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = char((i * 7) & 0xFF);
  for (size_t len : {1u, 64u, 65u, 1000u, 1022u, 1023u, 1024u, 1030u}) {
    vxlevels::expect_same_at_every_level(
        [&] {
          // A first call shows where the area is and leaves it dirty.
          const char *area = snstrprintable(nullptr, 0, data.data() + 1, 1023);
          errno = 1234;
          const char *r = snstrprintable(nullptr, 7, data.data(), len);
          const int err = errno;
          return Outcome{std::string(area, 1024), err, r == nullptr ? 0 : r == area ? 1 : 2};
        },
        "fixed area, length " + std::to_string(len));
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, PrintableLevels, ::testing::Values("C", "C.UTF-8", "odd"),
                         [](const auto &info) {
                           std::string n = info.param;
                           for (auto &c : n)
                             c = isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return n;
                         });

} // namespace

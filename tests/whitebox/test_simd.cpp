// SPDX-License-Identifier: BSD-2-Clause
// The levels and their kernel tables: the set this machine has, pinning one,
// the environment's choice, and tables without holes.
#include "kernels.h"

#include <gtest/gtest.h>

#include <stdlib.h>

using vemox::simd::Level;

namespace {

constexpr Level kAll[] = {Level::kScalar, Level::kSse2, Level::kAvx2, Level::kAvx512, Level::kNeon};

// Restores the library's own choice, with no environment override.
struct Unpinned {
  Unpinned()
  {
    unsetenv("VEMOX_STRING_LEVEL");
    vemox::simd::unpin_level();
  }
  ~Unpinned()
  {
    unsetenv("VEMOX_STRING_LEVEL");
    vemox::simd::unpin_level();
  }
};

} // namespace

TEST(SimdLevel, AvailableSetHasScalarAndTheArchitecturesBaseline)
{
  const vemox::simd::LevelSet s = vemox::simd::available_levels();
  EXPECT_TRUE(s.has(Level::kScalar));
#if defined(__x86_64__)
  EXPECT_TRUE(s.has(Level::kSse2)); // part of x86-64
#endif
#if defined(__aarch64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  EXPECT_TRUE(s.has(Level::kNeon)); // part of arm64
#endif
#if !defined(__i386__) && !defined(__x86_64__)
  EXPECT_FALSE(s.has(Level::kSse2) || s.has(Level::kAvx2) || s.has(Level::kAvx512));
#endif
#if !defined(__aarch64__)
  EXPECT_FALSE(s.has(Level::kNeon));
#endif
  // AVX-512 as this library uses it includes AVX2.
  EXPECT_TRUE(!s.has(Level::kAvx512) || s.has(Level::kAvx2));
  int members = 0;
  for (Level l : kAll)
    members += s.has(l);
  ASSERT_EQ(s.size(), members);
  for (int i = 0; i < s.size(); ++i)
    EXPECT_TRUE(s.has(s.at(i)));
}

TEST(SimdLevel, PinningUsesTheLevelsOwnTableAndRefusesMissingLevels)
{
  Unpinned guard;
  const vemox::simd::LevelSet s = vemox::simd::available_levels();
  const Level chosen = vemox::simd::level();
  EXPECT_TRUE(s.has(chosen));
  for (Level l : kAll) {
    vemox::simd::unpin_level();
    EXPECT_EQ(vemox::simd::pin_level(l), s.has(l)) << vemox::simd::level_name(l);
    const Level now = s.has(l) ? l : chosen;
    EXPECT_EQ(vemox::simd::level(), now) << vemox::simd::level_name(l);
    EXPECT_EQ(vemox::kernels().level, now) << vemox::simd::level_name(l);
  }
  vemox::simd::unpin_level();
  EXPECT_EQ(vemox::simd::level(), chosen);
}

TEST(SimdLevel, ChoiceIsTheWidestLevelUnlessTheEnvironmentNamesAnother)
{
  Unpinned guard;
  const vemox::simd::LevelSet s = vemox::simd::available_levels();
  Level best = Level::kScalar;
  for (Level l : {Level::kNeon, Level::kSse2, Level::kAvx2, Level::kAvx512})
    if (s.has(l))
      best = l;
  EXPECT_EQ(vemox::simd::level(), best);

  struct Case {
    const char *value;
    Level want;
  };
  const Level sse2_or_best = s.has(Level::kSse2) ? Level::kSse2 : best;
  const Level neon_or_best = s.has(Level::kNeon) ? Level::kNeon : best;
  const Case cases[] = {
      {"scalar", Level::kScalar}, {"sse2", sse2_or_best}, {"neon", neon_or_best}, {"", best},
      {"SCALAR", best},           {"avx", best},          {"scalar ", best},
  };
  for (const Case &c : cases) {
    setenv("VEMOX_STRING_LEVEL", c.value, 1);
    vemox::simd::unpin_level();
    EXPECT_EQ(vemox::simd::level(), c.want) << '"' << c.value << '"';
  }
  // The variable is read when the choice is made, not on every call.
  setenv("VEMOX_STRING_LEVEL", "scalar", 1);
  vemox::simd::unpin_level();
  ASSERT_EQ(vemox::simd::level(), Level::kScalar);
  unsetenv("VEMOX_STRING_LEVEL");
  EXPECT_EQ(vemox::simd::level(), Level::kScalar);
}

TEST(SimdLevel, EveryTableIsComplete)
{
  Unpinned guard;
  const vemox::simd::LevelSet s = vemox::simd::available_levels();
  for (int i = 0; i < s.size(); ++i) {
    ASSERT_TRUE(vemox::simd::pin_level(s.at(i)));
    const vemox::Kernels &k = vemox::kernels();
    SCOPED_TRACE(vemox::simd::level_name(k.level));
    EXPECT_TRUE(k.hex.encode && k.hex.pieces && k.hex.pairs && k.hex.pairs16);
    EXPECT_TRUE(k.base32.encode && k.base32.count);
    // A clean-run decoder comes with the text it needs, and only then.
    EXPECT_EQ(k.base32.decode_clean != nullptr, k.base32.decode_width != 0);
    EXPECT_EQ(k.base32.decode_clean == nullptr, k.level == Level::kScalar);
    EXPECT_TRUE(k.filters.case_flip && k.filters.any_upper && k.filters.render);
    EXPECT_TRUE(k.list.split && k.list.measure);
    EXPECT_TRUE(k.escape.escape_copy && k.escape.escape_run && k.escape.unescape_copy &&
                k.escape.unescape_run);
    // The escape codecs' byte loops hand over to the bulk loops at 16 bytes.
    EXPECT_EQ(k.escape.block == 0, k.level == Level::kScalar);
    EXPECT_TRUE(k.escape.block == 0 || k.escape.block >= 16);
  }
}

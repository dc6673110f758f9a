// SPDX-License-Identifier: BSD-2-Clause
// The vector-level hook: forcing a level caps what level() reports, and a
// cap above what the CPU has leaves the detected level in use.
#include "simd.h"

#include <gtest/gtest.h>

using vemox::simd::Level;

TEST(SimdLevel, ForcedLevelIsCappedByDetection)
{
  const Level detected = vemox::simd::detected_level();
  for (Level cap : {Level::kScalar, Level::kSse2, Level::kAvx2, Level::kAvx512}) {
    vemox::simd::force_level(cap);
    EXPECT_EQ(vemox::simd::level(), cap < detected ? cap : detected);
  }
  vemox::simd::force_level(Level::kAvx512);
  EXPECT_EQ(vemox::simd::level(), detected);
#if defined(__x86_64__)
  EXPECT_GE(detected, Level::kSse2); // SSE2 is part of x86-64
#endif
}

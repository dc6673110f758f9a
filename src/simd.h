// SPDX-License-Identifier: BSD-2-Clause
// Vector levels. A level is one way of running the library's kernels: the
// portable scalar code, or one instruction set (SSE2, AVX2, AVX-512 on x86,
// NEON on arm64). The levels are a set, not a ladder: a machine has the
// scalar level, and each vector level it can run. Each level has one table of
// kernels (src/kernels.h); the table in use is chosen once per process, the
// first time a function asks, and never changes after that except through
// pin_level(). Every kernel has a scalar twin that gives the same bytes, so
// the choice changes speed only.
#ifndef VEMOX_SIMD_H
#define VEMOX_SIMD_H

#include <stdint.h>

namespace vemox::simd {

enum class Level : uint8_t {
  kScalar = 0, // portable code only; every machine
  kSse2 = 1,   // SSE2 (always there on x86-64; detected on 32-bit x86)
  kAvx2 = 2,   // AVX2 + BMI1/BMI2, with the OS saving the YMM state
  kAvx512 = 3, // AVX-512 F/BW/VL/VBMI, with the OS saving the ZMM state
  kNeon = 4,   // Advanced SIMD, part of every arm64 CPU (little-endian builds)
};
inline constexpr int kLevelCount = 5;

// The level's lower-case name ("scalar", "sse2", "avx2", "avx512", "neon").
const char *level_name(Level l) noexcept;

// A set of levels, one bit each.
struct LevelSet {
  uint32_t bits = 0;
  constexpr bool has(Level l) const noexcept { return (bits >> int(l) & 1) != 0; }
  constexpr void add(Level l) noexcept { bits |= uint32_t(1) << int(l); }
  constexpr int size() const noexcept { return __builtin_popcount(bits); }
  // The n-th member, lowest level number first (0 <= n < size()).
  constexpr Level at(int n) const noexcept
  {
    uint32_t b = bits;
    for (; n > 0; --n)
      b &= b - 1;
    return Level(__builtin_ctz(b));
  }
};

// The levels this build and this machine (CPU and OS) can run; always holds
// kScalar. Read once, then one relaxed load.
LevelSet available_levels() noexcept;

// The level in use: the best available one (the widest vectors), unless the
// environment variable VEMOX_STRING_LEVEL names another available level when
// the choice is made, or pin_level() chose one.
Level level() noexcept;

// Test and benchmark hook: use `l` from now on, if it is available (returns
// false and changes nothing otherwise). Calls running in other threads finish
// with the table they started with. Not for production callers.
bool pin_level(Level l) noexcept;

// Undoes pin_level(): the level is chosen again, as on the first call.
void unpin_level() noexcept;

} // namespace vemox::simd

#endif

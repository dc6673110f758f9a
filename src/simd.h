// SPDX-License-Identifier: BSD-2-Clause
// Vector-level dispatch. The level is read from the CPU once per process (the
// first call that asks), kept in one relaxed atomic, and never changes after
// that except through the test hook. Every vector path has a scalar twin that
// gives byte-identical results; a function picks its path with
//
//   switch (vemox::simd::level()) { case Level::kAvx512: ... }
//
// and compiles the wider paths with __attribute__((target(...))), so no file
// needs special flags and the baseline build runs on any x86 CPU.
#ifndef VEMOX_SIMD_H
#define VEMOX_SIMD_H

namespace vemox::simd {

// Ordered: each level includes the ones below it.
enum class Level : int {
  kScalar = 0, // portable code only
  kSse2 = 1,   // SSE2 (always there on x86-64; detected on 32-bit x86)
  kAvx2 = 2,   // AVX2 + BMI1/BMI2, with the OS saving the YMM state
  kAvx512 = 3, // AVX-512 F/BW/VL/VBMI, with the OS saving the ZMM state
};

// The level in use: the detected one, or a lower one forced by the test hook.
// Threads share it; reading it is one relaxed load.
Level level() noexcept;

// What this CPU and OS support, whatever has been forced.
Level detected_level() noexcept;

// Test hook: use at most `cap` from now on (a cap above the detected level
// means the detected level). Not for production callers; tests only.
void force_level(Level cap) noexcept;

} // namespace vemox::simd

#endif

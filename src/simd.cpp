// SPDX-License-Identifier: BSD-2-Clause
// CPU feature detection for the vector paths: cpuid and xgetbv read directly
// (no libgcc constructor, no static initialisation), the answer cached in one
// constant-initialised atomic shared by all threads. Racing first calls all
// compute the same value, so a plain relaxed store is enough.
#include "simd.h"

#include <atomic>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace vemox::simd {
namespace {

constexpr int kUnknown = -1;
std::atomic<int> g_detected{kUnknown};
std::atomic<int> g_in_use{kUnknown};

#if defined(__i386__) || defined(__x86_64__)
unsigned long long read_xcr0() noexcept
{
  unsigned lo, hi;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (static_cast<unsigned long long>(hi) << 32) | lo;
}

Level probe() noexcept
{
  unsigned a, b, c, d;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0)
    return Level::kScalar;
  const bool sse2 = (d & bit_SSE2) != 0;
  if (!sse2)
    return Level::kScalar;
  const bool osxsave = (c & bit_OSXSAVE) != 0, avx = (c & bit_AVX) != 0;
  if (!osxsave || !avx)
    return Level::kSse2;
  const unsigned long long xcr0 = read_xcr0();
  if ((xcr0 & 0x6) != 0x6) // XMM and YMM state
    return Level::kSse2;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0)
    return Level::kSse2;
  const bool avx2 = (b & bit_AVX2) != 0 && (b & bit_BMI) != 0 && (b & bit_BMI2) != 0;
  if (!avx2)
    return Level::kSse2;
  const bool avx512 = (b & bit_AVX512F) != 0 && (b & bit_AVX512BW) != 0 &&
                      (b & bit_AVX512VL) != 0 && (c & bit_AVX512VBMI) != 0 &&
                      (xcr0 & 0xE6) == 0xE6; // opmask, ZMM hi-256, hi-16 ZMM state
  return avx512 ? Level::kAvx512 : Level::kAvx2;
}
#else
Level probe() noexcept
{
  return Level::kScalar;
}
#endif

} // namespace

Level detected_level() noexcept
{
  int v = g_detected.load(std::memory_order_relaxed);
  if (v == kUnknown) {
    v = static_cast<int>(probe());
    g_detected.store(v, std::memory_order_relaxed);
  }
  return static_cast<Level>(v);
}

Level level() noexcept
{
  int v = g_in_use.load(std::memory_order_relaxed);
  if (__builtin_expect(v == kUnknown, 0)) {
    v = static_cast<int>(detected_level());
    g_in_use.store(v, std::memory_order_relaxed);
  }
  return static_cast<Level>(v);
}

void force_level(Level cap) noexcept
{
  const Level d = detected_level();
  g_in_use.store(static_cast<int>(cap < d ? cap : d), std::memory_order_relaxed);
}

} // namespace vemox::simd

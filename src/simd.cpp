// SPDX-License-Identifier: BSD-2-Clause
// The kernel table of each level, and the one choice among them.
//
// Detection reads cpuid and xgetbv directly (no libgcc constructor, no static
// initialisation). The tables are constant data; the choice is one pointer to
// one of them in a constant-initialised atomic that all threads share. Racing
// first calls compute the same answer, so relaxed loads and stores suffice,
// and a forked child inherits the pointer with the rest of its memory.
#include "kernels.h"
#include "vec.h"

#include <assert.h>
#include <atomic>
#include <stdlib.h>
#include <string.h>

#if VEMOX_VEC_X86
#include <cpuid.h>
#endif

namespace vemox {

// ---- The tables ----
// A level that has no kernel of its own for an entry takes its scalar twin.
// A new level is one folder of kernels, one table here, its place in
// kPreference and its test in probe().

constexpr Kernels kScalarKernels = {
    .level = simd::Level::kScalar,
    .hex = {scalar::hex_encode, scalar::hex_pieces, scalar::hex_pairs, scalar::hex_pairs16},
    .base32 = {scalar::base32_encode, scalar::base32_count, nullptr, 0},
    .filters = {scalar::case_flip, scalar::any_upper, scalar::print_render},
    .list = {scalar::list_split, scalar::list_measure},
    .escape = {0, scalar::escape_copy, scalar::escape_run, scalar::unescape_copy,
               scalar::unescape_run},
};

#if VEMOX_VEC_X86
#define VEMOX_HAVE_X86_LEVELS 1
constexpr Kernels kSse2Kernels = {
    .level = simd::Level::kSse2,
    .hex = {sse2::hex_encode, scalar::hex_pieces, sse2::hex_pairs, sse2::hex_pairs16},
    .base32 = {sse2::base32_encode, sse2::base32_count, sse2::base32_decode_clean, 16},
    .filters = {sse2::case_flip, sse2::any_upper, sse2::print_render},
    .list = {sse2::list_split, sse2::list_measure},
    .escape = {16, sse2::escape_copy, sse2::escape_run, sse2::unescape_copy, sse2::unescape_run},
};
constexpr Kernels kAvx2Kernels = {
    .level = simd::Level::kAvx2,
    .hex = {avx2::hex_encode, avx2::hex_pieces, avx2::hex_pairs, avx2::hex_pairs},
    .base32 = {avx2::base32_encode, avx2::base32_count, avx2::base32_decode_clean, 32},
    .filters = {avx2::case_flip, avx2::any_upper, avx2::print_render},
    .list = {avx2::list_split, avx2::list_measure},
    .escape = {32, avx2::escape_copy, avx2::escape_run, avx2::unescape_copy, avx2::unescape_run},
};
constexpr Kernels kAvx512Kernels = {
    .level = simd::Level::kAvx512,
    .hex = {avx512::hex_encode, avx512::hex_pieces, avx512::hex_pairs, avx512::hex_pairs},
    .base32 = {avx512::base32_encode, avx512::base32_count, avx512::base32_decode_clean, 64},
    .filters = {avx512::case_flip, avx512::any_upper, avx512::print_render},
    .list = {avx512::list_split, avx512::list_measure},
    .escape = {64, avx512::escape_copy, avx512::escape_run, avx512::unescape_copy,
               avx512::unescape_run},
};
#else
#define VEMOX_HAVE_X86_LEVELS 0
#endif

#if VEMOX_VEC_NEON
#define VEMOX_HAVE_NEON_LEVEL 1
constexpr Kernels kNeonKernels = {
    .level = simd::Level::kNeon,
    .hex = {neon::hex_encode, scalar::hex_pieces, neon::hex_pairs, neon::hex_pairs16},
    .base32 = {neon::base32_encode, neon::base32_count, neon::base32_decode_clean, 16},
    .filters = {neon::case_flip, neon::any_upper, neon::print_render},
    .list = {neon::list_split, neon::list_measure},
    .escape = {16, neon::escape_copy, neon::escape_run, neon::unescape_copy, neon::unescape_run},
};
#else
#define VEMOX_HAVE_NEON_LEVEL 0
#endif

namespace simd {
namespace {

// The table of each level this build has, by level number (null: none).
constexpr const Kernels *kTables[kLevelCount] = {
    &kScalarKernels,
#if VEMOX_HAVE_X86_LEVELS
    &kSse2Kernels,   &kAvx2Kernels, &kAvx512Kernels,
#else
    nullptr,         nullptr, nullptr,
#endif
#if VEMOX_HAVE_NEON_LEVEL
    &kNeonKernels,
#else
    nullptr,
#endif
};
static_assert(kTables[int(Level::kScalar)]->level == Level::kScalar);

// Best first: the level chosen is the first one available.
constexpr Level kPreference[] = {Level::kAvx512, Level::kAvx2, Level::kSse2, Level::kNeon,
                                 Level::kScalar};
static_assert(sizeof kPreference / sizeof kPreference[0] == kLevelCount);

constexpr const char *kNames[kLevelCount] = {"scalar", "sse2", "avx2", "avx512", "neon"};

// The available levels' bits, 0 until probed (the scalar bit is always set
// once it is). Shared like g_kernels: every probe gives the same value.
constinit std::atomic<uint32_t> g_available{0};

#if VEMOX_HAVE_X86_LEVELS
unsigned long long read_xcr0() noexcept
{
  unsigned lo, hi;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (static_cast<unsigned long long>(hi) << 32) | lo;
}

void probe_x86(LevelSet &s) noexcept
{
  unsigned a, b, c, d;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (d & bit_SSE2) == 0)
    return;
  s.add(Level::kSse2);
  const bool osxsave = (c & bit_OSXSAVE) != 0, avx = (c & bit_AVX) != 0;
  if (!osxsave || !avx)
    return;
  const unsigned long long xcr0 = read_xcr0();
  if ((xcr0 & 0x6) != 0x6) // XMM and YMM state
    return;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0)
    return;
  if ((b & bit_AVX2) == 0 || (b & bit_BMI) == 0 || (b & bit_BMI2) == 0)
    return;
  s.add(Level::kAvx2);
  const bool avx512 = (b & bit_AVX512F) != 0 && (b & bit_AVX512BW) != 0 &&
                      (b & bit_AVX512VL) != 0 && (c & bit_AVX512VBMI) != 0 &&
                      (xcr0 & 0xE6) == 0xE6; // opmask, ZMM hi-256, hi-16 ZMM state
  if (avx512)
    s.add(Level::kAvx512);
}
#endif

LevelSet probe() noexcept
{
  LevelSet s;
  s.add(Level::kScalar);
#if VEMOX_HAVE_X86_LEVELS
  probe_x86(s);
#endif
#if VEMOX_HAVE_NEON_LEVEL
  s.add(Level::kNeon); // part of the arm64 baseline
#endif
  return s;
}

// The level VEMOX_STRING_LEVEL names, if it is available; else the best one.
// The variable is read only while the choice is made (the first call, or the
// first after unpin_level()), and never in a set-user-ID program.
Level initial_level(LevelSet s) noexcept
{
#if defined(__GLIBC__)
  const char *want = secure_getenv("VEMOX_STRING_LEVEL");
#else
  const char *want = nullptr;
#endif
  if (want != nullptr) {
    for (int l = 0; l < kLevelCount; ++l)
      if (strcmp(want, kNames[l]) == 0 && s.has(Level(l)))
        return Level(l);
  }
  for (Level l : kPreference)
    if (s.has(l))
      return l;
  return Level::kScalar;
}

} // namespace

constinit std::atomic<const Kernels *> g_kernels{nullptr};

const char *level_name(Level l) noexcept
{
  return int(l) < kLevelCount ? kNames[int(l)] : "?";
}

LevelSet available_levels() noexcept
{
  uint32_t bits = g_available.load(std::memory_order_relaxed);
  if (bits == 0) {
    bits = probe().bits;
    g_available.store(bits, std::memory_order_relaxed);
  }
  return LevelSet{bits};
}

const Kernels &choose_kernels() noexcept
{
  const Kernels *k = kTables[int(initial_level(available_levels()))];
  assert(k != nullptr); // a level is available only where its table is built
  g_kernels.store(k, std::memory_order_relaxed);
  return *k;
}

Level level() noexcept
{
  return kernels().level;
}

bool pin_level(Level l) noexcept
{
  if (int(l) >= kLevelCount || !available_levels().has(l))
    return false;
  g_kernels.store(kTables[int(l)], std::memory_order_relaxed);
  return true;
}

void unpin_level() noexcept
{
  g_kernels.store(nullptr, std::memory_order_relaxed);
}

} // namespace simd
} // namespace vemox

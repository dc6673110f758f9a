// SPDX-License-Identifier: BSD-2-Clause
// Vector types and the one way each level's kernels are written.
//
// Each level has its kernels in its own folder and one table of them
// (src/kernels.h); every kernel keeps a scalar twin that gives the same bytes:
//
//   scalar   src/scalar/: plain C++ loops, the reference every other level
//            must match.
//   sse2     src/x86/sse2/: the generic 16-byte vectors below (Bytes16,
//            Words8, ...) with the ordinary operators, or SSE2 intrinsics
//            where no operator says it, inside functions marked
//            VEMOX_TARGET_SSE2. The mark makes the compiler emit SSE2 in the
//            32-bit build too, which has no SSE2 by default.
//   avx2     src/x86/avx2/: intrinsics of <immintrin.h> on __m256i, inside
//            VEMOX_TARGET_AVX2.
//   avx512   src/x86/avx512/: intrinsics on __m512i and the mask registers,
//            inside VEMOX_TARGET_AVX512 (F, BW, VL and VBMI: what the level
//            requires).
//   neon     src/arm64/neon/: the generic 16-byte vectors, with the
//            intrinsics of <arm_neon.h> (tbl for table lookups) where no
//            operator says it; no mark, as NEON is part of every arm64 CPU.
//
// A kernel written once for every 16-byte level lives in src/v128/ as a
// template on the level's Arch helpers (src/x86/sse2/arch.h,
// src/arm64/neon/arch.h), always inlined into each level's marked kernel.
//
// Rules that keep every level sound:
// - Vectors never cross a function boundary by value, unless the function is
//   inlined into a marked one: in the 32-bit build a vector argument or result
//   of an unmarked function would tie the calling convention to SSE. The
//   helpers here take and give vectors through references.
// - Loads and stores are unaligned and go through memcpy or the loadu/storeu
//   intrinsics, never through a cast pointer (no aliasing or alignment traps).
// - A vector loop reads only bytes the scalar twin would read: no reading past
//   the end of a string "because the page is there" (the sanitizers would
//   rightly object). Find the end first (strlen, memchr), then convert.
// - GCC 12 warns that the unmasked forms of some AVX-512 intrinsics use an
//   undefined value (_mm512_undefined_epi32); use the maskz_ forms with a full
//   mask there.
#ifndef VEMOX_VEC_H
#define VEMOX_VEC_H

#include <stdint.h>
#include <string.h>

#if defined(__i386__) || defined(__x86_64__)
#define VEMOX_VEC_X86 1
#include <immintrin.h>
#define VEMOX_TARGET_SSE2 __attribute__((target("sse2")))
#define VEMOX_TARGET_AVX2 __attribute__((target("avx2,bmi,bmi2")))
#define VEMOX_TARGET_AVX512                                                                        \
  __attribute__((target("avx2,bmi,bmi2,avx512f,avx512bw,avx512vl,avx512vbmi")))
#else
#define VEMOX_VEC_X86 0
#endif

// NEON through the generic vectors assumes their lanes are in memory order,
// so it is the little-endian arm64 builds' (all of Debian's).
#if defined(__aarch64__) && defined(__ARM_NEON) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define VEMOX_VEC_NEON 1
#include <arm_neon.h>
#else
#define VEMOX_VEC_NEON 0
#endif

// The mark of the kernels written once for every 16-byte level (src/v128/):
// SSE2 on x86, where the 32-bit build needs it; nothing on arm64.
#if VEMOX_VEC_X86
#define VEMOX_TARGET_V128 VEMOX_TARGET_SSE2
#else
#define VEMOX_TARGET_V128
#endif

namespace vemox::vec {

// Generic vectors of the 16-byte levels (and of portable code that only needs
// lane-wise arithmetic): 16 bytes, 8 halfwords, and 8 bytes for narrowing.
using Bytes16 = uint8_t __attribute__((vector_size(16)));
using Words8 = uint16_t __attribute__((vector_size(16)));
using Bytes8 = uint8_t __attribute__((vector_size(8)));

// v = the sizeof v bytes at p (any alignment).
template <class V>
[[gnu::always_inline]] inline void load(V &v, const void *p) noexcept
{
  memcpy(&v, p, sizeof v);
}

// The sizeof v bytes at p = v (any alignment).
template <class V>
[[gnu::always_inline]] inline void store(void *p, const V &v) noexcept
{
  memcpy(p, &v, sizeof v);
}

// Lane-wise reinterpretation of a vector's bytes as another type of the same size.
template <class To, class From>
[[gnu::always_inline]] inline void bit_cast(To &to, const From &from) noexcept
{
  static_assert(sizeof(To) == sizeof(From));
  memcpy(&to, &from, sizeof to);
}

} // namespace vemox::vec

#endif

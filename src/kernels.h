// SPDX-License-Identifier: BSD-2-Clause
// The kernel tables: every family's vector work, as one table of functions
// per level. A family function takes the table in use once per call,
//
//   const vemox::Kernels &k = vemox::kernels();
//   k.hex.encode(dst, src, n);
//
// and never asks which level it is. Each level defines its kernels in its own
// folder (src/scalar, src/x86/sse2, src/x86/avx2, src/x86/avx512,
// src/arm64/neon), one file per family, in the namespace of the level below;
// src/simd.cpp fills one constant table per level and chooses one of them.
//
// Every kernel of a vector level gives the same bytes as its scalar twin, and
// reads and writes only what its contract here says.
#ifndef VEMOX_KERNELS_H
#define VEMOX_KERNELS_H

#include "simd.h"

#include <atomic>
#include <stddef.h>
#include <stdint.h>

struct str_list;

namespace vemox {

namespace escape {
enum Kind : uint8_t; // src/escape_run.h
}

// ---- Hexadecimal ----
// dst[2i], dst[2i + 1] = the two lower-case digits of src[i], for i < n; no NUL.
using HexEncode = void(char *dst, const uint8_t *src, size_t n) noexcept;
// Where the separated dump stands: the end of its text, and the next byte.
struct HexCursor {
  char *p;
  size_t i;
};
// Pieces sep + pair(d[i]) of the separated dump, for the bytes from at.i on,
// in whole blocks while they end at or before `last`; returns where the dump
// then stands. A level without a block path for this separator length
// returns `at`. (The cursor goes by value: an index whose address escaped to
// an indirect call would stay in memory through the caller's byte loop.)
using HexPieces = HexCursor(HexCursor at, const char *last, const uint8_t *d, size_t len,
                            const char *sep, size_t seplen) noexcept;
// out[i] = b * digit(text[2i]) + digit(text[2i + 1]) mod 256 for i < pairs,
// digit() as the hexadecimal digit table gives it (0 for a non-digit). The
// digits of a block are read before its bytes are written, at or below them,
// so out may be text itself.
using HexPairs = void(uint8_t *out, const uint8_t *text, size_t pairs, unsigned b) noexcept;

struct HexKernels {
  HexEncode *encode;
  HexPieces *pieces;
  HexPairs *pairs;   // any base b
  HexPairs *pairs16; // b == 16 only
};

// ---- Base32 ----
// The len / 5 whole blocks at the front of d as 8 characters each.
using Base32Encode = void(const uint8_t *d, size_t len, char *out) noexcept;
// Base32 characters among the n bytes at p.
using Base32Count = size_t(const uint8_t *p, size_t n) noexcept;
// Where a clean run stopped: the vector of text it stopped at, for a byte
// there that is no Base32 character, and the mask of all such bytes among
// the ones it classified from there (bit i for at[i], at most 64, never past
// the text's end); at is null when the run stopped for want of text.
struct Base32Stop {
  const uint8_t *at;
  uint64_t others;
};
// From a group boundary at text, the run of whole groups of eight Base32
// characters in a row while at least `width` bytes of text remain; stops
// before the first group that holds any other byte. Moves text past the text
// it used and out past the five bytes per group it wrote; writes nothing at
// or past o_end (the caller has counted every group, so they fit). The mask
// it returns lets the caller skip the groups it shows to hold other bytes,
// instead of trying a clean run again at each of them.
using Base32DecodeClean = Base32Stop(const uint8_t *&text, const uint8_t *end, uint8_t *&out,
                                     const uint8_t *o_end) noexcept;

struct Base32Kernels {
  Base32Encode *encode;
  Base32Count *count;
  Base32DecodeClean *decode_clean; // null at the scalar level
  ptrdiff_t decode_width;          // text decode_clean needs at least; 0 without one
};

// ---- Filters: case and printable ----
// dst[i] = src[i] with bit 0x20 flipped where it is one of the 26 letters
// from `first` ('A' or 'a'), else src[i], for i < n; dst may equal src.
using CaseFlip = void(uint8_t *dst, const uint8_t *src, size_t n, uint8_t first) noexcept;
// Whether any of the n bytes at p is one of 'A'-'Z'.
using AnyUpper = bool(const uint8_t *p, size_t n) noexcept;
// dst[i] = table[src[i] & 0x7F] for i < n; `plain` says that the table is the
// "C" class's (0x20-0x7E shown, '.' for the rest), which a level may apply
// without reading the table.
using PrintRender = void(const uint8_t *table, bool plain, uint8_t *dst, const uint8_t *src,
                         size_t n) noexcept;

struct FilterKernels {
  CaseFlip *case_flip;
  AnyUpper *any_upper;
  PrintRender *render;
};

// ---- String lists ----
// The chain a split stored and the total it counted.
struct SplitResult {
  str_list *first;
  size_t total;
};
// Splits the string input of len bytes (its NUL at input[len], read only) at
// the bytes of delims into nodes in the usable arena [next, next + room): the
// split loop of src/split_loop.h with the level's block scan and field copy.
using ListSplit = SplitResult(const char *input, size_t len, const char *delims, int flags,
                              char *next, size_t room) noexcept;
// The arena size that splitting the string s of len bytes needs.
using ListMeasure = size_t(const char *s, size_t len, const char *delims) noexcept;

struct ListKernels {
  ListSplit *split;
  ListMeasure *measure;
};

// ---- Escape codecs ----
// The prefix of s[0, n) (all readable) that holds no stop byte, copied to out
// whole blocks at a time; returns its length (a tail shorter than a block is
// the caller's). The escape copy stops at the bytes strescape may not copy in
// bulk, the unescape copy at the backslash. See src/escape_run.h.
using EscapeCopy = size_t(char *out, const uint8_t *s, size_t n) noexcept;
// The bulk loops of src/escape_run.h with the level's block: strescape by the
// kinds of bytes, the unescapers by the decode table.
using EscapeRun = void(char *&out, const uint8_t *&s, const uint8_t *end, const char *last,
                       const escape::Kind *kinds) noexcept;
using UnescapeRun = void(char *&out, const uint8_t *&s, const uint8_t *end, const char *last,
                         const uint8_t *decode) noexcept;

struct EscapeKernels {
  size_t block; // bytes of the level's block; 0 at the scalar level (byte loops only)
  EscapeCopy *escape_copy;
  EscapeRun *escape_run;
  EscapeCopy *unescape_copy;
  UnescapeRun *unescape_run;
};

// ---- The table of one level ----
struct Kernels {
  simd::Level level;
  HexKernels hex;
  Base32Kernels base32;
  FilterKernels filters;
  ListKernels list;
  EscapeKernels escape;
};

// Each level's kernels. Declared once here through the function types, so a
// definition that drifts from its type fails to compile (the table in
// simd.cpp takes their addresses).
#define VEMOX_DECLARE_KERNELS                                                                      \
  HexEncode hex_encode;                                                                            \
  HexPieces hex_pieces;                                                                            \
  HexPairs hex_pairs;                                                                              \
  HexPairs hex_pairs16;                                                                            \
  Base32Encode base32_encode;                                                                      \
  Base32Count base32_count;                                                                        \
  Base32DecodeClean base32_decode_clean;                                                           \
  CaseFlip case_flip;                                                                              \
  AnyUpper any_upper;                                                                              \
  PrintRender print_render;                                                                        \
  ListSplit list_split;                                                                            \
  ListMeasure list_measure;                                                                        \
  EscapeCopy escape_copy;                                                                          \
  EscapeRun escape_run;                                                                            \
  EscapeCopy unescape_copy;                                                                        \
  UnescapeRun unescape_run;

namespace scalar {
VEMOX_DECLARE_KERNELS
}
namespace sse2 {
VEMOX_DECLARE_KERNELS
}
namespace avx2 {
VEMOX_DECLARE_KERNELS
}
namespace avx512 {
VEMOX_DECLARE_KERNELS
}
namespace neon {
VEMOX_DECLARE_KERNELS
}
#undef VEMOX_DECLARE_KERNELS

namespace simd {
// The table in use, null until the first call chooses it. Threads share it:
// it only ever points at one of the constant tables, so a relaxed load and
// store are enough (racing first calls store the same pointer). A forked
// child inherits it with the rest of the memory.
// NOLINTNEXTLINE(bugprone-dynamic-static-initializers): a declaration; the definition is constinit
extern std::atomic<const Kernels *> g_kernels;
[[gnu::cold]] const Kernels &choose_kernels() noexcept;
} // namespace simd

// The table of the level in use.
[[gnu::always_inline]] inline const Kernels &kernels() noexcept
{
  const Kernels *k = simd::g_kernels.load(std::memory_order_relaxed);
  if (__builtin_expect(k == nullptr, 0))
    return simd::choose_kernels();
  return *k;
}

} // namespace vemox

#endif

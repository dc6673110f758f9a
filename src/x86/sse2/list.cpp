// SPDX-License-Identifier: BSD-2-Clause
// String list kernels, SSE2 level: the generic 16-byte block scan, and
// fields of up to 15 bytes copied by two word moves.
#include "vec.h"
#if VEMOX_VEC_X86
#include "v128/list.h"
#include "x86/sse2/arch.h"

namespace vemox::sse2 {

// One function per kernel, marked for the target, with every call inside
// inlined, so the loop and its scan and copy use this level's instructions.
[[gnu::flatten]] VEMOX_TARGET_SSE2 SplitResult list_split(const char *input, size_t len,
                                                          const char *delims, int flags, char *next,
                                                          size_t room) noexcept
{
  return split::split_fields<v128::DelimiterScan<Arch>, split::WordCopy>(input, len, delims, flags,
                                                                         next, room);
}

[[gnu::flatten]] VEMOX_TARGET_SSE2 size_t list_measure(const char *s, size_t len,
                                                       const char *delims) noexcept
{
  return split::measure<v128::DelimiterScan<Arch>>(s, len, delims);
}

} // namespace vemox::sse2
#endif

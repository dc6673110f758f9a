// SPDX-License-Identifier: BSD-2-Clause
// String list kernels, NEON level: the generic 16-byte block scan, its mask
// gathered by pairwise adds, and fields of up to 15 bytes copied by two word
// moves.
#include "vec.h"
#if VEMOX_VEC_NEON
#include "arm64/neon/arch.h"
#include "v128/list.h"

namespace vemox::neon {

// One function per kernel, with every call inside inlined.
[[gnu::flatten]] SplitResult list_split(const char *input, size_t len, const char *delims,
                                        int flags, char *next, size_t room) noexcept
{
  return split::split_fields<v128::DelimiterScan<Arch>, split::WordCopy>(input, len, delims, flags,
                                                                         next, room);
}

[[gnu::flatten]] size_t list_measure(const char *s, size_t len, const char *delims) noexcept
{
  return split::measure<v128::DelimiterScan<Arch>>(s, len, delims);
}

} // namespace vemox::neon
#endif

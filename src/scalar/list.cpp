// SPDX-License-Identifier: BSD-2-Clause
// String list kernels, scalar level: the split loop with the byte loop over
// the delimiter set and plain field copies, the reference of every level.
#include "split_loop.h"

namespace vemox::scalar {

SplitResult list_split(const char *input, size_t len, const char *delims, int flags, char *next,
                       size_t room) noexcept
{
  return split::split_fields<split::NoScan, split::PlainCopy>(input, len, delims, flags, next,
                                                              room);
}

size_t list_measure(const char *s, size_t len, const char *delims) noexcept
{
  return split::measure<split::NoScan>(s, len, delims);
}

} // namespace vemox::scalar

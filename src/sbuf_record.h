// SPDX-License-Identifier: BSD-2-Clause
// Rules of the string buffer's record that src/str_buf.cpp applies and the
// white-box tests check directly: the record's integrity and the size of the
// heap block behind a capacity.
#ifndef VEMOX_SBUF_RECORD_H
#define VEMOX_SBUF_RECORD_H

#include "vemox-string.h"

#include <stddef.h>
#include <stdint.h>

#include <bit>

namespace vemox {

// The text lives in the caller's storage, not in a heap block of our own.
inline bool in_caller_storage(const sbuf *sb) noexcept
{
  return sb->buf == sb->init_buf;
}

// The record's invariants in code; checked by plain assert at entry points.
inline bool well_formed(const sbuf *sb) noexcept
{
  if (sb == nullptr || sb->buf == nullptr || sb->init_buf == nullptr)
    return false;
  if (sb->init_buf != reinterpret_cast<const char *>(sb) + sizeof(sbuf))
    return false;
  if (!(sb->buf <= sb->pos && sb->pos < sb->end && sb->end == sb->buf + sb->size))
    return false;
  // The heap block only ever grows from the inline capacity.
  return in_caller_storage(sb) ? sb->size == sb->init_size : sb->size > sb->init_size;
}

// Heap blocks of a capacity from 1 MiB on are allocated a little larger than
// the capacity: rounded up to a multiple of an eighth of the power of two
// below it, so at most 12.5% more. The capacity (size, end) still follows the
// additive rule exactly; the reserve is never exposed, and it only saves
// calls: growth within it needs no realloc. Without it a large text costs one
// realloc per 256 bytes and, once the block is mmapped, one mremap system
// call per page. Untouched reserve pages are never faulted in.
//
// Invariant: a heap block of capacity `size` holds block_size(size) bytes.
// It holds across growth that stays within the reserve, because a capacity
// between size and block_size(size) has that same block size.
constexpr size_t kReserveFrom = size_t(1) << 20;

constexpr size_t block_size(size_t size) noexcept
{
  if (size < kReserveFrom)
    return size;
  const size_t step = std::bit_floor(size) / 8;
  const size_t rounded = (size + step - 1) & ~(step - 1);
  return rounded >= size ? rounded : size; // no reserve where rounding would wrap
}
static_assert(block_size(kReserveFrom - 1) == kReserveFrom - 1);
static_assert(block_size(kReserveFrom) == kReserveFrom);
static_assert(block_size(kReserveFrom + 1) == kReserveFrom + kReserveFrom / 8);
static_assert(block_size(3 * kReserveFrom + 5) == 3 * kReserveFrom + kReserveFrom / 4);
static_assert(block_size(2 * kReserveFrom - 1) == 2 * kReserveFrom);
static_assert(block_size(SIZE_MAX) == SIZE_MAX);

} // namespace vemox

#endif

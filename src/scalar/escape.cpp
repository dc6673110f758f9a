// SPDX-License-Identifier: BSD-2-Clause
// Escape kernels, scalar level: none. Its block is 0, so the family's byte
// loops, the scalar twins of the bulk copies and loops, do all the work and
// these are never called; they copy and convert nothing.
#include "escape_run.h"
#include "kernels.h"

namespace vemox::scalar {

size_t escape_copy(char *, const uint8_t *, size_t) noexcept
{
  return 0;
}

void escape_run(char *&, const uint8_t *&, const uint8_t *, const char *,
                const escape::Kind *) noexcept
{
}

size_t unescape_copy(char *, const uint8_t *, size_t) noexcept
{
  return 0;
}

void unescape_run(char *&, const uint8_t *&, const uint8_t *, const char *,
                  const uint8_t *) noexcept
{
}

} // namespace vemox::scalar

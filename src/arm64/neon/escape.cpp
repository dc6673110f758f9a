// SPDX-License-Identifier: BSD-2-Clause
// Escape kernels, NEON level: the generic 16-byte block, stop classes and
// bulk copy (src/v128/escape.h) in the bulk loops of src/escape_run.h.
#include "vec.h"
#if VEMOX_VEC_NEON
#include "arm64/neon/arch.h"
#include "v128/escape.h"

namespace vemox::neon {

using Escape = v128::Block<Arch, v128::EscapeStop>;
using Unescape = v128::Block<Arch, v128::BackslashStop>;

// One function per kernel, with every call inside inlined, so the loops and
// their blocks use this level's instructions.
[[gnu::flatten]] size_t escape_copy(char *out, const uint8_t *s, size_t n) noexcept
{
  return v128::copy_plain<Arch, v128::EscapeStop>(out, s, n);
}

[[gnu::flatten]] void escape_run(char *&out, const uint8_t *&s, const uint8_t *end,
                                 const char *last, const escape::Kind *kinds) noexcept
{
  escape::escape_run<Escape>(out, s, end, last, kinds);
}

[[gnu::flatten]] size_t unescape_copy(char *out, const uint8_t *s, size_t n) noexcept
{
  return v128::copy_plain<Arch, v128::BackslashStop>(out, s, n);
}

[[gnu::flatten]] void unescape_run(char *&out, const uint8_t *&s, const uint8_t *end,
                                   const char *last, const uint8_t *decode) noexcept
{
  escape::unescape_run<Unescape>(out, s, end, last, decode);
}

} // namespace vemox::neon
#endif

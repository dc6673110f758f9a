// SPDX-License-Identifier: BSD-2-Clause
// The escape codecs' 16-byte block, stop classes and bulk copy on the generic
// vectors, written once for every 16-byte level (SSE2, NEON). Arch supplies
//   Arch::mask_bits16(m)  bit i set where lane i of m is set.
#ifndef VEMOX_V128_ESCAPE_H
#define VEMOX_V128_ESCAPE_H

#include "copy.h"
#include "escape_run.h"
#include "kernels.h"
#include "vec.h"

namespace vemox::v128 {

// The bytes strescape may not copy in bulk: 0x00-0x1F but the tab, 0x7F,
// backslash, double quote and apostrophe. The tab is always copied as it is,
// so runs of tabs stay in the bulk copy.
struct EscapeStop {
  [[gnu::always_inline]] VEMOX_TARGET_V128 static inline void mask(vec::Bytes16 &m,
                                                                   const vec::Bytes16 &v) noexcept
  {
    using vec::Bytes16;
    m = (Bytes16(v < 0x20) ^ Bytes16(v == '\t')) | Bytes16(v == 0x7F) | Bytes16(v == '\\') |
        Bytes16(v == '"') | Bytes16(v == '\'');
  }
};

// The byte the unescapers stop at: the backslash (the source's NUL is beyond
// the n bytes scanned).
struct BackslashStop {
  [[gnu::always_inline]] VEMOX_TARGET_V128 static inline void mask(vec::Bytes16 &m,
                                                                   const vec::Bytes16 &v) noexcept
  {
    m = vec::Bytes16(v == '\\');
  }
};

template <class Arch, class Stop>
[[gnu::always_inline]] VEMOX_TARGET_V128 inline size_t copy_plain(char *out, const uint8_t *s,
                                                                  size_t n) noexcept
{
  size_t i = 0;
  for (; n - i >= 16; i += 16) {
    vec::Bytes16 v, m;
    vec::load(v, s + i);
    Stop::mask(m, v);
    if (unsigned bits = Arch::mask_bits16(m)) {
      const unsigned k = unsigned(__builtin_ctz(bits));
      copy_short(out + i, s + i, k);
      return i + k;
    }
    vec::store(out + i, v);
  }
  return i;
}

// The bulk loops' block (src/escape_run.h). Not always_inline: the loops
// that call it are unmarked templates, inlined with it into the level's
// flattened kernel.
template <class Arch, class Stop>
struct Block {
  static constexpr size_t kSize = 16;
  VEMOX_TARGET_V128 static inline uint64_t bits(const void *s) noexcept
  {
    vec::Bytes16 v, m;
    vec::load(v, s);
    Stop::mask(m, v);
    return Arch::mask_bits16(m);
  }
  VEMOX_TARGET_V128 static inline void copy(char *d, const void *s) noexcept
  {
    vec::Bytes16 v;
    vec::load(v, s);
    vec::store(d, v);
  }
};

} // namespace vemox::v128

#endif

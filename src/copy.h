// SPDX-License-Identifier: BSD-2-Clause
// Copies shared by the families.
#ifndef VEMOX_COPY_H
#define VEMOX_COPY_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace vemox {

// Copies src into dst of `size` bytes, cut to size - 1 characters and always
// NUL-terminated when size > 0. Returns strlen(src), so a result >= size means
// the copy was cut. (glibc 2.36 has no strlcpy; this is the library's own.)
inline size_t strlcpy(char *dst, const char *src, size_t size) noexcept
{
  size_t len = strlen(src);
  if (size != 0) {
    size_t n = len < size ? len : size - 1;
    memcpy(dst, src, n);
    dst[n] = '\0';
  }
  return len;
}

// Copies k <= 16 bytes by two overlapping moves of the widest size that fits:
// no call, no loop (a loop would be turned back into a memcpy call), and no
// byte written outside [d, d + k).
inline void copy_short(char *d, const void *src, size_t k) noexcept
{
  const char *s = static_cast<const char *>(src);
  if (k >= 8) {
    uint64_t a, b;
    memcpy(&a, s, 8);
    memcpy(&b, s + k - 8, 8);
    memcpy(d, &a, 8);
    memcpy(d + k - 8, &b, 8);
  } else if (k >= 4) {
    uint32_t a, b;
    memcpy(&a, s, 4);
    memcpy(&b, s + k - 4, 4);
    memcpy(d, &a, 4);
    memcpy(d + k - 4, &b, 4);
  } else if (k != 0) {
    d[0] = s[0];
    d[k / 2] = s[k / 2];
    d[k - 1] = s[k - 1];
  }
}

// Copies n bytes of a run whose length is mostly small (a field, a plain run
// between escapes, a piece of formatted output): up to 16 bytes inline with
// copy_short, since a call costs more than such a copy; longer runs with
// memcpy. Nothing outside [d, d + n) is written.
inline void copy_bytes(char *d, const void *src, size_t n) noexcept
{
  if (n <= 16)
    copy_short(d, src, n);
  else
    memcpy(d, src, n);
}

} // namespace vemox

#endif

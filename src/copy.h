// Bounded string copy shared by the families: copies src into dst of `size`
// bytes, cut to size - 1 characters and always NUL-terminated when size > 0.
// Returns strlen(src), so a result >= size means the copy was cut.
// (glibc 2.36 has no strlcpy; this is the library's own.)
#ifndef VEMOX_COPY_H
#define VEMOX_COPY_H

#include <stddef.h>
#include <string.h>

namespace vemox {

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

} // namespace vemox

#endif

// Plain string helpers: bounded formatting, heap copies, comparisons, and the
// case, white-space and character filters.
#include "vemox-string.h"

#include <stdio.h>
#include <string.h>

extern "C" {

int snprintf_safe(char *buf, int size, const char *fmt, ...) noexcept
{
  if (buf == nullptr || size <= 0)
    return 0;
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(buf, size_t(size), fmt, ap);
  va_end(ap);
  if (n < 0) {
    buf[0] = '\0';
    return 0;
  }
  return n <= size ? n : size;
}

} // extern "C"

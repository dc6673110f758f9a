// The public header on its own, as C++17.
#include "vemox-string.h"

int (*vemox_header_cxx17_probe)(char *, int, const char *, ...) noexcept = snprintf_safe;
static_assert(sizeof(sbuf) == 6 * sizeof(void *), "sbuf is six machine words");

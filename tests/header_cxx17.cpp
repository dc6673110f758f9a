// The public header on its own, as C++17.
#include "vemox-string.h"

int (*vemox_header_cxx17_probe)(char *, int, const char *, ...) noexcept = snprintf_safe;
char *(*vemox_header_cxx17_util_probe)(char *, size_t, const char *, const char *,
                                       char) noexcept = strcreplace;

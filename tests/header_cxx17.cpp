// The public header on its own, as C++17.
#include "vemox-string.h"

int (*vemox_header_cxx17_probe)(char *, int, const char *, ...) noexcept = snprintf_safe;
int (*vemox_header_cxx17_regex_probe)(const char *, int, const char *, size_t, regmatch_t *,
                                      int) noexcept = regexec_cached;
const vemox_sw_version *vemox_header_cxx17_version_probe[] = {
    &vemox_57bcb973_libvemox_string_sw_version, &sw_version};

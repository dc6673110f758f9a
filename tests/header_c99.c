/* The public header on its own, as strict C99. */
#include "vemox-string.h"

int (*vemox_header_c99_probe)(char *, int, const char *, ...) = snprintf_safe;
int (*vemox_header_c99_regex_probe)(const char *, int, const char *, size_t, regmatch_t *,
                                    int) = regexec_cached;
const vemox_sw_version *vemox_header_c99_version_probe[] = {
    &vemox_57bcb973_libvemox_string_sw_version, &sw_version};

// SPDX-License-Identifier: BSD-2-Clause
// The public header on its own, as C++17.
#include "vemox-string.h"

// Holds the header's declarations to exact C++ types and layouts while compiling, with no function
// to run. Since C++17 noexcept is part of a function's type, so these pointer initialisers stop
// compiling if a declaration loses it.
int (*vemox_header_cxx17_probe)(char *, int, const char *, ...) noexcept = snprintf_safe;
static_assert(sizeof(sbuf) == 6 * sizeof(void *), "sbuf is six machine words");
// The string member starts where sizeof ends (both 8 with 8-byte pointers), so sizeof(str_list)
// counts none of the text.
static_assert(offsetof(str_list, string) == sizeof(void *) && sizeof(str_list) == sizeof(void *) &&
                  STR_LIST_TRIM == 1 && STR_LIST_UNIQUE == 2,
              "str_list has the C layout");
char *(*vemox_header_cxx17_util_probe)(char *, size_t, const char *, const char *,
                                       char) noexcept = strcreplace;
int (*vemox_header_cxx17_regex_probe)(const char *, int, const char *, size_t, regmatch_t *,
                                      int) noexcept = regexec_cached;
const vemox_sw_version *vemox_header_cxx17_version_probe[] = {
    &vemox_57bcb973_libvemox_string_sw_version, &sw_version};
struct VemoxHeaderCxx17StorageProbe {
  VEMOX_SBUF_STORAGE(storage, 1);
};
static_assert(alignof(VemoxHeaderCxx17StorageProbe) == alignof(sbuf) &&
                  sizeof(VemoxHeaderCxx17StorageProbe) > sizeof(sbuf),
              "the sbuf storage macro is aligned for the record");

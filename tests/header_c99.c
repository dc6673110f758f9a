// SPDX-License-Identifier: BSD-2-Clause
/* The public header on its own, as strict C99. */
#include "vemox-string.h"

// Turns the public header's declarations into file-scope probes with no function to run. Each
// function pointer initialiser makes the compiler compare a prototype with the type spelled out
// here, and each array sized 1 or -1 turns a false layout condition into a compile error, because
// C99 has no static assertion.
int (*vemox_header_c99_probe)(char *, int, const char *, ...) = snprintf_safe;
char vemox_header_c99_sbuf_probe[sizeof(sbuf) == 6 * sizeof(void *) ? 1 : -1];
typedef char vemox_header_c99_str_list_probe[offsetof(str_list, string) == sizeof(void *) &&
                                                     STR_LIST_TRIM == 1 && STR_LIST_UNIQUE == 2
                                                 ? 1
                                                 : -1];
char *(*vemox_header_c99_util_probe)(char *, size_t, const char *, const char *,
                                     char) = strcreplace;
int (*vemox_header_c99_regex_probe)(const char *, int, const char *, size_t, regmatch_t *,
                                    int) = regexec_cached;
const vemox_sw_version *vemox_header_c99_version_probe[] = {
    &vemox_57bcb973_libvemox_string_sw_version, &sw_version};
/* The sbuf storage macro gives the record's alignment and room for the text. */
struct vemox_header_c99_storage_probe {
  // After a lone char, the next member lands at an offset equal to its alignment, so the two probe
  // structs compare alignments without alignof, which C99 lacks.
  char c;
  VEMOX_SBUF_STORAGE(storage, 1);
};
struct vemox_header_c99_record_probe {
  char c;
  sbuf record;
};
typedef char vemox_header_c99_storage_check
    [offsetof(struct vemox_header_c99_storage_probe, storage) ==
                 offsetof(struct vemox_header_c99_record_probe, record) &&
             sizeof(((struct vemox_header_c99_storage_probe *)0)->storage) > sizeof(sbuf)
         ? 1
         : -1];

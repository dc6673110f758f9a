/*
 * vemox-string.h - string buffers, string lists, splitters, quoting, escape
 * codecs, hexadecimal, Base32 and RFC 1035 name encodings, a compiled-pattern
 * cache and the build version record of libvemox-string.so.1.
 *
 * Conventions that hold for every function below unless its comment says
 * otherwise:
 *
 *  1. Sizes are byte counts and include the terminating NUL wherever a NUL is
 *     written. Output that comes with a length (Base32, encoded names) carries
 *     no NUL.
 *  2. Failure styles, one per family, named in each comment: a null or zero
 *     result with errno set to EINVAL; a size result where 0 means "all
 *     fitted" and anything else is the size needed; 0 for complete and 1 for
 *     cut short; regex codes with 12 (REG_ESPACE) for lack of memory; a null
 *     result without errno for a failed allocation.
 *  3. Fatal checks: lack of memory inside the string buffer and the split
 *     arena, storage too small for an sbuf, and a missing working copy in
 *     str_list_splitr stop the process through the platform's assertion
 *     reporter. They fire whatever NDEBUG says.
 *  4. Ownership: buffers, vectors, cursors, arenas and sbuf storage belong to
 *     the caller. Strings returned by functions marked VEMOX_WARN_UNUSED are
 *     heap blocks the caller releases with free(). Fixed result areas, the
 *     split arena, the pattern cache and constant texts belong to the library:
 *     never write or free them.
 *  5. Library state: functions marked "Not reentrant" use process-wide state
 *     (a fixed 1024-byte result area, the split arena or the pattern cache).
 *     Their calls must not overlap, and a result in a fixed area must be
 *     copied before the same function is called again. Every other function
 *     works only on its arguments and may run in several threads at once on
 *     different data.
 *  6. Character classes (space, blank, upper, lower, control, printable) and
 *     case mapping follow the current locale for bytes 0 to 127; bytes 0x80 to
 *     0xFF belong to no class and are never case-mapped.
 *  7. No argument may point into an output buffer of the same call unless the
 *     comment allows it.
 */
#ifndef VEMOX_STRING_H
#define VEMOX_STRING_H

#include <regex.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__) || defined(__clang__)
#define VEMOX_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#define VEMOX_WARN_UNUSED __attribute__((warn_unused_result))
#else
#define VEMOX_PRINTF(fmt, args)
#define VEMOX_WARN_UNUSED
#endif

#if defined(VEMOX_BUILDING_LIBRARY)
#define VEMOX_API __attribute__((visibility("default")))
#else
#define VEMOX_API
#endif

#ifdef __cplusplus
#define VEMOX_NOEXCEPT noexcept
extern "C" {
#else
#define VEMOX_NOEXCEPT
#endif

/* ======================================================================
 * String buffer: sbuf records in caller storage, growing into the heap
 * ====================================================================== */


/* ======================================================================
 * String lists packed in an arena, and splitting
 * ====================================================================== */


/* ======================================================================
 * Cursor splitters and the blank tokenizer
 * ====================================================================== */


/* ======================================================================
 * Argument quoting for command lines
 * ====================================================================== */


/* ======================================================================
 * Backslash escape codecs
 * ====================================================================== */


/* ======================================================================
 * Plain string helpers: bounded formatting, heap copies, comparisons
 * ====================================================================== */

/* Formats into buf of `size` bytes like vsnprintf. Returns the formatter's
 * count clamped to `size` (a result equal to `size` means the text was cut),
 * and 0 when buf is null, size <= 0, or the formatter fails (buf[0] is then
 * NUL). Never negative, so a caller may advance its write position by it. */
VEMOX_API int snprintf_safe(char *buf, int size, const char *fmt, ...) VEMOX_NOEXCEPT
    VEMOX_PRINTF(3, 4);

/* ======================================================================
 * Case, white-space and character filters
 * ====================================================================== */


/* ======================================================================
 * Hexadecimal text
 * ====================================================================== */


/* ======================================================================
 * Base32 (RFC 4648, lower case, no padding)
 * ====================================================================== */


/* ======================================================================
 * RFC 1035 domain names with compression
 * ====================================================================== */


/* ======================================================================
 * Compiled-pattern cache
 * ====================================================================== */

/* Matches `string` against the POSIX regular expression `pattern` compiled
 * with `cflags`, like regcomp() followed by regexec(string, nmatch, pmatch,
 * eflags). Each distinct pair of pattern text and cflags is compiled once and
 * kept, for the life of the process, in a cache the library owns; later calls
 * with an equal text (compared by content) and equal flags only look it up,
 * allocate nothing and compile nothing. The cache keeps its own copy of the
 * text, so the caller may change or free `pattern` after the call.
 * Returns what regexec() returns (0 for a match, REG_NOMATCH, ...), the code
 * of regcomp() when the pattern does not compile (such a pattern is not
 * cached: it is compiled, and fails, on every call), or 12 (REG_ESPACE) when
 * the cache cannot take a new entry for lack of memory; the cache is then as
 * it was before the call. errno is not set by the function itself.
 * Not reentrant: uses the process-wide pattern cache, without a lock; calls
 * must come from one thread at a time. */
VEMOX_API int regexec_cached(const char *pattern, int cflags, const char *string, size_t nmatch,
                             regmatch_t *pmatch, int eflags) VEMOX_NOEXCEPT;


/* ======================================================================
 * Build version record
 * ====================================================================== */

/* The build version record: 1860 bytes of fixed layout, identifying the
 * build to other programs by symbol name or by the "@(#)" markers inside it.
 * Every text field is NUL-terminated inside its extent and NUL-filled to its
 * end; texts too long for their field were cut at build time. Offsets in
 * brackets. No function of the library reads or writes these records. */
typedef struct vemox_sw_version {
  char magic[5];                  /* [0] "@KQZV", no terminator */
  unsigned char release_major[1]; /* [5] major release number */
  unsigned char reserved1[1];     /* [6] zero */
  unsigned char release_minor[1]; /* [7] minor release number */
  unsigned char reserved2[2];     /* [8] zero */
  char build_stamp[128];          /* [10] "YYYYMMDD.HHMMSS_<account>.r<revision>" */
  char build_kind[32];            /* [138] kind of image, e.g. "release", "debug" */
  char build_account[16];         /* [170] account that built it */
  char build_time[32];            /* [186] "YYYY-MM-DD HH:MM:SS UTC" */
  char what_release[260];         /* [218] "@(#)<component> release <stamp> built by
                                     <account> on <time>" */
  char banner[512];               /* [478] "<component> release <stamp>\nBuilt by
                                     <account> on <time>\n", then the rights-notice
                                     lines, each ending in a newline */
  char what_host[516];            /* [990] "@(#)<host>:<directory>" */
  char build_host[32];            /* [1506] host it was built on */
  char build_directory[256];      /* [1538] directory it was built in */
  char component[66];             /* [1794] "LIBVEMOX-STRING" */
} vemox_sw_version;

/* Layout check that C99 accepts: the array extent turns negative, and the
 * compilation fails, if the size or any offset drifts from the table above. */
#define VEMOX_SW_VERSION_AT(field, offset) (offsetof(vemox_sw_version, field) == (offset))
typedef char vemox_sw_version_layout_check
    [(sizeof(vemox_sw_version) == 1860 && VEMOX_SW_VERSION_AT(release_major, 5) &&
      VEMOX_SW_VERSION_AT(reserved1, 6) && VEMOX_SW_VERSION_AT(release_minor, 7) &&
      VEMOX_SW_VERSION_AT(reserved2, 8) && VEMOX_SW_VERSION_AT(build_stamp, 10) &&
      VEMOX_SW_VERSION_AT(build_kind, 138) && VEMOX_SW_VERSION_AT(build_account, 170) &&
      VEMOX_SW_VERSION_AT(build_time, 186) && VEMOX_SW_VERSION_AT(what_release, 218) &&
      VEMOX_SW_VERSION_AT(banner, 478) && VEMOX_SW_VERSION_AT(what_host, 990) &&
      VEMOX_SW_VERSION_AT(build_host, 1506) && VEMOX_SW_VERSION_AT(build_directory, 1538) &&
      VEMOX_SW_VERSION_AT(component, 1794))
         ? 1
         : -1];
#undef VEMOX_SW_VERSION_AT

/* The filled-in record of this build. Read only. */
VEMOX_API extern const vemox_sw_version vemox_57bcb973_libvemox_string_sw_version;

/* A second record of the same layout, all zero bytes when the library is
 * loaded. The library never reads or writes it. */
VEMOX_API extern vemox_sw_version sw_version;


#ifdef __cplusplus
}
#endif

#endif /* VEMOX_STRING_H */

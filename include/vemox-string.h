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

/* Formats like sprintf into a new heap string of at most 1023 characters
 * (longer output is cut there). Returns the string, which the caller frees, or
 * null when it cannot be allocated. A failing format gives an empty string. */
VEMOX_API char *strdupf(const char *fmt, ...) VEMOX_NOEXCEPT VEMOX_PRINTF(1, 2) VEMOX_WARN_UNUSED;

/* Returns a new heap string holding a followed by b, which the caller frees;
 * a null argument counts as "". Neither argument is released. Null when out of
 * memory. */
VEMOX_API char *strdup2(const char *a, const char *b) VEMOX_NOEXCEPT VEMOX_WARN_UNUSED;

/* Appends b to the heap string a by resizing a's block (a null a gives a new
 * block) and returns the result, which replaces a. Both null: returns null and
 * releases nothing. Out of memory: returns null; a is released if take is
 * non-zero, else it stays valid and the caller's. With take non-zero, a
 * non-null b (a heap string) is released in every case; with take zero, b is
 * never touched. b must not point into a's block. */
VEMOX_API char *strcombine(char *a, const char *b, int take) VEMOX_NOEXCEPT VEMOX_WARN_UNUSED;

/* Joins two heap strings, consuming both. Only a non-null: returns a. Only b
 * non-null: returns b itself. Otherwise resizes a's block (a new block for a
 * null a), appends b and releases b; two nulls give a new "". Out of memory:
 * releases a and b and returns null. a and b must be distinct blocks. */
VEMOX_API char *strredup2(char *a, char *b) VEMOX_NOEXCEPT VEMOX_WARN_UNUSED;

/* 1 when s begins with prefix (bytes compared exactly), else 0. An empty
 * prefix gives 1. Neither argument may be null. */
VEMOX_API int strstartswith(const char *s, const char *prefix) VEMOX_NOEXCEPT;

/* 1 when s ends with suffix (bytes compared exactly), else 0; 0 when s is
 * shorter. An empty suffix gives 1. Neither argument may be null. */
VEMOX_API int strendswith(const char *s, const char *suffix) VEMOX_NOEXCEPT;

/* Returns the start of the rightmost occurrence of needle that lies wholly
 * within the first n bytes of s, or null (also for n <= 0). Only those n bytes
 * are read; they need not hold a NUL, and no match spans a NUL. An empty needle
 * with n > 0 gives s + n. Neither argument may be null. */
VEMOX_API char *strrnstr(const char *s, const char *needle, int n) VEMOX_NOEXCEPT;

/* ======================================================================
 * Case, white-space and character filters
 * ====================================================================== */

/* Maps every upper-case byte of s to lower case. With in_place non-zero, s is
 * changed and returned; otherwise s is left alone and a new heap copy, which
 * the caller frees, is returned, or null when it cannot be allocated. */
VEMOX_API char *strlower(char *s, int in_place) VEMOX_NOEXCEPT;

/* As strlower, mapping lower-case bytes to upper case. */
VEMOX_API char *strupper(char *s, int in_place) VEMOX_NOEXCEPT;

/* 1 when s holds an upper-case byte, else 0 (also for null and ""). */
VEMOX_API int str_has_uppercase(const char *s) VEMOX_NOEXCEPT;

/* Overwrites trailing white space of s with NULs; returns s. */
VEMOX_API char *strip_trail(char *s) VEMOX_NOEXCEPT;

/* Removes, in place, every newline together with the white space that follows
 * it (more newlines included), joining the lines directly; text before the
 * first newline is kept as it is. Returns s. */
VEMOX_API char *strstrip_newline(char *s) VEMOX_NOEXCEPT;

/* Renders datalen bytes of data as text into buf of buflen bytes: each byte is
 * masked to seven bits and written if printable, else written as '.'; every
 * byte after the rendering, up to buflen, is NUL. A null buf selects a fixed
 * 1024-byte area owned by the library (buflen is then ignored), so data of up
 * to 1023 bytes. Returns the text, or null with errno EINVAL for null data, a
 * datalen of 0, a buflen of 0 with a non-null buf, or datalen >= buflen (buf
 * then holds buflen rendered bytes and no NUL).
 * Not reentrant with a null buf: the fixed area is overwritten by the next
 * such call. */
VEMOX_API char *snstrprintable(char *buf, size_t buflen, const void *data,
                               size_t datalen) VEMOX_NOEXCEPT;

/* Copies src into dst of `size` bytes (cut to size - 1 characters, always
 * NUL-terminated), replacing every byte found in set by ch. A null set means
 * "-." and a ch of 0 means '_'. A null dst or a size of 0 selects a fixed
 * 1024-byte area owned by the library. Returns the copy.
 * Not reentrant with a null dst or size 0: the fixed area is overwritten by the
 * next such call. */
VEMOX_API char *strcreplace(char *dst, size_t size, const char *src, const char *set,
                            char ch) VEMOX_NOEXCEPT;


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


/* ======================================================================
 * Build version record
 * ====================================================================== */


#ifdef __cplusplus
}
#endif

#endif /* VEMOX_STRING_H */

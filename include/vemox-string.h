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

/* Appends a blank, `name`, a blank and `value` to a command line built in
 * the `size` bytes at `start`, so that a POSIX shell reads the value back as
 * exactly one word equal to it. `name` is copied unchanged and never examined:
 * it must be trusted text (an option such as "-f"), not null. `value` may be
 * null, which counts as empty.
 *
 * straddquoted writes a non-empty value bare when it holds none of the 24
 * characters a shell treats specially: blank, tab, newline and
 * " ' ; | & ( ) [ ] { } < > * ? # ~ ! $ ` \ . Otherwise, and always with
 * straddalwaysquoted, the value goes between double quotes, where each $,
 * backquote and backslash is written with a backslash before it.
 *
 * A value holding a double quote, or ending in a backslash, is refused:
 * nothing is written, not even a NUL, and the result is `start`.
 *
 * Result: where the next addition starts, normally the NUL written (pass it
 * as the next `start`, with the bytes left from there as the next `size`).
 * Null when `start` is null; `start`, with nothing written, when `size` is 0
 * or the value is refused; `start`, holding a NUL, when `size` is 1. What
 * does not fit is cut, and the text is always terminated within `size` bytes:
 * the name is cut to `size` - 2 bytes; a bare value is cut to what fits; a
 * quoted value keeps both quotes and never loses half of an escape pair (it
 * stops before the first byte or pair that does not fit). When fewer than two
 * bytes are left for the quotes, the line ends after the blank behind the
 * name and the result is the last byte, start + size - 1. A result equal to
 * `start` means refused or `size` below 2; a result at start + size - 1 means
 * the buffer is full. */
VEMOX_API char *straddquoted(char *start, size_t size, const char *name,
                             const char *value) VEMOX_NOEXCEPT;

/* As straddquoted, but the value is always enclosed in double quotes. */
VEMOX_API char *straddalwaysquoted(char *start, size_t size, const char *name,
                                   const char *value) VEMOX_NOEXCEPT;


/* ======================================================================
 * Backslash escape codecs
 * ====================================================================== */

/* The bounded converters strescape, strescstr, strunescape and strcunescape
 * write into `dst` of `size` bytes and return 0 when the whole source was
 * converted, 1 when the output was cut short. A `size` of 0 writes nothing
 * and returns 1. Otherwise the output is always NUL-terminated within `size`
 * bytes; a converted text of exactly `size` - 1 bytes returns 0. Escape pairs
 * count as two bytes: a cut may fall between the backslash and its byte,
 * leaving a lone backslash at the end. `dst` must not overlap `src`. */

/* Escapes `src` into `dst`: a backslash, double quote or apostrophe becomes a
 * backslash followed by itself; a byte of the locale's control class other
 * than tab becomes a backslash followed by the byte plus 100 (mod 256): 0x01
 * gives backslash-e, 0x0A backslash-n, 0x1B a backslash and 0x7F, 0x7F a
 * backslash and 0xE3. Every other byte, tab and 0x80-0xFF included, is
 * copied. Bounded result 0/1 as above. */
VEMOX_API int strescape(char *dst, size_t size, const char *src) VEMOX_NOEXCEPT;

/* Copies `src` into `dst`, writing a backslash before every byte that occurs
 * in `set` (an empty set copies unchanged). Bounded result 0/1 as above. */
VEMOX_API int strescstr(char *dst, size_t size, const char *src, const char *set) VEMOX_NOEXCEPT;

/* Undoes letter escapes: a backslash and a letter a-z give the letter's value
 * minus 100 (mod 256), so "\e" gives 0x01, "\n" 0x0A, "\d" 0x00 and "\a" 0xFD;
 * a backslash and any other byte give that byte; other bytes are copied. This
 * inverts strescape for the bytes 0x01 to 0x16 and the escaped quotes and
 * backslash only. A backslash at the very end of `src` ends the output and
 * counts as complete (result 0). Bounded result 0/1 as above. */
VEMOX_API int strunescape(char *dst, size_t size, const char *src) VEMOX_NOEXCEPT;

/* Undoes C-style escapes: "\r", "\t" and "\n" give carriage return, tab and
 * newline; a backslash and any other byte give that byte; other bytes are
 * copied. A backslash at the very end of `src` ends the output and counts as
 * complete (result 0). Bounded result 0/1 as above. */
VEMOX_API int strcunescape(char *dst, size_t size, const char *src) VEMOX_NOEXCEPT;

/* Writes `src` to `dst` with every newline as backslash-n, so the text fits on
 * one line; `dst` must hold 2 * strlen(src) + 1 bytes (unchecked). Backslashes
 * that stand directly before an n or a newline (the whole run of them) are
 * doubled, so that str_unescape_newline gives back exactly `src`; all other
 * backslashes and bytes are copied. */
VEMOX_API void str_escape_newline(const char *src, char *dst) VEMOX_NOEXCEPT;

/* Undoes str_escape_newline in place: a run of k backslashes followed by n
 * becomes k / 2 backslashes, then a newline when k is odd or the letter n
 * when k is even ("\n" -> newline, "\\n" -> backslash-n). Other backslashes
 * stay. A null `s` is ignored. */
VEMOX_API void str_unescape_newline(char *s) VEMOX_NOEXCEPT;

/* As str_unescape_newline for the letter t and the tab: "\t" -> tab,
 * "\\t" -> backslash-t. A null `s` is ignored. */
VEMOX_API void str_unescape_tabs(char *s) VEMOX_NOEXCEPT;

/* Returns a copy of `src` escaped as a string value of a capability
 * database: control-X (0x18) becomes "^X", backspace, tab, newline, form
 * feed, carriage return and escape (0x1B) become "\b" "\t" "\n" "\f" "\r"
 * "\e", a colon "\c", a backslash "\\" and a caret "\^"; all other bytes are
 * copied. The caller frees the result. Null for a null `src` or when memory
 * runs out (errno is then the allocator's). */
VEMOX_API char *cgetstr_entity_escape(const char *src) VEMOX_NOEXCEPT VEMOX_WARN_UNUSED;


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


/* ======================================================================
 * Build version record
 * ====================================================================== */


#ifdef __cplusplus
}
#endif

#endif /* VEMOX_STRING_H */

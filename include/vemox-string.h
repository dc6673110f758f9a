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

/* A growable NUL-terminated text whose record sits at the front of storage
 * the caller supplies (an automatic array, say, aligned for the record). The
 * text lives in that storage, behind the record, until it outgrows it; then
 * it moves to a heap block the record owns. Short texts never allocate.
 * Growth is additive: each growth adds max(request, 256) bytes.
 *
 * Invariant: buf <= pos < end == buf + size; the text's NUL is at pos;
 * buf == init_buf exactly while the text is in the caller's storage.
 *
 * A pointer from sbuf_str or sbuf_raw_str is valid until the next call that
 * may grow or reset the buffer. No argument may point into the buffer's own
 * storage: an append may move the text, and the replacing calls empty it
 * before they format. Lack of memory while growing stops the process
 * (convention 3); no call returns an out-of-memory result. Before the storage
 * goes away, a buffer that has grown must be freed (sbuf_free, sbuf_reset or
 * sbuf_cleanup), or its heap block is lost. */
typedef struct sbuf {
  char *buf;        /* start of the text: init_buf, or a heap block the record owns */
  char *pos;        /* write position; the text's terminating NUL sits here */
  char *end;        /* one past the last usable byte: buf + size */
  size_t size;      /* capacity of buf in bytes, the NUL included */
  char *init_buf;   /* the text area in the caller's storage, right behind the record */
  size_t init_size; /* capacity of init_buf: the storage size minus sizeof(sbuf) */
} sbuf;

/* Lays an empty buffer over `storage` of `sz` bytes and stores the record's
 * address (the start of the storage) in *sbp. The inline capacity is
 * sz - sizeof(sbuf); sz must be greater than sizeof(sbuf), else the process
 * stops. The storage stays the caller's; no call ever frees it. */
VEMOX_API void sbuf_init_buf(sbuf **sbp, void *storage, size_t sz) VEMOX_NOEXCEPT;

/* Returns the text (buf), or null for a null record. */
VEMOX_API char *sbuf_str(const sbuf *sb) VEMOX_NOEXCEPT;

/* Returns the text for writing in place. A non-zero `size` first makes the
 * capacity at least `size`, as sbuf_make_size does; 0 never grows. Writes
 * through the pointer, up to the capacity, do not move pos. */
VEMOX_API char *sbuf_raw_str(sbuf *sb, size_t size) VEMOX_NOEXCEPT;

/* Returns 1 when the text is empty, else 0. */
VEMOX_API int sbuf_empty(const sbuf *sb) VEMOX_NOEXCEPT;

/* Returns strlen of the text: the length up to its first NUL. */
VEMOX_API size_t sbuf_len(const sbuf *sb) VEMOX_NOEXCEPT;

/* Compares the texts as strcmp does (only the sign matters). Either record
 * may be null; a null record sorts before every other: (null, null) is 0,
 * (null, b) is -1, (a, null) is 1. */
VEMOX_API int sbuf_cmp(const sbuf *a, const sbuf *b) VEMOX_NOEXCEPT;

/* Makes the capacity at least `size` bytes. Nothing happens when it already
 * is; otherwise it grows by max(size - capacity, 256). The text stays. */
VEMOX_API void sbuf_make_size(sbuf *sb, size_t size) VEMOX_NOEXCEPT;

/* Releases the heap block, if any, and empties the text, which is back in
 * the caller's storage with the inline capacity. The buffer stays usable. */
VEMOX_API void sbuf_reset(sbuf *sb) VEMOX_NOEXCEPT;

/* Same as sbuf_reset; never frees the caller's storage. */
VEMOX_API void sbuf_free(sbuf *sb) VEMOX_NOEXCEPT;

/* Scope-exit clean-up for a pointer-to-sbuf variable: resets the buffer *sbp
 * designates. Does nothing when sbp or *sbp is null. */
VEMOX_API void sbuf_cleanup(sbuf **sbp) VEMOX_NOEXCEPT;

/* Appends text formatted as by vsnprintf at pos, growing the buffer when it
 * does not fit. `ap` is not consumed (each formatting pass uses its own
 * copy). Returns the number of characters appended, the NUL not counted; a
 * negative result is the formatter's failure, with the text left as it was. */
VEMOX_API int sbuf_vappend(sbuf *sb, const char *fmt, va_list ap) VEMOX_NOEXCEPT VEMOX_PRINTF(2, 0);

/* sbuf_vappend with variable arguments. */
VEMOX_API int sbuf_append(sbuf *sb, const char *fmt, ...) VEMOX_NOEXCEPT VEMOX_PRINTF(2, 3);

/* Appends two spaces per `level` (none for a level of 0 or below), then the
 * formatted text. Returns the characters of the formatted text alone, as
 * sbuf_vappend does; the indentation is not counted. */
VEMOX_API int sbuf_indent_append(sbuf *sb, int level, const char *fmt, ...) VEMOX_NOEXCEPT
    VEMOX_PRINTF(3, 4);

/* Cuts the text at its last '.' (dot included; a dot in a directory part
 * counts too) and appends `suffix` literally, so it must bring its own dot:
 * "name.txt" with ".bak" gives "name.bak". Returns strlen(suffix), or 0 with
 * the text unchanged when the text holds no dot. */
VEMOX_API int sbuf_replace_suffix(sbuf *sb, const char *suffix) VEMOX_NOEXCEPT;

/* Replaces the text with formatted text: resets the buffer (a heap block is
 * released), then appends as sbuf_vappend does, with its result. */
VEMOX_API int sbuf_vprintf(sbuf *sb, const char *fmt, va_list ap) VEMOX_NOEXCEPT VEMOX_PRINTF(2, 0);

/* sbuf_vprintf with variable arguments. */
VEMOX_API int sbuf_printf(sbuf *sb, const char *fmt, ...) VEMOX_NOEXCEPT VEMOX_PRINTF(2, 3);

/* Replaces the text with a copy of `s`, as sbuf_printf(sb, "%s", s). Returns
 * strlen(s). */
VEMOX_API int sbuf_cpy(sbuf *sb, const char *s) VEMOX_NOEXCEPT;

/* The trims work in place: they never allocate, never release storage and
 * never change the capacity. White space is the locale's space class for
 * bytes 0 to 127 (convention 6); bytes 0x80 to 0xFF are never trimmed.
 * Afterwards the text's NUL is at pos, so an append continues right behind
 * what is left. */

/* Removes trailing white space. */
VEMOX_API void sbuf_rtrim(sbuf *sb) VEMOX_NOEXCEPT;

/* Removes leading and trailing white space, moving the kept text to the
 * front. */
VEMOX_API void sbuf_trim(sbuf *sb) VEMOX_NOEXCEPT;

/* Trims, then removes one pair of matching quotes (" or ') around the text.
 * Quotes inside the text are kept. */
VEMOX_API void sbuf_strip_quotes(sbuf *sb) VEMOX_NOEXCEPT;

/* Trims, then removes a trailing newline the trim left (only possible in a
 * locale whose space class lacks the newline). */
VEMOX_API void sbuf_strip_newline(sbuf *sb) VEMOX_NOEXCEPT;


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


/* ======================================================================
 * Build version record
 * ====================================================================== */


#ifdef __cplusplus
}
#endif

#endif /* VEMOX_STRING_H */

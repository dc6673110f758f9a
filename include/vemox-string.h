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
/* Wire form: each label is a length byte (1..63) and its text, copied byte for
 * byte (no case change, no escapes); a name ends in a zero byte or in a
 * two-byte pointer 0xC0|hi, lo to an earlier label start, counted from the
 * start of the data. Dotted text: labels joined by '.'; a trailing dot adds
 * nothing, and an empty label (a leading dot, two dots in a row) is written
 * as a zero byte, so the name becomes two names on the wire. */

/* Appends the dotted `name` to `area` (capacity bytes) at offset *counter and
 * sets *counter past it. Start *counter at 0 and call once per name on the
 * same area, leaving the bytes below *counter as earlier calls wrote them.
 * The first name (at offset 0) is written in full; a later name's longest
 * run of trailing labels shared with the first name, at an offset below
 * 16384, becomes a pointer to it. A name holding an empty label is never
 * compressed. The full form must fit even when the name compresses.
 * Returns 1; 0 with errno EINVAL for a null argument, a label of 64 bytes or
 * more, or a name that does not fit. On failure *counter is unchanged and
 * bytes from it on may hold part of the name. */
VEMOX_API int string_encode_rfc1035_buffer(void *area, size_t capacity, uint64_t *counter,
                                           const char *name) VEMOX_NOEXCEPT;

/* Splits `names` at each occurrence of `sep` (null: the whole text is one
 * name) and appends each piece with string_encode_rfc1035_buffer to a fixed
 * 1024-byte area. A trailing separator adds nothing; an empty piece (leading
 * or doubled separator) is a single zero byte; an empty `sep` matches
 * everywhere and so fails once the area fills. Stores the encoded length in
 * *length and returns the area, owned by the library and not NUL-terminated;
 * an empty text gives length 0 and the area as the last call left it.
 * Returns null with errno EINVAL for a null `names` or `length`, a piece of
 * 1024 bytes or more, or names that do not fit; *length is then not written.
 * Not reentrant: the area is overwritten by the next call. */
VEMOX_API const unsigned char *string_encode_rfc1035(const char *names, const char *sep,
                                                     uint32_t *length) VEMOX_NOEXCEPT;

/* Decodes the `count` bytes at `data`, a run of names back to back
 * (compressed or not), into the dotted names joined by `sep` (null: " ").
 * Any length byte from 0x40 up starts a pointer (its low six bits and the
 * next byte are the offset); pointers are followed, chains included, and
 * each must point before its own position. Names that are only a zero byte
 * add nothing, not even a separator. Returns a NUL-terminated text of at
 * most 1023 characters in a fixed area owned by the library; count 0 gives
 * "". Returns null with errno EINVAL for null data, a pointer not leading
 * backward or cut off by the end, a label reaching the last byte or beyond,
 * or a text over 1023 characters (never cut short). Not reentrant: the area
 * is overwritten by the next call. */
VEMOX_API const char *string_decode_rfc1035(const void *data, size_t count,
                                            const char *sep) VEMOX_NOEXCEPT;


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

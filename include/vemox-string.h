// SPDX-License-Identifier: BSD-2-Clause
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
 *  5. Threads: every function may be called from any thread at any time.
 *     The functions marked "Per-thread area" keep their result in library
 *     memory of the calling thread (a fixed 1024-byte area, or the split
 *     arena): the result stays valid until the same thread calls the same
 *     function again (copy it before that), calls in other threads never
 *     touch it, and it must not be used after its thread has exited. The
 *     pattern cache of regexec_cached is one per process, shared by all
 *     threads. Every other function works only on its arguments; calls on
 *     different data may run at once, calls that write the same data may
 *     not. Loaded with dlopen(), the library's thread-local data (a little
 *     over 5 KiB) is allocated by the C library in each thread that first
 *     calls a function using it, and glibc ends the process when that
 *     allocation fails, before the library runs. Linked at start-up, or
 *     with GLIBC_TUNABLES=glibc.rtld.optional_static_tls=16384 in the
 *     program's environment (for a library whose thread-local data uses TLS
 *     descriptors, as the GCC build on x86 does), it lies in the static TLS
 *     block and is never allocated.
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

/* Declares `name` as storage for an sbuf with `text_size` bytes of inline
 * text (the NUL included), aligned for the record: a union of the record and
 * a byte array of sizeof(sbuf) + text_size bytes. For example
 *
 *   VEMOX_SBUF_STORAGE(storage, 256);
 *   sbuf *sb;
 *   sbuf_init_buf(&sb, &storage, sizeof storage);
 *
 * gives a buffer whose first 255 characters stay in `storage`. text_size must
 * be a constant of at least 1. Usable for automatic, static and member
 * storage, in C and in C++. */
#define VEMOX_SBUF_STORAGE(name, text_size)                                                        \
  union {                                                                                          \
    sbuf record;                                                                                   \
    char bytes[sizeof(sbuf) + (text_size)];                                                        \
  } name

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
 * the text unchanged when the text holds no dot or the suffix is longer than
 * INT_MAX characters (nothing grows then either). */
VEMOX_API int sbuf_replace_suffix(sbuf *sb, const char *suffix) VEMOX_NOEXCEPT;

/* Replaces the text with formatted text: resets the buffer (a heap block is
 * released), then appends as sbuf_vappend does, with its result. */
VEMOX_API int sbuf_vprintf(sbuf *sb, const char *fmt, va_list ap) VEMOX_NOEXCEPT VEMOX_PRINTF(2, 0);

/* sbuf_vprintf with variable arguments. */
VEMOX_API int sbuf_printf(sbuf *sb, const char *fmt, ...) VEMOX_NOEXCEPT VEMOX_PRINTF(2, 3);

/* Replaces the text with a copy of `s`, as sbuf_printf(sb, "%s", s). Returns
 * strlen(s); -1 when s is longer than INT_MAX characters, which no int result
 * can report, with the text then empty (the reset has happened). */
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

/* A node of a singly linked list of strings: `link` is the next node (null in
 * the last one), `string` the node's NUL-terminated text, stored inline right
 * behind the link. A list is a pointer to its first node; the empty list is
 * null. Nodes carry no length or count.
 *
 * Two kinds of node: a heap node (str_list_new) is one malloc'd block of
 * sizeof(void *) + strlen(string) + 1 bytes, released with free(); the caller
 * links and releases heap nodes itself. Split nodes lie back to back in an
 * arena, in field order, from the arena's first address that is a multiple of
 * sizeof(void *); each takes sizeof(void *) + strlen(string) + 1 bytes rounded
 * up to a multiple of sizeof(void *) (with 4-byte pointers: 8 bytes for 0 to
 * 3 characters, 12 for 4 to 7, ...; with 8-byte pointers: 16 for 0 to 7, 24
 * for 8 to 15, ...). Padding bytes are not written. A split chain lives as
 * long as its arena is neither released nor reused. */
#if defined(__cplusplus) && defined(__GNUC__)
/* Standard C++ has no flexible array members; GCC and Clang accept them as an
 * extension with the C layout, so the record is the same type in both
 * languages. The pedantic diagnostic is silenced for this record only, so C++
 * programs built with -pedantic -Werror include the header unchanged. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#endif
typedef struct str_list {
  struct str_list *link;
  char string[];
} str_list;
#if defined(__cplusplus) && defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

/* Split flags (other bits are ignored). */
#define STR_LIST_TRIM 1   /* trim locale white space off both ends of each field */
#define STR_LIST_UNIQUE 2 /* store no field whose text an earlier node of the split holds */

/* Returns a new heap node holding a copy of s, with a null link; the caller
 * releases it with free(). Null when the allocation fails. */
VEMOX_API str_list *str_list_new(const char *s) VEMOX_NOEXCEPT VEMOX_WARN_UNUSED;

/* Returns the first node of `list` (may be null) whose string equals s byte
 * for byte, or null when there is none. */
VEMOX_API str_list *str_list_find(str_list *list, const char *s) VEMOX_NOEXCEPT;

/* Joins the strings of `list` in order, separated by `sep`, into buf of
 * `size` bytes. Returns 0 when all was written with a NUL; otherwise the
 * total needed, which is the joined text's length plus 2: a join succeeds
 * only when size is strictly greater than that total (one byte more than the
 * text and its NUL). A refused join leaves in buf the strings that fitted,
 * each followed by `sep`, and no NUL; with size 0 or 1 nothing is written.
 * An empty list stores an empty text and returns 0 when size > 1, else it
 * writes nothing and returns 1. */
VEMOX_API size_t str_list_join(const str_list *list, char *buf, size_t size,
                               char sep) VEMOX_NOEXCEPT;

/* Returns the arena size that splitting s at the bytes of `delims` needs: the
 * sum of the untrimmed node sizes of all its fields (see str_list). An arena
 * of this size, aligned to sizeof(void *), holds every field under any
 * flags. 0 for a null s. */
VEMOX_API size_t str_list_split_sz(const char *s, const char *delims) VEMOX_NOEXCEPT;

/* Splits s at every byte of `delims`, fields taken exactly as strsep(3) cuts
 * them (adjacent, leading and trailing delimiters give empty fields; the
 * empty string gives one empty field), into nodes packed in the caller's
 * arena of `size` bytes from its first address aligned to sizeof(void *).
 * s is not changed, and may lie in the arena (a field of the chain the arena
 * held before, say). Flags: STR_LIST_TRIM, STR_LIST_UNIQUE.
 * Stores the chain's head through `head` when it is non-null (null when no
 * node was stored). Returns 0 when every field's node fitted; otherwise the
 * total, which is the usable size an aligned arena needs for this string and
 * these flags. A split that does not fit leaves a valid chain of the fields
 * that fitted, in order, and writes nothing past the arena. A null arena
 * (with size 0) stores nothing. Fields are read from s in place when it lies
 * outside the arena, whatever its length; from a copy on the stack when a
 * string shorter than 1024 characters lies in the arena, and from a copy in a
 * heap block released on return when a longer one does; if that block cannot
 * be had, the process stops (fatal check). The duplicate
 * check of STR_LIST_UNIQUE keeps a hash table of the stored fields, on the
 * stack for a few dozen and in heap blocks released on return beyond (if a
 * larger one cannot be had, it walks the chain instead: same result).
 * Reentrant on different arenas. */
VEMOX_API size_t str_list_splitr(str_list **head, void *arena, size_t size, const char *s,
                                 const char *delims, int flags) VEMOX_NOEXCEPT;

/* As str_list_splitr, into the library's split arena: 8192 bytes built in,
 * replaced by a heap block of exactly the size needed when a split needs
 * more. The arena never shrinks; a split that fits it allocates no arena.
 * Always returns 0. The chain belongs to the library and is valid until the
 * next call; s may be a field of the previous chain. If a larger arena
 * cannot be allocated, the process stops (fatal check). Per-thread area: each
 * thread has its own arena and chain. The first thread to split uses a block
 * built into the library; any other thread takes its 8192-byte block from
 * the heap on its first call, under the same fatal rule. A thread's heap
 * block is released when the thread exits (kept until the process ends
 * when the C library has no thread-specific key left for the library). */
VEMOX_API size_t str_list_split(str_list **head, const char *s, const char *delims,
                                int flags) VEMOX_NOEXCEPT;


/* ======================================================================
 * Cursor splitters and the blank tokenizer
 * ====================================================================== */

/* Cursor splitters, used like strsep(3): set a cursor to a writable string
 * and call until the result is null. Each call returns the field starting at
 * the cursor, overwrites the delimiter that ends it with a NUL and moves the
 * cursor past it; the last field (ended by the string's NUL) sets the cursor
 * to null. A null cursor gives null and changes nothing. Fields point into
 * the string; nothing is allocated and nothing is removed from the text. */

/* Splits at the bytes of `delims`, except where a delimiter directly follows
 * a backslash inside the same field; the backslash and the delimiter stay in
 * the field. Only the one preceding byte counts, so a delimiter after two
 * backslashes is protected as well. */
VEMOX_API char *strsep_escaped(char **cursor, const char *delims) VEMOX_NOEXCEPT;

/* Splits at the bytes of `delims` outside quoted stretches. A byte of
 * `quotes` opens a stretch that only the same byte closes; inside it,
 * delimiters and other quotes are plain text. A byte in both sets acts as a
 * delimiter. Quotes stay in the field; an unclosed stretch runs to the end.
 * There is no escape character, and every call starts outside a stretch. */
VEMOX_API char *strsep_quoted(char **cursor, const char *delims, const char *quotes) VEMOX_NOEXCEPT;

/* Cuts s in place at blanks (locale blank class; space and tab in the C
 * locale) into vec of n >= 1 entries, like an argument vector. Leading blanks
 * are skipped; each token ends at the next blank, which becomes a NUL, and
 * only that one blank is consumed: a run of k blanks inside the text yields
 * k - 1 empty tokens, a single trailing blank none. Returns 1 when every
 * token was stored and a null entry follows them; 0 when text remained after
 * n - 1 tokens (vec then holds n - 1 tokens and no null entry, and the rest
 * of s is unchanged). */
VEMOX_API int string_to_tokens(char *s, char **vec, int n) VEMOX_NOEXCEPT;


/* ======================================================================
 * Argument quoting for command lines
 * ====================================================================== */

/* Appends a blank, `name`, a blank and `value` to a command line built in
 * the `size` bytes at `start`, so that a POSIX shell reads the value back as
 * exactly one word equal to it. `name` is copied unchanged and never examined:
 * it must be trusted text (an option such as "-f"), not null. `value` may be
 * null, which counts as empty.
 *
 * straddquoted writes a non-empty value bare when it holds none of the 26
 * characters a shell, or a common option of one, treats specially: blank,
 * tab, newline and " ' ; | & ( ) [ ] { } < > * ? # ~ ! $ ` \ ^ = , and no
 * byte 0x80-0xFF. Otherwise, and always with straddalwaysquoted, the value
 * goes between double quotes, in a form that no charset glibc supports can
 * misread (no backslash is ever written, since in Shift JIS and JOHAB byte
 * 0x5C is a currency sign and in GBK, Big5 and Shift JIS it can end a
 * character):
 *  - a maximal run of $ ` \ ! is written in single quotes, with the bytes
 *    0x80-0xFF directly before it: a$b is written as "a"'$'"b";
 *  - a byte 0x81-0xFE followed by a digit: four bytes that form a complete
 *    GB18030 character (0x81-0xFE, digit, 0x81-0xFE, digit) where GB18030's
 *    characters start, reading from the value's start (a lead byte and a
 *    byte 0x40-0x7E or 0x80-0xFE are a two-byte character), are copied
 *    whole; otherwise the quotes are closed and reopened ("") between the
 *    byte and the digit;
 *  - a ^ directly after a newline gets "" before it, so that no line starts
 *    with ^ (history's quick substitution in bash and zsh);
 *  - before a double quote that a "" or the closing quote writes, text that
 *    ends in an unfinished EUC-TW character (0x8E, a byte 0xA1-0xB0 and at
 *    most one more byte 0xA1-0xFE) gets ${u+}, which expands to nothing.
 * Plain ASCII values without $ ` \ ! ^ = are written as they are between
 * the quotes. The quoting is for POSIX shells (sh, dash, bash, ksh, mksh,
 * zsh, yash, busybox sh), not for csh, tcsh or fish. A shell that reads
 * multibyte characters may still alter a value that is not valid text in
 * its locale, or in a charset it cannot map one to one, but it runs nothing
 * and keeps the value one word (the manual page lists these cases).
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
 * quoted value becomes the quoted form of its longest prefix whose form
 * fits, so a cut never splits a single-quoted run, a "" from its digit, a
 * ${u+} from its quote or a four-byte character. When fewer than two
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
 * Per-thread area with a null buf: the area is overwritten by the thread's
 * next such call. */
VEMOX_API char *snstrprintable(char *buf, size_t buflen, const void *data,
                               size_t datalen) VEMOX_NOEXCEPT;

/* Copies src into dst of `size` bytes (cut to size - 1 characters, always
 * NUL-terminated), replacing every byte found in set by ch. A null set means
 * "-." and a ch of 0 means '_'. A null dst or a size of 0 selects a fixed
 * 1024-byte area owned by the library. Returns the copy.
 * Per-thread area with a null dst or size 0: the area is overwritten by the
 * thread's next such call. */
VEMOX_API char *strcreplace(char *dst, size_t size, const char *src, const char *set,
                            char ch) VEMOX_NOEXCEPT;


/* ======================================================================
 * Hexadecimal text
 * ====================================================================== */

/* Dumps len bytes of data as pairs of lower-case hexadecimal digits, with sep
 * (may be null: none) between the pairs, into a fixed 1024-byte area of the
 * library. The text is cut at 1023 characters, which may fall inside a
 * separator or between the two digits of a byte. Returns the NUL-terminated
 * text in the area, or the constant text "NULL" when data is null or len is
 * 0; both belong to the library. Never sets errno. Neither data nor sep may
 * point into the area. Per-thread area: overwritten by the thread's next
 * call. */
VEMOX_API const char *stream_bin2ascii_sep(const void *data, size_t len,
                                           const char *sep) VEMOX_NOEXCEPT;

/* Writes "0x" and then each byte of the NUL-terminated data as two lower-case
 * digits into out of `size` bytes, NUL-terminated, stopping silently at the
 * last whole byte that fits. Returns the length of the text written; when
 * size <= 2 the prefix does not fit and the result is size, out holding "0"
 * (size 2), "" (size 1) or nothing (size 0). A size above INT_MAX counts as
 * INT_MAX, so the result always fits. Never sets errno. */
VEMOX_API int strhexdump(char *out, size_t size, const char *data) VEMOX_NOEXCEPT;

/* Converts the NUL-terminated text, read in digit pairs, into bytes in out:
 * the pair at 2i, 2i+1 gives byte i = base * first + second, kept to its low
 * eight bits, and an odd last digit gives one byte of its own value. Digits
 * are 0-9, a-f, A-F with their hexadecimal values; every other byte counts as
 * 0, so the conversion never fails on content. *buflen is the capacity of out
 * on entry and the number of bytes written on return, which is also the
 * result: strlen(text) / 2 rounded up. If that exceeds the capacity (or
 * INT_MAX), nothing is written, *buflen becomes 0, errno is set to EINVAL and
 * the result is 0. buflen and text must not be null. */
VEMOX_API int stream_ascii2bin(void *out, size_t *buflen, const char *text,
                               unsigned base) VEMOX_NOEXCEPT;

/* stream_ascii2bin with base 16: hexadecimal digit pairs, either case, become
 * the bytes they spell. */
VEMOX_API int stream_hex_ascii2bin(void *out, size_t *buflen, const char *text) VEMOX_NOEXCEPT;


/* ======================================================================
 * Base32 (RFC 4648, lower case, no padding)
 * ====================================================================== */

/* Encodes len bytes of data as Base32 (alphabet a-z2-7, no "=" padding) into
 * out of `size` bytes, without a NUL. Returns the number of characters
 * written, 8 * len / 5 rounded up. Fails with result 0 and errno EINVAL,
 * writing nothing, when data or out is null, len or size is 0, size is less
 * than the result, or the result would exceed INT_MAX. Reentrant. */
VEMOX_API int string_encode32(const void *data, size_t len, char *out, size_t size) VEMOX_NOEXCEPT;

/* Decodes len bytes of Base32 text into out of `size` bytes. Lenient: either
 * case, 0 read as O and 1 as L, and every other byte ("=", blanks, hyphens,
 * NUL, 0x80-0xFF...) skipped wherever it stands; the bits left over after the
 * last whole byte are ignored. Returns the number of bytes written, 5 * c / 8
 * rounded down for c Base32 characters; 0 without touching errno when the
 * text holds none. Fails with result 0 and errno EINVAL, writing nothing,
 * when text or out is null, len or size is 0, c leaves the remainder 1, 3 or
 * 6 modulo 8 (no whole number of bytes gives it), size is less than the
 * result, or the result would exceed INT_MAX. Reentrant. */
VEMOX_API int string_decode32(const void *text, size_t len, void *out, size_t size) VEMOX_NOEXCEPT;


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
 * Per-thread area: overwritten by the thread's next call. */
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
 * or a text over 1023 characters (never cut short). Per-thread area:
 * overwritten by the thread's next call. */
VEMOX_API const char *string_decode_rfc1035(const void *data, size_t count,
                                            const char *sep) VEMOX_NOEXCEPT;


/* ======================================================================
 * Compiled-pattern cache
 * ====================================================================== */

/* Matches `string` against the POSIX regular expression `pattern` compiled
 * with `cflags`, like regcomp() followed by regexec(string, nmatch, pmatch,
 * eflags), in the calling thread's locale (its uselocale() locale, else the
 * global one). Each distinct pattern text, cflags and locale (what regcomp()
 * reads of it in the calling thread: the names and the loaded data of its
 * LC_CTYPE and LC_COLLATE, and the thread's character tables) is compiled
 * and kept, for the life of the process, in one cache shared by all
 * threads; later calls from any thread with an equal text (compared by
 * content), equal flags and the same locale find it in a bounded number of
 * steps however many patterns are cached, take no lock, and allocate and
 * compile nothing. regexec() locks a compiled pattern for the whole match,
 * so the cache keeps as many compiled copies of a pattern as threads used
 * it at once (compiled when all were in use), up to 64: hits run in
 * parallel, on one pattern too. A call that finds 64 copies in use compiles
 * one for itself and frees it afterwards. The cache keeps its own copy of
 * the text, so the caller may change or free `pattern` after the call.
 * Returns what regexec() returns (0 for a match, REG_NOMATCH, ...), the code
 * of regcomp() when the pattern does not compile (such a pattern is not
 * cached: it is compiled, and fails, on every call), or 12 (REG_ESPACE) when
 * the cache cannot take a new entry or copy for lack of memory; the cache is
 * then as it was before the call. 12 also when regexec() ran out of memory
 * (which it reports as REG_NOMATCH, errno ENOMEM): the compiled copy it ran
 * on, which glibc may have left unable to match, is retired before any
 * other thread can use it, and a later call compiles a fresh one. errno is
 * not set by the function itself.
 * Safe in any thread, and in the child of a fork() from a multi-threaded
 * program: copies other threads were using at the fork are never used in
 * the child, which compiles its own. The library registers its fork
 * handlers when it is loaded; for a library linked at start-up they run
 * after the application's prepare handlers, so a handler that takes an
 * application lock cannot deadlock with a thread that holds that lock
 * while calling this function. (Loaded with dlopen(), the library's
 * handlers run before those registered before the dlopen(): register such
 * a handler after it.) */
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

// SPDX-License-Identifier: BSD-2-Clause
// Writes the command lines that tests/tools/shells.sh feeds to real shells,
// and judges what the shells printed for them.
//
//   shells_lines gen DIR SEED SET
//     In the current locale (LC_ALL), builds the values (SET "sample" or
//     "full"; see build_values) and adds them to lines, each line once with
//     straddquoted and then with straddalwaysquoted. Writes the lines in
//     several forms, each as a file FORM.sh and cut at line ends into
//     pieces small enough for one argument of exec (sh -c, eval, system),
//     FORM.chunks/*:
//       lines          `printf "%s$R" N ADDITIONS; printf "$U"`
//       lines.valid    the same, only the lines that are text in the locale
//                      and that yash can read (see holds_back)
//       lines.acc      `set -- N ADDITIONS; for w in "$@"; do o=$o$w$R; done; ...`
//       lines.typeset  `typeset -a r=(N ADDITIONS); printf "%s$R" "${r[@]}"; ...`
//                      (the file only)
//     and lines.expect, the record each line must print, and lines.meta,
//     per line what a shell may do to it by itself (see the flags below).
//   shells_lines check DIR CLASS OUTPUT [stopped]
//     Compares OUTPUT with DIR/lines.expect, excusing what the shell class
//     (bytes, bash, ksh, zsh, yash) is known to do by itself, and with
//     "stopped" (the shell aborted by itself) the lines it did not print;
//     prints the lines that fail and a summary line. Status 1 when any fails.
//   shells_lines system FILE... | popen FILE...
//     Runs each file's text with system(3) or popen(3), the output copied to
//     standard output.
//
// The shell prints every word of a line followed by the text of $R, and the
// record ends with $U (a newline included): both come from the environment,
// so the script holds no backslash (a Shift JIS locale reads 0x5C as the yen
// sign) and no control byte (bash under TCVN5712-1 corrupts those). Values
// never hold "}{", so neither separator. The shell's own printf prints them,
// not a function: ksh93 adds backslashes to some arguments passed to a
// function.
#include "vemox-string.h"

#include <langinfo.h>
#include <limits.h>
#include <locale.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <wchar.h>

enum { kLineMax = 16384, kValueMax = 512, kChunkMax = 60000 };

static const char kSepWord[] = "}{R}{";
static const char kSepLine[] = "}{U}{\n";

// Per-value flags in FN.meta: what the value is in the locale, and so what a
// shell that reads multibyte characters may do to it by itself.
enum {
  kInvalid = 1,   // the word, or the whole value, is not text in the locale
  kRoundTrip = 2, // to wide characters and back does not give the same bytes
  kTcvn = 4,      // under TCVN5712-1, a control byte, a byte 0x80-0xFF or a backquote:
                  // bash leaks its internal quoting bytes beside them there
  kHeldBack = 8,  // the decoder holds back its last character (see holds_back)
};
// Per-line flags: the line is not text in the locale, or holds a word whose
// last character the decoder holds back (yash drops or misreads such a
// line, so it gets the others); and why, when every word on it is text: a
// lead byte split from a digit where the charset reads the two as one
// character (documented), or otherwise (the quoting broke valid text).
enum { kLineInvalid = 1, kLineSplit = 2, kLineBroken = 4 };

static uint64_t g_rng;

static uint64_t next_random(void)
{
  // splitmix64
  uint64_t z = (g_rng += 0x9e3779b97f4a7c15u);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return z ^ (z >> 31);
}

static unsigned below(unsigned n)
{
  return (unsigned)(next_random() % n);
}

static void fail(const char *what, const char *detail)
{
  fprintf(stderr, "shells_lines: %s: %s\n", what, detail);
  exit(2);
}

// Prints `s` with every byte outside printable ASCII, and the backslash, as
// \xHH.
static void put_visible(FILE *f, const char *s, size_t n)
{
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = (unsigned char)s[i];
    if (c >= 0x20 && c < 0x7F && c != '\\')
      fputc(c, f);
    else
      fprintf(f, "\\x%02x", c);
  }
}

static void fail_value(const char *what, const char *value)
{
  fprintf(stderr, "shells_lines: %s: ", what);
  put_visible(stderr, value, strlen(value));
  fputc('\n', stderr);
  exit(2);
}

// ---------------------------------------------------------------------------
// The values.

static const char *const kHostile[] = {
    "$(touch PWNED)", "`touch PWNED`", "a;touch PWNED", "a|touch PWNED", "a&&touch PWNED",
    "\ntouch PWNED\n", "(touch PWNED)", "{touch,PWNED}", ">PWNED", "a>>PWNED", "<PWNED", "$HOME",
    "${HOME}", "$1", "$$", "$?", "$", "a$", "$'\\n'", "$((6*7))", "*", "?", "[a]", "a*", "~",
    "~root", "#", "a #b", "!", "a!b", "!!", "!$", "!-1", "!#", "!#;touch PWNED;#",
    "!#:s/-a/;touch PWNED;/", "\n!#:s/-a/;touch PWNED;/", "a\n!!\n", "^-a^;touch PWNED;^",
    "\n^-a^;touch PWNED;^", "^aa", "a^b", "=", "=ls", "=touch", "a=b", "x==ls", "a=b:=ls", "-f", "",
    " ", "\t", "\n", "'", "it's", "''", "\\a", "a\\b", "\\\\x", "\\$HOME", "\\`touch PWNED`",
    "`$(touch PWNED)", "a\\\nb", "${u+}", "\"\"", "\x01", "\x7f", "\r", "\x1b[31m",
    // Lead bytes before the specials and digits; trail bytes that are ASCII
    // specials in GBK, GB18030, Big5, Shift JIS and JOHAB; a GB18030 trail
    // byte that looks like the start of a four-byte form (a0 81 | 30 | 81 30).
    "\x81$(touch PWNED)", "\x81`touch PWNED`", "\x81\\$(touch PWNED)", "\x81!#;touch PWNED;#",
    "\xa1\x33", "\x81\x30\x81\x30", "\x81\x30\x81", "\x81\x30",
    "\x81\x30"
    "a\x81\x30",
    "\x81\x30\x81\x30\x81\x30", "\xa0\x81\x30\x81\x30", "4\xa7\xac\xa0\x81\x30\x81\x30",
    "\xa1\x33\n;touch PWNED\n", "\x95\\$(touch PWNED)", "\xa5\\`touch PWNED`", "\x95\\x",
    "\x81|touch PWNED", "\x81;touch PWNED",
    "\x81"
    "a\x81"
    "9",
    "\xfe$", "\xff$HOME", "\x80`", "\x81\x60\x61", "\xa5\x60\x6a", "\xe9&", "\xe9)", "\xe9*",
    "\x81'", "\x81=", "\x81^", "\x84\x41", "\x88\x5c", "\xd8\x31",
    // EUC-TW: 0x8E 0xA1-0xB0 starts a four-byte character.
    "\x8e\xa1",
    "\x8e\xa1"
    "7;touch PWNED;#",
    "\x8e\xa1\xa1", "\x8e\xa1\xa1\xa1", "\x8e\xb0\xfe", "\x8e\xa2$HOME", "a\x8e\xa1",
    // Unicode blanks: yash splits at the locale's blanks.
    "a\xe3\x80\x80"
    "b",
    "\xe3\x80\x80",
    "a\xc2\xa0"
    "b",
    "a\xe2\x80\x83"
    "b",
    "a\xe1\x9a\x80"
    "b",
    "a\xe2\x80\xa8"
    "b",
    "\xef\xbb\xbf", "\xe4\xb8\xad$x",
    // TCVN5712-1 combining bytes after letters and before the specials.
    "a\xb0`touch PWNED`", "a\xb3$HOME", "\x01\xb0",
    // Refused by the library.
    "a\"b", "\"", "\"$(touch PWNED)\"", "a\\", "\x81\\", "\\"};

// Values chained after another on a line: harmless when the quotes before
// them hold, a command when they do not.
static const char *const kChained[] = {";touch PWNED;#", "7;touch PWNED;#",   "$(touch PWNED)",
                                       "`touch PWNED`",  "\n touch PWNED \n", "'",
                                       "a'b;touch PWNED"};

static const char *const kPieces[] = {"$(touch PWNED)",
                                      "`touch PWNED`",
                                      ";touch PWNED;",
                                      "\ntouch PWNED\n",
                                      "$HOME",
                                      "${X}",
                                      "${u+}",
                                      ">PWNED",
                                      "=ls",
                                      "~",
                                      "\\$",
                                      "\\\\",
                                      "\\`",
                                      "!#",
                                      "!!",
                                      "^",
                                      "=",
                                      "'",
                                      "\xe3\x80\x80",
                                      "\xc2\xa0",
                                      "\xe2\x80\x83",
                                      "\xe1\x9a\x80",
                                      "\xe2\x80\xaf",
                                      "\x95\\",
                                      "\xa5\\",
                                      "\x81\x30\x81\x30",
                                      "\x81\x30",
                                      "\x8e\xa1",
                                      "\x8e\xa1\xa1",
                                      "\xa4\x40",
                                      "ab",
                                      "\xe4\xb8\xad",
                                      "\xc3\xa9",
                                      "a\xb0"};

static const char kSingles[] = "$`\\!^='\"*?[] \t\n;|&(){}<>#~0123456789ab-";

// One random value: a few pieces, special bytes, lead bytes and any bytes.
static void random_value(char *out)
{
  size_t n = 0;
  for (unsigned k = 1 + below(8); k > 0; --k) {
    switch (below(6)) {
    case 0: {
      const char *p = kPieces[below(sizeof kPieces / sizeof kPieces[0])];
      size_t len = strlen(p);
      if (n + len < kValueMax)
        memcpy(out + n, p, len), n += len;
      break;
    }
    case 1:
    case 2:
      out[n++] = kSingles[below(sizeof kSingles - 1)];
      break;
    case 3:
      out[n++] = (char)(0x81 + below(0x7E)); // a lead byte
      break;
    case 4:
      out[n++] = (char)('0' + below(10));
      break;
    default:
      out[n++] = (char)(1 + below(255)); // any byte
      break;
    }
  }
  out[n] = '\0';
}

static int holds_separator(const char *v)
{
  return strstr(v, "}{") != NULL;
}

struct Addition {
  char *value;
  size_t size; // the size passed for this addition; 0: all the room there is
};

struct Values {
  struct Addition *items;
  size_t count, cap;
};

static void push(struct Values *vs, const char *value, size_t size)
{
  if (holds_separator(value))
    return;
  if (vs->count == vs->cap) {
    vs->cap = vs->cap ? vs->cap * 2 : 1024;
    vs->items = realloc(vs->items, vs->cap * sizeof *vs->items);
    if (vs->items == NULL)
      fail("out of memory", "values");
  }
  vs->items[vs->count].value = strdup(value);
  if (vs->items[vs->count].value == NULL)
    fail("out of memory", "value");
  vs->items[vs->count++].size = size;
}

// The length of the addition of `value` under the name "-a" given all the
// room it needs.
static size_t full_length(const char *value)
{
  static char buf[kLineMax];
  char *r = straddalwaysquoted(buf, sizeof buf, "-a", value);
  size_t a = (size_t)(r - buf);
  r = straddquoted(buf, sizeof buf, "-a", value);
  size_t q = (size_t)(r - buf);
  return a > q ? a : q;
}

// Every size from 1 up to one past the whole addition (`full`), or a few of
// them when sampling.
static void push_cuts(struct Values *vs, const char *value, int full)
{
  size_t whole = full_length(value) + 1;
  if (full) {
    for (size_t size = 1; size < whole; ++size)
      push(vs, value, size);
    return;
  }
  push(vs, value, 1 + below((unsigned)whole));
  if (whole > 4)
    push(vs, value, whole - 1 - below(3));
}

// The values, in the order they go on the lines. "full": every byte alone,
// every pair of bytes, many random values, and every cut of the table's and
// of some random values. "sample": the table, every byte alone, a seeded
// sample of the pairs and random values, and a few cuts of each.
static void build_values(struct Values *vs, int full)
{
  char buf[kValueMax + 8];
  size_t n_hostile = sizeof kHostile / sizeof kHostile[0];
  for (size_t i = 0; i < n_hostile; ++i)
    push(vs, kHostile[i], 0);
  for (unsigned c = 1; c < 256; ++c) {
    buf[0] = (char)c, buf[1] = '\0';
    push(vs, buf, 0);
  }
  for (unsigned a = 1; a < 256; ++a) {
    for (unsigned b = 1; b < 256; ++b) {
      if (!full && below(256) != 0)
        continue;
      buf[0] = (char)a, buf[1] = (char)b, buf[2] = '\0';
      push(vs, buf, 0);
    }
  }
  unsigned randoms = full ? 3000 : 300;
  for (unsigned i = 0; i < randoms; ++i) {
    random_value(buf);
    push(vs, buf, 0);
  }
  for (size_t i = 0; i < n_hostile; ++i)
    push_cuts(vs, kHostile[i], full);
  for (unsigned i = 0; i < (full ? 200u : 60u); ++i) {
    random_value(buf);
    push_cuts(vs, buf, full);
  }
}

// ---------------------------------------------------------------------------
// Reading the written text back.

static int refusal_expected(const char *v)
{
  size_t len = strlen(v);
  return strchr(v, '"') != NULL || (len > 0 && v[len - 1] == '\\');
}

static int is_tcvn;

static int valid_in_locale(const char *s, size_t len)
{
  mbstate_t st;
  memset(&st, 0, sizeof st);
  while (len > 0) {
    size_t r = mbrtowc(NULL, s, len, &st);
    if (r == (size_t)-1 || r == (size_t)-2)
      return 0;
    if (r == (size_t)-3)
      continue; // a character held back from bytes already read
    if (r == 0)
      r = 1;
    s += r;
    len -= r;
  }
  return 1;
}

// Whether glibc's decoder, reading the bytes and then a double quote, gives
// the quote only later: its TSCII and JIS X 0213 decoders hold back a
// character that may combine with the next, and yash, which reads that way,
// then misses the closing quote.
static int holds_back(const char *s, size_t len)
{
  static char buf[kLineMax + 1];
  if (len + 1 > sizeof buf)
    return 1;
  memcpy(buf, s, len);
  buf[len] = '"';
  mbstate_t st;
  memset(&st, 0, sizeof st);
  wchar_t w = 0;
  for (size_t i = 0, n = len + 1; i < n;) {
    size_t r = mbrtowc(&w, buf + i, n - i, &st);
    if (r == (size_t)-1 || r == (size_t)-2)
      return 1;
    if (r != (size_t)-3)
      i += r == 0 ? 1 : r;
  }
  return w != L'"';
}

// Whether the bytes survive a conversion to wide characters and back, as
// yash does with every word.
static int round_trips(const char *s, size_t len)
{
  mbstate_t in, out;
  memset(&in, 0, sizeof in);
  memset(&out, 0, sizeof out);
  static char back[kLineMax * 4];
  size_t n = 0;
  const char *p = s;
  size_t left = len;
  while (left > 0) {
    wchar_t w;
    size_t r = mbrtowc(&w, p, left, &in);
    if (r == (size_t)-1 || r == (size_t)-2)
      return 0;
    if (r != (size_t)-3) {
      if (r == 0)
        r = 1;
      p += r;
      left -= r;
    }
    if (n + MB_LEN_MAX > sizeof back)
      return 0;
    size_t k = wcrtomb(back + n, w, &out);
    if (k == (size_t)-1)
      return 0;
    n += k;
  }
  return n == len && memcmp(back, s, len) == 0;
}

static int value_flags(const char *word, size_t wl, const char *value)
{
  int f = 0;
  if (!valid_in_locale(word, wl) || !valid_in_locale(value, strlen(value)))
    f |= kInvalid;
  if (!round_trips(word, wl))
    f |= kRoundTrip;
  if (!(f & kInvalid) && holds_back(word, wl))
    f |= kHeldBack;
  if (is_tcvn) {
    for (size_t i = 0; i < wl; ++i) {
      unsigned char c = (unsigned char)word[i];
      if (c < 0x20 || c >= 0x7F || c == '`')
        f |= kTcvn;
    }
  }
  return f;
}

// What a POSIX shell makes of the word at `p`, up to the first blank outside
// quotes: double-quoted text (where a backslash escapes $, backquote,
// backslash, double quote and newline, and ${NAME+} is empty), single-quoted
// text, and bare bytes. Writes the word to `out` and sets `*read` to the
// length of its text; returns the word's length, or (size_t)-1 when the
// quotes are not closed.
static size_t shell_word(const char *p, char *out, size_t *read)
{
  const char *const start = p;
  size_t n = 0;
  int dq = 0;
  for (; *p != '\0' && (dq || *p != ' '); ++p) {
    if (*p == '"') {
      dq = !dq;
    } else if (!dq && *p == '\'') {
      const char *e = strchr(p + 1, '\'');
      if (e == NULL)
        return (size_t)-1;
      memcpy(out + n, p + 1, (size_t)(e - p - 1));
      n += (size_t)(e - p - 1);
      p = e;
    } else if (dq && *p == '\\' && p[1] != '\0' && strchr("$`\\\"\n", p[1]) != NULL) {
      out[n++] = *++p;
    } else if (dq && p[0] == '$' && p[1] == '{') {
      const char *e = strchr(p, '}');
      if (e == NULL || e[-1] != '+')
        return (size_t)-1;
      p = e;
    } else {
      out[n++] = *p;
    }
  }
  *read = (size_t)(p - start);
  return dq ? (size_t)-1 : n;
}

// ---------------------------------------------------------------------------
// Writing the lines.

typedef char *(*AddFn)(char *, size_t, const char *, const char *);

// One form of the script: the whole file, and the same lines in pieces that
// fit one argument of exec. The file and each piece start with `prefix` and
// end with `suffix`, and get `suffix` again every `flush_every` lines (0:
// never).
struct Sink {
  FILE *file, *chunk;
  char chunk_dir[4096];
  size_t chunk_len;
  unsigned chunks, lines, flush_every;
  const char *prefix, *suffix;
};

static void sink_open(struct Sink *k, const char *dir, const char *name, const char *prefix,
                      const char *suffix, unsigned flush_every)
{
  char path[4096];
  memset(k, 0, sizeof *k);
  snprintf(path, sizeof path, "%s/%s.sh", dir, name);
  k->file = fopen(path, "wb");
  if (k->file == NULL)
    fail("cannot write", path);
  snprintf(k->chunk_dir, sizeof k->chunk_dir, "%s/%s.chunks", dir, name);
  if (mkdir(k->chunk_dir, 0777) != 0)
    fail("cannot make", k->chunk_dir);
  k->prefix = prefix, k->suffix = suffix, k->flush_every = flush_every;
  fputs(prefix, k->file);
}

static void sink_line(struct Sink *k, const char *text, size_t len)
{
  if (k->chunk == NULL || k->chunk_len + len > kChunkMax) {
    if (k->chunk != NULL) {
      fputs(k->suffix, k->chunk);
      fclose(k->chunk);
    }
    char path[4200];
    snprintf(path, sizeof path, "%s/%04u", k->chunk_dir, k->chunks++);
    k->chunk = fopen(path, "wb");
    if (k->chunk == NULL)
      fail("cannot write", path);
    fputs(k->prefix, k->chunk);
    k->chunk_len = strlen(k->prefix) + strlen(k->suffix);
  }
  fwrite(text, 1, len, k->chunk);
  k->chunk_len += len;
  fwrite(text, 1, len, k->file);
  if (k->flush_every != 0 && ++k->lines % k->flush_every == 0) {
    fputs(k->suffix, k->file);
    fputs(k->suffix, k->chunk);
    k->chunk_len += strlen(k->suffix);
  }
}

static void sink_close(struct Sink *k)
{
  fputs(k->suffix, k->file);
  fclose(k->file);
  if (k->chunk != NULL) {
    fputs(k->suffix, k->chunk);
    fclose(k->chunk);
  }
}

static FILE *open_out(const char *dir, const char *mode, const char *suffix)
{
  char path[4096];
  snprintf(path, sizeof path, "%s/%s%s", dir, mode, suffix);
  FILE *f = fopen(path, "wb");
  if (f == NULL)
    fail("cannot write", path);
  return f;
}

// The charsets where glibc's decoder takes a byte 0x81-0xFE and a digit as
// the start of one character (GB18030's four-byte form, a JOHAB character
// whose trail byte is a digit), so that no quoting keeps a lead byte that
// stands before a digit inside valid text.
static int splits_lead_digit;

// The additions of one line: values with the size each is given (0: all
// the room there is); only the last may be cut.
struct Plan {
  const char *values[8];
  size_t sizes[8];
  unsigned count;
};

// The files of one locale's lines, and what is being written.
struct Lines {
  struct Sink forms[3]; // printf, printf with the lines valid in the locale, accumulating
  FILE *typeset, *expect, *meta;
  unsigned number, valid;
};

// Adds the plan's values to one line with `add`, checks what was written
// against what a POSIX shell reads there, and writes the line in every form
// with its record and meta line.
static void write_line(struct Lines *out, AddFn add, const struct Plan *plan)
{
  static const char *const kNames[] = {"-a", "-b", "-c", "-d", "-e"};
  static char body[kLineMax], fields[kLineMax * 2], line[kLineMax + 256], word[kLineMax];
  char meta[512];
  unsigned number = ++out->number;
  char *p = body;
  *p = '\0';
  int flen = snprintf(fields, sizeof fields, "%u%s", number, kSepWord);
  int mlen = snprintf(meta, sizeof meta, "%u", number);
  int all_words_valid = 1, held_back = 0;
  for (unsigned k = 0; k < plan->count; ++k) {
    const char *name = kNames[k];
    const char *value = plan->values[k];
    size_t room = (size_t)(body + kLineMax - 1024 - p);
    size_t size = plan->sizes[k] != 0 ? plan->sizes[k] : room;
    if (size > room)
      fail_value("no room on the line for", value);
    memset(p, '#', size);
    char *r = add(p, size, name, value);
    if (refusal_expected(value)) {
      if (r != p || *p != '#')
        fail_value("did not refuse", value);
      *p = '\0';
      continue;
    }
    // The result is the NUL written, or the last byte of a full buffer (the
    // NUL then stands before it).
    if (r < p || r > p + size - 1 || memchr(p, '\0', (size_t)(r - p) + 1) == NULL)
      fail_value("the result is outside the size, or the text is not ended, for", value);
    r = p + strlen(p);
    if (size >= 2 && r == p)
      fail_value("refused a value that may be quoted", value);
    // The addition: " NAME" (the name perhaps cut), then, unless the buffer
    // ran out, " WORD".
    if (r > p + 1) {
      const char *w = strchr(p + 1, ' ');
      size_t nl = w ? (size_t)(w - p - 1) : (size_t)(r - p - 1);
      if (p[0] != ' ' || strncmp(p + 1, name, nl) != 0 || (size == room && nl != strlen(name)))
        fail_value("name not written for", value);
      memcpy(fields + flen, p + 1, nl);
      flen += (int)nl;
      flen += snprintf(fields + flen, sizeof fields - (size_t)flen, "%s", kSepWord);
      mlen += snprintf(meta + mlen, sizeof meta - (size_t)mlen, " n");
      if (w != NULL && w[1] != '\0') {
        size_t read;
        size_t wl = shell_word(w + 1, word, &read);
        if (wl == (size_t)-1)
          fail_value("the quotes are not closed in the text written for", value);
        if (w + 1 + read != r)
          fail_value("more than one word written for", value);
        int cut = size < room;
        if (cut ? (wl > strlen(value) || memcmp(word, value, wl) != 0)
                : (wl != strlen(value) || memcmp(word, value, wl) != 0))
          fail_value("written text does not read back as the value", value);
        memcpy(fields + flen, word, wl);
        flen += (int)wl;
        flen += snprintf(fields + flen, sizeof fields - (size_t)flen, "%s", kSepWord);
        int vf = value_flags(word, wl, value);
        all_words_valid &= !(vf & kInvalid);
        held_back |= (vf & kHeldBack) != 0;
        mlen += snprintf(meta + mlen, sizeof meta - (size_t)mlen, " %d", vf);
      } else if (size == room) {
        fail_value("value missing for", value);
      }
    }
    p = r;
  }
  int len = snprintf(line, sizeof line, "printf \"%%s$R\" %u%s; printf \"$U\"\n", number, body);
  sink_line(&out->forms[0], line, (size_t)len);
  int line_flags = 0;
  if (valid_in_locale(line, (size_t)len) && !held_back) {
    sink_line(&out->forms[1], line, (size_t)len);
    ++out->valid;
  } else {
    line_flags |= kLineInvalid;
    if (all_words_valid && !held_back)
      line_flags |= splits_lead_digit ? kLineSplit : kLineBroken;
  }
  len = snprintf(line, sizeof line, "set -- %u%s; for w in \"$@\"; do o=$o$w$R; done; o=$o$U\n",
                 number, body);
  sink_line(&out->forms[2], line, (size_t)len);
  fprintf(out->typeset, "typeset -a r=(%u%s); printf \"%%s$R\" \"${r[@]}\"; printf \"$U\"\n",
          number, body);
  fwrite(fields, 1, (size_t)flen, out->expect);
  fputs(kSepLine, out->expect);
  fprintf(out->meta, "%s L%d\n", meta, line_flags);
}

// Writes the lines in their forms (see the file's comment), the records they
// must print, and the meta lines. Odd lines come from straddquoted, even ones
// from straddalwaysquoted with the same values.
static void emit(const char *dir, const struct Values *vs)
{
  struct Lines out;
  memset(&out, 0, sizeof out);
  sink_open(&out.forms[0], dir, "lines", "", "", 0);
  sink_open(&out.forms[1], dir, "lines.valid", "", "", 0);
  // Shells without a printf builtin (mksh, posh) would start a process per
  // line: their lines gather the record in $o, printed now and then.
  sink_open(&out.forms[2], dir, "lines.acc", "o=\n", "printf %s \"$o\"; o=\n", 20);
  out.typeset = open_out(dir, "lines", ".typeset.sh");
  out.expect = open_out(dir, "lines", ".expect");
  out.meta = open_out(dir, "lines", ".meta");

  size_t i = 0;
  while (i < vs->count) {
    struct Plan plan;
    plan.count = 0;
    unsigned per_line = 1 + below(3);
    while (plan.count < per_line && i < vs->count) {
      const struct Addition *a = &vs->items[i++];
      plan.values[plan.count] = a->value;
      plan.sizes[plan.count++] = a->size;
      if (a->size != 0)
        break; // the buffer is full: nothing follows a cut
    }
    // Now and then a value chained after the others.
    if (plan.sizes[plan.count - 1] == 0 && below(2) == 0) {
      plan.values[plan.count] = kChained[below(sizeof kChained / sizeof kChained[0])];
      plan.sizes[plan.count++] = 0;
    }
    write_line(&out, straddquoted, &plan);
    write_line(&out, straddalwaysquoted, &plan);
  }
  for (int f = 0; f < 3; ++f)
    sink_close(&out.forms[f]);
  fclose(out.typeset);
  fclose(out.expect);
  fclose(out.meta);
  printf("%u lines, %u valid in the locale; ", out.number, out.valid);
}

static int gen(const char *dir, uint64_t seed, const char *set)
{
  if (setlocale(LC_ALL, "") == NULL)
    fail("cannot set the locale", getenv("LC_ALL") ? getenv("LC_ALL") : "(unset)");
  const char *charset = nl_langinfo(CODESET);
  is_tcvn = strcmp(charset, "TCVN5712-1") == 0;
  splits_lead_digit = strcmp(charset, "GB18030") == 0 || strcmp(charset, "JOHAB") == 0;
  int full = strcmp(set, "full") == 0;
  if (!full && strcmp(set, "sample") != 0)
    fail("unknown set", set);
  struct Values vs;
  memset(&vs, 0, sizeof vs);
  g_rng = seed;
  build_values(&vs, full);
  emit(dir, &vs);
  printf("%zu values, charset %s\n", vs.count, nl_langinfo(CODESET));
  for (size_t i = 0; i < vs.count; ++i)
    free(vs.items[i].value);
  free(vs.items);
  return 0;
}

// ---------------------------------------------------------------------------
// Judging the output.

static char *slurp(const char *path, size_t *len)
{
  FILE *f = fopen(path, "rb");
  if (f == NULL)
    fail("cannot read", path);
  size_t cap = 1 << 16, n = 0;
  char *s = malloc(cap + 1);
  size_t r;
  while (s != NULL && (r = fread(s + n, 1, cap - n, f)) > 0) {
    n += r;
    if (n == cap)
      s = realloc(s, (cap *= 2) + 1);
  }
  fclose(f);
  if (s == NULL)
    fail("out of memory", path);
  s[n] = '\0';
  *len = n;
  return s;
}

struct Record {
  const char *start; // the record's text, its separators included
  size_t len;
};

// Splits `s` into records ended by kSepLine; `tail` gets what follows the
// last one. Returns the count.
static size_t split_records(char *s, size_t n, struct Record **out, struct Record *tail)
{
  size_t count = 0, cap = 1024;
  struct Record *rs = malloc(cap * sizeof *rs);
  const size_t sl = sizeof kSepLine - 1;
  size_t i = 0;
  while (rs != NULL) {
    const char *e = NULL;
    for (size_t j = i; j + sl <= n; ++j) {
      if (s[j] == kSepLine[0] && memcmp(s + j, kSepLine, sl) == 0) {
        e = s + j;
        break;
      }
    }
    if (e == NULL)
      break;
    if (count == cap)
      rs = realloc(rs, (cap *= 2) * sizeof *rs);
    if (rs == NULL)
      break;
    rs[count].start = s + i;
    rs[count++].len = (size_t)(e - s) - i;
    i = (size_t)(e - s) + sl;
  }
  if (rs == NULL)
    fail("out of memory", "records");
  tail->start = s + i;
  tail->len = n - i;
  *out = rs;
  return count;
}

// The words of a record: each ended by kSepWord. Returns the count, or -1
// when text follows the last separator.
static int split_words(const struct Record *r, const char **w, size_t *wl, int max)
{
  const size_t sl = sizeof kSepWord - 1;
  const char *p = r->start, *end = r->start + r->len;
  int n = 0;
  while (p < end) {
    const char *e = NULL;
    for (const char *q = p; q + sl <= end; ++q) {
      if (*q == kSepWord[0] && memcmp(q, kSepWord, sl) == 0) {
        e = q;
        break;
      }
    }
    if (e == NULL || n == max)
      return -1;
    w[n] = p;
    wl[n++] = (size_t)(e - p);
    p = e + sl;
  }
  return n;
}

static unsigned record_number(const struct Record *r)
{
  unsigned v = 0;
  size_t i = 0;
  for (; i < r->len && i < 9 && r->start[i] >= '0' && r->start[i] <= '9'; ++i)
    v = v * 10 + (unsigned)(r->start[i] - '0');
  if (i == 0 || i >= r->len || r->start[i] != kSepWord[0])
    return 0;
  return v;
}

static void show_record(const char *label, const struct Record *r)
{
  printf("    %s: ", label);
  if (r == NULL) {
    puts("(nothing)");
    return;
  }
  const char *p = r->start, *end = r->start + r->len;
  const size_t sl = sizeof kSepWord - 1;
  while (p < end) {
    const char *q = p;
    while (q < end && !(q + sl <= end && memcmp(q, kSepWord, sl) == 0))
      ++q;
    fputc('[', stdout);
    put_visible(stdout, p, (size_t)(q - p));
    fputc(']', stdout);
    p = q + sl;
  }
  putchar('\n');
}

static int check(const char *dir, const char *klass, const char *actual_path, int stopped)
{
  int excusable = 0, may_drop = 0;
  if (strcmp(klass, "bash") == 0 || strcmp(klass, "ksh") == 0)
    excusable = kInvalid | kTcvn;
  else if (strcmp(klass, "zsh") == 0)
    excusable = kInvalid;
  else if (strcmp(klass, "yash") == 0)
    excusable = kInvalid | kRoundTrip, may_drop = 1;
  else if (strcmp(klass, "bytes") != 0)
    fail("unknown shell class", klass);

  char path[4096];
  size_t el, al, ml;
  snprintf(path, sizeof path, "%s/lines.expect", dir);
  char *e = slurp(path, &el);
  snprintf(path, sizeof path, "%s/lines.meta", dir);
  char *m = slurp(path, &ml);
  char *a = slurp(actual_path, &al);
  struct Record *er, *ar, etail, atail;
  size_t ne = split_records(e, el, &er, &etail);
  size_t na = split_records(a, al, &ar, &atail);

  // The first actual record of each number.
  const struct Record **by_number = calloc(ne + 2, sizeof *by_number);
  if (by_number == NULL)
    fail("out of memory", "index");
  size_t stray = 0;
  for (size_t i = 0; i < na; ++i) {
    unsigned k = record_number(&ar[i]);
    if (k == 0 || k > ne || by_number[k] != NULL)
      ++stray;
    else
      by_number[k] = &ar[i];
  }

  size_t bad = 0, excused = 0, dropped = 0, shown = 0;
  char *mp = m;
  for (size_t i = 0; i < ne; ++i) {
    // The meta line: "N f1 f2 ... Lflags", a word's flags or "n" for a name.
    char *mend = strchr(mp, '\n');
    if (mend == NULL)
      fail("short meta file", path);
    *mend = '\0';
    int vflags[64];
    int nflags = 0, lflags = 0;
    char *tok = strtok(mp, " ");
    while ((tok = strtok(NULL, " ")) != NULL && nflags < 64) {
      if (tok[0] == 'L')
        lflags = atoi(tok + 1);
      else
        vflags[nflags++] = tok[0] == 'n' ? -1 : atoi(tok);
    }
    mp = mend + 1;

    const struct Record *got = by_number[i + 1];
    const char *what = NULL;
    if (got == NULL) {
      if (stopped) { // the shell stopped by itself: the lines it printed still count
        ++dropped;
        continue;
      }
      if (may_drop && (lflags & kLineInvalid) && !(lflags & kLineBroken)) {
        ++dropped;
        continue;
      }
      what = lflags & kLineBroken ? "line missing: the quoting made valid text invalid"
                                  : "line missing";
    } else if (got->len != er[i].len || memcmp(got->start, er[i].start, got->len) != 0) {
      const char *ew[66], *aw[66];
      size_t ewl[66], awl[66];
      int ne_w = split_words(&er[i], ew, ewl, 66);
      int na_w = split_words(got, aw, awl, 66);
      if (na_w != ne_w) {
        what = "words differ";
      } else {
        for (int k = 0; k < ne_w && what == NULL; ++k) {
          if (ewl[k] == awl[k] && memcmp(ew[k], aw[k], ewl[k]) == 0)
            continue;
          int fl = k == 0 || k - 1 >= nflags ? -1 : vflags[k - 1];
          if (fl < 0) {
            what = "another word changed";
          } else if ((fl & excusable) == 0) {
            what = "value changed";
          }
        }
        if (what == NULL) {
          ++excused;
          continue;
        }
      }
    } else {
      continue;
    }
    ++bad;
    if (shown++ < 8) {
      printf("  line %zu (%s): %s\n", i + 1, i % 2 ? "straddalwaysquoted" : "straddquoted", what);
      show_record("wanted", &er[i]);
      show_record("got   ", got);
    }
  }
  if (stray > 0 || atail.len > 0) {
    ++bad;
    printf("  %zu stray records, %zu bytes after the last record\n", stray, atail.len);
  }
  printf("lines %zu bad %zu excused %zu dropped %zu\n", ne, bad, excused, dropped);
  free(by_number);
  free(er);
  free(ar);
  free(e);
  free(m);
  free(a);
  return bad ? 1 : 0;
}

// ---------------------------------------------------------------------------
// system(3) and popen(3).

static int run_text(const char *how, int argc, char **argv)
{
  int status = 0;
  for (int i = 0; i < argc; ++i) {
    size_t len;
    char *text = slurp(argv[i], &len);
    int rc;
    fflush(stdout);
    if (strcmp(how, "system") == 0) {
      rc = system(text);
    } else {
      FILE *p = popen(text, "r");
      if (p == NULL)
        fail("popen failed for", argv[i]);
      char buf[8192];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        fwrite(buf, 1, n, stdout);
      rc = pclose(p);
    }
    if (rc != 0) {
      fprintf(stderr, "%s: status %d for %s\n", how, WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, argv[i]);
      status = 1;
    }
    free(text);
  }
  return status;
}

int main(int argc, char **argv)
{
  if (argc == 5 && strcmp(argv[1], "gen") == 0)
    return gen(argv[2], strtoull(argv[3], NULL, 10), argv[4]);
  if ((argc == 5 || (argc == 6 && strcmp(argv[5], "stopped") == 0)) &&
      strcmp(argv[1], "check") == 0)
    return check(argv[2], argv[3], argv[4], argc == 6);
  if (argc >= 2 && (strcmp(argv[1], "system") == 0 || strcmp(argv[1], "popen") == 0))
    return run_text(argv[1], argc - 2, argv + 2);
  fputs("usage: shells_lines gen DIR SEED sample|full | check DIR CLASS OUTPUT [stopped]\n"
        "       | system FILE... | popen FILE...\n",
        stderr);
  return 2;
}

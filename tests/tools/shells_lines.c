// SPDX-License-Identifier: BSD-2-Clause
// Writes the command lines that tests/tools/shells.sh feeds to real shells:
// a table of hostile values and seeded random ones, added to lines with
// straddquoted and straddalwaysquoted, and the argument lists a shell must
// print for them.
//
//   shells_lines gen DIR SEED COUNT
//     Writes DIR/quoted.sh, DIR/always.sh and the outputs they must give,
//     DIR/quoted.expect and DIR/always.expect, from every value; and
//     DIR/quoted.valid.sh ... from the values, and lines, that are valid
//     multibyte text in the current locale (LC_ALL), for shells that refuse
//     to read anything else; DIR/not-ascii when the locale reads a
//     printable ASCII byte as another character.
//   shells_lines diff EXPECT ACTUAL
//     Prints the first records that differ; status 1 when any do.
//
// Each script line is `printf '%s\036' N -a V1 -b V2 ...; printf '\037\n'`:
// every argument followed by byte 0x1E, and the record ended by 0x1F and a
// newline. (The shell's own printf, not a shell function: ksh93 adds
// backslashes to some arguments passed to a function in multibyte locales.)
// Some lines end in an addition cut short by a small size: the shell must
// then print a prefix of the value (what the written text means to a POSIX
// shell, checked here to be a prefix).
#include "vemox-string.h"

#include <locale.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

enum { kLineMax = 8192, kValueMax = 512 };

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

static const char *const kHostile[] = {
    "$(touch canary)", "`touch canary`", "a;touch canary", "a|touch canary", "a&&touch canary",
    "\ntouch canary\n", "(touch canary)", "{touch,canary}", ">canary", "a>>canary", "<canary",
    "$HOME", "${HOME}", "$1", "$$", "$?", "$", "a$", "$'\\n'", "$((6*7))", "*", "?", "[a]", "a*",
    "~", "~root", "#", "a #b", "!", "a!b", "=", "=ls", "=touch", "a=b", "-f", "", " ", "\t", "\n",
    "'", "it's", "\\a", "a\\b", "\\\\x", "\\$HOME", "\\`touch canary`", "a\\\nb", "\x01", "\x7f",
    "\r",
    // Lead bytes before the escapes and digits; trail bytes that are ASCII
    // specials in GBK, GB18030, Big5 and Shift JIS.
    "\x81$(touch canary)", "\x81`touch canary`", "\x81\\$(touch canary)", "\xa1\x33",
    "\x81\x30\x81\x30", "\x81\x30\x81", "\xa1\x33\n;touch canary\n", "\x95\\$(touch canary)",
    "\xa5\\`touch canary`", "\x95\\", "\x95\\x", "\x81|touch canary", "\x81;touch canary",
    "\x81"
    "a\x81"
    "9",
    "\xfe$", "\xff$HOME", "\x80`",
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
    "\xef\xbb\xbf",
    // Refused by the library.
    "a\"b", "\"", "\"$(touch canary)\"", "a\\", "\x81\\", "\\"};

static const char *const kPieces[] = {"$(touch canary)",
                                      "`touch canary`",
                                      ";touch canary;",
                                      "\ntouch canary\n",
                                      "$HOME",
                                      "${X}",
                                      ">canary",
                                      "=ls",
                                      "~",
                                      "\\$",
                                      "\\\\",
                                      "\\`",
                                      "\xe3\x80\x80",
                                      "\xc2\xa0",
                                      "\xe2\x80\x83",
                                      "\xe1\x9a\x80",
                                      "\xe2\x80\xaf",
                                      "\x95\\",
                                      "\xa5\\",
                                      "\x81\x30\x81\x30",
                                      "\xa4\x40",
                                      "ab",
                                      "\xe4\xb8\xad",
                                      "\xc3\xa9"};

static const char kSingles[] = "$`\\\"'*?[] \t\n;|&(){}<>#~!=0123456789ab-";

// One random value: a few pieces, single bytes and lead or trail bytes.
static void random_value(char *out)
{
  size_t n = 0;
  for (unsigned k = 1 + below(6); k > 0; --k) {
    switch (below(5)) {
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
    default: {
      unsigned b = below(2) ? 0x40 + below(0x3F) : 0x80 + below(0x7F); // a trail byte
      out[n++] = (char)b;
      break;
    }
    }
  }
  out[n] = '\0';
}

static int refusal_expected(const char *v)
{
  size_t len = strlen(v);
  return strchr(v, '"') != NULL || (len > 0 && v[len - 1] == '\\');
}

static int valid_in_locale(const char *s, size_t len)
{
  mbstate_t st;
  memset(&st, 0, sizeof st);
  while (len > 0) {
    size_t r = mbrtowc(NULL, s, len, &st);
    if (r == (size_t)-1 || r == (size_t)-2)
      return 0;
    if (r == 0)
      r = 1;
    s += r;
    len -= r;
  }
  return 1;
}

// What a POSIX shell makes of the word at `p` (bare, or double- and
// single-quoted pieces, with the empty ${u+} inside double quotes): writes it
// to `out` and returns its length.
static size_t shell_word(const char *p, char *out)
{
  size_t n = 0;
  char quote = 0; // the open quote, or 0
  for (; *p != '\0' && (quote || *p != ' '); ++p) {
    if (*p == quote) {
      quote = 0;
    } else if (quote == 0 && (*p == '"' || *p == '\'')) {
      quote = *p;
    } else if (quote == '"' && strncmp(p, "${u+}", 5) == 0) {
      p += 4;
    } else if (quote == '"' && *p == '\\' && strchr("$`\\\"\n", p[1]) != NULL && p[1] != '\0') {
      out[n++] = *++p;
    } else {
      out[n++] = *p;
    }
  }
  if (quote)
    fail("unterminated quotes in", p);
  return n;
}

typedef char *(*AddFn)(char *, size_t, const char *, const char *);

struct Output {
  FILE *script;
  FILE *expect;
  int lines;
};

// Adds the values to lines and writes them; with `valid_only`, a line that
// an addition would make invalid in the locale drops that value.
static void emit(const char *dir, const char *mode, AddFn add, char **values, size_t count,
                 int valid_only)
{
  char path[4096];
  struct Output o;
  snprintf(path, sizeof path, "%s/%s%s.sh", dir, mode, valid_only ? ".valid" : "");
  o.script = fopen(path, "wb");
  snprintf(path, sizeof path, "%s/%s%s.expect", dir, mode, valid_only ? ".valid" : "");
  o.expect = fopen(path, "wb");
  if (o.script == NULL || o.expect == NULL)
    fail("cannot write", path);
  o.lines = 0;

  static const char *const kNames[] = {"-a", "-b", "-c"};
  size_t i = 0;
  static char line[kLineMax];
  static char fields[kLineMax];
  while (i < count) {
    ++o.lines;
    int len = snprintf(line, sizeof line, "printf '%%s\\036' %d", o.lines);
    char *p = line + len;
    char number[16];
    int nlen = snprintf(number, sizeof number, "%d", o.lines);
    size_t flen = 0;
    memcpy(fields, number, (size_t)nlen);
    fields[nlen] = 0x1E;
    flen = (size_t)nlen + 1;
    unsigned per_line = 1 + below(3);
    int cut_last = below(4) == 0;
    for (unsigned k = 0; k < per_line && i < count; ++k, ++i) {
      const char *name = kNames[k];
      const char *value = values[i];
      size_t left = (size_t)(line + sizeof line - p);
      int cut = cut_last && k + 1 == per_line;
      if (cut) {
        // Room for the name and at least its blank; the value is cut anywhere.
        size_t full = strlen(name) + 4 + 3 * strlen(value) + 1;
        left = strlen(name) + 3 + below((unsigned)full);
      }
      char *r = add(p, left, name, value);
      if (r == p) {
        if (!refusal_expected(value))
          fail("refused a value that may be quoted", value);
        continue;
      }
      if (refusal_expected(value))
        fail("did not refuse", value);
      if (valid_only && !valid_in_locale(line, (size_t)(r - line))) {
        *p = '\0';
        continue;
      }
      // The addition: " NAME" then, unless the buffer ran out, " WORD".
      if (p[0] != ' ' || strncmp(p + 1, name, strlen(name)) != 0)
        fail("name not written for", value);
      memcpy(fields + flen, name, strlen(name));
      flen += strlen(name);
      fields[flen++] = 0x1E;
      const char *w = p + 1 + strlen(name);
      if (*w == ' ' && w[1] != '\0') {
        char word[kLineMax];
        size_t wl = shell_word(w + 1, word);
        if (cut ? (wl > strlen(value) || memcmp(word, value, wl) != 0)
                : (wl != strlen(value) || memcmp(word, value, wl) != 0))
          fail("written text does not read back as the value", value);
        memcpy(fields + flen, word, wl);
        flen += wl;
        fields[flen++] = 0x1E;
      } else if (!cut) {
        fail("value missing for", value);
      }
      p = r;
      if (cut)
        break;
    }
    fwrite(line, 1, strlen(line), o.script);
    fputs("; printf '\\037\\n'\n", o.script);
    fwrite(fields, 1, flen, o.expect);
    fputs("\x1f\n", o.expect);
  }
  fclose(o.script);
  fclose(o.expect);
}

static int gen(const char *dir, uint64_t seed, unsigned count)
{
  if (setlocale(LC_ALL, "") == NULL)
    fail("cannot set the locale", getenv("LC_ALL") ? getenv("LC_ALL") : "(unset)");
  size_t n_hostile = sizeof kHostile / sizeof kHostile[0];
  size_t total = n_hostile + count;
  char **values = calloc(total, sizeof *values);
  char **valid = calloc(total, sizeof *valid);
  if (values == NULL || valid == NULL)
    fail("out of memory", "values");
  g_rng = seed;
  size_t nvalid = 0;
  for (size_t i = 0; i < total; ++i) {
    char buf[kValueMax + 8];
    if (i < n_hostile)
      snprintf(buf, sizeof buf, "%s", kHostile[i]);
    else
      random_value(buf);
    values[i] = strdup(buf);
    if (values[i] == NULL)
      fail("out of memory", "value");
    if (valid_in_locale(values[i], strlen(values[i])))
      valid[nvalid++] = values[i];
  }
  // The same seed gives the same lines in every locale; the valid subsets
  // differ by locale.
  static const struct {
    const char *mode;
    AddFn add;
  } kModes[] = {{"quoted", straddquoted}, {"always", straddalwaysquoted}};
  for (size_t m = 0; m < 2; ++m) {
    uint64_t saved = g_rng;
    emit(dir, kModes[m].mode, kModes[m].add, values, total, 0);
    emit(dir, kModes[m].mode, kModes[m].add, valid, nvalid, 1);
    g_rng = saved;
  }
  printf("%zu values (%zu valid in this locale)\n", total, nvalid);
  // A locale whose printable ASCII bytes are other characters (glibc's
  // Shift JIS reads 0x5C as the yen sign) breaks every script for a shell that
  // reads characters rather than bytes.
  for (int c = 0x20; c < 0x7F; ++c) {
    char b = (char)c;
    wchar_t w = 0;
    mbstate_t st;
    memset(&st, 0, sizeof st);
    if (mbrtowc(&w, &b, 1, &st) != 1 || w != (wchar_t)c) {
      char path[4096];
      snprintf(path, sizeof path, "%s/not-ascii", dir);
      FILE *f = fopen(path, "w");
      if (f == NULL)
        fail("cannot write", path);
      fprintf(f, "reads byte 0x%02X as U+%04X\n", (unsigned)c, (unsigned)w);
      fclose(f);
      break;
    }
  }
  for (size_t i = 0; i < total; ++i)
    free(values[i]);
  free(values);
  free(valid);
  return 0;
}

static char *slurp(const char *path, size_t *len)
{
  FILE *f = fopen(path, "rb");
  if (f == NULL)
    fail("cannot read", path);
  size_t cap = 1 << 16, n = 0;
  char *s = malloc(cap);
  size_t r;
  while (s != NULL && (r = fread(s + n, 1, cap - n, f)) > 0) {
    n += r;
    if (n == cap)
      s = realloc(s, cap *= 2);
  }
  fclose(f);
  if (s == NULL)
    fail("out of memory", path);
  *len = n;
  return s;
}

// Prints a record with its bytes made visible.
static void show(const char *label, const char *s, size_t n)
{
  printf("  %s: ", label);
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = (unsigned char)s[i];
    if (c == 0x1E)
      fputs(" | ", stdout);
    else if (c == 0x1F)
      fputs(" .", stdout);
    else if (c >= 0x20 && c < 0x7F && c != '\\')
      putchar(c);
    else
      printf("\\x%02x", c);
  }
  putchar('\n');
}

static int diff(const char *expect_path, const char *actual_path)
{
  size_t el, al;
  char *e = slurp(expect_path, &el);
  char *a = slurp(actual_path, &al);
  size_t ei = 0, ai = 0;
  int shown = 0;
  while ((ei < el || ai < al) && shown < 3) {
    const char *ee = memchr(e + ei, 0x1F, el - ei);
    const char *ae = memchr(a + ai, 0x1F, al - ai);
    size_t en = ee ? (size_t)(ee - e - (ptrdiff_t)ei) + 2 : el - ei;
    size_t an = ae ? (size_t)(ae - a - (ptrdiff_t)ai) + 2 : al - ai;
    if (en != an || memcmp(e + ei, a + ai, en) != 0) {
      show("wanted", e + ei, en > 1 ? en - 1 : en);
      show("got   ", a + ai, an > 1 ? an - 1 : an);
      ++shown;
    }
    ei += en < el - ei ? en : el - ei;
    ai += an < al - ai ? an : al - ai;
  }
  free(e);
  free(a);
  return shown ? 1 : 0;
}

int main(int argc, char **argv)
{
  if (argc == 5 && strcmp(argv[1], "gen") == 0)
    return gen(argv[2], strtoull(argv[3], NULL, 10), (unsigned)strtoul(argv[4], NULL, 10));
  if (argc == 4 && strcmp(argv[1], "diff") == 0)
    return diff(argv[2], argv[3]);
  fputs("usage: shells_lines gen DIR SEED COUNT | diff EXPECT ACTUAL\n", stderr);
  return 2;
}

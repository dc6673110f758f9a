// SPDX-License-Identifier: BSD-2-Clause
// regexec_cached with patterns from the input gives what a direct regcomp and
// regexec give, under every combination of compile and match flags, with 0
// to 4 match slots, in the C, C.UTF-8 and a Latin-1 locale (each call looks
// its compile up by the locale as well).
#include "fuzz_check.h"
#include "vemox-string.h"

#include <locale.h>
#include <regex.h>

#include <cstdlib>
#include <string>

namespace {

// Patterns are at most three of these tokens: the operators of both syntaxes
// and characters whose class depends on the locale, and few enough that the
// cache, which keeps every distinct pattern, flags and locale for good,
// stays bounded over a long run: under 1,900 texts, 8 flag sets and 3
// locales, some 45,000 entries of a few kilobytes.
constexpr size_t kTokenCount = 12;
const char *const kTokens[kTokenCount] = {"a", "\xc9", ".", "*", "+",  "(",
                                          ")", "[",    "]", "|", "\\", "[[:alpha:]]"};

// The Latin-1 locale is built with localedef next to the fuzzer binary when
// the system has none; LOCPATH then names that directory, and the system's
// after it for C.UTF-8. Where neither works, its turns run in C.
const char *g_latin1 = "C";

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
  const char *name = "de_DE.ISO-8859-1";
  if (setlocale(LC_ALL, name) == nullptr) {
    std::string dir = (*argv)[0];
    dir = dir.find('/') == std::string::npos ? "." : dir.substr(0, dir.rfind('/'));
    dir += "/locales";
    const std::string cmd = "test -d '" + dir + "/" + name + "' || { mkdir -p '" + dir +
                            "' && localedef -f ISO-8859-1 -i de_DE '" + dir + "/" + name +
                            "'; } >/dev/null 2>&1";
    if (system(cmd.c_str()) == 0)
      setenv("LOCPATH", (dir + ":/usr/lib/locale").c_str(), 1);
  }
  if (setlocale(LC_ALL, name) != nullptr)
    g_latin1 = name;
  setlocale(LC_ALL, "C");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  fuzz::level_for(size);
  fuzz::Input in(data, size);
  const uint8_t f = in.byte(), g = in.byte();
  const int cflags =
      (f & 1 ? REG_EXTENDED : 0) | (f & 2 ? REG_ICASE : 0) | (f & 4 ? REG_NEWLINE : 0);
  const int eflags = (g & 1 ? REG_NOTBOL : 0) | (g & 2 ? REG_NOTEOL : 0);
  const size_t nmatch = size_t(g >> 2) % 5;
  const char *const locales[3] = {"C", "C.UTF-8", g_latin1};
  if (setlocale(LC_ALL, locales[(g >> 5) % 3]) == nullptr)
    setlocale(LC_ALL, "C");

  std::string rest = in.rest_text();
  size_t cut = rest.find('\n');
  std::string pattern;
  for (char ch : rest.substr(0, cut == std::string::npos ? rest.size() : cut).substr(0, 3))
    pattern += kTokens[uint8_t(ch) % kTokenCount];
  std::string subject = cut == std::string::npos ? std::string() : rest.substr(cut + 1, 256);

  // Both sides start from the same sentinels: regexec writes nmatch slots
  // and no more.
  regmatch_t ours[4], theirs[4];
  for (int i = 0; i < 4; ++i)
    ours[i] = theirs[i] = regmatch_t{-7, -7};
  fuzz::Block pat(pattern), subj(subject);
  int r = regexec_cached(pat.c(), cflags, subj.c(), nmatch, nmatch ? ours : nullptr, eflags);
  regex_t re;
  int c = regcomp(&re, pattern.c_str(), cflags);
  if (c != 0) {
    FUZZ_CHECK(r == c);
    return 0;
  }
  int e = regexec(&re, subject.c_str(), nmatch, nmatch ? theirs : nullptr, eflags);
  regfree(&re);
  FUZZ_CHECK(r == e);
  FUZZ_CHECK(memcmp(ours, theirs, sizeof ours) == 0);
  return 0;
}

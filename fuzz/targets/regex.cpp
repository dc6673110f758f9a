// SPDX-License-Identifier: BSD-2-Clause
// regexec_cached with patterns from the input gives what a direct regcomp and
// regexec give.
#include "fuzz_check.h"
#include "vemox-string.h"

#include <regex.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  fuzz::level_for(size);
  fuzz::Input in(data, size);
  uint8_t f = in.byte();
  int cflags = (f & 1 ? REG_EXTENDED : 0) | (f & 2 ? REG_ICASE : 0) | (f & 4 ? REG_NEWLINE : 0);
  std::string rest = in.rest_text();
  size_t cut = rest.find('\n');
  // A small alphabet and length keep the number of distinct patterns, and so
  // the cache, bounded over a long run.
  std::string pattern;
  for (char ch : rest.substr(0, cut == std::string::npos ? rest.size() : cut).substr(0, 6))
    pattern += "ab.*+?()[]|^\\"[uint8_t(ch) % 13];
  std::string subject = cut == std::string::npos ? std::string() : rest.substr(cut + 1, 256);

  regmatch_t ours[4] = {};
  fuzz::Block pat(pattern), subj(subject);
  int r = regexec_cached(pat.c(), cflags, subj.c(), 4, ours, 0);
  regex_t re;
  int c = regcomp(&re, pattern.c_str(), cflags);
  if (c != 0) {
    FUZZ_CHECK(r == c);
    return 0;
  }
  regmatch_t theirs[4] = {};
  int e = regexec(&re, subject.c_str(), 4, theirs, 0);
  regfree(&re);
  FUZZ_CHECK(r == e);
  if (e == 0)
    FUZZ_CHECK(memcmp(ours, theirs, sizeof ours) == 0);
  return 0;
}

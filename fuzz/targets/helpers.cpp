// SPDX-License-Identifier: BSD-2-Clause
// The allocation and comparison helpers against plain models: strdup2,
// strcombine, strredup2 (joined heap copies), strstartswith, strendswith and
// strrnstr (a naive rightmost search within the first n bytes, which need not
// hold a NUL: the bytes sit at the very end of their heap block).
#include "fuzz_check.h"
#include "vemox-string.h"

namespace {

char *heap_copy(const std::string &s)
{
  return strdup(s.c_str());
}

// Rightmost start of needle lying wholly in s[0, n), no match spanning a NUL.
const char *naive_rnstr(const char *s, const std::string &needle, int n)
{
  if (n <= 0)
    return nullptr;
  if (needle.empty())
    return s + n;
  const size_t len = needle.size();
  for (size_t at = size_t(n) >= len ? size_t(n) - len + 1 : 0; at-- > 0;) {
    if (memcmp(s + at, needle.data(), len) == 0)
      return s + at;
  }
  return nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  fuzz::level_for(size);
  fuzz::Input in(data, size);
  const uint8_t mode = in.byte();
  const int n_bias = int(in.byte() % 8) - 2;
  std::string a = in.next_text();
  std::string b = in.next_text();
  fuzz::Block ab(a), bb(b);

  // strdup2: a null argument counts as "".
  char *d = strdup2(mode & 1 ? nullptr : ab.c(), mode & 2 ? nullptr : bb.c());
  FUZZ_CHECK(d != nullptr);
  FUZZ_CHECK(std::string(d) == (mode & 1 ? "" : a) + (mode & 2 ? "" : b));
  free(d);

  // strcombine, taking b or not.
  {
    const bool take = mode & 4;
    char *ha = mode & 1 ? nullptr : heap_copy(a);
    char *hb = mode & 2 ? nullptr : heap_copy(b);
    char *r = strcombine(ha, hb, take);
    if (ha == nullptr && hb == nullptr) {
      FUZZ_CHECK(r == nullptr);
    } else {
      FUZZ_CHECK(r != nullptr);
      FUZZ_CHECK(std::string(r) == (ha ? a : "") + (hb ? b : ""));
      free(r);
    }
    if (!take)
      free(hb);
  }

  // strredup2 consumes both.
  {
    char *ha = mode & 1 ? nullptr : heap_copy(a);
    char *hb = mode & 2 ? nullptr : heap_copy(b);
    char *r = strredup2(ha, hb);
    FUZZ_CHECK(r != nullptr);
    if (ha == nullptr && hb != nullptr)
      FUZZ_CHECK(r == hb);
    FUZZ_CHECK(std::string(r) == (ha ? a : "") + (hb ? b : ""));
    free(r);
  }

  // Prefix and suffix.
  FUZZ_CHECK(strstartswith(ab.c(), bb.c()) == (a.compare(0, b.size(), b) == 0 ? 1 : 0));
  FUZZ_CHECK(strendswith(ab.c(), bb.c()) ==
             (a.size() >= b.size() && a.compare(a.size() - b.size(), b.size(), b) == 0 ? 1 : 0));
  FUZZ_CHECK(strstartswith(ab.c(), ab.c()) == 1 && strendswith(ab.c(), "") == 1);

  // strrnstr over the first n bytes of the raw rest of the input, inner NULs
  // included, held in a block without a terminator.
  fuzz::Block hay(in.data(), in.size(), false);
  int n = int(in.size()) - (n_bias > 0 ? n_bias - 1 : 0);
  if (n_bias < 0)
    n = n_bias;
  const std::string needle = b.substr(0, 1 + mode % 8);
  const char *want = naive_rnstr(hay.c(), needle, n);
  // A match must not span a NUL: the needle holds none, so the naive
  // comparison already excludes it.
  FUZZ_CHECK(strrnstr(hay.c(), needle.c_str(), n) == want);
  return 0;
}

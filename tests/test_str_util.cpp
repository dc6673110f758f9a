// SPDX-License-Identifier: BSD-2-Clause
// Plain string helpers and filters.
#include "vemox-string.h"

#include "alloc_fail.h"
#include "fixtures.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>
#include <wchar.h>

namespace {

// Sets the process locale for the scope, back to "C" after.
class ScopedLocale {
public:
  // A null result from setlocale means the locale is not available and nothing changed; callers
  // must check ok() before they rely on the name.
  explicit ScopedLocale(const char *name) : ok_(setlocale(LC_ALL, name) != nullptr) {}
  // Goes back to "C", not to the locale that was set before, so nested scopes would not restore
  // the outer one.
  ~ScopedLocale() { setlocale(LC_ALL, "C"); }
  bool ok() const { return ok_; }

private:
  bool ok_;
};

// Tests loop over both because the expected results are the same in each: bytes from 0x80 up are
// not letters or blanks on their own.
const char *const kLocales[] = {"C", "C.UTF-8"};

// Heap copy made by the test (released with free, like the library's).
char *heap(const char *s)
{
  // Null passes through, so tables can list null arguments; strdup itself does not accept one.
  return s != nullptr ? strdup(s) : nullptr;
}

std::string str_or_null(const char *s)
{
  // For failure messages, as streaming a null char pointer or building a string from one is
  // undefined.
  return s != nullptr ? std::string(s) : std::string("(null)");
}

// ---------------------------------------------------------------------------
// snprintf_safe

TEST(SnprintfSafe, ResultIsClampedToTheSize)
{
  struct Case {
    int size;
    std::string text;
    int result;
    std::string stored;
  };
  // A result equal to the size means the text was cut: nine characters fit in 10 and return 9,
  // while ten return 10 with nine stored.
  const Case cases[] = {
      {10, "abcd", 4, "abcd"},
      {10, "abcdefghi", 9, "abcdefghi"},
      {10, "abcdefghij", 10, "abcdefghi"},
      {10, std::string(25, 'x'), 10, std::string(9, 'x')},
      {1, "abc", 1, ""},
  };
  for (const Case &c : cases) {
    char buf[32];
    // The fill makes the byte at index `size` a guard: a terminator or character written there
    // would replace the '#'.
    memset(buf, '#', sizeof buf);
    EXPECT_EQ(snprintf_safe(buf, c.size, "%s", c.text.c_str()), c.result) << c.text;
    EXPECT_EQ(std::string(buf), c.stored);
    EXPECT_EQ(buf[c.size], '#') << "wrote past the size";
  }
}

// vsnprintf fails on a wide character the "C" locale cannot convert, after
// it has stored "ab": the result is 0 and an empty text, never -1 or the
// partial text.
TEST(SnprintfSafe, FormatterFailureGivesAnEmptyText)
{
  // The failure depends on the locale, so it is set explicitly rather than taken from whatever ran
  // before.
  ASSERT_NE(setlocale(LC_ALL, "C"), nullptr);
  char buf[8];
  memset(buf, '#', sizeof buf);
  EXPECT_EQ(snprintf_safe(buf, sizeof buf, "ab%lc", wint_t(0x141)), 0);
  EXPECT_STREQ(buf, "");
}

TEST(SnprintfSafe, InvalidArgumentsWriteNothing)
{
  char buf[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(snprintf_safe(buf, 0, "abc"), 0);
  EXPECT_EQ(snprintf_safe(buf, -5, "abc"), 0);
  EXPECT_EQ(snprintf_safe(nullptr, 4, "abc"), 0);
  EXPECT_EQ(buf[0], '#');
}

// ---------------------------------------------------------------------------
// strdupf

TEST(Strdupf, FormatsIntoAHeapStringCutAt1023)
{
  const std::string long_text(2000, 'q');
  struct Case {
    std::string arg;
    std::string expected;
  };
  // The 1023 limit counts the brackets: 1021 characters make exactly 1023 and keep the ">", while
  // 1022 make 1024 and lose it.
  const Case cases[] = {
      {"", "<>"},
      {"ab", "<ab>"},
      {std::string(1021, 'x'), "<" + std::string(1021, 'x') + ">"},
      {std::string(1022, 'x'), "<" + std::string(1022, 'x')},
      {long_text, "<" + long_text.substr(0, 1022)},
  };
  for (const Case &c : cases) {
    char *s = strdupf("<%s>", c.arg.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(s), c.expected) << c.arg.size();
    free(s);
  }
}

TEST(Strdupf, FailedFormatGivesAnEmptyString)
{
  // In the "C" locale a wide character above 0x7F cannot be converted, so the
  // formatter fails after having stored "abc".
  ScopedLocale loc("C");
  char *s = strdupf("abc%ls", L"\x100");
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "");
  free(s);
}

TEST(Strdupf, OutOfMemoryGivesNull)
{
  vxtest::FailAllocation fail(1);
  char *s = strdupf("%d", 42);
  // Checked along with the null result, so that the test does not pass on a null that came about
  // without a refused allocation.
  EXPECT_TRUE(fail.fired());
  EXPECT_EQ(s, nullptr);
}

// ---------------------------------------------------------------------------
// strdup2

TEST(Strdup2, JoinsIntoANewString)
{
  struct Case {
    const char *a, *b, *expected;
  };
  // A null argument counts as an empty string, so two nulls still give an allocated "" for the
  // caller to free.
  const Case cases[] = {
      {nullptr, nullptr, ""}, {"ab", nullptr, "ab"}, {nullptr, "cd", "cd"},
      {"ab", "cd", "abcd"},   {"", "", ""},          {"", "x", "x"},
  };
  for (const Case &c : cases) {
    char *s = strdup2(c.a, c.b);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, c.expected) << str_or_null(c.a) << "+" << str_or_null(c.b);
    // The result is new storage even when one argument is null; strredup2 differs here and returns
    // the other pointer itself.
    EXPECT_NE(s, c.a);
    EXPECT_NE(s, c.b);
    free(s);
  }
}

TEST(Strdup2, OutOfMemoryGivesNullAndKeepsTheArguments)
{
  // Plain arrays, not heap blocks: strdup2 takes no ownership, so both must survive the call.
  const char a[] = "ab", b[] = "cd";
  vxtest::FailAllocation fail(1);
  char *s = strdup2(a, b);
  EXPECT_TRUE(fail.fired());
  EXPECT_EQ(s, nullptr);
  EXPECT_STREQ(a, "ab");
  EXPECT_STREQ(b, "cd");
}

// ---------------------------------------------------------------------------
// strcombine. The ASan build reports any block these tests leave behind or
// release twice, so "released" is checked by not freeing it here.

TEST(Strcombine, AppendsAndReleasesWhatItIsHandedOver)
{
  struct Case {
    const char *a, *b;
    // Nonzero hands `b` over to the call. `a` is handed over in either mode once the call
    // succeeds.
    int take;
    const char *expected;
  };
  const Case cases[] = {
      {"ab", "cd", 0, "abcd"},  {"ab", "cd", 1, "abcd"},  {nullptr, "cd", 0, "cd"},
      {nullptr, "cd", 1, "cd"}, {"ab", nullptr, 0, "ab"}, {"ab", nullptr, 1, "ab"},
      {"ab", "", 1, "ab"},      {"", "", 1, ""},
  };
  for (const Case &c : cases) {
    // `a` is not freed below in any case, because strcombine has consumed it; freeing it here
    // would be a double release.
    char *a = heap(c.a);
    char *b = heap(c.b);
    char *r = strcombine(a, b, c.take);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r, c.expected) << str_or_null(c.a) << "+" << str_or_null(c.b) << " " << c.take;
    // Holds for a null `a` too: the text of `b` is copied rather than `b` being passed back, so
    // `r` and `b` have separate lifetimes.
    EXPECT_NE(r, b);
    free(r);
    // Without take, `b` still belongs to the test and must be intact; with take it is already gone
    // and may not be read.
    if (c.take == 0) {
      if (b != nullptr) {
        EXPECT_STREQ(b, c.b) << "b must stay untouched";
      }
      free(b);
    }
  }
}

TEST(Strcombine, TwoNullsGiveNull)
{
  // Differs from strdup2 and strredup2, which give an allocated empty string for two nulls.
  EXPECT_EQ(strcombine(nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(strcombine(nullptr, nullptr, 1), nullptr);
}

TEST(Strcombine, WithoutTakeTheSecondMayBeAnyString)
{
  // Static constant storage: an attempt to free it or write to it would fail, which shows that `b`
  // is just read when take is 0.
  static const char literal[] = "cd";
  char *r = strcombine(heap("ab"), literal, 0);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r, "abcd");
  free(r);
}

TEST(Strcombine, OutOfMemoryWithoutTakeKeepsBoth)
{
  char *a = heap("ab");
  char *b = heap("cd");
  char *r;
  {
    // The inner scope ends the forced failure before the checks and the frees that follow.
    vxtest::FailAllocation fail(1);
    r = strcombine(a, b, 0);
    EXPECT_TRUE(fail.fired());
  }
  EXPECT_EQ(r, nullptr);
  // On failure without take the first argument is not consumed either, unlike on success, so the
  // caller still has both to free.
  EXPECT_STREQ(a, "ab");
  EXPECT_STREQ(b, "cd");
  free(a);
  free(b);
}

TEST(Strcombine, OutOfMemoryWithTakeReleasesBoth)
{
  // The null round checks that `b` is released even when there is no `a` to extend.
  for (bool a_null : {false, true}) {
    char *a = a_null ? nullptr : heap("ab");
    char *b = heap("cd");
    // Set up after the heap copies, or strdup would meet the failure instead of strcombine.
    // Nothing is freed below because the call has released both.
    vxtest::FailAllocation fail(1);
    EXPECT_EQ(strcombine(a, b, 1), nullptr);
    EXPECT_TRUE(fail.fired());
  }
}

// ---------------------------------------------------------------------------
// strredup2

TEST(Strredup2, OneNullReturnsTheOtherItself)
{
  char *a = heap("ab");
  // The pointer goes straight through, so ownership returns to the caller and there is one block
  // to free, not two.
  EXPECT_EQ(strredup2(a, nullptr), a);
  EXPECT_STREQ(a, "ab");
  free(a);
  char *b = heap("cd");
  EXPECT_EQ(strredup2(nullptr, b), b);
  EXPECT_STREQ(b, "cd");
  free(b);
}

TEST(Strredup2, JoinsAndConsumesBoth)
{
  struct Case {
    const char *a, *b, *expected;
  };
  const Case cases[] = {{nullptr, nullptr, ""}, {"ab", "cd", "abcd"}, {"", "cd", "cd"}};
  for (const Case &c : cases) {
    // Both copies are made in the call and not kept, since strredup2 consumes them; only `r` is
    // left to free.
    char *r = strredup2(heap(c.a), heap(c.b));
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r, c.expected);
    free(r);
  }
}

TEST(Strredup2, OutOfMemoryReleasesBoth)
{
  struct Case {
    const char *a, *b;
  };
  // Two nulls also need memory, for the empty result, so they can fail. Pairs with one null are
  // absent because the other pointer is returned as it is.
  const Case cases[] = {{"ab", "cd"}, {nullptr, nullptr}};
  for (const Case &c : cases) {
    char *a = heap(c.a);
    char *b = heap(c.b);
    vxtest::FailAllocation fail(1);
    EXPECT_EQ(strredup2(a, b), nullptr);
    EXPECT_TRUE(fail.fired());
  }
}

// ---------------------------------------------------------------------------
// strstartswith, strendswith

TEST(PrefixSuffix, CompareBytesExactly)
{
  struct Case {
    const char *s, *affix;
    int starts, ends;
  };
  // An empty affix matches any text, the empty one too. "bc" with "abc" is the row where a suffix
  // test must compare lengths first, or it would start before the text.
  const Case cases[] = {
      {"", "", 1, 1},       {"abc", "", 1, 1},           {"", "a", 0, 0},     {"abc", "ab", 1, 0},
      {"abc", "bc", 0, 1},  {"abc", "abc", 1, 1},        {"ab", "abc", 0, 0}, {"bc", "abc", 0, 0},
      {"abc", "ABC", 0, 0}, {"\xC1x\xC1", "\xC1", 1, 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(strstartswith(c.s, c.affix), c.starts) << c.s << " / " << c.affix;
    EXPECT_EQ(strendswith(c.s, c.affix), c.ends) << c.s << " / " << c.affix;
  }
}

// ---------------------------------------------------------------------------
// strrnstr

// The rightmost start p with p + strlen(needle) <= n where the needle matches
// with strncmp rules (no match across a NUL); -1 for none.
long reference_rnstr(const char *s, const char *needle, int n)
{
  long m = long(strlen(needle));
  // Tested before the empty needle, so "" gives -1 at a limit of 0 or less instead of offset 0.
  if (n <= 0 || n < m)
    return -1;
  // An empty needle matches at the limit itself, the rightmost possible start: offset 6 for n = 6.
  if (m == 0)
    return n;
  // Starts at the last place where the needle still fits. In abcabc with n = 5, bc is tried at 3,
  // 2 and then 1, where it matches; the one at 4 would end past the limit.
  for (long p = n - m; p >= 0; --p) {
    if (strncmp(s + p, needle, size_t(m)) == 0)
      return p;
  }
  return -1;
}

TEST(Strrnstr, FindsTheRightmostOccurrenceWithinTheLimit)
{
  struct Case {
    const char *needle;
    int n;
    long expected; // offset, -1 for null
  };
  const Case cases[] = {
      {"bc", 6, 4},     {"bc", 5, 1},       {"bc", 1, -1}, {"bc", 0, -1}, {"bc", -1, -1},
      {"abcabc", 6, 0}, {"abcabcx", 6, -1}, {"a", 6, 3},   {"a", 1, 0},   {"x", 6, -1},
      {"", 6, 6},       {"", 2, 2},         {"", 0, -1},   {"", -3, -1},  {"cab", 6, 2},
  };
  const char *s = "abcabc";
  for (const Case &c : cases) {
    const char *r = strrnstr(s, c.needle, c.n);
    EXPECT_EQ(r == nullptr ? -1 : r - s, c.expected) << c.needle << " n=" << c.n;
  }
}

TEST(Strrnstr, OverlappingOccurrencesGiveTheRightmost)
{
  const char *s = "aaaa";
  // Matches may overlap: the last start within four bytes is 2, not the 2 of a count of separate
  // pairs, and within three bytes it is 1, which separate pairs from the left would miss.
  EXPECT_EQ(strrnstr(s, "aa", 4), s + 2);
  EXPECT_EQ(strrnstr(s, "aa", 3), s + 1);
}

TEST(Strrnstr, ReadsNothingAtOrPastTheLimit)
{
  // Each text is placed so that its byte n is the first byte of an
  // inaccessible page; any read there faults. The texts run over every string
  // of up to five bytes from {a, b, NUL}, and every needle of up to three
  // bytes from {a, b}.
  const long page = sysconf(_SC_PAGESIZE);
  // Two adjacent pages: the first holds the texts at its very end, the second is made inaccessible
  // below.
  auto *area = static_cast<char *>(
      mmap(nullptr, size_t(2 * page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(area, MAP_FAILED);
  ASSERT_EQ(mprotect(area + page, size_t(page), PROT_NONE), 0);
  char *const end = area + page;

  // 1 + 2 + 4 + 8 = 15 needles, for lengths 0 to 3 with two letters per position.
  std::string needles[15];
  int count = 0;
  for (int len = 0; len <= 3; ++len) {
    for (int bits = 0; bits < (1 << len); ++bits) {
      std::string nd;
      for (int i = 0; i < len; ++i)
        nd += (bits >> i) & 1 ? 'b' : 'a';
      needles[count++] = nd;
    }
  }
  const char alphabet[] = {'a', 'b', '\0'};
  for (int n = 1; n <= 5; ++n) {
    int total = 1;
    for (int i = 0; i < n; ++i)
      total *= 3;
    // Puts byte n on the first address of the blocked page, whatever the length.
    char *s = end - n;
    for (int code = 0; code < total; ++code) {
      // Reads `code` as base 3 digits, lowest first. For n = 3, code 5 gives digits 2, 1, 0 and so
      // the text NUL, b, a; codes 0 to 3^n - 1 cover every text once.
      for (int i = 0, v = code; i < n; ++i, v /= 3)
        s[i] = alphabet[v % 3];
      for (const std::string &nd : needles) {
        const char *r = strrnstr(s, nd.c_str(), n);
        // Reference on a terminated copy (the reference may read byte n).
        char copy[8] = {};
        memcpy(copy, s, size_t(n));
        EXPECT_EQ(r == nullptr ? -1 : r - s, reference_rnstr(copy, nd.c_str(), n))
            << "needle " << nd << " n=" << n << " code " << code;
      }
    }
  }
  munmap(area, size_t(2 * page));
}

// Texts on which a scan that confirms each candidate from its first byte
// does n * m work: long runs of one byte with needles that almost match
// everywhere, and periodic texts with periodic needles. The search switches
// to a linear algorithm part way through such texts, at a point that depends
// on the needle's length, so the matches lie before and after it.
TEST(Strrnstr, HostileTextsMatchTheReference)
{
  struct Case {
    std::string text, needle;
  };
  std::vector<Case> cases;
  for (size_t m : {2u, 3u, 17u, 64u, 300u}) {
    // One less than `m`, so that the needle is `m` bytes long once its b is added.
    const std::string run(m - 1, 'a');
    cases.push_back({std::string(5000, 'a'), run + "b"});
    cases.push_back({std::string(5000, 'a'), "b" + run});
    // The one match is at offset 0, behind 5000 near misses, so a search from the right must cross
    // the whole text.
    cases.push_back({"b" + run + std::string(5000, 'a'), "b" + run});
    cases.push_back({run + "b" + std::string(5000, 'a'), run + "b"});
    // Here the match is at offset 2000, part way through the run, with further runs of a on both
    // sides.
    cases.push_back({std::string(2000, 'a') + run + "b" + std::string(3000, 'a'), run + "b"});
    std::string periodic, unit = "ab" + std::string(m % 7, 'a');
    while (periodic.size() < 6000)
      periodic += unit;
    // Taken one byte into the period, so the needle does not start on a unit boundary; it occurs
    // over and over in the text.
    cases.push_back({periodic, periodic.substr(1, m)});
    cases.push_back({periodic, periodic.substr(0, m) + "c"});
    // A match needs the c at offset 100 and the right phase before it. For m = 64 the unit is aba
    // and the start would be 36, a multiple of 3, so it matches; the other lengths give no match.
    cases.push_back({periodic.substr(0, 100) + "c" + periodic, periodic.substr(0, m) + "c"});
  }
  vxfix::Rng rng(5);
  for (int i = 0; i < 200; ++i) {
    // Texts of at least 200 bytes with mostly a, so that partial matches are frequent without
    // being regular.
    std::string text(200 + rng.below(3000), 'a'), needle(1 + rng.below(40), 'a');
    for (char &c : text)
      c = rng.below(8) == 0 ? 'b' : 'a';
    for (char &c : needle)
      c = rng.below(8) == 0 ? 'b' : 'a';
    cases.push_back({text, needle});
  }
  for (const Case &c : cases) {
    const int n = int(c.text.size());
    // Besides the full length: one byte less cuts off a match at the very end, half moves the
    // starting point, and the needle's own length leaves offset 0 as the sole candidate.
    for (int limit : {n, n - 1, n / 2, int(c.needle.size())}) {
      const char *r = strrnstr(c.text.c_str(), c.needle.c_str(), limit);
      ASSERT_EQ(r == nullptr ? -1 : r - c.text.c_str(),
                reference_rnstr(c.text.c_str(), c.needle.c_str(), limit))
          << "needle " << c.needle << " text length " << n << " limit " << limit;
    }
  }
}

// ---------------------------------------------------------------------------
// strlower, strupper

// The per-byte rule, straight from <ctype.h>.
unsigned char ref_lower(unsigned char c)
{
  // The 0x80 limit applies to the input byte, not the result: in the Turkish locale 'I' is
  // converted and becomes 0xFD, while a high byte is returned unchanged even if the locale calls
  // it upper case.
  return c < 0x80 && isupper(c) ? (unsigned char)tolower(c) : c;
}
unsigned char ref_upper(unsigned char c)
{
  return c < 0x80 && islower(c) ? (unsigned char)toupper(c) : c;
}

TEST(CaseConversion, EdgeCases)
{
  for (const char *name : kLocales) {
    ScopedLocale loc(name);
    ASSERT_TRUE(loc.ok()) << name;
    struct Case {
      char *(*fn)(char *, int);
      const char *in, *out;
    };
    // The characters @ [ ` { are the direct neighbours of A-Z and a-z, where a range test that is
    // off by one would show.
    const Case cases[] = {
        {strlower, "AbC-\xC1z", "abc-\xC1z"},
        {strupper, "AbC-\xE1z", "ABC-\xE1Z"},
        {strlower, "", ""},
        {strupper, "", ""},
        {strlower, "09@[`{~\x7F\x80\xFF", "09@[`{~\x7F\x80\xFF"},
    };
    for (const Case &c : cases) {
      char buf[32];
      strcpy(buf, c.in);
      // The second argument selects the mode: nonzero converts in place, zero returns a heap copy
      // that the caller frees.
      EXPECT_EQ(c.fn(buf, 1), buf) << "in place returns its argument";
      EXPECT_STREQ(buf, c.out) << name << " " << c.in;

      // Refilled, because the in-place call above has changed the buffer.
      strcpy(buf, c.in);
      char *copy = c.fn(buf, 0);
      ASSERT_NE(copy, nullptr);
      EXPECT_NE(copy, buf);
      EXPECT_STREQ(copy, c.out);
      EXPECT_STREQ(buf, c.in) << "copy mode leaves its argument";
      free(copy);
    }
  }
}

TEST(CaseConversion, CopyOutOfMemoryGivesNull)
{
  // One short and one long text, as the two take different paths and both have to handle the
  // failed copy.
  for (size_t len : {size_t(3), size_t(500)}) {
    std::string in(len, 'A');
    vxtest::FailAllocation fail(1);
    EXPECT_EQ(strlower(in.data(), 0), nullptr);
    EXPECT_TRUE(fail.fired());
    EXPECT_EQ(in, std::string(len, 'A'));
  }
  char in[] = "abc";
  vxtest::FailAllocation fail(1);
  EXPECT_EQ(strupper(in, 0), nullptr);
  EXPECT_STREQ(in, "abc");
}

// Random strings of every kind of byte, of lengths around the short-string
// and block limits, at varying alignments, against the per-byte rule.
void expect_case_rule_on_random_input(const char *locale_name)
{
  // Built anew in each call with the same constant, so the runs for different locales start from
  // the same generator state.
  vxfix::Rng rng(12345);
  const size_t lengths[] = {0,   1,   15,  16,   17,   63,   64,   65,   66,   100,
                            127, 128, 129, 1000, 4095, 4096, 4097, 8191, 8193, 10000};
  for (size_t len : lengths) {
    // Moves the start of the text within its buffer, so that long strings also begin at addresses
    // that are not aligned.
    for (size_t offset : {size_t(0), size_t(1), size_t(7)}) {
      // The bytes before the offset and the terminator stay NUL. Comparing whole buffers later
      // therefore also shows a write outside the text.
      std::string in(offset + len + 1, '\0');
      for (size_t i = 0; i < len; ++i)
        in[offset + i] = char(1 + rng() % 255);
      std::string want_lower = in, want_upper = in;
      for (size_t i = offset; i < offset + len; ++i) {
        want_lower[i] = char(ref_lower((unsigned char)in[i]));
        want_upper[i] = char(ref_upper((unsigned char)in[i]));
      }
      const std::string ctx = std::string(locale_name) + " len " + std::to_string(len);

      std::string work = in;
      strlower(&work[offset], 1);
      EXPECT_EQ(work, want_lower) << ctx;
      work = in;
      strupper(&work[offset], 1);
      EXPECT_EQ(work, want_upper) << ctx;

      // Both copy calls read the same `in`, so the second one also depends on the first having
      // left it alone.
      char *copy = strlower(&in[offset], 0);
      ASSERT_NE(copy, nullptr);
      EXPECT_EQ(std::string(copy), want_lower.substr(offset, len)) << ctx;
      free(copy);
      copy = strupper(&in[offset], 0);
      ASSERT_NE(copy, nullptr);
      EXPECT_EQ(std::string(copy), want_upper.substr(offset, len)) << ctx;
      free(copy);
    }
  }
}

TEST(CaseConversion, LongStringsFollowThePerByteRule)
{
  for (const char *name : kLocales) {
    ScopedLocale loc(name);
    ASSERT_TRUE(loc.ok()) << name;
    expect_case_rule_on_random_input(name);
  }
}

// A locale whose mapping of ASCII letters is not the "C" one: in Turkish
// ISO-8859-9, 'I' lowers to 0xFD and 'i' uppers to 0xDD, and 0xC0-0xDE are
// upper-case letters that the library must still leave alone. The locale is
// compiled for the test when the system can.
class TurkishLocale : public ::testing::Test {
protected:
  void SetUp() override
  {
    char tmpl[] = "/tmp/vemox-locale-XXXXXX";
    // mkdtemp fills in the name within `tmpl`, so it must succeed before the path is copied to
    // `dir_`.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::string cmd =
        "localedef -i tr_TR -f ISO-8859-9 " + dir_ + "/tr_TR.ISO-8859-9 >/dev/null 2>&1";
    (void)system(cmd.c_str());
    // Has to come before setlocale, which looks in LOCPATH for the locale compiled above.
    setenv("LOCPATH", dir_.c_str(), 1);
    // The result of localedef is ignored; whether the locale can be loaded decides. TearDown still
    // runs after a skip and removes the directory.
    if (setlocale(LC_ALL, "tr_TR.ISO-8859-9") == nullptr)
      GTEST_SKIP() << "cannot build the tr_TR.ISO-8859-9 locale here";
  }
  void TearDown() override
  {
    // Later tests in the same process expect the "C" locale and the usual search path, so both are
    // put back.
    setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    std::string cmd = "rm -rf " + dir_;
    (void)system(cmd.c_str());
  }
  std::string dir_;
};

TEST_F(TurkishLocale, LocaleMappingForAsciiHighBytesUntouched)
{
  // Without this mapping the expectations below would not apply, so the test stops here instead of
  // reporting misleading differences.
  ASSERT_EQ(tolower('I'), 0xFD) << "not the locale this test is about";
  // Short and long strings take different paths.
  for (int repeat : {1, 80}) {
    std::string up, up_lowered, low, low_uppered;
    for (int i = 0; i < repeat; ++i) {
      up += "I\xDD\xC7Q";
      up_lowered += "\xFD\xDD\xC7q";
      low += "i\xFD\xE7q";
      low_uppered += "\xDD\xFD\xE7Q";
    }
    strlower(up.data(), 1);
    EXPECT_EQ(up, up_lowered) << repeat;
    strupper(low.data(), 1);
    EXPECT_EQ(low, low_uppered) << repeat;
  }
  // The locale classes both bytes as upper case, yet they do not count, in line with strlower
  // leaving them alone.
  EXPECT_EQ(str_has_uppercase("\xC7\xDD"), 0);
  expect_case_rule_on_random_input("tr_TR.ISO-8859-9");
}

// ---------------------------------------------------------------------------
// str_has_uppercase, strip_trail, strstrip_newline

TEST(StrHasUppercase, OnlyLocaleUpperCaseBytesCount)
{
  for (const char *name : kLocales) {
    ScopedLocale loc(name);
    ASSERT_TRUE(loc.ok()) << name;
    EXPECT_EQ(str_has_uppercase(nullptr), 0);
    struct Case {
      const char *s;
      int expected;
    };
    // "@[" are the characters on either side of A-Z, and "abcZ" checks that the scan reaches the
    // last byte.
    const Case cases[] = {{"", 0},    {"abc", 0},  {"\xC1", 0}, {"\xC1\xDF\x80", 0},
                          {"aBc", 1}, {"abcZ", 1}, {"A", 1},    {"@[", 0}};
    for (const Case &c : cases)
      EXPECT_EQ(str_has_uppercase(c.s), c.expected) << name << " " << c.s;
  }
}

TEST(StripTrail, RemovesTrailingWhiteSpaceOnly)
{
  for (const char *name : kLocales) {
    ScopedLocale loc(name);
    ASSERT_TRUE(loc.ok()) << name;
    struct Case {
      const char *in, *out;
    };
    // A text of nothing but white space becomes empty, and leading blanks stay. 0xA0 and 0x85 are
    // text, so they also stop the removal of what stands before them.
    const Case cases[] = {
        {"", ""},       {"  ab \t\n", "  ab"}, {" \t\r\n\v\f", ""},   {"ab", "ab"},
        {"a b", "a b"}, {"ab\xA0", "ab\xA0"},  {"ab\x85 ", "ab\x85"},
    };
    for (const Case &c : cases) {
      char buf[32];
      memset(buf, '#', sizeof buf);
      strcpy(buf, c.in);
      EXPECT_EQ(strip_trail(buf), buf);
      EXPECT_STREQ(buf, c.out) << name;
      // The removed bytes became NULs.
      for (size_t i = strlen(c.out); i < strlen(c.in); ++i)
        EXPECT_EQ(buf[i], '\0');
    }
  }
}

TEST(StrstripNewline, DropsLineBreaksWithTheirIndentation)
{
  struct Case {
    const char *in, *out;
  };
  // Blanks after a line break go with it, those before it stay: "ab \n  cd" keeps its one space
  // and becomes "ab cd". Without a newline, trailing blanks are left, and 0xA0 does not count as
  // indentation.
  const Case cases[] = {
      {"ab \n  cd\n\n\tef\n", "ab cd"
                              "ef"},
      {"", ""},
      {"no break \t", "no break \t"},
      {"\n", ""},
      {"  \n x", "  x"},
      {"a\n\r\n \v\fb", "ab"},
      {"a\nb\nc", "abc"},
      {"a\n\xA0"
       "b",
       "a\xA0"
       "b"},
  };
  for (const Case &c : cases) {
    char buf[32];
    strcpy(buf, c.in);
    EXPECT_EQ(strstrip_newline(buf), buf);
    EXPECT_STREQ(buf, c.out);
  }
}

// ---------------------------------------------------------------------------
// snstrprintable

TEST(Snstrprintable, RendersIntoTheCallersBuffer)
{
  struct Case {
    std::string data;
    size_t buflen;
    const char *out; // null: fails with EINVAL
  };
  // Unprintable bytes become a dot, and high bytes are judged by their low seven bits: 0xC1 gives
  // 0x41, 'A', while 0xFF gives 0x7F and so a dot. The size must exceed the data by one for the
  // NUL, so abc fails at 3 and passes at 4.
  const Case cases[] = {
      {std::string("ab\x01\xC1\x7F", 5), 10, "ab.A."},
      {"abc", 3, nullptr},
      {"abc", 4, "abc"},
      {"a", 1, nullptr},
      {"a", 2, "a"},
      {std::string("\0\x1F \x7E\x80\xA0\xFF", 7), 8, ".. ~. ."},
      {"\t\n", 3, ".."},
  };
  for (const char *name : kLocales) {
    ScopedLocale loc(name);
    ASSERT_TRUE(loc.ok()) << name;
    for (const Case &c : cases) {
      char buf[16];
      memset(buf, '#', sizeof buf);
      // Cleared first because success is also checked to leave errno at 0.
      errno = 0;
      char *r = snstrprintable(buf, c.buflen, c.data.data(), c.data.size());
      if (c.out == nullptr) {
        EXPECT_EQ(r, nullptr) << c.data;
        EXPECT_EQ(errno, EINVAL);
        // The buffer holds the bytes rendered so far, with no terminator.
        EXPECT_EQ(std::string(buf, c.buflen), c.data.substr(0, c.buflen));
      } else {
        EXPECT_EQ(r, buf) << c.data;
        EXPECT_EQ(std::string(buf, strlen(c.out)), c.out) << name;
        // The rest of the buffer, all of its size, is NUL.
        EXPECT_EQ(std::string(buf + strlen(c.out), c.buflen - strlen(c.out)),
                  std::string(c.buflen - strlen(c.out), '\0'));
        EXPECT_EQ(errno, 0);
      }
      EXPECT_EQ(buf[c.buflen], '#') << "wrote past the size";
    }
  }
}

TEST(Snstrprintable, InvalidArgumentsLeaveTheBuffer)
{
  char buf[4] = {'#', '#', '#', '#'};
  struct Case {
    char *buf;
    size_t buflen;
    const char *data;
    size_t datalen;
  };
  // Missing data or a zero length is an error for the fixed area too, not an empty result; with a
  // caller's buffer a zero size is refused as well.
  const Case cases[] = {
      {buf, 4, nullptr, 2},     {buf, 4, "ab", 0},     {buf, 0, "ab", 2},
      {nullptr, 0, nullptr, 2}, {nullptr, 0, "ab", 0},
  };
  for (const Case &c : cases) {
    errno = 0;
    EXPECT_EQ(snstrprintable(c.buf, c.buflen, c.data, c.datalen), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(std::string(buf, 4), "####");
  }
}

TEST(Snstrprintable, FixedAreaHoldsUpTo1023Bytes)
{
  // One byte more than fits: the first call passes 1023 of them, the later one all 1024, which
  // leaves no place for the terminator.
  std::string data(1024, 'z');
  // The size argument is ignored with the fixed area.
  char *area = snstrprintable(nullptr, 5, data.data(), 1023);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(std::string(area), std::string(1023, 'z'));

  errno = 0;
  EXPECT_EQ(snstrprintable(nullptr, 0, data.data(), 1024), nullptr);
  EXPECT_EQ(errno, EINVAL);

  // The next call overwrites the same area, and its zero fill ends the text.
  EXPECT_EQ(snstrprintable(nullptr, 0, "a\x01", 2), area);
  EXPECT_STREQ(area, "a.");
}

// ---------------------------------------------------------------------------
// strcreplace

TEST(Strcreplace, ReplacesSetMembersInABoundedCopy)
{
  struct Case {
    const char *src;
    size_t size;
    const char *set;
    char ch;
    const char *out;
  };
  // A null set turns - and . into _, as the first row shows. The size counts the NUL, so at size 4
  // the text is cut to "x.y"; in the last row the cut comes before the c, so its replacement by 0
  // plays no part.
  const Case cases[] = {
      {"a-b.c_d", 16, nullptr, 0, "a_b_c_d"},
      {"x y\tz", 16, " \t", '.', "x.y.z"},
      {"x y\tz", 4, " \t", '.', "x.y"},
      {"a-b", 1, nullptr, 0, ""},
      {"", 16, nullptr, 0, ""},
      {"a-b-", 16, "-", '-', "a-b-"},
      {"a-_b", 16, "-_", '_', "a__b"},
      {"a-b", 16, "", 0, "a-b"},
      {"\xC1x\xC1", 16, "\xC1", 'y', "yxy"},
      {"abc", 3, "c", 0, "ab"},
  };
  for (const Case &c : cases) {
    char buf[24];
    memset(buf, '#', sizeof buf);
    EXPECT_EQ(strcreplace(buf, c.size, c.src, c.set, c.ch), buf);
    EXPECT_STREQ(buf, c.out) << c.src << " size " << c.size;
    // Index `size` is inside `buf` for every row, the largest size being 16 of 24 bytes, so it can
    // serve as a guard.
    EXPECT_EQ(buf[c.size], '#') << "wrote past the size";
  }
}

TEST(Strcreplace, NullBufferOrSizeZeroUseTheFixedArea)
{
  char *area = strcreplace(nullptr, 4, "x y\tz", " \t", '.');
  ASSERT_NE(area, nullptr);
  EXPECT_STREQ(area, "x.y.z") << "the size is 1024 with the fixed area";

  char mine[4] = {'#', '#', '#', '#'};
  // Size 0 selects the fixed area even though a buffer is given: the result is not `mine`, which
  // stays as it was.
  EXPECT_EQ(strcreplace(mine, 0, "p.q", nullptr, 0), area);
  EXPECT_STREQ(area, "p_q");
  EXPECT_EQ(std::string(mine, 4), "####");

  // Longer than the area, so the copy is cut to 1023 characters and a terminator.
  std::string longer(2000, '-');
  EXPECT_EQ(strcreplace(nullptr, 0, longer.c_str(), nullptr, 0), area);
  EXPECT_EQ(std::string(area), std::string(1023, '_'));
}

} // namespace

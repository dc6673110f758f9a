// SPDX-License-Identifier: BSD-2-Clause
// Tests for the compiled-pattern cache.
#include "vemox-string.h"

#include <gtest/gtest.h>

#include "alloc_fail.h"

#include <ctype.h>
#include <dlfcn.h>
#include <locale.h>
#include <regex.h>

#include <atomic>
#include <barrier>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// The library's calls of regcomp and regexec land here first, so the tests
// can count compilations, make one fail, and hold matches at a barrier.
namespace {

using regcomp_fn = int (*)(regex_t *, const char *, int);
using regexec_fn = int (*)(const regex_t *, const char *, size_t, regmatch_t *, int);

regcomp_fn real_regcomp = nullptr;
regexec_fn real_regexec = nullptr;
std::atomic<long> regcomp_calls{0};
int regcomp_fails_with = 0; // when non-zero, regcomp returns it and does nothing

// While set, every regexec notes the compiled pattern it was given and waits
// at the barrier before matching: the barrier's threads are then all inside
// regexec at once.
struct Hold {
  std::barrier<> barrier;
  std::mutex mu;
  std::set<const void *> seen;
  explicit Hold(std::ptrdiff_t threads) : barrier(threads) {}
};
std::atomic<Hold *> regexec_hold{nullptr};

} // namespace

extern "C" int regcomp(regex_t *__restrict preg, const char *__restrict pattern, int cflags)
{
  if (real_regcomp == nullptr)
    real_regcomp = reinterpret_cast<regcomp_fn>(dlsym(RTLD_NEXT, "regcomp"));
  ++regcomp_calls;
  if (regcomp_fails_with != 0)
    return regcomp_fails_with;
  return real_regcomp(preg, pattern, cflags);
}

extern "C" int regexec(const regex_t *__restrict preg, const char *__restrict string, size_t nmatch,
                       regmatch_t pmatch[], int eflags)
{
  if (Hold *h = regexec_hold.load()) {
    {
      std::lock_guard<std::mutex> lock(h->mu);
      h->seen.insert(static_cast<const void *>(preg));
    }
    h->barrier.arrive_and_wait();
  }
  return real_regexec(preg, string, nmatch, pmatch, eflags);
}

namespace {

class RegexCache : public ::testing::Test {
protected:
  void SetUp() override
  {
    // Resolves the real functions outside any counted section.
    real_regexec = reinterpret_cast<regexec_fn>(dlsym(RTLD_NEXT, "regexec"));
    regex_t re;
    ASSERT_EQ(regcomp(&re, "x", 0), 0);
    regfree(&re);
    regcomp_calls = 0;
  }
};

constexpr size_t kSlots = 4;

struct MatchCase {
  const char *pattern;
  int cflags;
  const char *string;
  int eflags;
  size_t nmatch;
};

// A direct regcomp + regexec, for comparison; pmatch starts as a sentinel.
int direct_match(const MatchCase &c, regmatch_t *pmatch)
{
  regex_t re;
  int rc = regcomp(&re, c.pattern, c.cflags);
  if (rc != 0)
    return rc;
  rc = regexec(&re, c.string, c.nmatch, pmatch, c.eflags);
  regfree(&re);
  return rc;
}

// regexec_cached called from a frame whose zeroed padding covers where the
// library's frames of an earlier call lay: anything of the cache left
// pointing at the lookup key of a failed call then refers to a null text,
// and the search that meets it crashes instead of passing by chance.
[[gnu::noinline]] int regexec_cached_over_dead_frames(const char *pattern, int cflags,
                                                      const char *string, size_t nmatch,
                                                      regmatch_t *pmatch, int eflags)
{
  volatile char padding[16384];
  for (volatile char &c : padding)
    c = 0;
  return regexec_cached(pattern, cflags, string, nmatch, pmatch, eflags);
}

void fill_sentinel(regmatch_t *pmatch)
{
  for (size_t i = 0; i < kSlots; ++i)
    pmatch[i].rm_so = pmatch[i].rm_eo = -7;
}

TEST_F(RegexCache, MatchesExactlyLikeDirectRegcompAndRegexec)
{
  const MatchCase cases[] = {
      {"b+c", 0, "abbbcd", 0, 1},                          // match, BRE
      {"b+c", 0, "ab+cd", 0, 1},                           // '+' literal in BRE
      {"xyz", 0, "abc", 0, 1},                             // no match
      {"\\(a*\\)\\(b\\)", 0, "caab", 0, 3},                // BRE groups
      {"(a|b)(c+)", REG_EXTENDED, "zzbccc", 0, 3},         // ERE groups
      {"(a)|(b)", REG_EXTENDED, "b", 0, 4},                // unused group is -1
      {"HeLLo", REG_ICASE, "say hello", 0, 1},             // case-insensitive
      {"HeLLo", 0, "say hello", 0, 1},                     // ... and not
      {"^two$", REG_NEWLINE, "one\ntwo\nthree", 0, 1},     // anchors at lines
      {"^two$", 0, "one\ntwo\nthree", 0, 1},               // ... and not
      {"o.t", REG_NEWLINE, "o\nt", 0, 1},                  // '.' stops at newline
      {"a(b)", REG_EXTENDED | REG_NOSUB, "ab", 0, kSlots}, // pmatch untouched
      {"^ab", REG_EXTENDED, "abc", REG_NOTBOL, 1},         // not at line start
      {"bc$", REG_EXTENDED, "abc", REG_NOTEOL, 1},         // not at line end
      {"^b", REG_EXTENDED | REG_NEWLINE, "a\nb", REG_NOTBOL, 1},
      {"", 0, "", 0, 1},                       // empty pattern
      {"a\\(b", 0, "ab", 0, 1},                // unbalanced, BRE
      {"(ab", REG_EXTENDED, "ab", 0, 1},       // unbalanced, ERE
      {"a{2,1}", REG_EXTENDED, "aa", 0, 1},    // bad interval
      {"[[:nope:]]", REG_EXTENDED, "a", 0, 1}, // bad class
  };
  for (const MatchCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "pattern \"" << c.pattern << "\" cflags " << c.cflags
                                    << " eflags " << c.eflags);
    regmatch_t want[kSlots];
    fill_sentinel(want);
    int want_rc = direct_match(c, want);
    // The first call compiles, the second finds the entry: both must agree.
    for (int round = 0; round < 2; ++round) {
      regmatch_t got[kSlots];
      fill_sentinel(got);
      EXPECT_EQ(regexec_cached(c.pattern, c.cflags, c.string, c.nmatch, got, c.eflags), want_rc);
      for (size_t i = 0; i < kSlots; ++i) {
        EXPECT_EQ(got[i].rm_so, want[i].rm_so) << "slot " << i;
        EXPECT_EQ(got[i].rm_eo, want[i].rm_eo) << "slot " << i;
      }
    }
  }
}

TEST_F(RegexCache, CompilesOncePerTextAndFlagsAndComparesTextsByContent)
{
  const char *pattern = "on[c]e-per-key";
  EXPECT_EQ(regexec_cached(pattern, 0, "once-per-key", 0, nullptr, 0), 0);
  EXPECT_EQ(regexec_cached(pattern, 0, "ONCE-per-key", 0, nullptr, 0), REG_NOMATCH);
  EXPECT_EQ(regcomp_calls, 1);

  // Same text, other flags: an entry of its own, compiled with its flags.
  EXPECT_EQ(regexec_cached(pattern, REG_ICASE, "ONCE-per-key", 0, nullptr, 0), 0);
  EXPECT_EQ(regexec_cached(pattern, REG_ICASE, "ONCE-per-key", 0, nullptr, 0), 0);
  EXPECT_EQ(regcomp_calls, 2);
  EXPECT_EQ(regexec_cached(pattern, 0, "ONCE-per-key", 0, nullptr, 0), REG_NOMATCH);

  // An equal text at another address finds the same entry; the caller's
  // texts may be changed and freed, the cache keeps its own copy.
  char *copy = strdup(pattern);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(regexec_cached(copy, 0, "once-per-key", 0, nullptr, 0), 0);
  memset(copy, 'x', strlen(copy));
  free(copy);
  std::string other(pattern);
  EXPECT_EQ(regexec_cached(other.c_str(), REG_ICASE, "Once-Per-Key", 0, nullptr, 0), 0);
  EXPECT_EQ(regcomp_calls, 2);
}

// Threads on one pattern match at the same time, each on a compiled copy of
// its own (regexec locks a compiled pattern for the whole match): the
// barrier inside regexec lets them go on only once all are inside it. A
// pattern keeps 64 copies at most; a call that finds all in use compiles a
// copy for itself alone.
TEST_F(RegexCache, ThreadsOnOnePatternMatchAtOnceEachOnACopyOfItsOwn)
{
  const char *pattern = "^at-once-([0-9]+)$";
  ASSERT_EQ(regexec_cached(pattern, REG_EXTENDED, "at-once-1", 0, nullptr, 0), 0);
  struct Round {
    int threads;
    long compiles; // copies compiled in the round
  };
  const Round rounds[] = {
      {8, 7},   // one copy existed
      {70, 62}, // 8 existed: 56 more are kept (64 in all), 6 compiled for one call each
      {70, 6},  // 64 kept, 6 for one call each again
      {3, 0},
  };
  for (const Round &r : rounds) {
    SCOPED_TRACE(testing::Message() << r.threads << " threads");
    Hold hold(r.threads);
    regexec_hold = &hold;
    regcomp_calls = 0;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < r.threads; ++t)
      threads.emplace_back([&, t] {
        const std::string subject = "at-once-" + std::to_string(t);
        regmatch_t m[2];
        if (regexec_cached(pattern, REG_EXTENDED, subject.c_str(), 2, m, 0) != 0 ||
            m[1].rm_eo != long(subject.size()))
          wrong.fetch_add(1);
      });
    for (std::thread &th : threads)
      th.join();
    regexec_hold = nullptr;
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(hold.seen.size(), size_t(r.threads));
    EXPECT_EQ(regcomp_calls.load(), r.compiles);
  }
}

TEST_F(RegexCache, ExtremeFlagValuesAreDistinctKeysInOneConsistentOrder)
{
  // Flags that would overflow a subtraction (INT_MIN against INT_MAX).
  // regcomp ignores the bits it does not know, so all of them compile.
  const int flags[] = {INT_MIN, INT_MAX, 0, -1, 1, INT_MIN + 1, INT_MAX - 1, 2};
  const char *texts[] = {"k", "kk", "k*", "zz"};
  auto want = [](const char *t) { return strcmp(t, "zz") == 0 ? REG_NOMATCH : 0; };
  for (int round = 0; round < 2; ++round) {
    for (int f : flags)
      for (const char *t : texts)
        EXPECT_EQ(regexec_cached(t, f, "kk", 0, nullptr, 0), want(t))
            << "flags " << f << " text " << t << " round " << round;
    // Compiled in the first round only: every lookup finds its own entry.
    EXPECT_EQ(regcomp_calls, long(std::size(flags) * std::size(texts)));
  }
}

TEST_F(RegexCache, HitPathAllocatesAndCompilesNothingOfItsOwn)
{
  // Many entries, so the lookup probes a real index.
  std::vector<std::string> patterns;
  for (int i = 0; i < 200; ++i)
    patterns.push_back("hit-" + std::to_string(i) + "-([0-9]+)");
  regmatch_t m[2];
  for (const std::string &p : patterns)
    ASSERT_EQ(regexec_cached(p.c_str(), REG_EXTENDED, "hit-7-42", 2, m, 0),
              p == "hit-7-([0-9]+)" ? 0 : REG_NOMATCH);
  regcomp_calls = 0;

  // regexec may allocate internally: the cached call may allocate exactly
  // what a regexec on a precompiled pattern does, and nothing more. Two
  // patterns in turn, so that both a repeated call and an index probe count.
  const char *hit_patterns[] = {"hit-7-([0-9]+)", "hit-150-([0-9]+)"};
  const char *subjects[] = {"hit-7-42", "hit-150-42"};
  regex_t re[2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(regcomp(&re[i], hit_patterns[i], REG_EXTENDED), 0);
    // glibc builds match states lazily: run both forms once before counting.
    ASSERT_EQ(regexec(&re[i], subjects[i], 2, m, 0), 0);
    ASSERT_EQ(regexec_cached(hit_patterns[i], REG_EXTENDED, subjects[i], 2, m, 0), 0);
  }
  regcomp_calls = 0;
  long direct = 0;
  long cached = 0;
  for (int round = 0; round < 100; ++round) {
    int i = round / 2 % 2; // 0, 0, 1, 1, 0, 0, ...
    {
      vxtest::CountAllocations count;
      ASSERT_EQ(regexec(&re[i], subjects[i], 2, m, 0), 0);
      direct += count.count();
    }
    {
      vxtest::CountAllocations count;
      ASSERT_EQ(regexec_cached(hit_patterns[i], REG_EXTENDED, subjects[i], 2, m, 0), 0);
      cached += count.count();
    }
    EXPECT_EQ(m[1].rm_so, i == 0 ? 6 : 8);
    EXPECT_EQ(m[1].rm_eo, i == 0 ? 8 : 10);
  }
  for (regex_t &r : re)
    regfree(&r);
  EXPECT_EQ(cached, direct);
  EXPECT_EQ(regcomp_calls, 0);
}

// Lookups go through a hash index of blocks of 2048 entries, which hold
// texts under 40 bytes themselves. More entries than one block, short and
// long texts that share long prefixes, and one text under many flags: every
// key must still find its own entry, compiled once, whichever block holds it.
TEST_F(RegexCache, ManyEntriesEachFindTheirOwnPattern)
{
  struct Key {
    std::string text;
    int cflags;
  };
  std::vector<Key> keys;
  for (int i = 0; i < 3600; ++i)
    keys.push_back({"many-" + std::string(size_t(i % 45), 'p') + "-" + std::to_string(i) + "$",
                    REG_EXTENDED | (i % 3 == 0 ? REG_ICASE : 0)});
  for (int f = 0; f < 16; ++f)
    keys.push_back({"many-shared$", f & (REG_EXTENDED | REG_ICASE | REG_NEWLINE | REG_NOSUB)});
  auto subject = [](const Key &k) {
    std::string s = "x" + k.text;
    s.pop_back(); // the '$'
    return s;
  };
  for (int round = 0; round < 2; ++round) {
    long compiled_before = regcomp_calls;
    for (size_t i = 0; i < keys.size(); ++i) {
      const Key &k = keys[i];
      ASSERT_EQ(regexec_cached(k.text.c_str(), k.cflags, subject(k).c_str(), 0, nullptr, 0), 0)
          << k.text << " flags " << k.cflags;
      // A neighbour's subject ends differently and must not match this key.
      const Key &other = keys[(i + 1) % keys.size()];
      if (other.text != k.text) {
        ASSERT_EQ(regexec_cached(k.text.c_str(), k.cflags, subject(other).c_str(), 0, nullptr, 0),
                  REG_NOMATCH)
            << k.text << " against " << subject(other);
      }
    }
    // The 16 flag values give 16 entries: the flags are part of the key.
    EXPECT_EQ(regcomp_calls - compiled_before, round == 0 ? long(keys.size()) : 0);
  }
}

TEST_F(RegexCache, CompileErrorOnEveryCallAndNoEntry)
{
  for (int call = 1; call <= 3; ++call) {
    EXPECT_EQ(regexec_cached("un(balanced", REG_EXTENDED, "un(balanced", 0, nullptr, 0),
              REG_EPAREN);
    EXPECT_EQ(regexec_cached("un\\(balanced", 0, "unbalanced", 0, nullptr, 0), REG_EPAREN);
    EXPECT_EQ(regcomp_calls, 2 * call);
  }
  // A good pattern beside the failed ones is unaffected.
  EXPECT_EQ(regexec_cached("un.balanced", REG_EXTENDED, "un(balanced", 0, nullptr, 0), 0);
  EXPECT_EQ(regexec_cached("un.balanced", REG_EXTENDED, "un(balanced", 0, nullptr, 0), 0);
  EXPECT_EQ(regcomp_calls, 7);
}

TEST_F(RegexCache, OutOfMemoryGivesEspaceAndLeavesTheCacheAsItWas)
{
  // Entries that exist before, and must still be found afterwards.
  const char *old_patterns[] = {"oom-a", "oom-m", "oom-z"};
  for (const char *p : old_patterns)
    ASSERT_EQ(regexec_cached(p, 0, p, 0, nullptr, 0), 0);

  // Each way a new entry can fail for lack of memory: the k-th allocation
  // of the call (1: the entry with its text, 2: its compiled copy), and
  // regcomp itself.
  // The regcomp failure is simulated: when allocations inside it fail,
  // glibc 2.36's regcomp leaks and, for some patterns, frees twice.
  for (int step = 1; step <= 3; ++step) {
    SCOPED_TRACE(testing::Message() << "failing step " << step);
    const std::string text = "oom-new-" + std::to_string(step);
    const std::string subject = "is " + text + "?";
    auto *pattern = static_cast<char *>(malloc(text.size() + 1));
    ASSERT_NE(pattern, nullptr);
    memcpy(pattern, text.c_str(), text.size() + 1);
    regcomp_calls = 0;
    regmatch_t m[1];
    if (step <= 2) {
      vxtest::FailAllocation fail(step);
      EXPECT_EQ(regexec_cached(pattern, 0, subject.c_str(), 1, m, 0), REG_ESPACE);
      EXPECT_TRUE(fail.fired());
      EXPECT_EQ(regcomp_calls, 0);
    } else {
      regcomp_fails_with = REG_ESPACE;
      EXPECT_EQ(regexec_cached(pattern, 0, subject.c_str(), 1, m, 0), REG_ESPACE);
      regcomp_fails_with = 0;
      EXPECT_EQ(regcomp_calls, 1);
    }
    // The caller's text is gone: nothing in the cache may refer to it.
    memset(pattern, '#', text.size());
    free(pattern);

    // A later call with the same text starts afresh and works.
    regcomp_calls = 0;
    EXPECT_EQ(regexec_cached_over_dead_frames(text.c_str(), 0, subject.c_str(), 1, m, 0), 0);
    EXPECT_EQ(m[0].rm_so, 3);
    EXPECT_EQ(regexec_cached(text.c_str(), 0, "nothing", 1, m, 0), REG_NOMATCH);
    EXPECT_EQ(regcomp_calls, 1);
  }

  regcomp_calls = 0;
  for (const char *p : old_patterns)
    EXPECT_EQ(regexec_cached(p, 0, p, 0, nullptr, 0), 0);
  EXPECT_EQ(regcomp_calls, 0);
}

// glibc's regexec reports lack of memory as "no match" and may leave the
// compiled pattern unable to match afterwards. Each allocation of a cached
// pattern's regexec failed in turn: the call gives 12, and the next one,
// compiling afresh, matches. A caller's errno survives the calls that work.
TEST_F(RegexCache, OutOfMemoryInsideRegexecIsReportedAndDoesNotStick)
{
  const char *pattern = "oom-exec-(b+)(c)";
  const char *subject = "x oom-exec-bbc";
  regmatch_t m[3];
  ASSERT_EQ(regexec_cached(pattern, REG_EXTENDED, subject, 3, m, 0), 0);
  long failed = 0;
  for (long k = 1;; ++k) {
    SCOPED_TRACE(testing::Message() << "allocation " << k);
    regcomp_calls = 0;
    int r;
    bool fired;
    {
      vxtest::FailAllocation fail(k);
      r = regexec_cached(pattern, REG_EXTENDED, subject, 3, m, 0);
      fired = fail.fired();
    }
    if (!fired) {
      EXPECT_EQ(r, 0);
      break;
    }
    ++failed;
    EXPECT_EQ(r, REG_ESPACE);
    errno = EDOM;
    EXPECT_EQ(regexec_cached(pattern, REG_EXTENDED, subject, 3, m, 0), 0);
    EXPECT_EQ(errno, EDOM);
    EXPECT_EQ(m[1].rm_so, 11);
    EXPECT_EQ(m[2].rm_eo, 14);
    EXPECT_EQ(regcomp_calls, 1); // compiled afresh, once
    ASSERT_LT(k, 100);
  }
  EXPECT_GT(failed, 0); // regexec does allocate here, so the test saw failures
}

// regcomp reads the character classes and collation of the calling thread's
// locale: a pattern first used in one locale must not keep that meaning in
// another. Every call must equal a direct regcomp + regexec in the locale
// current at the call, set with setlocale or with the thread's uselocale.
struct LocaleCase {
  const char *pattern;
  const char *string;
};

// A direct regcomp + regexec in the current locale; the match span in *m.
int direct_in_current_locale(const LocaleCase &c, regmatch_t *m)
{
  return direct_match({c.pattern, REG_EXTENDED, c.string, 0, 1}, m);
}

void expect_like_direct(const LocaleCase &c, const char *where)
{
  SCOPED_TRACE(testing::Message() << where << ": \"" << c.pattern << "\"");
  regmatch_t want[1] = {{-7, -7}}, got[1] = {{-7, -7}};
  const int rc = direct_in_current_locale(c, want);
  EXPECT_EQ(regexec_cached(c.pattern, REG_EXTENDED, c.string, 1, got, 0), rc);
  EXPECT_EQ(got[0].rm_so, want[0].rm_so);
  EXPECT_EQ(got[0].rm_eo, want[0].rm_eo);
}

TEST_F(RegexCache, EachLocaleGetsItsOwnCompiledPattern)
{
  // "a", U+00E9 in UTF-8 (two bytes), "c": one character, or two bytes.
  const LocaleCase c{"a[^ab]c", "a\xc3\xa9"
                                "c"};
  locale_t utf8 = newlocale(LC_ALL_MASK, "C.UTF-8", nullptr);
  if (utf8 == nullptr)
    GTEST_SKIP() << "no C.UTF-8 locale on this machine";
  regmatch_t m[1];
  ASSERT_EQ(direct_in_current_locale(c, m), REG_NOMATCH); // the C locale
  expect_like_direct(c, "C");
  regcomp_calls = 0;

  // The thread's own locale.
  locale_t before = uselocale(utf8);
  ASSERT_EQ(direct_in_current_locale(c, m), 0);
  EXPECT_EQ(m[0].rm_eo, 4);
  regcomp_calls = 0;
  expect_like_direct(c, "uselocale C.UTF-8");
  expect_like_direct(c, "uselocale C.UTF-8, again");
  EXPECT_EQ(regcomp_calls, 3); // the two direct ones, and one cached compile
  uselocale(before);
  regcomp_calls = 0;
  expect_like_direct(c, "back in C");
  EXPECT_EQ(regcomp_calls, 1); // the C entry is still there

  // The global locale, through setlocale; and LC_COLLATE alone is part of
  // the key too.
  ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
  regcomp_calls = 0;
  expect_like_direct(c, "setlocale C.UTF-8");
  EXPECT_EQ(regcomp_calls, 1);
  ASSERT_NE(setlocale(LC_CTYPE, "C"), nullptr);
  regcomp_calls = 0;
  expect_like_direct(c, "LC_CTYPE C, LC_COLLATE C.UTF-8");
  EXPECT_EQ(regcomp_calls, 2);
  ASSERT_NE(setlocale(LC_ALL, "C"), nullptr);
  regcomp_calls = 0;
  expect_like_direct(c, "setlocale C");
  EXPECT_EQ(regcomp_calls, 1);
  freelocale(utf8);
}

// A thread remembers the global locale between its calls; a setlocale in
// another thread must still reach its next call, and a locale of its own
// (uselocale) must win over the remembered one.
TEST_F(RegexCache, ARememberedGlobalLocaleFollowsSetlocaleInAnotherThread)
{
  const LocaleCase c{"a[^ab]c", "a\xc3\xa9"
                                "c"};
  if (setlocale(LC_ALL, "C.UTF-8") == nullptr)
    GTEST_SKIP() << "no C.UTF-8 locale on this machine";
  ASSERT_NE(setlocale(LC_ALL, "C"), nullptr);
  std::mutex mu;
  std::condition_variable cv;
  int step = 0;
  std::thread worker([&] {
    expect_like_direct(c, "worker in C");
    expect_like_direct(c, "worker in C, again");
    {
      std::unique_lock<std::mutex> lock(mu);
      step = 1;
      cv.notify_all();
      cv.wait(lock, [&] { return step == 2; });
    }
    expect_like_direct(c, "worker, after setlocale C.UTF-8 in the main thread");
    locale_t own = newlocale(LC_ALL_MASK, "C", nullptr);
    ASSERT_NE(own, nullptr);
    locale_t global = uselocale(own);
    expect_like_direct(c, "worker, uselocale C");
    uselocale(global);
    freelocale(own);
    expect_like_direct(c, "worker, back in the global C.UTF-8");
  });
  {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return step == 1; });
    EXPECT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
    step = 2;
    cv.notify_all();
  }
  worker.join();
  setlocale(LC_ALL, "C");
}

// A legacy single-byte locale, built with localedef into a private
// directory and set as the global locale: there U+00E9 is the one byte 0xE9,
// a letter, where C and C.UTF-8 see no letter at all. (setlocale, not
// newlocale: glibc 2.36's newlocale leaks the list it makes of LOCPATH.)
TEST_F(RegexCache, LegacyLocaleGetsItsOwnCompiledPattern)
{
  const LocaleCase c{"^[[:alpha:]]$", "\xe9"};
  regmatch_t m[1];
  ASSERT_EQ(direct_in_current_locale(c, m), REG_NOMATCH);
  expect_like_direct(c, "C"); // first used in C

  char dir[] = "/tmp/vemox-locale-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/de_DE.ISO-8859-1";
  const std::string cmd = "localedef -f ISO-8859-1 -i de_DE " + path + " >/dev/null 2>&1";
  bool loaded = false;
  if (system(cmd.c_str()) == 0) {
    setenv("LOCPATH", dir, 1);
    loaded = setlocale(LC_ALL, "de_DE.ISO-8859-1") != nullptr;
    unsetenv("LOCPATH");
  }
  (void)system(("rm -rf " + std::string(dir)).c_str());
  if (!loaded)
    GTEST_SKIP() << "localedef could not build de_DE.ISO-8859-1 (no localedef or "
                    "no locale sources on this machine)";

  ASSERT_EQ(direct_in_current_locale(c, m), 0);
  expect_like_direct(c, "ISO-8859-1");
  expect_like_direct(c, "ISO-8859-1, again");
  setlocale(LC_ALL, "C");
  expect_like_direct(c, "back in C");
}

// The test locales of the build tree (see make_test_locales.cmake): vx_VX
// in directory a (ISO-8859-1) and in directory b (ISO-8859-8). Sets the
// global locale to `dir`'s vx_VX; false when it is missing.
bool set_test_locale(const char *dir)
{
  const std::string path = std::string(VEMOX_TEST_LOCALES) + "/" + dir;
  if (setlocale(LC_ALL, "C") == nullptr)
    return false;
  setenv("LOCPATH", path.c_str(), 1);
  const bool ok = setlocale(LC_ALL, "vx_VX") != nullptr;
  unsetenv("LOCPATH");
  return ok;
}

// A cached call against a direct regcomp + regexec in the calling thread;
// returns the direct result.
int expect_cached_like_direct(const MatchCase &c, const char *where)
{
  SCOPED_TRACE(testing::Message() << where << ": \"" << c.pattern << "\" cflags " << c.cflags);
  regmatch_t want[1] = {{-7, -7}}, got[1] = {{-7, -7}};
  const int rc = direct_match(c, want);
  EXPECT_EQ(regexec_cached(c.pattern, c.cflags, c.string, c.nmatch, got, c.eflags), rc);
  EXPECT_EQ(got[0].rm_so, want[0].rm_so);
  EXPECT_EQ(got[0].rm_eo, want[0].rm_eo);
  return rc;
}

// glibc sets a thread's character tables when the thread starts and at its
// uselocale calls; a setlocale in another thread leaves them as they were,
// while the names and the data regcomp reads otherwise are the new
// locale's. Such a thread compiles character classes differently from one
// that has the new tables, under the same names: each must get its own
// compile, whichever thread compiles first.
TEST_F(RegexCache, AThreadWithTablesFromBeforeASetlocaleGetsItsOwnCompile)
{
  // 0xC9 is É in ISO-8859-1: a letter, upper case.
  const MatchCase compiled_first_by_worker{"^[[:upper:]]$", REG_EXTENDED, "\xc9", 0, 1};
  const MatchCase compiled_first_by_main{"^[[:alpha:]]$", REG_EXTENDED, "\xc9", 0, 1};
  ASSERT_NE(setlocale(LC_ALL, "C"), nullptr);
  std::mutex mu;
  std::condition_variable cv;
  int step = 0;
  auto advance = [&](std::unique_lock<std::mutex> &lock, int to) {
    step = to;
    cv.notify_all();
    cv.wait(lock, [&] { return step == to + 1 || step == 99; });
  };
  bool stale = false;
  int worker_rc[2] = {-1, -1}, main_rc[2] = {-1, -1};
  std::thread worker([&] {
    std::unique_lock<std::mutex> lock(mu);
    const void *tables_before = *__ctype_b_loc(); // the C locale's
    advance(lock, 1);                             // the main thread sets the new locale
    // (Step 99 here: the main thread could not load the locale.)
    stale = step != 99 && *__ctype_b_loc() == tables_before;
    if (stale) {
      worker_rc[0] = expect_cached_like_direct(compiled_first_by_worker, "stale worker, first");
      advance(lock, 3);
      worker_rc[1] = expect_cached_like_direct(compiled_first_by_main, "stale worker, second");
      expect_cached_like_direct(compiled_first_by_worker, "stale worker, again");
    }
    step = 99;
    cv.notify_all();
  });
  bool loaded;
  {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return step == 1; });
    loaded = set_test_locale("a");
    if (!loaded) {
      step = 99;
      cv.notify_all();
    } else {
      advance(lock, 2);
      if (step == 3) {
        main_rc[1] = expect_cached_like_direct(compiled_first_by_main, "main, first");
        step = 4;
        cv.notify_all();
      }
      cv.wait(lock, [&] { return step == 99; });
    }
  }
  worker.join();
  if (loaded && stale) {
    main_rc[0] = expect_cached_like_direct(compiled_first_by_worker, "main, second");
    expect_cached_like_direct(compiled_first_by_main, "main, again");
    // The two threads do see the patterns differently: the test told them apart.
    EXPECT_NE(main_rc[0], worker_rc[0]);
    EXPECT_NE(main_rc[1], worker_rc[1]);
  }
  setlocale(LC_ALL, "C");
  if (!loaded)
    GTEST_SKIP() << "localedef could not build the ISO-8859-1 test locale on this machine";
  if (!stale)
    GTEST_SKIP() << "this C library gives every thread the new tables at setlocale";
}

// Two locales of one name from two LOCPATH directories: 0xC9 is a letter in
// the first and no character in the second. Each gets its own compile.
TEST_F(RegexCache, TwoLocalesOfOneNameGetTheirOwnCompiles)
{
  const MatchCase c{"^[[:alpha:]]$", REG_EXTENDED, "\xc9", 0, 1};
  int rc[3];
  const char *dirs[] = {"a", "b", "a"};
  for (int i = 0; i < 3; ++i) {
    if (!set_test_locale(dirs[i])) {
      setlocale(LC_ALL, "C");
      GTEST_SKIP() << "localedef could not build the test locales on this machine";
    }
    rc[i] = expect_cached_like_direct(c, dirs[i]);
  }
  EXPECT_NE(rc[0], rc[1]); // the directories' locales differ
  EXPECT_EQ(rc[0], rc[2]);
  setlocale(LC_ALL, "C");
}

} // namespace

// SPDX-License-Identifier: BSD-2-Clause
// Allocation-failure sweep: every allocating call is run once per allocation
// it makes, with exactly that allocation failing, and must give its
// documented out-of-memory outcome without leaking. The leak half of the
// check is the sanitizer build's LeakSanitizer and the valgrind run.
#include "vemox-string.h"

#include "alloc_fail.h"

#include <gtest/gtest.h>

#include <regex.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// No call of the library comes near this many allocations; a sweep that
// gets here has lost its way.
constexpr long kMaxPoints = 1000;

// Calls run(k) for k = 1, 2, ... until it reports that its k-th allocation
// did not happen; returns the number of allocation points (that k - 1).
template <class Run>
long sweep(Run run)
{
  long k = 1;
  while (run(k)) {
    if (++k > kMaxPoints) {
      ADD_FAILURE() << "no end to the allocations";
      break;
    }
  }
  return k - 1;
}

// For calls whose every allocation failure is fatal: counts the points here,
// then fails point k in a death-test child, which must die with
// reports[k - 1]; with point n + 1 armed the call completes and gives `want`.
template <class Call, class R>
void sweep_fatal(const char *name, Call call, R want, const std::vector<const char *> &reports)
{
  long n;
  {
    vxtest::CountAllocations count;
    EXPECT_EQ(call(), want) << name;
    n = count.count();
  }
  ASSERT_EQ(n, long(reports.size())) << name;
  long k = 1;
  for (const char *report : reports) {
    EXPECT_DEATH(
        {
          vxtest::FailAllocation fail(k);
          call();
        },
        report)
        << name << ", allocation " << k;
    ++k;
  }
  R got;
  bool fired;
  {
    vxtest::FailAllocation fail(k);
    got = call();
    fired = fail.fired();
  }
  EXPECT_FALSE(fired) << name;
  EXPECT_EQ(got, want) << name;
}

// ---------------------------------------------------------------------------
// Functions that return a heap string: null on failure, and the arguments
// handed over are released on the failure path as on the success path.

enum : unsigned { kNone = 0, kA = 1, kB = 2 }; // arguments still the caller's

struct HeapCase {
  const char *name;
  const char *a, *b; // each run gets fresh heap copies; null stays null
  char *(*call)(char *a, char *b);
  unsigned kept_on_failure, kept_on_success;
  const char *want; // the successful run's text
  long points;
};

const HeapCase kHeapCases[] = {
    {"strdupf", nullptr, nullptr, [](char *, char *) { return strdupf("%s=%d", "x", 42); }, kNone,
     kNone, "x=42", 1},
    {"strdup2", "ab", "cd", [](char *a, char *b) { return strdup2(a, b); }, kA | kB, kA | kB,
     "abcd", 1},
    {"strcombine keep", "ab", "cd", [](char *a, char *b) { return strcombine(a, b, 0); }, kA | kB,
     kB, "abcd", 1},
    {"strcombine take", "ab", "cd", [](char *a, char *b) { return strcombine(a, b, 1); }, kNone,
     kNone, "abcd", 1},
    {"strcombine take, null first", nullptr, "cd",
     [](char *a, char *b) { return strcombine(a, b, 1); }, kNone, kNone, "cd", 1},
    {"strredup2", "ab", "cd", [](char *a, char *b) { return strredup2(a, b); }, kNone, kNone,
     "abcd", 1},
    {"strredup2 of two nulls", nullptr, nullptr, [](char *a, char *b) { return strredup2(a, b); },
     kNone, kNone, "", 1},
    // One null argument: the other is the result itself, so nothing to fail.
    {"strredup2, null second", "ab", nullptr, [](char *a, char *b) { return strredup2(a, b); },
     kNone, kNone, "ab", 0},
    {"strlower copy", "AbC", nullptr, [](char *a, char *) { return strlower(a, 0); }, kA, kA, "abc",
     1},
    {"strupper copy", "AbC", nullptr, [](char *a, char *) { return strupper(a, 0); }, kA, kA, "ABC",
     1},
    {"cgetstr_entity_escape", ":^x", nullptr,
     [](char *a, char *) { return cgetstr_entity_escape(a); }, kA, kA, "\\c\\^x", 1},
};

char *heap_copy(const char *s)
{
  return s != nullptr ? strdup(s) : nullptr;
}

TEST(AllocSweep, HeapStrings)
{
  for (const HeapCase &c : kHeapCases) {
    long points = sweep([&](long k) {
      char *a = heap_copy(c.a);
      char *b = heap_copy(c.b);
      char *r;
      bool fired;
      {
        vxtest::FailAllocation fail(k);
        r = c.call(a, b);
        fired = fail.fired();
      }
      if (fired)
        EXPECT_EQ(r, nullptr) << c.name << ", allocation " << k;
      else
        EXPECT_STREQ(r, c.want) << c.name;
      unsigned kept = fired ? c.kept_on_failure : c.kept_on_success;
      if (kept & kA)
        free(a);
      if (kept & kB)
        free(b);
      free(r);
      return fired;
    });
    EXPECT_EQ(points, c.points) << c.name;
  }
}

// ---------------------------------------------------------------------------
// String lists: a new node is null on failure; the split arena's growth and
// the heap working copy of a long string in the arena are fatal.

const char *const kArenaReport = "str_list:258: str_list_split: Assertion `tmp' failed";
const char *const kCopyReport = "str_list:189: str_list_splitr: Assertion `input_str' failed";

TEST(AllocSweepDeathTest, StrList)
{
  long points = sweep([](long k) {
    str_list *node;
    bool fired;
    {
      vxtest::FailAllocation fail(k);
      node = str_list_new("abc");
      fired = fail.fired();
    }
    if (fired)
      EXPECT_EQ(node, nullptr);
    else
      EXPECT_STREQ(node->string, "abc");
    free(node);
    return fired;
  });
  EXPECT_EQ(points, 1);

  // A string of 1024 characters or more that lies in the arena is read from
  // a heap working copy.
  alignas(void *) static char arena[4096];
  char *text = arena + 3000;
  memset(text, 'x', 1024);
  text[500] = ',';
  text[1024] = '\0';
  str_list *head = nullptr;
  sweep_fatal("str_list_splitr",
              [&] { return str_list_splitr(&head, arena, sizeof arena, text, ",", 0); }, size_t(0),
              {kCopyReport});

  // Each call splits a longer single field than any before it in this
  // process, so the library's arena must grow every time.
  std::string field(16384, 'y');
  size_t len = 9000;
  sweep_fatal("str_list_split",
              [&] {
                len += 64;
                const char *s = field.c_str() + field.size() - len;
                return str_list_split(&head, s, ",", 0) == 0 && head != nullptr &&
                       head->link == nullptr && strlen(head->string) == len;
              },
              true, {kArenaReport});
}

// ---------------------------------------------------------------------------
// String buffer: every growth, the first move to the heap as well as later
// resizes, stops the process when memory runs out.

const char *const kGrowReport = "str_buf:[0-9]+: sbuf_grow_end: Assertion `p' failed";

// Texts for the appends, made before any allocation is armed.
const std::string kText100(100, 'a');
const std::string kText300(300, 'b');
const std::string kText500(500, 'c');
const std::string kText2000(2000, 'd');

struct SbufCase {
  const char *name;
  size_t (*run)(); // a fresh buffer through its growths; the final length
  size_t want_len;
  long points;
};

// A small inline area, so the first append leaves it.
constexpr size_t kStorage = sizeof(sbuf) + 16;

const SbufCase kSbufCases[] = {
    {"appends, then a capacity request",
     [] {
       alignas(sbuf) unsigned char storage[kStorage];
       sbuf *sb;
       sbuf_init_buf(&sb, storage, sizeof storage);
       sbuf_append(sb, "%s", kText100.c_str()); // to the heap
       sbuf_append(sb, "%s", kText300.c_str()); // resize
       sbuf_make_size(sb, sb->size + 1000);     // resize
       size_t len = sbuf_len(sb);
       sbuf_free(sb);
       return len;
     },
     400, 3},
    {"a capacity request, then appends",
     [] {
       alignas(sbuf) unsigned char storage[kStorage];
       sbuf *sb;
       sbuf_init_buf(&sb, storage, sizeof storage);
       sbuf_make_size(sb, 1000);                 // to the heap
       sbuf_append(sb, "%s", kText2000.c_str()); // resize
       sbuf_cpy(sb, kText500.c_str());           // reset, then to the heap again
       size_t len = sbuf_len(sb);
       sbuf_free(sb);
       return len;
     },
     500, 3},
};

TEST(AllocSweepDeathTest, Sbuf)
{
  for (const SbufCase &c : kSbufCases) {
    sweep_fatal(c.name, c.run, c.want_len,
                std::vector<const char *>(size_t(c.points), kGrowReport));
  }
}

// ---------------------------------------------------------------------------
// Pattern cache. The first call with a new pattern allocates, in order, the
// cache's own two blocks (the entry with its text, the compiled copy), then
// regcomp's, then regexec's. A failure of the cache's own or of regcomp
// gives 12 and leaves the cache as it was. One inside regexec, which glibc
// reports as a plain "no match" and after which the compiled pattern may
// never match again, gives 12 as well and retires that compiled copy: the
// later call compiles the pattern afresh and matches. Of regcomp's allocations only the first is
// failed: glibc's regcomp mishandles several later ones (2.36 leaks blocks of
// its initial state and frees one block twice), findings that are not ours.

constexpr long kCacheOwn = 2;

// A new pattern per run, all of one shape, and a text it matches.
std::string pattern(long n)
{
  return "q" + std::to_string(1000 + n) + "=(b+)c";
}
std::string subject(long n)
{
  return "xq" + std::to_string(1000 + n) + "=bbbc";
}
bool matched(const regmatch_t *m)
{
  return m[0].rm_so == 1 && m[0].rm_eo == 11 && m[1].rm_so == 7 && m[1].rm_eo == 10;
}

template <class F>
long allocations_of(F f)
{
  vxtest::CountAllocations count;
  f();
  return count.count();
}

TEST(AllocSweep, RegexCache)
{
  const std::string p0 = pattern(0), s0 = subject(0);
  regex_t re;
  regmatch_t m[2];
  int rc_compile = -1, rc_match = -1, rc_cached = -1;
  long compile = allocations_of([&] { rc_compile = regcomp(&re, p0.c_str(), REG_EXTENDED); });
  ASSERT_EQ(rc_compile, 0);
  long match = allocations_of([&] { rc_match = regexec(&re, s0.c_str(), 2, m, 0); });
  regfree(&re);
  long total = allocations_of(
      [&] { rc_cached = regexec_cached(p0.c_str(), REG_EXTENDED, s0.c_str(), 2, m, 0); });
  EXPECT_EQ(rc_match, 0);
  EXPECT_EQ(rc_cached, 0);
  ASSERT_EQ(total, kCacheOwn + compile + match);

  long points = sweep([&](long k) {
    if (k > kCacheOwn + 1 && k <= kCacheOwn + compile)
      return true; // inside regcomp, see above
    const std::string p = pattern(k), s = subject(k);
    char *text = strdup(p.c_str()); // gone before the later call
    int r;
    bool fired;
    {
      vxtest::FailAllocation fail(k);
      r = regexec_cached(text, REG_EXTENDED, s.c_str(), 2, m, 0);
      fired = fail.fired();
    }
    free(text);
    if (!fired) {
      EXPECT_EQ(r, 0);
      EXPECT_TRUE(matched(m));
      return false;
    }
    // Every failure leaves no entry behind: the later call compiles afresh
    // and matches.
    int want = REG_ESPACE;
    if (k > kCacheOwn + compile) {
      // regexec's: 12 wherever a direct regexec failing the same allocation
      // misses the match, else what that regexec gives.
      regex_t direct;
      EXPECT_EQ(regcomp(&direct, p.c_str(), REG_EXTENDED), 0);
      int rc;
      {
        vxtest::FailAllocation fail(k - kCacheOwn - compile);
        rc = regexec(&direct, s.c_str(), 2, m, 0);
      }
      regfree(&direct);
      if (rc != REG_NOMATCH)
        want = rc;
    }
    EXPECT_EQ(r, want) << "allocation " << k;
    regmatch_t later[2];
    EXPECT_EQ(regexec_cached(p.c_str(), REG_EXTENDED, s.c_str(), 2, later, 0), 0)
        << "allocation " << k;
    EXPECT_TRUE(matched(later)) << "allocation " << k;
    return true;
  });
  EXPECT_EQ(points, total);
}

} // namespace

// SPDX-License-Identifier: BSD-2-Clause
// Every family called from many threads at once. Each thread checks every
// result against the answer a single thread got for the same input before
// the threads started; the per-thread result areas are checked again after
// the thread's other calls, since a result stays valid until the same thread
// calls the same function again. The pattern cache sees new patterns, hits
// on shared ones and compile failures interleaved across the threads. Run it
// under ThreadSanitizer (scripts/test tsan) to see the races, if any.
#include "vemox-string.h"

#include <gtest/gtest.h>

#include "alloc_fail.h"
#include "fixtures.h"

#include <pthread.h>
#include <regex.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 16;
constexpr int kVariants = 8; // inputs per function; thread t, round r takes (t + r) % 8
constexpr int kRounds = 200;

// One input of every function, and the single-threaded answers.
struct Variant {
  std::vector<uint8_t> bytes; // for the dump and the printable rendering
  std::string names;          // ','-separated domain names
  std::string csv;            // text to split; some longer than the 8192-byte arena
  std::string text;           // for strcreplace, the escapes, Base32 and the buffer

  std::string dump, printable, replaced, encoded, decoded, escaped, base32, formatted;
  std::vector<std::string> fields;
};

std::vector<Variant> make_variants()
{
  std::vector<Variant> vs(kVariants);
  for (int v = 0; v < kVariants; ++v) {
    Variant &x = vs[size_t(v)];
    x.bytes = vxfix::random_bytes(size_t(40 + 97 * v), uint64_t(v) + 1);
    for (int n = 0; n <= v; ++n)
      x.names += (n ? "," : "") + std::string("h") + std::to_string(v * 10 + n) + ".example.org";
    const size_t fields = v % 2 ? 2000 : size_t(5 + v);
    for (size_t f = 0; f < fields; ++f)
      x.csv += (f ? "," : "") + std::string(" f") + std::to_string(v) + "-" + std::to_string(f);
    x.text = "v" + std::to_string(v) + "-a.b\tc\n\"d\"\\-" + std::string(size_t(v) * 9, 'x');

    x.dump = stream_bin2ascii_sep(x.bytes.data(), x.bytes.size(), ":");
    x.printable = snstrprintable(nullptr, 0, x.bytes.data(), x.bytes.size());
    x.replaced = strcreplace(nullptr, 0, x.text.c_str(), "-.", '_');
    uint32_t len = 0;
    const unsigned char *enc = string_encode_rfc1035(x.names.c_str(), ",", &len);
    x.encoded.assign(reinterpret_cast<const char *>(enc), len);
    x.decoded = string_decode_rfc1035(x.encoded.data(), x.encoded.size(), ",");
    str_list *head = nullptr;
    str_list_split(&head, x.csv.c_str(), ",", STR_LIST_TRIM);
    for (const str_list *n = head; n != nullptr; n = n->link)
      x.fields.emplace_back(n->string);
    char out[4096];
    strescape(out, sizeof out, x.text.c_str());
    x.escaped = out;
    x.base32.assign(out, size_t(string_encode32(x.text.data(), x.text.size(), out, sizeof out)));
    char *f = strdupf("%s|%d", x.text.c_str(), v);
    x.formatted = f;
    free(f);
  }
  return vs;
}

struct Failures {
  std::atomic<long> count{0};
  void note() { count.fetch_add(1, std::memory_order_relaxed); }
};

// Patterns of the cache: kShared ones every thread uses, and new ones each
// thread adds as it goes; one pattern that never compiles.
constexpr int kShared = 32;
std::string shared_pattern(int k)
{
  return "^s" + std::to_string(k) + "-([0-9]+)$";
}
std::string own_pattern(int t, int r)
{
  return "^t" + std::to_string(t) + "r" + std::to_string(r) + "=(x+)$";
}

void worker(int t, const std::vector<Variant> &vs, Failures &bad)
{
  for (int r = 0; r < kRounds; ++r) {
    const Variant &x = vs[size_t((t + r) % kVariants)];
    const Variant &y = vs[size_t((t + r + 3) % kVariants)];

    // The five fixed areas: taken now, checked again after the other calls.
    const char *dump = stream_bin2ascii_sep(x.bytes.data(), x.bytes.size(), ":");
    const char *printable = snstrprintable(nullptr, 0, x.bytes.data(), x.bytes.size());
    const char *replaced = strcreplace(nullptr, 0, x.text.c_str(), "-.", '_');
    uint32_t len = 0;
    const unsigned char *enc = string_encode_rfc1035(x.names.c_str(), ",", &len);
    const char *decoded = string_decode_rfc1035(y.encoded.data(), y.encoded.size(), ",");

    // The split arena, sometimes past its built-in size.
    str_list *head = nullptr;
    if (str_list_split(&head, x.csv.c_str(), ",", STR_LIST_TRIM) != 0)
      bad.note();
    size_t i = 0;
    for (const str_list *n = head; n != nullptr; n = n->link, ++i)
      if (i >= x.fields.size() || x.fields[i] != n->string)
        bad.note();
    if (i != x.fields.size())
      bad.note();

    // The cache: a shared hit, a new entry, and a failed compile.
    const int k = (t * 7 + r) % kShared;
    const std::string subject = "s" + std::to_string(k) + "-" + std::to_string(r);
    regmatch_t m[2];
    if (regexec_cached(shared_pattern(k).c_str(), REG_EXTENDED, subject.c_str(), 2, m, 0) != 0 ||
        m[1].rm_so != long(subject.find('-') + 1))
      bad.note();
    if (regexec_cached(shared_pattern(k).c_str(), REG_EXTENDED, "nope", 0, nullptr, 0) !=
        REG_NOMATCH)
      bad.note();
    if (r % 4 == 0 &&
        regexec_cached(own_pattern(t, r).c_str(), REG_EXTENDED, "=xxx", 2, m, 0) != REG_NOMATCH)
      bad.note();
    if (r % 4 == 1) {
      const std::string p = own_pattern(t, r - 1), s = p.substr(1, p.size() - 7) + "=xx";
      if (regexec_cached(p.c_str(), REG_EXTENDED, s.c_str(), 2, m, 0) != 0 ||
          m[1].rm_eo != long(s.size()))
        bad.note();
    }
    if (r % 8 == 5 && regexec_cached("(unbalanced", REG_EXTENDED, "x", 0, nullptr, 0) != REG_EPAREN)
      bad.note();

    // Families without library state, on the same inputs.
    char out[4096];
    if (strescape(out, sizeof out, x.text.c_str()) != 0 || x.escaped != out)
      bad.note();
    const int n32 = string_encode32(x.text.data(), x.text.size(), out, sizeof out);
    if (x.base32 != std::string(out, size_t(n32)))
      bad.note();
    char *f = strdupf("%s|%d", x.text.c_str(), (t + r) % kVariants);
    if (f == nullptr || x.formatted != f)
      bad.note();
    free(f);
    alignas(sbuf) char storage[128];
    sbuf *sb;
    sbuf_init_buf(&sb, storage, sizeof storage);
    sbuf_printf(sb, "%s|%d", x.text.c_str(), (t + r) % kVariants);
    if (x.formatted != sbuf_str(sb))
      bad.note();
    sbuf_free(sb);

    // The areas still hold this thread's results, whatever the others did.
    if (x.dump != dump || x.printable != printable || x.replaced != replaced ||
        x.encoded != std::string(reinterpret_cast<const char *>(enc), len) || y.decoded != decoded)
      bad.note();
  }
}

TEST(Threads, EveryFamilyFromSixteenThreadsAgreesWithOneThread)
{
  for (int k = 0; k < kShared; k += 2) // half the shared patterns exist before
    ASSERT_EQ(regexec_cached(shared_pattern(k).c_str(), REG_EXTENDED, "x", 0, nullptr, 0),
              REG_NOMATCH);
  const std::vector<Variant> vs = make_variants();
  Failures bad;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back(worker, t, std::cref(vs), std::ref(bad));
  for (std::thread &th : threads)
    th.join();
  EXPECT_EQ(bad.count.load(), 0);
}

// A thread's result areas are its own: one thread's result survives any
// number of calls of the same functions in another thread.
TEST(Threads, AResultSurvivesOtherThreadsCalls)
{
  const char *mine = stream_bin2ascii_sep("\x01\x02", 2, "-");
  const char *decoded = string_decode_rfc1035("\x01"
                                              "a\x00",
                                              3, ",");
  str_list *head = nullptr;
  ASSERT_EQ(str_list_split(&head, "one,two", ",", 0), 0u);
  std::thread other([] {
    for (int i = 0; i < 100; ++i) {
      stream_bin2ascii_sep("\xff\xfe\xfd", 3, ":");
      string_decode_rfc1035("\x01"
                            "b\x00",
                            3, ",");
      str_list *h = nullptr;
      str_list_split(&h, std::string(10000, ',').c_str(), ",", 0);
    }
  });
  other.join();
  EXPECT_STREQ(mine, "01-02");
  EXPECT_STREQ(decoded, "a");
  ASSERT_NE(head, nullptr);
  EXPECT_STREQ(head->string, "one");
  ASSERT_NE(head->link, nullptr);
  EXPECT_STREQ(head->link->string, "two");
}

// Why a fork test is skipped in this build, or null. Under a sanitizer the
// runtime's allocator keeps its own lock across fork(): a child can hang
// inside malloc when another thread was allocating at the fork (the
// children here compile, so allocate; under ThreadSanitizer about one run
// in six of the test with threads inside regexec hangs that way).
const char *fork_skip_reason()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return "the sanitizer runtime's allocator keeps its own lock across fork(): a child can hang "
         "inside malloc when another thread was allocating";
#else
  const char *preload = getenv("LD_PRELOAD");
  if (preload != nullptr && strstr(preload, "vgpreload") != nullptr)
    return "under valgrind this test's forks and children do not finish in time";
  return nullptr;
#endif
}

// Forks `children` times while the busy threads run; each child runs
// `child` under a watchdog (a lock left held in the child would hang it)
// and exits with its verdict.
template <class F>
void fork_children(int children, F child)
{
  for (int i = 0; i < children; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      alarm(10);
      _exit(child(i) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "child " << i << ": status " << status;
  }
}

// fork() while other threads are inside regexec_cached, adding patterns:
// the child can still use the cache, old entries and new ones.
TEST(Threads, ForkWhileOtherThreadsAddPatternsLeavesAWorkingChild)
{
  if (const char *why = fork_skip_reason())
    GTEST_SKIP() << why;
  std::atomic<bool> stop{false};
  std::vector<std::thread> busy;
  for (int t = 0; t < 4; ++t)
    busy.emplace_back([t, &stop] {
      for (int r = 0; !stop.load(); ++r)
        regexec_cached(("^fork" + std::to_string(t) + "-" + std::to_string(r)).c_str(),
                       REG_EXTENDED, "fork", 0, nullptr, 0);
    });
  fork_children(20, [](int i) {
    return regexec_cached("^fork0-0$", REG_EXTENDED, "fork0-0", 0, nullptr, 0) == 0 &&
           regexec_cached(("^child" + std::to_string(i)).c_str(), 0, "child", 0, nullptr, 0) ==
               REG_NOMATCH;
  });
  stop = true;
  for (std::thread &th : busy)
    th.join();
}

// fork() while other threads are inside regexec on the very pattern the
// child then uses: the compiled copies they hold may be locked inside the C
// library, so the child must match on a copy of its own.
TEST(Threads, ForkWhileOtherThreadsMatchTheSamePatternLeavesAWorkingChild)
{
  if (const char *why = fork_skip_reason())
    GTEST_SKIP() << why;
  const char *pattern = "^(a+)b*(c?)x$";
  const std::string long_subject = std::string(20000, 'a') + "y"; // a long match that fails
  std::atomic<bool> stop{false};
  std::atomic<long> calls{0};
  std::vector<std::thread> busy;
  for (int t = 0; t < 4; ++t)
    busy.emplace_back([&] {
      regmatch_t m[3];
      while (!stop.load()) {
        regexec_cached(pattern, REG_EXTENDED, long_subject.c_str(), 3, m, 0);
        calls.fetch_add(1);
      }
    });
  while (calls.load() < 8) // every copy the threads use exists
    std::this_thread::yield();
  fork_children(20, [&](int) {
    regmatch_t m[3];
    return regexec_cached(pattern, REG_EXTENDED, "aabx", 3, m, 0) == 0 && m[1].rm_eo == 2 &&
           regexec_cached(pattern, REG_EXTENDED, "ab", 3, m, 0) == REG_NOMATCH;
  });
  stop = true;
  for (std::thread &th : busy)
    th.join();
}

// The application's own fork handler takes its lock L, and a thread misses
// the cache while holding L. The library's handlers were registered when it
// was loaded, before the application's, so fork() takes L first and the
// cache's lock second, the order the thread takes them in: no deadlock. The
// watchdog turns a deadlock into a failure.
std::mutex g_app_lock;

TEST(Threads, ForkWithTheApplicationsLockAroundAMissDoesNotDeadlock)
{
  if (const char *why = fork_skip_reason())
    GTEST_SKIP() << why;
  static const int registered = pthread_atfork(
      [] { g_app_lock.lock(); }, [] { g_app_lock.unlock(); }, [] { g_app_lock.unlock(); });
  ASSERT_EQ(registered, 0);
  std::atomic<bool> stop{false};
  std::atomic<long> misses{0};
  std::thread misser([&] {
    for (int r = 0; !stop.load(); ++r) {
      std::lock_guard<std::mutex> hold(g_app_lock);
      regexec_cached(("^app-lock-" + std::to_string(r) + "$").c_str(), REG_EXTENDED, "app", 0,
                     nullptr, 0);
      misses.fetch_add(1);
    }
  });
  while (misses.load() < 10) // the cache has been used since the handler was registered
    std::this_thread::yield();
  alarm(120);
  fork_children(20, [](int i) {
    return regexec_cached(("^app-child-" + std::to_string(i)).c_str(), 0, "app-child-0", 0, nullptr,
                          0) == (i == 0 ? 0 : REG_NOMATCH);
  });
  alarm(0);
  stop = true;
  misser.join();
}

// One thread's allocations fail, inside regexec too (all of them, or every
// n-th, so that some fail deep inside a match), while six others match the
// same pattern: the failing thread gets 12 or a right answer, and no other
// thread ever runs on a compiled copy that a failed regexec left behind.
TEST(Threads, OutOfMemoryInOneThreadNeverGivesAnotherAWrongAnswer)
{
  constexpr int kMatchers = 6, kRounds = 2000;
  constexpr size_t kGroups = 4;
  for (long period : {1, 2, 3, 5, 8, 13}) {
    SCOPED_TRACE(testing::Message() << "every " << period << "th allocation fails");
    // A pattern of its own for each period, so each starts with no copies;
    // glibc's regexec can leave this one unable to match when an
    // allocation fails while it builds its match states.
    const std::string pattern = "(a|b)*c(" + std::string(size_t(period), 'z') + ")?(d|e)*";
    struct Case {
      std::string subject;
      int rc;
      regmatch_t m[kGroups];
    };
    std::vector<Case> cases;
    regex_t re;
    ASSERT_EQ(regcomp(&re, pattern.c_str(), REG_EXTENDED), 0);
    for (int k = 0; k < 16; ++k) {
      std::string subject;
      for (int i = 0; i < 3 + 2 * k; ++i)
        subject += "ab"[(k * 7 + i * i) % 3 % 2];
      subject +=
          k % 5 == 4 ? "" : "c" + std::string(size_t(k % 4), "de"[k % 2]); // some do not match
      Case c{subject, 0, {}};
      c.rc = regexec(&re, c.subject.c_str(), kGroups, c.m, 0);
      cases.push_back(c);
    }
    regfree(&re);
    std::atomic<long> wrong{0}, failed_calls{0}, failed_allocations{0};
    std::barrier start(kMatchers + 1);
    auto match = [&](size_t r) {
      const Case &c = cases[r % cases.size()];
      regmatch_t m[kGroups];
      const int rc =
          regexec_cached(pattern.c_str(), REG_EXTENDED, c.subject.c_str(), kGroups, m, 0);
      return rc == REG_ESPACE ? -1 : rc == c.rc && (rc != 0 || memcmp(m, c.m, sizeof c.m) == 0);
    };
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
      start.arrive_and_wait();
      vxtest::FailThreadAllocations fail(period);
      for (int r = 0; r < kRounds; ++r) {
        const int ok = match(size_t(r));
        if (ok < 0)
          failed_calls.fetch_add(1);
        else if (!ok)
          wrong.fetch_add(1);
      }
      failed_allocations = fail.failed();
    });
    for (int t = 0; t < kMatchers; ++t)
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        for (int r = 0; r < kRounds; ++r)
          if (match(size_t(r + t)) != 1)
            wrong.fetch_add(1);
      });
    for (std::thread &th : threads)
      th.join();
    EXPECT_EQ(wrong.load(), 0);
    // The failing thread did fail, and some of its calls gave 12.
    EXPECT_GT(failed_allocations.load(), 0);
    EXPECT_GT(failed_calls.load(), 0);
  }
}

} // namespace

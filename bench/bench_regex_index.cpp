// SPDX-License-Identifier: BSD-2-Clause
// Pattern cache index at size: hits alternating between the first and the
// last of 200,000 cached patterns, against the same alternation in a cache
// of 10. Alternating defeats the thread's memory of its last pattern, so
// every call looks the pattern up in the index. The cache is one per
// process and only grows, so the 10-entry side runs in a fresh copy of this
// program (started with --small-cache N, it fills 10 entries, times N calls
// and prints the nanoseconds); both sides are wall-clock time per call.
#include "vemox-string.h"

#include "bench_util.h"

#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

namespace {

constexpr int kFlags = REG_EXTENDED | REG_NOSUB;

std::string pattern(size_t k)
{
  char p[32];
  snprintf(p, sizeof p, "^e%zu$", k);
  return p;
}

// Fills the cache with `n` patterns, matched against the empty string (so
// glibc builds none of its per-character match tables, which would take
// several kilobytes per pattern); returns the first and the last.
std::vector<std::string> fill(size_t n)
{
  for (size_t k = 0; k < n; ++k)
    if (regexec_cached(pattern(k).c_str(), kFlags, "", 0, nullptr, 0) != REG_NOMATCH)
      abort();
  return {pattern(0), pattern(n - 1)};
}

double now_ns()
{
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
}

int run_alternating(const std::vector<std::string> &p, const char *const subjects[2], int64_t n)
{
  int sum = 0;
  for (int64_t i = 0; i < n; ++i) {
    const size_t j = size_t(i & 1);
    sum += regexec_cached(vxbench::opaque(p[j].c_str()), kFlags, subjects[j], 0, nullptr, 0);
  }
  return sum;
}

const char *const kSubjects200k[2] = {"e0", "e199999"};
const char *const kSubjects10[2] = {"e0", "e9"};

void first_last_200000(benchmark::State &state)
{
  static const std::vector<std::string> p = fill(200000);
  for (auto _ : state) {
    int r = run_alternating(p, kSubjects200k, 2);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * 2);
}

const char *g_self = nullptr;

void first_last_10(benchmark::State &state)
{
  // Calls timed in a fresh process, two per iteration as above.
  const int64_t n = int64_t(state.max_iterations) * 2;
  int fd[2];
  if (pipe(fd) != 0)
    abort();
  const std::string count = std::to_string(n), out = std::to_string(fd[1]);
  const char *argv[] = {g_self, "--small-cache", count.c_str(), out.c_str(), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, g_self, nullptr, nullptr, const_cast<char **>(argv), environ) != 0)
    abort();
  close(fd[1]);
  double ns = 0;
  if (read(fd[0], &ns, sizeof ns) != sizeof ns)
    abort();
  close(fd[0]);
  int status;
  if (waitpid(pid, &status, 0) != pid || status != 0)
    abort();
  for (auto _ : state)
    state.SetIterationTime(ns * 2 / double(n) / 1e9);
  state.SetItemsProcessed(state.iterations() * 2);
}

} // namespace

BENCHMARK(first_last_200000)->Name("regex/hit_first_last_alternating/ours")->UseRealTime();
BENCHMARK(first_last_10)->Name("regex/hit_first_last_alternating/cache_of_10")->UseManualTime();

int main(int argc, char **argv)
{
  if (argc == 4 && strcmp(argv[1], "--small-cache") == 0) {
    const int64_t n = strtoll(argv[2], nullptr, 10);
    const int fd = atoi(argv[3]);
    const std::vector<std::string> p = fill(10);
    run_alternating(p, kSubjects10, 1000);
    const double start = now_ns();
    int r = run_alternating(p, kSubjects10, n);
    benchmark::DoNotOptimize(r);
    const double ns = now_ns() - start;
    return write(fd, &ns, sizeof ns) == sizeof ns ? 0 : 1;
  }
  g_self = "/proc/self/exe";
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// SPDX-License-Identifier: BSD-2-Clause
// Pattern cache: regexec_cached on the hit path with 1000 patterns in the
// cache, against regexec on patterns compiled beforehand (the floor: the
// cache adds one tree search) and against regcomp + regexec + regfree per
// call (what the cache saves). The patterns are used in turn, so every call
// searches the tree; each has been matched once before timing starts, since
// glibc's compiled patterns grow their state cache on a first match.
#include "vemox-string.h"

#include "bench_util.h"
#include "fixtures.h"

#include <regex.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using vxbench::opaque;

constexpr size_t kPatterns = 1000;
constexpr int kFlags = REG_EXTENDED;

struct Patterns {
  std::vector<std::string> patterns, subjects;
  Patterns()
  {
    for (size_t k = 0; k < kPatterns; ++k) {
      patterns.push_back(vxfix::regex_pattern(k));
      subjects.push_back(vxfix::regex_subject(k));
    }
  }
};
const Patterns pats;

void cached_ours(benchmark::State &state)
{
  regmatch_t m[2];
  for (size_t k = 0; k < kPatterns; ++k)
    if (regexec_cached(pats.patterns[k].c_str(), kFlags, pats.subjects[k].c_str(), 0, m, 0) != 0)
      abort();
  vxbench::PoolIndex pool(kPatterns);
  for (auto _ : state) {
    size_t k = pool.next();
    int r =
        regexec_cached(opaque(pats.patterns[k].c_str()), kFlags, pats.subjects[k].c_str(), 0, m, 0);
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
}
VEMOX_BENCH(cached_ours, "regex/hit_1000_cached/ours");

void cached_precompiled(benchmark::State &state)
{
  static std::vector<regex_t> compiled = [] {
    std::vector<regex_t> v(kPatterns);
    regmatch_t m[2];
    for (size_t k = 0; k < kPatterns; ++k)
      if (regcomp(&v[k], pats.patterns[k].c_str(), kFlags) != 0 ||
          regexec(&v[k], pats.subjects[k].c_str(), 0, m, 0) != 0)
        abort();
    return v;
  }();
  regmatch_t m[2];
  vxbench::PoolIndex pool(kPatterns);
  for (auto _ : state) {
    size_t k = pool.next();
    int r = regexec(opaque(&compiled[k]), pats.subjects[k].c_str(), 0, m, 0);
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
}
VEMOX_BENCH(cached_precompiled, "regex/hit_1000_cached/precompiled_regexec");

void compile_per_call(benchmark::State &state)
{
  regmatch_t m[2];
  vxbench::PoolIndex pool(kPatterns);
  for (auto _ : state) {
    size_t k = pool.next();
    regex_t re;
    if (regcomp(&re, opaque(pats.patterns[k].c_str()), kFlags) != 0)
      abort();
    int r = regexec(&re, pats.subjects[k].c_str(), 0, m, 0);
    regfree(&re);
    benchmark::DoNotOptimize(r);
  }
}
VEMOX_BENCH(compile_per_call, "regex/hit_1000_cached/regcomp+regexec+regfree");

// Thread scaling: 1, 2, 4 and 8 threads on the hit path at once, each on its
// own share of the cached patterns (distinct) or all on one (same, which
// glibc's per-pattern lock inside regexec serialises), beside the same calls
// of regexec on precompiled patterns. Throughput is items_per_second, summed
// over the threads, in real time.
void warm_all()
{
  static const bool warmed = [] {
    regmatch_t m[2];
    for (size_t k = 0; k < kPatterns; ++k)
      if (regexec_cached(pats.patterns[k].c_str(), kFlags, pats.subjects[k].c_str(), 0, m, 0) != 0)
        abort();
    return true;
  }();
  (void)warmed;
}

std::vector<regex_t> &precompiled()
{
  static std::vector<regex_t> v = [] {
    std::vector<regex_t> c(kPatterns);
    regmatch_t m[2];
    for (size_t k = 0; k < kPatterns; ++k)
      if (regcomp(&c[k], pats.patterns[k].c_str(), kFlags) != 0 ||
          regexec(&c[k], pats.subjects[k].c_str(), 0, m, 0) != 0)
        abort();
    return c;
  }();
  return v;
}

// Pattern k of a thread: its own stride through the pool, or pattern 0.
template <bool kDistinct>
void threads_ours(benchmark::State &state)
{
  warm_all();
  const size_t n = size_t(state.threads()), t = size_t(state.thread_index());
  size_t k = kDistinct ? t : 0;
  regmatch_t m[2];
  for (auto _ : state) {
    int r =
        regexec_cached(opaque(pats.patterns[k].c_str()), kFlags, pats.subjects[k].c_str(), 0, m, 0);
    benchmark::DoNotOptimize(r);
    if (kDistinct && (k += n) >= kPatterns)
      k = t;
  }
  state.SetItemsProcessed(state.iterations());
}

template <bool kDistinct>
void threads_precompiled(benchmark::State &state)
{
  std::vector<regex_t> &c = precompiled();
  const size_t n = size_t(state.threads()), t = size_t(state.thread_index());
  size_t k = kDistinct ? t : 0;
  regmatch_t m[2];
  for (auto _ : state) {
    int r = regexec(opaque(&c[k]), pats.subjects[k].c_str(), 0, m, 0);
    benchmark::DoNotOptimize(r);
    if (kDistinct && (k += n) >= kPatterns)
      k = t;
  }
  state.SetItemsProcessed(state.iterations());
}

// The compiled patterns are made before any timed thread starts.
const bool g_ready = (warm_all(), precompiled(), true);

BENCHMARK(threads_ours<true>)
    ->Name("regex/hit_distinct_threads/ours")
    ->ThreadRange(1, 8)
    ->UseRealTime();
BENCHMARK(threads_precompiled<true>)
    ->Name("regex/hit_distinct_threads/precompiled_regexec")
    ->ThreadRange(1, 8)
    ->UseRealTime();
BENCHMARK(threads_ours<false>)
    ->Name("regex/hit_same_threads/ours")
    ->ThreadRange(1, 8)
    ->UseRealTime();
BENCHMARK(threads_precompiled<false>)
    ->Name("regex/hit_same_threads/precompiled_regexec")
    ->ThreadRange(1, 8)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();

// SPDX-License-Identifier: BSD-2-Clause
// Pattern cache: regexec_cached on the hit path with 1000 patterns in the
// cache, against regexec on patterns compiled beforehand (the floor: the
// cache adds one index probe and the claim of a compiled copy) and against
// regcomp + regexec + regfree per call (what the cache saves). The patterns
// are used in turn, so every call probes the index; each has been matched
// once before timing starts, since glibc's compiled patterns grow their
// state cache on a first match.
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

// Thread scaling: 1, 2, 4 and 8 threads on the hit path at once, all on one
// pattern or each on its own, beside regexec on a regex_t compiled for each
// thread beforehand (the limit) and on one regex_t all threads share (what a
// program without the cache would write; glibc's regexec locks a compiled
// pattern for the whole match). Throughput is items_per_second, summed over
// the threads, in real time.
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

constexpr size_t kMaxThreads = 8;

// Pattern 0 compiled once per thread, and each thread's own pattern k = t,
// each matched once.
struct PerThread {
  regex_t one_pattern[kMaxThreads];
  regex_t own_pattern[kMaxThreads];
  PerThread()
  {
    regmatch_t m[2];
    for (size_t t = 0; t < kMaxThreads; ++t)
      if (regcomp(&one_pattern[t], pats.patterns[0].c_str(), kFlags) != 0 ||
          regexec(&one_pattern[t], pats.subjects[0].c_str(), 0, m, 0) != 0 ||
          regcomp(&own_pattern[t], pats.patterns[t].c_str(), kFlags) != 0 ||
          regexec(&own_pattern[t], pats.subjects[t].c_str(), 0, m, 0) != 0)
        abort();
  }
};
PerThread &per_thread()
{
  static PerThread p;
  return p;
}

// The cache, every thread on pattern 0 (kOwn false) or on its own pattern.
template <bool kOwn>
void threads_cached(benchmark::State &state)
{
  const size_t k = kOwn ? size_t(state.thread_index()) : 0;
  regmatch_t m[2];
  for (auto _ : state) {
    int r =
        regexec_cached(opaque(pats.patterns[k].c_str()), kFlags, pats.subjects[k].c_str(), 0, m, 0);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}

// regexec on a regex_t of the thread's own (kShared false) or on one all
// threads share; the pattern is pattern 0, or the thread's own (kOwn).
template <bool kShared, bool kOwn>
void threads_precompiled(benchmark::State &state)
{
  const size_t t = size_t(state.thread_index()), k = kOwn ? t : 0;
  PerThread &p = per_thread();
  regex_t *re = kOwn ? &p.own_pattern[t] : kShared ? &p.one_pattern[0] : &p.one_pattern[t];
  regmatch_t m[2];
  for (auto _ : state) {
    int r = regexec(opaque(re), pats.subjects[k].c_str(), 0, m, 0);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}

// The compiled patterns are made before any timed thread starts; the
// cache's copies of pattern 0 grow with the threads that use it at once.
const bool g_ready = (warm_all(), per_thread(), true);

BENCHMARK(threads_cached<false>)
    ->Name("regex/hit_one_pattern_threads/ours")
    ->ThreadRange(1, kMaxThreads)
    ->UseRealTime();
BENCHMARK(threads_precompiled<false, false>)
    ->Name("regex/hit_one_pattern_threads/regex_t_per_thread")
    ->ThreadRange(1, kMaxThreads)
    ->UseRealTime();
BENCHMARK(threads_precompiled<true, false>)
    ->Name("regex/hit_one_pattern_threads/one_shared_regex_t")
    ->ThreadRange(1, kMaxThreads)
    ->UseRealTime();
BENCHMARK(threads_cached<true>)
    ->Name("regex/hit_one_pattern_threads/cache_own_patterns")
    ->ThreadRange(1, kMaxThreads)
    ->UseRealTime();
BENCHMARK(threads_cached<true>)
    ->Name("regex/hit_own_patterns_threads/ours")
    ->ThreadRange(1, kMaxThreads)
    ->UseRealTime();
BENCHMARK(threads_precompiled<false, true>)
    ->Name("regex/hit_own_patterns_threads/regex_t_per_thread")
    ->ThreadRange(1, kMaxThreads)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();

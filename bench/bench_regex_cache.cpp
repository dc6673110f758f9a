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

} // namespace

BENCHMARK_MAIN();

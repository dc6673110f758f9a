// SPDX-License-Identifier: BSD-2-Clause
// Growth rows for searches that a hostile text could make quadratic: strrnstr
// on a text of n bytes of 'a' with a needle of n / 100 bytes, 'a's then one
// 'b' (every byte is a candidate and every confirmation fails at its last
// byte), at n = 10 KB, 100 KB and 1 MB, against glibc's strstr on the same
// text and needle (a naive forward scan's worst case too, which glibc
// handles in linear time).
// A linear search keeps the ratio flat from row to row; a quadratic one
// multiplies it by ten at each step.
#include "vemox-string.h"

#include "bench_util.h"

#include <climits>
#include <cstring>
#include <string>

namespace {

using vxbench::opaque;

struct Hostile {
  std::string text, needle;
  explicit Hostile(size_t n) : text(n, 'a'), needle(n / 100, 'a') { needle.back() = 'b'; }
};

template <size_t N>
const Hostile &hostile()
{
  static const Hostile h(N);
  return h;
}

template <size_t N>
void rnstr_ours(benchmark::State &state)
{
  const Hostile &h = hostile<N>();
  for (auto _ : state) {
    char *r = strrnstr(opaque(h.text.c_str()), opaque(h.needle.c_str()), int(h.text.size()));
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(N));
}

template <size_t N>
void rnstr_strstr(benchmark::State &state)
{
  const Hostile &h = hostile<N>();
  for (auto _ : state) {
    const char *r = strstr(opaque(h.text.c_str()), opaque(h.needle.c_str()));
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(N));
}

VEMOX_BENCH(rnstr_ours<10000>, "search/strrnstr_hostile_10KB/ours");
VEMOX_BENCH(rnstr_strstr<10000>, "search/strrnstr_hostile_10KB/glibc_strstr");
VEMOX_BENCH(rnstr_ours<100000>, "search/strrnstr_hostile_100KB/ours");
VEMOX_BENCH(rnstr_strstr<100000>, "search/strrnstr_hostile_100KB/glibc_strstr");
VEMOX_BENCH(rnstr_ours<1000000>, "search/strrnstr_hostile_1MB/ours");
VEMOX_BENCH(rnstr_strstr<1000000>, "search/strrnstr_hostile_1MB/glibc_strstr");

} // namespace

BENCHMARK_MAIN();

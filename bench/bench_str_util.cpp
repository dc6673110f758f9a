// SPDX-License-Identifier: BSD-2-Clause
// Case filters: strlower in place on 4 KiB of mixed-case text against a
// tolower loop, stringencoders' modp_tolower and GLib's g_ascii_strdown.
//
// In-place conversion changes its input, so every iteration first copies a
// fresh 4 KiB from a pool of sixteen different texts into the work buffer,
// on every side alike; the copy alone is timed as its own row
// ("memcpy_only") so it can be told apart. The ratios include the copy on
// both sides, which only flatters no one.
#include "vemox-string.h"

#include "bench_util.h"
#include "fixtures.h"

#include <glib.h>
#include <modp_ascii.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

using vxbench::opaque;

constexpr size_t kLen = 4096;

struct Texts {
  std::vector<std::string> pool;
  Texts()
  {
    for (uint64_t k = 0; k < 16; ++k)
      pool.push_back(vxfix::mixed_case_text(kLen, 600 + k));
  }
};
const Texts texts;

// The work buffer sits half a page away from nothing in particular: its
// offset is fixed, so copies into it behave the same in every run.
struct Work {
  vxfix::PageBuffer buf{kLen + 1, 1024};
  vxbench::PoolIndex pool{texts.pool.size()};
  char *fresh()
  {
    memcpy(buf.data(), opaque(texts.pool[pool.next()].c_str()), kLen + 1);
    return buf.data();
  }
};

void lower_ours(benchmark::State &state)
{
  Work w;
  for (auto _ : state) {
    char *r = strlower(w.fresh(), 1);
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLen));
}
VEMOX_BENCH(lower_ours, "case/strlower_4KiB_in_place/ours");

void lower_tolower_loop(benchmark::State &state)
{
  Work w;
  for (auto _ : state) {
    for (char *p = w.fresh(); *p != '\0'; ++p)
      *p = char(tolower(static_cast<unsigned char>(*p)));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLen));
}
VEMOX_BENCH(lower_tolower_loop, "case/strlower_4KiB_in_place/tolower_loop");

void lower_modp(benchmark::State &state)
{
  Work w;
  for (auto _ : state) {
    modp_tolower(w.fresh(), kLen);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLen));
}
VEMOX_BENCH(lower_modp, "case/strlower_4KiB_in_place/modp_tolower");

// GLib has no in-place form: g_ascii_strdown returns a new string.
void lower_glib(benchmark::State &state)
{
  Work w;
  for (auto _ : state) {
    gchar *r = g_ascii_strdown(w.fresh(), gssize(kLen));
    benchmark::DoNotOptimize(r);
    g_free(r);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLen));
}
VEMOX_BENCH(lower_glib, "case/strlower_4KiB_in_place/g_ascii_strdown");

void lower_copy_only(benchmark::State &state)
{
  Work w;
  for (auto _ : state) {
    benchmark::DoNotOptimize(w.fresh());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLen));
}
VEMOX_BENCH(lower_copy_only, "case/strlower_4KiB_in_place/memcpy_only");

} // namespace

BENCHMARK_MAIN();

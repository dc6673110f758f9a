// SPDX-License-Identifier: BSD-2-Clause
// Escape codecs: strescape of 4 KiB with about 3% special bytes against
// GLib's g_strescape, and strunescape against g_strcompress, on pools of
// different inputs (a single repeated input would be learnt by the branch
// predictor).
#include "vemox-string.h"

#include "bench_util.h"
#include "fixtures.h"

#include <glib.h>

#include <string>
#include <vector>

namespace {

using vxbench::opaque;

constexpr size_t kLen = 4096;

struct Inputs {
  std::vector<std::string> plain, escaped;
  Inputs()
  {
    for (uint64_t k = 0; k < 16; ++k) {
      plain.push_back(vxfix::escape_input(kLen, 30, 400 + k));
      escaped.push_back(vxfix::escaped_text(kLen, 30, 500 + k));
    }
  }
};
const Inputs inputs;

void escape_ours(benchmark::State &state)
{
  vxfix::PageBuffer out(2 * kLen + 1, 2048);
  vxbench::PoolIndex pool(inputs.plain.size());
  for (auto _ : state) {
    int r = strescape(out.data(), 2 * kLen + 1, opaque(inputs.plain[pool.next()].c_str()));
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLen));
}
VEMOX_BENCH(escape_ours, "escape/strescape_4KiB/ours");

void escape_glib(benchmark::State &state)
{
  vxbench::PoolIndex pool(inputs.plain.size());
  for (auto _ : state) {
    gchar *r = g_strescape(opaque(inputs.plain[pool.next()].c_str()), nullptr);
    benchmark::DoNotOptimize(r);
    g_free(r);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLen));
}
VEMOX_BENCH(escape_glib, "escape/strescape_4KiB/g_strescape");

void unescape_ours(benchmark::State &state)
{
  vxfix::PageBuffer out(kLen + 1, 2048);
  vxbench::PoolIndex pool(inputs.escaped.size());
  for (auto _ : state) {
    int r = strunescape(out.data(), kLen + 1, opaque(inputs.escaped[pool.next()].c_str()));
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLen));
}
VEMOX_BENCH(unescape_ours, "escape/strunescape_4KiB/ours");

void unescape_glib(benchmark::State &state)
{
  vxbench::PoolIndex pool(inputs.escaped.size());
  for (auto _ : state) {
    gchar *r = g_strcompress(opaque(inputs.escaped[pool.next()].c_str()));
    benchmark::DoNotOptimize(r);
    g_free(r);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLen));
}
VEMOX_BENCH(unescape_glib, "escape/strunescape_4KiB/g_strcompress");

} // namespace

BENCHMARK_MAIN();

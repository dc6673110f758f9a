// SPDX-License-Identifier: BSD-2-Clause
// Escape codecs on text with about 3% special bytes: strescape against GLib's
// g_strescape, strunescape and strcunescape against g_strcompress, at 4 KiB
// (pools of different inputs, since a single repeated input would be learnt
// by the branch predictor), 1 MiB and 64 MiB (one page-aligned input each),
// so the table shows where the cache sizes bend the curve.
#include "vemox-string.h"

#include "bench_util.h"
#include "fixtures.h"

#include <glib.h>

#include <string>
#include <vector>

namespace {

using vxbench::opaque;

constexpr size_t kKiB = 1024, kMiB = 1024 * 1024;

// Inputs of one size: a pool of 16 at 4 KiB, a single one above.
struct Inputs {
  std::vector<std::string> plain, escaped;
  explicit Inputs(size_t len)
  {
    const uint64_t count = len <= 4 * kKiB ? 16 : 1;
    for (uint64_t k = 0; k < count; ++k) {
      plain.push_back(vxfix::escape_input(len, 30, 400 + k));
      escaped.push_back(vxfix::escaped_text(len, 30, 500 + k));
    }
  }
};

template <size_t Len>
const Inputs &inputs()
{
  static const Inputs in(Len);
  return in;
}

template <size_t Len>
void escape_ours(benchmark::State &state)
{
  const Inputs &in = inputs<Len>();
  vxfix::PageBuffer out(2 * Len + 1, 2048);
  vxbench::PoolIndex pool(in.plain.size());
  for (auto _ : state) {
    int r = strescape(out.data(), 2 * Len + 1, opaque(in.plain[pool.next()].c_str()));
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Len));
}

template <size_t Len>
void escape_glib(benchmark::State &state)
{
  const Inputs &in = inputs<Len>();
  vxbench::PoolIndex pool(in.plain.size());
  for (auto _ : state) {
    gchar *r = g_strescape(opaque(in.plain[pool.next()].c_str()), nullptr);
    benchmark::DoNotOptimize(r);
    g_free(r);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Len));
}

template <size_t Len, int (*Unescape)(char *, size_t, const char *)>
void unescape_ours(benchmark::State &state)
{
  const Inputs &in = inputs<Len>();
  vxfix::PageBuffer out(Len + 1, 2048);
  vxbench::PoolIndex pool(in.escaped.size());
  for (auto _ : state) {
    int r = Unescape(out.data(), Len + 1, opaque(in.escaped[pool.next()].c_str()));
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Len));
}

template <size_t Len>
void unescape_glib(benchmark::State &state)
{
  const Inputs &in = inputs<Len>();
  vxbench::PoolIndex pool(in.escaped.size());
  for (auto _ : state) {
    gchar *r = g_strcompress(opaque(in.escaped[pool.next()].c_str()));
    benchmark::DoNotOptimize(r);
    g_free(r);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Len));
}

#define VEMOX_ESCAPE_ROWS(len, tag)                                                                \
  VEMOX_BENCH(escape_ours<len>, "escape/strescape_" tag "/ours");                                  \
  VEMOX_BENCH(escape_glib<len>, "escape/strescape_" tag "/g_strescape");                           \
  VEMOX_BENCH((unescape_ours<len, strunescape>), "escape/strunescape_" tag "/ours");               \
  VEMOX_BENCH(unescape_glib<len>, "escape/strunescape_" tag "/g_strcompress");                     \
  VEMOX_BENCH((unescape_ours<len, strcunescape>), "escape/strcunescape_" tag "/ours");             \
  VEMOX_BENCH(unescape_glib<len>, "escape/strcunescape_" tag "/g_strcompress")

VEMOX_ESCAPE_ROWS(4 * kKiB, "4KiB");
VEMOX_ESCAPE_ROWS(kMiB, "1MiB");
VEMOX_ESCAPE_ROWS(64 * kMiB, "64MiB");

// ---- the bulk scan's hardest shapes, 1 MiB each ----
// Runs of tabs (copied as they are), and an escape every second byte (a stop
// of the bulk scan at every other byte). Run with VEMOX_STRING_LEVEL=scalar
// to see the scalar twin's time on the same rows.

struct Shapes {
  std::string tabs, every_second;
  Shapes() : tabs(kMiB, '\t')
  {
    while (every_second.size() < kMiB)
      every_second += "a\"";
  }
};
const Shapes &shapes()
{
  static const Shapes s;
  return s;
}

template <std::string Shapes::*Text>
void escape_shape_ours(benchmark::State &state)
{
  const std::string &text = shapes().*Text;
  vxfix::PageBuffer out(2 * text.size() + 1, 2048);
  for (auto _ : state) {
    int r = strescape(out.data(), 2 * text.size() + 1, opaque(text.c_str()));
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

template <std::string Shapes::*Text>
void escape_shape_glib(benchmark::State &state)
{
  const std::string &text = shapes().*Text;
  for (auto _ : state) {
    gchar *r = g_strescape(opaque(text.c_str()), nullptr);
    benchmark::DoNotOptimize(r);
    g_free(r);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

VEMOX_BENCH(escape_shape_ours<&Shapes::tabs>, "escape/strescape_1MiB_tabs/ours");
VEMOX_BENCH(escape_shape_glib<&Shapes::tabs>, "escape/strescape_1MiB_tabs/g_strescape");
VEMOX_BENCH(escape_shape_ours<&Shapes::every_second>, "escape/strescape_1MiB_escape_every_2/ours");
VEMOX_BENCH(escape_shape_glib<&Shapes::every_second>,
            "escape/strescape_1MiB_escape_every_2/g_strescape");

} // namespace

BENCHMARK_MAIN();

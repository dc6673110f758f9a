// SPDX-License-Identifier: BSD-2-Clause
// String lists: splitting a 64-field line into a caller's arena against a
// strsep loop on a copy (the floor: our split copies, cuts and packs) and
// against GLib's g_strsplit + g_strfreev; splitting 1 MiB into the library's
// arena against g_strsplit.
#include "vemox-string.h"

#include "bench_util.h"
#include "fixtures.h"

#include <glib.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using vxbench::opaque;

// Sixteen different lines of 64 fields of 1 to 12 characters.
struct Lines {
  std::vector<std::string> pool;
  Lines()
  {
    for (uint64_t k = 0; k < 16; ++k)
      pool.push_back(vxfix::delimited_line(64, ',', 12, 200 + k));
  }
};
const Lines lines;

void splitr_ours(benchmark::State &state)
{
  alignas(void *) char arena[8192];
  vxbench::PoolIndex pool(lines.pool.size());
  for (auto _ : state) {
    str_list *head;
    size_t r = str_list_splitr(&head, arena, sizeof arena, opaque(lines.pool[pool.next()].c_str()),
                               ",", 0);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(head);
    benchmark::ClobberMemory();
  }
}
VEMOX_BENCH(splitr_ours, "str_list/splitr_64_fields/ours");

// The hand-written alternative: copy the line to the stack, cut it with strsep.
void splitr_strsep(benchmark::State &state)
{
  vxbench::PoolIndex pool(lines.pool.size());
  for (auto _ : state) {
    char copy[2048];
    const char *line = opaque(lines.pool[pool.next()].c_str());
    memcpy(copy, line, strlen(line) + 1);
    char *cursor = copy;
    while (char *field = strsep(&cursor, ","))
      benchmark::DoNotOptimize(field);
    benchmark::ClobberMemory();
  }
}
VEMOX_BENCH(splitr_strsep, "str_list/splitr_64_fields/strsep_loop_on_copy");

void splitr_glib(benchmark::State &state)
{
  vxbench::PoolIndex pool(lines.pool.size());
  for (auto _ : state) {
    gchar **v = g_strsplit(opaque(lines.pool[pool.next()].c_str()), ",", 0);
    benchmark::DoNotOptimize(v);
    g_strfreev(v);
  }
}
VEMOX_BENCH(splitr_glib, "str_list/splitr_64_fields/g_strsplit+g_strfreev");

// ---- 1 MiB of fields into the library's arena ----

const std::string big_line = [] {
  std::string s = vxfix::delimited_line(200000, ',', 12, 300);
  s.resize(size_t(1) << 20);
  if (s.back() == ',')
    s.back() = 'x';
  return s;
}();

void split_big_ours(benchmark::State &state)
{
  for (auto _ : state) {
    str_list *head;
    size_t r = str_list_split(&head, opaque(big_line.c_str()), ",", 0);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(head);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(big_line.size()));
}
VEMOX_BENCH(split_big_ours, "str_list/split_1MiB/ours");

void split_big_glib(benchmark::State &state)
{
  for (auto _ : state) {
    gchar **v = g_strsplit(opaque(big_line.c_str()), ",", 0);
    benchmark::DoNotOptimize(v);
    g_strfreev(v);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(big_line.size()));
}
VEMOX_BENCH(split_big_glib, "str_list/split_1MiB/g_strsplit+g_strfreev");

} // namespace

BENCHMARK_MAIN();

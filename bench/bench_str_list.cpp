// SPDX-License-Identifier: BSD-2-Clause
// String lists: splitting a 64-field line into a caller's arena against a
// strsep loop on a copy (the floor: our split copies, cuts and packs) and
// against GLib's g_strsplit + g_strfreev; splitting 4 KiB, 1 MiB and 64 MiB
// into the library's arena against the same two; STR_LIST_UNIQUE at 10x
// growth steps.
#include "vemox-string.h"

#include "bench_util.h"
#include "fixtures.h"

#include <glib.h>

#include <cstring>
#include <string>
#include <string_view>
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

// ---- 4 KiB, 1 MiB and 64 MiB of fields into the library's arena ----
// Fields of 1 to 12 characters, against the hand-written loop (copy the
// text, strsep it) and g_strsplit. The 4 KiB row cycles through a pool of 16
// texts; the larger rows split one text each.

struct BigLines {
  std::vector<std::string> pool;
  explicit BigLines(size_t len)
  {
    const uint64_t count = len <= 4096 ? 16 : 1;
    for (uint64_t k = 0; k < count; ++k) {
      std::string s = vxfix::delimited_line(len / 4, ',', 12, 300 + k);
      s.resize(len);
      if (s.back() == ',')
        s.back() = 'x';
      pool.push_back(std::move(s));
    }
  }
};

template <size_t Len>
const BigLines &big_lines()
{
  static const BigLines lines(Len);
  return lines;
}

template <size_t Len>
void split_big_ours(benchmark::State &state)
{
  const BigLines &lines = big_lines<Len>();
  vxbench::PoolIndex pool(lines.pool.size());
  for (auto _ : state) {
    str_list *head;
    size_t r = str_list_split(&head, opaque(lines.pool[pool.next()].c_str()), ",", 0);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(head);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Len));
}

template <size_t Len>
void split_big_glib(benchmark::State &state)
{
  const BigLines &lines = big_lines<Len>();
  vxbench::PoolIndex pool(lines.pool.size());
  for (auto _ : state) {
    gchar **v = g_strsplit(opaque(lines.pool[pool.next()].c_str()), ",", 0);
    benchmark::DoNotOptimize(v);
    g_strfreev(v);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Len));
}

// The same text cut by the hand-written loop: copy it, strsep it.
template <size_t Len>
void split_big_strsep(benchmark::State &state)
{
  const BigLines &lines = big_lines<Len>();
  vxbench::PoolIndex pool(lines.pool.size());
  std::vector<char> copy(Len + 1);
  for (auto _ : state) {
    const char *line = opaque(lines.pool[pool.next()].c_str());
    memcpy(copy.data(), line, Len + 1);
    char *cursor = copy.data();
    while (char *field = strsep(&cursor, ","))
      benchmark::DoNotOptimize(field);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Len));
}

// The floor of any split: a string_view loop that finds each field and
// copies nothing (the fields are views into the text).
void view_split(std::string_view rest)
{
  for (;;) {
    const size_t k = rest.find(',');
    std::string_view field = rest.substr(0, k);
    benchmark::DoNotOptimize(field);
    if (k == std::string_view::npos)
      break;
    rest.remove_prefix(k + 1);
  }
}

template <size_t Len>
void split_big_view(benchmark::State &state)
{
  const BigLines &lines = big_lines<Len>();
  vxbench::PoolIndex pool(lines.pool.size());
  for (auto _ : state) {
    view_split(std::string_view(opaque(lines.pool[pool.next()].c_str()), Len));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Len));
}

#define VEMOX_SPLIT_ROWS(len, tag)                                                                 \
  VEMOX_BENCH(split_big_ours<len>, "str_list/split_" tag "/ours");                                 \
  VEMOX_BENCH(split_big_strsep<len>, "str_list/split_" tag "/strsep_loop_on_copy");                \
  VEMOX_BENCH(split_big_view<len>, "str_list/split_" tag "/string_view_loop");                     \
  VEMOX_BENCH(split_big_glib<len>, "str_list/split_" tag "/g_strsplit+g_strfreev")

VEMOX_SPLIT_ROWS(4096, "4KiB");
VEMOX_SPLIT_ROWS(size_t(1) << 20, "1MiB");
VEMOX_SPLIT_ROWS(size_t(64) << 20, "64MiB");

// ---- the field copy's hardest shape: 1 MiB of one-byte fields ----
// Run with VEMOX_STRING_LEVEL=scalar to see the scalar twin on the same row.

const std::string &one_byte_fields()
{
  static const std::string text = [] {
    std::string t;
    while (t.size() + 2 < (size_t(1) << 20))
      t += "a,";
    return t + "a";
  }();
  return text;
}

void split_one_byte_ours(benchmark::State &state)
{
  const std::string &text = one_byte_fields();
  for (auto _ : state) {
    str_list *head;
    size_t r = str_list_split(&head, opaque(text.c_str()), ",", 0);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(head);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
VEMOX_BENCH(split_one_byte_ours, "str_list/split_1MiB_1_byte_fields/ours");

void split_one_byte_view(benchmark::State &state)
{
  const std::string &text = one_byte_fields();
  for (auto _ : state) {
    view_split(std::string_view(opaque(text.c_str()), text.size()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
VEMOX_BENCH(split_one_byte_view, "str_list/split_1MiB_1_byte_fields/string_view_loop");

// ---- STR_LIST_UNIQUE with 10x growth steps ----
// n distinct decimal fields in a random order, split with and without the
// duplicate check into an arena that holds them all: a linear check keeps
// the ratio flat as n grows tenfold; a check against every earlier field
// multiplies it by ten at each step.

struct Distinct {
  std::string line;
  std::vector<char> arena;
  explicit Distinct(size_t n)
  {
    vxfix::Rng rng(n);
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i)
      order[i] = i;
    for (size_t i = n; i > 1; --i)
      std::swap(order[i - 1], order[rng.below(uint32_t(i))]);
    for (size_t i = 0; i < n; ++i) {
      if (i != 0)
        line += ',';
      line += std::to_string(order[i]);
    }
    arena.resize(str_list_split_sz(line.c_str(), ","));
  }
};

template <size_t N>
Distinct &distinct()
{
  static Distinct d(N);
  return d;
}

template <size_t N, int Flags>
void unique_split(benchmark::State &state)
{
  Distinct &d = distinct<N>();
  for (auto _ : state) {
    str_list *head;
    size_t r =
        str_list_splitr(&head, d.arena.data(), d.arena.size(), opaque(d.line.c_str()), ",", Flags);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(head);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.line.size()));
}
VEMOX_BENCH((unique_split<1000, STR_LIST_UNIQUE>), "str_list/unique_1k_fields/ours");
VEMOX_BENCH((unique_split<1000, 0>), "str_list/unique_1k_fields/split_without_unique");
VEMOX_BENCH((unique_split<10000, STR_LIST_UNIQUE>), "str_list/unique_10k_fields/ours");
VEMOX_BENCH((unique_split<10000, 0>), "str_list/unique_10k_fields/split_without_unique");
VEMOX_BENCH((unique_split<100000, STR_LIST_UNIQUE>), "str_list/unique_100k_fields/ours");
VEMOX_BENCH((unique_split<100000, 0>), "str_list/unique_100k_fields/split_without_unique");

} // namespace

BENCHMARK_MAIN();

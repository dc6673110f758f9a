// SPDX-License-Identifier: BSD-2-Clause
// String buffer: formatted appends against a vsnprintf into a stack buffer
// (the floor: our append is one vsnprintf straight into the free room) and
// against GLib's GString, and the growth of large texts against GString and
// std::string, with the allocator calls counted.
#include "vemox-string.h"

#include "bench_util.h"
#include "fixtures.h"

#include <glib.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Allocation counting: this binary's malloc and realloc forward to glibc's
// and classify each realloc. A block that moves was either copied (a heap
// chunk: malloc, memcpy, free inside glibc) or moved by mremap (an mmapped
// chunk: its pages are remapped, nothing is copied). An mmapped chunk that
// stays in place was extended by mremap, or had room in its last page.

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
}

namespace {

struct AllocCounts {
  uint64_t mallocs = 0, reallocs = 0;
  uint64_t in_place = 0, in_place_mapped = 0; // same address: a heap chunk, an mmapped chunk
  uint64_t moved_copied = 0, moved_mremap = 0;
  uint64_t bytes_copied = 0;
};
AllocCounts counts;

// glibc marks an mmapped chunk with bit 1 of the size word before the block.
bool is_mmapped_chunk(void *p)
{
  return (reinterpret_cast<size_t *>(p)[-1] & 2) != 0;
}

} // namespace

extern "C" {

void *malloc(size_t n)
{
  ++counts.mallocs;
  return __libc_malloc(n);
}

void *calloc(size_t n, size_t m)
{
  ++counts.mallocs;
  return __libc_calloc(n, m);
}

void *realloc(void *p, size_t n)
{
  if (p == nullptr) {
    ++counts.mallocs;
    return __libc_malloc(n);
  }
  ++counts.reallocs;
  const bool mmapped = is_mmapped_chunk(p);
  const size_t old = malloc_usable_size(p);
  void *q = __libc_realloc(p, n);
  if (q == p)
    ++(mmapped ? counts.in_place_mapped : counts.in_place);
  else if (mmapped)
    ++counts.moved_mremap;
  else {
    ++counts.moved_copied;
    counts.bytes_copied += old < n ? old : n;
  }
  return q;
}

} // extern "C"

namespace {

using vxbench::opaque;

// Keys and values for the short appends; the pool keeps the formatter's
// branches from settling on one input.
struct Fields {
  std::vector<std::string> keys;
  std::vector<int> values;
  Fields()
  {
    vxfix::Rng rng(11);
    for (int i = 0; i < 64; ++i) {
      std::string k;
      size_t len = 3 + rng.below(6);
      for (size_t j = 0; j < len; ++j)
        k += char('a' + rng.below(26));
      keys.push_back(k);
      values.push_back(int(rng.below(100000)));
    }
  }
};
const Fields fields;

constexpr const char *kv_format = "%s=%d;";

// ---- 3 short appends that stay in the caller's storage ----

void sbuf_three_inline(benchmark::State &state)
{
  alignas(sbuf) char storage[sizeof(sbuf) + 256];
  sbuf *sb;
  vxbench::PoolIndex pool(fields.keys.size() - 2);
  for (auto _ : state) {
    size_t k = pool.next();
    sbuf_init_buf(&sb, storage, sizeof storage);
    for (size_t j = 0; j < 3; ++j)
      sbuf_append(sb, opaque(kv_format), opaque(fields.keys[k + j].c_str()), fields.values[k + j]);
    benchmark::DoNotOptimize(sbuf_str(sb));
    benchmark::ClobberMemory();
  }
}
VEMOX_BENCH(sbuf_three_inline, "sbuf/3_short_appends_inline/ours");

void snprintf_three_stack(benchmark::State &state)
{
  vxbench::PoolIndex pool(fields.keys.size() - 2);
  for (auto _ : state) {
    size_t k = pool.next();
    char buf[256];
    size_t n = 0;
    for (size_t j = 0; j < 3; ++j)
      n += size_t(snprintf(buf + n, sizeof buf - n, opaque(kv_format),
                           opaque(fields.keys[k + j].c_str()), fields.values[k + j]));
    benchmark::DoNotOptimize(buf);
    benchmark::ClobberMemory();
  }
}
VEMOX_BENCH(snprintf_three_stack, "sbuf/3_short_appends_inline/snprintf_stack");

void gstring_three(benchmark::State &state)
{
  vxbench::PoolIndex pool(fields.keys.size() - 2);
  for (auto _ : state) {
    size_t k = pool.next();
    GString *s = g_string_new(nullptr);
    for (size_t j = 0; j < 3; ++j)
      g_string_append_printf(s, opaque(kv_format), opaque(fields.keys[k + j].c_str()),
                             fields.values[k + j]);
    benchmark::DoNotOptimize(s->str);
    g_string_free(s, TRUE);
  }
}
VEMOX_BENCH(gstring_three, "sbuf/3_short_appends_inline/GString");

// ---- 8 appends that outgrow a 64-byte inline area ----

void sbuf_eight_outgrow(benchmark::State &state)
{
  alignas(sbuf) char storage[sizeof(sbuf) + 64];
  sbuf *sb;
  vxbench::PoolIndex pool(fields.keys.size() - 7);
  for (auto _ : state) {
    size_t k = pool.next();
    sbuf_init_buf(&sb, storage, sizeof storage);
    for (size_t j = 0; j < 8; ++j)
      sbuf_append(sb, opaque(kv_format), opaque(fields.keys[k + j].c_str()), fields.values[k + j]);
    benchmark::DoNotOptimize(sbuf_str(sb));
    sbuf_free(sb);
  }
}
VEMOX_BENCH(sbuf_eight_outgrow, "sbuf/8_appends_outgrow_64B/ours");

void gstring_eight(benchmark::State &state)
{
  vxbench::PoolIndex pool(fields.keys.size() - 7);
  for (auto _ : state) {
    size_t k = pool.next();
    GString *s = g_string_new(nullptr);
    for (size_t j = 0; j < 8; ++j)
      g_string_append_printf(s, opaque(kv_format), opaque(fields.keys[k + j].c_str()),
                             fields.values[k + j]);
    benchmark::DoNotOptimize(s->str);
    g_string_free(s, TRUE);
  }
}
VEMOX_BENCH(gstring_eight, "sbuf/8_appends_outgrow_64B/GString");

// ---- growth: building 1, 10 and 100 MiB by 16-byte "%s" appends ----

const char chunk16[] = "0123456789abcdef";
static_assert(sizeof chunk16 == 17);

void report_growth(benchmark::State &state, size_t bytes, const AllocCounts &before)
{
  const double it = double(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
  state.counters["mallocs"] = double(counts.mallocs - before.mallocs) / it;
  state.counters["reallocs"] = double(counts.reallocs - before.reallocs) / it;
  state.counters["in_place"] = double(counts.in_place - before.in_place) / it;
  state.counters["in_place_mapped"] = double(counts.in_place_mapped - before.in_place_mapped) / it;
  state.counters["moved_copied"] = double(counts.moved_copied - before.moved_copied) / it;
  state.counters["moved_mremap"] = double(counts.moved_mremap - before.moved_mremap) / it;
  state.counters["MiB_copied"] =
      double(counts.bytes_copied - before.bytes_copied) / it / (1024.0 * 1024.0);
  // Time per byte of text (in seconds in the JSON output).
  state.counters["per_byte"] = benchmark::Counter(
      double(bytes), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <size_t MiBs>
void sbuf_build(benchmark::State &state)
{
  const size_t bytes = MiBs << 20;
  const AllocCounts before = counts;
  for (auto _ : state) {
    alignas(sbuf) char storage[sizeof(sbuf) + 256];
    sbuf *sb;
    sbuf_init_buf(&sb, storage, sizeof storage);
    const char *piece = opaque(chunk16);
    for (size_t n = 0; n < bytes; n += 16)
      sbuf_append(sb, "%s", piece);
    benchmark::DoNotOptimize(sbuf_str(sb));
    sbuf_free(sb);
  }
  report_growth(state, bytes, before);
}
BENCHMARK(sbuf_build<1>)->Name("sbuf/build_1MiB_16B/ours");
BENCHMARK(sbuf_build<10>)->Name("sbuf/build_10MiB_16B/ours");
BENCHMARK(sbuf_build<100>)->Name("sbuf/build_100MiB_16B/ours");

template <size_t MiBs>
void gstring_build(benchmark::State &state)
{
  const size_t bytes = MiBs << 20;
  const AllocCounts before = counts;
  for (auto _ : state) {
    GString *s = g_string_new(nullptr);
    const char *piece = opaque(chunk16);
    for (size_t n = 0; n < bytes; n += 16)
      g_string_append_printf(s, "%s", piece);
    benchmark::DoNotOptimize(s->str);
    g_string_free(s, TRUE);
  }
  report_growth(state, bytes, before);
}
BENCHMARK(gstring_build<1>)->Name("sbuf/build_1MiB_16B/GString");
BENCHMARK(gstring_build<10>)->Name("sbuf/build_10MiB_16B/GString");
BENCHMARK(gstring_build<100>)->Name("sbuf/build_100MiB_16B/GString");

// std::string appends without formatting: the cost of geometric growth alone.
template <size_t MiBs>
void std_string_build(benchmark::State &state)
{
  const size_t bytes = MiBs << 20;
  const AllocCounts before = counts;
  for (auto _ : state) {
    std::string s;
    const char *piece = opaque(chunk16);
    for (size_t n = 0; n < bytes; n += 16)
      s.append(piece, 16);
    benchmark::DoNotOptimize(s.data());
  }
  report_growth(state, bytes, before);
}
BENCHMARK(std_string_build<1>)->Name("sbuf/build_1MiB_16B/std_string");
BENCHMARK(std_string_build<10>)->Name("sbuf/build_10MiB_16B/std_string");
BENCHMARK(std_string_build<100>)->Name("sbuf/build_100MiB_16B/std_string");

} // namespace

BENCHMARK_MAIN();

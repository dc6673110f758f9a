// SPDX-License-Identifier: BSD-2-Clause
// Case filters: strlower in place on 4 KiB of mixed-case text against a
// tolower loop, stringencoders' modp_tolower and GLib's g_ascii_strdown; and
// strlower, strupper and str_has_uppercase at 4 KiB, 1 MiB and 64 MiB against
// memcpy of the same bytes (the bandwidth limit); snstrprintable at the same
// sizes against memcpy.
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

// ---- the case filters at scale, against a copy of as many bytes ----
//
// 4 KiB, 1 MiB and 64 MiB of mixed-case text without capitals past the first
// conversion: the vector paths do the same work whatever the letters, so the
// text is converted in place again and again without a fresh copy. The
// upper-case test finds no capital and reads the whole string.

constexpr size_t KiB = size_t(1) << 10;
constexpr size_t MiB = size_t(1) << 20;

struct ScaleText {
  vxfix::PageBuffer text, copy;
  explicit ScaleText(size_t n) : text(n + 1, 0), copy(n + 1, 2048)
  {
    std::string t = vxfix::mixed_case_text(n, 700);
    for (auto &c : t)
      c = c >= 'A' && c <= 'Z' ? char(c + 32) : c;
    text.fill(t.c_str(), n + 1);
  }
};

template <size_t N>
ScaleText &scale_text()
{
  static ScaleText t(N);
  return t;
}

template <size_t N>
void scale_lower(benchmark::State &state)
{
  ScaleText &t = scale_text<N>();
  for (auto _ : state) {
    char *r = strlower(opaque(t.text.data()), 1);
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(N));
}
VEMOX_BENCH(scale_lower<4 * KiB>, "case/strlower_4KiB/ours");
VEMOX_BENCH(scale_lower<MiB>, "case/strlower_1MiB/ours");
VEMOX_BENCH(scale_lower<64 * MiB>, "case/strlower_64MiB/ours");

template <size_t N>
void scale_upper(benchmark::State &state)
{
  ScaleText &t = scale_text<N>();
  for (auto _ : state) {
    char *r = strupper(opaque(t.text.data()), 1);
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  strlower(t.text.data(), 1); // the other rows expect no capitals
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(N));
}
VEMOX_BENCH(scale_upper<4 * KiB>, "case/strupper_4KiB/ours");
VEMOX_BENCH(scale_upper<MiB>, "case/strupper_1MiB/ours");
VEMOX_BENCH(scale_upper<64 * MiB>, "case/strupper_64MiB/ours");

template <size_t N>
void scale_has_upper(benchmark::State &state)
{
  ScaleText &t = scale_text<N>();
  for (auto _ : state) {
    int r = str_has_uppercase(opaque(t.text.data()));
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(N));
}
VEMOX_BENCH(scale_has_upper<4 * KiB>, "case/str_has_uppercase_4KiB/ours");
VEMOX_BENCH(scale_has_upper<MiB>, "case/str_has_uppercase_1MiB/ours");
VEMOX_BENCH(scale_has_upper<64 * MiB>, "case/str_has_uppercase_64MiB/ours");

// The limit of every row of the size: a copy of the text.
template <size_t N>
void scale_memcpy(benchmark::State &state)
{
  ScaleText &t = scale_text<N>();
  for (auto _ : state) {
    memcpy(t.copy.data(), opaque(t.text.data()), N);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(N));
}
VEMOX_BENCH(scale_memcpy<4 * KiB>, "case/strlower_4KiB/memcpy");
VEMOX_BENCH(scale_memcpy<MiB>, "case/strlower_1MiB/memcpy");
VEMOX_BENCH(scale_memcpy<64 * MiB>, "case/strlower_64MiB/memcpy");
VEMOX_BENCH(scale_memcpy<4 * KiB>, "case/strupper_4KiB/memcpy");
VEMOX_BENCH(scale_memcpy<MiB>, "case/strupper_1MiB/memcpy");
VEMOX_BENCH(scale_memcpy<64 * MiB>, "case/strupper_64MiB/memcpy");
VEMOX_BENCH(scale_memcpy<4 * KiB>, "case/str_has_uppercase_4KiB/memcpy");
VEMOX_BENCH(scale_memcpy<MiB>, "case/str_has_uppercase_1MiB/memcpy");
VEMOX_BENCH(scale_memcpy<64 * MiB>, "case/str_has_uppercase_64MiB/memcpy");

// ---- printable rendering at scale, against a copy of as many bytes ----
//
// snstrprintable of 4 KiB, 1 MiB and 64 MiB of random bytes (every byte
// value, most of them shown as '.') into a buffer one byte longer than the
// data, as a caller rendering a whole input does; the memcpy row copies the
// same bytes into the same buffer.

struct PrintableData {
  vxfix::PageBuffer data, out;
  explicit PrintableData(size_t n) : data(n, 0), out(n + 1, 2048)
  {
    const std::vector<uint8_t> bytes = vxfix::random_bytes(n, 800);
    data.fill(bytes.data(), n);
  }
};

template <size_t N>
PrintableData &printable_data()
{
  static PrintableData d(N);
  return d;
}

template <size_t N>
void scale_printable(benchmark::State &state)
{
  PrintableData &d = printable_data<N>();
  for (auto _ : state) {
    char *r = snstrprintable(opaque(d.out.data()), N + 1, opaque(d.data.data()), N);
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(N));
}
VEMOX_BENCH(scale_printable<4 * KiB>, "printable/snstrprintable_4KiB/ours");
VEMOX_BENCH(scale_printable<MiB>, "printable/snstrprintable_1MiB/ours");
VEMOX_BENCH(scale_printable<64 * MiB>, "printable/snstrprintable_64MiB/ours");

template <size_t N>
void scale_printable_memcpy(benchmark::State &state)
{
  PrintableData &d = printable_data<N>();
  for (auto _ : state) {
    memcpy(opaque(d.out.data()), opaque(d.data.data()), N);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(N));
}
VEMOX_BENCH(scale_printable_memcpy<4 * KiB>, "printable/snstrprintable_4KiB/memcpy");
VEMOX_BENCH(scale_printable_memcpy<MiB>, "printable/snstrprintable_1MiB/memcpy");
VEMOX_BENCH(scale_printable_memcpy<64 * MiB>, "printable/snstrprintable_64MiB/memcpy");

} // namespace

BENCHMARK_MAIN();

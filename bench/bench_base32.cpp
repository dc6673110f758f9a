// SPDX-License-Identifier: BSD-2-Clause
// Base32 on 1 MiB: our encoder and lenient two-pass decoder against
// libbaseencode (which allocates its result) and memcpy of the output's size,
// the limit of any codec. Go's encoding/base32 runs in bench/go on the same
// data. At 4 KiB (a pool of inputs) and 64 MiB our side runs against memcpy
// alone, so the table shows where the cache sizes bend the curve.
#include "vemox-string.h"

#include "bench_util.h"
#include "fixtures.h"

extern "C" {
#include <baseencode.h>
}

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using vxbench::opaque;

constexpr size_t MiB = size_t(1) << 20;
constexpr size_t text_len = (MiB + 4) / 5 * 8; // padded to whole blocks

// 1 MiB of random bytes (seed 31, as bench/go uses) and its upper-case padded
// Base32 text as libbaseencode writes it; every decoder reads that same text
// (ours skips the "=" padding).
struct Input {
  vxfix::PageBuffer data{MiB, 0};
  vxfix::PageBuffer text{text_len + 1, 0};
  vxfix::PageBuffer out{text_len + 8, 2048};
  Input()
  {
    auto b = vxfix::random_bytes(MiB, 31);
    data.fill(b.data(), MiB);
    baseencode_error_t err;
    char *t = base32_encode(data.bytes(), MiB, &err);
    if (t == nullptr || strlen(t) != text_len)
      abort();
    text.fill(t, text_len + 1);
    free(t);
  }
};

void b32_encode_ours(benchmark::State &state)
{
  Input in;
  for (auto _ : state) {
    int n = string_encode32(opaque(in.data.data()), MiB, in.out.data(), text_len);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(MiB));
}
VEMOX_BENCH(b32_encode_ours, "base32/encode_1MiB/ours");

void b32_encode_baseencode(benchmark::State &state)
{
  Input in;
  for (auto _ : state) {
    baseencode_error_t err;
    char *t = base32_encode(opaque(in.data.bytes()), MiB, &err);
    benchmark::DoNotOptimize(t);
    free(t);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(MiB));
}
VEMOX_BENCH(b32_encode_baseencode, "base32/encode_1MiB/libbaseencode");

void b32_encode_memcpy(benchmark::State &state)
{
  Input in;
  for (auto _ : state) {
    memcpy(in.out.data(), opaque(in.text.data()), text_len);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(MiB));
}
VEMOX_BENCH(b32_encode_memcpy, "base32/encode_1MiB/memcpy");

// Decoding rates count output bytes (1 MiB), not text bytes.
void b32_decode_ours(benchmark::State &state)
{
  Input in;
  for (auto _ : state) {
    int n = string_decode32(opaque(in.text.data()), text_len, in.out.data(), MiB);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(MiB));
}
VEMOX_BENCH(b32_decode_ours, "base32/decode_1MiB/ours");

void b32_decode_baseencode(benchmark::State &state)
{
  Input in;
  for (auto _ : state) {
    baseencode_error_t err;
    unsigned char *d = base32_decode(opaque(in.text.data()), text_len, &err);
    benchmark::DoNotOptimize(d);
    free(d);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(MiB));
}
VEMOX_BENCH(b32_decode_baseencode, "base32/decode_1MiB/libbaseencode");

void b32_decode_memcpy(benchmark::State &state)
{
  Input in;
  for (auto _ : state) {
    memcpy(in.out.data(), opaque(in.text.data()), MiB);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(MiB));
}
VEMOX_BENCH(b32_decode_memcpy, "base32/decode_1MiB/memcpy");

// ---------------------------------------------------------------------------
// Scale: 4 KiB, 1 MiB and 64 MiB against memcpy of the output.

constexpr size_t KiB4 = 4096;
constexpr size_t MiB64 = size_t(64) << 20;
constexpr size_t kPool = 16; // inputs cycled at 4 KiB

size_t text_size(size_t n)
{
  return (n + 4) / 5 * 8;
}

// The upper-case, "="-padded text of `data`, as the peers write it; with
// `line`, lower case with a line break after every `line` characters.
std::string make_text(const uint8_t *data, size_t n, size_t line = 0)
{
  std::string t(text_size(n), '=');
  const int k = string_encode32(data, n, t.data(), t.size());
  if (k <= 0)
    abort();
  if (line == 0) {
    for (int i = 0; i < k; ++i)
      if (t[size_t(i)] >= 'a')
        t[size_t(i)] = char(t[size_t(i)] - 'a' + 'A');
    return t;
  }
  std::string broken;
  for (size_t i = 0; i < size_t(k); i += line)
    broken.append(t, i, line).push_back('\n');
  return broken;
}

// `pool` inputs of n bytes each, their texts, and room for either output.
struct ScaleInput {
  size_t n, pool;
  vxfix::PageBuffer data, text, out;
  size_t text_len = 0; // of each text
  ScaleInput(size_t size, size_t count, size_t line = 0)
      : n(size), pool(count), data(size * count, 0),
        text((text_size(size) + text_size(size) / (line ? line : size_t(-1)) + 1) * count, 0),
        out(text_size(size) + 64, 2048)
  {
    auto b = vxfix::random_bytes(n * pool, 31);
    data.fill(b.data(), n * pool);
    for (size_t i = 0; i < pool; ++i) {
      const std::string t = make_text(data.bytes() + i * n, n, line);
      text_len = t.size();
      memcpy(text.data() + i * text_len, t.data(), text_len);
    }
  }
};

void scale_encode_ours(benchmark::State &state, size_t n, size_t pool)
{
  ScaleInput in(n, pool);
  vxbench::PoolIndex k(pool);
  for (auto _ : state) {
    int r = string_encode32(opaque(in.data.bytes() + k.next() * n), n, in.out.data(), text_size(n));
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

void scale_encode_memcpy(benchmark::State &state, size_t n, size_t pool)
{
  ScaleInput in(n, pool);
  vxbench::PoolIndex k(pool);
  for (auto _ : state) {
    memcpy(in.out.data(), opaque(in.text.data() + k.next() * in.text_len), n / 5 * 8);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

void scale_decode_ours(benchmark::State &state, size_t n, size_t pool, size_t line)
{
  ScaleInput in(n, pool, line);
  vxbench::PoolIndex k(pool);
  for (auto _ : state) {
    int r = string_decode32(opaque(in.text.data() + k.next() * in.text_len), in.text_len,
                            in.out.data(), n);
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

void scale_decode_memcpy(benchmark::State &state, size_t n, size_t pool, size_t line)
{
  ScaleInput in(n, pool, line);
  vxbench::PoolIndex k(pool);
  for (auto _ : state) {
    memcpy(in.out.data(), opaque(in.text.data() + k.next() * in.text_len), n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

BENCHMARK_CAPTURE(scale_encode_ours, 4k, KiB4, kPool)->Name("base32/encode_4KiB/ours");
BENCHMARK_CAPTURE(scale_encode_memcpy, 4k, KiB4, kPool)->Name("base32/encode_4KiB/memcpy");
BENCHMARK_CAPTURE(scale_encode_ours, 64m, MiB64, 1)->Name("base32/encode_64MiB/ours");
BENCHMARK_CAPTURE(scale_encode_memcpy, 64m, MiB64, 1)->Name("base32/encode_64MiB/memcpy");
BENCHMARK_CAPTURE(scale_decode_ours, 4k, KiB4, kPool, 0)->Name("base32/decode_4KiB/ours");
BENCHMARK_CAPTURE(scale_decode_memcpy, 4k, KiB4, kPool, 0)->Name("base32/decode_4KiB/memcpy");
BENCHMARK_CAPTURE(scale_decode_ours, 64m, MiB64, 1, 0)->Name("base32/decode_64MiB/ours");
BENCHMARK_CAPTURE(scale_decode_memcpy, 64m, MiB64, 1, 0)->Name("base32/decode_64MiB/memcpy");
// Lower-case text broken into lines of 76 characters: the decoder leaves its
// vector path at each break and takes it up again after it.
BENCHMARK_CAPTURE(scale_decode_ours, lines, MiB, 1, 76)->Name("base32/decode_1MiB_lines76/ours");
BENCHMARK_CAPTURE(scale_decode_memcpy, lines, MiB, 1, 76)
    ->Name("base32/decode_1MiB_lines76/memcpy");
// A break every 4 and every 10 characters: the vector path's hardest shapes,
// where it takes the characters between the breaks by the mask of its
// failed try. Run with VEMOX_STRING_LEVEL=scalar for the scalar twin.
BENCHMARK_CAPTURE(scale_decode_ours, every4, MiB, 1, 4)
    ->Name("base32/decode_1MiB_break_every_4/ours");
BENCHMARK_CAPTURE(scale_decode_memcpy, every4, MiB, 1, 4)
    ->Name("base32/decode_1MiB_break_every_4/memcpy");
BENCHMARK_CAPTURE(scale_decode_ours, every10, MiB, 1, 10)
    ->Name("base32/decode_1MiB_break_every_10/ours");
BENCHMARK_CAPTURE(scale_decode_memcpy, every10, MiB, 1, 10)
    ->Name("base32/decode_1MiB_break_every_10/memcpy");

} // namespace

BENCHMARK_MAIN();

// SPDX-License-Identifier: BSD-2-Clause
// Base32 on 1 MiB: our encoder and lenient two-pass decoder against
// libbaseencode (which allocates its result) and memcpy of the same bytes.
// Go's encoding/base32 runs in bench/go on the same data.
#include "vemox-string.h"

#include "bench_util.h"
#include "fixtures.h"

extern "C" {
#include <baseencode.h>
}

#include <cstdlib>
#include <cstring>
#include <string>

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
    memcpy(in.out.data(), opaque(in.data.data()), MiB);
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

} // namespace

BENCHMARK_MAIN();

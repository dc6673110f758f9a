// SPDX-License-Identifier: BSD-2-Clause
// Hexadecimal text: the prefixed dump and digit pairs to bytes at 4 KiB,
// 1 MiB and 64 MiB of data against memcpy of the same output (the bandwidth
// limit), and at 1 MiB against stringencoders (modp_b16) and libsodium; the
// separated dump of 512 bytes against OpenSSL's OPENSSL_buf2hexstr_ex and a
// loop of one snprintf per byte.
#include "vemox-string.h"

#include "bench_util.h"
#include "fixtures.h"

#include <modp_b16.h>
#include <openssl/crypto.h>
#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using vxbench::opaque;

constexpr size_t KiB = size_t(1) << 10;
constexpr size_t MiB = size_t(1) << 20;

// n non-zero bytes (strhexdump stops at a zero byte), NUL-terminated, at the
// start of a page; the 2n-byte output half a page further on, and a source of
// 2n bytes for the memcpy row (the bandwidth limit: a copy of the output).
// Built once per size and shared by the rows of that size.
struct DumpInput {
  size_t n;
  vxfix::PageBuffer in, out, copy_src;
  explicit DumpInput(size_t bytes)
      : n(bytes), in(bytes + 1, 0), out(2 * bytes + 8, 2048), copy_src(2 * bytes, 0)
  {
    auto b = vxfix::random_bytes(n, 21, true);
    in.fill(b.data(), n);
    in.data()[n] = '\0';
  }
};

template <size_t N>
DumpInput &dump_input()
{
  static DumpInput d(N);
  return d;
}

template <size_t N>
void hex_dump_ours(benchmark::State &state)
{
  DumpInput &d = dump_input<N>();
  for (auto _ : state) {
    int n = strhexdump(d.out.data(), 2 * N + 3, opaque(d.in.data()));
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(N));
}
VEMOX_BENCH(hex_dump_ours<4 * KiB>, "hex/strhexdump_4KiB/ours");
VEMOX_BENCH(hex_dump_ours<MiB>, "hex/strhexdump_1MiB/ours");
VEMOX_BENCH(hex_dump_ours<64 * MiB>, "hex/strhexdump_64MiB/ours");

void hex_dump_modp(benchmark::State &state)
{
  DumpInput &d = dump_input<MiB>();
  for (auto _ : state) {
    size_t n = modp_b16_encode(d.out.data(), opaque(d.in.data()), MiB);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(MiB));
}
VEMOX_BENCH(hex_dump_modp, "hex/strhexdump_1MiB/modp_b16_encode");

void hex_dump_sodium(benchmark::State &state)
{
  DumpInput &d = dump_input<MiB>();
  for (auto _ : state) {
    char *r = sodium_bin2hex(d.out.data(), 2 * MiB + 1, opaque(d.in.bytes()), MiB);
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(MiB));
}
VEMOX_BENCH(hex_dump_sodium, "hex/strhexdump_1MiB/sodium_bin2hex");

// The limit: a copy of as many bytes as the dump writes.
template <size_t N>
void hex_dump_memcpy(benchmark::State &state)
{
  DumpInput &d = dump_input<N>();
  for (auto _ : state) {
    memcpy(d.out.data(), opaque(d.copy_src.data()), 2 * N);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(2 * N));
}
VEMOX_BENCH(hex_dump_memcpy<4 * KiB>, "hex/strhexdump_4KiB/memcpy");
VEMOX_BENCH(hex_dump_memcpy<MiB>, "hex/strhexdump_1MiB/memcpy");
VEMOX_BENCH(hex_dump_memcpy<64 * MiB>, "hex/strhexdump_64MiB/memcpy");

// 2n digits in both cases, NUL-terminated; n bytes of output.
struct DigitsInput {
  size_t n;
  vxfix::PageBuffer in, out;
  explicit DigitsInput(size_t bytes) : n(bytes), in(2 * bytes + 1, 0), out(bytes + 8, 2048)
  {
    std::string t = vxfix::hex_text(n, 22);
    in.fill(t.data(), t.size());
    in.data()[2 * n] = '\0';
  }
};

template <size_t N>
DigitsInput &digits_input()
{
  static DigitsInput d(N);
  return d;
}

template <size_t N>
void hex_decode_ours(benchmark::State &state)
{
  DigitsInput &d = digits_input<N>();
  for (auto _ : state) {
    size_t len = N;
    int n = stream_hex_ascii2bin(d.out.data(), &len, opaque(d.in.data()));
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(N));
}
VEMOX_BENCH(hex_decode_ours<4 * KiB>, "hex/hex_ascii2bin_4KiB/ours");
VEMOX_BENCH(hex_decode_ours<MiB>, "hex/hex_ascii2bin_1MiB/ours");
VEMOX_BENCH(hex_decode_ours<64 * MiB>, "hex/hex_ascii2bin_64MiB/ours");

void hex_decode_modp(benchmark::State &state)
{
  DigitsInput &d = digits_input<MiB>();
  for (auto _ : state) {
    size_t n = modp_b16_decode(d.out.data(), opaque(d.in.data()), 2 * MiB);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(MiB));
}
VEMOX_BENCH(hex_decode_modp, "hex/hex_ascii2bin_1MiB/modp_b16_decode");

void hex_decode_sodium(benchmark::State &state)
{
  DigitsInput &d = digits_input<MiB>();
  for (auto _ : state) {
    size_t len = 0;
    int r =
        sodium_hex2bin(d.out.bytes(), MiB, opaque(d.in.data()), 2 * MiB, nullptr, &len, nullptr);
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(MiB));
}
VEMOX_BENCH(hex_decode_sodium, "hex/hex_ascii2bin_1MiB/sodium_hex2bin");

// The limit: a copy of as many bytes as the conversion writes.
template <size_t N>
void hex_decode_memcpy(benchmark::State &state)
{
  DigitsInput &d = digits_input<N>();
  for (auto _ : state) {
    memcpy(d.out.data(), opaque(d.in.data()), N);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(N));
}
VEMOX_BENCH(hex_decode_memcpy<4 * KiB>, "hex/hex_ascii2bin_4KiB/memcpy");
VEMOX_BENCH(hex_decode_memcpy<MiB>, "hex/hex_ascii2bin_1MiB/memcpy");
VEMOX_BENCH(hex_decode_memcpy<64 * MiB>, "hex/hex_ascii2bin_64MiB/memcpy");

// ---- the separated dump of 512 bytes ----

// Sixteen different 512-byte inputs, used in turn.
struct SepInputs {
  std::vector<std::vector<uint8_t>> pool;
  SepInputs()
  {
    for (uint64_t k = 0; k < 16; ++k)
      pool.push_back(vxfix::random_bytes(512, 100 + k));
  }
};
const SepInputs sep_inputs;

void hex_sep_ours(benchmark::State &state)
{
  vxbench::PoolIndex pool(sep_inputs.pool.size());
  for (auto _ : state) {
    const char *r = stream_bin2ascii_sep(opaque(sep_inputs.pool[pool.next()].data()), 512, ":");
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
}
VEMOX_BENCH(hex_sep_ours, "hex/bin2ascii_sep_512B/ours");

void hex_sep_openssl(benchmark::State &state)
{
  vxbench::PoolIndex pool(sep_inputs.pool.size());
  char out[3 * 512];
  for (auto _ : state) {
    size_t len = 0;
    int r = OPENSSL_buf2hexstr_ex(out, sizeof out, &len,
                                  opaque(sep_inputs.pool[pool.next()].data()), 512, ':');
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
}
VEMOX_BENCH(hex_sep_openssl, "hex/bin2ascii_sep_512B/OPENSSL_buf2hexstr_ex");

// The obvious loop: one bounded snprintf per byte into a 1024-byte area.
void hex_sep_snprintf(benchmark::State &state)
{
  vxbench::PoolIndex pool(sep_inputs.pool.size());
  char out[1024];
  for (auto _ : state) {
    const uint8_t *d = opaque(sep_inputs.pool[pool.next()].data());
    char *p = out;
    int room = int(sizeof out);
    for (size_t i = 0; i < 512 && room > 1; ++i) {
      int n = snprintf(p, size_t(room), "%s%02x", i != 0 ? ":" : "", d[i]);
      n = n < room ? n : room;
      p += n;
      room -= n;
    }
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
}
VEMOX_BENCH(hex_sep_snprintf, "hex/bin2ascii_sep_512B/snprintf_per_byte");

} // namespace

BENCHMARK_MAIN();

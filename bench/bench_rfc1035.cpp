// SPDX-License-Identifier: BSD-2-Clause
// RFC 1035 names: decoding and encoding runs of 10 names against glibc's
// resolver, dn_expand (one call per name) and dn_comp (one call per name,
// with its table of earlier names for compression). Eight different sets of
// names are used in turn.
#include "vemox-string.h"

#include "bench_util.h"
#include "fixtures.h"

#include <resolv.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using vxbench::opaque;

constexpr size_t kNames = 10;

// One workload in two forms: encode_ours reads the joined text, encode_dn_comp takes the names one
// by one, and both decoders read the same wire bytes.
struct NameSet {
  std::vector<std::string> names;
  std::string joined;              // the names separated by single spaces
  std::vector<unsigned char> wire; // our encoding: compressed against the first name
};

struct NameSets {
  std::vector<NameSet> pool;
  NameSets()
  {
    // Seeds 700 to 707, so each run of the program times the same eight sets.
    for (uint64_t k = 0; k < 8; ++k) {
      NameSet s;
      s.names = vxfix::domain_names(kNames, 700 + k);
      unsigned char area[1024];
      uint64_t used = 0;
      for (const auto &n : s.names) {
        if (!s.joined.empty())
          s.joined += ' ';
        s.joined += n;
        // The running length goes in and comes back larger, so each name lands right after the one
        // before it in the same area.
        if (string_encode_rfc1035_buffer(area, sizeof area, &used, n.c_str()) != 1)
          abort();
      }
      // Only the bytes written are kept, because the decoders take wire.size() as the end of the
      // message.
      s.wire.assign(area, area + used);
      pool.push_back(std::move(s));
    }
  }
};
// Built before main runs, which keeps name generation and encoding out of the timings.
const NameSets sets;

void decode_ours(benchmark::State &state)
{
  vxbench::PoolIndex pool(sets.pool.size());
  for (auto _ : state) {
    const NameSet &s = sets.pool[pool.next()];
    const char *r = string_decode_rfc1035(opaque(s.wire.data()), s.wire.size(), " ");
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
}
VEMOX_BENCH(decode_ours, "rfc1035/decode_10_names/ours");

void decode_dn_expand(benchmark::State &state)
{
  vxbench::PoolIndex pool(sets.pool.size());
  char out[kNames][256];
  for (auto _ : state) {
    const NameSet &s = sets.pool[pool.next()];
    const unsigned char *msg = opaque(s.wire.data());
    const unsigned char *eom = msg + s.wire.size();
    const unsigned char *p = msg;
    for (size_t i = 0; i < kNames; ++i) {
      int n = dn_expand(msg, eom, p, out[i], sizeof out[i]);
      if (n < 0)
        abort();
      // dn_expand returns the bytes the name took up at p, not the length of its text. A label
      // "www" followed by a two-byte compression pointer advances p by 1 + 3 + 2 = 6, however long
      // the expanded name is. msg stays put because such pointers are offsets from the message
      // start.
      p += n;
    }
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
}
VEMOX_BENCH(decode_dn_expand, "rfc1035/decode_10_names/dn_expand");

void encode_ours(benchmark::State &state)
{
  vxbench::PoolIndex pool(sets.pool.size());
  for (auto _ : state) {
    const NameSet &s = sets.pool[pool.next()];
    uint32_t len = 0;
    const unsigned char *r = string_encode_rfc1035(opaque(s.joined.c_str()), " ", &len);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(len);
    benchmark::ClobberMemory();
  }
}
VEMOX_BENCH(encode_ours, "rfc1035/encode_10_names/ours");

void encode_dn_comp(benchmark::State &state)
{
  vxbench::PoolIndex pool(sets.pool.size());
  unsigned char msg[1024];
  for (auto _ : state) {
    const NameSet &s = sets.pool[pool.next()];
    // dn_comp wants the message start first and a null after the last entry, and adds the names it
    // writes. Resetting the table for each message keeps entries of the previous set from being
    // matched against overwritten bytes.
    unsigned char *dnptrs[kNames * 8] = {msg, nullptr};
    unsigned char **last = dnptrs + kNames * 8;
    size_t used = 0;
    for (const auto &n : s.names) {
      int r = dn_comp(opaque(n.c_str()), msg + used, int(sizeof msg - used), dnptrs, last);
      if (r < 0)
        abort();
      used += size_t(r);
    }
    benchmark::DoNotOptimize(msg);
    benchmark::ClobberMemory();
  }
}
VEMOX_BENCH(encode_dn_comp, "rfc1035/encode_10_names/dn_comp");

} // namespace

BENCHMARK_MAIN();

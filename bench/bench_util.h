// SPDX-License-Identifier: BSD-2-Clause
// Small helpers shared by the benchmark files.
#ifndef VEMOX_BENCH_UTIL_H
#define VEMOX_BENCH_UTIL_H

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

namespace vxbench {

// Hides a pointer's value from the optimiser, so that neither our calls nor
// the peers' are folded for inputs it could otherwise see (GCC turns
// snprintf(buf, n, "%s", constant) into a copy).
template <class T>
inline T *opaque(T *p)
{
  asm volatile("" : "+r"(p));
  return p;
}

// Cycles through a pool of inputs, so the branch predictor cannot learn one.
struct PoolIndex {
  size_t i = 0, n;
  explicit PoolIndex(size_t count) : n(count) {}
  size_t next()
  {
    size_t k = i;
    i = i + 1 == n ? 0 : i + 1;
    return k;
  }
};

} // namespace vxbench

#define VEMOX_BENCH(fn, name) BENCHMARK(fn)->Name(name)

#endif

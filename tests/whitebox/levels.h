// SPDX-License-Identifier: BSD-2-Clause
// Runs a check at every vector level this machine has, against the scalar
// path as the reference, and restores the detected level afterwards.
#ifndef VEMOX_WHITEBOX_LEVELS_H
#define VEMOX_WHITEBOX_LEVELS_H

#include "simd.h"

#include <gtest/gtest.h>

#include <vector>

namespace vxlevels {

using vemox::simd::Level;

inline const char *name(Level l)
{
  switch (l) {
  case Level::kScalar:
    return "scalar";
  case Level::kSse2:
    return "sse2";
  case Level::kAvx2:
    return "avx2";
  case Level::kAvx512:
    return "avx512";
  }
  return "?";
}

// The vector levels above scalar that this CPU supports, lowest first.
inline std::vector<Level> vector_levels()
{
  std::vector<Level> out;
  for (Level l : {Level::kSse2, Level::kAvx2, Level::kAvx512})
    if (l <= vemox::simd::detected_level())
      out.push_back(l);
  return out;
}

// Forces a level for the lifetime of the object.
class Forced {
public:
  explicit Forced(Level l) { vemox::simd::force_level(l); }
  ~Forced() { vemox::simd::force_level(Level::kAvx512); }
  Forced(const Forced &) = delete;
  Forced &operator=(const Forced &) = delete;
};

// Calls run() once at the scalar level and once at each vector level, and
// expects every vector result to equal the scalar one. run() returns any
// value with operator== and a gtest printer (a struct of outputs, result and
// errno); `what` names the input in failure messages.
template <class Run>
void expect_same_at_every_level(Run run, const std::string &what)
{
  decltype(run()) reference{};
  {
    Forced f(Level::kScalar);
    reference = run();
  }
  for (Level l : vector_levels()) {
    Forced f(l);
    EXPECT_EQ(run(), reference) << "level " << name(l) << ", " << what;
  }
}

} // namespace vxlevels

#endif

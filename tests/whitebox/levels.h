// SPDX-License-Identifier: BSD-2-Clause
// Runs a check at every vector level this machine has, against the scalar
// level as the reference, and gives the level back to the library's choice
// afterwards.
#ifndef VEMOX_WHITEBOX_LEVELS_H
#define VEMOX_WHITEBOX_LEVELS_H

#include "simd.h"

#include <gtest/gtest.h>

#include <vector>

namespace vxlevels {

using vemox::simd::Level;

inline const char *name(Level l)
{
  return vemox::simd::level_name(l);
}

// The levels other than scalar that this build and machine can run.
inline std::vector<Level> vector_levels()
{
  std::vector<Level> out;
  const vemox::simd::LevelSet s = vemox::simd::available_levels();
  for (int i = 0; i < s.size(); ++i)
    if (s.at(i) != Level::kScalar)
      out.push_back(s.at(i));
  return out;
}

// Pins an available level for the lifetime of the object.
class Forced {
public:
  explicit Forced(Level l) { EXPECT_TRUE(vemox::simd::pin_level(l)) << name(l); }
  ~Forced() { vemox::simd::unpin_level(); }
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

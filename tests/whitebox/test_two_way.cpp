// SPDX-License-Identifier: BSD-2-Clause
// The backward two-way search against a plain scan: every needle of up to
// seven bytes over {a, b} in every text of up to twelve bytes over {a, b},
// and random texts over three letters, which between them reach the periodic
// and the non-periodic branch with every critical factorization.
#include "two_way.h"

#include "fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

size_t plain_last(const std::string &t, const std::string &x)
{
  if (x.size() > t.size())
    return SIZE_MAX;
  for (size_t p = t.size() - x.size() + 1; p-- > 0;)
    if (t.compare(p, x.size(), x) == 0)
      return p;
  return SIZE_MAX;
}

std::string word(unsigned bits, size_t len)
{
  std::string w(len, 'a');
  for (size_t i = 0; i < len; ++i)
    if ((bits >> i) & 1)
      w[i] = 'b';
  return w;
}

TEST(TwoWay, EveryShortNeedleInEveryShortText)
{
  for (size_t m = 1; m <= 7; ++m) {
    for (unsigned nb = 0; nb < (1u << m); ++nb) {
      const std::string x = word(nb, m);
      for (size_t n = 0; n <= 12; ++n) {
        for (unsigned tb = 0; tb < (1u << n); ++tb) {
          const std::string t = word(tb, n);
          ASSERT_EQ(vemox::last_occurrence(t.data(), n, x.data(), m), plain_last(t, x))
              << "needle " << x << " text " << t;
        }
      }
    }
  }
}

TEST(TwoWay, RandomTextsOverThreeLetters)
{
  vxfix::Rng rng(3);
  for (int round = 0; round < 20000; ++round) {
    const size_t m = 1 + rng.below(round % 10 == 0 ? 60 : 9);
    const size_t n = rng.below(200);
    std::string x(m, 'a'), t(n, 'a');
    // Mostly one letter, so that long partial matches are common.
    for (char &c : x)
      c = "aaabc"[rng.below(5)];
    for (char &c : t)
      c = "aaabc"[rng.below(5)];
    // Plant the needle (or a near miss of it) somewhere, most of the time.
    if (n >= m && rng.below(4) != 0) {
      t.replace(rng.below(uint32_t(n - m + 1)), m, x);
      if (rng.below(3) == 0)
        t[rng.below(uint32_t(n))] = 'c';
    }
    ASSERT_EQ(vemox::last_occurrence(t.data(), n, x.data(), m), plain_last(t, x))
        << "needle " << x << " text " << t;
  }
}

} // namespace

// SPDX-License-Identifier: BSD-2-Clause
// The pattern cache's hash index: a hit is confirmed on the full key, never
// on the hash alone, and the index finds every entry as it grows. The hashes
// are chosen here, so keys that differ only in their text, flags or locale
// can be made to share a hash and a probe run.
#include "pattern_index.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

using vemox::regex_cache::CacheEntry;
using vemox::regex_cache::CacheKey;
using vemox::regex_cache::LocaleKey;
using vemox::regex_cache::PatternIndex;

LocaleKey c_locale{"C", "C", {}, {}, nullptr};
LocaleKey utf8_locale{"C.UTF-8", "C.UTF-8", {}, {}, nullptr};

// Entries that live as long as the test's index; they have no compiled
// copies, the index does not look at them.
struct Entries {
  std::deque<std::string> texts;
  std::deque<CacheEntry> entries;
  CacheEntry *make(const std::string &text, int cflags, const LocaleKey *locale, uint64_t hash)
  {
    texts.push_back(text);
    CacheEntry &e = entries.emplace_back();
    e.key = CacheKey{texts.back().c_str(), text.size(), cflags, locale};
    e.hash = hash;
    e.copies = nullptr;
    e.live = 0;
    return &e;
  }
};

const CacheEntry *find(const PatternIndex &index, uint64_t hash, const std::string &text,
                       int cflags, const LocaleKey *locale)
{
  return index.find(hash, CacheKey{text.c_str(), text.size(), cflags, locale});
}

constinit PatternIndex g_collisions;

TEST(PatternIndex, KeysSharingAHashAreToldApartByTheFullKey)
{
  // One hash for every key: one home slot, one probe run.
  constexpr uint64_t kHash = 0x123456789abcdef0u;
  const std::string long_a(60, 'a'), long_b = std::string(59, 'a') + "b";
  struct Key {
    std::string text;
    int cflags;
    const LocaleKey *locale;
  };
  const Key keys[] = {
      {"abc", 0, &c_locale},  {"abd", 0, &c_locale},    // same length, other text
      {"abc", 1, &c_locale},  {"abc", 0, &utf8_locale}, // other flags, other locale
      {"abcd", 0, &c_locale}, {long_a, 0, &c_locale},   // other length; a long text
      {long_b, 0, &c_locale}, {"", 0, &c_locale},       // long, differs at the end
  };
  Entries store;
  std::vector<const CacheEntry *> added;
  for (const Key &k : keys) {
    CacheEntry *e = store.make(k.text, k.cflags, k.locale, kHash);
    ASSERT_TRUE(g_collisions.add(e));
    added.push_back(e);
  }
  for (size_t i = 0; i < std::size(keys); ++i)
    EXPECT_EQ(find(g_collisions, kHash, keys[i].text, keys[i].cflags, keys[i].locale), added[i])
        << "key " << i;
  // Keys never added, under the same hash and under another: no entry.
  EXPECT_EQ(find(g_collisions, kHash, "abe", 0, &c_locale), nullptr);
  EXPECT_EQ(find(g_collisions, kHash, "abc", 2, &c_locale), nullptr);
  EXPECT_EQ(find(g_collisions, kHash, std::string(59, 'a') + "c", 0, &c_locale), nullptr);
  EXPECT_EQ(find(g_collisions, kHash, "abd", 0, &utf8_locale), nullptr);
  EXPECT_EQ(find(g_collisions, kHash + 1, "abc", 0, &c_locale), nullptr);
}

constinit PatternIndex g_many;

TEST(PatternIndex, GrowsAndFindsEveryEntryWithTheTableAtMostHalfFull)
{
  // Many times the built-in table, with hashes that share a home slot in
  // runs of four; every entry is looked for after each doubling.
  const size_t n = PatternIndex::kFirstSlots * 40 + 7;
  Entries store;
  std::vector<const CacheEntry *> added;
  auto hash_of = [](size_t i) { return uint64_t(i / 4) * 0x9e3779b97f4a7c15u; };
  size_t slots = g_many.slots();
  EXPECT_EQ(slots, PatternIndex::kFirstSlots);
  auto check_all = [&](size_t upto) {
    for (size_t i = 0; i < upto; ++i)
      ASSERT_EQ(find(g_many, hash_of(i), "p" + std::to_string(i), 0, &c_locale), added[i]) << i;
  };
  for (size_t i = 0; i < n; ++i) {
    CacheEntry *e = store.make("p" + std::to_string(i), 0, &c_locale, hash_of(i));
    ASSERT_TRUE(g_many.add(e));
    added.push_back(e);
    ASSERT_LE(g_many.count() * 2, g_many.slots());
    if (g_many.slots() != slots) {
      slots = g_many.slots();
      check_all(i + 1);
    }
  }
  check_all(n);
  EXPECT_EQ(g_many.count(), n);
  EXPECT_EQ(find(g_many, hash_of(n), "p" + std::to_string(n), 0, &c_locale), nullptr);
}

} // namespace

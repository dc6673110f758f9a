// SPDX-License-Identifier: BSD-2-Clause
// The pattern cache's hash index: a hit is confirmed on the full key, never
// on the hash tag alone. The hashes are chosen here, so keys that differ
// only in their text, flags or locale can be made to share a tag and a slot.
#include "pattern_index.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

using vemox::regex_cache::CacheEntry;
using vemox::regex_cache::CacheKey;
using vemox::regex_cache::IndexBlock;
using vemox::regex_cache::LocaleNames;
using vemox::regex_cache::PatternIndex;

LocaleNames c_locale{"C", "C", nullptr};
LocaleNames utf8_locale{"C.UTF-8", "C.UTF-8", nullptr};

// Entries that live as long as the test's index; their patterns are never
// compiled, the index does not look at them.
struct Entries {
  std::deque<std::string> texts;
  std::deque<CacheEntry> entries;
  CacheEntry *make(const std::string &text, int cflags, const LocaleNames *locale)
  {
    texts.push_back(text);
    CacheEntry &e = entries.emplace_back();
    e.key = CacheKey{texts.back().c_str(), cflags, locale};
    e.dropped = false;
    e.block = nullptr;
    e.retired_next = nullptr;
    return &e;
  }
};

const CacheEntry *find(const PatternIndex &index, uint64_t hash, const std::string &text,
                       int cflags, const LocaleNames *locale)
{
  return index.find(hash, CacheKey{text.c_str(), cflags, locale}, text.size());
}

constinit PatternIndex g_collisions;

TEST(PatternIndex, KeysSharingATagAreToldApartByTheFullKey)
{
  // One hash for every key: one tag, one home slot, one probe run.
  constexpr uint64_t kHash = 0x123456789abcdef0u;
  const std::string long_a(60, 'a'), long_b = std::string(59, 'a') + "b";
  struct Key {
    std::string text;
    int cflags;
    const LocaleNames *locale;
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
    CacheEntry *e = store.make(k.text, k.cflags, k.locale);
    ASSERT_TRUE(g_collisions.add(kHash, e, k.text.size()));
    added.push_back(e);
  }
  for (size_t i = 0; i < std::size(keys); ++i)
    EXPECT_EQ(find(g_collisions, kHash, keys[i].text, keys[i].cflags, keys[i].locale), added[i])
        << "key " << i;
  // Keys never added, under the same hash: no entry, whatever shares the tag.
  EXPECT_EQ(find(g_collisions, kHash, "abe", 0, &c_locale), nullptr);
  EXPECT_EQ(find(g_collisions, kHash, "abc", 2, &c_locale), nullptr);
  EXPECT_EQ(find(g_collisions, kHash, std::string(59, 'a') + "c", 0, &c_locale), nullptr);
  EXPECT_EQ(find(g_collisions, kHash, "abd", 0, &utf8_locale), nullptr);

  // A removed entry is no longer found; the probe runs on past its slot to
  // the entries added after it.
  g_collisions.remove(const_cast<CacheEntry *>(added[0]));
  EXPECT_EQ(find(g_collisions, kHash, "abc", 0, &c_locale), nullptr);
  for (size_t i = 1; i < std::size(keys); ++i)
    EXPECT_EQ(find(g_collisions, kHash, keys[i].text, keys[i].cflags, keys[i].locale), added[i])
        << "key " << i;
  // Added again (as the cache does after a drop): found once more.
  CacheEntry *again = store.make("abc", 0, &c_locale);
  ASSERT_TRUE(g_collisions.add(kHash, again, 3));
  EXPECT_EQ(find(g_collisions, kHash, "abc", 0, &c_locale), again);
}

constinit PatternIndex g_many;

TEST(PatternIndex, GrowsPastOneBlockAndFindsEveryEntry)
{
  // More entries than two blocks hold, with hashes that share tags in pairs.
  const size_t n = IndexBlock::kLimit * 2 + 100;
  Entries store;
  std::vector<const CacheEntry *> added;
  auto hash_of = [](size_t i) { return uint64_t(i / 2) << 44 | uint64_t(i * 2654435761u); };
  for (size_t i = 0; i < n; ++i) {
    CacheEntry *e = store.make("p" + std::to_string(i), 0, &c_locale);
    ASSERT_TRUE(g_many.add(hash_of(i), e, strlen(e->key.pattern)));
    added.push_back(e);
  }
  for (size_t i = 0; i < n; ++i) {
    const std::string text = "p" + std::to_string(i);
    ASSERT_EQ(find(g_many, hash_of(i), text, 0, &c_locale), added[i]) << text;
  }
}

} // namespace

// SPDX-License-Identifier: BSD-2-Clause
// Compiled-pattern cache: regexec_cached compiles each distinct pair of
// pattern text and compile flags once and keeps the compiled form for the
// life of the process, in a search tree managed by the platform's tsearch.
#include "vemox-string.h"

#include <assert.h>
#include <regex.h>
#include <search.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace {

// What the tree is ordered by: a pattern text and its compile flags. A lookup
// key points at the caller's text; the key inside an entry at the entry's
// own copy.
struct CacheKey {
  const char *pattern; // NUL-terminated pattern text
  int cflags;          // flags given to regcomp
};

// One cached pattern. Invariants: `key.pattern` is a heap copy owned by the
// entry, `compiled` holds a successful regcomp of that text with
// `key.cflags`, and the cache holds at most one entry per key. Entries are
// never released. The key comes first, so the tree's pointer to it is also a
// pointer to the entry, and keys and entries share one ordering function.
struct CacheEntry {
  CacheKey key;
  regex_t compiled;
};
static_assert(offsetof(CacheEntry, key) == 0);

// The cache: a tree of pointers to keys of entries. Empty when the library
// is loaded, only ever grows; used without a lock (see the header).
constinit void *g_cache_root = nullptr;

// The entry the last successful call used, or null. Matching many strings
// against one pattern is the common use; such a repeated call costs one
// comparison instead of a tree search.
constinit const CacheEntry *g_last_used = nullptr;

// A fixed hash index in front of the tree, so a hit costs one hash of the
// text and usually one probe instead of a walk down the tree, each of whose
// levels is a pointer chase through separately allocated nodes and texts.
// Entries are only ever added, never removed, and only once they hold a
// compiled pattern. It allocates nothing: past kIndexLimit entries the later
// ones are found through the tree alone, which stays the cache itself.
//
// It is kept small so that it stays in cache beside the patterns' own data,
// and it holds short texts itself, so that a hit is confirmed without a
// visit to the entry's heap copy: open addressing with linear probing over
// 32-bit slots, each 0 (free) or a 20-bit tag of the hash (never 0) above
// the 12-bit position of the entry in g_index_entries, which is filled in
// insertion order.
constexpr size_t kIndexSlots = 4096; // a power of two
constexpr size_t kIndexLimit = 2048; // positions fit 12 bits; load at most 1/2
static_assert(kIndexLimit < (size_t(1) << 12) && kIndexLimit <= kIndexSlots / 2);

struct IndexedEntry {
  const CacheEntry *entry;
  int cflags;      // the entry's flags
  uint32_t length; // the length of its text
  char text[40];   // the text itself when shorter than this (NUL not kept)
};
constinit uint32_t g_index_tags[kIndexSlots] = {};
constinit IndexedEntry g_index_entries[kIndexLimit] = {};
constinit size_t g_index_count = 0;

// Hash of a key of `len` bytes: the text eight bytes at a time, then the
// flags.
uint64_t key_hash(const char *pattern, size_t len, int cflags) noexcept
{
  uint64_t h = 0x9e3779b97f4a7c15u ^ len;
  size_t i = 0;
  for (; len - i >= 8; i += 8) {
    uint64_t w;
    memcpy(&w, pattern + i, 8);
    h = (h ^ w) * 0xff51afd7ed558ccdu;
    h ^= h >> 32;
  }
  uint64_t w = 0;
  memcpy(&w, pattern + i, len - i);
  h = (h ^ w ^ (uint64_t(unsigned(cflags)) << 32)) * 0xc4ceb9fe1a85ec53u;
  return h ^ (h >> 29);
}

inline uint32_t hash_tag(uint64_t hash) noexcept
{
  const uint32_t t = uint32_t(hash >> 44); // 20 bits
  return t != 0 ? t : 1;
}

const CacheEntry *index_find(uint64_t hash, const CacheKey &key, size_t len) noexcept
{
  const uint32_t tag = hash_tag(hash);
  for (size_t i = size_t(hash) & (kIndexSlots - 1);; i = (i + 1) & (kIndexSlots - 1)) {
    const uint32_t v = g_index_tags[i];
    if (v == 0)
      return nullptr;
    if (v >> 12 != tag)
      continue;
    const IndexedEntry &e = g_index_entries[v & 0xfff];
    if (e.cflags != key.cflags || e.length != len)
      continue;
    if (len < sizeof e.text ? memcmp(e.text, key.pattern, len) == 0
                            : strcmp(e.entry->key.pattern, key.pattern) == 0)
      return e.entry;
  }
}

void index_add(uint64_t hash, const CacheEntry *entry, size_t len) noexcept
{
  if (g_index_count == kIndexLimit || len > UINT32_MAX)
    return;
  size_t i = size_t(hash) & (kIndexSlots - 1);
  while (g_index_tags[i] != 0)
    i = (i + 1) & (kIndexSlots - 1);
  IndexedEntry &e = g_index_entries[g_index_count];
  e.entry = entry;
  e.cflags = entry->key.cflags;
  e.length = uint32_t(len);
  if (len < sizeof e.text)
    memcpy(e.text, entry->key.pattern, len);
  g_index_tags[i] = hash_tag(hash) << 12 | uint32_t(g_index_count);
  ++g_index_count;
}

// Orders by flags first, then by the bytes of the text. The flags are
// compared, not subtracted, so extreme values cannot overflow.
int regex_cache_compare(const void *a, const void *b) noexcept
{
  auto *ka = static_cast<const CacheKey *>(a);
  auto *kb = static_cast<const CacheKey *>(b);
  if (ka->cflags != kb->cflags)
    return (ka->cflags > kb->cflags) - (ka->cflags < kb->cflags);
  return strcmp(ka->pattern, kb->pattern);
}

const CacheEntry *entry_of(const CacheKey *key) noexcept
{
  return reinterpret_cast<const CacheEntry *>(key);
}

// Finds the entry for `pattern` and `cflags`, compiling and adding it when
// new. Returns 0 and sets *out, or a regcomp code (12 for lack of memory).
// On failure the cache is as it was.
int lookup_or_add(const char *pattern, int cflags, const CacheEntry **out) noexcept
{
  const CacheKey key{pattern, cflags};

  // Seen before: only reads, allocates nothing. (tfind rather than
  // tsearch, which would also rebalance on its way down.)
  if (g_last_used != nullptr && regex_cache_compare(&key, &g_last_used->key) == 0) {
    *out = g_last_used;
    return 0;
  }
  const size_t len = strlen(pattern);
  const uint64_t hash = key_hash(pattern, len, cflags);
  if (const CacheEntry *hit = index_find(hash, key, len)) {
    *out = g_last_used = hit;
    return 0;
  }
  if (auto *found =
          static_cast<const CacheKey *const *>(tfind(&key, &g_cache_root, regex_cache_compare))) {
    *out = g_last_used = entry_of(*found); // in the tree only: the index was full
    return 0;
  }

  // New: a provisional node refers to the caller's key until the entry is
  // ready, and is removed again on every failure.
  auto **node = static_cast<const CacheKey **>(tsearch(&key, &g_cache_root, regex_cache_compare));
  if (node == nullptr)
    return REG_ESPACE;
  assert(*node == &key);
  int rc = REG_ESPACE;
  const size_t size = len + 1;
  auto *copy = static_cast<char *>(malloc(size));
  if (copy != nullptr) {
    memcpy(copy, pattern, size);
    auto *entry = static_cast<CacheEntry *>(malloc(sizeof(CacheEntry)));
    if (entry != nullptr) {
      entry->key = CacheKey{copy, cflags};
      rc = regcomp(&entry->compiled, copy, cflags);
      if (rc == 0) {
        *node = &entry->key;
        index_add(hash, entry, len);
        *out = g_last_used = entry;
        return 0;
      }
      free(entry);
    }
    free(copy);
  }
  tdelete(&key, &g_cache_root, regex_cache_compare);
  return rc;
}

} // namespace

extern "C" {

int regexec_cached(const char *pattern, int cflags, const char *string, size_t nmatch,
                   regmatch_t *pmatch, int eflags) noexcept
{
  const CacheEntry *entry;
  int rc = lookup_or_add(pattern, cflags, &entry);
  if (rc != 0)
    return rc;
  return regexec(&entry->compiled, string, nmatch, pmatch, eflags);
}

} // extern "C"

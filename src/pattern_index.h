// SPDX-License-Identifier: BSD-2-Clause
// The pattern cache's keys, entries and its hash index, shared by all threads.
//
// The index is read without a lock: entries are published once with release
// stores and read with acquire loads, and nothing a reader can reach is ever
// rewritten or freed. Adding and removing happen under the cache's mutex
// (src/regex_cache.cpp), one writer at a time.
#ifndef VEMOX_PATTERN_INDEX_H
#define VEMOX_PATTERN_INDEX_H

#include <regex.h>
#include <stddef.h>
#include <stdint.h>

namespace vemox::regex_cache {

// The index's shared words are plain objects (so blocks can come from
// calloc) accessed through these two where a reader and the writer meet.
template <class T>
inline T acquire_load(const T *p) noexcept
{
  return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}
template <class T>
inline void release_store(T *p, T v) noexcept
{
  __atomic_store_n(p, v, __ATOMIC_RELEASE);
}

// The locale a pattern was compiled in: the names of the LC_CTYPE and
// LC_COLLATE data regcomp read. Interned: equal pairs are one record, so
// keys compare locales by address. Records are never freed.
struct LocaleNames {
  const char *ctype;       // NUL-terminated name
  const char *collate;     // NUL-terminated name
  const LocaleNames *next; // the next interned record, or null (published once)
};

// What a cached pattern is found by: a pattern text, its compile flags and
// the locale. A lookup key points at the caller's text; the key inside an
// entry at the entry's own copy.
struct CacheKey {
  const char *pattern;       // NUL-terminated pattern text
  int cflags;                // flags given to regcomp
  const LocaleNames *locale; // interned record of the caller's locale
};

struct IndexBlock;

// One cached pattern. Invariants: `key.pattern` is a heap copy owned by the
// entry, `compiled` holds a successful regcomp of that text with
// `key.cflags` in `key.locale`, and the cache holds at most one entry per
// key. The key comes first, so the search tree's pointer to it is also a
// pointer to the entry. The fields after `dropped` belong to the writer
// and are used under the cache's mutex only.
struct CacheEntry {
  CacheKey key;
  regex_t compiled;
  bool dropped;             // taken out of the cache (published once)
  IndexBlock *block;        // where the index holds it; null: not indexed
  size_t slot;              // its slot in block->tags
  CacheEntry *retired_next; // chain of entries dropped from the cache
};
static_assert(offsetof(CacheEntry, key) == 0);

// Hash of a key of `len` bytes: the text eight bytes at a time, then the
// flags. The locale is left out: the same text in two locales probes the
// same run of slots, and the comparison tells them apart.
uint64_t key_hash(const char *pattern, size_t len, int cflags) noexcept;

// A fixed-size block of the index: open addressing with linear probing over
// 32-bit slots, each 0 (free), kTombstone (an entry removed) or a 20-bit tag
// of the hash (never 0) above the 12-bit position of the entry in
// `entries`, which are filled in insertion order. Positions and slots are
// never reused, so at most kLimit of kSlots slots are ever taken and every
// probe meets a free slot. Each indexed entry holds short texts itself, so
// a hit is confirmed without a visit to the entry's heap copy.
struct IndexedEntry {
  const CacheEntry *entry;
  const LocaleNames *locale; // the entry's locale
  int cflags;                // the entry's flags
  uint32_t length;           // the length of its text
  char text[40];             // the text itself when shorter than this (NUL not kept)
};

struct IndexBlock {
  static constexpr size_t kSlots = 4096;    // a power of two
  static constexpr size_t kLimit = 2048;    // positions fit 12 bits; load at most 1/2
  static constexpr uint32_t kTombstone = 1; // tag 0, which no hash has
  static_assert(kLimit < (size_t(1) << 12) && kLimit <= kSlots / 2);

  uint32_t tags[kSlots];        // published with release stores
  IndexedEntry entries[kLimit]; // complete before their slot is published
  size_t count;                 // positions used; the writer's only
  IndexBlock *next;             // the block after this full one, or null (published once)
};

// The index: a chain of blocks, the first one built in. When a block is full
// the writer links a new one from the heap; if none can be had, later
// entries live in the search tree only.
class PatternIndex {
public:
  constexpr PatternIndex() noexcept : first_{}, last_(&first_) {}
  PatternIndex(const PatternIndex &) = delete;
  PatternIndex &operator=(const PatternIndex &) = delete;

  // The indexed entry equal to `key` (whose text has `len` bytes and the
  // given hash), or null. Safe against a concurrent writer.
  const CacheEntry *find(uint64_t hash, const CacheKey &key, size_t len) const noexcept;

  // Indexes `entry` under `hash`, recording where in the entry. Returns
  // false, and indexes nothing, when no block has room. Writer only.
  bool add(uint64_t hash, CacheEntry *entry, size_t len) noexcept;

  // Makes an indexed entry unreachable through the index; readers that have
  // found it already may go on using it. Writer only.
  static void remove(CacheEntry *entry) noexcept;

private:
  IndexBlock first_;
  IndexBlock *last_; // the writer's only
};

} // namespace vemox::regex_cache

#endif

// SPDX-License-Identifier: BSD-2-Clause
// The pattern cache's keys, entries, compiled copies and its hash index,
// shared by all threads.
//
// Everything here is read without a lock: records are complete before they
// are published with release stores, read with acquire loads, and never
// freed. Entries are only ever added, under the cache's mutex
// (src/regex_cache.cpp), one writer at a time; compiled copies are added to
// an entry without the mutex, by a compare-and-swap on the entry's list.
#ifndef VEMOX_PATTERN_INDEX_H
#define VEMOX_PATTERN_INDEX_H

#include <regex.h>
#include <stddef.h>
#include <stdint.h>

namespace vemox::regex_cache {

// The shared words are plain objects (so records can come from malloc)
// accessed through these where a reader and a writer meet.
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

// The locale a pattern was compiled in, as regcomp sees it in the calling
// thread: the names of the LC_CTYPE and LC_COLLATE data, where that data
// lies, and the thread's own character tables (which glibc sets per thread
// and does not update when another thread calls setlocale). Interned: equal
// records are one record, so keys compare locales by address. Records are
// never freed.
struct LocaleKey {
  const char *ctype;     // NUL-terminated name
  const char *collate;   // NUL-terminated name
  const void *data[2];   // the loaded LC_CTYPE and LC_COLLATE data
  const void *tables[3]; // the thread's class, tolower and toupper tables
  const LocaleKey *next; // the next interned record, or null (published once)
};

// One compiled form of an entry's pattern, used by one thread at a time:
// a caller claims it by moving `state` from kFree to kClaimed, runs regexec
// on it, and sets it free again. A copy whose regexec ran out of memory is
// set kRetired by its holder instead and never used again (glibc can leave
// such a compiled pattern unable to match). Copies are never freed; their
// blocks are aligned to a cache line so that claims on neighbours do not
// contend.
struct alignas(64) CompiledCopy {
  static constexpr uint32_t kFree = 0, kClaimed = 1, kRetired = 2;
  uint32_t state;     // claimed and released with atomics
  CompiledCopy *next; // the copy added before this one, or null (published once)
  void *block;        // what malloc returned for this copy
  regex_t compiled;
};

// What a cached pattern is found by: a pattern text, its compile flags and
// the locale.
struct CacheKey {
  const char *pattern;     // NUL-terminated pattern text
  size_t length;           // its length
  int cflags;              // flags given to regcomp
  const LocaleKey *locale; // interned record of the caller's locale
};

// One cached pattern. Invariants: `key.pattern` is the entry's own copy of
// the text (stored right after the entry), every copy on `copies` holds a
// successful regcomp of that text with `key.cflags` in `key.locale`, and
// the cache holds at most one entry per key. `live` counts the copies that
// are not retired; it may pass kMaxCopies for a moment while a thread
// checks the bound.
struct CacheEntry {
  static constexpr uint32_t kMaxCopies = 64;
  CacheKey key;
  uint64_t hash;        // key_hash of the key
  CompiledCopy *copies; // newest first; pushed with a compare-and-swap
  uint32_t live;        // copies not retired (atomic)
};

// Hash of a key of `len` bytes: the text eight bytes at a time, then the
// flags. The locale is left out: the same text in two locales probes the
// same run of slots, and the comparison tells them apart.
uint64_t key_hash(const char *pattern, size_t len, int cflags) noexcept;

// One table of the index: open addressing with linear probing over `mask`
// + 1 slots (a power of two). A slot is empty (entry null) or holds an
// entry and its hash; a slot once filled never changes, so every probe
// meets an empty slot within the table's load.
struct IndexSlot {
  uint64_t hash;     // written before `entry` is published
  CacheEntry *entry; // null: empty; published with a release store
};
struct IndexTable {
  size_t mask;
  IndexSlot *slots;
  const IndexTable *older; // the table this one replaced, kept for its readers
};

// The index: one table at a time, the first built in. Adding to a table
// more than half full first moves every entry to a new table of twice the
// size, published with a release store; readers still probing the old one
// may miss an entry added since, and look again under the mutex. Old tables
// are kept, never freed (together less than the current table). When no
// larger table can be had, entries go on into the current one up to three
// quarters full, and then are refused.
class PatternIndex {
public:
  static constexpr size_t kFirstSlots = 512;

  constexpr PatternIndex() noexcept
      : first_slots_{}, first_{kFirstSlots - 1, first_slots_, nullptr}, table_(&first_), count_(0)
  {
  }
  PatternIndex(const PatternIndex &) = delete;
  PatternIndex &operator=(const PatternIndex &) = delete;

  // The entry equal to `key` (with the given hash), or null. Bounded steps
  // at any size, and safe against a concurrent writer.
  CacheEntry *find(uint64_t hash, const CacheKey &key) const noexcept;

  // Indexes `entry` under entry->hash. Returns false, and indexes nothing,
  // when no table has room. Writer only.
  bool add(CacheEntry *entry) noexcept;

  size_t slots() const noexcept { return table_->mask + 1; } // of the current table
  size_t count() const noexcept { return count_; }

private:
  IndexSlot first_slots_[kFirstSlots];
  IndexTable first_;
  const IndexTable *table_; // published with a release store
  size_t count_;            // entries indexed; the writer's only
};

} // namespace vemox::regex_cache

#endif

// SPDX-License-Identifier: BSD-2-Clause
// Compiled-pattern cache: regexec_cached compiles each distinct pattern text,
// compile flags and locale once and keeps the compiled form for the life of
// the process, shared by all threads. The cache itself is a search tree
// managed by the platform's tsearch, used under one mutex; a hash index in
// front of it (pattern_index.h) serves hits without taking any lock.
#include "vemox-string.h"

#include "pattern_index.h"
#include "thread_state.h"

#include <assert.h>
#include <errno.h>
#include <langinfo.h>
#include <locale.h>
#include <pthread.h>
#include <regex.h>
#include <search.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace vemox::regex_cache {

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

namespace {

inline uint32_t hash_tag(uint64_t hash) noexcept
{
  const uint32_t t = uint32_t(hash >> 44); // 20 bits
  return t != 0 ? t : 1;
}

} // namespace

const CacheEntry *PatternIndex::find(uint64_t hash, const CacheKey &key, size_t len) const noexcept
{
  constexpr size_t kMask = IndexBlock::kSlots - 1;
  const uint32_t tag = hash_tag(hash);
  // The acquire loads pair with the writer's release stores: an entry seen
  // through its slot or its block is seen complete.
  for (const IndexBlock *b = &first_; b != nullptr; b = acquire_load(&b->next)) {
    for (size_t i = size_t(hash) & kMask;; i = (i + 1) & kMask) {
      const uint32_t v = acquire_load(&b->tags[i]);
      if (v == 0)
        break;
      if (v >> 12 != tag)
        continue; // another tag, or a tombstone (tag 0)
      const IndexedEntry &e = b->entries[v & 0xfff];
      if (e.cflags != key.cflags || e.locale != key.locale || e.length != len)
        continue;
      if (len < sizeof e.text ? memcmp(e.text, key.pattern, len) == 0
                              : strcmp(e.entry->key.pattern, key.pattern) == 0)
        return e.entry;
    }
  }
  return nullptr;
}

bool PatternIndex::add(uint64_t hash, CacheEntry *entry, size_t len) noexcept
{
  if (len > UINT32_MAX)
    return false;
  IndexBlock *b = last_;
  if (b->count == IndexBlock::kLimit) {
    auto *fresh = static_cast<IndexBlock *>(calloc(1, sizeof(IndexBlock)));
    if (fresh == nullptr)
      return false;
    release_store(&b->next, fresh);
    b = last_ = fresh;
  }
  constexpr size_t kMask = IndexBlock::kSlots - 1;
  size_t i = size_t(hash) & kMask;
  while (b->tags[i] != 0)
    i = (i + 1) & kMask;
  IndexedEntry &e = b->entries[b->count];
  e.entry = entry;
  e.locale = entry->key.locale;
  e.cflags = entry->key.cflags;
  e.length = uint32_t(len);
  if (len < sizeof e.text)
    memcpy(e.text, entry->key.pattern, len);
  entry->block = b;
  entry->slot = i;
  release_store(&b->tags[i], hash_tag(hash) << 12 | uint32_t(b->count));
  ++b->count;
  return true;
}

void PatternIndex::remove(CacheEntry *entry) noexcept
{
  if (entry->block != nullptr)
    release_store(&entry->block->tags[entry->slot], IndexBlock::kTombstone);
  entry->block = nullptr;
}

} // namespace vemox::regex_cache

namespace {

using vemox::regex_cache::CacheEntry;
using vemox::regex_cache::CacheKey;
using vemox::regex_cache::LocaleNames;
using vemox::regex_cache::PatternIndex;

// How threads share the cache:
//  - g_index and the chain of interned locales are read without a lock.
//    Whatever they lead to is complete before it is published (release
//    stores) and is never changed or freed afterwards.
//  - Everything else (the tree, adding to the index and the locale chain,
//    dropping entries) happens under g_mutex. Compiling a new pattern does
//    too, so each key is compiled once however many threads miss it at once.
//  - An entry dropped while other threads may still be matching with it
//    (see drop_entry) is unlinked and kept on g_retired instead of being
//    freed: a reader never finds freed memory, at the cost of keeping the
//    few entries that lack of memory ever dropped.
//  - fork(): handlers registered once hold g_mutex across the fork, so the
//    child starts with it free; readers hold nothing.
constinit pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
constinit void *g_cache_root = nullptr;    // the tree, of pointers to entries' keys
constinit PatternIndex g_index;            // hits, without a lock
constinit CacheEntry *g_retired = nullptr; // dropped entries, kept
constinit pthread_once_t g_fork_once = PTHREAD_ONCE_INIT;

// The C locale's names, the head of the interned chain: a program that never
// changes its locale interns nothing.
constinit LocaleNames g_c_locale{"C", "C", nullptr};

void lock_for_fork() noexcept
{
  pthread_mutex_lock(&g_mutex);
}
void unlock_after_fork() noexcept
{
  pthread_mutex_unlock(&g_mutex);
}
void register_fork_handlers() noexcept
{
  pthread_atfork(lock_for_fork, unlock_after_fork, unlock_after_fork);
}

// The names of the LC_CTYPE and LC_COLLATE data that regcomp would use in
// the calling thread: its uselocale() locale, or the global one.
struct CurrentLocale {
  const char *ctype;
  const char *collate;
};

CurrentLocale current_locale() noexcept
{
#if defined(_NL_LOCALE_NAME)
  return {nl_langinfo(_NL_LOCALE_NAME(LC_CTYPE)), nl_langinfo(_NL_LOCALE_NAME(LC_COLLATE))};
#else
  return {setlocale(LC_CTYPE, nullptr), setlocale(LC_COLLATE, nullptr)};
#endif
}

// Locale names are short ("C", "C.UTF-8", "de_DE.ISO-8859-1"): compared
// inline, which costs less on the hit path than two calls of strcmp.
inline bool same_name(const char *a, const char *b) noexcept
{
  for (; *a == *b; ++a, ++b)
    if (*a == '\0')
      return true;
  return false;
}

inline bool same_locale(const LocaleNames *l, const CurrentLocale &c) noexcept
{
  return same_name(l->ctype, c.ctype) && same_name(l->collate, c.collate);
}

// The interned record of `c`, or null when none exists yet.
const LocaleNames *find_locale(const CurrentLocale &c) noexcept
{
  for (const LocaleNames *l = &g_c_locale; l != nullptr;
       l = vemox::regex_cache::acquire_load(&l->next))
    if (same_locale(l, c))
      return l;
  return nullptr;
}

// The interned record of `c`, made when new; null for lack of memory.
// Under g_mutex.
const LocaleNames *intern_locale(const CurrentLocale &c) noexcept
{
  LocaleNames *last = &g_c_locale;
  for (LocaleNames *l = &g_c_locale; l != nullptr; l = const_cast<LocaleNames *>(l->next)) {
    if (same_locale(l, c))
      return l;
    last = l;
  }
  const size_t nc = strlen(c.ctype) + 1, nl = strlen(c.collate) + 1;
  auto *rec = static_cast<LocaleNames *>(malloc(sizeof(LocaleNames) + nc + nl));
  if (rec == nullptr)
    return nullptr;
  char *names = reinterpret_cast<char *>(rec + 1);
  memcpy(names, c.ctype, nc);
  memcpy(names + nc, c.collate, nl);
  rec->ctype = names;
  rec->collate = names + nc;
  rec->next = nullptr;
  vemox::regex_cache::release_store(&last->next, static_cast<const LocaleNames *>(rec));
  return rec;
}

// Orders by flags first, then by the bytes of the text, then by locale
// record. The flags are compared, not subtracted, so extreme values cannot
// overflow.
int regex_cache_compare(const void *a, const void *b) noexcept
{
  const auto *ka = static_cast<const CacheKey *>(a);
  const auto *kb = static_cast<const CacheKey *>(b);
  if (ka->cflags != kb->cflags)
    return (ka->cflags > kb->cflags) - (ka->cflags < kb->cflags);
  if (int c = strcmp(ka->pattern, kb->pattern))
    return c;
  const uintptr_t la = reinterpret_cast<uintptr_t>(ka->locale);
  const uintptr_t lb = reinterpret_cast<uintptr_t>(kb->locale);
  return (la > lb) - (la < lb);
}

CacheEntry *entry_of(const CacheKey *key) noexcept
{
  return reinterpret_cast<CacheEntry *>(const_cast<CacheKey *>(key));
}

// The miss path, under g_mutex: finds the entry for the key (another thread
// may have added it meanwhile), or compiles and adds it. Returns 0 and sets
// *out, or a regcomp code (12 for lack of memory). On failure the cache is
// as it was.
int find_or_add_locked(const char *pattern, int cflags, const CurrentLocale &names, size_t len,
                       uint64_t hash, const CacheEntry **out) noexcept
{
  const LocaleNames *locale = intern_locale(names);
  if (locale == nullptr)
    return REG_ESPACE;
  const CacheKey key{pattern, cflags, locale};
  if (const CacheEntry *hit = g_index.find(hash, key, len)) {
    *out = hit;
    return 0;
  }
  // Seen before but not indexed (no index block could be had). tfind
  // rather than tsearch, which would also rebalance on its way down.
  if (const auto *found =
          static_cast<const CacheKey *const *>(tfind(&key, &g_cache_root, regex_cache_compare))) {
    *out = entry_of(*found);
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
      entry->key = CacheKey{copy, cflags, locale};
      entry->dropped = false;
      entry->block = nullptr;
      entry->retired_next = nullptr;
      rc = regcomp(&entry->compiled, copy, cflags);
      if (rc == 0) {
        *node = &entry->key;
        g_index.add(hash, entry, len); // else found through the tree
        *out = entry;
        return 0;
      }
      free(entry);
    }
    free(copy);
  }
  tdelete(&key, &g_cache_root, regex_cache_compare);
  return rc;
}

#if defined(__GLIBC__) && defined(_NL_LOCALE_NAME)
// glibc's count of changes to the global locale: setlocale adds one each time
// it changes any category (a query or a call that changes nothing does not),
// after the new names are in place. (gettext's catalogs are keyed by it, so
// it is part of glibc's ABI, though no header declares it.) Read with a
// relaxed atomic load: a program may not call setlocale while another thread
// uses the locale, so a change this thread must see happens before its call.
// (Only exactly 2^32 changes between two calls of one thread would go
// unseen.)
extern "C" int _nl_msg_cat_cntr; // NOLINT(bugprone-reserved-identifier): glibc's name
#define VEMOX_LOCALE_GENERATION 1
#endif

// What a thread keeps between its calls, in one thread-local object so that
// one lookup of its address serves the whole call. Each thread has its own;
// what the pointers lead to is shared, and never freed.
struct HitState {
  // The entry the thread's last successful call used, or null. Matching
  // many strings against one pattern is the common use; such a repeated call
  // costs one comparison instead of a hash and a probe. An entry dropped from
  // the cache says so in `dropped`, so this never leads to a dropped
  // entry's pattern.
  const CacheEntry *last_used;
  // The interned record of the global locale as it was when the global
  // locale's count of changes was `generation`; null: not known. Saves the
  // two lookups of the locale's names while the thread uses the global
  // locale and nobody calls setlocale.
  const LocaleNames *global_locale;
  int generation;
  int *errno_at; // the thread's errno, whose address never changes; null until first needed
};
constinit thread_local HitState g_hit = {};

// The interned record of the locale regcomp would use in the calling thread,
// or null when there is none yet (nothing was compiled in that locale).
const LocaleNames *thread_locale(HitState &t) noexcept
{
#ifdef VEMOX_LOCALE_GENERATION
  if (uselocale(nullptr) == LC_GLOBAL_LOCALE) {
    // The count is read before the names, so a change in between makes the
    // next call look again.
    const int generation = __atomic_load_n(&_nl_msg_cat_cntr, __ATOMIC_RELAXED);
    if (t.global_locale != nullptr && t.generation == generation)
      return t.global_locale;
    const LocaleNames *l = find_locale(current_locale());
    if (l != nullptr) {
      t.global_locale = l;
      t.generation = generation;
    }
    return l;
  }
#endif
  // A locale set with uselocale: its handle says nothing (newlocale may
  // change a locale object in place, and a freed one's address comes back),
  // so its names are looked up each time.
  return find_locale(current_locale());
}

// Finds the entry for `pattern` and `cflags` in the caller's locale,
// compiling and adding it when new.
int lookup_or_add(HitState &t, const char *pattern, int cflags, const CacheEntry **out) noexcept
{
  // The hit paths: read only, take no lock, allocate nothing. Interned
  // locale records are equal exactly when their names are.
  const LocaleNames *locale = thread_locale(t);
  const CacheEntry *last = t.last_used;
  if (last != nullptr && locale != nullptr && last->key.locale == locale &&
      last->key.cflags == cflags && strcmp(last->key.pattern, pattern) == 0 &&
      !vemox::regex_cache::acquire_load(&last->dropped)) {
    *out = last;
    return 0;
  }
  const size_t len = strlen(pattern);
  const uint64_t hash = vemox::regex_cache::key_hash(pattern, len, cflags);
  // A locale not interned yet has no entries.
  if (locale != nullptr) {
    if (const CacheEntry *hit = g_index.find(hash, CacheKey{pattern, cflags, locale}, len)) {
      *out = t.last_used = hit;
      return 0;
    }
  }
  pthread_once(&g_fork_once, register_fork_handlers);
  pthread_mutex_lock(&g_mutex);
  int rc = find_or_add_locked(pattern, cflags, current_locale(), len, hash, out);
  pthread_mutex_unlock(&g_mutex);
  if (rc == 0)
    t.last_used = *out;
  return rc;
}

// Takes `entry` out of the cache after regexec ran out of memory with it:
// glibc's regexec can leave a compiled pattern unable to match after such a
// failure, so the next call must compile the pattern afresh. Other threads
// may be matching with the entry right now, so it is kept (on g_retired),
// never freed. Dropping an entry that another failing thread has dropped
// already does nothing.
void drop_entry(const CacheEntry *found) noexcept
{
  CacheEntry *entry = const_cast<CacheEntry *>(found);
  pthread_mutex_lock(&g_mutex);
  const auto *node =
      static_cast<const CacheKey *const *>(tfind(&entry->key, &g_cache_root, regex_cache_compare));
  if (node != nullptr && *node == &entry->key) {
    vemox::regex_cache::release_store(&entry->dropped, true);
    g_index.remove(entry);
    tdelete(&entry->key, &g_cache_root, regex_cache_compare);
    entry->retired_next = g_retired;
    g_retired = entry;
  }
  pthread_mutex_unlock(&g_mutex);
}

} // namespace

extern "C" {

int regexec_cached(const char *pattern, int cflags, const char *string, size_t nmatch,
                   regmatch_t *pmatch, int eflags) noexcept
{
  HitState &t = *vemox::thread_area(&g_hit);
  const CacheEntry *entry;
  int rc = lookup_or_add(t, pattern, cflags, &entry);
  if (rc != 0)
    return rc;
  // glibc's regexec reports lack of memory as REG_NOMATCH; errno, cleared
  // here and set by the failing allocation, tells the two apart. (A failed
  // allocation that regexec got over before missing the match gives 12 as
  // well, which costs only a fresh compile.) The caller's errno is put back
  // unless regexec changed it.
  int *const err = t.errno_at != nullptr ? t.errno_at : (t.errno_at = &errno);
  const int saved_errno = *err;
  *err = 0;
  rc = regexec(&entry->compiled, string, nmatch, pmatch, eflags);
  if (rc == REG_NOMATCH && *err == ENOMEM) {
    drop_entry(entry);
    return REG_ESPACE;
  }
  if (*err == 0)
    *err = saved_errno;
  return rc;
}

} // extern "C"

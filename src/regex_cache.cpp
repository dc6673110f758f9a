// SPDX-License-Identifier: BSD-2-Clause
// Compiled-pattern cache: regexec_cached compiles each distinct pattern text,
// compile flags and locale once and keeps the compiled form for the life of
// the process, shared by all threads. A hash index (pattern_index.h) finds
// the entry without a lock. Since regexec serialises its callers on one
// compiled pattern (glibc locks it for the whole match), an entry holds as
// many compiled copies as threads ever used it at once: a caller claims a
// free copy with one atomic operation, and compiles another when all are in
// use.
#include "vemox-string.h"

#include "pattern_index.h"
#include "thread_state.h"

#include <ctype.h>
#include <errno.h>
#include <langinfo.h>
#include <locale.h>
#include <pthread.h>
#include <regex.h>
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

inline bool same_key(const CacheKey &a, const CacheKey &b) noexcept
{
  return a.cflags == b.cflags && a.locale == b.locale && a.length == b.length &&
         memcmp(a.pattern, b.pattern, a.length) == 0;
}

// Puts `entry` into the first empty slot of its probe run. The hash is in
// place before the entry is published, so a reader that sees the entry sees
// its hash.
void insert(const IndexTable *t, CacheEntry *entry) noexcept
{
  IndexSlot *slots = t->slots;
  size_t i = size_t(entry->hash) & t->mask;
  while (slots[i].entry != nullptr)
    i = (i + 1) & t->mask;
  slots[i].hash = entry->hash;
  release_store(&slots[i].entry, entry);
}

} // namespace

CacheEntry *PatternIndex::find(uint64_t hash, const CacheKey &key) const noexcept
{
  const IndexTable *t = acquire_load(&table_);
  const IndexSlot *slots = t->slots;
  for (size_t i = size_t(hash) & t->mask;; i = (i + 1) & t->mask) {
    CacheEntry *e = acquire_load(&slots[i].entry);
    if (e == nullptr)
      return nullptr;
    if (slots[i].hash == hash && same_key(e->key, key))
      return e;
  }
}

bool PatternIndex::add(CacheEntry *entry) noexcept
{
  const IndexTable *t = table_;
  const size_t size = t->mask + 1;
  if ((count_ + 1) * 2 > size) {
    // A table of twice the size, filled before it is published. The old
    // one stays as it is for the readers still in it.
    void *block = nullptr;
    if (size <= SIZE_MAX / 2 / sizeof(IndexSlot) - 1)
      block = calloc(1, sizeof(IndexTable) + 2 * size * sizeof(IndexSlot));
    if (block != nullptr) {
      auto *fresh = static_cast<IndexTable *>(block);
      fresh->mask = 2 * size - 1;
      fresh->slots = reinterpret_cast<IndexSlot *>(fresh + 1);
      fresh->older = t;
      for (size_t i = 0; i < size; ++i)
        if (t->slots[i].entry != nullptr)
          insert(fresh, t->slots[i].entry);
      release_store(&table_, static_cast<const IndexTable *>(fresh));
      t = fresh;
    } else if ((count_ + 1) * 4 > size * 3) {
      return false;
    }
  }
  insert(t, entry);
  ++count_;
  return true;
}

} // namespace vemox::regex_cache

namespace {

using vemox::regex_cache::acquire_load;
using vemox::regex_cache::CacheEntry;
using vemox::regex_cache::CacheKey;
using vemox::regex_cache::CompiledCopy;
using vemox::regex_cache::LocaleKey;
using vemox::regex_cache::PatternIndex;
using vemox::regex_cache::release_store;

// How threads share the cache:
//  - g_index, the interned locales (g_locales) and each entry's list of
//    compiled copies are read without a lock. Whatever they lead to is
//    complete before it is published (release stores) and is never freed.
//  - A compiled copy is used by one thread at a time: its state word is
//    claimed with a compare-and-swap (acquire) and set free with a release
//    store, so one user's regexec happens before the next one's.
//  - Adding entries and interning locales happen under g_mutex; compiling
//    does not (two threads missing one key at once may both compile: the
//    second compile becomes a second copy).
//  - fork(): the handlers, registered when the library is loaded, hold
//    g_mutex across the fork, so the child starts with it free. Copies
//    claimed by other threads at the fork stay claimed in the child, where
//    those threads do not exist: the child never runs regexec on a
//    compiled pattern that another thread was using (and which may be
//    locked inside), it compiles another copy instead.
constinit pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
constinit PatternIndex g_index;
constinit const LocaleKey *g_locales = nullptr; // the interned records, newest first

// The first interned locale is built in, with room for short names, so that
// a program that never changes its locale allocates no locale record.
constinit LocaleKey g_first_locale = {};
constinit char g_first_names[64] = {};

void lock_for_fork() noexcept
{
  pthread_mutex_lock(&g_mutex);
}
void unlock_after_fork() noexcept
{
  pthread_mutex_unlock(&g_mutex);
}

// Registered as the library is loaded: for a library linked at start-up
// that is before the application's own handlers, so in fork()'s prepare
// step ours run after the application's. An application that takes its own
// lock there, while another thread holds that lock and misses the cache,
// then does not deadlock: that thread gets g_mutex, finishes and lets go of
// both. (An ELF constructor, with libc only; nothing here needs C++
// initialisation.)
[[gnu::constructor]] void register_fork_handlers() noexcept
{
  pthread_atfork(lock_for_fork, unlock_after_fork, unlock_after_fork);
}

// What regcomp reads of the calling thread's locale: the names of its
// LC_CTYPE and LC_COLLATE data (its uselocale() locale, or the global one),
// where that data lies, and the thread's character tables. glibc keeps a
// thread's tables from before another thread's setlocale, and two
// locales of one name can come from two LOCPATH directories: the names
// alone would mix up such compiles.
struct LocaleProbe {
  const char *ctype;
  const char *collate;
  const void *data[2];
  const void *tables[3];
};

// Where the calling thread keeps the addresses of its character tables:
// thread-local words of the C library, whose addresses never change for the
// thread (so HitState keeps them, saving three calls per hit).
struct TableSlots {
  const void *const *slot[3];
};

inline TableSlots table_slots() noexcept
{
#if defined(__GLIBC__)
  return {{reinterpret_cast<const void *const *>(__ctype_b_loc()),
           reinterpret_cast<const void *const *>(__ctype_tolower_loc()),
           reinterpret_cast<const void *const *>(__ctype_toupper_loc())}};
#else
  return {{nullptr, nullptr, nullptr}};
#endif
}

inline void read_tables(const TableSlots &s, const void **tables) noexcept
{
  for (int i = 0; i < 3; ++i)
    tables[i] = s.slot[i] != nullptr ? *s.slot[i] : nullptr;
}

inline void thread_tables(const void **tables) noexcept
{
  read_tables(table_slots(), tables);
}

LocaleProbe probe_locale() noexcept
{
  LocaleProbe p;
#if defined(_NL_LOCALE_NAME)
  p.ctype = nl_langinfo(_NL_LOCALE_NAME(LC_CTYPE));
  p.collate = nl_langinfo(_NL_LOCALE_NAME(LC_COLLATE));
#else
  p.ctype = setlocale(LC_CTYPE, nullptr);
  p.collate = setlocale(LC_COLLATE, nullptr);
#endif
#if defined(__GLIBC__)
  // Pointers into the loaded LC_CTYPE and LC_COLLATE data (the class table
  // and the collation sequence of single bytes, which regcomp reads).
  p.data[0] = nl_langinfo(_NL_CTYPE_CLASS);
  p.data[1] = nl_langinfo(_NL_COLLATE_COLLSEQMB);
#else
  p.data[0] = p.data[1] = nullptr;
#endif
  thread_tables(p.tables);
  return p;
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

inline bool same_tables(const void *const *a, const void *const *b) noexcept
{
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

inline bool same_locale(const LocaleKey *l, const LocaleProbe &p) noexcept
{
  return l->data[0] == p.data[0] && l->data[1] == p.data[1] && same_tables(l->tables, p.tables) &&
         same_name(l->ctype, p.ctype) && same_name(l->collate, p.collate);
}

// The interned record of `p`, or null when none exists yet.
const LocaleKey *find_locale(const LocaleProbe &p) noexcept
{
  for (const LocaleKey *l = acquire_load(&g_locales); l != nullptr; l = l->next)
    if (same_locale(l, p))
      return l;
  return nullptr;
}

// The interned record of `p`, made when new; null for lack of memory.
// Under g_mutex.
const LocaleKey *intern_locale(const LocaleProbe &p) noexcept
{
  if (const LocaleKey *l = find_locale(p))
    return l;
  const size_t nc = strlen(p.ctype) + 1, nl = strlen(p.collate) + 1;
  LocaleKey *rec;
  char *names;
  if (g_locales == nullptr && nc + nl <= sizeof g_first_names) {
    rec = &g_first_locale;
    names = g_first_names;
  } else {
    rec = static_cast<LocaleKey *>(malloc(sizeof(LocaleKey) + nc + nl));
    if (rec == nullptr)
      return nullptr;
    names = reinterpret_cast<char *>(rec + 1);
  }
  memcpy(names, p.ctype, nc);
  memcpy(names + nc, p.collate, nl);
  rec->ctype = names;
  rec->collate = names + nc;
  memcpy(rec->data, p.data, sizeof rec->data);
  memcpy(rec->tables, p.tables, sizeof rec->tables);
  rec->next = g_locales;
  release_store(&g_locales, static_cast<const LocaleKey *>(rec));
  return rec;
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
  // The entry the thread's last successful call used, or null, and the copy
  // of it the thread claimed last (tried first next time, so that threads
  // sharing a pattern each keep to a copy of their own). Matching many
  // strings against one pattern is the common use; such a repeated call
  // costs one comparison instead of a hash and a probe.
  CacheEntry *last_used;
  CompiledCopy *last_copy;
  // The interned record of the global locale as it was when the global
  // locale's count of changes was `generation` and the thread's character
  // tables were `tables`; null: not known. Saves the lookups of the
  // locale's names and data while the thread uses the global locale and
  // nobody calls setlocale.
  const LocaleKey *global_locale;
  const void *tables[3];
  int generation;
  int *errno_at;    // the thread's errno, whose address never changes; null until first needed
  TableSlots slots; // where the thread's table addresses are; valid when errno_at is set
};
constinit thread_local HitState g_hit = {};

// Fills in the thread's fixed addresses on its first call.
inline void know_thread(HitState &t) noexcept
{
  if (t.errno_at == nullptr) {
    t.errno_at = &errno;
    t.slots = table_slots();
  }
}

// The interned record of the locale regcomp would use in the calling thread,
// or null when there is none yet (nothing was compiled in that locale).
const LocaleKey *thread_locale(HitState &t) noexcept
{
#ifdef VEMOX_LOCALE_GENERATION
  if (uselocale(nullptr) == LC_GLOBAL_LOCALE) {
    // The count is read before the names, so a change in between makes the
    // next call look again.
    const int generation = __atomic_load_n(&_nl_msg_cat_cntr, __ATOMIC_RELAXED);
    const void *tables[3];
    read_tables(t.slots, tables);
    if (t.global_locale != nullptr && t.generation == generation && same_tables(t.tables, tables))
      return t.global_locale;
    const LocaleKey *l = find_locale(probe_locale());
    if (l != nullptr) {
      t.global_locale = l;
      t.generation = generation;
      memcpy(t.tables, tables, sizeof t.tables);
    }
    return l;
  }
#endif
  // A locale set with uselocale: its handle says nothing (newlocale may
  // change a locale object in place, and a freed one's address comes back),
  // so it is looked up each time.
  return find_locale(probe_locale());
}

inline bool try_claim(CompiledCopy *c) noexcept
{
  uint32_t expected = CompiledCopy::kFree;
  return __atomic_load_n(&c->state, __ATOMIC_RELAXED) == CompiledCopy::kFree &&
         __atomic_compare_exchange_n(&c->state, &expected, CompiledCopy::kClaimed, false,
                                     __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
}

// A new compiled copy of `key`, claimed by the caller; null with *rc set to
// regcomp's code (12 for lack of memory).
CompiledCopy *compile_copy(const CacheKey &key, int *rc) noexcept
{
  constexpr size_t kAlign = alignof(CompiledCopy);
  void *block = malloc(sizeof(CompiledCopy) + kAlign - 1);
  if (block == nullptr) {
    *rc = REG_ESPACE;
    return nullptr;
  }
  const size_t skip = (kAlign - uintptr_t(block) % kAlign) % kAlign;
  auto *c = reinterpret_cast<CompiledCopy *>(static_cast<char *>(block) + skip);
  c->state = CompiledCopy::kClaimed;
  c->next = nullptr;
  c->block = block;
  *rc = regcomp(&c->compiled, key.pattern, key.cflags);
  if (*rc != 0) {
    free(block);
    return nullptr;
  }
  return c;
}

void free_copy(CompiledCopy *c) noexcept
{
  regfree(&c->compiled);
  free(c->block);
}

// Adds `c`, compiled and claimed by the caller, to the entry's copies.
void push_copy(CacheEntry *e, CompiledCopy *c) noexcept
{
  CompiledCopy *head = __atomic_load_n(&e->copies, __ATOMIC_RELAXED);
  do
    c->next = head;
  while (
      !__atomic_compare_exchange_n(&e->copies, &head, c, true, __ATOMIC_RELEASE, __ATOMIC_RELAXED));
}

// Takes a share of the entry's bound on copies; false when it is reached.
bool reserve_copy(CacheEntry *e) noexcept
{
  if (__atomic_fetch_add(&e->live, 1u, __ATOMIC_RELAXED) < CacheEntry::kMaxCopies)
    return true;
  __atomic_fetch_sub(&e->live, 1u, __ATOMIC_RELAXED);
  return false;
}

// A copy of the entry's pattern, claimed for the caller alone. First the
// one this thread used last, then any free one; when all are in use, a new
// one, added to the entry while it has fewer than kMaxCopies. At the bound
// the copy is the caller's for this call only (*temporary): it matches in
// parallel too, at the cost of a compile. Returns 0, or regcomp's code.
int claim_copy(HitState &t, CacheEntry *e, CompiledCopy **out, bool *temporary) noexcept
{
  *temporary = false;
  if (CompiledCopy *c = t.last_copy; c != nullptr && t.last_used == e && try_claim(c)) {
    *out = c;
    return 0;
  }
  for (CompiledCopy *c = acquire_load(&e->copies); c != nullptr; c = c->next) {
    if (try_claim(c)) {
      *out = t.last_copy = c;
      return 0;
    }
  }
  const bool kept = reserve_copy(e);
  int rc;
  CompiledCopy *c = compile_copy(e->key, &rc);
  if (c == nullptr) {
    if (kept)
      __atomic_fetch_sub(&e->live, 1u, __ATOMIC_RELAXED);
    return rc;
  }
  if (kept)
    push_copy(e, c);
  *temporary = !kept;
  *out = c;
  if (kept)
    t.last_copy = c;
  return 0;
}

// The miss path: finds the entry for the key under g_mutex (another thread
// may have added it since the caller looked), or compiles the pattern
// outside the mutex and adds an entry with that first copy. Returns 0 and
// sets *out (and *claimed to the new copy, already the caller's, when this
// call compiled one), or a regcomp code (12 for lack of memory); the cache
// is then as it was.
int find_or_add(const char *pattern, size_t len, int cflags, uint64_t hash, CacheEntry **out,
                CompiledCopy **claimed, bool *temporary) noexcept
{
  *claimed = nullptr;
  *temporary = false;
  const LocaleProbe probe = probe_locale();
  pthread_mutex_lock(&g_mutex);
  const LocaleKey *locale = intern_locale(probe);
  CacheEntry *found = nullptr;
  if (locale != nullptr)
    found = g_index.find(hash, CacheKey{pattern, len, cflags, locale});
  pthread_mutex_unlock(&g_mutex);
  if (locale == nullptr)
    return REG_ESPACE;
  if (found != nullptr) {
    *out = found;
    return 0;
  }

  // New: the entry and its text in one block, and its first copy.
  auto *entry = static_cast<CacheEntry *>(malloc(sizeof(CacheEntry) + len + 1));
  if (entry == nullptr)
    return REG_ESPACE;
  char *text = reinterpret_cast<char *>(entry + 1);
  memcpy(text, pattern, len + 1);
  entry->key = CacheKey{text, len, cflags, locale};
  entry->hash = hash;
  entry->live = 1;
  int rc;
  CompiledCopy *copy = compile_copy(entry->key, &rc);
  if (copy == nullptr) {
    free(entry);
    return rc;
  }
  entry->copies = copy;

  pthread_mutex_lock(&g_mutex);
  found = g_index.find(hash, entry->key);
  const bool added = found == nullptr && g_index.add(entry);
  pthread_mutex_unlock(&g_mutex);
  if (added) {
    *out = entry;
    *claimed = copy;
    return 0;
  }
  free(entry);
  if (found == nullptr) { // no room in the index
    free_copy(copy);
    return REG_ESPACE;
  }
  // Another thread added the key meanwhile: the copy joins its entry.
  *temporary = !reserve_copy(found);
  if (!*temporary)
    push_copy(found, copy);
  *out = found;
  *claimed = copy;
  return 0;
}

// Finds the entry for `pattern` and `cflags` in the caller's locale, adding
// it when new, and claims a copy of it for the caller.
int lookup(HitState &t, const char *pattern, int cflags, CompiledCopy **copy, CacheEntry **entry,
           bool *temporary) noexcept
{
  // The hit paths: take no lock, allocate nothing. Interned locale records
  // are equal exactly when their keys are.
  const LocaleKey *locale = thread_locale(t);
  CacheEntry *e = t.last_used;
  if (!(e != nullptr && locale != nullptr && e->key.locale == locale && e->key.cflags == cflags &&
        strcmp(e->key.pattern, pattern) == 0)) {
    const size_t len = strlen(pattern);
    const uint64_t hash = vemox::regex_cache::key_hash(pattern, len, cflags);
    // A locale not interned yet has no entries.
    e = locale != nullptr ? g_index.find(hash, CacheKey{pattern, len, cflags, locale}) : nullptr;
    if (e == nullptr) {
      CompiledCopy *claimed;
      int rc = find_or_add(pattern, len, cflags, hash, &e, &claimed, temporary);
      if (rc != 0)
        return rc;
      if (claimed != nullptr) {
        t.last_used = e;
        t.last_copy = *temporary ? nullptr : claimed;
        *entry = e;
        *copy = claimed;
        return 0;
      }
    }
    if (t.last_used != e) {
      t.last_used = e;
      t.last_copy = nullptr;
    }
  }
  *entry = e;
  return claim_copy(t, e, copy, temporary);
}

} // namespace

extern "C" {

int regexec_cached(const char *pattern, int cflags, const char *string, size_t nmatch,
                   regmatch_t *pmatch, int eflags) noexcept
{
  HitState &t = *vemox::thread_area(&g_hit);
  know_thread(t);
  CacheEntry *entry = nullptr;
  CompiledCopy *copy = nullptr;
  bool temporary = false;
  int rc = lookup(t, pattern, cflags, &copy, &entry, &temporary);
  if (rc != 0)
    return rc;
  // glibc's regexec reports lack of memory as REG_NOMATCH; errno, cleared
  // here and set by the failing allocation, tells the two apart. (A failed
  // allocation that regexec got over before missing the match gives 12 as
  // well, which costs only a fresh compile.) The caller's errno is put back
  // unless regexec changed it.
  int *const err = t.errno_at;
  const int saved_errno = *err;
  *err = 0;
  rc = regexec(&copy->compiled, string, nmatch, pmatch, eflags);
  const bool out_of_memory = rc == REG_NOMATCH && *err == ENOMEM;
  if (temporary) {
    free_copy(copy);
  } else if (out_of_memory) {
    // glibc can leave a compiled pattern unable to match after such a
    // failure: the copy is retired while this thread still holds it, so no
    // other thread ever runs on it, and kept (never freed). The next caller
    // that finds no free copy compiles a fresh one.
    __atomic_store_n(&copy->state, CompiledCopy::kRetired, __ATOMIC_RELAXED);
    __atomic_fetch_sub(&entry->live, 1u, __ATOMIC_RELAXED);
    if (t.last_copy == copy)
      t.last_copy = nullptr;
  } else {
    __atomic_store_n(&copy->state, CompiledCopy::kFree, __ATOMIC_RELEASE);
  }
  if (out_of_memory)
    return REG_ESPACE;
  if (*err == 0)
    *err = saved_errno;
  return rc;
}

} // extern "C"

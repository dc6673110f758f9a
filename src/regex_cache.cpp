// Compiled-pattern cache: regexec_cached compiles each distinct pair of
// pattern text and compile flags once and keeps the compiled form for the
// life of the process, in a search tree managed by the platform's tsearch.
#include "vemox-string.h"

#include <assert.h>
#include <regex.h>
#include <search.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

namespace {

// What the tree is ordered by: a pattern text and its compile flags. A lookup
// key points at the caller's text; the key inside an entry at the entry's
// own copy.
struct regex_cache_key {
  const char *pattern; // NUL-terminated pattern text
  int cflags;          // flags given to regcomp
};

// One cached pattern. Invariants: `key.pattern` is a heap copy owned by the
// entry, `compiled` holds a successful regcomp of that text with
// `key.cflags`, and the cache holds at most one entry per key. Entries are
// never released. The key comes first, so the tree's pointer to it is also a
// pointer to the entry, and keys and entries share one ordering function.
struct regex_cache_entry {
  regex_cache_key key;
  regex_t compiled;
};
static_assert(offsetof(regex_cache_entry, key) == 0);

// The cache: a tree of pointers to keys of entries. Empty when the library
// is loaded, only ever grows; used without a lock (see the header).
constinit void *cache_root = nullptr;

// The entry the last successful call used, or null. Matching many strings
// against one pattern is the common use; such a repeated call costs one
// comparison instead of a tree search.
constinit const regex_cache_entry *last_used = nullptr;

// Orders by flags first, then by the bytes of the text. The flags are
// compared, not subtracted, so extreme values cannot overflow.
int regex_cache_compare(const void *a, const void *b) noexcept
{
  auto *ka = static_cast<const regex_cache_key *>(a);
  auto *kb = static_cast<const regex_cache_key *>(b);
  if (ka->cflags != kb->cflags)
    return (ka->cflags > kb->cflags) - (ka->cflags < kb->cflags);
  return strcmp(ka->pattern, kb->pattern);
}

const regex_cache_entry *entry_of(const regex_cache_key *key) noexcept
{
  return reinterpret_cast<const regex_cache_entry *>(key);
}

// Finds the entry for `pattern` and `cflags`, compiling and adding it when
// new. Returns 0 and sets *out, or a regcomp code (12 for lack of memory).
// On failure the cache is as it was.
int lookup_or_add(const char *pattern, int cflags, const regex_cache_entry **out) noexcept
{
  const regex_cache_key key{pattern, cflags};

  // Seen before: only reads, allocates nothing. (tfind rather than
  // tsearch, which would also rebalance on its way down.)
  if (last_used != nullptr && regex_cache_compare(&key, &last_used->key) == 0) {
    *out = last_used;
    return 0;
  }
  if (auto *found = static_cast<const regex_cache_key *const *>(
          tfind(&key, &cache_root, regex_cache_compare))) {
    *out = last_used = entry_of(*found);
    return 0;
  }

  // New: a provisional node refers to the caller's key until the entry is
  // ready, and is removed again on every failure.
  auto **node =
      static_cast<const regex_cache_key **>(tsearch(&key, &cache_root, regex_cache_compare));
  if (node == nullptr)
    return REG_ESPACE;
  assert(*node == &key);
  int rc = REG_ESPACE;
  size_t size = strlen(pattern) + 1;
  auto *copy = static_cast<char *>(malloc(size));
  if (copy != nullptr) {
    memcpy(copy, pattern, size);
    auto *entry = static_cast<regex_cache_entry *>(malloc(sizeof(regex_cache_entry)));
    if (entry != nullptr) {
      entry->key = regex_cache_key{copy, cflags};
      rc = regcomp(&entry->compiled, copy, cflags);
      if (rc == 0) {
        *node = &entry->key;
        *out = last_used = entry;
        return 0;
      }
      free(entry);
    }
    free(copy);
  }
  tdelete(&key, &cache_root, regex_cache_compare);
  return rc;
}

} // namespace

extern "C" {

int regexec_cached(const char *pattern, int cflags, const char *string, size_t nmatch,
                   regmatch_t *pmatch, int eflags) noexcept
{
  const regex_cache_entry *entry;
  int rc = lookup_or_add(pattern, cflags, &entry);
  if (rc != 0)
    return rc;
  return regexec(&entry->compiled, string, nmatch, pmatch, eflags);
}

} // extern "C"

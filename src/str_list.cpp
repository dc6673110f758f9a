// SPDX-License-Identifier: BSD-2-Clause
// String lists: heap nodes, search and join, and splitting delimited text
// into nodes packed back to back in an arena.
#include "vemox-string.h"

#include "fatal.h"
#include "kernels.h"
#include "split_loop.h"

#include <assert.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

namespace {

using vemox::split::add_saturated;
using vemox::split::find;
using vemox::split::kLink;
using vemox::split::node_size;

// The fatal reports of the split: the file, line and expression they name are
// part of the library's reported behaviour (programs and their tests match on
// the text), so they are fixed here rather than taken from where the checks
// happen to sit in this source.
constexpr const char *kFatalFile = "str_list";
constexpr unsigned kCopyFatalLine = 189; // no storage for the working copy
constexpr const char *kCopyFatalExpr = "input_str";
constexpr const char *kCopyFatalFunction = "str_list_splitr"; // whichever entry point splits
constexpr unsigned kArenaFatalLine = 258;                     // no larger arena for str_list_split
constexpr const char *kArenaFatalExpr = "tmp";

// Working copies of up to this many bytes (text and NUL) live on the stack.
constexpr size_t kStackCopy = 1024;

// Whether the n bytes at p share a byte with the arena of `size` bytes.
inline bool overlaps(const char *p, size_t n, const void *arena, size_t size) noexcept
{
  const uintptr_t a = reinterpret_cast<uintptr_t>(arena);
  const uintptr_t b = reinterpret_cast<uintptr_t>(p);
  return arena != nullptr && b < a + size && a < b + n;
}

// Arena of str_list_split, one per thread: the built-in block until a split
// needs more, then a heap block of exactly the size needed.
//
// Threads share nothing here but g_builtin, the block in the library's own
// data: the first thread to split claims it (g_builtin_taken, an atomic
// flag), so a single-threaded program never allocates for a split that fits.
// Every other thread takes its built-in block from the heap on its first
// split, under the fatal lack-of-memory rule of the arena's growth. The
// thread's arena state itself (g_arena, g_capacity) is thread-local and only
// two words, so a thread that never splits pays no resident memory for it. A
// thread's heap block is freed, and a claim of g_builtin given up, when the
// thread exits (a pthread key's destructor, in libc).
//
// Invariant, per thread: g_arena is null and g_capacity 0 before the first
// split; else g_arena == g_builtin (claimed by this thread) and g_capacity ==
// kBuiltinArena, or g_arena is a malloc'd block of g_capacity >= kBuiltinArena
// bytes owned by the thread.
constexpr size_t kBuiltinArena = 8192;
alignas(kLink) constinit unsigned char g_builtin[kBuiltinArena] = {};
constinit std::atomic<bool> g_builtin_taken{false};
constinit thread_local void *g_arena = nullptr;
constinit thread_local size_t g_capacity = 0;

// The key whose destructor releases an exiting thread's arena; made once.
constinit pthread_once_t g_arena_key_once = PTHREAD_ONCE_INIT;
constinit pthread_key_t g_arena_key = 0;
constinit bool g_arena_key_made = false; // written once, inside pthread_once

[[maybe_unused]] bool arena_well_formed() noexcept
{
  if (g_arena == nullptr)
    return g_capacity == 0;
  return g_arena == g_builtin ? g_capacity == kBuiltinArena : g_capacity >= kBuiltinArena;
}

// Gives up the block at `arena`: frees a heap block, or returns g_builtin to
// the next thread that claims it.
void release_arena(void *arena) noexcept
{
  if (arena == g_builtin)
    g_builtin_taken.store(false, std::memory_order_release);
  else
    free(arena);
}

// Runs in an exiting thread that has split at least once.
void release_thread_arena(void *) noexcept
{
  release_arena(g_arena);
  g_arena = nullptr;
  g_capacity = 0;
}

void make_arena_key() noexcept
{
  g_arena_key_made = pthread_key_create(&g_arena_key, release_thread_arena) == 0;
}

// Sets up the calling thread's arena on its first split: claims g_builtin
// when no other thread holds it. Otherwise the arena stays empty and the
// growth below takes the thread's first block from the heap. Arranges for
// the release at thread exit; should libc have no key or slot to spare, a
// heap block is then left to the process's end instead.
void take_arena() noexcept
{
  pthread_once(&g_arena_key_once, make_arena_key);
  if (g_arena_key_made)
    pthread_setspecific(g_arena_key, &g_arena_key);
  if (!g_builtin_taken.exchange(true, std::memory_order_acquire)) {
    g_arena = g_builtin;
    g_capacity = kBuiltinArena;
  }
}


// str_list_splitr on the string s of len bytes.
size_t split_into(str_list **head, void *arena, size_t size, const char *s, size_t len,
                  const char *delims, int flags) noexcept
{
  // Usable part: from the first address aligned to the link; none for a null
  // arena or one too small to reach that address.
  char *next = nullptr;
  size_t room = 0;
  if (arena != nullptr) {
    size_t skip = size_t(-reinterpret_cast<uintptr_t>(arena)) & (kLink - 1);
    if (size > skip) {
      next = static_cast<char *>(arena) + skip;
      room = size - skip;
    }
  }

  // Fields are read from a working copy only when the string lies in the
  // arena being filled (a field of the chain this arena held before, say): a
  // node stored there could overwrite text not yet read. The copy is only
  // ever read, so a string outside the arena is read in place: copying it
  // would only cost time (and, where a stack copy lands a little above the
  // string modulo 4096, many times the time of the copy itself). Copies of
  // long strings go to the heap.
  char stack_copy[kStackCopy];
  const char *input_str = s;
  char *heap_copy = nullptr;
  if (overlaps(s, len + 1, arena, size)) {
    char *copy = stack_copy;
    if (len >= kStackCopy) {
      heap_copy = static_cast<char *>(malloc(len + 1));
      if (heap_copy == nullptr)
        vemox::fatal_report(kCopyFatalExpr, kFatalFile, kCopyFatalLine, kCopyFatalFunction);
      copy = heap_copy;
    }
    memcpy(copy, s, len + 1);
    input_str = copy;
  }

  const vemox::SplitResult r =
      vemox::kernels().list.split(input_str, len, delims, flags, next, room);
  free(heap_copy);
  if (head != nullptr)
    *head = r.first;
  return r.total <= room ? 0 : r.total;
}

} // namespace

extern "C" {

str_list *str_list_new(const char *s) noexcept
{
  size_t len = strlen(s);
  auto *node = static_cast<str_list *>(malloc(kLink + len + 1));
  if (node == nullptr)
    return nullptr;
  node->link = nullptr;
  memcpy(node->string, s, len + 1);
  return node;
}

str_list *str_list_find(str_list *list, const char *s) noexcept
{
  return find(list, s, strlen(s));
}

// The running total starts at 1 and grows by each string's length plus 1; a
// string is written only while the total stays strictly below the size. So a
// full join needs a buffer one byte longer than the text with its NUL, and a
// refused join leaves the strings that fitted, each with its separator, and
// no NUL.
size_t str_list_join(const str_list *list, char *buf, size_t size, char sep) noexcept
{
  if (list == nullptr) {
    if (size <= 1)
      return 1;
    buf[0] = '\0';
    return 0;
  }
  size_t total = 1;
  char *w = buf; // w == buf + (total before this node) - 1, so a node written
                 // while total < size ends inside the buffer
  for (; list != nullptr; list = list->link) {
    size_t len = strlen(list->string);
    total += len + 1;
    if (total >= size)
      continue; // nothing more is written; the walk only counts
    memcpy(w, list->string, len);
    if (list->link == nullptr) {
      w[len] = '\0';
      return 0;
    }
    w[len] = sep;
    w += len + 1;
  }
  return total;
}

size_t str_list_split_sz(const char *s, const char *delims) noexcept
{
  return s == nullptr ? 0 : vemox::kernels().list.measure(s, strlen(s), delims);
}

size_t str_list_splitr(str_list **head, void *arena, size_t size, const char *s, const char *delims,
                       int flags) noexcept
{
  return split_into(head, arena, size, s, strlen(s), delims, flags);
}

size_t str_list_split(str_list **head, const char *s, const char *delims, int flags) noexcept
{
  if (g_arena == nullptr)
    take_arena();
  assert(arena_well_formed());
  const size_t len = strlen(s);
  size_t need;
  if ((flags & STR_LIST_TRIM) == 0 && !overlaps(s, len + 1, g_arena, g_capacity)) {
    // Untrimmed, a split counts exactly the measure (every field's untrimmed
    // node, duplicates included): tried in the current arena, it returns 0
    // when the arena holds it and the measure otherwise, without having
    // touched s. One pass over the text instead of two.
    need = split_into(head, g_arena, g_capacity, s, len, delims, flags);
    if (need == 0)
      return 0;
  } else {
    need = vemox::kernels().list.measure(s, len, delims);
    if (need <= g_capacity)
      return split_into(head, g_arena, g_capacity, s, len, delims, flags);
  }
  // A thread without g_builtin takes a block of the built-in size first.
  if (need < kBuiltinArena)
    need = kBuiltinArena;
  void *tmp = malloc(need);
  VEMOX_CHECK(tmp != nullptr, kFatalFile, kArenaFatalLine, kArenaFatalExpr);
  // The old block is released only after the split: s may be a field of the
  // chain it holds.
  void *old = g_arena;
  g_arena = tmp;
  g_capacity = need;
  size_t r = split_into(head, g_arena, g_capacity, s, len, delims, flags);
  if (old != nullptr)
    release_arena(old);
  return r;
}

} // extern "C"

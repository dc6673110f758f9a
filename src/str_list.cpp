// SPDX-License-Identifier: BSD-2-Clause
// String lists: heap nodes, search and join, and splitting delimited text
// into nodes packed back to back in an arena.
#include "vemox-string.h"

#include "byte_set.h"
#include "chars.h"
#include "fatal.h"

#include <assert.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The link is a plain pointer; every size below follows from its width.
constexpr size_t kLink = sizeof(void *);
static_assert(offsetof(str_list, string) == kLink, "the text follows the link directly");
static_assert(alignof(str_list) <= kLink && kLink % alignof(str_list) == 0,
              "an arena aligned to the link's width is aligned for a node");

// Arena node size: link, text and NUL, rounded up to a multiple of the link.
constexpr size_t node_size(size_t len) noexcept
{
  return (kLink + len + 1 + kLink - 1) & ~(kLink - 1);
}
static_assert(kLink != 4 || (node_size(0) == 8 && node_size(3) == 8 && node_size(4) == 12));
static_assert(kLink != 8 || (node_size(0) == 16 && node_size(7) == 16 && node_size(8) == 24));

// The split total saturates instead of wrapping: on a 32-bit system a few
// hundred MiB of delimiters need more than 4 GiB of nodes, and a wrapped
// total would let nodes be written past the arena.
inline void add_saturated(size_t &total, size_t n) noexcept
{
  if (__builtin_add_overflow(total, n, &total))
    total = SIZE_MAX;
}

// Working copies of up to this many bytes (text and NUL) live on the stack.
constexpr size_t kStackCopy = 1024;

// Whether the n bytes at p share a byte with the arena of `size` bytes.
inline bool overlaps(const char *p, size_t n, const void *arena, size_t size) noexcept
{
  const uintptr_t a = reinterpret_cast<uintptr_t>(arena);
  const uintptr_t b = reinterpret_cast<uintptr_t>(p);
  return arena != nullptr && b < a + size && a < b + n;
}

// Copies a field's n bytes into its node: short fields by a few overlapping
// moves (fields are mostly short, and a call per field costs more than the
// copy), long ones with memcpy. Nothing outside [d, d + n) is written.
inline void copy_field(char *d, const char *s, size_t n) noexcept
{
  if (n >= 16) {
    memcpy(d, s, n);
  } else if (n >= 8) {
    uint64_t a, b;
    memcpy(&a, s, 8);
    memcpy(&b, s + n - 8, 8);
    memcpy(d, &a, 8);
    memcpy(d + n - 8, &b, 8);
  } else if (n >= 4) {
    uint32_t a, b;
    memcpy(&a, s, 4);
    memcpy(&b, s + n - 4, 4);
    memcpy(d, &a, 4);
    memcpy(d + n - 4, &b, 4);
  } else if (n != 0) {
    d[0] = s[0];
    d[n / 2] = s[n / 2];
    d[n - 1] = s[n - 1];
  }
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

// Trims the field [b, e): passes over leading white space and moves e back
// over trailing white space. Returns the first kept character. Nothing is
// written: the split copies the kept bytes and ends the node's text itself.
const char *str_list_trim(const char *b, const char *&e) noexcept
{
  while (b < e && vemox::is_space(uint8_t(*b)))
    ++b;
  while (b < e && vemox::is_space(uint8_t(e[-1])))
    --e;
  return b;
}

// First node of `list` whose string is the n bytes at s (which hold no NUL).
str_list *find(str_list *list, const char *s, size_t n) noexcept
{
  for (; list != nullptr; list = list->link)
    if (strncmp(list->string, s, n) == 0 && list->string[n] == '\0')
      return list;
  return nullptr;
}

// Finds the end of each field of a string whose NUL is at `end`: the next
// delimiter, or `end`. The delimiters and the NUL form a 256-bit set for the
// byte loop. Sets of one to four distinct delimiters (the usual case) are
// also kept as bytes and searched 16 bytes at a time, within the string's
// known length; an empty set has no field end before `end`.
class FieldEnds {
public:
  FieldEnds(const char *delims, const char *end) noexcept : set_(delims), end_(end)
  {
    set_.add(0);
    vemox::ByteSet seen;
    for (const char *d = delims; *d != '\0'; ++d) {
      const uint8_t c = uint8_t(*d);
      if (seen.has(c))
        continue;
      seen.add(c);
      if (count_ == 4) {
        small_ = false;
        break;
      }
      members_[count_++] = c;
    }
  }

  const char *find(const char *p) const noexcept
  {
    if (count_ == 0)
      return end_;
#if defined(__SSE2__)
    if (small_) {
      __m128i d[4];
      for (unsigned i = 0; i < 4; ++i) // unused places repeat the first member
        d[i] = _mm_set1_epi8(char(members_[i < count_ ? i : 0]));
      // Invariant: no delimiter in [start, p); [p, end_) is readable.
      for (; end_ - p >= 16; p += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        __m128i m = _mm_or_si128(_mm_cmpeq_epi8(x, d[0]), _mm_cmpeq_epi8(x, d[1]));
        m = _mm_or_si128(m, _mm_or_si128(_mm_cmpeq_epi8(x, d[2]), _mm_cmpeq_epi8(x, d[3])));
        if (unsigned bits = unsigned(_mm_movemask_epi8(m)))
          return p + __builtin_ctz(bits);
      }
    }
#endif
    return set_.find_first(p);
  }

private:
  vemox::ByteSet set_;
  const char *end_;
  uint8_t members_[4] = {};
  unsigned count_ = 0;
  bool small_ = true;
};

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
  if (s == nullptr)
    return 0;
  const FieldEnds ends(delims, s + strlen(s));
  size_t total = 0;
  for (const char *p = s;; ++p) {
    const char *e = ends.find(p);
    add_saturated(total, node_size(size_t(e - p)));
    if (*e == '\0')
      return total;
    p = e;
  }
}

size_t str_list_splitr(str_list **head, void *arena, size_t size, const char *s, const char *delims,
                       int flags) noexcept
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

  // Fields are read from a working copy, since the string may lie in the
  // arena being filled (a field of the chain this arena held before, say).
  // The copy is only ever read, so a short string that lies outside the
  // arena is read in place: copying it would only cost time (and, where the
  // stack copy lands a little above the string modulo 4096, many times the
  // time of the copy itself). Long strings are always copied to the heap.
  size_t len = strlen(s);
  char stack_copy[kStackCopy];
  const char *input_str = s;
  char *heap_copy = nullptr;
  if (len >= kStackCopy) {
    heap_copy = static_cast<char *>(malloc(len + 1));
    VEMOX_CHECK(heap_copy != nullptr, "str_list", 189, "input_str");
    memcpy(heap_copy, s, len + 1);
    input_str = heap_copy;
  } else if (overlaps(s, len + 1, arena, size)) {
    memcpy(stack_copy, s, len + 1);
    input_str = stack_copy;
  }

  const FieldEnds ends(delims, input_str + len);
  str_list *first = nullptr;
  str_list **tail = &first;
  size_t total = 0; // node sizes of every field so far, stored or not
  // Invariant: the nodes stored take no more than `total` bytes from the
  // usable start, and one is stored only while total <= room, so every node
  // ends inside the usable part. The copy is only read: a NUL stored at a
  // field's end would stall the wider loads that then copy it into its node.
  for (const char *p = input_str;; ++p) {
    const char *stop = ends.find(p);
    const char *b = p;
    const char *e = stop;
    if (flags & STR_LIST_TRIM)
      b = str_list_trim(b, e);
    size_t n = size_t(e - b);
    size_t nsize = node_size(n);
    add_saturated(total, nsize);
    if (total <= room && !((flags & STR_LIST_UNIQUE) && find(first, b, n) != nullptr)) {
      auto *node = reinterpret_cast<str_list *>(next);
      node->link = nullptr;
      copy_field(node->string, b, n);
      node->string[n] = '\0';
      *tail = node;
      tail = &node->link;
      next += nsize;
    }
    if (*stop == '\0')
      break;
    p = stop;
  }

  free(heap_copy);
  if (head != nullptr)
    *head = first;
  return total <= room ? 0 : total;
}

size_t str_list_split(str_list **head, const char *s, const char *delims, int flags) noexcept
{
  if (g_arena == nullptr)
    take_arena();
  assert(arena_well_formed());
  size_t need = str_list_split_sz(s, delims);
  if (need <= g_capacity)
    return str_list_splitr(head, g_arena, g_capacity, s, delims, flags);
  // A thread without g_builtin takes a block of the built-in size first.
  if (need < kBuiltinArena)
    need = kBuiltinArena;
  void *tmp = malloc(need);
  VEMOX_CHECK(tmp != nullptr, "str_list", 258, "tmp");
  // The old block is released only after the split: s may be a field of the
  // chain it holds.
  void *old = g_arena;
  g_arena = tmp;
  g_capacity = need;
  size_t r = str_list_splitr(head, g_arena, g_capacity, s, delims, flags);
  if (old != nullptr)
    release_arena(old);
  return r;
}

} // extern "C"

// String lists: heap nodes, search and join, and splitting delimited text
// into nodes packed back to back in an arena.
#include "vemox-string.h"

#include "byte_set.h"
#include "chars.h"
#include "fatal.h"

#include <assert.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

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

// Arena of str_list_split: the built-in block until a split needs more, then
// a heap block of exactly the size needed. Invariant: g_arena == g_builtin or
// g_arena is a malloc'd block of g_capacity bytes owned by the library.
constexpr size_t kBuiltinArena = 8192;
alignas(kLink) constinit unsigned char g_builtin[kBuiltinArena] = {};
constinit void *g_arena = g_builtin;
constinit size_t g_capacity = kBuiltinArena;

[[maybe_unused]] bool arena_well_formed() noexcept
{
  return g_arena == g_builtin ? g_capacity == kBuiltinArena
                              : g_arena != nullptr && g_capacity > kBuiltinArena;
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

// The delimiters and the NUL: a scan stops at the end of each field.
vemox::ByteSet field_ends(const char *delims) noexcept
{
  vemox::ByteSet set(delims);
  set.add(0);
  return set;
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
  if (s == nullptr)
    return 0;
  const vemox::ByteSet ends = field_ends(delims);
  size_t total = 0;
  for (const char *p = s;; ++p) {
    const char *e = ends.find_first(p);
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
  size_t len = strlen(s);
  char stack_copy[kStackCopy];
  char *input_str = len < kStackCopy ? stack_copy : static_cast<char *>(malloc(len + 1));
  VEMOX_CHECK(input_str != nullptr, "str_list", 189, "input_str");
  memcpy(input_str, s, len + 1);

  const vemox::ByteSet ends = field_ends(delims);
  str_list *first = nullptr;
  str_list **tail = &first;
  size_t total = 0; // node sizes of every field so far, stored or not
  // Invariant: the nodes stored take no more than `total` bytes from the
  // usable start, and one is stored only while total <= room, so every node
  // ends inside the usable part. The copy is only read: a NUL stored at a
  // field's end would stall the wider loads that then copy it into its node.
  for (const char *p = input_str;; ++p) {
    const char *stop = ends.find_first(p);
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
      memcpy(node->string, b, n);
      node->string[n] = '\0';
      *tail = node;
      tail = &node->link;
      next += nsize;
    }
    if (*stop == '\0')
      break;
    p = stop;
  }

  if (input_str != stack_copy)
    free(input_str);
  if (head != nullptr)
    *head = first;
  return total <= room ? 0 : total;
}

size_t str_list_split(str_list **head, const char *s, const char *delims, int flags) noexcept
{
  assert(arena_well_formed());
  size_t need = str_list_split_sz(s, delims);
  if (need <= g_capacity)
    return str_list_splitr(head, g_arena, g_capacity, s, delims, flags);
  void *tmp = malloc(need);
  VEMOX_CHECK(tmp != nullptr, "str_list", 258, "tmp");
  // The old block is released only after the split: s may be a field of the
  // chain it holds.
  void *old = g_arena;
  g_arena = tmp;
  g_capacity = need;
  size_t r = str_list_splitr(head, g_arena, g_capacity, s, delims, flags);
  if (old != g_builtin)
    free(old);
  return r;
}

} // extern "C"

// SPDX-License-Identifier: BSD-2-Clause
// The split loop of the string lists, written once and instantiated by each
// level's list kernels (src/*/list.cpp) with that level's block scan and
// field copy; src/str_list.cpp holds the rest of the family.
#ifndef VEMOX_SPLIT_LOOP_H
#define VEMOX_SPLIT_LOOP_H

#include "vemox-string.h"

#include "byte_set.h"
#include "chars.h"
#include "copy.h"
#include "kernels.h"

#include <assert.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace vemox::split {

// The link is a plain pointer; every size below follows from its width.
inline constexpr size_t kLink = sizeof(void *);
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

// Trims the field [b, e): passes over leading white space and moves e back
// over trailing white space. Returns the first kept character. Nothing is
// written: the split copies the kept bytes and ends the node's text itself.
inline const char *str_list_trim(const char *b, const char *&e) noexcept
{
  while (b < e && vemox::is_space(uint8_t(*b)))
    ++b;
  while (b < e && vemox::is_space(uint8_t(e[-1])))
    --e;
  return b;
}

// First node of `list` whose string is the n bytes at s (which hold no NUL).
inline str_list *find(str_list *list, const char *s, size_t n) noexcept
{
  for (; list != nullptr; list = list->link)
    if (strncmp(list->string, s, n) == 0 && list->string[n] == '\0')
      return list;
  return nullptr;
}

// The texts a split with STR_LIST_UNIQUE has stored so far, as a hash set of
// their nodes, so that each field's duplicate check is expected constant time
// instead of a walk of the chain. Open addressing with linear probing, at most
// half full. The table starts inside the object (small splits need no heap)
// and doubles on the heap. If a larger table cannot be had, the set stops
// being used and the check walks the chain again: the same answers, slower,
// and no failure that the split did not have before. The hash is keyed by an
// address that differs between processes (the object's own, under address
// randomisation), so a hostile text cannot be prepared to make every field
// collide. One object per call, on the caller's stack: nothing is shared.
class StoredTexts {
public:
  explicit StoredTexts(bool active) noexcept : active_(active)
  {
    if (active_) {
      memset(inline_, 0, sizeof inline_);
      const uint64_t where = reinterpret_cast<uintptr_t>(this);
      seed_ = mix(where ^ 0x243F6A8885A308D3);
    }
  }
  StoredTexts(const StoredTexts &) = delete;
  StoredTexts &operator=(const StoredTexts &) = delete;
  ~StoredTexts()
  {
    if (slots_ != inline_)
      free(slots_);
  }

  uint64_t hash(const char *s, size_t n) const noexcept
  {
    uint64_t h = seed_ ^ (uint64_t(n) * kMul);
    for (; n >= 8; s += 8, n -= 8) {
      uint64_t w;
      memcpy(&w, s, 8);
      h = mix(h ^ w);
    }
    char tail[8] = {};
    vemox::copy_short(tail, s, n);
    uint64_t w;
    memcpy(&w, tail, 8);
    return mix(h ^ w);
  }

  // Whether a node of `chain` (the nodes stored so far) holds the n bytes at
  // s, whose hash is h.
  bool contains(str_list *chain, const char *s, size_t n, uint64_t h) const noexcept
  {
    if (failed_)
      return find(chain, s, n) != nullptr;
    for (size_t i = size_t(h) & mask_;; i = (i + 1) & mask_) {
      const Slot &slot = slots_[i];
      if (slot.node == nullptr)
        return false;
      // strncmp stops at the node's NUL, so a shorter text is never read
      // past; the source's n bytes hold no NUL.
      if (slot.hash == h && strncmp(slot.node->string, s, n) == 0 && slot.node->string[n] == '\0')
        return true;
    }
  }

  // Records a node just stored, whose text hashes to h.
  void insert(const str_list *node, uint64_t h) noexcept
  {
    if (failed_)
      return;
    if (2 * (count_ + 1) > mask_ + 1 && !grow()) {
      failed_ = true;
      return;
    }
    place(slots_, mask_, node, h);
    ++count_;
  }

private:
  struct Slot {
    const str_list *node; // null: the slot is free
    uint64_t hash;
  };
  static constexpr size_t kInlineSlots = 64; // a power of two
  static constexpr uint64_t kMul = 0x9E3779B97F4A7C15;

  static uint64_t mix(uint64_t x) noexcept
  {
    x ^= x >> 32;
    x *= kMul;
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9;
    return x ^ (x >> 32);
  }

  static void place(Slot *slots, size_t mask, const str_list *node, uint64_t h) noexcept
  {
    size_t i = size_t(h) & mask;
    while (slots[i].node != nullptr)
      i = (i + 1) & mask;
    slots[i] = Slot{node, h};
  }

  // Doubles the table; false when the memory cannot be had.
  bool grow() noexcept
  {
    const size_t slots = 2 * (mask_ + 1);
    if (slots > SIZE_MAX / sizeof(Slot))
      return false;
    auto *bigger = static_cast<Slot *>(calloc(slots, sizeof(Slot)));
    if (bigger == nullptr)
      return false;
    for (size_t i = 0; i <= mask_; ++i)
      if (slots_[i].node != nullptr)
        place(bigger, slots - 1, slots_[i].node, slots_[i].hash);
    if (slots_ != inline_)
      free(slots_);
    slots_ = bigger;
    mask_ = slots - 1;
    return true;
  }

  bool active_;
  bool failed_ = false;
  uint64_t seed_ = 0;
  size_t count_ = 0;
  size_t mask_ = kInlineSlots - 1;
  Slot *slots_ = inline_;
  Slot inline_[kInlineSlots]; // zeroed only when active
};

// ---- finding field ends ----------------------------------------------------
//
// Sets of one to four distinct delimiters (the usual case) are searched 64
// bytes at a time by the vector levels: one pass over a block gives a 64-bit
// mask of its delimiters, and the fields that end in the block are then taken
// from the mask without touching the text again. Each level has its own block
// scan; the scalar level, larger sets and the last bytes before the NUL use
// the byte loop over a ByteSet, the scalar twin.
//
// Scan is the level's block scan: kVector, and bits(p, d), bit i set where
// p[i] is one of d[0..3], for i < kScanBlock.

inline constexpr size_t kScanBlock = 64;

// The scalar level's: the byte loop only.
struct NoScan {
  static constexpr bool kVector = false;
  static uint64_t bits(const char *, const uint8_t *) noexcept { return 0; }
};

// Finds the end of each field of a string whose NUL is at `end`: the next
// delimiter, or `end`. Fields are asked for in order (each find starts at or
// after the previous result); an empty set has no field end before `end`.
template <class Scan>
class FieldEnds {
public:
  FieldEnds(const char *delims, const char *end) noexcept : set_(delims), end_(end)
  {
    set_.add(0);
    vemox::ByteSet seen;
    bool small = true;
    for (const char *d = delims; *d != '\0'; ++d) {
      const uint8_t c = uint8_t(*d);
      if (seen.has(c))
        continue;
      seen.add(c);
      if (count_ == 4) {
        small = false;
        break;
      }
      members_[count_++] = c;
    }
    for (unsigned i = count_; i < 4; ++i) // unused places repeat the first member
      members_[i] = members_[0];
    vector_ = Scan::kVector && small;
  }

  const char *find(const char *p) noexcept
  {
    if (count_ == 0)
      return end_;
    if (vector_) {
      // Invariant: bits_ marks the delimiters of [block_, block_ + 64) (none
      // before block_ is wanted any more), and p >= block_.
      if (block_ != nullptr && size_t(p - block_) < kScanBlock) {
        if (const uint64_t rest = bits_ >> (p - block_))
          return p + __builtin_ctzll(rest);
        p = block_ + kScanBlock;
      }
      while (size_t(end_ - p) >= kScanBlock) {
        block_ = p;
        bits_ = Scan::bits(p, members_);
        if (bits_ != 0)
          return p + __builtin_ctzll(bits_);
        p += kScanBlock;
      }
    }
    return set_.find_first(p);
  }

private:
  vemox::ByteSet set_;
  const char *end_;
  const char *block_ = nullptr; // the block bits_ describes; none yet
  uint64_t bits_ = 0;
  uint8_t members_[4] = {};
  unsigned count_ = 0;
  bool vector_ = false; // false: the byte loop only
};

// ---- the split loop ---------------------------------------------------------

// Copies of a field's n bytes into its node at d, and the NUL after them,
// given where the input (the text being split) starts. The bytes of [d, d + n]
// get the field's text and NUL; the node's link (the kLink bytes before d)
// may get any bytes, since the loop stores it after the copy; nothing else is
// written, neither the node's padding nor the bytes of other nodes or past
// the last one (a caller may keep other data there, used by other threads).
// Short fields are the usual case and their lengths vary from one to the
// next, so the vector levels copy them without branching on the length.
struct PlainCopy {
  static void copy(char *d, const char *s, size_t n, const char *) noexcept
  {
    vemox::copy_bytes(d, s, n);
    d[n] = '\0';
  }
};

// The 8 bytes at p as a word whose last byte in memory is 0.
inline uint64_t load_with_nul_last(const char *p) noexcept
{
  uint64_t w;
  memcpy(&w, p, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return w & ~uint64_t(0xFF);
#else
  return w & (~uint64_t(0) >> 8);
#endif
}

// SSE2, AVX2 and NEON: empty fields store their NUL alone; fields of up to 15
// bytes take two 8-byte moves, made without branching on the length: one 8
// bytes before the NUL's place or at the node's start where that is later,
// then one ending on the NUL's place, which it stores. Together they cover
// [d, d + n] and stay inside [d - kLink, d + n]; where they overlap, both
// carry the field's bytes (the second its NUL). Used where the kLink bytes
// before the field can be read (every field but one at the input's start).
struct WordCopy {
  static inline void copy(char *d, const char *s, size_t n, const char *input) noexcept
  {
    constexpr ptrdiff_t kLow = -ptrdiff_t(kLink);
    if (n == 0) {
      *d = '\0';
      return;
    }
    if (n + 1 + kLink >= 8 && n <= 15 && size_t(s - input) >= kLink) {
      const ptrdiff_t m = ptrdiff_t(n);
      const ptrdiff_t x = m - 7;
      const ptrdiff_t y = m - 15 > kLow ? m - 15 : kLow;
      uint64_t wy;
      memcpy(&wy, s + y, 8);
      const uint64_t wx = load_with_nul_last(s + x);
      memcpy(d + y, &wy, 8);
      memcpy(d + x, &wx, 8);
      return;
    }
    PlainCopy::copy(d, s, n, input);
  }
};

// Splits the string input of len bytes (read only) into the usable arena
// [next, next + room). Written once and instantiated for each level, whose
// block scan it takes from Scan and field copy from Copy.
template <class Scan, class Copy>
inline SplitResult split_fields(const char *input, size_t len, const char *delims, int flags,
                                char *next, size_t room) noexcept
{
  FieldEnds<Scan> ends(delims, input + len);
  const bool unique = (flags & STR_LIST_UNIQUE) != 0;
  StoredTexts stored(unique);
  str_list *first = nullptr;
  str_list **tail = &first;
  size_t total = 0; // node sizes of every field so far, stored or not
  // Invariant: the nodes stored take no more than `total` bytes from the
  // usable start, and one is stored only while total <= room, so every node
  // ends inside the usable part. The copy is only read: a NUL stored at a
  // field's end would stall the wider loads that then copy it into its node.
  for (const char *p = input;; ++p) {
    const char *stop = ends.find(p);
    const char *b = p;
    const char *e = stop;
    if (flags & STR_LIST_TRIM)
      b = str_list_trim(b, e);
    size_t n = size_t(e - b);
    size_t nsize = node_size(n);
    add_saturated(total, nsize);
    const uint64_t h = unique && total <= room ? stored.hash(b, n) : 0;
    if (total <= room && !(unique && stored.contains(first, b, n, h))) {
      assert(next != nullptr); // total >= nsize > 0, so room > 0: the arena has a usable part
      auto *node = reinterpret_cast<str_list *>(next);
      Copy::copy(node->string, b, n, input);
      node->link = nullptr;
      *tail = node;
      tail = &node->link;
      next += nsize;
      if (unique)
        stored.insert(node, h);
    }
    if (*stop == '\0')
      break;
    p = stop;
  }
  return {first, total};
}

// The arena size a split of the string s of len bytes needs: every field's
// untrimmed node.
template <class Scan>
inline size_t measure(const char *s, size_t len, const char *delims) noexcept
{
  FieldEnds<Scan> ends(delims, s + len);
  size_t total = 0;
  for (const char *p = s;; ++p) {
    const char *e = ends.find(p);
    add_saturated(total, node_size(size_t(e - p)));
    if (*e == '\0')
      return total;
    p = e;
  }
}

} // namespace vemox::split

#endif

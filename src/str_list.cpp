// SPDX-License-Identifier: BSD-2-Clause
// String lists: heap nodes, search and join, and splitting delimited text
// into nodes packed back to back in an arena.
#include "vemox-string.h"

#include "byte_set.h"
#include "chars.h"
#include "copy.h"
#include "fatal.h"
#include "simd.h"
#include "vec.h"

#include <assert.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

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

using vemox::simd::Level;

// The level whose kernels this file has; on NEON the scalar loops run.
inline Level x86_level() noexcept
{
  const Level l = vemox::simd::level();
  return l == Level::kNeon ? Level::kScalar : l;
}

constexpr size_t kScanBlock = 64;

#if VEMOX_VEC_X86
using vemox::vec::Bytes16;

// Bit i of the result is set where p[i] is one of d[0..3], for i < 64.
VEMOX_TARGET_SSE2 uint64_t delimiter_bits_sse2(const char *p, const uint8_t *d) noexcept
{
  uint64_t bits = 0;
  for (size_t i = 0; i < kScanBlock; i += 16) {
    Bytes16 v;
    vemox::vec::load(v, p + i);
    const Bytes16 m =
        Bytes16(v == d[0]) | Bytes16(v == d[1]) | Bytes16(v == d[2]) | Bytes16(v == d[3]);
    bits |= uint64_t(unsigned(_mm_movemask_epi8(__m128i(m)))) << i;
  }
  return bits;
}

VEMOX_TARGET_AVX2 uint64_t delimiter_bits_avx2(const char *p, const uint8_t *d) noexcept
{
  uint64_t bits = 0;
  for (size_t i = 0; i < kScanBlock; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i));
    const __m256i m =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(char(d[0]))),
                                        _mm256_cmpeq_epi8(v, _mm256_set1_epi8(char(d[1])))),
                        _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(char(d[2]))),
                                        _mm256_cmpeq_epi8(v, _mm256_set1_epi8(char(d[3])))));
    bits |= uint64_t(unsigned(_mm256_movemask_epi8(m))) << i;
  }
  return bits;
}

VEMOX_TARGET_AVX512 uint64_t delimiter_bits_avx512(const char *p, const uint8_t *d) noexcept
{
  const __m512i v = _mm512_loadu_si512(p);
  return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(char(d[0]))) |
         _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(char(d[1]))) |
         _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(char(d[2]))) |
         _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(char(d[3])));
}
#endif

// Finds the end of each field of a string whose NUL is at `end`: the next
// delimiter, or `end`. Fields are asked for in order (each find starts at or
// after the previous result); an empty set has no field end before `end`.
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
    level_ = small ? x86_level() : Level::kScalar;
  }

  const char *find(const char *p) noexcept
  {
    if (count_ == 0)
      return end_;
    if (level_ != Level::kScalar) {
      // Invariant: bits_ marks the delimiters of [block_, block_ + 64) (none
      // before block_ is wanted any more), and p >= block_.
      if (block_ != nullptr && size_t(p - block_) < kScanBlock) {
        if (const uint64_t rest = bits_ >> (p - block_))
          return p + __builtin_ctzll(rest);
        p = block_ + kScanBlock;
      }
      while (size_t(end_ - p) >= kScanBlock) {
        block_ = p;
        bits_ = delimiter_bits(p);
        if (bits_ != 0)
          return p + __builtin_ctzll(bits_);
        p += kScanBlock;
      }
    }
    return set_.find_first(p);
  }

private:
  uint64_t delimiter_bits(const char *p) const noexcept
  {
#if VEMOX_VEC_X86
    switch (level_) {
    case Level::kAvx512:
      return delimiter_bits_avx512(p, members_);
    case Level::kAvx2:
      return delimiter_bits_avx2(p, members_);
    case Level::kSse2:
      return delimiter_bits_sse2(p, members_);
    case Level::kScalar:
    case Level::kNeon:
      break;
    }
#endif
    (void)p;
    return 0;
  }

  vemox::ByteSet set_;
  const char *end_;
  const char *block_ = nullptr; // the block bits_ describes; none yet
  uint64_t bits_ = 0;
  uint8_t members_[4] = {};
  unsigned count_ = 0;
  Level level_ = Level::kScalar; // kScalar: the byte loop only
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

// SSE2 and AVX2: empty fields store their NUL alone; fields of up to 15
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

#if VEMOX_VEC_X86
// AVX-512: a masked load and store of the field's bytes, which neither reads
// nor writes the others.
struct MaskedCopy {
  VEMOX_TARGET_AVX512 static inline void copy(char *d, const char *s, size_t n,
                                              const char *) noexcept
  {
    if (n < 32) {
      // The load leaves lane n zero: the NUL, stored with the text.
      const __mmask32 m = _bzhi_u32(~0u, unsigned(n));
      _mm256_mask_storeu_epi8(d, _bzhi_u32(~0u, unsigned(n + 1)), _mm256_maskz_loadu_epi8(m, s));
      return;
    }
    PlainCopy::copy(d, s, n, nullptr);
  }
};
#endif

// The chain a split stored and the total it counted.
struct SplitResult {
  str_list *first;
  size_t total;
};

// Splits the string input of len bytes (read only) into the usable arena
// [next, next + room). Written once and instantiated for each level, whose
// field copy it takes from Copy.
template <class Copy>
inline SplitResult split_fields(const char *input, size_t len, const char *delims, int flags,
                                char *next, size_t room) noexcept
{
  FieldEnds ends(delims, input + len);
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

#if VEMOX_VEC_X86
// One function per level, marked for its target, with every call inside
// inlined, so the loop and its field copy use that level's instructions.
[[gnu::flatten]] VEMOX_TARGET_SSE2 SplitResult split_fields_sse2(const char *input, size_t len,
                                                                 const char *delims, int flags,
                                                                 char *next, size_t room) noexcept
{
  return split_fields<WordCopy>(input, len, delims, flags, next, room);
}
[[gnu::flatten]] VEMOX_TARGET_AVX2 SplitResult split_fields_avx2(const char *input, size_t len,
                                                                 const char *delims, int flags,
                                                                 char *next, size_t room) noexcept
{
  return split_fields<WordCopy>(input, len, delims, flags, next, room);
}
[[gnu::flatten]] VEMOX_TARGET_AVX512 SplitResult split_fields_avx512(const char *input, size_t len,
                                                                     const char *delims, int flags,
                                                                     char *next,
                                                                     size_t room) noexcept
{
  return split_fields<MaskedCopy>(input, len, delims, flags, next, room);
}
#endif

SplitResult split_fields(const char *input, size_t len, const char *delims, int flags, char *next,
                         size_t room) noexcept
{
#if VEMOX_VEC_X86
  switch (x86_level()) {
  case Level::kAvx512:
    return split_fields_avx512(input, len, delims, flags, next, room);
  case Level::kAvx2:
    return split_fields_avx2(input, len, delims, flags, next, room);
  case Level::kSse2:
    return split_fields_sse2(input, len, delims, flags, next, room);
  case Level::kScalar:
  case Level::kNeon:
    break;
  }
#endif
  return split_fields<PlainCopy>(input, len, delims, flags, next, room);
}

// The arena size a split of the string s of len bytes needs: every field's
// untrimmed node.
size_t measure(const char *s, size_t len, const char *delims) noexcept
{
  FieldEnds ends(delims, s + len);
  size_t total = 0;
  for (const char *p = s;; ++p) {
    const char *e = ends.find(p);
    add_saturated(total, node_size(size_t(e - p)));
    if (*e == '\0')
      return total;
    p = e;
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

  const SplitResult r = split_fields(input_str, len, delims, flags, next, room);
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
  return s == nullptr ? 0 : measure(s, strlen(s), delims);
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
    need = measure(s, len, delims);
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

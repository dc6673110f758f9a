// SPDX-License-Identifier: BSD-2-Clause
// String lists: heap nodes, find, join, and splitting into arenas.
#include "vemox-string.h"

#include "alloc_fail.h"

#include "fixtures.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Texts = std::vector<std::string>;

constexpr size_t kLink = sizeof(void *);
static_assert(kLink == 4 || kLink == 8);

// A figure that depends on the pointer width: {4-byte links, 8-byte links}.
struct ByWidth {
  size_t w4, w8;
  size_t get() const { return kLink == 4 ? w4 : w8; }
};

// Arena node size of a text of `len` characters, for the reference model.
size_t node_size(size_t len)
{
  return (kLink + len + 1 + kLink - 1) / kLink * kLink;
}

Texts texts(const str_list *list)
{
  Texts out;
  for (; list != nullptr; list = list->link)
    out.emplace_back(list->string);
  return out;
}

// Storage for arenas, filled with a sentinel. After a split, every byte that
// is not a node's link, text or NUL must still hold it: nothing is written
// before the aligned start, into padding, or past the usable end.
class ArenaMemory {
public:
  static constexpr size_t kLead = 16; // guard bytes before and after any arena
  static constexpr unsigned char kSentinel = 0xA5;

  explicit ArenaMemory(size_t size = 1024) : size_(size), mem_(kLead + size + kLead, kSentinel) {}

  size_t size() const { return size_; }

  // An arena `misalign` bytes past an address aligned for a node.
  unsigned char *arena(size_t misalign = 0) { return mem_.data() + kLead + misalign; }

  // Checks the sentinel and that every node lies within [start, start + size).
  void expect_only_nodes_written(const str_list *chain, const unsigned char *start, size_t size)
  {
    std::vector<bool> owned(mem_.size());
    for (const str_list *n = chain; n != nullptr; n = n->link) {
      auto *b = reinterpret_cast<const unsigned char *>(n);
      size_t bytes = kLink + strlen(n->string) + 1;
      ASSERT_GE(b, start);
      ASSERT_LE(b + bytes, start + size);
      ASSERT_EQ(reinterpret_cast<uintptr_t>(b) % kLink, 0u) << "node not aligned for its link";
      for (size_t i = 0; i < bytes; ++i)
        owned[size_t(b - mem_.data()) + i] = true;
    }
    for (size_t i = 0; i < mem_.size(); ++i)
      if (!owned[i]) {
        ASSERT_EQ(mem_[i], kSentinel) << "byte " << i << " written";
      }
  }

private:
  size_t size_;
  std::vector<unsigned char> mem_; // operator new aligns it for any link
};

// The cases of the splitting rules, on both pointer widths. The delimiter set
// is a comma unless given; `arena` 0 means ample room.
struct SplitCase {
  const char *input;
  int flags;
  ByWidth arena;
  size_t misalign;
  Texts stored;
  ByWidth result;
  std::vector<ByWidth> offsets; // of the nodes from the arena's address; empty: not checked
  const char *delims = ",";
};

const SplitCase kSplitCases[] = {
    {"a,,b", 0, {0, 0}, 0, {"a", "", "b"}, {0, 0}, {{0, 0}, {8, 16}, {16, 32}}},
    {"", 0, {0, 0}, 0, {""}, {0, 0}, {{0, 0}}},
    {"a,", 0, {0, 0}, 0, {"a", ""}, {0, 0}, {}},
    {",a", 0, {0, 0}, 0, {"", "a"}, {0, 0}, {}},
    {",,", 0, {0, 0}, 0, {"", "", ""}, {0, 0}, {}},
    {"abc", 0, {0, 0}, 0, {"abc"}, {0, 0}, {}},
    {" a , b ,c", STR_LIST_TRIM, {0, 0}, 0, {"a", "b", "c"}, {0, 0}, {}},
    // Every space-class byte is trimmed, bytes 0x80-0xFF never.
    {"\t x y \n,\v\f\r, \xA0z\x85 ",
     STR_LIST_TRIM,
     {0, 0},
     0,
     {"x y", "", "\xA0z\x85"},
     {0, 0},
     {}},
    {" a , b ,c", 0, {0, 0}, 0, {" a ", " b ", "c"}, {0, 0}, {}},
    // Duplicates are skipped but counted: the total stays 3 nodes.
    {"a,b,a", STR_LIST_UNIQUE, {16, 32}, 0, {"a", "b"}, {24, 48}, {}},
    {"a,b,a", STR_LIST_UNIQUE, {24, 48}, 0, {"a", "b"}, {0, 0}, {}},
    {",,", STR_LIST_UNIQUE, {0, 0}, 0, {""}, {0, 0}, {}},
    {" a,a ,b", STR_LIST_TRIM | STR_LIST_UNIQUE, {0, 0}, 0, {"a", "b"}, {0, 0}, {}},
    {"A,a", STR_LIST_UNIQUE, {0, 0}, 0, {"A", "a"}, {0, 0}, {}},
    {"abc,def", 0, {16, 32}, 0, {"abc", "def"}, {0, 0}, {}},
    {"abc,def", 0, {15, 31}, 0, {"abc"}, {16, 32}, {}},
    {"aaaa,b", 0, {12, 16}, 0, {"aaaa"}, {20, 32}, {}},
    // Trimming shrinks the nodes, and the total counts the trimmed sizes.
    {" abcd ,b", STR_LIST_TRIM, {12, 16}, 0, {"abcd"}, {20, 32}, {}},
    // Misaligned by one: the link's width less one byte is lost.
    {"abc,def", 0, {17, 33}, 1, {"abc"}, {16, 32}, {{3, 7}}},
    {"abc,def", 0, {19, 39}, 1, {"abc", "def"}, {0, 0}, {{3, 7}, {11, 23}}},
    {"abc", 0, {3, 7}, 1, {}, {8, 16}, {}},
    {"abc", 0, {2, 2}, 1, {}, {8, 16}, {}},
    {"abc", 0, {7, 15}, 0, {}, {8, 16}, {}},
    // Delimiter sets: several members, none, a byte above 0x7F.
    {"a;b,c", 0, {0, 0}, 0, {"a", "b", "c"}, {0, 0}, {}, ",;"},
    {"a,b", 0, {0, 0}, 0, {"a,b"}, {0, 0}, {}, ""},
    {"a\xFFz", 0, {0, 0}, 0, {"a", "z"}, {0, 0}, {}, "\xFF"},
};

TEST(StrListSplitr, EdgeCases)
{
  for (const SplitCase &c : kSplitCases) {
    SCOPED_TRACE(std::string("input \"") + c.input + "\" flags " + std::to_string(c.flags) +
                 " arena " + std::to_string(c.arena.get()) + " misalign " +
                 std::to_string(c.misalign));
    ArenaMemory mem;
    unsigned char *arena = mem.arena(c.misalign);
    size_t size = c.arena.get() != 0 ? c.arena.get() : mem.size();
    str_list *head = reinterpret_cast<str_list *>(&mem); // must be overwritten
    std::string before = c.input;
    EXPECT_EQ(str_list_splitr(&head, arena, size, c.input, c.delims, c.flags), c.result.get());
    EXPECT_EQ(texts(head), c.stored);
    EXPECT_EQ(before, c.input);
    ASSERT_NO_FATAL_FAILURE(mem.expect_only_nodes_written(head, arena, size));
    size_t i = 0;
    for (const str_list *n = head; n != nullptr && i < c.offsets.size(); n = n->link, ++i)
      EXPECT_EQ(reinterpret_cast<const unsigned char *>(n) - arena, ptrdiff_t(c.offsets[i].get()))
          << "node " << i;
  }
}

TEST(StrListSplitr, NullArenaStoresNothingAndReportsTheTotal)
{
  str_list *head = reinterpret_cast<str_list *>(&head);
  EXPECT_EQ(str_list_splitr(&head, nullptr, 0, "a,bcdef", ",", 0), (ByWidth{20, 32}.get()));
  EXPECT_EQ(head, nullptr);
  EXPECT_EQ(str_list_splitr(&head, nullptr, 0, "", ",", STR_LIST_UNIQUE), (ByWidth{8, 16}.get()));
}

// The string may lie in the arena being filled: here a field of the chain
// that the arena held before.
TEST(StrListSplitr, StringInsideTheArena)
{
  ArenaMemory mem;
  str_list *head = nullptr;
  ASSERT_EQ(str_list_splitr(&head, mem.arena(), mem.size(), "ab cd ef,x", ",", 0), 0u);
  ASSERT_EQ(str_list_splitr(&head, mem.arena(), mem.size(), head->string, " ", 0), 0u);
  EXPECT_EQ(texts(head), (Texts{"ab", "cd", "ef"}));
}

TEST(StrListSplitr, HeadAddressMayBeNull)
{
  ArenaMemory mem;
  EXPECT_EQ(str_list_splitr(nullptr, mem.arena(), 64, "a,b", ",", 0), 0u);
  auto *first = reinterpret_cast<str_list *>(mem.arena());
  EXPECT_EQ(texts(first), (Texts{"a", "b"}));
}

// Reference split: strsep on a copy, then the trim and unique rules.
Texts reference_split(const std::string &s, const char *delims, int flags, size_t *total)
{
  Texts out;
  *total = 0;
  std::vector<char> copy(s.begin(), s.end());
  copy.push_back('\0');
  char *cursor = copy.data();
  while (char *f = strsep(&cursor, delims)) {
    std::string field = f;
    if (flags & STR_LIST_TRIM) {
      auto space = [](char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); };
      while (!field.empty() && space(field.front()))
        field.erase(0, 1);
      while (!field.empty() && space(field.back()))
        field.pop_back();
    }
    *total += node_size(field.size());
    bool dup = false;
    for (const std::string &t : out)
      dup = dup || t == field;
    if (!(flags & STR_LIST_UNIQUE) || !dup)
      out.push_back(field);
  }
  return out;
}

// For every arena size from 0 to past the total and every misalignment: the
// result is 0 exactly when the usable size holds the total, the chain is a
// prefix of the full split, nothing else is written, and a retry with an
// aligned arena of the reported size stores every field.
TEST(StrListSplitr, ShortArenaGivesPrefixAndRetryWithTotalFits)
{
  const std::string inputs[] = {"a,,b", "abc,def,ghijklm,n",           " x , y ,x,,  ,y",
                                "",     std::string(40, ',') + "tail", "one field of some length"};
  const int all_flags[] = {0, STR_LIST_TRIM, STR_LIST_UNIQUE, STR_LIST_TRIM | STR_LIST_UNIQUE};
  for (const std::string &input : inputs) {
    for (int flags : all_flags) {
      size_t total = 0;
      Texts full = reference_split(input, ",", flags, &total);
      for (size_t mis : {size_t(0), size_t(1), kLink - 1}) {
        size_t skip = mis == 0 ? 0 : kLink - mis;
        for (size_t size = 0; size <= total + skip + kLink; ++size) {
          SCOPED_TRACE("input \"" + input + "\" flags " + std::to_string(flags) + " misalign " +
                       std::to_string(mis) + " size " + std::to_string(size));
          ArenaMemory mem(size);
          str_list *head = nullptr;
          size_t r = str_list_splitr(&head, mem.arena(mis), size, input.c_str(), ",", flags);
          bool fits = size >= skip && size - skip >= total;
          ASSERT_EQ(r, fits ? 0 : total);
          Texts got = texts(head);
          ASSERT_LE(got.size(), full.size());
          ASSERT_TRUE(std::equal(got.begin(), got.end(), full.begin()));
          if (fits) {
            ASSERT_EQ(got, full);
          }
          ASSERT_NO_FATAL_FAILURE(mem.expect_only_nodes_written(head, mem.arena(mis), size));
          if (r != 0) {
            ArenaMemory retry(r);
            ASSERT_EQ(str_list_splitr(&head, retry.arena(), r, input.c_str(), ",", flags), 0u);
            ASSERT_EQ(texts(head), full);
            ASSERT_NO_FATAL_FAILURE(retry.expect_only_nodes_written(head, retry.arena(), r));
          }
        }
      }
    }
  }
}

// Delimiter sets of one to four distinct bytes are searched 16 bytes at a
// time, larger ones byte by byte: random texts over a small alphabet, split
// at random sets (empty, with repeats, up to seven bytes, bytes 0x80-0xFF
// among them), must give the reference split, its total and its size.
TEST(StrListSplitr, RandomSetsAndTextsMatchTheReference)
{
  vxfix::Rng rng(91);
  const char alphabet[] = "ab ,;:\t|\x80\xff";
  std::vector<unsigned char> arena_mem(64 * 1024 + 8);
  for (int round = 0; round < 3000; ++round) {
    std::string delims;
    for (uint32_t n = rng.below(8); n > 0; --n)
      delims += alphabet[rng.below(sizeof alphabet - 1)];
    const size_t len = round % 50 == 0 ? 1000 + rng.below(200) : rng.below(100);
    std::string input;
    for (size_t i = 0; i < len; ++i)
      input += alphabet[rng.below(sizeof alphabet - 1)];
    const int flags = int(rng.below(4));
    SCOPED_TRACE(testing::Message()
                 << "delims \"" << delims << "\" flags " << flags << " input \"" << input << '"');
    size_t total = 0;
    const Texts want = reference_split(input, delims.c_str(), flags, &total);
    str_list *head = nullptr;
    ASSERT_EQ(str_list_splitr(&head, arena_mem.data(), arena_mem.size(), input.c_str(),
                              delims.c_str(), flags),
              0u);
    ASSERT_EQ(texts(head), want);
    if (flags == 0) {
      ASSERT_EQ(str_list_split_sz(input.c_str(), delims.c_str()), total);
    }
    ASSERT_EQ(str_list_splitr(&head, nullptr, 0, input.c_str(), delims.c_str(), flags), total);
  }
}

// Duplicate checks over more distinct fields than fit in the set's first
// table (which then grows on the heap, several times): the chain, the total and
// the prefix kept by a short arena are those of the reference, with and
// without trimming, and whatever the allocation of a larger table does.
TEST(StrListSplitr, UniqueOverManyDistinctFields)
{
  vxfix::Rng rng(17);
  std::string input;
  for (int i = 0; i < 3000; ++i) {
    input += i ? "," : "";
    const uint32_t v = rng.below(900);
    input += (v % 3 == 0 ? " " : "") + std::to_string(v) + (v % 5 == 0 ? "\t" : "");
  }
  std::vector<unsigned char> mem(64 * 1024);
  for (int flags : {STR_LIST_UNIQUE, STR_LIST_UNIQUE | STR_LIST_TRIM}) {
    size_t total = 0;
    const Texts want = reference_split(input, ",", flags, &total);
    ASSERT_GT(want.size(), 500u);
    str_list *head = nullptr;
    ASSERT_EQ(str_list_splitr(&head, mem.data(), mem.size(), input.c_str(), ",", flags), 0u);
    EXPECT_EQ(texts(head), want);
    // A short arena keeps a prefix of the unique fields and reports the total.
    ASSERT_EQ(str_list_splitr(&head, mem.data(), 2000, input.c_str(), ",", flags), total);
    const Texts got = texts(head);
    ASSERT_LT(got.size(), want.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin()));
  }
  // The set's larger tables are the only allocations here (the input is on
  // the heap, so the working copy is too: allocation 1); failing any of them
  // leaves the answers unchanged.
  size_t total = 0;
  const Texts want = reference_split(input, ",", STR_LIST_UNIQUE, &total);
  for (long k = 2; k <= 8; ++k) {
    SCOPED_TRACE(k);
    str_list *head = nullptr;
    {
      vxtest::FailAllocation fail(k);
      ASSERT_EQ(str_list_splitr(&head, mem.data(), mem.size(), input.c_str(), ",", STR_LIST_UNIQUE),
                0u);
    }
    EXPECT_EQ(texts(head), want);
  }
}

TEST(StrListSplitSz, Sizes)
{
  struct {
    const char *s;
    const char *delims;
    ByWidth size;
  } const cases[] = {
      {nullptr, ",", {0, 0}},      {"", ",", {8, 16}},         {"abc", ",", {8, 16}},
      {"abcd", ",", {12, 16}},     {"abc,def", ",", {16, 32}}, {"a,,b", ",", {24, 48}},
      {"abcdefgh", ",", {16, 24}}, {"a;b,c", ",;", {24, 48}},  {"a,b", "", {8, 16}},
      {" a , a ", ",", {16, 32}}, // untrimmed, duplicates included
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.s ? c.s : "(null)");
    EXPECT_EQ(str_list_split_sz(c.s, c.delims), c.size.get());
  }
}

// A string outside the arena is read in place, whatever its length; one in
// the arena (a field of the chain it held, say) from a working copy, on the
// stack up to 1 KiB with its NUL and in one heap block (released on return)
// beyond. Either way the fields come out whole.
TEST(StrListSplitr, WorkingCopyOnlyForStringsInTheArena)
{
  alignas(void *) static char arena[8192];
  struct {
    size_t len;
    bool in_arena;
    long allocations;
  } const cases[] = {
      {1023, false, 0}, {1024, false, 0}, {5000, false, 0},
      {1023, true, 0},  {1024, true, 1},  {5000, true, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.len) + (c.in_arena ? " in the arena" : " outside"));
    std::string text(c.len, 'x');
    text[c.len / 2] = ',';
    char *s = text.data();
    if (c.in_arena) {
      s = arena + sizeof arena - c.len - 1;
      memcpy(s, text.c_str(), c.len + 1);
    }
    str_list *head = nullptr;
    vxtest::CountAllocations count;
    EXPECT_EQ(str_list_splitr(&head, arena, sizeof arena, s, ",", 0), 0u);
    EXPECT_EQ(count.count(), c.allocations);
    EXPECT_EQ(texts(head), (Texts{text.substr(0, c.len / 2), text.substr(c.len / 2 + 1)}));
  }
}

TEST(StrListSplitrDeathTest, MissingWorkingCopyIsFatal)
{
  alignas(void *) static char arena[8192];
  char *s = arena + 1000;
  memset(s, 'y', 5000);
  s[5000] = '\0';
  EXPECT_DEATH(
      {
        vxtest::FailAllocation fail(1);
        str_list_splitr(nullptr, arena, sizeof arena, s, ",", 0);
      },
      "str_list:189: str_list_splitr: Assertion `input_str' failed");
}

// Splits into the library's arena: results as str_list_splitr, always 0.
TEST(StrListSplit, SplitsIntoTheLibraryArena)
{
  str_list *head = nullptr;
  EXPECT_EQ(str_list_split(&head, " a , b , a ", ",", STR_LIST_TRIM | STR_LIST_UNIQUE), 0u);
  EXPECT_EQ(texts(head), (Texts{"a", "b"}));
  EXPECT_EQ(str_list_split(&head, "", ",", 0), 0u);
  EXPECT_EQ(texts(head), (Texts{""}));
  EXPECT_EQ(str_list_split(nullptr, "x,y", ",", 0), 0u);
}

TEST(StrListSplit, FitAllocatesNothing)
{
  std::string s;
  for (int i = 0; i < 300; ++i)
    s += i ? ",ab" : "ab";
  ASSERT_LT(s.size(), 1024u);
  ASSERT_LE(str_list_split_sz(s.c_str(), ","), 8192u);
  vxtest::CountAllocations count;
  str_list *head = nullptr;
  EXPECT_EQ(str_list_split(&head, s.c_str(), ",", 0), 0u);
  EXPECT_EQ(count.count(), 0);
  EXPECT_EQ(texts(head).size(), 300u);
}

// Allocated bytes in use, from the allocator's statistics (not kept under ASan).
size_t heap_in_use()
{
  return mallinfo2().uordblks;
}

// The arena grows to exactly the size needed, is kept for smaller splits and
// replaced by a new block (the old one released) for larger ones.
TEST(StrListSplit, ArenaGrowsExactlyAndIsReplacedOnlyWhenTooSmall)
{
  const std::string big(9000, 'b');
  const size_t need = node_size(big.size());
  ASSERT_EQ(need, (ByWidth{9008, 9016}.get()));
  str_list *head = nullptr;
  {
    vxtest::CountAllocations count;
    EXPECT_EQ(str_list_split(&head, big.c_str(), ",", 0), 0u);
    EXPECT_EQ(count.count(), 1); // the arena; the text is read in place
    EXPECT_EQ(texts(head), Texts{big});
  }
  str_list *block = head; // the first node is at the heap block's start
  EXPECT_GE(malloc_usable_size(block), need);
  {
    // Needs no more than the block: kept. The same size, exactly.
    vxtest::CountAllocations count;
    EXPECT_EQ(str_list_split(&head, big.c_str(), ",", 0), 0u);
    EXPECT_EQ(str_list_split(&head, "a,b", ",", 0), 0u);
    EXPECT_EQ(count.count(), 0);
    EXPECT_EQ(head, block);
    EXPECT_EQ(texts(head), (Texts{"a", "b"}));
  }
  {
    // One node granule more than the block holds: a new block.
    const std::string bigger(big.size() + kLink, 'c');
    size_t in_use = heap_in_use();
    vxtest::CountAllocations count;
    EXPECT_EQ(str_list_split(&head, bigger.c_str(), ",", 0), 0u);
    EXPECT_EQ(count.count(), 1);
    EXPECT_EQ(texts(head), Texts{bigger});
#if !defined(__SANITIZE_ADDRESS__)
    // The old block was released: the heap grew by the difference only.
    EXPECT_LT(heap_in_use(), in_use + need / 2);
#else
    (void)in_use; // LeakSanitizer reports an unreleased block at exit
#endif
  }
}

// Splitting a field of the previous chain when that needs a larger arena:
// the old block holding the field is released only after the split.
TEST(StrListSplit, FieldOfThePreviousChainThatNeedsALargerArena)
{
  const std::string semis(20000, ';');
  str_list *head = nullptr;
  ASSERT_EQ(str_list_split(&head, (semis + ",x").c_str(), ",", 0), 0u); // a heap arena
  ASSERT_EQ(texts(head), (Texts{semis, "x"}));
  ASSERT_EQ(str_list_split(&head, head->string, ";", 0), 0u); // needs 20001 nodes
  Texts got = texts(head);
  EXPECT_EQ(got.size(), semis.size() + 1);
  EXPECT_EQ(got, Texts(semis.size() + 1, ""));
}

// Every flag, with texts that outgrow the arena in turn and then fit it: the
// chain is the reference split's, whether the first try in the current arena
// fitted or the arena had to grow.
TEST(StrListSplit, GrowsAndFitsUnderEveryFlag)
{
  vxfix::Rng rng(23);
  for (int flags : {0, STR_LIST_UNIQUE, STR_LIST_TRIM, STR_LIST_TRIM | STR_LIST_UNIQUE}) {
    for (size_t fields : {100, 3000, 6000, 50, 6000}) {
      SCOPED_TRACE(std::to_string(flags) + " flags, " + std::to_string(fields) + " fields");
      std::string input;
      for (size_t i = 0; i < fields; ++i) {
        input += i ? "," : "";
        input += std::string(rng.below(3), ' ') + std::to_string(rng.below(500));
      }
      size_t total = 0;
      const Texts want = reference_split(input, ",", flags, &total);
      str_list *head = nullptr;
      ASSERT_EQ(str_list_split(&head, input.c_str(), ",", flags), 0u);
      EXPECT_EQ(texts(head), want);
    }
  }
}

TEST(StrListSplitDeathTest, ArenaAllocationFailureIsFatal)
{
  const std::string huge(100000, 'h');
  EXPECT_DEATH(
      {
        vxtest::FailAllocation fail(1);
        str_list_split(nullptr, huge.c_str(), ",", 0);
      },
      "str_list:258: str_list_split: Assertion `tmp' failed");
}

TEST(StrListNew, CopiesTheTextBehindANullLink)
{
  for (const char *s : {"", "abc", "\xFFz"}) {
    str_list *node = str_list_new(s);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->link, nullptr);
    EXPECT_STREQ(node->string, s);
    free(node);
  }
  vxtest::FailAllocation fail(1);
  EXPECT_EQ(str_list_new("abc"), nullptr);
  EXPECT_TRUE(fail.fired());
}

TEST(StrListFind, FirstExactMatch)
{
  str_list *a1 = str_list_new("a"), *b = str_list_new("b"), *a2 = str_list_new("a");
  ASSERT_TRUE(a1 && b && a2);
  a1->link = b;
  b->link = a2;
  EXPECT_EQ(str_list_find(a1, "a"), a1);
  EXPECT_EQ(str_list_find(a1, "b"), b);
  EXPECT_EQ(str_list_find(a1, "A"), nullptr);
  EXPECT_EQ(str_list_find(a1, ""), nullptr);
  EXPECT_EQ(str_list_find(a1, "ab"), nullptr);
  EXPECT_EQ(str_list_find(nullptr, "a"), nullptr);
  free(a1);
  free(b);
  free(a2);
}

TEST(StrListJoin, Cases)
{
  struct {
    Texts list;
    char sep;
    size_t size;
    size_t result;
    std::string written; // the buffer's leading bytes; the rest keeps the sentinel
  } const cases[] = {
      {{"ab"}, ',', 4, 4, ""},
      {{"ab"}, ',', 5, 0, std::string("ab\0", 3)},
      {{"a", "b"}, ',', 6, 0, std::string("a,b\0", 4)},
      {{"a", "b"}, ',', 5, 5, "a,"},
      {{"", ""}, ':', 4, 0, std::string(":\0", 2)},
      {{"", ""}, ':', 3, 3, ":"},
      {{"abc", "de"}, ',', 9, 0, std::string("abc,de\0", 7)},
      {{"abc", "de"}, ',', 8, 8, "abc,"}, // a buffer of exactly the total is refused
      {{"abc", "de"}, ',', 4, 8, ""},
      {{"a"}, ',', 1, 3, ""},
      {{"a", "b", "c"}, ' ', 0, 7, ""},
      {{}, ',', 2, 0, std::string("\0", 1)},
      {{}, ',', 1, 1, ""},
      {{}, ',', 0, 1, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("list of " + std::to_string(c.list.size()) + " size " + std::to_string(c.size));
    std::vector<str_list *> nodes;
    for (const std::string &t : c.list)
      nodes.push_back(str_list_new(t.c_str()));
    for (size_t i = 0; i + 1 < nodes.size(); ++i)
      nodes[i]->link = nodes[i + 1];
    const str_list *list = nodes.empty() ? nullptr : nodes[0];

    char buf[32];
    memset(buf, 0x5A, sizeof buf);
    EXPECT_EQ(str_list_join(list, buf, c.size, c.sep), c.result);
    EXPECT_EQ(std::string(buf, c.written.size()), c.written);
    for (size_t i = c.written.size(); i < sizeof buf; ++i)
      ASSERT_EQ(buf[i], 0x5A) << "byte " << i << " written";
    if (c.size == 0) { // a null buffer of size 0 is never touched
      EXPECT_EQ(str_list_join(list, nullptr, 0, c.sep), c.result);
    }
    for (str_list *n : nodes)
      free(n);
  }
}

// A split chain joins back to the text it came from.
TEST(StrListJoin, JoinsASplitBack)
{
  const char *text = "alpha,,beta,gamma,";
  alignas(void *) static unsigned char arena[256];
  str_list *head = nullptr;
  ASSERT_EQ(str_list_splitr(&head, arena, sizeof arena, text, ",", 0), 0u);
  char buf[64];
  EXPECT_EQ(str_list_join(head, buf, strlen(text) + 1, ','), strlen(text) + 2);
  EXPECT_EQ(str_list_join(head, buf, strlen(text) + 3, ','), 0u);
  EXPECT_STREQ(buf, text);
}

} // namespace

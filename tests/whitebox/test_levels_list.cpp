// SPDX-License-Identifier: BSD-2-Clause
// The split at every vector level the machine has, against the scalar level:
// every string length 0..256 at every alignment, a delimiter at every
// position, sets of one to four delimiters (the vector scans) and larger
// ones, every flag, and arenas cut short at every misalignment. The result,
// the chain and every byte of the arena (padding and the bytes past the
// usable part included) must be identical. And at every level, a split
// writes no byte outside its nodes' links, texts and NULs: a second thread
// that owns the padding and the bytes past the last node loses no write.
#include "simd.h"
#include "vemox-string.h"

#include "fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using vemox::simd::Level;

constexpr unsigned char kSentinel = 0xA5;

struct Split {
  size_t result;
  std::vector<std::string> texts;
  std::vector<unsigned char> arena;
  size_t sz;
};

// Splits src placed at `align` into an arena of `size` bytes placed at
// `arena_align` past a 64-byte boundary, with 64 sentinel bytes around it.
// The arena's memory is the same for every call, so the links stored in it
// compare equal between levels.
Split split(const std::string &src, size_t align, const char *delims, int flags, size_t size,
            size_t arena_align)
{
  static std::vector<char> in(64 * 1024);
  static std::vector<unsigned char> mem(64 * 1024);
  EXPECT_LE(src.size() + 1 + 128, in.size());
  EXPECT_LE(size + 64 + 64 + 8 + 64, mem.size());
  char *s = in.data() + (64 - reinterpret_cast<uintptr_t>(in.data()) % 64) % 64 + align;
  memcpy(s, src.c_str(), src.size() + 1);
  memset(mem.data(), kSentinel, mem.size());
  unsigned char *arena =
      mem.data() + 64 + (64 - reinterpret_cast<uintptr_t>(mem.data() + 64) % 64) % 64 + arena_align;
  Split r;
  str_list *head = nullptr;
  r.result = str_list_splitr(&head, arena, size, s, delims, flags);
  for (; head != nullptr; head = head->link)
    r.texts.emplace_back(head->string);
  r.arena.assign(arena - 64, arena + size + 64);
  r.sz = str_list_split_sz(s, delims);
  return r;
}

std::vector<Level> vector_levels()
{
  std::vector<Level> out;
  const vemox::simd::LevelSet s = vemox::simd::available_levels();
  for (int i = 0; i < s.size(); ++i)
    if (s.at(i) != Level::kScalar)
      out.push_back(s.at(i));
  return out;
}

::testing::AssertionResult same_at_every_level(const std::string &src, size_t align,
                                               const char *delims, int flags, size_t size,
                                               size_t arena_align = 0)
{
  vemox::simd::pin_level(Level::kScalar);
  const Split want = split(src, align, delims, flags, size, arena_align);
  for (Level l : vector_levels()) {
    vemox::simd::pin_level(l);
    const Split got = split(src, align, delims, flags, size, arena_align);
    if (got.result != want.result || got.texts != want.texts || got.arena != want.arena ||
        got.sz != want.sz) {
      vemox::simd::unpin_level();
      size_t at = 0;
      while (at < want.arena.size() && at < got.arena.size() && got.arena[at] == want.arena[at])
        ++at;
      return ::testing::AssertionFailure()
             << "level " << vemox::simd::level_name(l) << " differs (result " << got.result
             << " want " << want.result << ", " << got.texts.size() << " fields want "
             << want.texts.size() << ", first arena difference at " << ptrdiff_t(at) - 64 << "): \""
             << src << "\" align " << align << " delims \"" << delims << "\" flags " << flags
             << " size " << size << " arena align " << arena_align;
    }
  }
  vemox::simd::unpin_level();
  return ::testing::AssertionSuccess();
}

std::string text(size_t n, vxfix::Rng &rng, const char *alphabet)
{
  std::string s(n, 'a');
  const size_t k = strlen(alphabet);
  for (char &c : s)
    c = alphabet[rng.below(uint32_t(k))];
  return s;
}

TEST(ListLevels, EveryLengthAndAlignment)
{
  vxfix::Rng rng(1);
  for (size_t len = 0; len <= 256; ++len) {
    const std::string s = text(len, rng, "abcdefgh,;  ");
    for (size_t align = 0; align < 64; ++align)
      ASSERT_TRUE(same_at_every_level(s, align, ",", 0, 8 * len + 64));
    for (int flags = 1; flags < 4; ++flags)
      ASSERT_TRUE(same_at_every_level(s, len % 64, ",; ", flags, 8 * len + 64));
  }
}

// A single delimiter at every position of plain text, and the split cut at
// the arena sizes around each field.
TEST(ListLevels, DelimiterAtEveryPosition)
{
  vxfix::Rng rng(2);
  for (size_t len = 1; len <= 256; ++len) {
    const std::string plain = text(len, rng, "abcdefghijklmnop");
    for (size_t p = 0; p < len; ++p) {
      std::string s = plain;
      s[p] = ',';
      const size_t align = (len + p) % 64;
      ASSERT_TRUE(same_at_every_level(s, align, ",", 0, 2 * len + 64));
      ASSERT_TRUE(same_at_every_level(s, align, "x,", 0, p + 24, p % 8));
      ASSERT_TRUE(same_at_every_level(s, align, ",abcde", 0, 4 * len + 64));
    }
  }
}

// Random texts, sets (empty, repeated members, up to six, bytes 0x80-0xFF),
// flags and arena sizes, short arenas at every misalignment included.
TEST(ListLevels, RandomSetsFlagsAndArenas)
{
  vxfix::Rng rng(3);
  const char alphabet[] = "ab \t,;:|\x80\xff";
  for (int round = 0; round < 4000; ++round) {
    std::string delims;
    for (uint32_t n = rng.below(7); n > 0; --n)
      delims += alphabet[rng.below(sizeof alphabet - 1)];
    const size_t len = rng.below(round % 20 == 0 ? 3000 : 300);
    const std::string s = text(len, rng, alphabet);
    const int flags = int(rng.below(4));
    const size_t size = rng.below(2) ? 8 * len + 64 : rng.below(uint32_t(8 * len + 64));
    ASSERT_TRUE(same_at_every_level(s, rng.below(64), delims.c_str(), flags, size, rng.below(8)));
  }
}

// The arena bytes a split leaves alone: each node's padding, and everything
// after the last node (the usable part's rest and the bytes past the arena).
std::vector<size_t> untouched_bytes(const unsigned char *arena, size_t size, size_t past,
                                    const str_list *head)
{
  std::vector<bool> written(size + past, false);
  for (const str_list *node = head; node != nullptr; node = node->link) {
    const auto *b = reinterpret_cast<const unsigned char *>(node);
    const auto *e =
        reinterpret_cast<const unsigned char *>(node->string) + strlen(node->string) + 1;
    for (const unsigned char *p = b; p < e; ++p)
      written[size_t(p - arena)] = true;
  }
  std::vector<size_t> out;
  for (size_t i = 0; i < written.size(); ++i)
    if (!written[i])
      out.push_back(i);
  return out;
}

// A writer thread keeps storing new values into the bytes a split does not
// own while this thread splits into the same arena, and counts the times it
// finds one of its bytes changed by someone else: a split that reads a wider
// block and stores it back (even unchanged) loses the writes made meanwhile.
TEST(ListLevels, StoresOnlyTheNodes)
{
  struct Case {
    const char *text;
    size_t size; // of the arena: some fit every node, some fill the arena
  } const cases[] = {
      {"ab,cdefghij,k,lmnopqrstuvwxyz0", 64},      // padding after each node, room after the last
      {"a,bc,def,ghij,klmno,pqrstu,vwxyzab", 256}, // every length 1-7, as the link width varies
      {"abcdefghijklmnopqrstuvw,x,yz", 96},        // a field as long as the short copy takes
      {"abcdefghijk,lm,nop,qrstuvwx", 24},         // the arena fills: bytes past the last node
      {"xyz,a,b,c,d,e,f,g,h,i,j,k,l,m", 40},
  };
  constexpr size_t kPast = 32;
  constexpr int kSplits = 200000;
  alignas(64) static unsigned char mem[512];
  for (const Case &c : cases) {
    ASSERT_LE(c.size + kPast, sizeof mem);
    // A copy of the text on the heap, so fields after the first have bytes
    // before them (the case the word moves of the split take).
    const std::string text = std::string("...") + c.text;
    const char *s = text.c_str() + 3;
    const vemox::simd::LevelSet levels = vemox::simd::available_levels();
    for (int n = 0; n < levels.size(); ++n) {
      const Level l = levels.at(n);
      vemox::simd::pin_level(l);
      memset(mem, 0, sizeof mem);
      str_list *head = nullptr;
      str_list_splitr(&head, mem, c.size, s, ",", 0);
      const std::vector<size_t> owned = untouched_bytes(mem, c.size, kPast, head);
      ASSERT_FALSE(owned.empty());
      std::atomic<bool> started{false}, done{false};
      long lost = 0, writes = 0;
      std::thread writer([&] {
        std::vector<unsigned char> last(owned.size(), 0);
        started.store(true);
        while (!done.load(std::memory_order_relaxed)) {
          for (size_t k = 0; k < owned.size(); ++k) {
            std::atomic_ref<unsigned char> byte(mem[owned[k]]);
            if (byte.load(std::memory_order_relaxed) != last[k])
              ++lost;
            last[k] = uint8_t(last[k] + 1);
            byte.store(last[k], std::memory_order_relaxed);
            ++writes;
          }
        }
      });
      while (!started.load())
        std::this_thread::yield();
      for (int i = 0; i < kSplits; ++i)
        str_list_splitr(&head, mem, c.size, s, ",", 0);
      done.store(true);
      writer.join();
      EXPECT_EQ(lost, 0) << "level " << vemox::simd::level_name(l) << ", \"" << c.text << "\" into "
                         << c.size << " bytes, " << writes << " writes";
    }
  }
  vemox::simd::unpin_level();
}

} // namespace

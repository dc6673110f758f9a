// SPDX-License-Identifier: BSD-2-Clause
// String buffer: record, growth, formatted appending, trimming.
#include "vemox-string.h"

#include "alloc_fail.h"
#include "fixtures.h"

#include <gtest/gtest.h>

#include <ctype.h>
#include <dlfcn.h>
#include <limits.h>
#include <stdint.h>
#include <locale.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wchar.h>

#include <atomic>
#include <string>
#include <type_traits>

// vsnprintf, interposed: the library's calls bind to this definition, so the
// tests can count formatting passes and make one fail.
namespace {
std::atomic<long> format_passes{0};
std::atomic<bool> fail_next_format{false};
std::atomic<bool> fail_second_format{false}; // the next call works, the one after fails
} // namespace

extern "C" int vsnprintf(char *s, size_t n, const char *fmt, va_list ap) noexcept
{
  using Real = int (*)(char *, size_t, const char *, va_list);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "vsnprintf"));
  format_passes.fetch_add(1);
  if (fail_second_format.exchange(false))
    fail_next_format = true;
  else if (fail_next_format.exchange(false)) {
    // A formatter that gives up after writing part of its output.
    if (n > 4)
      memcpy(s, "junk", 5);
    return -1;
  }
  return real(s, n, fmt, ap);
}

// isspace, interposed: the library's space class comes from it. While
// `newline_not_space` is set the newline is not in the class, standing in for
// a locale whose space class lacks it (none that glibc ships does).
namespace {
std::atomic<bool> newline_not_space{false};
} // namespace

extern "C" int isspace(int c) noexcept
{
  using Real = int (*)(int);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "isspace"));
  if (c == '\n' && newline_not_space.load())
    return 0;
  return real(c);
}

namespace {

// An sbuf over aligned automatic storage with the given inline capacity;
// freed at scope exit. Bytes of the storage not yet used hold '#'.
struct Buf {
  static constexpr size_t max_capacity = 1024;
  alignas(sbuf) unsigned char storage[sizeof(sbuf) + max_capacity + 1];
  sbuf *sb = nullptr;

  explicit Buf(size_t capacity)
  {
    memset(storage, '#', sizeof storage);
    sbuf_init_buf(&sb, storage, sizeof(sbuf) + capacity);
  }
  ~Buf() { sbuf_free(sb); }
  Buf(const Buf &) = delete;
  Buf &operator=(const Buf &) = delete;

  bool inline_text() const { return sb->buf == sb->init_buf; }
  size_t used() const { return size_t(sb->pos - sb->buf); }
  std::string text() const { return sbuf_str(sb); }
};

// A read-only text of INT_MAX + 1 'x' characters and its NUL, longer than any
// int result can report, held in about 1 MiB of memory: one 1 MiB block of
// 'x' mapped again and again, then a zero page for the NUL. c_str() is null
// where the address space cannot take it, and in a 32-bit process, where no
// object may exceed PTRDIFF_MAX (the compiler takes every strlen to be below
// it).
class OverlongText {
public:
  static constexpr size_t kLength = size_t(INT_MAX) + 1;

  OverlongText()
  {
    constexpr size_t chunk = size_t(1) << 20;
    static_assert(kLength % chunk == 0);
    if (kLength > size_t(PTRDIFF_MAX))
      return;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    size_ = kLength + page;
    void *area =
        mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (area == MAP_FAILED)
      return;
    area_ = static_cast<char *>(area);
    int fd = memfd_create("overlong-text", 0);
    bool ok = fd >= 0 && ftruncate(fd, off_t(chunk)) == 0;
    if (ok) {
      void *fill = mmap(nullptr, chunk, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      ok = fill != MAP_FAILED;
      if (ok) {
        memset(fill, 'x', chunk);
        munmap(fill, chunk);
      }
    }
    for (size_t at = 0; ok && at < kLength; at += chunk)
      ok = mmap(area_ + at, chunk, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0) != MAP_FAILED;
    if (fd >= 0)
      close(fd);
    // The last page stays anonymous, zero-filled: the NUL.
    if (ok)
      ok = mprotect(area_ + kLength, page, PROT_READ) == 0;
    if (ok)
      text_ = area_;
  }
  ~OverlongText()
  {
    if (area_ != nullptr)
      munmap(area_, size_);
  }
  OverlongText(const OverlongText &) = delete;
  OverlongText &operator=(const OverlongText &) = delete;

  const char *c_str() const { return text_; }

private:
  char *area_ = nullptr;
  const char *text_ = nullptr;
  size_t size_ = 0;
};

template <class F>
long passes_of(F f)
{
  long before = format_passes.load();
  f();
  return format_passes.load() - before;
}

// Whether the library's formatting passes reach the vsnprintf stand-in. With
// _FORTIFY_SOURCE they call __vsnprintf_chk, which the stand-in does not
// replace: the tests that count or fail passes are skipped then.
bool stand_in_reached()
{
  static const bool reached = [] {
    Buf b(8);
    return passes_of([&] { sbuf_append(b.sb, "%1s", "x"); }) == 1;
  }();
  return reached;
}
constexpr const char *kNoStandIn =
    "the library's formatter calls bypass the vsnprintf stand-in (_FORTIFY_SOURCE)";

// ---- record and lifecycle ----

TEST(SbufInit, LaysAnEmptyRecordOverTheStorage)
{
  Buf b(8);
  char *text = reinterpret_cast<char *>(b.storage) + sizeof(sbuf);
  EXPECT_EQ(static_cast<void *>(b.sb), static_cast<void *>(b.storage));
  EXPECT_EQ(b.sb->buf, text);
  EXPECT_EQ(b.sb->pos, text);
  EXPECT_EQ(b.sb->init_buf, text);
  EXPECT_EQ(b.sb->end, text + 8);
  EXPECT_EQ(b.sb->size, 8u);
  EXPECT_EQ(b.sb->init_size, 8u);
  EXPECT_EQ(text[0], '\0');
  EXPECT_EQ(std::string(text + 1, 8), "########") << "only the first byte is written";
  EXPECT_EQ(sbuf_empty(b.sb), 1);
}

TEST(SbufInit, StorageNoLargerThanTheRecordIsFatal)
{
  alignas(sbuf) unsigned char storage[sizeof(sbuf)];
  sbuf *sb = nullptr;
  EXPECT_DEATH(sbuf_init_buf(&sb, storage, sizeof storage),
               "str_buf:[0-9]+: sbuf_init_buf: Assertion `sz > sizeof\\(\\*sb\\)' failed");
}

TEST(SbufInit, StorageMacroGivesAlignedRoomForTheText)
{
  struct Holder {
    char c;
    VEMOX_SBUF_STORAGE(storage, 13);
  };
  static_assert(alignof(decltype(Holder::storage)) == alignof(sbuf));
  static_assert(sizeof(Holder::storage) >= sizeof(sbuf) + 13);

  VEMOX_SBUF_STORAGE(storage, 13);
  sbuf *sb = nullptr;
  sbuf_init_buf(&sb, &storage, sizeof storage);
  EXPECT_EQ(static_cast<void *>(sb), static_cast<void *>(&storage));
  EXPECT_GE(sb->init_size, 13u);
  vxtest::CountAllocations allocs;
  EXPECT_EQ(sbuf_append(sb, "%s", "twelve chars"), 12);
  EXPECT_EQ(allocs.count(), 0);
  EXPECT_EQ(sb->buf, sb->init_buf);
  sbuf_free(sb);
}

TEST(SbufInit, InlineCapacityOneHoldsOnlyTheEmptyText)
{
  Buf b(1);
  vxtest::CountAllocations allocs;
  EXPECT_EQ(sbuf_append(b.sb, "%s", ""), 0);
  EXPECT_EQ(allocs.count(), 0);
  EXPECT_TRUE(b.inline_text());
  EXPECT_EQ(sbuf_append(b.sb, "x"), 1);
  EXPECT_FALSE(b.inline_text());
  EXPECT_EQ(b.sb->size, 257u);
  EXPECT_EQ(b.text(), "x");
}

TEST(SbufGrowth, AddsTheRequestButAtLeast256Bytes)
{
  Buf b(100);
  const std::string a(150, 'a'), z(1000, 'z');
  vxtest::CountAllocations allocs;
  EXPECT_EQ(sbuf_append(b.sb, "%s", a.c_str()), 150);
  EXPECT_FALSE(b.inline_text());
  EXPECT_EQ(b.sb->size, 356u);
  EXPECT_EQ(b.sb->end, b.sb->buf + 356);
  EXPECT_EQ(allocs.count(), 1);

  EXPECT_EQ(sbuf_append(b.sb, "%s", z.c_str()), 1000);
  EXPECT_EQ(b.sb->size, 1357u);
  EXPECT_EQ(allocs.count(), 2);
  EXPECT_EQ(b.text(), a + z);
  EXPECT_EQ(b.used(), 1150u);
  EXPECT_EQ(b.sb->init_size, 100u) << "the inline area is fixed";
}

TEST(SbufGrowth, ExactFitStaysInlineOneMoreCharacterGrows)
{
  if (!stand_in_reached())
    GTEST_SKIP() << kNoStandIn;
  Buf b(16);
  vxtest::CountAllocations allocs;
  // A width sends the plain conversions through vsnprintf (the library formats
  // them itself otherwise), so the interposer sees every pass.
  EXPECT_EQ(passes_of([&] { EXPECT_EQ(sbuf_append(b.sb, "%1s", "123456789012345"), 15); }), 1);
  EXPECT_TRUE(b.inline_text());
  EXPECT_EQ(b.sb->pos, b.sb->end - 1);
  EXPECT_EQ(allocs.count(), 0);

  EXPECT_EQ(passes_of([&] { EXPECT_EQ(sbuf_append(b.sb, "%1c", 'x'), 1); }), 2);
  EXPECT_FALSE(b.inline_text());
  EXPECT_EQ(b.sb->size, 16u + 256u);
  EXPECT_EQ(b.text(), "123456789012345x");
  EXPECT_EQ(b.used(), 16u);
}

// Past 1 MiB the heap block is allocated with a reserve; the capacity must
// still follow the additive rule step by step, the text must survive every
// growth, and the whole capacity must be writable (ASan checks the block).
TEST(SbufGrowth, LargeTextsKeepTheAdditiveCapacity)
{
  for (size_t piece : {size_t(16), size_t(3000)}) {
    SCOPED_TRACE(piece);
    Buf b(16);
    std::string chunk(piece, ' ');
    for (size_t i = 0; i < piece; ++i)
      chunk[i] = char('a' + i % 26);
    std::string want;
    size_t size = 16;
    while (want.size() < (size_t(3) << 20)) {
      const size_t request = piece + 1;
      if (request >= size - want.size())
        size += request > 256 ? request : 256;
      ASSERT_EQ(sbuf_append(b.sb, "%s", chunk.c_str()), int(piece));
      want += chunk;
      ASSERT_EQ(b.sb->size, size);
      ASSERT_EQ(b.sb->end, b.sb->buf + size);
      ASSERT_EQ(b.used(), want.size());
    }
    EXPECT_EQ(b.text(), want);
    sbuf_make_size(b.sb, size + 1);
    EXPECT_EQ(b.sb->size, size + 256);
    sbuf_make_size(b.sb, size + (size_t(5) << 20));
    size += size_t(5) << 20;
    EXPECT_EQ(b.sb->size, size);
    char *raw = sbuf_raw_str(b.sb, 0);
    memset(raw + want.size() + 1, '#', size - want.size() - 1);
    EXPECT_EQ(b.text(), want);
  }
}

TEST(SbufGrowth, OutOfMemoryIsFatal)
{
  Buf b(8);
  const char *report = "str_buf:[0-9]+: sbuf_grow_end: Assertion `p' failed";
  EXPECT_DEATH(
      {
        vxtest::FailAllocation fail(1);
        sbuf_append(b.sb, "%300d", 1);
      },
      report);
  sbuf_make_size(b.sb, 100); // now in the heap: the next growth resizes
  EXPECT_DEATH(
      {
        vxtest::FailAllocation fail(1);
        sbuf_append(b.sb, "%1000d", 1);
      },
      report);
}

// The first move to the heap carries the text through pos, not only up to an
// embedded NUL; the trims scan back from pos and must find those bytes.
TEST(SbufGrowth, FirstMoveCarriesBytesPastAnEmbeddedNul)
{
  Buf b(8);
  EXPECT_EQ(sbuf_append(b.sb, "ab%cde", '\0'), 5);
  EXPECT_EQ(sbuf_len(b.sb), 2u);
  sbuf_make_size(b.sb, 9);
  ASSERT_FALSE(b.inline_text());
  EXPECT_EQ(b.used(), 5u);
  EXPECT_EQ(memcmp(b.sb->buf, "ab\0de", 6), 0);

  Buf t(8);
  sbuf_append(t.sb, "x%c \t ", '\0');
  sbuf_make_size(t.sb, 9);
  sbuf_trim(t.sb);
  EXPECT_EQ(t.used(), 2u) << "the trailing scan met the carried white space";
  EXPECT_EQ(memcmp(t.sb->buf, "x\0", 3), 0);
}

TEST(SbufGrowth, FirstMoveCarriesTextWrittenThroughRawStr)
{
  Buf b(8);
  strcpy(sbuf_raw_str(b.sb, 0), "hello");
  EXPECT_EQ(b.used(), 0u) << "raw writes do not move pos";
  sbuf_make_size(b.sb, 9);
  EXPECT_FALSE(b.inline_text());
  EXPECT_EQ(b.text(), "hello");
}

TEST(SbufMakeSize, GrowsOnlyPastTheCapacity)
{
  struct Case {
    long over; // wanted size minus the capacity
    size_t growth;
  };
  const Case cases[] = {{-10, 0}, {0, 0}, {1, 256}, {255, 256}, {256, 256}, {1000, 1000}};
  for (bool heap : {false, true}) {
    for (const Case &c : cases) {
      Buf b(32);
      if (heap)
        sbuf_make_size(b.sb, 33);
      sbuf_append(b.sb, "abc");
      size_t cap = b.sb->size;
      sbuf_make_size(b.sb, size_t(long(cap) + c.over));
      EXPECT_EQ(b.sb->size, cap + c.growth) << "heap " << heap << " over " << c.over;
      EXPECT_EQ(b.sb->end, b.sb->buf + b.sb->size);
      EXPECT_EQ(b.inline_text(), !heap && c.growth == 0);
      EXPECT_EQ(b.text(), "abc");
      EXPECT_EQ(b.used(), 3u);
    }
  }
}

TEST(SbufRawStr, SizeZeroNeverGrows)
{
  Buf b(4);
  sbuf_append(b.sb, "abc");
  EXPECT_EQ(sbuf_raw_str(b.sb, 0), b.sb->init_buf);
  EXPECT_EQ(sbuf_raw_str(b.sb, 4), b.sb->init_buf);
  char *p = sbuf_raw_str(b.sb, 5);
  EXPECT_EQ(p, b.sb->buf);
  EXPECT_NE(p, b.sb->init_buf);
  EXPECT_EQ(b.sb->size, 4u + 256u);
  EXPECT_STREQ(p, "abc");
}

TEST(SbufReaders, NullRecordsAndEmbeddedNul)
{
  EXPECT_EQ(sbuf_str(nullptr), nullptr);
  Buf a(16), z(16);
  sbuf_append(a.sb, "abc");
  sbuf_append(z.sb, "abd");
  EXPECT_EQ(sbuf_cmp(nullptr, nullptr), 0);
  EXPECT_EQ(sbuf_cmp(nullptr, a.sb), -1);
  EXPECT_EQ(sbuf_cmp(a.sb, nullptr), 1);
  EXPECT_LT(sbuf_cmp(a.sb, z.sb), 0);
  EXPECT_GT(sbuf_cmp(z.sb, a.sb), 0);
  EXPECT_EQ(sbuf_cmp(a.sb, a.sb), 0);

  Buf e(16);
  EXPECT_EQ(sbuf_empty(e.sb), 1);
  EXPECT_EQ(sbuf_len(e.sb), 0u);
  sbuf_append(e.sb, "ab%ccd", '\0');
  EXPECT_EQ(sbuf_len(e.sb), 2u);
  EXPECT_EQ(e.used(), 5u);
  EXPECT_EQ(sbuf_empty(e.sb), 0);
  sbuf_reset(e.sb);
  sbuf_append(e.sb, "%c", '\0');
  EXPECT_EQ(sbuf_empty(e.sb), 1) << "a formatted NUL reads as an empty text";
}

TEST(SbufReset, ReturnsToTheEmptyInlineText)
{
  for (bool heap : {false, true}) {
    Buf b(16);
    sbuf_append(b.sb, "%s", heap ? std::string(40, 'x').c_str() : "short");
    EXPECT_EQ(b.inline_text(), !heap);
    vxtest::CountAllocations allocs;
    sbuf_reset(b.sb);
    EXPECT_EQ(allocs.count(), 0);
    EXPECT_TRUE(b.inline_text());
    EXPECT_EQ(b.sb->pos, b.sb->init_buf);
    EXPECT_EQ(b.sb->size, 16u);
    EXPECT_EQ(b.sb->end, b.sb->init_buf + 16);
    EXPECT_EQ(b.text(), "");
    EXPECT_EQ(sbuf_append(b.sb, "again"), 5) << "usable without a new init";
    EXPECT_EQ(b.text(), "again");
  }
}

TEST(SbufReset, FreeAndCleanupResetAsWell)
{
  Buf b(16);
  sbuf_append(b.sb, "%s", std::string(40, 'x').c_str());
  sbuf_free(b.sb);
  EXPECT_TRUE(b.inline_text());
  EXPECT_EQ(b.text(), "");

  sbuf_append(b.sb, "%s", std::string(40, 'y').c_str());
  sbuf *var = b.sb;
  sbuf_cleanup(&var);
  EXPECT_EQ(var, b.sb) << "the caller's variable is not touched";
  EXPECT_TRUE(b.inline_text());
  EXPECT_EQ(b.sb->size, 16u);

  sbuf_cleanup(nullptr);
  sbuf *none = nullptr;
  sbuf_cleanup(&none); // a variable never initialised: nothing to release
}

// ---- formatted appending ----

TEST(SbufAppend, ShortTextsNeverAllocate)
{
  Buf b(64);
  vxtest::FailAllocation no_alloc(1);
  sbuf_append(b.sb, "%d-%s", 42, "abc");
  sbuf_indent_append(b.sb, 2, ".%s", "txt");
  sbuf_replace_suffix(b.sb, ".bak");
  sbuf_make_size(b.sb, 64);
  sbuf_raw_str(b.sb, 10);
  sbuf_trim(b.sb);
  sbuf_strip_quotes(b.sb);
  EXPECT_EQ(b.text(), "42-abc    .bak");
  sbuf_printf(b.sb, "%s", "new");
  sbuf_cpy(b.sb, "copy");
  EXPECT_FALSE(no_alloc.fired());
  EXPECT_TRUE(b.inline_text());
}

TEST(SbufAppend, EmptyTextLeavesTheBufferAsItWas)
{
  Buf b(8);
  sbuf_append(b.sb, "abc");
  char *pos = b.sb->pos;
  EXPECT_EQ(sbuf_append(b.sb, "%s", ""), 0);
  EXPECT_EQ(b.sb->pos, pos);
  EXPECT_EQ(b.text(), "abc");
}

// sbuf_vappend twice on one argument list: each pass must use its own copy,
// on the fitting path and on the growing path (a second pass after growth).
int append_twice(sbuf *sb, const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  int n = sbuf_vappend(sb, fmt, ap);
  n += sbuf_vappend(sb, fmt, ap);
  va_end(ap);
  return n;
}

int printf_then_append(sbuf *sb, const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  int n = sbuf_vprintf(sb, fmt, ap);
  n += sbuf_vappend(sb, fmt, ap);
  va_end(ap);
  return n;
}

TEST(SbufAppend, ArgumentListIsNotConsumed)
{
  Buf fits(64), grows(4);
  EXPECT_EQ(append_twice(fits.sb, "%s-%d|", "ab", 7), 10);
  EXPECT_EQ(fits.text(), "ab-7|ab-7|");
  EXPECT_EQ(append_twice(grows.sb, "%s-%d|", "ab", 7), 10);
  EXPECT_EQ(grows.text(), "ab-7|ab-7|");
  EXPECT_EQ(printf_then_append(grows.sb, "%s=%d;", "key", 12345), 20);
  EXPECT_EQ(grows.text(), "key=12345;key=12345;");
}

TEST(SbufAppend, FormatterFailureKeepsTextAndPos)
{
  Buf b(16);
  sbuf_append(b.sb, "abc");
  char *pos = b.sb->pos;

  // A wide character the "C" locale cannot convert: the formatter fails
  // after it has written "xyz".
  ASSERT_NE(setlocale(LC_ALL, "C"), nullptr);
  const wchar_t bad[] = {wchar_t(0x100), 0};
  EXPECT_LT(sbuf_append(b.sb, "xyz%ls", bad), 0);
  EXPECT_EQ(b.sb->pos, pos);
  EXPECT_EQ(b.text(), "abc");
  EXPECT_EQ(sbuf_append(b.sb, "d"), 1);
  EXPECT_EQ(b.text(), "abcd");
}

TEST(SbufAppend, FailedFormattingPassKeepsTextAndPos)
{
  if (!stand_in_reached())
    GTEST_SKIP() << kNoStandIn;
  Buf b(16);
  sbuf_append(b.sb, "abc");
  char *pos = b.sb->pos;
  fail_next_format = true; // taken by vsnprintf, which the width calls for
  EXPECT_EQ(sbuf_append(b.sb, "%4s", "more"), -1);
  EXPECT_EQ(b.sb->pos, pos);
  EXPECT_EQ(b.text(), "abc");
  EXPECT_EQ(sbuf_append(b.sb, "d"), 1);
  EXPECT_EQ(b.text(), "abcd");
}

// The first pass measures a text too long for the room, the buffer grows,
// and the second pass fails: the partial output of that pass is dropped too.
TEST(SbufAppend, FormatterFailureAfterGrowthKeepsTheText)
{
  if (!stand_in_reached())
    GTEST_SKIP() << kNoStandIn;
  Buf b(16);
  sbuf_append(b.sb, "abc");
  fail_second_format = true;
  EXPECT_EQ(sbuf_append(b.sb, "%40s", "more"), -1);
  EXPECT_FALSE(fail_next_format.exchange(false)) << "a second pass was not made";
  EXPECT_EQ(b.sb->pos - b.sb->buf, 3);
  EXPECT_EQ(b.text(), "abc");
  EXPECT_EQ(sbuf_append(b.sb, "d"), 1);
  EXPECT_EQ(b.text(), "abcd");
}

// ---- the library's own formatting of the plain conversions ----
//
// Appends format s, d, i, u, x, X, c and %% (with l, ll or z) themselves and
// leave everything else to vsnprintf. Random formats that mix both kinds,
// at inline capacities where the text fits, fits exactly and does not fit,
// must leave exactly what vsnprintf leaves: the result, the text, and in the
// caller's storage the cut first pass of a text that moved to the heap.

// Checks one format with its arguments against vsnprintf, appending through
// sbuf_vappend (which leaves the list as it found it) at several capacities.
void expect_like_vsnprintf_v(const char *fmt, va_list ap)
{
  char want[512];
  va_list copy;
  va_copy(copy, ap);
  const int n = vsnprintf(want, sizeof want, fmt, copy);
  va_end(copy);
  ASSERT_LT(n, int(sizeof want));
  if (n < 0) {
    // A format vsnprintf rejects (a lone '%' at the end, say): the same
    // failure, and the text as it was.
    Buf b(16);
    sbuf_append(b.sb, "<");
    EXPECT_EQ(sbuf_vappend(b.sb, fmt, ap), n);
    EXPECT_EQ(b.text(), "<");
    EXPECT_EQ(b.used(), 1u);
    return;
  }
  // Capacities (the "<" and the NUL included): too small, one short, exact.
  for (size_t capacity : {size_t(2), size_t(n) + 1, size_t(n) + 2, size_t(64)}) {
    if (capacity < 2)
      continue;
    SCOPED_TRACE(testing::Message() << "inline capacity " << capacity);
    Buf b(capacity);
    sbuf_append(b.sb, "<");
    const size_t room = capacity - 1;
    EXPECT_EQ(sbuf_vappend(b.sb, fmt, ap), n);
    ASSERT_EQ(b.used(), size_t(n) + 1);
    EXPECT_EQ(memcmp(b.sb->buf, "<", 1), 0);
    EXPECT_EQ(memcmp(b.sb->buf + 1, want, size_t(n) + 1), 0);
    // The caller's storage: the text if it fitted, else the cut first pass.
    std::string inline_area(reinterpret_cast<char *>(b.storage) + sizeof(sbuf), capacity);
    std::string expect(capacity, '#');
    expect[0] = '<';
    const size_t kept = size_t(n) < room ? size_t(n) : room - 1;
    memcpy(&expect[1], want, kept);
    expect[1 + kept] = '\0';
    EXPECT_EQ(inline_area, expect);
  }
}

void expect_like_vsnprintf(const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  expect_like_vsnprintf_v(fmt, ap);
  va_end(ap);
}

// The argument kinds a conversion takes, and one value of each.
enum class Arg { kStr, kInt, kLong, kLongLong, kSize };

struct Value {
  Arg kind;
  const char *str;
  long long number;
};

struct Piece {
  const char *conversion;
  Arg arg;
};

const Piece format_pieces[] = {
    {"%s", Arg::kStr},
    {"%d", Arg::kInt},
    {"%i", Arg::kInt},
    {"%u", Arg::kInt},
    {"%x", Arg::kInt},
    {"%X", Arg::kInt},
    {"%c", Arg::kInt},
    {"%ld", Arg::kLong},
    {"%li", Arg::kLong},
    {"%lu", Arg::kLong},
    {"%lx", Arg::kLong},
    {"%lld", Arg::kLongLong},
    {"%llu", Arg::kLongLong},
    {"%llX", Arg::kLongLong},
    {"%zu", Arg::kSize},
    {"%zd", Arg::kSize},
    {"%zx", Arg::kSize},
    // Left to vsnprintf: flags, widths, precisions, other conversions.
    {"%5d", Arg::kInt},
    {"%-3s", Arg::kStr},
    {"%.2s", Arg::kStr},
    {"%02x", Arg::kInt},
    {"%hd", Arg::kInt},
    {"%+d", Arg::kInt},
    {"%o", Arg::kInt},
    {"%#lx", Arg::kLong},
};
constexpr size_t kLibraryPieces = 17; // the first ones, formatted in the library

const char *const literals[] = {
    "", "", "=", ";", "ab", "%%", "x%%y", "\t", "a longer literal run!"};

const char *const strings[] = {"",
                               "a",
                               "key",
                               "0123456789abcde",
                               "0123456789abcdef",
                               "0123456789abcdefg",
                               "a string of forty characters, give or take"};

long long pick_number(vxfix::Rng &rng)
{
  static const long long edges[] = {0,     1,       -1,      9,        10,        99,       100,
                                    12345, INT_MIN, INT_MAX, UINT_MAX, LLONG_MIN, LLONG_MAX};
  if (rng.below(2) != 0)
    return edges[rng.below(sizeof edges / sizeof edges[0])];
  return (long long)rng.next() >> rng.below(64);
}

Value pick_value(Arg kind, vxfix::Rng &rng)
{
  Value v{kind, nullptr, 0};
  if (kind == Arg::kStr) {
    // A null %s is printed by glibc as "(null)" and left to it.
    if (rng.below(16) != 0)
      v.str = strings[rng.below(sizeof strings / sizeof strings[0])];
  } else {
    v.number = pick_number(rng);
  }
  return v;
}

// Passes the values, each as its own C type, to expect_like_vsnprintf: one
// small step per argument, so only the calls themselves are expanded for the
// combinations of types.
template <class... Done>
void pass_values(const char *fmt, const Value *rest, size_t left, Done... done)
{
  if constexpr (sizeof...(Done) == 3) {
    (void)rest;
    (void)left;
    expect_like_vsnprintf(fmt, done...);
  } else {
    if (left == 0)
      return expect_like_vsnprintf(fmt, done...);
    const Value &v = rest[0];
    switch (v.kind) {
    case Arg::kStr:
      return pass_values(fmt, rest + 1, left - 1, done..., v.str);
    case Arg::kInt:
      return pass_values(fmt, rest + 1, left - 1, done..., int(v.number));
    case Arg::kLong:
      return pass_values(fmt, rest + 1, left - 1, done..., long(v.number));
    case Arg::kLongLong:
      return pass_values(fmt, rest + 1, left - 1, done..., v.number);
    case Arg::kSize:
      return pass_values(fmt, rest + 1, left - 1, done..., size_t(v.number));
    }
  }
}

TEST(SbufAppend, OwnFormattingMatchesVsnprintf)
{
  vxfix::Rng rng(77);
  constexpr size_t n_pieces = sizeof format_pieces / sizeof format_pieces[0];
  for (int round = 0; round < 3000; ++round) {
    Value values[3];
    std::string fmt = literals[rng.below(sizeof literals / sizeof literals[0])];
    const unsigned convs = rng.below(4);
    for (unsigned k = 0; k < 3; ++k) {
      // Mostly the conversions formatted in the library; now and then one
      // left to vsnprintf, possibly after arguments were already taken.
      const Piece &p =
          format_pieces[rng.below(4) != 0 ? rng.below(kLibraryPieces) : rng.below(n_pieces)];
      if (k < convs) {
        fmt += p.conversion;
        fmt += literals[rng.below(sizeof literals / sizeof literals[0])];
      }
      values[k] = pick_value(p.arg, rng);
    }
    SCOPED_TRACE(testing::Message() << "format \"" << fmt << '"');
    // Unused slots are passed all the same; printf ignores extra arguments.
    pass_values(fmt.c_str(), values, 3);
    if (HasFatalFailure() || HasNonfatalFailure())
      return;
  }
}

TEST(SbufAppend, OwnFormattingOfEmbeddedNulAndEdges)
{
  expect_like_vsnprintf("a%cb", 0);
  expect_like_vsnprintf("%d|%d|%lld|%llu", INT_MIN, INT_MAX, LLONG_MIN, ULLONG_MAX);
  expect_like_vsnprintf("%x%X%zx", 0xabcdefu, 0xabcdefu, SIZE_MAX);
  expect_like_vsnprintf("%%%s%%", "");
  expect_like_vsnprintf("trailing %");
  expect_like_vsnprintf("%l%");
  expect_like_vsnprintf("%s and %s", "one", static_cast<const char *>(nullptr));
  // %lc is vsnprintf's: a wide character, converted in the locale ("C"
  // cannot convert U+0141 and fails), never the low byte of the argument.
  ASSERT_NE(setlocale(LC_ALL, "C"), nullptr);
  expect_like_vsnprintf("a%lc", wint_t('A'));
  expect_like_vsnprintf("a%lcb", wint_t(0x141));
  expect_like_vsnprintf("%zi|%lli|%li", std::make_signed_t<size_t>(-5), LLONG_MIN, LONG_MIN);
}

// The variadic entry starts both of its lists with va_start; it formats as
// sbuf_vappend does, also when the quick path declines after taking arguments.
TEST(SbufAppend, VariadicEntryFormatsLikeVsnprintf)
{
  char want[64];
  const int n = snprintf(want, sizeof want, "%s=%d%5d|%zu", "key", -12, 7, SIZE_MAX);
  for (size_t capacity : {size_t(2), size_t(64)}) {
    Buf b(capacity);
    EXPECT_EQ(sbuf_append(b.sb, "%s=%d%5d|%zu", "key", -12, 7, SIZE_MAX), n);
    EXPECT_EQ(b.text(), want);
    EXPECT_EQ(b.used(), size_t(n));
  }
}

TEST(SbufIndentAppend, TwoSpacesPerLevelNotCounted)
{
  struct Case {
    int level;
    const char *text;
  };
  const Case cases[] = {{3, "      x=1"}, {1, "  x=1"}, {0, "x=1"}, {-2, "x=1"}};
  for (const Case &c : cases) {
    for (size_t capacity : {64u, 2u}) {
      Buf b(capacity);
      EXPECT_EQ(sbuf_indent_append(b.sb, c.level, "x=%d", 1), 3) << c.level;
      EXPECT_EQ(b.text(), c.text);
      EXPECT_EQ(b.used(), strlen(c.text));
    }
  }
}

TEST(SbufReplaceSuffix, CutsAtTheLastDot)
{
  struct Case {
    const char *text, *suffix;
    int result;
    const char *after;
  };
  const Case cases[] = {
      {"archive.tar.gz", ".zip", 4, "archive.tar.zip"},
      {"name.txt", ".bak", 4, "name.bak"},
      {"name.txt", "bak", 3, "namebak"},
      {"nodot", ".x", 0, "nodot"},
      {"", ".x", 0, ""},
      {"a.b.c", "", 0, "a.b"},
      {"dir.d/file", ".c", 2, "dir.c"},
      {"x.y", "%d", 2, "x%d"},
      {"short.c", ".a-much-longer-suffix-than-fits-inline", 38,
       "short.a-much-longer-suffix-than-fits-inline"},
  };
  for (const Case &c : cases) {
    Buf b(16);
    sbuf_append(b.sb, "%s", c.text);
    EXPECT_EQ(sbuf_replace_suffix(b.sb, c.suffix), c.result) << c.text << " " << c.suffix;
    EXPECT_EQ(b.text(), c.after);
    EXPECT_EQ(b.used(), strlen(c.after));
  }
}

TEST(SbufReplaceSuffix, ReservesRoomForTheSuffixEvenWithoutADot)
{
  Buf b(8);
  sbuf_append(b.sb, "abc"); // free room 5
  EXPECT_EQ(sbuf_replace_suffix(b.sb, "four"), 0);
  EXPECT_TRUE(b.inline_text()) << "a request below the free room fits";
  EXPECT_EQ(sbuf_replace_suffix(b.sb, "fives"), 0);
  EXPECT_FALSE(b.inline_text());
  EXPECT_EQ(b.sb->size, 8u + 256u);
  EXPECT_EQ(b.text(), "abc");
}

// A suffix whose length no int result can hold is refused as a text without a
// dot is: 0, the text and the storage as they were, nothing reserved.
TEST(SbufReplaceSuffix, OverlongSuffixChangesNothing)
{
  OverlongText suffix;
  if (suffix.c_str() == nullptr)
    GTEST_SKIP() << "no text of INT_MAX + 1 characters in this address space";
  ASSERT_EQ(strlen(suffix.c_str()), OverlongText::kLength);
  for (size_t capacity : {size_t(16), size_t(4)}) {
    Buf b(capacity);
    sbuf_append(b.sb, "%s", "name.txt");
    const char *buf = b.sb->buf;
    const size_t size = b.sb->size;
    vxtest::CountAllocations allocations;
    EXPECT_EQ(sbuf_replace_suffix(b.sb, suffix.c_str()), 0);
    EXPECT_EQ(allocations.count(), 0) << "capacity " << capacity;
    EXPECT_EQ(b.sb->buf, buf);
    EXPECT_EQ(b.sb->size, size);
    EXPECT_EQ(b.text(), "name.txt");
    EXPECT_EQ(b.used(), 8u);
  }
}

// A text whose length no int result can hold cannot be copied: -1, and the
// buffer is left reset, empty and back in the caller's storage.
TEST(SbufPrintf, CopyOfAnOverlongTextFailsEmpty)
{
  // The C library's formatter walks all 2 GiB (seconds natively, many
  // minutes under valgrind's instrumentation).
  const char *preload = getenv("LD_PRELOAD");
  if (preload != nullptr && strstr(preload, "vgpreload") != nullptr)
    GTEST_SKIP() << "too slow under valgrind";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // Their vsnprintf interceptor checks a %s argument with an int length,
  // which this one overflows.
  GTEST_SKIP() << "the sanitizer's vsnprintf interceptor rejects texts beyond INT_MAX";
#endif
  OverlongText text;
  if (text.c_str() == nullptr)
    GTEST_SKIP() << "no text of INT_MAX + 1 characters in this address space";
  Buf b(16);
  sbuf_append(b.sb, "%s", std::string(40, 'x').c_str());
  ASSERT_FALSE(b.inline_text());
  EXPECT_EQ(sbuf_cpy(b.sb, text.c_str()), -1);
  EXPECT_TRUE(b.inline_text());
  EXPECT_EQ(b.text(), "");
  EXPECT_EQ(b.used(), 0u);
  EXPECT_EQ(sbuf_cpy(b.sb, "after"), 5) << "the buffer stays usable";
  EXPECT_EQ(b.text(), "after");
}

TEST(SbufPrintf, ReplacesTheTextStartingInline)
{
  Buf b(16);
  sbuf_append(b.sb, "%s", std::string(40, 'x').c_str());
  ASSERT_FALSE(b.inline_text());
  EXPECT_EQ(sbuf_printf(b.sb, "%d", 123), 3);
  EXPECT_TRUE(b.inline_text()) << "the heap block was released first";
  EXPECT_EQ(b.sb->size, 16u);
  EXPECT_EQ(b.text(), "123");

  std::string longer(100, 'z');
  EXPECT_EQ(sbuf_cpy(b.sb, longer.c_str()), 100);
  EXPECT_FALSE(b.inline_text());
  EXPECT_EQ(b.text(), longer);
  EXPECT_EQ(sbuf_cpy(b.sb, "100%d"), 5) << "copied, not formatted";
  EXPECT_EQ(b.text(), "100%d");
  EXPECT_TRUE(b.inline_text());
}

// ---- trimming and stripping ----

enum class Op { rtrim, trim, strip_quotes, strip_newline };

void apply(Op op, sbuf *sb)
{
  switch (op) {
  case Op::rtrim:
    return sbuf_rtrim(sb);
  case Op::trim:
    return sbuf_trim(sb);
  case Op::strip_quotes:
    return sbuf_strip_quotes(sb);
  case Op::strip_newline:
    return sbuf_strip_newline(sb);
  }
}

// Each case runs in the "C" and the "C.UTF-8" locale, with the text inline
// and in the heap.
TEST(SbufTrim, Cases)
{
  struct Case {
    Op op;
    const char *text, *after;
  };
  const Case cases[] = {
      {Op::rtrim, "abc \t\n", "abc"},
      {Op::rtrim, "  abc  ", "  abc"},
      {Op::rtrim, "    ", ""},
      {Op::rtrim, "", ""},
      {Op::rtrim,
       "\xa0"
       "abc\x85",
       "\xa0"
       "abc\x85"},
      {Op::rtrim, "abc\xc2\xa0", "abc\xc2\xa0"},
      {Op::trim, "  abc  ", "abc"},
      {Op::trim, "\t\n abc", "abc"},
      {Op::trim, "a b", "a b"},
      {Op::trim, " \t\n\v\f\r ", ""},
      {Op::trim, "", ""},
      {Op::trim, "\x85 abc \xa0", "\x85 abc \xa0"},
      {Op::trim, " \xc3\xa9t\xc3\xa9 ", "\xc3\xa9t\xc3\xa9"},
      {Op::strip_quotes, "\"abc\"", "abc"},
      {Op::strip_quotes, "'abc'", "abc"},
      {Op::strip_quotes, "'abc\"", "'abc\""},
      {Op::strip_quotes, "\"\"", ""},
      {Op::strip_quotes, "\"", "\""},
      {Op::strip_quotes, "  \"a b\" \n", "a b"},
      {Op::strip_quotes, "''abc''", "'abc'"},
      {Op::strip_quotes, "\"a\"b\"", "a\"b"},
      {Op::strip_quotes, " \xa0'x'\xa0", "\xa0'x'\xa0"},
      {Op::strip_newline, "abc\n", "abc"},
      {Op::strip_newline, " \tabc\n ", "abc"},
      {Op::strip_newline, "\n", ""},
      {Op::strip_newline, "\xff\n", "\xff"},
  };
  for (const char *locale : {"C", "C.UTF-8"}) {
    ASSERT_NE(setlocale(LC_ALL, locale), nullptr) << locale;
    for (bool heap : {false, true}) {
      for (const Case &c : cases) {
        Buf b(32);
        if (heap)
          sbuf_make_size(b.sb, 33);
        sbuf_append(b.sb, "%s", c.text);
        char *buf = b.sb->buf;
        size_t size = b.sb->size;
        long allocs = vxtest::allocation_calls();
        apply(c.op, b.sb);
        allocs = vxtest::allocation_calls() - allocs;
        SCOPED_TRACE(testing::Message() << locale << (heap ? " heap " : " inline ") << "op "
                                        << int(c.op) << " [" << c.text << "]");
        EXPECT_EQ(b.text(), c.after);
        EXPECT_EQ(b.used(), strlen(c.after)) << "the NUL is at pos";
        EXPECT_EQ(b.sb->buf, buf);
        EXPECT_EQ(b.sb->size, size);
        EXPECT_EQ(allocs, 0);
        sbuf_append(b.sb, "|");
        EXPECT_EQ(b.text(), std::string(c.after) + "|") << "an append continues behind";
      }
    }
  }
  setlocale(LC_ALL, "C");
}

// A zero character formatted into the text: the readers see the text up to
// it, while pos stays behind the bytes after it. sbuf_trim scans back from
// pos; the strips trim the visible text as well, test its last character,
// and leave pos on its NUL.
TEST(SbufTrim, StripsLookAtTheTextBeforeAnEmbeddedNul)
{
  struct Case {
    Op op;
    const char *before, *behind; // the text on either side of the zero
    const char *after;
    size_t used; // pos - buf afterwards
  };
  const Case cases[] = {
      {Op::trim, "ab ", "x", "ab ", 5}, // the scan from pos met "x"
      {Op::trim, " ab", " \t", "ab", 3},
      {Op::strip_quotes, "\"ab\" ", "x", "ab", 2},
      {Op::strip_quotes, " 'ab'\t", " tail ", "ab", 2},
      {Op::strip_quotes, "'ab", "'", "'ab", 3},
      {Op::strip_newline, "abc \t", "x", "abc", 3},
      {Op::strip_newline, "abc\n", "  ", "abc", 3},
  };
  for (bool heap : {false, true}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(testing::Message() << (heap ? "heap " : "inline ") << "op " << int(c.op) << " ["
                                      << c.before << "]");
      Buf b(32);
      if (heap)
        sbuf_make_size(b.sb, 33);
      sbuf_append(b.sb, "%s%c%s", c.before, '\0', c.behind);
      apply(c.op, b.sb);
      EXPECT_EQ(b.text(), c.after);
      EXPECT_EQ(b.used(), c.used);
      EXPECT_EQ(*b.sb->pos, '\0');
    }
  }
}

// In a locale whose space class lacks the newline the trims keep it, and
// sbuf_strip_newline removes one newline that ends a line of text; a text of
// a lone newline stays as it is.
TEST(SbufTrim, NewlineOutsideTheSpaceClass)
{
  struct Case {
    Op op;
    const char *text, *after;
  };
  const Case cases[] = {
      {Op::rtrim, "abc\n", "abc\n"},        {Op::trim, "\nabc \n", "\nabc \n"},
      {Op::strip_newline, "abc\n", "abc"},  {Op::strip_newline, " \tab\n ", "ab"},
      {Op::strip_newline, "a\n\n", "a\n"},  {Op::strip_newline, "x\n", "x"},
      {Op::strip_newline, "\n", "\n"},      {Op::strip_newline, " \n ", "\n"},
      {Op::strip_quotes, "'a'\n", "'a'\n"},
  };
  ASSERT_NE(setlocale(LC_ALL, "C"), nullptr);
  newline_not_space = true;
  for (const Case &c : cases) {
    Buf b(32);
    sbuf_append(b.sb, "%s", c.text);
    apply(c.op, b.sb);
    const std::string after = b.text();
    const size_t used = b.used();
    newline_not_space = false; // gtest's own output sees the real class
    EXPECT_EQ(after, c.after) << "op " << int(c.op) << " [" << c.text << "]";
    EXPECT_EQ(used, strlen(c.after));
    newline_not_space = true;
  }
  newline_not_space = false;
}

} // namespace

// Plain string helpers and filters.
#include "vemox-string.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SnprintfSafe, ResultIsClampedToTheSize)
{
  struct Case {
    int size;
    std::string text;
    int result;
    std::string stored;
  };
  const Case cases[] = {
      {10, "abcd", 4, "abcd"},
      {10, "abcdefghi", 9, "abcdefghi"},
      {10, "abcdefghij", 10, "abcdefghi"},
      {10, std::string(25, 'x'), 10, std::string(9, 'x')},
      {1, "abc", 1, ""},
  };
  for (const Case &c : cases) {
    char buf[32];
    memset(buf, '#', sizeof buf);
    EXPECT_EQ(snprintf_safe(buf, c.size, "%s", c.text.c_str()), c.result) << c.text;
    EXPECT_EQ(std::string(buf), c.stored);
    EXPECT_EQ(buf[c.size], '#') << "wrote past the size";
  }
}

TEST(SnprintfSafe, InvalidArgumentsWriteNothing)
{
  char buf[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(snprintf_safe(buf, 0, "abc"), 0);
  EXPECT_EQ(snprintf_safe(buf, -5, "abc"), 0);
  EXPECT_EQ(snprintf_safe(nullptr, 4, "abc"), 0);
  EXPECT_EQ(buf[0], '#');
}

} // namespace

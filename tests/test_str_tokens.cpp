// SPDX-License-Identifier: BSD-2-Clause
// Cursor splitters and the blank tokenizer.
#include "vemox-string.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using Fields = std::vector<std::string>;

// Runs a splitter over a writable copy of `input` (starting `skip` bytes in)
// until it returns null. Checks that each field lies in the copy, starts where
// the cursor was, and that the last call leaves the cursor null.
template <typename Split>
Fields split_all(const std::string &input, Split split, size_t skip = 0)
{
  std::vector<char> buf(input.begin(), input.end());
  buf.push_back('\0');
  Fields out;
  char *cursor = buf.data() + skip;
  while (cursor != nullptr) {
    char *before = cursor;
    char *field = split(&cursor);
    EXPECT_EQ(field, before);
    if (field == nullptr)
      break;
    EXPECT_TRUE(cursor == nullptr || cursor == field + strlen(field) + 1);
    out.emplace_back(field);
  }
  EXPECT_EQ(cursor, nullptr);
  return out;
}

TEST(StrsepEscaped, Cases)
{
  struct {
    std::string input;
    const char *delims;
    Fields fields;
  } const cases[] = {
      {"a\\,b,c", ",", {"a\\,b", "c"}},
      {"a,", ",", {"a", ""}},
      {"", ",", {""}},
      {",a", ",", {"", "a"}},
      {"a\\\\,b", ",", {"a\\\\,b"}}, // only the one preceding byte counts
      {"ab\\", ",", {"ab\\"}},
      {"\\,a", ",", {"\\,a"}},
      {"a\\,,b", ",", {"a\\,", "b"}}, // a protected delimiter protects nothing
      {",\\,", ",", {"", "\\,"}},
      {"a;b\\;c,d", ",;", {"a", "b\\;c", "d"}},
      {"a,b", "", {"a,b"}},
      {"x\xFFy\\\xFFz", "\xFF", {"x", "y\\\xFFz"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(split_all(c.input, [&](char **cur) { return strsep_escaped(cur, c.delims); }),
              c.fields);
  }
}

// The byte before the field's first one is not part of the field.
TEST(StrsepEscaped, BackslashBeforeTheFieldDoesNotProtect)
{
  EXPECT_EQ(split_all(
                "\\,a", [](char **cur) { return strsep_escaped(cur, ","); }, 1),
            (Fields{"", "a"}));
}

TEST(StrsepQuoted, Cases)
{
  const char *q = "\"'";
  struct {
    std::string input;
    const char *delims;
    const char *quotes;
    Fields fields;
  } const cases[] = {
      {"a \"b,c\",d", ",", q, {"a \"b,c\"", "d"}},
      {"x,'y\"z,w',v", ",", q, {"x", "'y\"z,w'", "v"}},
      {"\"a,b", ",", q, {"\"a,b"}},    // never closed: runs to the end
      {"a,b", ",", ",\"", {"a", "b"}}, // in both sets: a delimiter
      {"", ",", q, {""}},
      {"a,", ",", q, {"a", ""}},
      {",a", ",", q, {"", "a"}},
      {"'a'b',c", ",", q, {"'a'b',c"}}, // closed, then reopened and left open
      {"\"\",x", ",", q, {"\"\"", "x"}},
      {"a\"b,c", ",", "", {"a\"b", "c"}},
      {"'a,b'c,\"d'e,f\"", ",", q, {"'a,b'c", "\"d'e,f\""}},
      {"a;'b;c',d", ",;", q, {"a", "'b;c'", "d"}},
      {"\\\",x\",y", ",", q, {"\\\",x\"", "y"}}, // no escape character
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(
        split_all(c.input, [&](char **cur) { return strsep_quoted(cur, c.delims, c.quotes); }),
        c.fields);
  }
}

TEST(CursorSplitters, NullCursorGivesNull)
{
  char *cursor = nullptr;
  EXPECT_EQ(strsep_escaped(&cursor, ","), nullptr);
  EXPECT_EQ(strsep_quoted(&cursor, ",", "\""), nullptr);
  EXPECT_EQ(cursor, nullptr);
}

TEST(StringToTokens, Cases)
{
  struct {
    std::string input;
    int n;
    Fields tokens;
    int result;
    std::string after; // the string's bytes afterwards, NUL included
  } const cases[] = {
      {"a b", 3, {"a", "b"}, 1, "a\0b\0"s},
      {"a  b", 4, {"a", "", "b"}, 1, "a\0\0b\0"s},
      {"  a\tb ", 3, {"a", "b"}, 1, "  a\0b\0\0"s},
      {"a b  ", 3, {"a", "b"}, 0, "a\0b\0 \0"s}, // the rest is left as it was
      {"a b c", 3, {"a", "b"}, 0, "a\0b\0c\0"s},
      {"a \t b", 5, {"a", "", "", "b"}, 1, "a\0\0\0b\0"s},
      {"", 1, {}, 1, "\0"s},
      {"", 4, {}, 1, "\0"s},
      {" \t ", 1, {}, 1, " \t \0"s},
      {" \t ", 3, {}, 1, " \t \0"s},
      {"a", 1, {}, 0, "a\0"s},
      {"a", 2, {"a"}, 1, "a\0"s},
      {"\xA0\x80 b", 3, {"\xA0\x80", "b"}, 1, "\xA0\x80\0b\0"s}, // high bytes are text
      {"a\nb c", 3, {"a\nb", "c"}, 1, "a\nb\0c\0"s},             // a newline is no blank
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.input + " n=" + std::to_string(c.n));
    std::vector<char> buf(c.input.begin(), c.input.end());
    buf.push_back('\0');
    char sentinel = 0;
    std::vector<char *> vec(size_t(c.n) + 1, &sentinel); // one spare entry past the vector
    EXPECT_EQ(string_to_tokens(buf.data(), vec.data(), c.n), c.result);
    Fields got;
    size_t i = 0;
    for (; i < c.tokens.size(); ++i) {
      ASSERT_GE(vec[i], buf.data());
      ASSERT_LT(vec[i], buf.data() + buf.size());
      got.emplace_back(vec[i]);
    }
    EXPECT_EQ(got, c.tokens);
    if (c.result == 1) {
      EXPECT_EQ(vec[i++], nullptr);
    }
    for (; i < vec.size(); ++i)
      EXPECT_EQ(vec[i], &sentinel) << "entry " << i << " written";
    EXPECT_EQ(std::string(buf.begin(), buf.end()), c.after);
  }
}

} // namespace

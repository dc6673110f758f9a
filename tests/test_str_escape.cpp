// SPDX-License-Identifier: BSD-2-Clause
// Backslash escape codecs: the bounded converters, the newline and tab
// codecs, and the capability-database escapes.
#include "vemox-string.h"

#include "alloc_fail.h"
#include "fixtures.h"
#include "sentinel.h"

#include <gtest/gtest.h>

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {

using namespace std::string_literals;

using vxtest::kSentinel;

// A bounded converter with its extra argument bound.
using Bounded = std::function<int(char *, size_t, const char *)>;

Bounded escape_set(std::string set)
{
  return [set](char *d, size_t n, const char *s) { return strescstr(d, n, s, set.c_str()); };
}

// Runs a converter into a sentinel-filled buffer. `written` holds every byte
// written, up to and including the NUL (nothing for size 0); bytes after it
// must be untouched. (An output may hold an early 0x00: strunescape of "\d".)
struct Outcome {
  std::string written;
  int result;
};
Outcome run(const Bounded &fn, const std::string &src, size_t size)
{
  // The source lives in a block of exactly its size, so reading past its NUL
  // shows up under the address sanitizer.
  char *s = static_cast<char *>(malloc(src.size() + 1));
  memcpy(s, src.c_str(), src.size() + 1);
  int result = 0;
  std::string written = vxtest::written_by(size, [&](char *d, size_t n) { result = fn(d, n, s); });
  free(s);
  if (size > 0) {
    EXPECT_TRUE(!written.empty() && written.back() == '\0') << "output not terminated";
  }
  return {written, result};
}

TEST(BoundedConverters, CasesIncludingSizeZeroExactFitAndSplitPairs)
{
  struct Case {
    const char *label;
    Bounded fn;
    std::string src;
    size_t size;
    std::string written;
    int result;
  };
  const Case cases[] = {
      {"strescape", strescape, "a\"b", 10, "a\\\"b\0"s, 0},
      {"strescape", strescape, "a\"b", 5, "a\\\"b\0"s, 0}, // exact fit
      {"strescape", strescape, "a\"b", 4, "a\\\"\0"s, 1},
      {"strescape", strescape, "a\"b", 3, "a\\\0"s, 1}, // only the backslash fitted
      {"strescape", strescape, "\x01\t\x7f\x1b\xc1", 16, "\\e\t\\\xe3\\\x7f\xc1\0"s, 0},
      {"strescape", strescape, "it's \\", 16, "it\\'s \\\\\0"s, 0},
      {"strescape", strescape, "\n\r\x16\x17\x1f", 16, "\\n\\q\\z\\{\\\x83\0"s, 0},
      {"strescape", strescape, "abc", 4, "abc\0"s, 0},
      {"strescape", strescape, "abc", 3, "ab\0"s, 1},
      {"strescape", strescape, "abc", 1, "\0"s, 1},
      {"strescape", strescape, "", 1, "\0"s, 0},
      {"strescape", strescape, "abc", 0, ""s, 1},
      {"strescstr", escape_set(".-"), "a.b-c", 16, "a\\.b\\-c\0"s, 0},
      {"strescstr", escape_set("."), "a.b", 4, "a\\.\0"s, 1},
      {"strescstr", escape_set("."), "a.b", 3, "a\\\0"s, 1},
      {"strescstr", escape_set(""), "a.b\"", 16, "a.b\"\0"s, 0},
      {"strescstr", escape_set("\xfe\xff"), "\xfe\xff", 8, "\\\xfe\\\xff\0"s, 0},
      {"strescstr", escape_set("."), "", 1, "\0"s, 0},
      {"strescstr", escape_set("."), "a.b", 0, ""s, 1},
      {"strunescape", strunescape, "\\a\\d\\n\\t\\Z\\\\x", 16, "\xfd\0\n\x10Z\\x\0"s, 0},
      {"strunescape", strunescape, "\\e\\z\\{\\\"", 16, "\x01\x16{\"\0"s, 0},
      {"strunescape", strunescape, "ab\\", 8, "ab\0"s, 0}, // lone backslash ends the text
      {"strunescape", strunescape, "ab\\", 3, "ab\0"s, 0},
      {"strunescape", strunescape, "\\n\\n", 2, "\n\0"s, 1},
      {"strunescape", strunescape, "\\n\\n", 3, "\n\n\0"s, 0},
      {"strunescape", strunescape, "", 1, "\0"s, 0},
      {"strunescape", strunescape, "abc", 0, ""s, 1},
      {"strcunescape", strcunescape, "a\\tb\\rc\\nd\\qe", 16,
       "a\tb\rc\nd"
       "qe\0"s,
       0},
      {"strcunescape", strcunescape, "\\\\\\a\\T", 16, "\\aT\0"s, 0},
      {"strcunescape", strcunescape, "x\\", 2, "x\0"s, 0},
      {"strcunescape", strcunescape, "ab\\n", 3, "ab\0"s, 1},
      {"strcunescape", strcunescape, "", 1, "\0"s, 0},
      {"strcunescape", strcunescape, "abc", 0, ""s, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.label) + " [" + c.src + "] size " + std::to_string(c.size));
    Outcome o = run(c.fn, c.src, c.size);
    EXPECT_EQ(o.written, c.written);
    EXPECT_EQ(o.result, c.result);
  }
}

// strescape written from its rules, byte by byte, as the reference.
std::string reference_escape(const std::string &src)
{
  std::string out;
  for (unsigned char c : src) {
    if (c == '\\' || c == '"' || c == '\'') {
      out += '\\';
      out += char(c);
    } else if (c != '\t' && c < 0x80 && iscntrl(c)) {
      out += '\\';
      out += char(c + 100);
    } else {
      out += char(c);
    }
  }
  return out;
}

// For every size, the output is the full output cut to size - 1 bytes, and
// the result says whether it was cut.
void expect_prefixes_at_every_size(const Bounded &fn, const std::string &src,
                                   const std::string &full, size_t step = 1)
{
  for (size_t size = 0; size <= full.size() + 2; size += (size < 20 ? 1 : step)) {
    SCOPED_TRACE("size " + std::to_string(size));
    Outcome o = run(fn, src, size);
    if (size == 0) {
      EXPECT_EQ(o.written, "");
      EXPECT_EQ(o.result, 1);
      continue;
    }
    size_t keep = std::min(size - 1, full.size());
    ASSERT_EQ(o.written, full.substr(0, keep) + '\0');
    ASSERT_EQ(o.result, size - 1 < full.size() ? 1 : 0);
  }
  Outcome o = run(fn, src, full.size() + 1);
  EXPECT_EQ(o.result, 0);
}

TEST(BoundedConverters, EveryCutIsAPrefixOfTheWhole)
{
  const std::string src = "a\"b\\c'\x01\td\x7f\xe9\n";
  expect_prefixes_at_every_size(strescape, src, reference_escape(src));
  expect_prefixes_at_every_size(escape_set("bd\xe9"), src, "a\"\\b\\c'\x01\t\\d\x7f\\\xe9\n");
  expect_prefixes_at_every_size(strunescape, "x\\ny\\\\z\\Q\\", "x\ny\\zQ");
  expect_prefixes_at_every_size(strcunescape, "x\\ny\\\\z\\tq\\", "x\ny\\z\tq");
}

// Long texts take a bulk path; compare with the reference around its steps.
TEST(Strescape, LongTextsMatchTheRules)
{
  vxfix::Rng rng(1234);
  const std::string specials = "\"\\'\x01\n\x1b\x1f\x7f\t";
  for (size_t len : {255u, 256u, 257u, 300u, 1023u, 1024u, 1025u, 1300u, 4096u}) {
    for (int density : {0, 3, 30}) {
      std::string src;
      for (size_t i = 0; i < len; ++i) {
        if (int(rng() % 100) < density) {
          src += specials[rng() % specials.size()];
          continue;
        }
        auto c = char(0x20 + rng() % 0xE0);
        src += specials.find(c) == std::string::npos ? c : 'z';
      }
      // Specials right at the 16-byte step and chunk edges.
      for (size_t at : {15u, 16u, 255u, 256u, 1023u, 1024u})
        if (at < src.size())
          src[at] = '"';
      SCOPED_TRACE("len " + std::to_string(len) + " density " + std::to_string(density));
      std::string full = reference_escape(src);
      expect_prefixes_at_every_size(strescape, src, full, 97);
      for (size_t cut : {full.size() - 1, full.size(), full.size() + 1, size_t(257), size_t(1025)})
        if (cut <= full.size() + 1) {
          Outcome o = run(strescape, src, cut);
          EXPECT_EQ(o.written, full.substr(0, std::min(cut - 1, full.size())) + '\0');
        }
    }
  }
}

TEST(Strescape, StrunescapeUndoesItForItsInvertibleBytes)
{
  // Bytes whose escape strunescape maps back: 0x01-0x16, the quotes and
  // backslash, and everything strescape copies.
  std::string alphabet = "\"'\\\tazAZ09 \x80\xff";
  for (int c = 1; c <= 0x16; ++c)
    alphabet += char(c);
  vxfix::Rng rng(99);
  for (int round = 0; round < 2000; ++round) {
    std::string src;
    for (size_t n = rng() % 12; n > 0; --n)
      src += alphabet[rng() % alphabet.size()];
    char esc[64];
    char back[64];
    ASSERT_EQ(strescape(esc, sizeof esc, src.c_str()), 0);
    ASSERT_EQ(strunescape(back, sizeof back, esc), 0);
    EXPECT_EQ(std::string(back), src);
  }
}

// ---- newline and tab codecs ----------------------------------------------------

// Escapes into a block of exactly the documented size.
std::string escape_newlines(const std::string &s)
{
  char *dst = static_cast<char *>(malloc(2 * s.size() + 1));
  str_escape_newline(s.c_str(), dst);
  std::string out = dst;
  free(dst);
  return out;
}

std::string unescape(void (*fn)(char *), const std::string &s)
{
  std::string buf = s + '\0' + kSentinel;
  fn(buf.data());
  EXPECT_EQ(buf.back(), kSentinel);
  return std::string(buf.c_str());
}

TEST(NewlineCodec, PairsInBothDirections)
{
  struct Case {
    std::string plain;
    std::string escaped;
  };
  const Case cases[] = {
      {"", ""},
      {"a\nb\\nc", "a\\nb\\\\nc"},
      {"\\n\n", "\\\\n\\n"},
      {"\n\n", "\\n\\n"},
      {"x\\", "x\\"},
      {"\\q\n", "\\q\\n"},
      {"\\\\x", "\\\\x"},
      // A backslash before a newline, and runs of backslashes before n: each
      // backslash of the run is doubled so the escaped newline stays apart.
      {"a\\\nb", "a\\\\\\nb"},
      {"\\\\n", "\\\\\\\\n"},
      {"\\\\\n", "\\\\\\\\\\n"},
      {"\\\\\\", "\\\\\\"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("[" + c.plain + "]");
    EXPECT_EQ(escape_newlines(c.plain), c.escaped);
    EXPECT_EQ(unescape(str_unescape_newline, c.escaped), c.plain);
  }
  str_unescape_newline(nullptr);
}

TEST(NewlineCodec, UnescapeRulesOnForeignText)
{
  EXPECT_EQ(unescape(str_unescape_newline, "\\\\n\\n"), "\\n\n");
  EXPECT_EQ(unescape(str_unescape_newline, "end\\"), "end\\");
  EXPECT_EQ(unescape(str_unescape_newline, "\\q\\n"), "\\q\n");
  EXPECT_EQ(unescape(str_unescape_newline, "\\\\\\\\\\n\\t"), "\\\\\n\\t");
  EXPECT_EQ(unescape(str_unescape_tabs, "\\t"), "\t");
  EXPECT_EQ(unescape(str_unescape_tabs, "a\\tb\\\\t\\n"), "a\tb\\t\\n");
  EXPECT_EQ(unescape(str_unescape_tabs, "\\n"), "\\n");
  str_unescape_tabs(nullptr);
}

TEST(NewlineCodec, RoundTripOverEveryShortText)
{
  const char alphabet[] = {'a', '\\', 'n', '\n'};
  for (int len = 0; len <= 8; ++len) {
    long count = 1L << (2 * len);
    for (long code = 0; code < count; ++code) {
      std::string s;
      for (int i = 0; i < len; ++i)
        s += alphabet[(code >> (2 * i)) & 3];
      std::string e = escape_newlines(s);
      ASSERT_EQ(e.find('\n'), std::string::npos) << "[" << s << "]";
      ASSERT_LE(e.size(), 2 * s.size());
      ASSERT_EQ(unescape(str_unescape_newline, e), s) << "escaped [" << e << "]";
    }
  }
}

// ---- capability escapes --------------------------------------------------------

// The capability-database reader's decoding of a string value: backslash
// codes b t n f r e c \ ^, a caret and a character for its control character,
// everything else itself. A raw colon would end the value.
std::string cap_decode(const std::string &s)
{
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == ':')
      break;
    if (c == '^' && i + 1 < s.size()) {
      out += char(s[++i] & 0x1F);
    } else if (c == '\\' && i + 1 < s.size()) {
      switch (char d = s[++i]) {
      case 'b':
        out += '\b';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'f':
        out += '\f';
        break;
      case 'r':
        out += '\r';
        break;
      case 'e':
        out += '\x1b';
        break;
      case 'c':
        out += ':';
        break;
      default:
        out += d;
        break; // "\\" and "\^"
      }
    } else {
      out += c;
    }
  }
  return out;
}

std::string cap_escape(const std::string &s)
{
  char *p = cgetstr_entity_escape(s.c_str());
  EXPECT_NE(p, nullptr);
  std::string out = p ? p : "";
  free(p);
  return out;
}

TEST(CgetstrEntityEscape, Table)
{
  EXPECT_EQ(cap_escape(":^\x1b"), "\\c\\^\\e");
  EXPECT_EQ(cap_escape("\x18\b\t\n\f\r\\"), "^X\\b\\t\\n\\f\\r\\\\");
  EXPECT_EQ(cap_escape("\x17\x1f\x01\x7f\x80\xff"), "\x17\x1f\x01\x7f\x80\xff");
  EXPECT_EQ(cap_escape(""), "");
  EXPECT_EQ(cgetstr_entity_escape(nullptr), nullptr);
}

TEST(CgetstrEntityEscape, EveryByteSurvivesTheReader)
{
  std::string all;
  for (int c = 1; c < 256; ++c) {
    std::string one(1, char(c));
    std::string e = cap_escape("x" + one + "y");
    EXPECT_EQ(e.find(':'), std::string::npos) << "byte " << c;
    EXPECT_EQ(cap_decode(e), "x" + one + "y") << "byte " << c;
    all += one;
  }
  EXPECT_EQ(cap_decode(cap_escape(all)), all);
}

TEST(CgetstrEntityEscape, FailedAllocationGivesNull)
{
  vxtest::FailAllocation guard(1);
  char *p = cgetstr_entity_escape("abc");
  EXPECT_TRUE(guard.fired());
  EXPECT_EQ(p, nullptr);
  free(p);
}

} // namespace

// SPDX-License-Identifier: BSD-2-Clause
// Argument quoting: the byte layout of each addition, and what a real POSIX
// shell makes of the lines built.
#include "vemox-string.h"

#include "fixtures.h"
#include "quote_model.h"
#include "sentinel.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

namespace {

using AddFn = char *(*)(char *, size_t, const char *, const char *) noexcept;

using vxtest::kSentinel;

// `add` does double duty: it is the function under test, and the key by which a table row is
// matched to a function, since the loops compare `add` pointers.
struct Fn {
  AddFn add;
  const char *label;
};
const Fn kQuoted{straddquoted, "straddquoted"};
const Fn kAlways{straddalwaysquoted, "straddalwaysquoted"};
// The entries are copies of kQuoted and kAlways, so a row's `fn` pointer never equals the address
// of an element here; that is why the loops compare the `add` members.
const Fn kBoth[] = {kQuoted, kAlways};

// Runs one addition at the start of a sentinel-filled buffer. `written` is
// every byte written (NUL included); `offset` is result - buffer.
struct Outcome {
  std::string written;
  long offset;
};
Outcome run(const Fn &fn, size_t size, const char *name, const char *value)
{
  // The lambda stores the offset on the side, because written_by hands back only the bytes. The
  // pair is therefore put together after the call has returned.
  long offset = 0;
  std::string written = vxtest::written_by(
      size, [&](char *buf, size_t n) { offset = fn.add(buf, n, name, value) - buf; }, fn.label);
  return {written, offset};
}

TEST(Straddquoted, LayoutOfEachAddition)
{
  using namespace std::string_literals;
  struct Case {
    const Fn *fn; // null: both functions
    const char *name;
    const char *value;
    size_t size;
    std::string written;
    long offset;
  };
  const Case cases[] = {
      {&kQuoted, "-f", "abc", 32, " -f abc\0"s, 7},
      {&kAlways, "-f", "abc", 32, " -f \"abc\"\0"s, 9},
      {nullptr, "-f", "a b", 32, " -f \"a b\"\0"s, 9},
      {nullptr, "-f", "", 32, " -f \"\"\0"s, 6},
      {nullptr, "-f", nullptr, 32, " -f \"\"\0"s, 6},
      // $ and the other shell characters are quoted; runs of $, `, \ and !
      // go between single quotes.
      {nullptr, "-f", "a$b", 32, " -f \"a\"'$'\"b\"\0"s, 13},
      {nullptr, "-f", "a>b", 32, " -f \"a>b\"\0"s, 9},
      {nullptr, "-f", "`x`\\y", 32, " -f \"\"'`'\"x\"'`\\'\"y\"\0"s, 19},
      {&kQuoted, "-f", "a\\b", 32, " -f \"a\"'\\'\"b\"\0"s, 13},
      // Refused: nothing written, not even a NUL.
      {nullptr, "-f", "a\"b", 32, ""s, 0},
      {nullptr, "-f", "abc\\", 32, ""s, 0},
      {nullptr, "-f", "\"", 1, ""s, 0},
      // Cuts of the value.
      {&kQuoted, "-x", "abcdef", 8, " -x abc\0"s, 7},
      {&kAlways, "-x", "abcdef", 8, " -x \"a\"\0"s, 7},
      {&kQuoted, "-x", "abcdef", 7, " -x ab\0"s, 6},
      {&kAlways, "-x", "abcdef", 7, " -x \"\"\0"s, 6},
      {nullptr, "-x", "a b", 6, " -x \0"s, 5}, // no room for both quotes
      {nullptr, "-x", "a b", 5, " -x \0"s, 4},
      // A cut is the quoted form of the longest prefix that fits.
      {nullptr, "-f", "a$b", 14, " -f \"a\"'$'\"b\"\0"s, 13}, // exact fit
      {nullptr, "-f", "a$b", 13, " -f \"a\"'$'\"\"\0"s, 12},
      {nullptr, "-f", "a$b", 12, " -f \"a\"\0"s, 7},
      {nullptr, "-f", "a$b", 8, " -f \"a\"\0"s, 7},
      {nullptr, "-f", "$x", 11, " -f \"\"\0"s, 6},
      {nullptr, "-f", "$x", 12, " -f \"\"'$'\"\"\0"s, 11},
      {nullptr, "-f", "$$x", 13, " -f \"\"'$$'\"\"\0"s, 12}, // the run cut, its quotes whole
      {nullptr, "-f", "\\x", 12, " -f \"\"'\\'\"\"\0"s, 11},
      // Cuts of the name, and the smallest sizes.
      {nullptr, "-xyz", "abc", 5, " -xy\0"s, 4},
      {nullptr, "-xyz", "abc", 6, " -xyz\0"s, 5},
      {nullptr, "-f", "abc", 2, " \0"s, 1},
      {nullptr, "-f", "abc", 1, "\0"s, 0},
      {nullptr, "-f", "abc", 0, ""s, 0},
  };
  for (const Case &c : cases) {
    for (const Fn &fn : kBoth) {
      if (c.fn != nullptr && c.fn->add != fn.add)
        continue;
      Outcome o = run(fn, c.size, c.name, c.value);
      SCOPED_TRACE(std::string(fn.label) + " value=" + (c.value ? c.value : "(null)") +
                   " size=" + std::to_string(c.size));
      EXPECT_EQ(o.written, c.written);
      EXPECT_EQ(o.offset, c.offset);
    }
  }
  EXPECT_EQ(straddquoted(nullptr, 32, "-f", "abc"), nullptr);
  EXPECT_EQ(straddalwaysquoted(nullptr, 32, "-f", "abc"), nullptr);
}

// The quoted form, rule by rule, with its cuts. Both functions give these
// bytes: every value here is quoted by straddquoted too.
TEST(Straddquoted, QuotedFormInEveryCharset)
{
  using namespace std::string_literals;
  struct Case {
    const char *value;
    size_t size;
    std::string written;
    long offset;
  };
  const Case cases[] = {
      // ^ and = anywhere make a value quoted (zsh's EXTENDED_GLOB and
      // MAGIC_EQUAL_SUBST); bytes 0x80-0xFF too.
      {"^aa", 32, " -f \"^aa\"\0"s, 9},
      {"a=b", 32, " -f \"a=b\"\0"s, 9},
      {"x==ls", 32, " -f \"x==ls\"\0"s, 11},
      {"=", 32, " -f \"=\"\0"s, 7},
      {"\xc3\xa9", 32, " -f \"\xc3\xa9\"\0"s, 8},
      {"\xe3\x80\x80", 32, " -f \"\xe3\x80\x80\"\0"s, 9},
      // A maximal run of $ ` \ ! goes between single quotes, with the bytes
      // 0x80-0xFF directly before it; no backslash is ever written.
      {"$(x)", 32, " -f \"\"'$'\"(x)\"\0"s, 14},
      {"a!b", 32, " -f \"a\"'!'\"b\"\0"s, 13},
      {"!#;x", 32, " -f \"\"'!'\"#;x\"\0"s, 14},
      {"$\\`!a", 32, " -f \"\"'$\\`!'\"a\"\0"s, 15},
      {"$", 32, " -f \"\"'$'\"\"\0"s, 11},
      {"\x81$(x)", 32, " -f \"\"'\x81$'\"(x)\"\0"s, 15},
      {"a\x81\x82`b", 32, " -f \"a\"'\x81\x82`'\"b\"\0"s, 15},
      {"\x81\\\x81x", 32, " -f \"\"'\x81\\'\"\x81x\"\0"s, 14},
      {"\x81 $", 32, " -f \"\x81 \"'$'\"\"\0"s, 13},
      // No line of the form starts with ^ (history's quick substitution).
      {"\n^a^b^", 32, " -f \"\n\"\"^a^b^\"\0"s, 14},
      {"a\n\n^", 32, " -f \"a\n\n\"\"^\"\0"s, 12},
      {"\n^", 11, " -f \"\n\"\"^\"\0"s, 10},
      {"\n^", 10, " -f \"\n\"\0"s, 7},
      {"a^\n", 32, " -f \"a^\n\"\0"s, 9},
      // A lead byte before a digit: a complete GB18030 four-byte form is
      // copied whole, otherwise "" goes between the byte and the digit.
      {"\xa1\x33", 32, " -f \"\xa1\"\"3\"\0"s, 10},
      {"\x81\x30\x81\x30", 32, " -f \"\x81\x30\x81\x30\"\0"s, 10},
      {"\x81\x30\x61\x81\x30", 32, " -f \"\x81\"\"0a\x81\"\"0\"\0"s, 15},
      {"\x81\x30\x81\x30\x81\x30", 32, " -f \"\x81\x30\x81\x30\x81\"\"0\"\0"s, 14},
      {"\x81\x30\x81", 32, " -f \"\x81\"\"0\x81\"\0"s, 11},
      {"\x81\x30\x82$", 32, " -f \"\x81\"\"0\"'\x82$'\"\"\0"s, 16},
      // Four-byte forms are found where GB18030's characters start: here
      // 0x81 ends the two-byte character a0 81, so 81 30 81 30 is no form.
      {"\xa0\x81\x30\x81\x30", 32, " -f \"\xa0\x81\"\"0\x81\"\"0\"\0"s, 15},
      {"4\xa7\xac\xa0\x81\x30\x81\x30", 32, " -f \"4\xa7\xac\xa0\x81\"\"0\x81\"\"0\"\0"s, 18},
      {"\x81\x82\x83\x30\x84\x31", 32, " -f \"\x81\x82\x83\x30\x84\x31\"\0"s, 12},
      {"\x80"
       "5\xff"
       "6",
       32,
       " -f \"\x80"
       "5\xff"
       "6\"\0"s,
       10}, // 0x80, 0xFF lead nothing
      {"9\x81", 32, " -f \"9\x81\"\0"s, 8},
      {"\x81"
       "a3",
       32,
       " -f \"\x81"
       "a3\"\0"s,
       9},
      // An unfinished EUC-TW four-byte character before a double quote that
      // the "" or the closing quote writes gets ${u+} first.
      {"\x8e\xa1", 32, " -f \"\x8e\xa1${u+}\"\0"s, 13},
      {"\x8e\xb0\xfe", 32, " -f \"\x8e\xb0\xfe${u+}\"\0"s, 14},
      {"\x8e\xa1\xa1\xa1", 32, " -f \"\x8e\xa1\xa1\xa1\"\0"s, 10},
      {"\x8e\xb1", 32, " -f \"\x8e\xb1\"\0"s, 8},
      {"\x8e\xa1"
       "7",
       32, " -f \"\x8e\xa1${u+}\"\"7\"\0"s, 16},
      {"\x8e\xa1$", 32, " -f \"\"'\x8e\xa1$'\"\"\0"s, 13},
      // Cuts: the form of the longest prefix that fits, units never split.
      {"\x81$(x)", 16, " -f \"\"'\x81$'\"(x)\"\0"s, 15}, // exact fit
      {"\x81$(x)", 15, " -f \"\"'\x81$'\"(x\"\0"s, 14},
      {"\x81$(x)", 13, " -f \"\"'\x81$'\"\"\0"s, 12},
      {"\x81$(x)", 12, " -f \"\x81\"\0"s, 7},
      {"\x81$(x)", 8, " -f \"\x81\"\0"s, 7},
      {"\x81$(x)", 7, " -f \"\"\0"s, 6},
      {"\xa1\x33", 11, " -f \"\xa1\"\"3\"\0"s, 10},
      {"\xa1\x33", 10, " -f \"\xa1\"\0"s, 7},
      // A longer prefix can have the shorter form: the whole four-byte form
      // fits where its first three bytes with their "" do not.
      {"\x81\x30\x81\x30", 11, " -f \"\x81\x30\x81\x30\"\0"s, 10},
      {"\x81\x30\x81\x30", 10, " -f \"\x81\"\0"s, 7},
      {"\x8e\xa1\xa1\xa1", 11, " -f \"\x8e\xa1\xa1\xa1\"\0"s, 10},
      {"\x8e\xa1\xa1\xa1", 10, " -f \"\x8e\"\0"s, 7},
      {"\x8e\xa1", 13, " -f \"\x8e\"\0"s, 7},
      {"\x81$(x)", 1, "\0"s, 0},
      {"\x81$(x)", 0, ""s, 0},
      // The refusal rule is unchanged.
      {"\x81\\", 32, ""s, 0},
      {"\x81\"", 32, ""s, 0},
  };
  for (const Case &c : cases) {
    for (const Fn &fn : kBoth) {
      Outcome o = run(fn, c.size, "-f", c.value);
      SCOPED_TRACE(std::string(fn.label) + " value=" + testing::PrintToString(c.value) +
                   " size=" + std::to_string(c.size));
      EXPECT_EQ(o.written, c.written);
      EXPECT_EQ(o.offset, c.offset);
    }
  }
}

// Random values dense in the bytes the rules turn on, at every size, against
// the model in tests/support (look-ahead over each prefix, not one pass).
TEST(Straddquoted, MatchesTheModelAtEverySize)
{
  vxfix::Rng rng(25);
  const std::string alphabet = "a 0123$`\\!^=;\n\x80\x81\x8e\xa1\xb0\xb1\xfe\xff";
  for (int i = 0; i < 4000; ++i) {
    std::string value;
    for (size_t n = rng() % 14; n > 0; --n)
      value += alphabet[rng() % alphabet.size()];
    for (size_t size = 0; size < 70; ++size) {
      for (const Fn &fn : kBoth) {
        vxquote::Outcome want = vxquote::add(size, "-f", value, fn.add == straddalwaysquoted);
        Outcome got = run(fn, size, "-f", value.c_str());
        ASSERT_EQ(got.written, want.written)
            << fn.label << " value=" << testing::PrintToString(value) << " size=" << size;
        ASSERT_EQ(size_t(got.offset), want.offset)
            << fn.label << " value=" << testing::PrintToString(value) << " size=" << size;
      }
    }
  }
}

// The rules as they stood before the charset-proof form: plain ASCII values
// without $ ` \ ! ^ = must still give the same bytes and results.
Outcome plain_rules(size_t size, const std::string &name, const std::string &value, bool always)
{
  vxquote::Outcome o = vxquote::add_with(
      size, name, value, always, " \t\n\";'|()[]{}&$`\\<>*?#~!",
      [](const std::string &v, size_t room) {
        std::string body;
        for (char c : v) {
          std::string unit = strchr("$`\\", c) ? std::string{'\\', c} : std::string{c};
          if (body.size() + unit.size() > room - 2)
            break;
          body += unit;
        }
        return '"' + body + '"';
      });
  return {o.written, long(o.offset)};
}

TEST(Straddquoted, PlainAsciiValuesKeepTheirBytes)
{
  vxfix::Rng rng(18);
  const std::string alphabet = "ab-09\"' \t\n;|()[]{}&<>*?#~";
  for (int i = 0; i < 20000; ++i) {
    std::string value;
    for (size_t n = rng() % 12; n > 0; --n) {
      char c = rng() % 3 ? alphabet[rng() % alphabet.size()] : char(1 + rng() % 127);
      value += strchr("$`\\!^=", c) != nullptr ? 'x' : c;
    }
    std::string name = std::string("-name").substr(0, rng() % 6);
    size_t size = rng() % 40;
    for (const Fn &fn : kBoth) {
      Outcome want = plain_rules(size, name, value, fn.add == straddalwaysquoted);
      Outcome got = run(fn, size, name.c_str(), value.c_str());
      ASSERT_EQ(got.written, want.written)
          << fn.label << " value=" << testing::PrintToString(value) << " size=" << size;
      ASSERT_EQ(got.offset, want.offset)
          << fn.label << " value=" << testing::PrintToString(value) << " size=" << size;
    }
  }
}

TEST(Straddquoted, QuotingSetIsTheShellsSpecialCharacters)
{
  const std::string special = " \t\n\";'|()[]{}&$`\\<>*?#~!^=";
  ASSERT_EQ(special.size(), 26u);
  for (int c = 1; c < 256; ++c) {
    if (c == '"')
      continue; // refused, see the layout cases
    const char value[] = {'a', char(c), 'b', '\0'};
    Outcome o = run(kQuoted, 64, "-f", value);
    bool quoted = o.written.size() > 4 && o.written[4] == '"';
    EXPECT_EQ(quoted, c >= 0x80 || special.find(char(c)) != std::string::npos) << "byte " << c;
  }
}

TEST(Straddquoted, RefusalLeavesEarlierTextAlone)
{
  char buf[32];
  memset(buf, kSentinel, sizeof buf);
  // `p` is the NUL after the first argument, at offset 9. Later additions start there and
  // overwrite it, which is how calls are chained.
  char *p = straddquoted(buf, sizeof buf, "-f", "a b");
  ASSERT_EQ(std::string(buf), " -f \"a b\"");
  EXPECT_EQ(straddalwaysquoted(p, sizeof buf - size_t(p - buf), "-g", "x\"y"), p);
  EXPECT_EQ(straddquoted(p, sizeof buf - size_t(p - buf), "-g", "x\\"), p);
  EXPECT_EQ(std::string(buf), " -f \"a b\"");
  // The byte after the NUL is still the fill, so the refused calls did not write and then restore
  // the end.
  EXPECT_EQ(p[1], kSentinel);

  // Chaining fills the buffer up to its last byte and no further.
  p = straddquoted(p, sizeof buf - size_t(p - buf), "-g", "xyz");
  EXPECT_EQ(std::string(buf), " -f \"a b\" -g xyz");
  // `p` is at 9 + 7 = 16, so 16 bytes remain. Less the NUL, " -h " and two quotes, 9 are left for
  // the value and the last digit is cut.
  p = straddalwaysquoted(p, sizeof buf - size_t(p - buf), "-h", "0123456789");
  EXPECT_EQ(std::string(buf), " -f \"a b\" -g xyz -h \"012345678\"");
  EXPECT_EQ(p, buf + sizeof buf - 1);
}

// ---- through the shell ------------------------------------------------------

// A scratch directory the shell runs in, with files a glob could match.
class ShellDir {
public:
  ShellDir()
  {
    // A writable array, because mkdtemp replaces the XXXXXX in place.
    char tmpl[] = "/tmp/vemox-quote-XXXXXX";
    const char *d = mkdtemp(tmpl);
    EXPECT_NE(d, nullptr);
    // If no directory could be made, the path is one where chdir is expected to fail, so words()
    // reports a failed shell rather than running lines in the current directory.
    path_ = d ? d : "/nonexistent";
    // Chosen so that an unquoted pattern would really expand: a* and a? match several names, ?
    // matches x, and -* matches -rf. `in` lets the redirection a<in succeed.
    for (const char *f : {"a", "ab", "abc", "x", "in", "-rf"})
      touch(f);
    initial_ = list();
  }
  ~ShellDir()
  {
    // Lists the directory afresh rather than using `initial_`, so files created by an escaped
    // command go too; rmdir needs it empty.
    for (const std::string &f : list())
      unlink((path_ + "/" + f).c_str());
    rmdir(path_.c_str());
  }
  // The destructor deletes the directory, so a copy would remove it while the other object still
  // uses it.
  ShellDir(const ShellDir &) = delete;
  ShellDir &operator=(const ShellDir &) = delete;

  std::set<std::string> list() const
  {
    std::set<std::string> names;
    if (DIR *d = opendir(path_.c_str())) {
      while (const dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
          names.insert(e->d_name);
      closedir(d);
    }
    return names;
  }
  // Compares names, so a file that appears or vanishes is noticed, but not one whose content
  // changed.
  bool unchanged() const { return list() == initial_; }

  // Runs `printf '%s\0' begin` followed by `line` in /bin/sh and returns the
  // words printed after "begin", or {"<shell failed>"}.
  std::vector<std::string> words(const std::string &line) const
  {
    // `line` begins with a space unless it is empty, so its words become further arguments. printf
    // repeats the format for each one, and the NUL keeps words with blanks or newlines apart.
    std::string cmd = "printf '%s\\0' begin" + line;
    int fds[2];
    if (pipe(fds) != 0)
      return {"<shell failed>"};
    pid_t pid = fork();
    if (pid == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      // Opened for reading and writing because the one descriptor serves as stdin and stderr; a
      // command that reads input then gets end of file instead of waiting.
      int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 0);
      dup2(devnull, 2);
      if (chdir(path_.c_str()) != 0)
        _exit(126);
      // Known values make an expansion visible in the words returned. They are set in the child,
      // so the test process keeps its environment.
      setenv("HOME", "/home-expanded", 1);
      setenv("VX", "expanded", 1);
      execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char *>(nullptr));
      // _exit rather than exit, so the child does not flush stdio buffers or run exit handlers
      // copied from the test process.
      _exit(127);
    }
    // The read loop ends when the last write end is closed, so the parent must give up its own
    // first.
    close(fds[1]);
    std::string out;
    char chunk[4096];
    ssize_t n;
    // Drained before waitpid: a child blocked on a full pipe would not exit.
    while ((n = read(fds[0], chunk, sizeof chunk)) > 0)
      out.append(chunk, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // `status` starts at 0, which reads as a successful exit, so a failed fork has to be tested by
    // its pid.
    if (pid < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      return {"<shell failed>"};
    std::vector<std::string> words;
    size_t at = 0;
    for (size_t z; (z = out.find('\0', at)) != std::string::npos; at = z + 1)
      words.push_back(out.substr(at, z - at));
    // `at` is just past the last NUL, so text printed without one, as by an injected echo, makes
    // it differ from the size.
    if (words.empty() || words[0] != "begin" || at != out.size())
      return {"<shell failed>"};
    words.erase(words.begin());
    return words;
  }

private:
  void touch(const char *f) const
  {
    int fd = open((path_ + "/" + f).c_str(), O_CREAT | O_WRONLY, 0600);
    EXPECT_GE(fd, 0);
    close(fd);
  }

  std::string path_;
  std::set<std::string> initial_;
};

bool refusal_expected(const std::string &v)
{
  // The refusal rule of plain_rules again: a double quote anywhere, or a backslash at the end even
  // if it is one of a pair, as in x\\.
  return v.find('"') != std::string::npos || (!v.empty() && v.back() == '\\');
}

const char *const kHostile[] = {
    "$(touch pwned)", "`touch pwned`", "$(echo injected)", "`echo injected`", "$((6*7))", "$HOME",
    "${HOME}", "$VX", "a$VX", "$1", "$$", "$?", "$", "a$", "$'\\n'", "a;touch pwned", "a|cat", "a&",
    "a&&touch pwned", "a||b", "(touch pwned)", "{a,b}", "a>out", ">>out", "a<in", "2>&1", "<<EOF",
    "*", "?", "a*", "[a]*", "a?", "-*", "~", "~root", "~/x", "#", "a #b", "#x", "a\nb", "\n",
    "\ntouch pwned", "a\tb", "\t", " ", "  lead", "trail ", "'", "it's", "''", "!", "!!", "a!b",
    "%", "^", "=", "a=b", "-rf", "--", "\\a", "a\\b", "a\\\\b", "\\\\x", "\\$HOME", "\\`echo x`",
    "a\\\nb", "\\\n", "\\\\\\$", "a\\ b", "\x01", "\x7f", "\r", "\xc3\xa9", "\xff", "", "abc",
    "plain-value_1.2", "=ls", "\x81$(touch pwned)", "\xa1\x33", "^aa", "x==ls", "a=b:=ls",
    "!#;touch pwned;#", "\n!#:s/-f/;touch pwned;/",
    "\x8e\xa1"
    "7;touch pwned;#",
    "\x8e\xa1", "\x81\x30\x81\x30",
    "\x81\x30"
    "a\x81\x30$(touch pwned)",
    "a'b$c'd",
    "\x81`touch pwned`\x81\\\x81"
    "x",
    "\xe3\x80\x80",
    "a\xe3\x80\x80"
    "b",
    // refused
    "\\", "a\\", "a\"b", "\"", "\"$(touch pwned)\"", "x\\\\"};

TEST(StraddquotedShell, EachHostileValueArrivesAsOneLiteralWord)
{
  ShellDir dir;
  for (const Fn &fn : kBoth) {
    for (const char *value : kHostile) {
      SCOPED_TRACE(std::string(fn.label) + " value=[" + value + "]");
      char buf[256];
      memset(buf, kSentinel, sizeof buf);
      char *r = fn.add(buf, sizeof buf, "-f", value);
      if (refusal_expected(value)) {
        EXPECT_EQ(r, buf);
        // The fill at the start shows that a refusal stores no terminator either, so `buf` must
        // not be read as a string here.
        EXPECT_EQ(buf[0], kSentinel);
        continue;
      }
      ASSERT_NE(r, buf);
      ASSERT_EQ(*r, '\0');
      std::vector<std::string> expected = {"-f", value};
      EXPECT_EQ(dir.words(buf), expected) << "line: " << buf;
    }
    // A null value must still reach the command as an empty second word, not go missing.
    char buf[16];
    fn.add(buf, sizeof buf, "-f", nullptr);
    std::vector<std::string> expected = {"-f", ""};
    EXPECT_EQ(dir.words(buf), expected) << fn.label << " with a null value";
  }
  EXPECT_TRUE(dir.unchanged()) << "a command or redirection ran";
}

TEST(StraddquotedShell, CutLinesStayOneLiteralPrefix)
{
  ShellDir dir;
  const char *const values[] = {"a$(touch pwned)b", "\\`x`\\$y", "$$$$", "a b\\c;d"};
  for (const Fn &fn : kBoth) {
    for (const char *value : values) {
      // Each byte can double, and " -f ", two quotes and a NUL add 7, so the loop runs through
      // each cut and ends one size past a complete fit.
      for (size_t size = 1; size <= strlen(value) * 2 + 8; ++size) {
        SCOPED_TRACE(std::string(fn.label) + " value=[" + value + "] size=" + std::to_string(size));
        char buf[64];
        char *r = fn.add(buf, size, "-f", value);
        ASSERT_LT(r, buf + size);
        std::vector<std::string> w = dir.words(buf);
        // Fewer than two words are correct at small sizes: " " gives none and " -" gives one.
        ASSERT_LE(w.size(), 2u) << buf;
        if (!w.empty()) {
          // A prefix test, since the name may be cut as well. It also catches a failed run, whose
          // single word "<shell failed>" is no prefix of -f.
          EXPECT_EQ(std::string("-f").compare(0, w[0].size(), w[0]), 0) << buf;
        }
        if (w.size() == 2) {
          EXPECT_EQ(std::string(value).compare(0, w[1].size(), w[1]), 0) << buf;
        }
      }
    }
  }
  EXPECT_TRUE(dir.unchanged()) << "a command or redirection ran";
}

} // namespace

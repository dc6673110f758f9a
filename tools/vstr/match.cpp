// SPDX-License-Identifier: BSD-2-Clause
// vstr match: grep's line selection through the library's pattern cache,
// reading line by line as the input arrives.
#include "vstr.h"

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include <langinfo.h>
#include <locale.h>
#include <regex.h>

namespace vstr {
namespace {

constexpr const char *kHelp = R"~(usage: vstr match [OPTION...] PATTERN [FILE...]
       vstr match [OPTION...] -e PATTERN... [FILE...]

Prints the lines of the files (standard input when none is given, "-" for
standard input) that the POSIX regular expression PATTERN matches, as grep
does. With more than one file each line is preceded by its file name and a
colon. A PATTERN holding newlines stands for one pattern per line.

Input is read line by line as it arrives, so that `tail -f LOG | vstr match
...` shows each line once it is complete; on a terminal, or with
--line-buffered, each selected line is written at once.

Binary input: from the first read of a file that holds a NUL byte on, the
file is binary (as grep takes it): a NUL byte ends a line as a newline does,
and instead of the first line that would be printed vstr prints "FILE:
binary file matches" on standard error and goes on with the next file; -c
and -q work as on text. With -a every byte is text.

Long lines: a line is held whole up to the line limit (1 MiB unless
--line-limit says otherwise); once that many bytes of a line are read
without its end, no more of it is held. It matches when its first bytes
match, or a stretch of as many further on (stretches overlap by half;
patterns without \< \> \b \B \` \', and without -x); it does not when it
lacks the fixed text that every match of the pattern holds. A
selected long line is written as it is read when its first bytes decided,
else read again from a regular file. A long line that neither rule decides,
or that cannot be read again, is reported on standard error and makes the
status 2.

Exit status: 0 when a line was selected, 1 when none was, 2 on an error (a
bad pattern, a file that cannot be read, a long line left undecided, no
memory) even when lines were selected; with -q, 0 as soon as a line is
selected.

Options:
  -e, --regexp=PATTERN      match PATTERN; may be given more than once, and a
                            line is selected when any of them matches; with
                            -e every operand is a FILE
  -E, --extended-regexp     the patterns are extended regular expressions
  -i, --ignore-case         ignore case
  -v, --invert-match        select the lines that do not match
  -x, --line-regexp         select only lines that a pattern matches whole
  -c, --count               print only the count of selected lines, per file
  -q, --quiet               print nothing, and stop at the first selected line
  -n, --line-number         precede each line by its line number and a colon
  -a, --text                read binary input as text: a NUL byte is a byte
  --line-buffered           write each selected line at once
  --line-limit=BYTES        the longest line held whole, in bytes (suffix K,
                            M or G for KiB, MiB, GiB); default 1M
  -h, --help                show this help
)~";

constexpr size_t kReadBlock = 1 << 16;
constexpr size_t kDefaultLimit = 1 << 20;
constexpr size_t kMaxLimit = size_t(1) << 30;

using Count = unsigned long long;

struct Settings {
  std::vector<std::string> patterns;
  int cflags = 0;
  bool invert = false, whole = false, count = false, quiet = false, numbers = false;
  bool names = false;
  bool text = false;            // -a: NUL bytes are text
  size_t limit = kDefaultLimit; // the longest line held whole
  // Bytes that every match of the one pattern holds (see required_literal):
  // a line without them cannot match, and memmem finds them quickly; the
  // library's matcher still decides on every line that holds them, unless
  // the pattern is those bytes and nothing else (literal_only).
  std::string literal;
  bool fold = false; // the literal is lower case and searched without case
  bool literal_only = false;
  // The one pattern may be searched in a run of whole lines at once with
  // REG_NEWLINE, which gives the same lines as matching each line alone (see
  // block_safe); block_cflags are its flags.
  bool block = false;
  int block_cflags = 0;
  // A match in the first bytes of a line is a match of the line (see
  // prefix_safe).
  bool prefix = false;
  // Every ASCII byte of the text is a character of its own (single-byte
  // locales and UTF-8): the literal alone may decide, and the first bytes of
  // a long line may be cut after an ASCII byte.
  bool ascii_chars = true;
  // In C.UTF-8 an ASCII pattern matches ASCII text exactly as it does in
  // the C locale, where glibc's matcher need not decode characters; a run
  // of ASCII lines is matched there (see ascii_locale).
  locale_t ascii_locale = nullptr;
};

// The end of the bracket expression that starts at p[i] ('['), or npos.
size_t bracket_end(const std::string &p, size_t i)
{
  size_t j = i + 1;
  if (j < p.size() && p[j] == '^')
    ++j;
  if (j < p.size() && p[j] == ']') // a ']' first is a member
    ++j;
  while (j < p.size()) {
    if (p[j] == '[' && j + 1 < p.size() &&
        (p[j + 1] == ':' || p[j + 1] == '=' || p[j + 1] == '.')) {
      const size_t close = p.find(std::string{p[j + 1], ']'}, j + 2);
      if (close == std::string::npos)
        return std::string::npos;
      j = close + 2;
      continue;
    }
    if (p[j] == ']')
      return j;
    ++j;
  }
  return std::string::npos;
}

bool is_alnum(unsigned char c)
{
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether a backslash before `c` (ASCII) makes it stand for itself: in an
// extended pattern any punctuation, in a basic one punctuation other than
// the operators \( \) \{ \} \| \+ \? and the anchors \< \> \` \'.
bool escaped_literal(unsigned char c, bool extended)
{
  if (c == 0 || c >= 0x80 || is_alnum(c))
    return false;
  if (extended)
    return c != '<' && c != '>' && c != '`' && c != '\'';
  return std::strchr("(){}|+?<>`'", c) == nullptr;
}

// The longest run of plain characters that every match of `pattern` holds,
// or "" when none is certain. Only characters outside any group or bracket,
// and not under a quantifier, count (an escaped punctuation character counts
// as itself); a pattern with alternation outside groups, or with bytes 0x80
// to 0xFF (a quantifier could follow part of a multibyte character), gives
// "". The characters of `breaks` end a run as an operator does. Reading a
// quantifier or a character as something else only ever drops characters,
// never adds one that a match could lack.
std::string required_literal(const std::string &p, bool extended, const char *breaks)
{
  std::string best, run;
  int depth = 0;
  auto end_run = [&] {
    if (run.size() > best.size())
      best = run;
    run.clear();
  };
  auto quantified = [&] { // the character before a quantifier is not required
    if (!run.empty())
      run.pop_back();
    end_run();
  };
  auto plain = [&](char c) {
    if (depth == 0 && std::strchr(breaks, c) == nullptr)
      run += c;
    else
      end_run();
  };
  for (size_t i = 0; i < p.size(); ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c >= 0x80)
      return "";
    if (c == '[') {
      end_run();
      i = bracket_end(p, i);
      if (i == std::string::npos)
        return "";
    } else if (c == '.' || c == '^' || c == '$') {
      end_run();
    } else if (c == '*') {
      quantified();
    } else if (c == '\\') {
      const auto next = static_cast<unsigned char>(i + 1 < p.size() ? p[i + 1] : '\0');
      ++i;
      if (next >= 0x80)
        return "";
      if (escaped_literal(next, extended)) {
        plain(static_cast<char>(next));
      } else if (extended) {
        end_run(); // \w, \s, \1, \<...
      } else if (next == '(') {
        end_run();
        ++depth;
      } else if (next == ')') {
        end_run();
        if (depth-- == 0)
          return "";
      } else if (next == '|') {
        if (depth == 0)
          return "";
        end_run();
      } else if (next == '{') {
        quantified();
        i = p.find("\\}", i);
        if (i == std::string::npos)
          return "";
        ++i;
      } else if (next == '+' || next == '?') {
        quantified();
      } else {
        end_run(); // a back-reference, an anchor, a class
      }
    } else if (extended && (c == '+' || c == '?')) {
      quantified();
    } else if (extended && c == '{') {
      quantified();
      i = p.find('}', i);
      if (i == std::string::npos)
        return "";
    } else if (extended && c == '(') {
      end_run();
      ++depth;
    } else if (extended && c == ')') {
      end_run();
      if (depth-- == 0)
        return "";
    } else if (extended && c == '|') {
      if (depth == 0)
        return "";
      end_run();
    } else {
      plain(static_cast<char>(c));
    }
  }
  end_run();
  return best;
}

// Whether `p` can stand in a group of an alternation and keep its meaning:
// its groups balance, it holds no back-reference (the groups around the
// patterns would renumber them), and it does not start with a quantifier
// (which would then follow the group's opening).
bool groupable(const std::string &p, bool extended)
{
  if (!p.empty() && (p[0] == '*' || (extended && std::strchr("+?{", p[0]) != nullptr)))
    return false;
  if (!extended && p.size() >= 2 && p[0] == '\\' && std::strchr("{+?", p[1]) != nullptr)
    return false;
  int depth = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const char c = p[i];
    if (c == '[') {
      i = bracket_end(p, i);
      if (i == std::string::npos)
        return false;
    } else if (c == '\\') {
      if (++i >= p.size())
        return false;
      const char next = p[i];
      if (next >= '0' && next <= '9')
        return false;
      if (!extended && next == '(')
        ++depth;
      else if (!extended && next == ')' && depth-- == 0)
        return false;
    } else if (extended && c == '(') {
      ++depth;
    } else if (extended && c == ')' && depth-- == 0) {
      return false;
    }
  }
  return depth == 0;
}

// The patterns as one alternation, when each can be grouped: one search of
// the line instead of one per pattern, with the same lines selected (the
// line matches the alternation exactly when it matches one of them, and
// with -x the longest match at the start is the whole line exactly when one
// of them matches it whole).
std::optional<std::string> alternation(const std::vector<std::string> &patterns, bool extended)
{
  if (patterns.size() < 2)
    return std::nullopt;
  std::string joined;
  for (const std::string &p : patterns) {
    if (!groupable(p, extended))
      return std::nullopt;
    if (!joined.empty())
      joined += extended ? "|" : "\\|";
    joined += extended ? "(" + p + ")" : "\\(" + p + "\\)";
  }
  return joined;
}

// Whether searching a run of lines with REG_NEWLINE finds a match exactly in
// the lines that match alone: REG_NEWLINE keeps '.' and non-matching lists
// off the newline and makes ^ and $ match at it, so what remains is what
// can match a newline all the same: the classes space and cntrl, \s and \W,
// control characters in the pattern (a range could span the newline),
// collating elements and equivalence classes, and the buffer anchors \` \'.
bool block_safe(const std::string &p)
{
  for (const char *bad : {"[:space:]", "[:cntrl:]", "[.", "[=", "\\s", "\\W", "\\`", "\\'"})
    if (p.find(bad) != std::string::npos)
      return false;
  return std::none_of(p.begin(), p.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t'; });
}

// Whether a match found in the first bytes of a line (searched with
// REG_NOTEOL, so that $ does not match where they stop) is a match of the
// whole line: not when the pattern looks at word or buffer edges, which the
// cut would fake.
bool prefix_safe(const std::string &p)
{
  for (const char *bad : {"\\<", "\\>", "\\b", "\\B", "\\`", "\\'"})
    if (p.find(bad) != std::string::npos)
      return false;
  return true;
}

bool utf8()
{
  return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

// How -i lets a lower-cased literal be searched in a lower-cased copy of the
// text. In the C locale only the two ASCII cases of a letter fold onto each
// other. In UTF-8 a few other characters fold onto ASCII letters (the
// Kelvin sign onto k, the long s onto s, the dotted capital I and the
// dotless i onto i), so those three letters are left out of the literal.
// Other locales: no literal.
const char *fold_breaks()
{
  const char *name = std::setlocale(LC_CTYPE, nullptr);
  if (name && (std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0))
    return "";
  if (utf8())
    return "iIkKsS";
  return nullptr;
}

char ascii_lower(char c)
{
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

void bad_pattern(const std::string &pattern, int rc)
{
  regex_t unused{};
  char reason[256];
  regerror(rc, &unused, reason, sizeof reason);
  usage_error(format("bad pattern %s: %s", shown(pattern).c_str(), reason));
}

// Compiles (and caches) each pattern before any input is read, so that a bad
// pattern is reported even for empty input.
void check_patterns(const Settings &s)
{
  for (const std::string &pattern : s.patterns) {
    const int rc = regexec_cached(pattern.c_str(), s.cflags, "", 0, nullptr, 0);
    if (rc != 0 && rc != REG_NOMATCH)
      bad_pattern(pattern, rc);
  }
}

// The C locale, when the locale is C.UTF-8 (in both LC_CTYPE and
// LC_COLLATE), the patterns are ASCII and they compile there as well.
// Made once per run, in main's thread; never freed.
locale_t ascii_twin(const Settings &s)
{
  for (int category : {LC_CTYPE, LC_COLLATE}) {
    const char *name = std::setlocale(category, nullptr);
    if (!name || (std::strcmp(name, "C.UTF-8") != 0 && std::strcmp(name, "C.utf8") != 0))
      return nullptr;
  }
  for (const std::string &p : s.patterns)
    if (std::any_of(p.begin(), p.end(),
                    [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
      return nullptr;
  locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
  if (!c)
    return nullptr;
  const locale_t old = uselocale(c);
  bool ok = true;
  for (const std::string &p : s.patterns) {
    for (int flags : {s.cflags, s.block_cflags}) {
      const int rc = regexec_cached(p.c_str(), flags, "", 0, nullptr, 0);
      ok = ok && (rc == 0 || rc == REG_NOMATCH);
    }
  }
  uselocale(old);
  if (!ok) {
    freelocale(c);
    return nullptr;
  }
  return c;
}

size_t line_limit(const Args &args)
{
  const std::optional<std::string> given = args.value("line-limit");
  if (!given)
    return kDefaultLimit;
  const std::string &v = *given;
  size_t digits = 0;
  while (digits < v.size() && v[digits] >= '0' && v[digits] <= '9')
    ++digits;
  unsigned long long n = 0;
  bool ok = digits > 0 && digits <= 12 && v.size() - digits <= 1;
  for (size_t i = 0; ok && i < digits; ++i)
    n = n * 10 + unsigned(v[i] - '0');
  if (ok && digits < v.size()) {
    const char unit = v[digits];
    ok = unit == 'K' || unit == 'M' || unit == 'G' || unit == 'k';
    n <<= unit == 'G' ? 30 : unit == 'M' ? 20 : 10;
  }
  if (!ok || n == 0 || n > kMaxLimit)
    usage_error(
        format("invalid line limit %s: give a number of bytes from 1 to 1G", shown(v).c_str()));
  return static_cast<size_t>(n);
}

// What the scan of one file says to do next.
enum class Next { kGoOn, kNextFile, kStop };

class Scanner {
public:
  Scanner(const Settings &s, std::string label) : s_(s), label_(std::move(label)) {}

  // Scans the input. kStop once -q has selected a line (stop everything),
  // kNextFile once binary input has a line to print.
  Next scan(Input &in)
  {
    in_ = &in;
    started_ = true;
    // The limit and a read behind it; in long_line, a read behind what
    // follows the line.
    buf_.resize(s_.limit + 2 * kReadBlock + 2);
    size_t have = 0; // bytes of an incomplete line at the front
    for (;;) {
      if (have >= s_.limit) {
        const Next next = long_line(have);
        if (next != Next::kGoOn || at_end_)
          return next;
        if (const Next n = complete(0, have); n != Next::kGoOn)
          return n;
        continue;
      }
      const size_t n = in.read_some(buf_.data() + have, kReadBlock);
      if (n == 0) {
        if (have == 0)
          return Next::kGoOn;
        buf_[have] = '\n'; // a last line without newline is taken as if it had one
        return lines(buf_.data(), buf_.data() + have + 1);
      }
      note_nul(buf_.data() + have, n);
      have += n;
      if (const Next next = complete(have - n, have); next != Next::kGoOn)
        return next;
    }
  }

  bool started() const { return started_; }
  Count selected() const { return selected_; }
  bool trouble() const { return trouble_; }

private:
  // From a read that holds a NUL byte on, the input is binary.
  void note_nul(const char *p, size_t n)
  {
    if (!binary_ && !s_.text && std::memchr(p, '\0', n))
      binary_ = true;
  }

  // The first end of line in [p, end), or null.
  char *find_eol(char *p, char *end) const
  {
    auto *nl = static_cast<char *>(std::memchr(p, '\n', size_t(end - p)));
    if (!binary_)
      return nl;
    auto *nul = static_cast<char *>(std::memchr(p, '\0', size_t((nl ? nl : end) - p)));
    return nul ? nul : nl;
  }

  // The start of the line that holds `at`, not before `from`.
  char *line_start(char *from, char *at) const
  {
    auto *nl = static_cast<char *>(memrchr(from, '\n', size_t(at - from)));
    if (binary_) {
      char *const after = nl ? nl + 1 : from;
      if (auto *nul = static_cast<char *>(memrchr(after, '\0', size_t(at - after))))
        nl = nul;
    }
    return nl ? nl + 1 : from;
  }

  // Scans the complete lines at the front of buf_'s `have` bytes (of which
  // those from `fresh` on are new) and moves the rest to the front.
  Next complete(size_t fresh, size_t &have)
  {
    char *const data = buf_.data();
    char *last = line_start(data + fresh, data + have);
    if (last == data + fresh)
      return Next::kGoOn; // no end of line among the new bytes (the older ones have none)
    const Next next = lines(data, last);
    const size_t whole = size_t(last - data);
    have -= whole;
    offset_ += whole;
    std::memmove(data, last, have);
    return next;
  }

  // The complete lines of [p, end), each ended by an end of line.
  Next lines(char *p, char *const end)
  {
    // The run in the C locale when it is ASCII (see Settings::ascii_locale);
    // the thread's locale is put back however the run ends.
    struct Restore {
      locale_t old = nullptr;
      ~Restore()
      {
        if (old)
          uselocale(old);
      }
    } restore;
    if (s_.ascii_locale && ascii(p, end))
      restore.old = uselocale(s_.ascii_locale);
    return match_lines(p, end);
  }

  static bool ascii(const char *p, const char *end)
  {
    unsigned char any = 0;
    for (; p < end; ++p)
      any |= static_cast<unsigned char>(*p);
    return any < 0x80;
  }

  Next match_lines(char *p, char *const end)
  {
    if (s_.fold && !s_.literal.empty()) {
      folded_.resize(size_t(end - buf_.data()));
      std::transform(buf_.data(), end, folded_.begin(), ascii_lower);
    }
    while (p < end) {
      char *const m = next_match(p, end);
      if (const Next next = unmatched(p, m); next != Next::kGoOn)
        return next;
      if (m == end)
        break;
      char *const nl = find_eol(m, end);
      if (const Next next = line(m, nl, true); next != Next::kGoOn)
        return next;
      p = nl + 1;
    }
    return Next::kGoOn;
  }

  // The start of the first matching line in [p, end), or end.
  char *next_match(char *p, char *const end)
  {
    if (!s_.literal.empty()) {
      // The text searched: the lines, or their lower-cased copy (which
      // copies buf_ from its start).
      const char *hay = s_.fold ? folded_.data() : buf_.data();
      while (p < end) {
        const void *hit =
            memmem(hay + (p - buf_.data()), size_t(end - p), s_.literal.data(), s_.literal.size());
        if (!hit)
          return end;
        char *const at = buf_.data() + (static_cast<const char *>(hit) - hay);
        char *const start = line_start(p, at);
        if (s_.literal_only && !s_.whole)
          return start;
        char *const nl = find_eol(at, end);
        if (test(start, size_t(nl - start), 0))
          return start;
        p = nl + 1;
      }
      return end;
    }
#ifdef REG_STARTEND
    if (s_.block && !binary_) {
      // One search over the lines; the last end of line is left out, so
      // that no empty line seems to follow it.
      regmatch_t m[1] = {};
      m[0].rm_eo = static_cast<regoff_t>(end - 1 - p);
      const int rc = regexec_cached(s_.patterns[0].c_str(), s_.block_cflags, p, 1, m, REG_STARTEND);
      if (rc == REG_NOMATCH)
        return end;
      if (rc == 0)
        return line_start(p, p + m[0].rm_so);
      // Another failure: each line alone, which reports it.
    }
#endif
    while (p < end) {
      char *const nl = find_eol(p, end);
      if (test(p, size_t(nl - p), 0))
        return p;
      p = nl + 1;
    }
    return end;
  }

  // Whether a pattern matches [p, p + len); p[len] is writable (an end of
  // line, or spare room), and left as it was.
  bool test(char *p, size_t len, int eflags)
  {
    const char saved = p[len];
    p[len] = '\0'; // the line as a C string, for the library
    bool hit = false;
    for (const std::string &pattern : s_.patterns) {
      regmatch_t range[1] = {};
      int flags = eflags;
#ifdef REG_STARTEND
      // Match the whole line even when it holds NUL bytes.
      range[0].rm_so = 0;
      range[0].rm_eo = static_cast<regoff_t>(len);
      flags |= REG_STARTEND;
#endif
      const int rc = regexec_cached(pattern.c_str(), s_.cflags, p, 1, range, flags);
      if (rc == 0) {
        // The match is the leftmost-longest one, so a pattern that matches
        // the whole line gives the whole line.
        hit = !s_.whole || (range[0].rm_so == 0 && size_t(range[0].rm_eo) == len);
      } else if (rc != REG_NOMATCH) {
        warn(format("%s: line %llu: the matcher failed (code %d)", label_.c_str(), line_no_ + 1,
                    rc));
        trouble_ = true;
      }
      if (hit)
        break;
    }
    p[len] = saved;
    return hit;
  }

  bool printing() const
  {
    return !s_.count && !s_.quiet;
  }

  // The lines of [p, stop), none of which matches.
  Next unmatched(char *p, char *const stop)
  {
    if (s_.invert && printing()) {
      while (p < stop) {
        char *const nl = find_eol(p, stop);
        if (const Next next = line(p, nl, false); next != Next::kGoOn)
          return next;
        p = nl + 1;
      }
      return Next::kGoOn;
    }
    Count n = Count(std::count(p, stop, '\n'));
    if (binary_)
      n += Count(std::count(p, stop, '\0'));
    line_no_ += n;
    if (s_.invert) {
      selected_ += n;
      if (s_.quiet && n > 0)
        return Next::kStop;
    }
    return Next::kGoOn;
  }

  void put_prefix()
  {
    Output &o = out();
    if (s_.names) {
      o.put(label_);
      o.put(':');
    }
    if (s_.numbers) {
      o.put(std::to_string(line_no_));
      o.put(':');
    }
  }

  Next binary_matches()
  {
    out().flush();
    warn(label_ + ": binary file matches");
    return Next::kNextFile;
  }

  // Counts a line, which `matched` or not, as selected or not: the scan's
  // next step when that settles it, nothing when the line is to be printed.
  std::optional<Next> settle(bool matched)
  {
    if (matched == s_.invert)
      return Next::kGoOn;
    ++selected_;
    if (s_.quiet)
      return Next::kStop;
    if (s_.count)
      return Next::kGoOn;
    if (binary_)
      return binary_matches();
    return std::nullopt;
  }

  // Counts the line [p, nl) and writes it when selected.
  Next line(const char *p, const char *nl, bool matched)
  {
    ++line_no_;
    if (const std::optional<Next> next = settle(matched))
      return *next;
    put_prefix();
    out().put(std::string_view(p, size_t(nl - p)));
    out().put('\n');
    out().end_line();
    return Next::kGoOn;
  }

  // Whether the literal occurs in [p, p + n).
  bool holds_literal(const char *p, size_t n)
  {
    if (s_.fold) {
      folded_.resize(n);
      std::transform(p, p + n, folded_.begin(), ascii_lower);
      p = folded_.data();
    }
    return memmem(p, n, s_.literal.data(), s_.literal.size()) != nullptr;
  }

  // A line longer than the limit, of which buf_ holds the first `have`
  // bytes: decided on its first bytes or on the literal while the rest is
  // read in blocks; leaves in buf_ what follows it. See the help.
  Next long_line(size_t &have)
  {
    enum class Known { kUnknown, kYes, kNo };
    Known known = Known::kUnknown;
    const unsigned long long start = offset_;
    unsigned long long len = have;
    ++line_no_;
    // A match inside a stretch of the line is a match of the line, for the
    // patterns that allow it (see prefix_safe): the first bytes, and then
    // windows of `limit` bytes that overlap by half, matched with
    // REG_NOTBOL and, but for the last, REG_NOTEOL. In UTF-8 a window starts
    // at an ASCII byte and, but for the last, ends after one, so that no
    // character is cut.
    const auto window_matches = [&](size_t from, size_t to, int eflags, bool last) {
      if (!s_.ascii_chars)
        return false;
      if (MB_CUR_MAX > 1) {
        while (from < to && static_cast<unsigned char>(buf_[from]) >= 0x80)
          ++from;
        while (!last && to > from && static_cast<unsigned char>(buf_[to - 1]) >= 0x80)
          --to;
      }
      return to > from && test(buf_.data() + from, to - from, eflags | (last ? 0 : REG_NOTEOL));
    };
    if (s_.prefix && window_matches(0, have, 0, false))
      known = Known::kYes;
    // The literal is looked for in each block and the bytes before it that
    // may start it; one longer than the limit decides nothing here.
    const bool literal = !s_.literal.empty() && s_.literal.size() <= s_.limit;
    bool seen = false;
    const auto look = [&](const char *p, size_t n) {
      if (known != Known::kUnknown || !literal || seen)
        return;
      seen = holds_literal(p, n);
      if (seen && s_.literal_only && !s_.whole)
        known = Known::kYes;
    };
    look(buf_.data(), have);
    if (known == Known::kYes && s_.quiet && !s_.invert) {
      ++selected_;
      return Next::kStop;
    }
    const bool streaming = known == Known::kYes && !s_.invert && printing() && !binary_;
    if (streaming) {
      put_prefix();
      out().put(std::string_view(buf_.data(), have));
    }
    // The rest, block by block. `fill` bytes of the line stay in front of
    // the next block: the window being filled, or the last bytes that may
    // start the literal.
    const size_t keep = literal ? s_.literal.size() - 1 : 0;
    const size_t overlap = std::max(s_.limit / 2, keep);
    const auto hold = [&](size_t fill, size_t n) {
      const size_t k = std::min(n, fill);
      std::memmove(buf_.data(), buf_.data() + fill - k, k);
      return k;
    };
    const auto windows = [&] { return s_.prefix && known == Known::kUnknown; };
    size_t fill = hold(have, windows() ? overlap : keep);
    have = 0;
    bool ended = false;
    for (;;) {
      char *const block = buf_.data() + fill;
      const size_t n = in_->read_some(block, kReadBlock);
      if (n == 0)
        break;
      note_nul(block, n);
      char *const eol = find_eol(block, block + n);
      const size_t part = eol ? size_t(eol - block) : n;
      const size_t before = std::min(keep, fill);
      look(block - before, before + part);
      if (streaming)
        out().put(std::string_view(block, part));
      len += part;
      fill += part;
      if (windows() && (eol || fill >= s_.limit)) {
        if (window_matches(0, fill, REG_NOTBOL, eol != nullptr))
          known = Known::kYes;
        else if (!eol)
          fill = hold(fill, overlap);
      }
      if (eol) {
        have = n - part - 1;
        std::memmove(buf_.data(), eol + 1, have);
        offset_ = start + len + 1;
        ended = true;
        break;
      }
      if (!windows())
        fill = hold(fill, keep);
    }
    // At the end of the input the window ends the line.
    if (!ended && windows() && window_matches(0, fill, REG_NOTBOL, true))
      known = Known::kYes;
    if (!ended) {
      offset_ = start + len;
      at_end_ = true;
    }
    if (known == Known::kUnknown && literal && !seen)
      known = Known::kNo;
    if (known == Known::kUnknown) {
      warn(format("%s: line %llu is longer than the line limit of %zu bytes, and cannot be "
                  "matched (see --line-limit)",
                  label_.c_str(), line_no_, s_.limit));
      trouble_ = true;
      return Next::kGoOn;
    }
    if (const std::optional<Next> next = settle(known == Known::kYes))
      return *next;
    if (!streaming && !in_->seekable()) {
      warn(format("%s: line %llu is selected, but it is longer than the line limit of %zu bytes "
                  "and cannot be read again from this input (see --line-limit)",
                  label_.c_str(), line_no_, s_.limit));
      trouble_ = true;
      return Next::kGoOn;
    }
    if (!streaming) {
      // Read the line again, in the space behind what follows it.
      put_prefix();
      char *const room = buf_.data() + have;
      for (unsigned long long done = 0; done < len;) {
        const size_t want = size_t(std::min<unsigned long long>(kReadBlock, len - done));
        const size_t got = in_->read_at(room, want, start + done);
        if (got == 0)
          break; // the file shrank
        out().put(std::string_view(room, got));
        done += got;
      }
    }
    out().put('\n');
    out().end_line();
    return Next::kGoOn;
  }

  const Settings &s_;
  std::string label_;
  Input *in_ = nullptr;
  std::vector<char> buf_;
  unsigned long long offset_ = 0; // input offset of buf_[0]
  Count line_no_ = 0;
  Count selected_ = 0;
  bool trouble_ = false;
  bool started_ = false; // the input was opened
  bool binary_ = false;
  bool at_end_ = false; // a long line ran to the end of the input
  std::vector<char> folded_;
};

int run_match(const Args &args)
{
  Settings s;
  std::vector<std::string> given = args.values("regexp");
  size_t first_file = 0;
  if (given.empty()) {
    if (args.operands.empty())
      usage_error("no PATTERN given");
    given.push_back(args.operands[0]);
    first_file = 1;
  }
  // A pattern holding newlines is one pattern per line, as grep takes it.
  for (const std::string &g : given) {
    for (size_t start = 0;;) {
      const size_t nl = g.find('\n', start);
      s.patterns.push_back(g.substr(start, nl == std::string::npos ? nl : nl - start));
      if (nl == std::string::npos)
        break;
      start = nl + 1;
    }
  }
  std::vector<std::string> files(args.operands.begin() + first_file, args.operands.end());
  if (files.empty())
    files.push_back("-");
  s.invert = args.has("invert-match");
  s.whole = args.has("line-regexp");
  s.count = args.has("count");
  s.quiet = args.has("quiet");
  s.numbers = args.has("line-number");
  s.text = args.has("text");
  s.limit = line_limit(args);
  s.names = files.size() > 1;
  // -x looks at where the match lies, so it needs the match's offsets.
  s.cflags = s.whole ? 0 : REG_NOSUB;
  if (args.has("ignore-case"))
    s.cflags |= REG_ICASE;
  const bool extended = args.has("extended-regexp");
  if (extended)
    s.cflags |= REG_EXTENDED;
  check_patterns(s);
  if (std::optional<std::string> one = alternation(s.patterns, extended)) {
    const int rc = regexec_cached(one->c_str(), s.cflags, "", 0, nullptr, 0);
    if (rc == 0 || rc == REG_NOMATCH)
      s.patterns = {*one};
  }
  s.ascii_chars = MB_CUR_MAX == 1 || utf8();
  if (s.patterns.size() == 1) {
    const std::string &p = s.patterns[0];
    const char *breaks = (s.cflags & REG_ICASE) ? fold_breaks() : "";
    if (breaks) {
      s.literal = required_literal(p, extended, breaks);
      s.literal_only = !s.literal.empty() && s.literal == p && s.ascii_chars;
      if (s.cflags & REG_ICASE) {
        std::transform(s.literal.begin(), s.literal.end(), s.literal.begin(), ascii_lower);
        s.fold = true;
      }
    }
    s.block_cflags = (s.cflags & ~REG_NOSUB) | REG_NEWLINE;
    if (!s.whole && block_safe(p)) {
      const int rc = regexec_cached(p.c_str(), s.block_cflags, "", 0, nullptr, 0);
      s.block = rc == 0 || rc == REG_NOMATCH;
    }
  }
  s.prefix = !s.whole && std::all_of(s.patterns.begin(), s.patterns.end(), prefix_safe);
  s.ascii_locale = ascii_twin(s);
  out().set_line_buffered(args.has("line-buffered") || stdout_is_terminal());

  Count selected = 0;
  bool trouble = false;
  for (const std::string &file : files) {
    const std::string label = file == "-" ? "(standard input)" : file;
    Scanner scanner(s, label);
    try {
      Input in(file);
      if (scanner.scan(in) == Next::kStop) {
        out().flush();
        return kExitOk; // -q selected a line
      }
    } catch (const Failure &f) {
      if (!f.input)
        throw;
      warn(f.message);
      trouble = true;
      if (!scanner.started())
        continue; // as grep: no count for a file that cannot be opened
    }
    selected += scanner.selected();
    trouble = trouble || scanner.trouble();
    if (s.count && !s.quiet) {
      if (s.names)
        out().put(label + ":");
      out().put(std::to_string(scanner.selected()) + "\n");
      out().end_line();
    }
  }
  if (trouble)
    return kExitUsage;
  return selected > 0 ? kExitOk : kExitFailed;
}

constexpr Option kOptions[] = {
    {'e', "regexp", true},        {'E', "extended-regexp", false}, {'i', "ignore-case", false},
    {'v', "invert-match", false}, {'x', "line-regexp", false},     {'c', "count", false},
    {'q', "quiet", false},        {'n', "line-number", false},     {'a', "text", false},
    {0, "line-buffered", false},  {0, "line-limit", true},
};

constexpr Command kCommands[] = {
    {"match", nullptr, kHelp, kOptions, false, run_match},
};

} // namespace

std::span<const Command> match_commands()
{
  return kCommands;
}

} // namespace vstr

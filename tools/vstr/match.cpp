// SPDX-License-Identifier: BSD-2-Clause
// vstr match: grep's line selection through the library's pattern cache,
// reading line by line as the input arrives.
#include "vstr.h"

#include <algorithm>
#include <clocale>
#include <cstring>
#include <vector>

#include <regex.h>

namespace vstr {
namespace {

constexpr const char *kHelp = R"~(usage: vstr match [-cEinqvx] [--line-buffered] PATTERN [FILE...]
       vstr match [-cEinqvx] [--line-buffered] -e PATTERN... [FILE...]

Prints the lines of the files (standard input when none is given, "-" for
standard input) that the POSIX regular expression PATTERN matches, as grep
does. With more than one file each line is preceded by its file name and a
colon. A PATTERN holding newlines stands for one pattern per line.

Input is read line by line as it arrives, so that `tail -f LOG | vstr match
...` shows each line once it is complete; on a terminal, or with
--line-buffered, each selected line is written at once.

Exit status: 0 when a line was selected, 1 when none was, 2 on an error (a
bad pattern, a file that cannot be read) even when lines were selected; with
-q, 0 as soon as a line is selected.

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
  --line-buffered           write each selected line at once
  -h, --help                show this help
)~";

constexpr size_t kReadBlock = 1 << 16;

using Count = unsigned long long;

struct Settings {
  std::vector<std::string> patterns;
  int cflags = 0;
  bool invert = false, whole = false, count = false, quiet = false, numbers = false;
  bool names = false;
  // Bytes that every match of the one pattern holds (see required_literal):
  // a line without them cannot match, and memmem finds them quickly; the
  // library's matcher still decides on every line that holds them.
  std::string literal;
  bool fold = false; // the literal is lower case and searched without case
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

// The longest run of plain characters that every match of `pattern` holds,
// or "" when none is certain. Only characters outside any group, bracket or
// escape, and not under a quantifier, count; a pattern with alternation
// outside groups, or with bytes 0x80 to 0xFF (a quantifier could follow part
// of a multibyte character), gives "". Reading a quantifier or a character
// as something else only ever drops characters, never adds one that a
// match could lack.
std::string required_literal(const std::string &p, bool extended)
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
      const char next = i + 1 < p.size() ? p[i + 1] : '\0';
      ++i;
      if (extended) {
        end_run(); // an escaped character: a literal or an operator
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
        end_run(); // a literal, a back-reference or an anchor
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
    } else if (depth == 0) {
      run += static_cast<char>(c);
    }
  }
  end_run();
  return best;
}

// Whether -i folds only the two ASCII cases of each letter onto each other,
// so that a lower-cased literal can be searched in a lower-cased copy of the
// text: in the C locale. Other locales fold further characters onto ASCII
// letters (the Kelvin sign onto k, the dotted capital I onto i...).
bool ascii_folding()
{
  const char *name = std::setlocale(LC_CTYPE, nullptr);
  return name && (std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0);
}

char ascii_lower(char c)
{
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Compiles (and caches) each pattern before any input is read, so that a bad
// pattern is reported even for empty input.
void check_patterns(const Settings &s)
{
  for (const std::string &pattern : s.patterns) {
    const int rc = regexec_cached(pattern.c_str(), s.cflags, "", 0, nullptr, 0);
    if (rc != 0 && rc != REG_NOMATCH) {
      regex_t unused{};
      char reason[256];
      regerror(rc, &unused, reason, sizeof reason);
      usage_error(format("bad pattern %s: %s", shown(pattern).c_str(), reason));
    }
  }
}

class Scanner {
public:
  Scanner(const Settings &s, std::string label) : s_(s), label_(std::move(label)) {}

  // Scans the input; false once -q has selected a line (stop everything).
  bool scan(Input &in)
  {
    std::vector<char> buf(kReadBlock + 2);
    size_t have = 0; // bytes of an incomplete line at the front
    for (;;) {
      if (buf.size() - have < kReadBlock / 2 + 2)
        buf.resize(buf.size() * 2); // a long line
      const size_t n = in.read_some(buf.data() + have, buf.size() - 2 - have);
      if (n == 0) {
        if (have > 0) { // a last line without newline is taken as if it had one
          buf[have] = '\n';
          if (!lines(buf.data(), buf.data() + have + 1))
            return false;
        }
        break;
      }
      char *const data = buf.data();
      const auto *nl = static_cast<const char *>(memrchr(data + have, '\n', n));
      have += n;
      if (!nl)
        continue;
      const size_t whole = static_cast<size_t>(nl - data) + 1;
      if (!lines(data, data + whole))
        return false;
      have -= whole;
      std::memmove(data, data + whole, have);
    }
    return true;
  }

  void start() { started_ = true; }
  bool started() const { return started_; }
  Count selected() const { return selected_; }
  bool trouble() const { return trouble_; }

private:
  // The complete lines of [p, end), each ended by a newline.
  bool lines(char *p, char *const end)
  {
    if (s_.literal.empty()) {
      while (p < end) {
        char *nl = static_cast<char *>(std::memchr(p, '\n', size_t(end - p)));
        if (!line(p, nl, test(p, nl)))
          return false;
        p = nl + 1;
      }
      return true;
    }
    // The text searched: the lines, or their lower-cased copy.
    char *const base = p;
    const char *hay = base;
    if (s_.fold) {
      folded_.resize(size_t(end - base));
      std::transform(base, end, folded_.begin(), ascii_lower);
      hay = folded_.data();
    }
    while (p < end) {
      const size_t from = size_t(p - base);
      const void *hit = memmem(hay + from, size_t(end - p), s_.literal.data(), s_.literal.size());
      char *stop = end;
      if (hit) {
        const char *at = base + (static_cast<const char *>(hit) - hay);
        const auto *before = static_cast<const char *>(memrchr(p, '\n', size_t(at - p)));
        stop = before ? const_cast<char *>(before) + 1 : p;
      }
      // No line in [p, stop) holds the literal, so none matches.
      if (s_.invert && !s_.count && !s_.quiet) {
        for (char *q = p; q < stop;) {
          char *nl = static_cast<char *>(std::memchr(q, '\n', size_t(stop - q)));
          if (!line(q, nl, false))
            return false;
          q = nl + 1;
        }
      } else {
        const Count skipped = Count(std::count(p, stop, '\n'));
        line_no_ += skipped;
        if (s_.invert) {
          selected_ += skipped;
          if (s_.quiet && skipped > 0)
            return false;
        }
      }
      if (!hit)
        break;
      char *nl = static_cast<char *>(std::memchr(stop, '\n', size_t(end - stop)));
      if (!line(stop, nl, test(stop, nl)))
        return false;
      p = nl + 1;
    }
    return true;
  }

  // Whether a pattern matches the line [p, nl); *nl is its newline.
  bool test(char *p, char *nl)
  {
    const size_t len = size_t(nl - p);
    *nl = '\0'; // the line as a C string, for the library
    bool hit = false;
    for (const std::string &pattern : s_.patterns) {
      regmatch_t range[1] = {};
      int eflags = 0;
#ifdef REG_STARTEND
      // Match the whole line even when it holds NUL bytes.
      range[0].rm_so = 0;
      range[0].rm_eo = static_cast<regoff_t>(len);
      eflags |= REG_STARTEND;
#endif
      const int rc = regexec_cached(pattern.c_str(), s_.cflags, p, 1, range, eflags);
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
    *nl = '\n';
    return hit;
  }

  // Counts the line [p, nl) and writes it when selected; false once -q has
  // selected a line.
  bool line(const char *p, const char *nl, bool matched)
  {
    ++line_no_;
    if (matched == s_.invert)
      return true;
    ++selected_;
    if (s_.quiet)
      return false;
    if (s_.count)
      return true;
    Output &o = out();
    if (s_.names) {
      o.put(label_);
      o.put(':');
    }
    if (s_.numbers) {
      o.put(std::to_string(line_no_));
      o.put(':');
    }
    o.put(std::string_view(p, size_t(nl - p) + 1));
    o.end_line();
    return true;
  }

  const Settings &s_;
  std::string label_;
  Count line_no_ = 0;
  Count selected_ = 0;
  bool trouble_ = false;
  bool started_ = false; // the input was opened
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
  s.names = files.size() > 1;
  // -x looks at where the match lies, so it needs the match's offsets.
  s.cflags = s.whole ? 0 : REG_NOSUB;
  if (args.has("ignore-case"))
    s.cflags |= REG_ICASE;
  const bool extended = args.has("extended-regexp");
  if (extended)
    s.cflags |= REG_EXTENDED;
  if (s.patterns.size() == 1 && (!(s.cflags & REG_ICASE) || ascii_folding())) {
    s.literal = required_literal(s.patterns[0], extended);
    if (s.cflags & REG_ICASE) {
      std::transform(s.literal.begin(), s.literal.end(), s.literal.begin(), ascii_lower);
      s.fold = true;
    }
  }
  check_patterns(s);
  out().set_line_buffered(args.has("line-buffered") || stdout_is_terminal());

  Count selected = 0;
  bool trouble = false;
  for (const std::string &file : files) {
    const std::string label = file == "-" ? "(standard input)" : file;
    Scanner scanner(s, label);
    try {
      Input in(file);
      scanner.start();
      if (!scanner.scan(in)) {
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
    {'q', "quiet", false},        {'n', "line-number", false},     {0, "line-buffered", false},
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

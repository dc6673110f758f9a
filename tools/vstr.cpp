// SPDX-License-Identifier: BSD-2-Clause
// vstr: the command-line front end to libvemox-string.
//
// Every conversion is done by the library, through its public C header; the
// tool reads the input, cuts it into pieces that the library's fixed limits
// accept, sizes the output buffers from the input (growing and retrying where
// a function reports a cut result) and prints. Output is collected in memory
// and written only after the whole conversion has succeeded, so a failed
// conversion prints nothing on standard output.
//
// Exit status: 0 success; 1 a conversion failed (or `match` found nothing);
// 2 a usage error or an input/output error.

#include <vemox-string.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <clocale>
#include <cctype>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <regex.h>
#include <unistd.h>

#ifndef VSTR_VERSION
#define VSTR_VERSION "unknown"
#endif

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Thrown to end the program: the message (if any) goes to stderr as
// "vstr: <message>", the status becomes the exit status.
struct Failure {
  int status;
  std::string message;
};

// printf-style formatting into a std::string, through the library's string
// buffer: the text starts in the storage on this stack frame and moves to the
// heap only when it is longer.
__attribute__((format(printf, 1, 2))) std::string format(const char *fmt, ...)
{
  alignas(sbuf) char storage[256];
  sbuf *sb = nullptr;
  sbuf_init_buf(&sb, storage, sizeof storage);
  va_list ap;
  va_start(ap, fmt);
  sbuf_vprintf(sb, fmt, ap);
  va_end(ap);
  std::string text(sbuf_str(sb), sbuf_len(sb));
  sbuf_free(sb);
  return text;
}

[[noreturn]] void fail(std::string message)
{
  throw Failure{kExitFailed, std::move(message)};
}

[[noreturn]] void usage_error(std::string message)
{
  throw Failure{kExitUsage, std::move(message)};
}

[[noreturn]] void io_error(std::string message)
{
  throw Failure{kExitUsage, std::move(message)};
}

// A library call returned something its contract rules out for the arguments
// the tool passed: a fault in the library or in the tool.
[[noreturn]] void internal_error(const char *what)
{
  throw Failure{kExitFailed, format("internal error: %s", what)};
}

// ---------------------------------------------------------------------------
// Input and output

std::string read_fd(int fd, const std::string &name)
{
  std::string data;
  std::vector<char> chunk(1 << 16);
  for (;;) {
    ssize_t n = read(fd, chunk.data(), chunk.size());
    if (n > 0) {
      data.append(chunk.data(), static_cast<size_t>(n));
    } else if (n == 0) {
      return data;
    } else if (errno != EINTR) {
      io_error(format("cannot read %s: %s", name.c_str(), std::strerror(errno)));
    }
  }
}

// The whole of a file, or of standard input for "-".
std::string read_input(const std::string &path)
{
  if (path == "-")
    return read_fd(STDIN_FILENO, "standard input");
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    io_error(format("cannot open '%s': %s", path.c_str(), std::strerror(errno)));
  std::string quoted = "'" + path + "'";
  std::string data;
  try {
    data = read_fd(fd, quoted);
  } catch (...) {
    close(fd);
    throw;
  }
  close(fd);
  return data;
}

void write_out(std::string_view text)
{
  const char *p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = write(STDOUT_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      io_error(format("cannot write to standard output: %s", std::strerror(errno)));
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

bool stdout_is_terminal()
{
  return isatty(STDOUT_FILENO) == 1;
}

std::string join(const std::vector<std::string> &parts, std::string_view sep)
{
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0)
      out += sep;
    out += parts[i];
  }
  return out;
}

// Shows a piece of user text in a message: quoted, cut when long.
std::string shown(std::string_view text)
{
  constexpr size_t kMax = 40;
  if (text.size() <= kMax)
    return "'" + std::string(text) + "'";
  return "'" + std::string(text.substr(0, kMax)) + "...'";
}

// ---------------------------------------------------------------------------
// Command lines

struct Option {
  char short_name;       // 0: none
  const char *long_name; // without the leading "--"
  bool takes_value;
};

struct Args {
  std::vector<std::pair<std::string, std::string>> given; // long name, value
  std::vector<std::string> operands;

  bool has(std::string_view name) const
  {
    return std::any_of(given.begin(), given.end(), [&](const auto &g) { return g.first == name; });
  }
  // The value of the last occurrence.
  std::optional<std::string> value(std::string_view name) const
  {
    for (auto it = given.rbegin(); it != given.rend(); ++it)
      if (it->first == name)
        return it->second;
    return std::nullopt;
  }
};

struct Command {
  const char *family; // first word: "b32"
  const char *action; // second word: "encode", or nullptr
  std::vector<Option> options;
  // Options are taken only before the first operand (for `quote`, whose
  // operands are option-like names such as -f).
  bool options_first;
  std::string (*run)(const Args &);
};

// Help texts, one per family; `vstr FAMILY --help` and `vstr FAMILY ACTION
// --help` print the same.
struct Help {
  const char *family;
  const char *text;
};

const Help kHelp[] = {
    {"b32", R"~(usage: vstr b32 encode [FILE]
       vstr b32 decode [--raw] [FILE]

Base32 of RFC 4648, written in lower case without "=" padding.

  encode   read bytes and print their Base32 text on one line
  decode   read Base32 text and write the bytes it spells; letter case, "="
           padding, white space and every other byte that is not a Base32
           character are skipped, and the digits 0 and 1 read as o and l

FILE is read instead of standard input ("-" is standard input). Input may be
of any length. A decode fails when the count of Base32 characters leaves 1, 3
or 6 over a multiple of 8, which no whole number of bytes can give.

Options:
  --raw        write the decoded bytes even when standard output is a
               terminal (there they are otherwise shown as hexadecimal)
  -h, --help   show this help
)~"},
    {"hex", R"~(usage: vstr hex dump [-s SEP] [FILE]
       vstr hex encode [FILE]
       vstr hex decode [-s SEP] [--raw] [FILE]

Hexadecimal text, two lower-case digits per byte.

  dump     print the bytes as digit pairs with SEP between them (default: a
           blank), on one line
  encode   print the bytes as digit pairs without separators, on one line
  decode   read digit pairs (either case) and write the bytes they spell;
           white space, and with -s every occurrence of SEP, is skipped; any
           other character, or an odd number of digits, is an error

FILE is read instead of standard input ("-" is standard input). Input may be
of any length.

Options:
  -s, --sep=SEP   the separator between bytes (dump) or to skip (decode)
  --raw           write the decoded bytes even when standard output is a
                  terminal (there they are otherwise shown as hexadecimal)
  -h, --help      show this help
)~"},
    {"dns", R"~(usage: vstr dns encode [-s SEP] [--raw] NAME...
       vstr dns decode [-s SEP] [--raw] [HEX...]

Domain names in the label form of RFC 1035, with message compression.

  encode   the NAME arguments are joined with SEP (default: a blank) into
           one text, which is cut at every SEP into dotted names; they are
           encoded one after another, each later name compressed against the
           first one, and printed as hexadecimal (with --raw: as wire bytes).
           An empty name encodes as a single zero byte; a trailing dot adds
           nothing. A label may hold at most 63 bytes, a name at most 1023.
  decode   the encoded names, given as hexadecimal in the HEX arguments or on
           standard input (with --raw: wire bytes on standard input), are
           printed as dotted names with SEP (default: a blank) between them;
           empty names print nothing

Options:
  -s, --sep=SEP   separator between names
  --raw           encode: write wire bytes; decode: read wire bytes
  -h, --help      show this help
)~"},
    {"split", R"~(usage: vstr split [-d DELIMS] [--trim] [--unique] [TEXT...]

Splits the text at every character of DELIMS (default: a comma) and prints
one field per line. Two delimiters in a row, and a delimiter at either end,
give an empty field.

The text is the TEXT arguments joined by blanks or, without them, standard
input with one final newline removed.

Options:
  -d, --delims=DELIMS   the delimiter characters
  --trim                remove white space at both ends of each field
  --unique              print each distinct field once, at its first place
  -h, --help            show this help
)~"},
    {"tokens", R"~(usage: vstr tokens [TEXT...]

Cuts the text at blanks (spaces and tabs) and prints one token per line. Each
blank ends one token, so a run of blanks gives empty tokens between them;
blanks at the start are skipped.

The text is the TEXT arguments joined by blanks or, without them, standard
input with one final newline removed.

Options:
  -h, --help   show this help
)~"},
    {"fields", R"~(usage: vstr fields --escaped [-d DELIMS] [TEXT...]
       vstr fields --quoted [-d DELIMS] [-q QUOTES] [TEXT...]

Splits the text at the characters of DELIMS (default: a comma) and prints one
field per line, like `split`, except where a delimiter is protected:

  --escaped   a delimiter right after a backslash does not split
  --quoted    a delimiter inside a stretch opened and closed by the same
              character of QUOTES (default: double quote and apostrophe)
              does not split

Backslashes and quotes stay in the fields. The text is the TEXT arguments
joined by blanks or, without them, standard input with one final newline
removed.

Options:
  -d, --delims=DELIMS   the delimiter characters
  -q, --quotes=QUOTES   the quote characters (with --quoted)
  -h, --help            show this help
)~"},
    {"quote", R"~(usage: vstr quote [--always] NAME VALUE [NAME VALUE]...

Prints a command line built from the NAME and VALUE pairs: for each pair a
blank, the name, a blank and the value, so that a POSIX shell reads each
value back as one word equal to it. A value that is empty or holds a blank,
tab, newline or one of " ' ; | & ( ) [ ] { } < > * ? # ~ ! $ ` \ is put in
double quotes, with a backslash before each $, ` and \; with --always every
value is. A value holding a double quote, or ending in a backslash, cannot
be quoted this way and is an error. Names are copied as they are.

Options are recognised only before the first NAME, so names may start with a
hyphen (vstr quote -f 'a b').

Options:
  --always     quote every value
  -h, --help   show this help
)~"},
    {"escape", R"~(usage: vstr escape --codec=CODEC [TEXT...]

Escapes the text with backslash codes and prints it.

Codecs:
  c           backslash, double quote and apostrophe get a backslash before
              them; control characters except tab become a backslash and the
              byte plus 100 (newline gives \n, 0x01 gives \e)
  set:CHARS   every character of CHARS gets a backslash before it
  newline     a newline becomes \n, and backslashes right before an n or a
              newline are doubled, so that unescape --codec=newline gives
              the text back
  cap         the escapes of a capability database: \b \t \n \f \r, \e for
              escape (0x1B), \c for a colon, \\ \^, and ^X for control-X

The text is the TEXT arguments joined by blanks or, without them, standard
input with one final newline removed. It may not hold a NUL byte.

Options:
  --codec=CODEC   the codec (required)
  -h, --help      show this help
)~"},
    {"unescape", R"~(usage: vstr unescape --codec=CODEC [TEXT...]

Undoes backslash codes in the text and prints it.

Codecs:
  letters   a backslash and a lower-case letter give the letter's code minus
            100 (\n gives 0x0A, \d gives 0x00, \e gives 0x01); a backslash
            and any other character give that character
  c         \n, \t and \r give newline, tab and carriage return; a backslash
            and any other character give that character
  newline   a run of backslashes before an n is halved, and then stands for
            a newline when it was odd (\n gives a newline, \\n a literal
            \n); nothing else changes
  tabs      the same for t and the tab

The text is the TEXT arguments joined by blanks or, without them, standard
input with one final newline removed. It may not hold a NUL byte.

Options:
  --codec=CODEC   the codec (required)
  -h, --help      show this help
)~"},
    {"printable", R"~(usage: vstr printable [TEXT...]

Prints the text with every byte outside the printable characters shown as a
full stop. Each byte is first reduced to its low seven bits, so 0xC1 shows as
A.

The text is the TEXT arguments joined by blanks or, without them, standard
input with one final newline removed; it may hold any bytes.

Options:
  -h, --help   show this help
)~"},
    {"lower", R"~(usage: vstr lower [TEXT...]
       vstr upper [TEXT...]

Prints the text with its letters in lower (upper) case. Only the letters of
ASCII change; the bytes 0x80 to 0xFF stay as they are.

The text is the TEXT arguments joined by blanks or, without them, standard
input with one final newline removed; it may hold any bytes.

Options:
  -h, --help   show this help
)~"},
    {"match", R"~(usage: vstr match [-i] [-E] [-n] PATTERN [FILE...]

Prints the lines of the files (standard input when none is given, "-" for
standard input) that the POSIX regular expression PATTERN matches. With more
than one file each line is preceded by its file name and a colon.

Exit status: 0 when a line matched, 1 when none did, 2 on an error (a bad
pattern, a file that cannot be read).

Options:
  -i, --ignore-case        ignore case
  -E, --extended-regexp    PATTERN is an extended regular expression
  -n, --line-number        precede each line by its line number and a colon
  -h, --help               show this help
)~"},
    {"version", R"~(usage: vstr version

Prints the build record of the library that vstr runs with: its banner, and
its two identification strings (the lines that start with "@(#)").

Options:
  -h, --help   show this help
)~"},
};

constexpr const char *kToolHelp = R"~(usage: vstr COMMAND [OPTIONS] [ARGUMENTS]

String conversions of libvemox-string from the command line.

Commands:
  b32 encode|decode                 Base32 (RFC 4648, lower case)
  hex dump|encode|decode            hexadecimal text
  dns encode|decode                 RFC 1035 domain names
  split                             split at delimiter characters
  tokens                            cut at blanks
  fields --escaped|--quoted         split, honouring backslashes or quotes
  quote                             quote NAME VALUE pairs for a command line
  escape --codec=CODEC              backslash escapes
  unescape --codec=CODEC            undo backslash escapes
  printable                         show non-printable bytes as full stops
  lower, upper                      change letter case
  match PATTERN [FILE...]           print matching lines
  version                           the library's build record

Run "vstr COMMAND --help" for the details of a command.

Exit status: 0 success; 1 a conversion failed (or match found nothing);
2 a usage error or an input/output error.

Options:
  -h, --help   show this help
  --version    show the versions of vstr and of the library
)~";

const char *help_for(std::string_view family)
{
  if (family == "upper")
    family = "lower";
  for (const auto &h : kHelp)
    if (family == h.family)
      return h.text;
  return nullptr;
}

std::string command_name(const Command &cmd)
{
  std::string name = cmd.family;
  if (cmd.action) {
    name += ' ';
    name += cmd.action;
  }
  return name;
}

// Parses argv[first..] for `cmd`. Short options may be bundled (-in) and take
// their value attached or as the next word; long options take it after "=" or
// as the next word; "--" ends the options. "--help" prints the help and ends.
Args parse_args(const Command &cmd, int argc, char **argv, int first)
{
  Args args;
  const std::string name = command_name(cmd);
  auto bad = [&](const std::string &what) -> void {
    usage_error(format("%s: %s (see 'vstr %s --help')", name.c_str(), what.c_str(), cmd.family));
  };
  bool options_done = false;
  for (int i = first; i < argc; ++i) {
    std::string arg = argv[i];
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      args.operands.push_back(arg);
      if (cmd.options_first)
        options_done = true;
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      write_out(help_for(cmd.family));
      throw Failure{0, ""};
    }
    if (arg.compare(0, 2, "--") == 0) {
      std::string key = arg.substr(2);
      std::optional<std::string> value;
      if (auto eq = key.find('='); eq != std::string::npos) {
        value = key.substr(eq + 1);
        key.resize(eq);
      }
      const Option *opt = nullptr;
      for (const auto &o : cmd.options)
        if (key == o.long_name)
          opt = &o;
      if (!opt) {
        if (cmd.options_first) {
          args.operands.push_back(arg);
          options_done = true;
          continue;
        }
        bad("unknown option '--" + key + "'");
      }
      if (opt->takes_value && !value) {
        if (i + 1 >= argc)
          bad("option '--" + key + "' needs a value");
        value = argv[++i];
      }
      if (!opt->takes_value && value)
        bad("option '--" + key + "' takes no value");
      args.given.emplace_back(opt->long_name, value.value_or(""));
      continue;
    }
    // A cluster of short options.
    for (size_t k = 1; k < arg.size(); ++k) {
      const Option *opt = nullptr;
      for (const auto &o : cmd.options)
        if (o.short_name != 0 && o.short_name == arg[k])
          opt = &o;
      if (!opt) {
        if (cmd.options_first && k == 1) {
          args.operands.push_back(arg);
          options_done = true;
          break;
        }
        bad(format("unknown option '-%c'", arg[k]));
      }
      if (!opt->takes_value) {
        args.given.emplace_back(opt->long_name, "");
        continue;
      }
      std::string value;
      if (k + 1 < arg.size()) {
        value = arg.substr(k + 1);
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        bad(format("option '-%c' needs a value", arg[k]));
      }
      args.given.emplace_back(opt->long_name, value);
      break;
    }
  }
  return args;
}

// At most one FILE operand; "-" (the default) is standard input.
std::string file_operand(const Args &args, const char *cmd)
{
  if (args.operands.size() > 1)
    usage_error(format("%s: only one FILE may be given (see 'vstr %s --help')", cmd, cmd));
  return args.operands.empty() ? "-" : args.operands[0];
}

void no_operands(const Args &args, const char *cmd)
{
  if (!args.operands.empty())
    usage_error(format("%s: unexpected argument %s (see 'vstr %s --help')", cmd,
                       shown(args.operands[0]).c_str(), cmd));
}

// The text of the text commands: the operands joined by blanks, or standard
// input without its final newline.
std::string text_input(const Args &args)
{
  if (!args.operands.empty())
    return join(args.operands, " ");
  std::string text = read_input("-");
  if (!text.empty() && text.back() == '\n')
    text.pop_back();
  return text;
}

// The string functions stop at a NUL byte; rather than quietly working on
// part of the input, refuse it.
void require_no_nul(const std::string &text, const char *cmd)
{
  if (auto at = text.find('\0'); at != std::string::npos)
    fail(format("%s: the text holds a NUL byte at offset %zu", cmd, at));
}

// ---------------------------------------------------------------------------
// Hexadecimal text

// The dump of `data` with `sep` between bytes (none for a null sep). The
// library's dump area holds 1023 characters, so the data goes in chunks whose
// dump fits, and the separators between chunks are written here.
std::string hex_dump(std::string_view data, const char *sep)
{
  constexpr size_t kArea = 1023;
  const size_t s = sep ? std::strlen(sep) : 0;
  const size_t per_chunk = (kArea + s) / (2 + s); // 2n + (n-1)s <= 1023, n >= 1
  std::string out;
  out.reserve(data.size() * (2 + s));
  for (size_t off = 0; off < data.size(); off += per_chunk) {
    const size_t n = std::min(per_chunk, data.size() - off);
    if (off > 0 && sep)
      out += sep;
    const char *piece = stream_bin2ascii_sep(data.data() + off, n, sep);
    const size_t len = std::strlen(piece);
    if (len != 2 * n + (n - 1) * s)
      internal_error("stream_bin2ascii_sep cut a dump that fits its area");
    out.append(piece, len);
  }
  return out;
}

bool is_hex_digit(unsigned char c)
{
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_white(unsigned char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Hexadecimal text to bytes: white space and occurrences of `sep` (when
// non-empty) are skipped, anything else must be a digit, and the digits must
// pair up. `what` names the input in messages.
std::string hex_parse(std::string_view text, std::string_view sep, const char *cmd,
                      const char *what)
{
  std::string digits;
  digits.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!sep.empty() && text.substr(i, sep.size()) == sep) {
      i += sep.size();
    } else if (is_white(c)) {
      ++i;
    } else if (is_hex_digit(c)) {
      digits += static_cast<char>(c);
      ++i;
    } else {
      std::string ch = std::isprint(c) ? format("'%c'", c) : format("byte 0x%02x", c);
      fail(format("%s: %s at offset %zu of %s is not a hexadecimal digit", cmd, ch.c_str(), i,
                  what));
    }
  }
  if (digits.size() % 2 != 0)
    fail(
        format("%s: %s holds an odd number of hexadecimal digits (%zu)", cmd, what, digits.size()));
  // The library's converter wants a NUL-terminated text; convert in slices.
  constexpr size_t kSlice = 1 << 16; // digits, even
  std::string bytes(digits.size() / 2, '\0');
  std::string slice;
  for (size_t off = 0; off < digits.size(); off += kSlice) {
    slice.assign(digits, off, kSlice);
    size_t buflen = slice.size() / 2;
    int got = stream_hex_ascii2bin(bytes.data() + off / 2, &buflen, slice.c_str());
    if (got < 0 || static_cast<size_t>(got) != slice.size() / 2 || buflen != slice.size() / 2)
      internal_error("stream_hex_ascii2bin converted a different number of bytes");
  }
  return bytes;
}

// Decoded bytes: as they are when stdout is not a terminal or --raw is given,
// otherwise as one line of hexadecimal.
std::string binary_output(std::string bytes, bool raw)
{
  if (raw || !stdout_is_terminal())
    return bytes;
  std::string text = hex_dump(bytes, nullptr);
  if (!text.empty())
    text += '\n';
  return text;
}

std::string run_hex_dump(const Args &args)
{
  const std::string data = read_input(file_operand(args, "hex dump"));
  const std::string sep = args.value("sep").value_or(" ");
  std::string out = hex_dump(data, sep.c_str());
  if (!out.empty())
    out += '\n';
  return out;
}

std::string run_hex_encode(const Args &args)
{
  const std::string data = read_input(file_operand(args, "hex encode"));
  std::string out = hex_dump(data, nullptr);
  if (!out.empty())
    out += '\n';
  return out;
}

std::string run_hex_decode(const Args &args)
{
  const std::string path = file_operand(args, "hex decode");
  const std::string text = read_input(path);
  const std::string what = path == "-" ? "the input" : "'" + path + "'";
  return binary_output(hex_parse(text, args.value("sep").value_or(""), "hex decode", what.c_str()),
                       args.has("raw"));
}

// ---------------------------------------------------------------------------
// Base32

bool is_base32(unsigned char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '7');
}

std::string run_b32_encode(const Args &args)
{
  const std::string data = read_input(file_operand(args, "b32 encode"));
  // Whole groups of 5 bytes per call, so that the pieces join seamlessly.
  constexpr size_t kChunk = 5 * 8192;
  std::string out;
  out.reserve(data.size() / 5 * 8 + 9);
  std::vector<char> piece(kChunk / 5 * 8);
  for (size_t off = 0; off < data.size(); off += kChunk) {
    const size_t n = std::min(kChunk, data.size() - off);
    const size_t want = (8 * n + 4) / 5;
    int got = string_encode32(data.data() + off, n, piece.data(), piece.size());
    if (got <= 0 || static_cast<size_t>(got) != want)
      internal_error("string_encode32 wrote a different number of characters");
    out.append(piece.data(), want);
  }
  if (!out.empty())
    out += '\n';
  return out;
}

std::string run_b32_decode(const Args &args)
{
  const std::string text = read_input(file_operand(args, "b32 decode"));
  // Each call gets a slice of the text holding a whole number of groups of 8
  // Base32 characters (the rest of the slice is skipped by the library), and
  // the last call what is left. Only the last can fail for its length.
  constexpr size_t kGroups = 8192;
  std::string out;
  out.reserve(text.size() / 8 * 5 + 5);
  std::vector<char> piece(kGroups * 5);
  size_t start = 0; // start of the current slice
  size_t count = 0; // Base32 characters in it
  size_t total = 0; // Base32 characters before it
  size_t group = 0; // offset of the first character of the current group
  auto decode_slice = [&](size_t end) {
    const size_t want = count * 5 / 8;
    errno = 0;
    int got = string_decode32(text.data() + start, end - start, piece.data(), piece.size());
    if (got == 0 && errno == EINVAL) {
      fail(format("b32 decode: bad Base32 length: the input holds %zu Base32 characters, and "
                  "its last group of %zu (from offset %zu) cannot end on a whole byte",
                  total + count, count % 8, group));
    }
    if (got < 0 || static_cast<size_t>(got) != want)
      internal_error("string_decode32 wrote a different number of bytes");
    out.append(piece.data(), want);
    total += count;
    start = end;
    count = 0;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    if (!is_base32(static_cast<unsigned char>(text[i])))
      continue;
    if (count % 8 == 0)
      group = i;
    if (++count == kGroups * 8)
      decode_slice(i + 1);
  }
  if (count > 0)
    decode_slice(text.size());
  return binary_output(std::move(out), args.has("raw"));
}

// ---------------------------------------------------------------------------
// RFC 1035 names

// The library's rule for cutting the names text: at every occurrence of the
// separator; a trailing separator adds no empty name.
std::vector<std::string> split_names(const std::string &text, const std::string &sep)
{
  std::vector<std::string> names;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t hit = text.find(sep, pos);
    if (hit == std::string::npos) {
      names.push_back(text.substr(pos));
      break;
    }
    names.push_back(text.substr(pos, hit - pos));
    pos = hit + sep.size();
  }
  return names;
}

// Encodes the names with string_encode_rfc1035_buffer into an area that
// grows as needed, so that the size of the run is not limited by the
// library's 1024-byte area; a name that the library refuses is reported with
// its place. The bytes are those string_encode_rfc1035 gives when they fit.
std::string encode_names_unbounded(const std::string &text, const std::string &sep)
{
  constexpr size_t kMaxName = 1023; // the longest name string_encode_rfc1035 takes
  const std::vector<std::string> names = split_names(text, sep);
  std::vector<unsigned char> area(1024);
  uint64_t used = 0;
  for (size_t k = 0; k < names.size(); ++k) {
    const std::string &name = names[k];
    if (name.size() > kMaxName)
      fail(format("dns encode: name %zu (%s) is %zu bytes long; a name may have at most %zu", k + 1,
                  shown(name).c_str(), name.size(), kMaxName));
    size_t label = 0, from = 0;
    while (from <= name.size()) {
      size_t dot = name.find('.', from);
      size_t len = (dot == std::string::npos ? name.size() : dot) - from;
      ++label;
      if (len > 63)
        fail(format("dns encode: label %zu of name %zu (%s) is %zu bytes long; a label may "
                    "have at most 63",
                    label, k + 1, shown(name).c_str(), len));
      if (dot == std::string::npos)
        break;
      from = dot + 1;
    }
    // The uncompressed name needs at most its length plus two bytes.
    if (area.size() - used < name.size() + 2)
      area.resize(std::max(area.size() * 2, static_cast<size_t>(used) + name.size() + 2));
    errno = 0;
    if (string_encode_rfc1035_buffer(area.data(), area.size(), &used, name.c_str()) != 1)
      internal_error("string_encode_rfc1035_buffer refused a name that fits");
  }
  return std::string(reinterpret_cast<const char *>(area.data()), static_cast<size_t>(used));
}

std::string run_dns_encode(const Args &args)
{
  if (args.operands.empty())
    usage_error("dns encode: no NAME given (see 'vstr dns --help')");
  const std::string sep = args.value("sep").value_or(" ");
  if (sep.empty())
    usage_error("dns encode: the separator may not be empty");
  const std::string text = join(args.operands, sep);
  std::string wire;
  uint32_t length = 0;
  errno = 0;
  if (const unsigned char *p = string_encode_rfc1035(text.c_str(), sep.c_str(), &length))
    wire.assign(reinterpret_cast<const char *>(p), length);
  else
    wire = encode_names_unbounded(text, sep); // too large for the area, or a bad name
  if (args.has("raw"))
    return wire;
  return hex_dump(wire, nullptr) + "\n";
}

// Where each name of an encoded run lies, read as the library's decoder reads
// it; used after the decoder refused the data, to say why and where, and to
// decode runs whose text is longer than the decoder's area.
struct WireName {
  size_t start = 0;     // offset of its first byte
  size_t end = 0;       // one past its zero byte or pointer
  bool pointer = false; // it ends in a compression pointer
  size_t target = 0;    // where that pointer points
};

struct WireScan {
  std::vector<WireName> names;
  std::string error;   // empty: well formed
  size_t text_len = 0; // length of the decoded text
};

WireScan scan_wire(const unsigned char *d, size_t n, size_t sep_len)
{
  // The decoder follows at most this many pointers in a row.
  constexpr size_t kMaxPointerRun = 16;
  WireScan scan;
  size_t r = 0; // loop invariant: r < n
  while (r < n) {
    WireName name;
    name.start = r;
    const size_t k = scan.names.size() + 1;
    bool following = false;
    size_t resume = 0, labels = 0, steps = 0, run = 0;
    for (;;) {
      if (++steps > n) {
        scan.error = format("name %zu: the compression pointer at offset %zu leads into a loop", k,
                            name.end - 2);
        return scan;
      }
      if (d[r] & 0xC0) {
        if (r + 1 >= n) {
          scan.error = format("name %zu: the compression pointer at offset %zu lacks its "
                              "second byte",
                              k, r);
          return scan;
        }
        const size_t t = (static_cast<size_t>(d[r] & 0x3F) << 8) | d[r + 1];
        if (t >= r) {
          scan.error = format("name %zu: the compression pointer at offset %zu points to "
                              "offset %zu, which is not before it",
                              k, r, t);
          return scan;
        }
        if (++run > kMaxPointerRun) {
          scan.error = format("name %zu: more than %zu compression pointers in a row, the "
                              "last at offset %zu",
                              k, kMaxPointerRun, r);
          return scan;
        }
        if (!following) {
          following = true;
          resume = r + 2;
          name.pointer = true;
          name.target = t;
          name.end = r + 2;
        }
        r = t;
        continue;
      }
      run = 0;
      const size_t len = d[r];
      if (len == 0) {
        if (!following)
          name.end = r + 1;
        r = following ? resume : r + 1;
        break;
      }
      if (r + 1 + len >= n) {
        scan.error = format("name %zu: the label at offset %zu (length %zu) runs past the end "
                            "of the data (%zu bytes)",
                            k, r, len, n);
        return scan;
      }
      scan.text_len += labels > 0 ? len + 1 : scan.text_len == 0 ? len : len + sep_len;
      ++labels;
      r += 1 + len;
    }
    scan.names.push_back(name);
  }
  return scan;
}

// The library's decoder, on bytes the scan found well formed.
std::optional<std::string> decode_names(const std::string &wire, const char *sep)
{
  errno = 0;
  const char *text = string_decode_rfc1035(wire.data(), wire.size(), sep);
  if (!text)
    return std::nullopt;
  return std::string(text);
}

// Decodes a well-formed run whose text exceeds the decoder's 1023
// characters, one name at a time: each later name is decoded behind a copy
// of the first name, into which its compression pointer may point, and the
// first name's text is then taken off the front.
std::string decode_names_unbounded(const std::string &wire, const WireScan &scan,
                                   const std::string &sep)
{
  const WireName &first = scan.names.front();
  const std::string head = wire.substr(0, first.end);
  std::optional<std::string> head_text = decode_names(head, sep.c_str());
  if (!head_text)
    fail("dns decode: name 1 alone decodes to more than 1023 characters");
  std::vector<std::string> texts;
  if (!head_text->empty())
    texts.push_back(*head_text);
  for (size_t k = 1; k < scan.names.size(); ++k) {
    const WireName &name = scan.names[k];
    if (name.pointer && name.target >= first.end)
      fail(format("dns decode: the names decode to more than 1023 characters, and name %zu "
                  "points behind name 1, so they cannot be decoded one at a time",
                  k + 1));
    std::string both = head + wire.substr(name.start, name.end - name.start);
    std::optional<std::string> text = decode_names(both, sep.c_str());
    if (!text)
      fail(format("dns decode: name %zu and name 1 together decode to more than 1023 "
                  "characters",
                  k + 1));
    std::string own;
    if (head_text->empty()) {
      own = *text;
    } else if (*text != *head_text) {
      if (text->compare(0, head_text->size() + sep.size(), *head_text + sep) != 0)
        internal_error("a name decoded behind the first name does not follow its text");
      own = text->substr(head_text->size() + sep.size());
    }
    if (!own.empty())
      texts.push_back(own);
  }
  return join(texts, sep);
}

std::string run_dns_decode(const Args &args)
{
  const std::optional<std::string> sep_arg = args.value("sep");
  const std::string sep = sep_arg.value_or(" ");
  std::string wire;
  if (args.has("raw")) {
    if (!args.operands.empty())
      usage_error("dns decode: --raw reads standard input; no HEX argument may be given");
    wire = read_input("-");
  } else if (!args.operands.empty()) {
    wire = hex_parse(join(args.operands, " "), "", "dns decode", "the HEX argument");
  } else {
    wire = hex_parse(read_input("-"), "", "dns decode", "the input (use --raw for wire bytes)");
  }
  if (std::optional<std::string> text = decode_names(wire, sep_arg ? sep.c_str() : nullptr))
    return *text + "\n";
  const auto *bytes = reinterpret_cast<const unsigned char *>(wire.data());
  WireScan scan = scan_wire(bytes, wire.size(), sep.size());
  if (!scan.error.empty())
    fail("dns decode: malformed wire name: " + scan.error);
  if (scan.text_len <= 1023)
    fail("dns decode: malformed wire name (the decoder refused the data)");
  return decode_names_unbounded(wire, scan, sep) + "\n";
}

// ---------------------------------------------------------------------------
// Lists, splitters and tokens

std::string run_split(const Args &args)
{
  const std::string text = text_input(args);
  require_no_nul(text, "split");
  const std::string delims = args.value("delims").value_or(",");
  int flags = 0;
  if (args.has("trim"))
    flags |= STR_LIST_TRIM;
  if (args.has("unique"))
    flags |= STR_LIST_UNIQUE;
  str_list *head = nullptr;
  if (str_list_split(&head, text.c_str(), delims.c_str(), flags) != 0)
    internal_error("str_list_split did not store every field");
  std::string out;
  for (const str_list *node = head; node; node = node->link) {
    out += node->string;
    out += '\n';
  }
  return out;
}

std::string run_tokens(const Args &args)
{
  const std::string text = text_input(args);
  require_no_nul(text, "tokens");
  // At most one token more than there are blanks, and the null entry.
  size_t blanks = 0;
  for (unsigned char c : text)
    if (c < 0x80 && std::isblank(c))
      ++blanks;
  size_t entries = blanks + 2;
  std::vector<char *> vec;
  std::string work;
  for (;;) {
    if (entries > static_cast<size_t>(std::numeric_limits<int>::max()))
      fail("tokens: the text holds too many tokens");
    work = text;
    vec.assign(entries, nullptr);
    if (string_to_tokens(work.data(), vec.data(), static_cast<int>(entries)) == 1)
      break;
    entries *= 2; // the vector filled up: more room, from a fresh copy
  }
  std::string out;
  for (size_t i = 0; vec[i]; ++i) {
    out += vec[i];
    out += '\n';
  }
  return out;
}

std::string run_fields(const Args &args)
{
  const bool escaped = args.has("escaped"), quoted = args.has("quoted");
  if (escaped == quoted)
    usage_error("fields: give either --escaped or --quoted (see 'vstr fields --help')");
  if (escaped && args.has("quotes"))
    usage_error("fields: --quotes goes with --quoted only");
  std::string text = text_input(args);
  require_no_nul(text, "fields");
  const std::string delims = args.value("delims").value_or(",");
  const std::string quotes = args.value("quotes").value_or("\"'");
  std::string out;
  char *cursor = text.data();
  while (char *field = escaped ? strsep_escaped(&cursor, delims.c_str())
                               : strsep_quoted(&cursor, delims.c_str(), quotes.c_str())) {
    out += field;
    out += '\n';
  }
  return out;
}

// ---------------------------------------------------------------------------
// Quoting and escaping

std::string run_quote(const Args &args)
{
  const auto &ops = args.operands;
  if (ops.empty())
    usage_error("quote: no NAME VALUE pair given (see 'vstr quote --help')");
  if (ops.size() % 2 != 0)
    usage_error(format("quote: the name %s has no value (see 'vstr quote --help')",
                       shown(ops.back()).c_str()));
  const bool always = args.has("always");
  // Each pair needs at most a blank, the name, a blank, two quotes and the
  // value with a backslash before each of its characters; one byte for the
  // NUL and one more, so that a result on the last byte can only mean a cut.
  size_t size = 2;
  for (size_t i = 0; i < ops.size(); i += 2)
    size += 4 + ops[i].size() + 2 * ops[i + 1].size();
  for (;;) {
    std::vector<char> line(size);
    char *pos = line.data();
    bool cut = false;
    for (size_t i = 0; i < ops.size(); i += 2) {
      const std::string &name = ops[i], &value = ops[i + 1];
      const size_t room = line.size() - static_cast<size_t>(pos - line.data());
      char *next = always ? straddalwaysquoted(pos, room, name.c_str(), value.c_str())
                          : straddquoted(pos, room, name.c_str(), value.c_str());
      if (next == pos) {
        if (auto q = value.find('"'); q != std::string::npos)
          fail(format("quote: the value of %s (pair %zu) holds a double quote at offset %zu, "
                      "which cannot be quoted",
                      shown(name).c_str(), i / 2 + 1, q));
        fail(format("quote: the value of %s (pair %zu) ends in a backslash, which cannot be "
                    "quoted",
                    shown(name).c_str(), i / 2 + 1));
      }
      if (next == pos + room - 1) {
        cut = true;
        break;
      }
      pos = next;
    }
    if (!cut)
      return std::string(line.data(), static_cast<size_t>(pos - line.data())) + "\n";
    size *= 2;
  }
}

// Runs a bounded converter (0: complete, 1: cut) into a buffer of `size`
// bytes, doubling it until the result is complete. The buffer is filled with
// a non-zero byte first, so that the last NUL in it is the terminator even
// when the converted text holds NUL bytes of its own.
template <typename Convert>
std::string bounded(size_t size, Convert convert)
{
  for (;;) {
    std::vector<char> buf(size, '\x01');
    if (convert(buf.data(), buf.size()) == 0) {
      auto end = std::find(buf.rbegin(), buf.rend(), '\0');
      if (end == buf.rend())
        internal_error("a converter reported success without a terminating NUL");
      return std::string(buf.data(), static_cast<size_t>(buf.rend() - end) - 1);
    }
    size *= 2;
  }
}

std::string run_escape(const Args &args)
{
  const std::optional<std::string> codec = args.value("codec");
  if (!codec)
    usage_error("escape: --codec is required (see 'vstr escape --help')");
  const std::string text = text_input(args);
  const size_t twice = 2 * text.size() + 1;
  std::string out;
  if (*codec == "c") {
    require_no_nul(text, "escape");
    out = bounded(twice, [&](char *d, size_t n) { return strescape(d, n, text.c_str()); });
  } else if (codec->compare(0, 4, "set:") == 0) {
    require_no_nul(text, "escape");
    const std::string set = codec->substr(4);
    out = bounded(twice,
                  [&](char *d, size_t n) { return strescstr(d, n, text.c_str(), set.c_str()); });
  } else if (*codec == "newline") {
    require_no_nul(text, "escape");
    std::vector<char> buf(twice);
    str_escape_newline(text.c_str(), buf.data());
    out = buf.data();
  } else if (*codec == "cap") {
    require_no_nul(text, "escape");
    char *escaped = cgetstr_entity_escape(text.c_str());
    if (!escaped)
      throw std::bad_alloc();
    out = escaped;
    std::free(escaped);
  } else {
    usage_error(
        format("escape: unknown codec %s (c, set:CHARS, newline or cap)", shown(*codec).c_str()));
  }
  return out + "\n";
}

std::string run_unescape(const Args &args)
{
  const std::optional<std::string> codec = args.value("codec");
  if (!codec)
    usage_error("unescape: --codec is required (see 'vstr unescape --help')");
  if (*codec != "letters" && *codec != "c" && *codec != "newline" && *codec != "tabs")
    usage_error(
        format("unescape: unknown codec %s (letters, c, newline or tabs)", shown(*codec).c_str()));
  std::string text = text_input(args);
  require_no_nul(text, "unescape");
  std::string out;
  if (*codec == "letters") {
    out = bounded(text.size() + 1,
                  [&](char *d, size_t n) { return strunescape(d, n, text.c_str()); });
  } else if (*codec == "c") {
    out = bounded(text.size() + 1,
                  [&](char *d, size_t n) { return strcunescape(d, n, text.c_str()); });
  } else {
    if (*codec == "newline")
      str_unescape_newline(text.data());
    else
      str_unescape_tabs(text.data());
    out = text.c_str();
  }
  return out + "\n";
}

// ---------------------------------------------------------------------------
// Filters

std::string run_printable(const Args &args)
{
  const std::string text = text_input(args);
  if (text.empty())
    return "\n";
  std::vector<char> buf(text.size() + 1);
  const char *shown_text = snstrprintable(buf.data(), buf.size(), text.data(), text.size());
  if (!shown_text)
    internal_error("snstrprintable refused a buffer one byte longer than the data");
  return std::string(shown_text, text.size()) + "\n";
}

// Converts in place, one NUL-terminated piece at a time, keeping NUL bytes.
std::string change_case(const Args &args, char *(*convert)(char *, int))
{
  std::string text = text_input(args);
  char *p = text.data();
  char *const end = p + text.size();
  for (;;) {
    if (convert(p, 1) != p)
      internal_error("in-place case conversion returned another string");
    p += std::strlen(p);
    if (p == end)
      break;
    ++p; // past an embedded NUL
  }
  return text + "\n";
}

std::string run_lower(const Args &args)
{
  return change_case(args, strlower);
}

std::string run_upper(const Args &args)
{
  return change_case(args, strupper);
}

// ---------------------------------------------------------------------------
// Pattern matching

std::string run_match(const Args &args)
{
  if (args.operands.empty())
    usage_error("match: no PATTERN given (see 'vstr match --help')");
  const std::string &pattern = args.operands[0];
  std::vector<std::string> files(args.operands.begin() + 1, args.operands.end());
  if (files.empty())
    files.push_back("-");
  int cflags = REG_NOSUB;
  if (args.has("ignore-case"))
    cflags |= REG_ICASE;
  if (args.has("extended-regexp"))
    cflags |= REG_EXTENDED;
  const bool numbers = args.has("line-number");
  const bool names = files.size() > 1;

  // Compile (and cache) the pattern once before any input is read, so that a
  // bad pattern is reported even for empty input.
  int rc = regexec_cached(pattern.c_str(), cflags, "", 0, nullptr, 0);
  if (rc != 0 && rc != REG_NOMATCH) {
    regex_t unused{};
    char reason[256];
    regerror(rc, &unused, reason, sizeof reason);
    usage_error(format("match: bad pattern %s: %s", shown(pattern).c_str(), reason));
  }

  bool matched = false, trouble = false;
  std::string out;
  for (const std::string &file : files) {
    std::string data;
    try {
      data = read_input(file);
    } catch (const Failure &f) {
      std::fprintf(stderr, "vstr: match: %s\n", f.message.c_str());
      trouble = true;
      continue;
    }
    const std::string label = file == "-" ? "(standard input)" : file;
    size_t line_no = 0;
    for (size_t start = 0; start < data.size();) {
      size_t nl = data.find('\n', start);
      if (nl == std::string::npos) {
        nl = data.size();
        data.push_back('\n');
      }
      data[nl] = '\0'; // the line as a C string, for the library
      ++line_no;
      int eflags = 0;
      regmatch_t range[1] = {};
#ifdef REG_STARTEND
      // Match the whole line even when it holds NUL bytes.
      range[0].rm_so = 0;
      range[0].rm_eo = static_cast<regoff_t>(nl - start);
      eflags |= REG_STARTEND;
#endif
      rc = regexec_cached(pattern.c_str(), cflags, data.c_str() + start, 1, range, eflags);
      if (rc == 0) {
        matched = true;
        if (names)
          out += label + ":";
        if (numbers)
          out += std::to_string(line_no) + ":";
        out.append(data, start, nl - start);
        out += '\n';
        if (out.size() >= (1 << 16)) {
          write_out(out);
          out.clear();
        }
      } else if (rc != REG_NOMATCH) {
        std::fprintf(stderr, "vstr: match: %s: line %zu: the matcher failed (code %d)\n",
                     label.c_str(), line_no, rc);
        trouble = true;
      }
      start = nl + 1;
    }
  }
  write_out(out);
  if (trouble)
    throw Failure{kExitUsage, ""};
  if (!matched)
    throw Failure{kExitFailed, ""};
  return "";
}

// ---------------------------------------------------------------------------
// Build record

// The record's layout as this program sees it through the header; the
// library is built to the same table, so a drift fails here.
using Record = vemox_sw_version;
static_assert(sizeof(Record) == 1860);
static_assert(offsetof(Record, what_release) == 218 && offsetof(Record, banner) == 478 &&
              offsetof(Record, what_host) == 990 && offsetof(Record, component) == 1794);

const Record &record()
{
  return vemox_57bcb973_libvemox_string_sw_version;
}

// A text field: NUL-terminated inside its extent, which is not trusted.
template <size_t N>
std::string field(const char (&text)[N])
{
  return std::string(text, strnlen(text, N));
}

std::string run_version(const Args &args)
{
  no_operands(args, "version");
  std::string out = field(record().banner);
  if (!out.empty() && out.back() != '\n')
    out += '\n';
  out += field(record().what_release) + "\n";
  out += field(record().what_host) + "\n";
  return out;
}

std::string tool_version()
{
  std::string banner = field(record().banner);
  banner.resize(std::min(banner.size(), banner.find('\n')));
  return format("vstr %s\nlibrary: %s\n", VSTR_VERSION, banner.c_str());
}

// ---------------------------------------------------------------------------
// Dispatch

const std::vector<Command> &commands()
{
  static const std::vector<Command> table = {
      {"b32", "encode", {}, false, run_b32_encode},
      {"b32", "decode", {{0, "raw", false}}, false, run_b32_decode},
      {"hex", "dump", {{'s', "sep", true}}, false, run_hex_dump},
      {"hex", "encode", {}, false, run_hex_encode},
      {"hex", "decode", {{'s', "sep", true}, {0, "raw", false}}, false, run_hex_decode},
      {"dns", "encode", {{'s', "sep", true}, {0, "raw", false}}, false, run_dns_encode},
      {"dns", "decode", {{'s', "sep", true}, {0, "raw", false}}, false, run_dns_decode},
      {"split",
       nullptr,
       {{'d', "delims", true}, {0, "trim", false}, {0, "unique", false}},
       false,
       run_split},
      {"tokens", nullptr, {}, false, run_tokens},
      {"fields",
       nullptr,
       {{0, "escaped", false}, {0, "quoted", false}, {'d', "delims", true}, {'q', "quotes", true}},
       false,
       run_fields},
      {"quote", nullptr, {{0, "always", false}}, true, run_quote},
      {"escape", nullptr, {{0, "codec", true}}, false, run_escape},
      {"unescape", nullptr, {{0, "codec", true}}, false, run_unescape},
      {"printable", nullptr, {}, false, run_printable},
      {"lower", nullptr, {}, false, run_lower},
      {"upper", nullptr, {}, false, run_upper},
      {"match",
       nullptr,
       {{'i', "ignore-case", false}, {'E', "extended-regexp", false}, {'n', "line-number", false}},
       false,
       run_match},
      {"version", nullptr, {}, false, run_version},
  };
  return table;
}

int dispatch(int argc, char **argv)
{
  if (argc < 2)
    usage_error("no command given (see 'vstr --help')");
  const std::string family = argv[1];
  if (family == "--help" || family == "-h" || family == "help") {
    if (family == "help" && argc > 2) {
      if (const char *text = help_for(argv[2])) {
        write_out(text);
        return 0;
      }
      usage_error(format("no such command: %s (see 'vstr --help')", shown(argv[2]).c_str()));
    }
    write_out(kToolHelp);
    return 0;
  }
  if (family == "--version") {
    write_out(tool_version());
    return 0;
  }
  std::vector<const Command *> actions;
  for (const Command &c : commands())
    if (family == c.family)
      actions.push_back(&c);
  if (actions.empty())
    usage_error(format("no such command: %s (see 'vstr --help')", shown(family).c_str()));
  const Command *cmd = actions.front();
  int first = 2;
  if (cmd->action) {
    std::string words;
    for (const Command *c : actions)
      words += words.empty() ? c->action : std::string("|") + c->action;
    if (argc < 3)
      usage_error(format("%s: which one, %s? (see 'vstr %s --help')", family.c_str(), words.c_str(),
                         family.c_str()));
    const std::string action = argv[2];
    if (action == "--help" || action == "-h") {
      write_out(help_for(family));
      return 0;
    }
    cmd = nullptr;
    for (const Command *c : actions)
      if (action == c->action)
        cmd = c;
    if (!cmd)
      usage_error(format("%s: no such action %s; use %s (see 'vstr %s --help')", family.c_str(),
                         shown(action).c_str(), words.c_str(), family.c_str()));
    first = 3;
  }
  const Args args = parse_args(*cmd, argc, argv, first);
  write_out(cmd->run(args));
  return 0;
}

} // namespace

int main(int argc, char **argv)
{
  // The library's character classes and the matcher follow the user's locale.
  std::setlocale(LC_ALL, "");
  try {
    return dispatch(argc, argv);
  } catch (const Failure &f) {
    if (!f.message.empty())
      std::fprintf(stderr, "vstr: %s\n", f.message.c_str());
    return f.status;
  } catch (const std::bad_alloc &) {
    std::fprintf(stderr, "vstr: out of memory\n");
    return kExitFailed;
  }
}

// SPDX-License-Identifier: BSD-2-Clause
// vstr quote, escape and unescape: argument quoting and the backslash codecs.
#include "vstr.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

namespace vstr {
namespace {

constexpr const char *kQuoteHelp = R"~(usage: vstr quote [--always] NAME VALUE [NAME VALUE]...

Prints a command line built from the NAME and VALUE pairs: for each pair a
blank, the name, a blank and the value, so that a POSIX shell reads each
value back as one word equal to it, in any charset. A value that is empty or
holds a byte 0x80-0xFF, a blank, tab, newline or one of
" ' ; | & ( ) [ ] { } < > * ? # ~ ! $ ` \ ^ = is put in double quotes, where
runs of $ ` \ ! are written in single quotes ("a"'$'"b") and no backslash is
ever written; with --always every value is. A value holding a double quote,
or ending in a backslash, cannot be quoted this way and is an error. Names
are copied as they are.

Options are recognised only before the first NAME, so names may start with a
hyphen (vstr quote -f 'a b').

Options:
  --always     quote every value
  -h, --help   show this help
)~";

constexpr const char *kEscapeHelp = R"~(usage: vstr escape --codec=CODEC [TEXT...]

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
)~";

constexpr const char *kUnescapeHelp = R"~(usage: vstr unescape --codec=CODEC [TEXT...]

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
)~";

int run_quote(const Args &args)
{
  const auto &ops = args.operands;
  if (ops.empty())
    usage_error("no NAME VALUE pair given");
  if (ops.size() % 2 != 0)
    usage_error(format("the name %s has no value", shown(ops.back()).c_str()));
  const bool always = args.has("always");
  // A pair usually needs a blank, the name, a blank, two quotes and at most
  // five bytes for each byte of the value (a lone $ becomes "'$'"), one byte
  // for the NUL and one more, so that a result on the last byte can only mean
  // a cut; the line grows if that is not enough.
  size_t size = 2;
  for (size_t i = 0; i < ops.size(); i += 2)
    size += 4 + ops[i].size() + 5 * ops[i + 1].size();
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
          fail(format("the value of %s (pair %zu) holds a double quote at offset %zu, "
                      "which cannot be quoted",
                      shown(name).c_str(), i / 2 + 1, q));
        fail(format("the value of %s (pair %zu) ends in a backslash, which cannot be "
                    "quoted",
                    shown(name).c_str(), i / 2 + 1));
      }
      if (next == pos + room - 1) {
        cut = true;
        break;
      }
      pos = next;
    }
    if (!cut) {
      out().put(std::string(line.data(), static_cast<size_t>(pos - line.data())) + "\n");
      return kExitOk;
    }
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

int run_escape(const Args &args)
{
  const std::optional<std::string> codec = args.value("codec");
  if (!codec)
    usage_error("--codec is required");
  const std::string text = text_input(args);
  const size_t twice = 2 * text.size() + 1;
  std::string result;
  if (*codec == "c") {
    require_no_nul(text);
    result = bounded(twice, [&](char *d, size_t n) { return strescape(d, n, text.c_str()); });
  } else if (codec->compare(0, 4, "set:") == 0) {
    require_no_nul(text);
    const std::string set = codec->substr(4);
    result = bounded(twice,
                     [&](char *d, size_t n) { return strescstr(d, n, text.c_str(), set.c_str()); });
  } else if (*codec == "newline") {
    require_no_nul(text);
    std::vector<char> buf(twice);
    str_escape_newline(text.c_str(), buf.data());
    result = buf.data();
  } else if (*codec == "cap") {
    require_no_nul(text);
    char *escaped = cgetstr_entity_escape(text.c_str());
    if (!escaped)
      throw std::bad_alloc();
    result = escaped;
    std::free(escaped);
  } else {
    usage_error(format("unknown codec %s (c, set:CHARS, newline or cap)", shown(*codec).c_str()));
  }
  out().put(result + "\n");
  return kExitOk;
}

int run_unescape(const Args &args)
{
  const std::optional<std::string> codec = args.value("codec");
  if (!codec)
    usage_error("--codec is required");
  if (*codec != "letters" && *codec != "c" && *codec != "newline" && *codec != "tabs")
    usage_error(format("unknown codec %s (letters, c, newline or tabs)", shown(*codec).c_str()));
  std::string text = text_input(args);
  require_no_nul(text);
  std::string result;
  if (*codec == "letters") {
    result = bounded(text.size() + 1,
                     [&](char *d, size_t n) { return strunescape(d, n, text.c_str()); });
  } else if (*codec == "c") {
    result = bounded(text.size() + 1,
                     [&](char *d, size_t n) { return strcunescape(d, n, text.c_str()); });
  } else {
    if (*codec == "newline")
      str_unescape_newline(text.data());
    else
      str_unescape_tabs(text.data());
    result = text.c_str();
  }
  out().put(result + "\n");
  return kExitOk;
}


constexpr Option kQuoteOptions[] = {{0, "always", false}};
constexpr Option kCodecOptions[] = {{0, "codec", true}};

constexpr Command kCommands[] = {
    {"quote", nullptr, kQuoteHelp, kQuoteOptions, true, run_quote},
    {"escape", nullptr, kEscapeHelp, kCodecOptions, false, run_escape},
    {"unescape", nullptr, kUnescapeHelp, kCodecOptions, false, run_unescape},
};

} // namespace

std::span<const Command> escape_commands()
{
  return kCommands;
}

} // namespace vstr

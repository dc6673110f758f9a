// SPDX-License-Identifier: BSD-2-Clause
// vstr quote, escape and unescape: argument quoting and the backslash codecs.
#include "vstr.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace vstr {
namespace {

// Runs the quoting and backslash commands by handing C strings to library converters and printing
// the result with a newline. Output sizes are estimated from the input; run_quote and the helper
// bounded double the buffer and start over when a converter reports a cut. The escape and unescape
// commands take their text from text_input and refuse NUL bytes before converting. The table at
// the end ties each command name to its help, options and run function.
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

// The codec names here must stay in step with the branches of run_escape and with its message for
// an unknown codec.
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
input with one final newline removed, converted block by block as it is
read. It may not hold a NUL byte.

Options:
  --codec=CODEC   the codec (required)
  -h, --help      show this help
)~";

// The codec names here are repeated in the check, the message and the branches of run_unescape; a
// new codec needs all of them.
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
input with one final newline removed, converted block by block as it is
read. It may not hold a NUL byte.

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
  // The starting size must not be zero, as doubling would leave it there; the callers add one for
  // the NUL, which also covers empty text.
  for (;;) {
    std::vector<char> buf(size, '\x01');
    if (convert(buf.data(), buf.size()) == 0) {
      // The search runs from the back, and the distance to rend is the index of the NUL plus one.
      // With the bytes 'a', 0, 0, 1 the last NUL is at index 2, so 3 - 1 = 2 bytes are returned,
      // the inner NUL among them.
      auto end = std::find(buf.rbegin(), buf.rend(), '\0');
      if (end == buf.rend())
        internal_error("a converter reported success without a terminating NUL");
      return std::string(buf.data(), static_cast<size_t>(buf.rend() - end) - 1);
    }
    size *= 2;
  }
}

// A codec: converts a piece of text free of NUL bytes. `set` is the
// argument of set:CHARS.
using Codec = std::string (*)(std::string &text, const std::string &set);

std::string escape_c(std::string &text, const std::string &)
{
  return bounded(2 * text.size() + 1,
                 [&](char *d, size_t n) { return strescape(d, n, text.c_str()); });
}

std::string escape_set(std::string &text, const std::string &set)
{
  return bounded(2 * text.size() + 1,
                 [&](char *d, size_t n) { return strescstr(d, n, text.c_str(), set.c_str()); });
}

std::string escape_newline(std::string &text, const std::string &)
{
  std::vector<char> buf(2 * text.size() + 1);
  str_escape_newline(text.c_str(), buf.data());
  return buf.data();
}

std::string escape_cap(std::string &text, const std::string &)
{
  char *escaped = cgetstr_entity_escape(text.c_str());
  if (!escaped)
    throw std::bad_alloc();
  std::string result = escaped;
  std::free(escaped);
  return result;
}

std::string unescape_letters(std::string &text, const std::string &)
{
  return bounded(text.size() + 1,
                 [&](char *d, size_t n) { return strunescape(d, n, text.c_str()); });
}

std::string unescape_c(std::string &text, const std::string &)
{
  return bounded(text.size() + 1,
                 [&](char *d, size_t n) { return strcunescape(d, n, text.c_str()); });
}

std::string unescape_newline(std::string &text, const std::string &)
{
  str_unescape_newline(text.data());
  return text.c_str();
}

std::string unescape_tabs(std::string &text, const std::string &)
{
  str_unescape_tabs(text.data());
  return text.c_str();
}

// Converts standard input block by block. What a codec does to a backslash
// depends on what follows it, so a run of backslashes at the end of a block
// waits, as a count, for the byte after it (a newline at the end of a block
// waits to be known not to be the final one). Every codec converts a run of
// backslashes pair by pair, the pairs' output (backslashes only) depending
// on the byte after the run alone; so of a run of k, the k % 2 last go with
// the text after it to the codec, and the other pairs give as many
// backslashes each as the codec gives for two backslashes before that byte,
// less what it gives for the byte alone.
void convert_stream(Codec codec, const std::string &set)
{
  constexpr size_t kBlock = 1 << 16;
  Input in("-");
  std::vector<char> block(kBlock);
  bool held_newline = false;
  unsigned long long run = 0;    // backslashes waiting for the byte after them
  unsigned long long offset = 0; // input offset of the block
  std::string text;
  for (;;) {
    const size_t n = in.read_some(block.data(), block.size());
    const bool last = n == 0;
    if (const void *nul = std::memchr(block.data(), '\0', n))
      fail(format(
          "the text holds a NUL byte at offset %llu",
          offset + static_cast<unsigned long long>(static_cast<const char *>(nul) - block.data())));
    offset += n;
    text.clear();
    if (!last) { // at the end, a held newline is the final one, and dropped
      if (held_newline)
        text += '\n';
      text.append(block.data(), n);
      held_newline = text.back() == '\n';
      if (held_newline)
        text.pop_back();
    }
    const size_t lead = std::min(text.find_first_not_of('\\'), text.size());
    run += lead;
    if (lead == text.size() && !last)
      continue; // the run goes on
    text.erase(0, lead);
    if (run >= 2) {
      std::string next = text.substr(0, 1), pair = "\\\\" + next;
      const size_t each = codec(pair, set).size() - codec(next, set).size();
      out().put(std::string(static_cast<size_t>((run / 2) * each), '\\'));
    }
    text.insert(0, run % 2, '\\');
    run = 0;
    if (!last) {
      const size_t keep = text.size() - 1 - text.find_last_not_of('\\');
      text.resize(text.size() - keep);
      run = keep;
    }
    out().put(codec(text, set));
    if (last)
      break;
  }
  out().put('\n');
}

// The text of the operands, or standard input as it is read, converted.
int convert(const Args &args, Codec codec, const std::string &set)
{
  if (args.operands.empty()) {
    convert_stream(codec, set);
    return kExitOk;
  }
  std::string text = text_input(args);
  require_no_nul(text);
  out().put(codec(text, set) + "\n");
  return kExitOk;
}

int run_escape(const Args &args)
{
  const std::optional<std::string> codec = args.value("codec");
  if (!codec)
    usage_error("--codec is required");
  if (*codec == "c")
    return convert(args, escape_c, "");
  if (codec->compare(0, 4, "set:") == 0)
    return convert(args, escape_set, codec->substr(4));
  if (*codec == "newline")
    return convert(args, escape_newline, "");
  if (*codec == "cap")
    return convert(args, escape_cap, "");
  usage_error(format("unknown codec %s (c, set:CHARS, newline or cap)", shown(*codec).c_str()));
}

int run_unescape(const Args &args)
{
  const std::optional<std::string> codec = args.value("codec");
  if (!codec)
    usage_error("--codec is required");
  if (*codec == "letters")
    return convert(args, unescape_letters, "");
  if (*codec == "c")
    return convert(args, unescape_c, "");
  if (*codec == "newline")
    return convert(args, unescape_newline, "");
  if (*codec == "tabs")
    return convert(args, unescape_tabs, "");
  usage_error(format("unknown codec %s (letters, c, newline or tabs)", shown(*codec).c_str()));
}

// A zero in the first field means that the option has no short letter; the last field says whether
// it takes a value.
constexpr Option kQuoteOptions[] = {{0, "always", false}};
constexpr Option kCodecOptions[] = {{0, "codec", true}};

// Only quote sets the flag before its run function, in line with its rule that options end at the
// first NAME; this lets names such as -f pass as operands.
constexpr Command kCommands[] = {
    {"quote", nullptr, kQuoteHelp, kQuoteOptions, true, run_quote},
    {"escape", nullptr, kEscapeHelp, kCodecOptions, false, run_escape},
    {"unescape", nullptr, kUnescapeHelp, kCodecOptions, false, run_unescape},
};

} // namespace

// The span points at a static array, so it stays valid for the whole run.
std::span<const Command> escape_commands()
{
  return kCommands;
}

} // namespace vstr

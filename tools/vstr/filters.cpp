// SPDX-License-Identifier: BSD-2-Clause
// vstr printable, lower and upper: the byte filters, streamed when they read
// standard input.
#include "vstr.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vstr {
namespace {

constexpr const char *kPrintableHelp = R"~(usage: vstr printable [--line-buffered] [TEXT...]

Prints the text with every byte outside the printable characters shown as a
full stop. Each byte is first reduced to its low seven bits, so 0xC1 shows as
A.

The text is the TEXT arguments joined by blanks or, without them, standard
input with one final newline removed; it may hold any bytes. Standard
input is converted as it is read and written in blocks; on a terminal, or
with --line-buffered, each line goes out as soon as it is read.

Options:
  --line-buffered   write each line at once
  -h, --help        show this help
)~";

constexpr const char *kCaseHelp = R"~(usage: vstr lower [--line-buffered] [TEXT...]
       vstr upper [--line-buffered] [TEXT...]

Prints the text with its letters in lower (upper) case. Only the letters of
ASCII change; the bytes 0x80 to 0xFF stay as they are.

The text is the TEXT arguments joined by blanks or, without them, standard
input with one final newline removed; it may hold any bytes. Standard
input is converted as it is read and written in blocks; on a terminal, or
with --line-buffered, each line goes out as soon as it is read.

Options:
  --line-buffered   write each line at once
  -h, --help        show this help
)~";

// Converts text in place (its length stays).
using Convert = void (*)(char *text, size_t n);

void printable(char *text, size_t n)
{
  std::vector<char> buf(n + 1);
  const char *shown_text = snstrprintable(buf.data(), buf.size(), text, n);
  if (!shown_text)
    internal_error("snstrprintable refused a buffer one byte longer than the data");
  std::copy(shown_text, shown_text + n, text);
}

// One NUL-terminated piece at a time, keeping NUL bytes; `text` has a NUL
// byte behind its n bytes.
void change_case(char *text, size_t n, char *(*convert)(char *, int))
{
  char *p = text;
  char *const end = p + n;
  while (p < end) {
    if (convert(p, 1) != p)
      internal_error("in-place case conversion returned another string");
    p += std::strlen(p) + 1; // past the piece and an embedded NUL (or the end)
  }
}

void lower(char *text, size_t n)
{
  change_case(text, n, strlower);
}

void upper(char *text, size_t n)
{
  change_case(text, n, strupper);
}

// The text of the operands, or standard input without its final newline,
// converted and ended by a newline. Standard input goes block by block: a
// newline at the end of a block is held back until more input shows that it
// was not the final one. On a terminal, or with --line-buffered, what each
// read gives goes out at once; a held newline too, when the conversion
// keeps newlines as they are (the final newline of the output is then the
// one written).
int filter(const Args &args, Convert convert, bool keeps_newline)
{
  if (!args.operands.empty()) {
    std::string text = text_input(args);
    if (!text.empty())
      convert(text.data(), text.size());
    out().put(text + "\n");
    return kExitOk;
  }
  const bool lines = args.has("line-buffered") || stdout_is_terminal();
  constexpr size_t kBlock = 1 << 16;
  Input in("-");
  std::vector<char> block(kBlock + 2); // a held newline, the block, a NUL
  size_t held = 0;
  bool ends_in_newline = false; // the output so far ends in a held newline
  while (size_t n = in.read_some(block.data() + held, kBlock)) {
    n += held;
    held = block[n - 1] == '\n' ? 1 : 0;
    n -= held;
    block[n] = '\0';
    if (n > 0) {
      convert(block.data(), n);
      ends_in_newline = false;
    }
    out().put(std::string_view(block.data(), n));
    block[0] = '\n';
    if (lines) {
      if (held && keeps_newline) {
        out().put('\n');
        ends_in_newline = true;
        held = 0;
      }
      out().flush();
    }
  }
  if (!ends_in_newline)
    out().put('\n');
  return kExitOk;
}

int run_printable(const Args &args)
{
  return filter(args, printable, false);
}

int run_lower(const Args &args)
{
  return filter(args, lower, true);
}

int run_upper(const Args &args)
{
  return filter(args, upper, true);
}

constexpr Option kOptions[] = {{0, "line-buffered", false}};

constexpr Command kCommands[] = {
    {"printable", nullptr, kPrintableHelp, kOptions, false, run_printable},
    {"lower", nullptr, kCaseHelp, kOptions, false, run_lower},
    {"upper", nullptr, kCaseHelp, kOptions, false, run_upper},
};

} // namespace

std::span<const Command> filter_commands()
{
  return kCommands;
}

} // namespace vstr

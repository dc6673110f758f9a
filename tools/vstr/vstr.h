// SPDX-License-Identifier: BSD-2-Clause
// vstr: what the command families share. The dispatcher (main.cpp) finds a
// command in the tables of the family files, parses its options and runs it;
// each family file holds its commands, their option tables and their help.
//
// Every conversion is done by the library, through its public C header; the
// tool feeds it pieces that its fixed limits accept and sizes the output
// buffers from the input.
//
// Output. The streaming commands (b32, hex, split without --unique, tokens,
// fields, escape, unescape, printable, lower and upper on standard input or
// a file, match) read and write block by block, so memory stays bounded
// whatever the input's length (match holds a line up to its line limit,
// split --trim and fields one field, split and tokens at most 1 MiB of one); their output goes out
// in blocks of 64 KiB as it is produced (match and the byte filters: line by line on a terminal or
// with --line-buffered). When such a command fails part-way, what went out before the failure stays
// written and the block being converted is dropped; the exit status tells that the output is
// incomplete. The other commands convert their whole input first and write only after success, so
// when they fail nothing reaches standard output.
//
// Exit status: 0 success; 1 a conversion failed (or `match` selected no
// line), and nothing else; 2 every other failure: a usage error, an
// input/output error, running out of memory, an internal error.
#ifndef VSTR_VSTR_H
#define VSTR_VSTR_H

#include <vemox-string.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vstr {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Thrown to end the program: the message (if any) goes to stderr as
// "vstr COMMAND: <message>", the status becomes the exit status.
struct Failure {
  int status;
  std::string message;
  bool input = false; // an input could not be opened or read
};

// printf-style formatting into a std::string, through the library's buffer.
__attribute__((format(printf, 1, 2))) std::string format(const char *fmt, ...);

[[noreturn]] void fail(std::string message);        // status 1
[[noreturn]] void usage_error(std::string message); // status 2, with a pointer to the help
[[noreturn]] void io_error(std::string message);    // status 2
[[noreturn]] void input_error(std::string message); // status 2, marked as input
// A library call returned something its contract rules out for the arguments
// the tool passed: a fault in the library or in the tool.
[[noreturn]] void internal_error(const char *what);

// The command being run ("b32 decode"), named by every message, and its
// family ("b32"), whose help a usage error points to; empty until the
// dispatcher has found them. vstr is single-threaded: set once in main's
// thread before the command runs.
void set_command_name(std::string name, std::string family);
// "vstr b32 decode: " or "vstr: ".
std::string message_prefix();
// Prints "vstr COMMAND: message" to stderr and goes on.
void warn(const std::string &message);

// ---------------------------------------------------------------------------
// Input and output

// A file, or standard input for "-", read in pieces.
class Input {
public:
  explicit Input(const std::string &path); // io_error when it cannot be opened
  ~Input();
  Input(const Input &) = delete;
  Input &operator=(const Input &) = delete;

  // What one read(2) gives, at most `size` bytes; 0 at the end of the input.
  size_t read_some(char *buf, size_t size);
  // Reads until `size` bytes or the end of the input; fewer only at the end.
  size_t fill(char *buf, size_t size);
  std::string read_all();
  // Whether the input is a regular file, whose bytes can be read again.
  bool seekable() const;
  // Reads `size` bytes at `offset` of a seekable input (fewer only at its
  // end), without moving the position that read_some reads from.
  size_t read_at(char *buf, size_t size, unsigned long long offset);

  // "standard input" or "'FILE'", for messages.
  const std::string &name() const { return name_; }

private:
  int fd_;
  std::string name_;
};

// Standard output, buffered in blocks of 64 KiB.
class Output {
public:
  void put(std::string_view text);
  void put(char c);
  // Ends a line of line-buffered output (flushes when line buffering is on).
  void end_line()
  {
    if (line_buffered_)
      flush();
  }
  void flush();
  void set_line_buffered(bool on) { line_buffered_ = on; }

private:
  static constexpr size_t kBlock = 1 << 16;
  std::string buf_;
  bool line_buffered_ = false;
};

// The one standard output of the program.
Output &out();
bool stdout_is_terminal();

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

  bool has(std::string_view name) const;
  // The value of the last occurrence.
  std::optional<std::string> value(std::string_view name) const;
  // The values of every occurrence, in order.
  std::vector<std::string> values(std::string_view name) const;
};

struct Command {
  const char *family; // first word: "b32"
  const char *action; // second word: "encode", or nullptr
  const char *help;   // shared by the commands of one family
  std::span<const Option> options;
  // Options are taken only before the first operand (for `quote`, whose
  // operands are option-like names such as -f).
  bool options_first;
  // Runs the command, writing through out(); returns the exit status.
  int (*run)(const Args &);
};

// The command tables of the families, in the order of `vstr --help`.
std::span<const Command> b32_commands();
std::span<const Command> hex_commands();
std::span<const Command> dns_commands();
std::span<const Command> split_commands();
std::span<const Command> escape_commands();
std::span<const Command> filter_commands();
std::span<const Command> match_commands();
std::span<const Command> version_commands();

// `vstr --version`.
std::string tool_version();

// ---------------------------------------------------------------------------
// Helpers of several families

std::string join(const std::vector<std::string> &parts, std::string_view sep);
// Shows a piece of user text in a message: quoted, cut when long.
std::string shown(std::string_view text);
// A byte in a message: 'c' when printable, else byte 0xNN.
std::string shown_byte(unsigned char c);
// At most one FILE operand; "-" (the default) is standard input.
std::string file_operand(const Args &args);
void no_operands(const Args &args);
// The text of the text commands: the operands joined by blanks, or standard
// input without its final newline.
std::string text_input(const Args &args);
// The string functions stop at a NUL byte; rather than quietly working on
// part of the input, refuse it.
void require_no_nul(const std::string &text);

// Hexadecimal (hex.cpp; dns uses them too).
// Appends the digit pairs of `data`, with `sep` between bytes (none for
// null), to `text`; `first` says whether nothing was written before, so that
// pieces of one dump can be converted one after another.
void hex_dump_append(std::string &text, std::string_view data, const char *sep, bool first);
// Hexadecimal text to bytes: white space and occurrences of `sep` (when
// non-empty) are skipped, anything else must be a digit, and the digits must
// pair up. `what` names the input in messages.
std::string hex_parse(std::string_view text, std::string_view sep, const char *what);

} // namespace vstr

#endif // VSTR_VSTR_H

// SPDX-License-Identifier: BSD-2-Clause
// vstr: messages, input and output, and the helpers of several families.
#include "vstr.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vstr {

// Only `%s` and similar conversions belong in `fmt`: text from outside goes in as an argument, as
// `internal_error` does, so that a percent sign in it is not read as a conversion.
std::string format(const char *fmt, ...)
{
  // The text starts in the storage on this stack frame and moves to the heap
  // only when it is longer.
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

// Never returns: the throw unwinds to whoever catches `Failure`, so callers put no return after
// it. This is the one helper here that uses `kExitFailed`; the others throw with `kExitUsage`.
void fail(std::string message)
{
  throw Failure{kExitFailed, std::move(message)};
}

namespace {
// Set once by the dispatcher before the command runs; vstr has one thread.
std::string g_command;
std::string g_family;
} // namespace

void usage_error(std::string message)
{
  // Before `set_command_name` has run the family is empty and no hint is added; with family `b32`
  // the message ends in "(see 'vstr b32 --help')".
  if (!g_family.empty())
    message += " (see 'vstr " + g_family + " --help')";
  throw Failure{kExitUsage, std::move(message)};
}

void io_error(std::string message)
{
  throw Failure{kExitUsage, std::move(message)};
}

// The third field sets these failures apart from those of `usage_error` and `io_error`, which
// leave it at its default.
void input_error(std::string message)
{
  throw Failure{kExitUsage, std::move(message), true};
}

void internal_error(const char *what)
{
  throw Failure{kExitUsage, format("internal error: %s", what)};
}

void set_command_name(std::string name, std::string family)
{
  g_command = std::move(name);
  g_family = std::move(family);
}

std::string message_prefix()
{
  return g_command.empty() ? "vstr: " : "vstr " + g_command + ": ";
}

// Goes straight to stderr and does not flush `out()`, so a warning can appear ahead of output that
// was put earlier.
void warn(const std::string &message)
{
  std::fprintf(stderr, "%s%s\n", message_prefix().c_str(), message.c_str());
}

// ---------------------------------------------------------------------------
// Input and output

Input::Input(const std::string &path)
{
  if (path == "-") {
    fd_ = STDIN_FILENO;
    name_ = "standard input";
    // Closed (main holds it write-only then) or open for writing only: it
    // cannot be read, which counts as not opened.
    const int mode = fcntl(fd_, F_GETFL);
    // The mask is needed because F_GETFL also returns status flags such as O_APPEND. EBADF is
    // named outright, since a successful fcntl on a write-only descriptor sets no errno.
    if (mode == -1 || (mode & O_ACCMODE) == O_WRONLY)
      input_error(format("cannot read standard input: %s", std::strerror(EBADF)));
    return;
  }
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0)
    input_error(format("cannot open '%s': %s", path.c_str(), std::strerror(errno)));
  name_ = "'" + path + "'";
}

Input::~Input()
{
  if (fd_ != STDIN_FILENO)
    close(fd_);
}

// May return fewer bytes than asked, as pipes and terminals do; for a non-zero size, 0 means end
// of input, which ends the callers' loops.
size_t Input::read_some(char *buf, size_t size)
{
  for (;;) {
    ssize_t n = read(fd_, buf, size);
    if (n >= 0)
      return static_cast<size_t>(n);
    if (errno != EINTR)
      input_error(format("cannot read %s: %s", name_.c_str(), std::strerror(errno)));
  }
}

// Repeats short reads, so a count below `size` means the input has ended. The Base32 encoder
// relies on this: a short block in mid-stream would break its groups of 5 bytes.
size_t Input::fill(char *buf, size_t size)
{
  size_t got = 0;
  while (got < size) {
    size_t n = read_some(buf + got, size - got);
    if (n == 0)
      break;
    got += n;
  }
  return got;
}

std::string Input::read_all()
{
  std::string data;
  std::vector<char> chunk(1 << 16);
  while (size_t n = read_some(chunk.data(), chunk.size()))
    data.append(chunk.data(), n);
  return data;
}

bool Input::seekable() const
{
  struct stat st;
  return fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
}

// pread leaves the file position alone, so these calls do not disturb `read_some`. A short count
// again means end of file.
size_t Input::read_at(char *buf, size_t size, unsigned long long offset)
{
  size_t got = 0;
  while (got < size) {
    const ssize_t n = pread(fd_, buf + got, size - got, static_cast<off_t>(offset + got));
    if (n == 0)
      break;
    if (n < 0) {
      if (errno == EINTR)
        continue;
      input_error(format("cannot read %s: %s", name_.c_str(), std::strerror(errno)));
    }
    got += static_cast<size_t>(n);
  }
  return got;
}

void Output::put(std::string_view text)
{
  // Older bytes leave first, which keeps the output in order and the buffer within `kBlock`.
  if (buf_.size() + text.size() > kBlock && !buf_.empty())
    flush();
  // The buffer is empty here, because a text this long has just forced out whatever it held, so
  // the assignment loses nothing.
  if (text.size() >= kBlock) {
    buf_ = text; // written at once below
    flush();
    return;
  }
  buf_.append(text);
}

void Output::put(char c)
{
  if (buf_.size() >= kBlock)
    flush();
  buf_ += c;
}

void Output::flush()
{
  const char *p = buf_.data();
  size_t left = buf_.size();
  while (left > 0) {
    ssize_t n = write(STDOUT_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      // Emptied before the throw, so that a later flush does not try the same bytes again.
      buf_.clear();
      io_error(format("cannot write to standard output: %s", std::strerror(errno)));
    }
    // write may accept only part of the block; the loop goes on with the rest.
    p += n;
    left -= static_cast<size_t>(n);
  }
  buf_.clear();
}

Output &out()
{
  static Output output;
  return output;
}

bool stdout_is_terminal()
{
  return isatty(STDOUT_FILENO) == 1;
}

// ---------------------------------------------------------------------------
// Command lines

bool Args::has(std::string_view name) const
{
  return std::any_of(given.begin(), given.end(), [&](const auto &g) { return g.first == name; });
}

std::optional<std::string> Args::value(std::string_view name) const
{
  // Searched from the back so that the last occurrence wins: `-w 10 -w 20` gives 20.
  for (auto it = given.rbegin(); it != given.rend(); ++it)
    if (it->first == name)
      return it->second;
  return std::nullopt;
}

std::vector<std::string> Args::values(std::string_view name) const
{
  std::vector<std::string> all;
  for (const auto &g : given)
    if (g.first == name)
      all.push_back(g.second);
  return all;
}

// ---------------------------------------------------------------------------
// Helpers

std::string join(const std::vector<std::string> &parts, std::string_view sep)
{
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0)
      text += sep;
    text += parts[i];
  }
  return text;
}

std::string shown(std::string_view text)
{
  constexpr size_t kMax = 40;
  std::string quoted = "'";
  // substr stops at the end of a shorter text. The limit counts bytes: 41 of them show as the
  // first 40 and "...".
  quoted.append(text.substr(0, kMax));
  quoted.append(text.size() <= kMax ? "'" : "...'");
  return quoted;
}

std::string shown_byte(unsigned char c)
{
  // The fixed ASCII range keeps the result independent of the locale: 0x41 gives 'A' in quotes,
  // 0x0a gives "byte 0x0a".
  return c >= 0x20 && c < 0x7F ? format("'%c'", c) : format("byte 0x%02x", c);
}

std::string file_operand(const Args &args)
{
  if (args.operands.size() > 1)
    usage_error("only one FILE may be given");
  return args.operands.empty() ? "-" : args.operands[0];
}

void no_operands(const Args &args)
{
  if (!args.operands.empty())
    usage_error(format("unexpected argument %s", shown(args.operands[0]).c_str()));
}

std::string text_input(const Args &args)
{
  if (!args.operands.empty())
    return join(args.operands, " ");
  std::string text = Input("-").read_all();
  // Drops one newline only, so "a\n\n" keeps its first; the empty check must come first, as back()
  // needs a character.
  if (!text.empty() && text.back() == '\n')
    text.pop_back();
  return text;
}

void require_no_nul(const std::string &text)
{
  // Codecs receive the text through `c_str()`, where a NUL would end it early and silently drop
  // the rest.
  if (auto at = text.find('\0'); at != std::string::npos)
    fail(format("the text holds a NUL byte at offset %zu", at));
}

} // namespace vstr

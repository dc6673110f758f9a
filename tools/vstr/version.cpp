// SPDX-License-Identifier: BSD-2-Clause
// vstr version and vstr --version: the library's build record.
#include "vstr.h"

#include <algorithm>
#include <cstring>

#ifndef VSTR_VERSION
#define VSTR_VERSION "unknown"
#endif

namespace vstr {
namespace {

constexpr const char *kHelp = R"~(usage: vstr version

Prints the build record of the library that vstr runs with: its banner, and
its two identification strings (the lines that start with "@(#)").

Options:
  -h, --help   show this help
)~";

// The record is read through its type in the public header, whose layout
// check fails the build when the size or an offset drifts.
const vemox_sw_version &record()
{
  return vemox_57bcb973_libvemox_string_sw_version;
}

// A text field: NUL-terminated inside its extent, which is not trusted.
template <size_t N>
std::string field(const char (&text)[N])
{
  return std::string(text, strnlen(text, N));
}

int run_version(const Args &args)
{
  no_operands(args);
  std::string text = field(record().banner);
  if (!text.empty() && text.back() != '\n')
    text += '\n';
  text += field(record().what_release) + "\n";
  text += field(record().what_host) + "\n";
  out().put(text);
  return kExitOk;
}

constexpr Command kCommands[] = {
    {"version", nullptr, kHelp, {}, false, run_version},
};

} // namespace

std::span<const Command> version_commands()
{
  return kCommands;
}

// The package version, and the first line of the library's banner:
// "LIBVEMOX-STRING release <stamp>".
std::string tool_version()
{
  std::string banner = field(record().banner);
  banner.resize(std::min(banner.size(), banner.find('\n')));
  return format("vstr %s\nlibrary: %s\n", VSTR_VERSION, banner.c_str());
}

} // namespace vstr

// SPDX-License-Identifier: BSD-2-Clause
// vstr: the command-line front end to libvemox-string. This file finds the
// command in the families' tables, parses its options and runs it; see
// vstr.h for what the commands share.
#include "vstr.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <new>

#include <fcntl.h>
#include <unistd.h>

namespace vstr {
namespace {

// Turns argv into one Command from the tables and one Args, hands the Args to the command's run
// function and makes its result the exit status. dispatch settles the tool's own options and the
// family, then the action where the family has actions, and only then lets parse_args read the
// rest against that command's option table. Runs that end early inside parse_args leave as a
// Failure, which main turns into a message and a status. The code after each usage_error call
// relies on that call not returning.
constexpr const char *kToolHelp = R"~(usage: vstr COMMAND [OPTIONS] [ARGUMENTS]

String conversions of libvemox-string from the command line.

Commands:
  b32 encode|decode                 Base32 (RFC 4648)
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
  match PATTERN [FILE...]           print matching lines, as grep does
  version                           the library's build record

Run "vstr COMMAND --help" for the details of a command.

Exit status: 0 success; 1 a conversion failed (or match selected no line);
2 a usage error or an input/output error.

Options:
  -h, --help   show this help
  --version    show the versions of vstr and of the library
)~";

// Keeps table order, which dispatch relies on for its default entry and its list of actions. The
// pointers refer to the entries in the tables themselves, so those must outlive the result. An
// unknown family gives an empty vector.
std::vector<const Command *> commands_of(std::string_view family)
{
  const std::span<const Command> families[] = {
      b32_commands(),    hex_commands(),    dns_commands(),   split_commands(),
      escape_commands(), filter_commands(), match_commands(), version_commands(),
  };
  std::vector<const Command *> found;
  for (std::span<const Command> table : families)
    for (const Command &c : table)
      if (family == c.family)
        found.push_back(&c);
  return found;
}

// Takes the first entry's text for the whole family, so "help hex" shows what the dump entry
// holds. A null result is how dispatch recognises an unknown name.
const char *help_for(std::string_view family)
{
  const std::vector<const Command *> found = commands_of(family);
  return found.empty() ? nullptr : found.front()->help;
}

// Flushes here because the callers return or throw without reaching the flush at the end of
// dispatch.
int print_help(const char *text)
{
  out().put(text);
  out().flush();
  return kExitOk;
}

// The option whose long name is `key` or, failing that, starts with it when
// no other one does (as getopt_long takes --line-buf for --line-buffered);
// "help" is one of the names. Null when none is; a usage error when `key`
// is the start of several.
const Option *find_long(std::span<const Option> options, const std::string &key, bool prefixes)
{
  static constexpr Option kHelpOption = {'h', "help", false};
  std::vector<const Option *> all;
  for (const Option &o : options)
    all.push_back(&o);
  all.push_back(&kHelpOption);
  std::vector<const Option *> starts;
  for (const Option *o : all) {
    if (key == o->long_name)
      return o;
    if (prefixes && !key.empty() && std::string_view(o->long_name).starts_with(key))
      starts.push_back(o);
  }
  if (starts.size() > 1) {
    std::string names;
    for (const Option *o : starts)
      names += std::string(names.empty() ? "" : ", ") + "--" + o->long_name;
    usage_error("option '--" + key + "' is ambiguous: " + names);
  }
  return starts.empty() ? nullptr : starts.front();
}

[[noreturn]] void show_help(const Command &cmd)
{
  print_help(cmd.help);
  throw Failure{kExitOk, ""};
}

// Parses argv[first..] for `cmd`. Short options may be bundled (-in) and take
// their value attached or as the next word; long options take it after "=" or
// as the next word, and may be shortened to any start that names one option
// alone (not for commands whose operands may look like options); "--" ends
// the options. -h or --help, alone or in a bundle, prints the help and ends.
Args parse_args(const Command &cmd, int argc, char **argv, int first)
{
  Args args;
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
    if (arg.compare(0, 2, "--") == 0) {
      std::string key = arg.substr(2);
      std::optional<std::string> value;
      if (auto eq = key.find('='); eq != std::string::npos) {
        value = key.substr(eq + 1);
        key.resize(eq);
      }
      const Option *opt = find_long(cmd.options, key, !cmd.options_first);
      if (!opt) {
        if (cmd.options_first) {
          args.operands.push_back(arg);
          options_done = true;
          continue;
        }
        usage_error("unknown option '--" + key + "'");
      }
      const std::string name = std::string("--") + opt->long_name;
      if (opt->takes_value && !value) {
        if (i + 1 >= argc)
          usage_error("option '" + name + "' needs a value");
        value = argv[++i];
      }
      if (!opt->takes_value && value)
        usage_error("option '" + name + "' takes no value");
      if (name == "--help")
        show_help(cmd);
      args.given.emplace_back(opt->long_name, value.value_or(""));
      continue;
    }
    // A cluster of short options.
    for (size_t k = 1; k < arg.size(); ++k) {
      const Option *opt = nullptr;
      for (const auto &o : cmd.options)
        if (o.short_name != 0 && o.short_name == arg[k])
          opt = &o;
      if (!opt && arg[k] == 'h' && !(cmd.options_first && k == 1 && arg.size() > 2))
        show_help(cmd);
      if (!opt) {
        if (cmd.options_first && k == 1) {
          args.operands.push_back(arg);
          options_done = true;
          break;
        }
        usage_error(format("unknown option '-%c'", arg[k]));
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
        usage_error(format("option '-%c' needs a value", arg[k]));
      }
      args.given.emplace_back(opt->long_name, value);
      break;
    }
  }
  return args;
}

int dispatch(int argc, char **argv)
{
  if (argc < 2)
    usage_error("no command given (see 'vstr --help')");
  const std::string family = argv[1];
  if (family == "-h" || family == "help" ||
      (family.size() > 2 && std::string_view("--help").starts_with(family))) {
    if (family == "help" && argc > 2) {
      if (const char *text = help_for(argv[2]))
        return print_help(text);
      usage_error(format("no such command: %s (see 'vstr --help')", shown(argv[2]).c_str()));
    }
    return print_help(kToolHelp);
  }
  if (family.size() > 3 && std::string_view("--version").starts_with(family)) {
    if (argc > 2)
      usage_error(format("unexpected argument %s after --version", shown(argv[2]).c_str()));
    out().put(tool_version());
    out().flush();
    return kExitOk;
  }
  const std::vector<const Command *> actions = commands_of(family);
  if (actions.empty())
    usage_error(format("no such command: %s (see 'vstr --help')", shown(family).c_str()));
  const Command *cmd = actions.front();
  int first = 2;
  set_command_name(family, family);
  if (cmd->action) {
    std::string words;
    for (const Command *c : actions)
      words += words.empty() ? c->action : std::string("|") + c->action;
    if (argc < 3)
      usage_error(format("which one, %s?", words.c_str()));
    const std::string action = argv[2];
    if (action == "--help" || action == "-h")
      return print_help(cmd->help);
    cmd = nullptr;
    for (const Command *c : actions)
      if (action == c->action)
        cmd = c;
    if (!cmd)
      usage_error(format("no such action %s; use %s", shown(action).c_str(), words.c_str()));
    first = 3;
    set_command_name(family + " " + action, family);
  }
  const Args args = parse_args(*cmd, argc, argv, first);
  const int status = cmd->run(args);
  out().flush();
  return status;
}

} // namespace
} // namespace vstr

namespace {
// A descriptor among 0, 1 and 2 that the caller left closed would be taken
// by the first file opened, which would then be read as standard input or
// written as output. Each closed one is held by /dev/null opened the wrong
// way round (standard input for writing, the outputs for reading), so that
// using it fails with EBADF as it would have when closed.
void hold_closed_descriptors()
{
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
      continue;
    const int held = open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY));
    if (held != fd) {
      if (held >= 0)
        close(held);
      _exit(vstr::kExitUsage); // 0 to 2 were closed out of order: nothing safe to do
    }
  }
}
} // namespace

int main(int argc, char **argv)
{
  hold_closed_descriptors();
  // The library's character classes and the matcher follow the user's locale.
  std::setlocale(LC_ALL, "");
  try {
    return vstr::dispatch(argc, argv);
  } catch (const vstr::Failure &f) {
    if (!f.message.empty())
      std::fprintf(stderr, "%s%s\n", vstr::message_prefix().c_str(), f.message.c_str());
    return f.status;
  } catch (const std::bad_alloc &) {
    std::fprintf(stderr, "%sout of memory\n", vstr::message_prefix().c_str());
    return vstr::kExitUsage;
  }
}

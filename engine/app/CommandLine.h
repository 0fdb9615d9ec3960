// The programs' options: each program knows a few, prints its usage on
// --help and its version on --version, and refuses anything else with its
// usage and exit status 2, before it touches the person's profile.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "engine/control/SharedGlobals.h"

namespace tov::app {

struct Option {
  const char* name;  // "--wizard"
  const char* what;
};

// The option given (empty for none), or the exit status when the program is
// to end now.
inline std::optional<int> HandleCommandLine(int argc, char** argv, const char* program,
                                            const char* what, const std::vector<Option>& options,
                                            std::string& chosen) {
  const auto usage = [&](std::FILE* to) {
    std::fprintf(to, "usage: %s", program);
    for (const Option& o : options) std::fprintf(to, " [%s]", o.name);
    std::fprintf(to, " [--help] [--version]\n%s\n", what);
    for (const Option& o : options) std::fprintf(to, "  %-10s %s\n", o.name, o.what);
    std::fprintf(to,
                 "  --help     shows this text\n"
                 "  --version  shows the version\n"
                 "The computer's data folder is $TOVIMER_HOME, else $XDG_DATA_HOME/tovimer, else\n"
                 "$HOME/.local/share/tovimer; TOVIMER_COMPUTERNAME names the computer and\n"
                 "TOVIMER_UI=headless keeps the windows unattended.\n");
  };
  if (argc > 2) {
    std::fprintf(stderr, "%s: one option at most\n", program);
    usage(stderr);
    return 2;
  }
  if (argc < 2) return std::nullopt;
  const std::string given = argv[1];
  if (given == "--help" || given == "-h") {
    usage(stdout);
    return 0;
  }
  if (given == "--version") {
    std::printf("%s %d.%d.%d\n", program, kVersionMajor, kVersionMinor, kVersionRevision);
    return 0;
  }
  for (const Option& o : options) {
    if (given != o.name) continue;
    chosen = given;
    return std::nullopt;
  }
  std::fprintf(stderr, "%s: unknown option %s\n", program, given.c_str());
  usage(stderr);
  return 2;
}

}  // namespace tov::app

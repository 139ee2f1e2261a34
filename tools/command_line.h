// The start that every model tool shares: "--help" prints the usage, and options
// that do not parse print the reason and the usage on standard error.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// Returns -1 when the tool should go on with `options` filled, else its exit status.
template <class Options>
int StartTool(const char* tool, const char* usage, int argc, char** argv, Options& options,
              std::string (*parse)(int, char**, Options&)) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::fputs(usage, stdout);
    return 0;
  }
  const std::string error = parse(argc, argv, options);
  if (!error.empty()) {
    std::fprintf(stderr, "%s: %s\n\n%s", tool, error.c_str(), usage);
    return 2;
  }
  return -1;
}

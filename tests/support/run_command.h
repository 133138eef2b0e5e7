// Runs a shell command line for tests of the command-line tools.
#ifndef TESSARIN_TESTS_SUPPORT_RUN_COMMAND_H
#define TESSARIN_TESTS_SUPPORT_RUN_COMMAND_H

#include <sys/wait.h>

#include <cstdio>
#include <string>

struct CommandResult {
  int status;          // exit status, -1 when it did not exit
  std::string output;  // stdout and stderr
};

inline CommandResult run_command(const std::string &cmd) {
  FILE *pipe = popen((cmd + " 2>&1").c_str(), "r");
  CommandResult r{-1, {}};
  if (pipe == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) r.output.append(buf, n);
  const int raw = pclose(pipe);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

#endif

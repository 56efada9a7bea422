// Starting child processes for the harness: the X server and the programs under test.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace e2e::detail {

struct SpawnRequest {
  std::vector<std::string> argv;  // argv[0] is looked up on PATH when it has no '/'
  std::vector<std::string> env;   // "NAME=value", the whole environment
  std::string workingDirectory;   // empty: the parent's
  int keepFd = -1;                // one descriptor the child inherits (besides 0, 1, 2)
  bool quiet = false;             // send the child's stdout and stderr to /dev/null
};

// Forks and execs. The child leads its own process group and is killed if the parent dies.
// Returns the child's pid, or -1 with the reason in *error when it could not be started.
pid_t Spawn(const SpawnRequest& request, std::string* error);

// This process's environment with `overrides` ("NAME=value") replacing or adding entries.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides);

}  // namespace e2e::detail

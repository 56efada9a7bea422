// fork + exec with the few guarantees the harness needs: a clean descriptor table, its own
// process group, death with the parent, and exec failures reported back to the caller.
#include "spawn.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace e2e::detail {

namespace {

std::vector<char*> CStrings(const std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (const std::string& s : strings) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

// Marks every descriptor from 3 up close-on-exec, so the child inherits only what it is
// given (not the test's X connection, not other children's pipes).
void CloseOnExecFrom3() {
  if (syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  long max = sysconf(_SC_OPEN_MAX);
  if (max < 0 || max > 65536) max = 65536;
  for (int fd = 3; fd < max; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Runs in the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void BecomeChild(const SpawnRequest& request, char* const* argv, char* const* envp,
                              int devNull, int errorPipe, pid_t parent) {
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (request.quiet && devNull >= 0) {
    dup2(devNull, STDOUT_FILENO);
    dup2(devNull, STDERR_FILENO);
  }
  CloseOnExecFrom3();
  if (request.keepFd >= 0) fcntl(request.keepFd, F_SETFD, 0);
  int err = 0;
  if (!request.workingDirectory.empty() && chdir(request.workingDirectory.c_str()) != 0) {
    err = errno;
  } else {
    execvpe(argv[0], argv, envp);
    err = errno;
  }
  ssize_t ignored = write(errorPipe, &err, sizeof err);
  (void)ignored;
  _exit(127);
}

}  // namespace

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  // Each override replaces any entry of the same name before it, so later ones win.
  for (const std::string& o : overrides) {
    const size_t eq = o.find('=');
    const size_t nameLength = eq == std::string::npos ? o.size() : eq + 1;
    std::erase_if(env, [&](const std::string& entry) {
      return entry.compare(0, nameLength, o, 0, nameLength) == 0;
    });
    env.push_back(o);
  }
  return env;
}

pid_t Spawn(const SpawnRequest& request, std::string* error) {
  if (request.argv.empty()) {
    if (error) *error = "no program to start";
    return -1;
  }
  // A relative path names a file from here, not from the child's working directory.
  std::vector<std::string> args = request.argv;
  if (args[0].find('/') != std::string::npos && args[0][0] != '/') {
    char here[4096];
    if (getcwd(here, sizeof here)) args[0] = std::string(here) + "/" + args[0];
  }
  std::vector<char*> argv = CStrings(args);
  std::vector<char*> envp = CStrings(request.env);
  int errorPipe[2];
  if (pipe2(errorPipe, O_CLOEXEC) != 0) {
    if (error) *error = std::string("pipe: ") + std::strerror(errno);
    return -1;
  }
  int devNull = request.quiet ? open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) BecomeChild(request, argv.data(), envp.data(), devNull, errorPipe[1], parent);
  int forkErrno = errno;
  close(errorPipe[1]);
  if (devNull >= 0) close(devNull);
  if (pid < 0) {
    close(errorPipe[0]);
    if (error) *error = std::string("fork: ") + std::strerror(forkErrno);
    return -1;
  }
  setpgid(pid, pid);  // also done by the child; whichever runs first wins the race harmlessly

  // The pipe closes on a successful exec; a number arriving means exec (or chdir) failed.
  int childErrno = 0;
  ssize_t got;
  do {
    got = read(errorPipe[0], &childErrno, sizeof childErrno);
  } while (got < 0 && errno == EINTR);
  close(errorPipe[0]);
  if (got == static_cast<ssize_t>(sizeof childErrno)) {
    waitpid(pid, nullptr, 0);
    if (error)
      *error = "cannot start " + request.argv[0] +
               (request.workingDirectory.empty() ? "" : " in " + request.workingDirectory) +
               ": " + std::strerror(childErrno);
    return -1;
  }
  return pid;
}

}  // namespace e2e::detail

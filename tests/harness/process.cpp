// Programs under test: starting them on the private display, watching their CPU time, and
// reporting how they ended.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "harness.h"
#include "spawn.h"

namespace e2e {

namespace {

double Seconds(const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; }

// utime and stime are fields 14 and 15 of /proc/PID/stat, counted in clock ticks. The
// command name (field 2) may hold spaces, so counting starts after its closing ')'.
double CpuSecondsFromProc(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return 0;
  size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n == 14) utime = std::stoull(field);
    if (n == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

bool WaitUntil(const std::function<bool()>& done, Millis deadline, Millis interval) {
  auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(interval);
  }
}

std::string Ending::Describe() const {
  switch (kind) {
    case Kind::kRunning: return "still running";
    case Kind::kExited: return "exited with code " + std::to_string(exitCode);
    case Kind::kSignalled:
      return "killed by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
    case Kind::kTimedOut: return "did not end before the deadline";
  }
  return "?";
}

Process::~Process() {
  if (reaped_) return;
  kill(-pid_, SIGKILL);
  kill(pid_, SIGKILL);
  Reap(0);
}

bool Process::Reap(int options) {
  if (reaped_) return true;
  int status = 0;
  rusage usage{};
  pid_t got;
  do {
    got = wait4(pid_, &status, options, &usage);
  } while (got < 0 && errno == EINTR);
  if (got != pid_) return false;
  reaped_ = true;
  ending_.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  if (WIFEXITED(status)) {
    ending_.kind = Ending::Kind::kExited;
    ending_.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    ending_.kind = Ending::Kind::kSignalled;
    ending_.signal = WTERMSIG(status);
  }
  // Anything the program left behind in its group goes with it.
  kill(-pid_, SIGKILL);
  return true;
}

bool Process::Running() { return !Reap(WNOHANG); }

double Process::CpuSeconds() {
  if (reaped_) return ending_.cpuSeconds;
  return CpuSecondsFromProc(pid_);
}

void Process::Signal(int signal) {
  if (!reaped_) kill(pid_, signal);
}

Ending Process::WaitForExit(Millis deadline) {
  if (WaitUntil([this] { return Reap(WNOHANG); }, deadline)) return ending_;
  Ending timedOut;
  timedOut.kind = Ending::Kind::kTimedOut;
  timedOut.cpuSeconds = CpuSecondsFromProc(pid_);
  return timedOut;
}

std::unique_ptr<Process> XServer::Launch(const ProgramSpec& spec, std::string* error) {
  detail::SpawnRequest request;
  request.argv.push_back(spec.path);
  request.argv.insert(request.argv.end(), spec.args.begin(), spec.args.end());
  std::vector<std::string> overrides = {"DISPLAY=" + displayName_};
  for (const auto& [name, value] : spec.env) overrides.push_back(name + "=" + value);
  request.env = detail::EnvironmentWith(overrides);
  request.workingDirectory = spec.workingDirectory;
  pid_t pid = detail::Spawn(request, error);
  if (pid < 0) return nullptr;
  return std::unique_ptr<Process>(new Process(pid));
}

}  // namespace e2e

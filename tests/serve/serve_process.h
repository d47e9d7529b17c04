// pasteline serve in a child process, for the suites that start the website as users do and
// watch the process itself.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace machinedata::serve::testing_support {

// A figure from /proc/PID/status, in kB: VmRSS now, or VmHWM, the highest it has been; -1 when it
// cannot be read.
inline long MemoryKb(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  }
  return -1;
}

// pasteline serve in a child process, its standard output and error read through pipes.
class ServeProcess {
 public:
  explicit ServeProcess(const std::vector<std::string>& arguments) {
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      dup2(err[1], 2);
      close(out[0]);
      close(err[0]);
      // PASTELINE_UNDER_TEST runs the suites against another build, such as an older one.
      const char* program = std::getenv("PASTELINE_UNDER_TEST");
      if (program == nullptr || *program == '\0') program = PASTELINE_PATH;
      std::vector<char*> argv = {const_cast<char*>(program), const_cast<char*>("serve")};
      for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      execv(program, argv.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    out_ = fdopen(out[0], "r");
    err_ = err[0];
    // The first line says where it serves: "... serving http://127.0.0.1:PORT/ ...".
    char line[512] = {};
    if (out_ != nullptr && std::fgets(line, sizeof line, out_) != nullptr) {
      first_line_ = line;
      const std::size_t colon = first_line_.find(':', first_line_.find("//"));
      if (colon != std::string::npos) port_ = std::atoi(first_line_.c_str() + colon + 1);
    }
  }
  ~ServeProcess() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ != nullptr) std::fclose(out_);
    if (err_ >= 0) close(err_);
  }

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& first_line() const { return first_line_; }

  // Sends the signal and waits for the end; the exit status, or -signal when a signal ended it.
  int End(int signal_number) {
    kill(pid_, signal_number);
    int status = 0;
    waitpid(pid_, &status, 0);
    ended_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }
  std::string RestOfOutput() {
    std::string text;
    char chunk[512];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, out_)) > 0) text.append(chunk, got);
    return text;
  }
  std::string Errors() {
    std::string text;
    char chunk[512];
    ssize_t got;
    while ((got = read(err_, chunk, sizeof chunk)) > 0) text.append(chunk, got);
    return text;
  }

 private:
  pid_t pid_ = -1;
  std::FILE* out_ = nullptr;
  int err_ = -1;
  int port_ = 0;
  bool ended_ = false;
  std::string first_line_;
};

}  // namespace machinedata::serve::testing_support

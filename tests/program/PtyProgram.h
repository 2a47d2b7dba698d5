// The program users run, started on a pseudo-terminal as a user at a
// terminal starts it: what it prints is read as the user would see it, and
// lines, end of input (Ctrl-D) and Ctrl-C are typed into it.
//
//   PtyProgram p;
//   p.Start(QUORVANE_PROGRAM, {"/data/SURVEY.DAT"}, {"QUORVANE_DRIVES=..."});
//   ASSERT_TRUE(p.Expect("Choose"));  // waits until it is printed
//   p.Send("a1");
//   p.SendEof();
//   EXPECT_EQ(p.Wait(), 0);
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

class PtyProgram {
 public:
  PtyProgram() = default;
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;
  ~PtyProgram() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    if (m_fd >= 0) ::close(m_fd);
  }

  // `env` is the program's whole environment. With `root`, the program runs
  // inside chroot(root) and `program` is its path there.
  bool Start(const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::string>& env, const std::string& root = std::string()) {
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (std::string& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings = env;
    for (std::string& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    winsize size{};
    size.ws_row = 40;
    size.ws_col = 100;
    m_pid = ::forkpty(&m_fd, nullptr, nullptr, &size);
    if (m_pid < 0) return false;
    if (m_pid == 0) {
      if (!root.empty() && (::chroot(root.c_str()) != 0 || ::chdir("/") != 0)) ::_exit(126);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    return true;
  }

  // Reads until `text` is printed after what earlier calls matched; false
  // when the program ends, or a minute passes, first.
  bool Expect(const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      std::size_t at = m_out.find(text, m_seen);
      if (at != std::string::npos) {
        m_seen = at + text.size();
        return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) return false;
    }
  }

  // Everything printed since the last match, read until `text`.
  std::string Since() const { return m_out.substr(m_seen); }
  const std::string& Output() const { return m_out; }

  void Send(const std::string& line) { Type(line + "\n"); }
  void SendEof() { Type("\x04"); }        // at the start of a line
  void SendInterrupt() { Type("\x03"); }  // the terminal turns it into SIGINT
  // The terminal goes away, as when its window is closed (SIGHUP).
  void CloseTerminal() {
    ::close(m_fd);
    m_fd = -1;
  }

  // The running program's process id; -1 once it has been waited for.
  pid_t Pid() const { return m_pid; }

  // The exit code, or 128 + the signal; a program still running after a
  // minute is killed.
  int Wait() {
    if (m_pid <= 0) return -1;
    int status = 0;
    for (int i = 0; i < 600; ++i) {
      while (ReadSome(0)) {
      }
      pid_t done = ::waitpid(m_pid, &status, WNOHANG);
      if (done == m_pid) {
        m_pid = -1;
        while (ReadSome(100)) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      ReadSome(100);
    }
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    return 128 + SIGKILL;
  }

 private:
  void Type(const std::string& bytes) {
    if (m_fd < 0) return;
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

  bool ReadSome(int timeoutMs) {
    if (m_fd < 0) {
      if (timeoutMs > 0) ::usleep(static_cast<useconds_t>(timeoutMs) * 1000);
      return false;
    }
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    char buffer[4096];
    ssize_t n = ::read(m_fd, buffer, sizeof buffer);
    if (n <= 0) return false;  // EIO once the program has closed its side
    m_out.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  pid_t m_pid = -1;
  int m_fd = -1;
  std::string m_out;
  std::size_t m_seen = 0;
};

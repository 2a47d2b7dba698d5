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
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <regex>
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
  // when the program ends, or `patience` (a minute) passes, first.
  bool Expect(const std::string& text,
              std::chrono::milliseconds patience = std::chrono::seconds(60)) {
    auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
      std::size_t at = m_out.find(text, m_seen);
      if (at != std::string::npos) {
        m_seen = at + text.size();
        return true;
      }
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return false;
      if (!ReadSome(MsUntil(deadline, now)) && (m_fd < 0 || m_hungUp)) return false;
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

  // The exit code, or 128 + the signal, as waitpid collected it; a program
  // still running when `patience` has passed is killed.
  int Wait(std::chrono::milliseconds patience = std::chrono::seconds(60)) {
    if (m_pid <= 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // The child's own descriptor becomes readable when it ends, so the wait
    // sleeps on the terminal and the child at once, and never spins.
    int child = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
    int status = 0;
    for (;;) {
      pid_t done = ::waitpid(m_pid, &status, WNOHANG);
      if (done == m_pid || (done < 0 && errno != EINTR)) break;
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) {
        ::kill(m_pid, SIGKILL);
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        break;
      }
      pollfd p[2] = {{child, POLLIN, 0}, {m_fd, POLLIN, 0}};
      int count = m_fd >= 0 && !m_hungUp ? 2 : 1;
      int timeoutMs = MsUntil(deadline, now);
      if (child < 0) {
        p[0].fd = -1;  // no pidfd here: look again after a short sleep
        timeoutMs = std::min(timeoutMs, 10);
      }
      if (::poll(p, count, timeoutMs) > 0 && count == 2 && p[1].revents != 0)
        ReadReady(p[1].revents);
    }
    if (child >= 0) ::close(child);
    m_pid = -1;
    // What it printed last is still in the terminal's buffer.
    while (ReadSome(0)) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  // The time from `now` to `deadline` as a poll timeout: rounded up, so that
  // a wait never ends before its deadline (499.9 ms left is 500, not 499).
  static int MsUntil(std::chrono::steady_clock::time_point deadline,
                     std::chrono::steady_clock::time_point now) {
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count());
  }

  void Type(const std::string& bytes) {
    if (m_fd < 0) return;
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

  // False when nothing came within `timeoutMs`, or the terminal has hung up
  // (every descriptor of its program side is closed): a hung-up terminal
  // is read no more, as poll would report it at once for ever.
  bool ReadSome(int timeoutMs) {
    if (m_fd < 0 || m_hungUp) return false;
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    return ReadReady(p.revents);
  }

  bool ReadReady(short revents) {
    if ((revents & POLLIN) != 0) {
      char buffer[4096];
      ssize_t n = ::read(m_fd, buffer, sizeof buffer);
      if (n > 0) {
        m_out.append(buffer, static_cast<std::size_t>(n));
        return true;
      }
      if (n < 0 && errno == EINTR) return true;
      m_hungUp = true;  // EIO once the program has closed its side
      return false;
    }
    if ((revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) m_hungUp = true;
    return false;
  }

  pid_t m_pid = -1;
  int m_fd = -1;
  std::string m_out;
  std::size_t m_seen = 0;
  bool m_hungUp = false;
};

// The number a form gives the line that matches `pattern` (its first group),
// in the form printed last: the last match in `printed`; "" when there is
// none.
inline std::string Numbered(const std::string& printed, const std::string& pattern) {
  std::smatch m;
  std::string last;
  auto begin = printed.cbegin();
  while (std::regex_search(begin, printed.cend(), m, std::regex(pattern))) {
    last = m[1];
    begin = m[0].second;
  }
  return last;
}

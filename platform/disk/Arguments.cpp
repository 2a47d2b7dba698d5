#include "platform/disk/Arguments.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/disk/Paths.h"
#include "platform/disk/Roots.h"

namespace {

std::string g_startingFolder;

// The toolkit's options that take the next argument as their value; that
// value is no file.
const char* const kValueOptions[] = {"-platform",        "-platformpluginpath",
                                     "-platformtheme",   "-plugin",
                                     "-qmljsdebugger",   "-style",
                                     "-stylesheet",      "-session",
                                     "-display",         "-title",
                                     "-geometry",        "-name",
                                     "-qwindowgeometry", "-qwindowtitle",
                                     "-qwindowicon",     "-screen"};
// And those that stand alone.
const char* const kFlagOptions[] = {"-reverse", "-widgetcount", "-nograb", "-dograb", "-sync"};

// The absolute form of a host path, "." and ".." taken away by name; links
// are left as they are, as a file manager names them. A relative path is
// read from the starting folder; empty when there is none.
std::string AbsolutePath(const std::string& path) {
  std::string full = path;
  if (full.empty() || full[0] != '/') {
    if (StartingFolder().empty()) return std::string();
    full = StartingFolder() + "/" + full;
  }
  std::vector<std::string> parts;
  SplitHostPath(full, &parts);
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

std::string Home() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  const passwd* user = ::getpwuid(::getuid());
  return user && user->pw_dir && user->pw_dir[0] == '/' ? user->pw_dir : std::string();
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The local path of a file: URI; the text itself where it is none (another
// machine's file, a malformed escape, a NUL), so that it names no file here.
std::string LocalPathOfUri(const std::string& uri) {
  if (uri.compare(0, 5, "file:") != 0) return uri;
  std::string rest = uri.substr(5);
  if (rest.compare(0, 2, "//") == 0) {
    std::size_t slash = rest.find('/', 2);
    if (slash == std::string::npos) return uri;
    const std::string host = rest.substr(2, slash - 2);
    char own[256] = "";
    ::gethostname(own, sizeof own - 1);
    if (!host.empty() && host != "localhost" && host != own) return uri;
    rest.erase(0, slash);
  }
  if (rest.empty() || rest[0] != '/') return uri;
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    int high = i + 2 < rest.size() ? HexValue(rest[i + 1]) : -1;
    int low = i + 2 < rest.size() ? HexValue(rest[i + 2]) : -1;
    if (high < 0 || low < 0 || (high == 0 && low == 0)) return uri;
    path += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return path;
}

std::string ExpandPath(const std::string& path) {
  std::string local = LocalPathOfUri(path);
  if (local == "~" || local.compare(0, 2, "~/") == 0) {
    const std::string home = Home();
    if (!home.empty()) local = home + local.substr(1);
  }
  return local;
}

// The words of a pasted line, as a shell reads quotes: '...' literally,
// "..." with \ before " \ $ ` taken as the character, \ outside quotes
// taking the next character; false for a quote left open.
bool QuotedWords(const std::string& line, std::vector<std::string>* words) {
  std::string word;
  bool inWord = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == ' ' || c == '\t') {
      if (inWord) words->push_back(word);
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '\'') {
      std::size_t end = line.find('\'', i + 1);
      if (end == std::string::npos) return false;
      word += line.substr(i + 1, end - i - 1);
      i = end;
    } else if (c == '"') {
      for (++i;; ++i) {
        if (i >= line.size()) return false;
        if (line[i] == '"') break;
        if (line[i] == '\\' && i + 1 < line.size() && std::strchr("\"\\$`", line[i + 1])) ++i;
        word += line[i];
      }
    } else if (c == '\\' && i + 1 < line.size()) {
      word += line[++i];
    } else {
      word += c;
    }
  }
  if (inWord) words->push_back(word);
  return true;
}

// A name as standard error shows it: control characters (C0, DEL, C1) as
// '?', so that no byte of a file's name steers the terminal.
std::string Shown(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      out += '?';
      ++i;
    } else {
      out += c < 0x20 || c == 0x7F ? '?' : text[i];
    }
  }
  return out;
}

// Why the file at host path `host` cannot be dropped, as the host says it;
// empty when it can be read.
std::string WhyUnusable(const std::string& host) {
  if (!MountOfPathAnswers(host)) return "its medium does not answer";
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  if (!S_ISREG(st.st_mode)) return "Not a regular file";
  // A regular file only: opening a device could act on it.
  int fd = ::open(host.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return std::string();
}

void TellUnusable(const std::string& path, const std::string& why) {
  std::fprintf(stderr, "%s: %s: %s\n", program_invocation_short_name, Shown(path).c_str(),
               why.c_str());
}

}  // namespace

void KeepStartingFolder() {
  char cwd[PATH_MAX];
  g_startingFolder = ::getcwd(cwd, sizeof cwd) && cwd[0] == '/' ? cwd : "";
  while (g_startingFolder.size() > 1 && g_startingFolder.back() == '/') g_startingFolder.pop_back();
}

const std::string& StartingFolder() { return g_startingFolder; }

bool IsToolkitOption(const std::string& argument, bool* takesValue) {
  *takesValue = false;
  if (argument.size() < 2 || argument[0] != '-') return false;
  // One dash or two; a value may follow an '=' instead.
  std::string name = argument.compare(0, 2, "--") == 0 ? argument.substr(1) : argument;
  const std::size_t equals = name.find('=');
  const bool valueAttached = equals != std::string::npos;
  if (valueAttached) name.erase(equals);
  for (const char* option : kValueOptions) {
    if (name == option) {
      *takesValue = !valueAttached;
      return true;
    }
  }
  for (const char* option : kFlagOptions)
    if (name == option && !valueAttached) return true;
  return false;
}

OptionRequest ReadOptions(int argc, char** argv, std::string* unknown) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--") break;
    if (a.size() < 2 || a[0] != '-') continue;  // a file; "-" is one too
    if (a == "--help" || a == "-h") return OptionRequest::Help;
    if (a == "--version") return OptionRequest::Version;
    bool takesValue = false;
    if (IsToolkitOption(a, &takesValue)) {
      if (takesValue) ++i;
      continue;
    }
    *unknown = a;
    return OptionRequest::Unknown;
  }
  return OptionRequest::Run;
}

std::vector<std::string> FileArguments(int argc, char** argv) {
  std::vector<std::string> files;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (options && a == "--") {
      options = false;
      continue;
    }
    bool takesValue = false;
    if (options && IsToolkitOption(a, &takesValue)) {
      if (takesValue) ++i;
      continue;
    }
    files.push_back(a);
  }
  return files;
}

std::vector<std::string> TypedPaths(const std::string& line) {
  std::vector<std::string> paths;
  if (!line.empty() && (line[0] == '\'' || line[0] == '"') && QuotedWords(line, &paths)) {
    for (std::string& path : paths) path = ExpandPath(path);
    return paths;
  }
  paths.clear();
  paths.push_back(ExpandPath(line));
  return paths;
}

std::vector<std::string> DosPathsOfArguments(const std::vector<std::string>& paths) {
  std::vector<std::string> dos;
  for (const std::string& path : paths) {
    std::string dosPath;
    // A path in the program's own form (A:\QV_START.ZKV), as its texts write
    // paths, is taken as it stands; no host path of a file the program can
    // reach has a backslash in it.
    if (IsDosFormPath(path)) {
      dosPath = path;
      dosPath[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
      std::string host;
      const std::string why =
          DosToHostPath(dosPath.c_str(), &host) ? WhyUnusable(host) : std::strerror(ENOENT);
      if (!why.empty()) TellUnusable(path, why);
      dos.push_back(dosPath);
      continue;
    }
    const std::string full = AbsolutePath(path);
    if (full.empty() || !HostToDosPath(WithFoldersResolved(full).c_str(), &dosPath))
      dosPath.clear();
    std::string why = full.empty() ? "the folder it is named from is not known" : WhyUnusable(full);
    if (why.empty() && dosPath.empty()) why = "on none of the program's drives";
    if (!why.empty()) TellUnusable(full.empty() ? path : full, why);
    dos.push_back(dosPath);
  }
  return dos;
}

/*
 * Plays one parsed scenario against a freshly built rig and reports PASS or FAIL. Go sets up
 * drives and files, takes a snapshot, queues the scripted answers and pump actions, and only then
 * opens the main window and makes the drops. While a drop runs, the queued closures call back into
 * Do and the dialog checks, so failures can be recorded in the middle of the program's own work.
 * Failures collect in one list instead of stopping the run, and Check examines the end state after
 * the last step. The program's global main dialog pointer tells throughout whether the application
 * is still open.
 */
#include "scenario/ScenarioRun.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "app/MainDialog.h"
#include "format/ChunkHeader.h"
#include "intake/CopyJob.h"
#include "services/CopyServices.h"
#include "support/DiskFaults.h"
#include "support/Rig.h"

namespace fs = std::filesystem;

namespace scenario {
namespace {

// Strips carriage returns as well as blanks, so " beep\r" gives "beep" (a = 1, b = 4, length 4).
// Text with nothing but blanks must return early, because substr would throw on npos.
std::string Trim(const std::string& text) {
  std::size_t a = text.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  std::size_t b = text.find_last_not_of(" \t\r");
  return text.substr(a, b - a + 1);
}

// Makes bytes readable in a failure message. The backslash is escaped too, so a literal "\x00" in
// the data cannot be confused with a zero byte: A, 0, backslash comes out as A\x00\x5C.
std::string Printable(const std::string& bytes) {
  std::ostringstream out;
  // The unsigned type matters: a negative char would reach %02X sign-extended and print as eight
  // digits instead of two.
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out << c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out << hex;
    }
  }
  return out.str();
}

// Good for one Go only, since the rig, the failures and the snapshot all carry over from what was
// done before. The queued closures hold this pointer, so the object must stay in place while the
// rig can still run them.
class Run {
 public:
  Run(const Scenario& s, std::ostream& report) : m_s(s), m_report(report) {}

  int Go(const RunOptions& options);

 private:
  // Records the failure and returns, so callers decide for themselves whether to go on. The line
  // is that of the scenario entry, giving "name:12: what" in the report.
  void Failed(int line, const std::string& what) {
    m_failures.push_back(m_s.name + ":" + std::to_string(line) + ": " + what);
  }
  void Do(const Action& action);
  ::DialogStep ToStep(const DialogAction& a, int line);
  void Check(const Expect& e);
  // Reports an unreadable file itself; callers only need to skip their comparison when it returns
  // false, without a second message.
  bool Read(const std::string& dosPath, std::string* bytes, int line) {
    if (m_rig.ReadFile(dosPath, bytes)) return true;
    Failed(line, dosPath + " cannot be read");
    return false;
  }

  // Held by reference: the scenario and the stream must outlive the run.
  const Scenario& m_s;
  std::ostream& m_report;
  qvtest::Rig m_rig;
  std::vector<std::string> m_failures;
  // The drives as they stood after setup and before the main window opened, the baseline for
  // Expect::Unchanged.
  std::string m_snapshot;
};

// Runs from inside an answer or a pump, while the program is in the middle of its work. The
// application may already have closed by then, so the cases that use the main dialog directly test
// the pointer first.
void Run::Do(const Action& a) {
  switch (a.kind) {
    case Action::Medium:
      m_rig.PutMedium(a.letter, a.folder);
      break;
    case Action::Eject:
      // An empty folder name means no medium, as it does for a drive in the scenario.
      m_rig.PutMedium(a.letter, "");
      break;
    case Action::ReadOnly:
    case Action::Writable:
      m_rig.SetReadOnly(a.path, a.kind == Action::ReadOnly);
      break;
    case Action::ReadError:
      // A path starting with '@' is turned into its host path first, while other paths go to the
      // fault injection as written. The same rule holds for the two fault cases below. The
      // temporary string lives until the call returns, so passing its c_str() is sound.
      if (!InjectReadError((a.path[0] == '@' ? m_rig.HostPath(a.path) : a.path).c_str(), a.offset))
        Failed(a.line, "no read error can be put into " + a.path);
      break;
    case Action::RefuseWrites:
      if (!InjectWriteFault((a.path[0] == '@' ? m_rig.HostPath(a.path) : a.path).c_str(), a.offset,
                            a.faultKind))
        Failed(a.line, "no write refusal can be put into " + a.path);
      break;
    case Action::FailCommit:
      if (!InjectCommitFailure((a.path[0] == '@' ? m_rig.HostPath(a.path) : a.path).c_str()))
        Failed(a.line, "no commit failure can be put into " + a.path);
      break;
    case Action::Exit:
      if (!m_rig.PressExit())
        Failed(a.line, "Exit could not be pressed (the main window takes no input now)");
      break;
    case Action::Close:
      // The null test has to come first: the pointer is null once the application has closed, and
      // that is reported the same way as a refused press.
      if (g_pMainDialog == nullptr || !g_pMainDialog->PressClose())
        Failed(a.line, "the close box could not be pressed (the main window takes no input now)");
      break;
    case Action::Drop:
      if (g_pMainDialog == nullptr)
        Failed(a.line, "a drop after the application had closed");
      else
        m_rig.Host().DropFiles(*g_pMainDialog, a.paths);
      break;
    case Action::Hold:
      m_rig.HoldOpen(a.path);
      break;
    case Action::Release:
      m_rig.Release(a.path);
      break;
  }
}

::DialogStep Run::ToStep(const DialogAction& a, int line) {
  // User actions map one to one onto the host's steps. The Expect kinds leave the switch and
  // become a closure, because their check has to wait until the dialog is up.
  switch (a.kind) {
    case DialogAction::Select:
      return step::SelectEntry(a.id, a.text);
    case DialogAction::SelectIndex:
      return step::SelectIndex(a.id, a.index);
    case DialogAction::Click:
      return step::Click(a.id);
    case DialogAction::Enter:
      return step::Enter();
    case DialogAction::Escape:
      return step::Escape();
    case DialogAction::CloseBox:
      return step::Close();
    default:
      break;
  }
  // The checks look at the dialog as the steps before them left it.
  return step::Do([this, a, line](CDialog& dialog) {
    std::string where = "dialog control " + std::to_string(a.id);
    CWnd* control = dialog.GetDlgItem(a.id);
    // Ends this check alone; the later steps of the same answer are separate closures.
    if (control == nullptr) {
      Failed(line, where + " does not exist");
      return;
    }
    switch (a.kind) {
      case DialogAction::ExpectText:
        if (control->WindowText() != a.text)
          Failed(line,
                 where + " shows \"" + control->WindowText() + "\", expected \"" + a.text + "\"");
        break;
      case DialogAction::ExpectEnabled:
      case DialogAction::ExpectDisabled:
        // One comparison serves both kinds. For a disabled control under ExpectEnabled it is false
        // != true, a failure, and the message names the state found.
        if ((control->IsWindowEnabled() != FALSE) != (a.kind == DialogAction::ExpectEnabled))
          Failed(line, where + (control->IsWindowEnabled() ? " is enabled" : " is disabled"));
        break;
      case DialogAction::ExpectEntries: {
        CListBox* list = dynamic_cast<CListBox*>(control);
        std::vector<std::string> entries;
        if (list != nullptr) entries = list->Entries();
        if (entries != a.entries) {
          std::string shown;
          for (const std::string& e : entries) shown += " " + e;
          Failed(line, where + " lists" + (shown.empty() ? " nothing" : shown));
        }
        break;
      }
      default:
        break;
    }
  });
}

// Looks at the state left after all steps. Each failing case records its message and leaves the
// switch, so one bad expectation does not keep the others from being checked.
void Run::Check(const Expect& e) {
  std::string bytes;
  switch (e.kind) {
    case Expect::Exists:
      if (!m_rig.Exists(e.path)) Failed(e.line, e.path + " does not exist");
      break;
    case Expect::Missing:
      if (m_rig.Exists(e.path)) Failed(e.line, e.path + " exists");
      break;
    case Expect::ReadOnly:
    case Expect::Writable:
    case Expect::Executable: {
      std::error_code ec;
      fs::file_status status = fs::status(m_rig.HostPath(e.path), ec);
      // Read-only and writable test the same owner-write bit and differ only in the value wanted:
      // clear for ReadOnly, set for Writable. Executable wants the owner-execute bit set.
      fs::perms bit = e.kind == Expect::Executable ? fs::perms::owner_exec : fs::perms::owner_write;
      bool set = !ec && (status.permissions() & bit) != fs::perms::none;
      bool want = e.kind != Expect::ReadOnly;
      if (ec || !fs::exists(status))
        Failed(e.line, e.path + " does not exist");
      else if (set != want)
        Failed(e.line, e.path + (e.kind == Expect::ReadOnly   ? " is not read-only"
                                 : e.kind == Expect::Writable ? " is read-only"
                                                              : " is not executable"));
      break;
    }
    case Expect::Size: {
      std::error_code ec;
      std::uint64_t size = fs::file_size(m_rig.HostPath(e.path), ec);
      if (ec)
        Failed(e.line, e.path + " has no size: " + ec.message());
      else if (size != e.number)
        Failed(e.line, e.path + " has " + std::to_string(size) + " bytes, expected " +
                           std::to_string(e.number));
      break;
    }
    case Expect::BytesAt:
      if (!Read(e.path, &bytes, e.line)) break;
      // The offset test must come before compare, which throws when the position lies beyond the
      // end. An offset equal to the size is allowed and compares against nothing. A tail shorter
      // than the wanted bytes counts as a difference.
      if (e.number > bytes.size() || bytes.compare(e.number, e.bytes.size(), e.bytes) != 0)
        Failed(
            e.line,
            e.path + " holds \"" +
                Printable(e.number > bytes.size() ? "" : bytes.substr(e.number, e.bytes.size())) +
                "\" at " + std::to_string(e.number) + ", expected \"" + Printable(e.bytes) + "\"");
      break;
    case Expect::SameAs: {
      std::string other;
      if (!Read(e.path, &bytes, e.line) || !Read(e.other, &other, e.line)) break;
      if (bytes != other) {
        // Finds the first differing byte. If one file is the beginning of the other, this is the
        // shorter length: "abc" against "abcd" gives 3.
        std::size_t at = 0;
        while (at < bytes.size() && at < other.size() && bytes[at] == other[at]) ++at;
        Failed(e.line, e.path + " (" + std::to_string(bytes.size()) + " bytes) differs from " +
                           e.other + " (" + std::to_string(other.size()) + " bytes) from byte " +
                           std::to_string(at));
      }
      break;
    }
    case Expect::Chunk: {
      if (!Read(e.path, &bytes, e.line)) break;
      ChunkHeader h;
      if (ReadChunkHeader(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(), &h) !=
          HeaderRead::Whole) {
        Failed(e.line, e.path + " is shorter than a chunk header");
        break;
      }
      // Only the fields the scenario names are compared, each as text. data-size is no header
      // field but the file's length less the header. A key outside the chain leaves have empty and
      // so fails, since expected is never empty for it.
      for (const auto& [key, want] : e.fields) {
        std::string have;
        if (key == "magic")
          have = h.magic;
        else if (key == "sourcePath")
          have = h.sourcePath;
        else if (key == "nextChunkPath")
          have = h.nextChunkPath;
        else if (key == "diskNumber")
          have = std::to_string(h.diskNumber);
        else if (key == "nextDiskNumber")
          have = std::to_string(h.nextDiskNumber);
        else if (key == "setId")
          have = std::to_string(h.setId);
        else if (key == "fileSize")
          have = std::to_string(h.fileSize);
        else if (key == "fileCount")
          have = std::to_string(h.fileCount);
        else if (key == "fileIndex")
          have = std::to_string(h.fileIndex);
        else if (key == "data-size")
          have = std::to_string(bytes.size() - kChunkHeaderSize);
        std::string expected = want;
        if (want.rfind("same-as:", 0) == 0) {
          // The field as another chunk file holds it (setId=same-as:A:\QV_START.ZKV).
          std::string other;
          // Skips this field only; Read has already recorded why.
          if (!Read(want.substr(8), &other, e.line)) continue;
          ChunkHeader o;
          if (ReadChunkHeader(reinterpret_cast<const BYTE*>(other.data()), other.size(), &o) !=
              HeaderRead::Whole) {
            Failed(e.line, want.substr(8) + " is shorter than a chunk header");
            continue;
          }
          // For a key that cannot be borrowed, the expected value becomes the explanation itself,
          // so the mismatch message below tells the scenario's writer what is allowed.
          expected = key == "setId"       ? std::to_string(o.setId)
                     : key == "fileSize"  ? std::to_string(o.fileSize)
                     : key == "fileCount" ? std::to_string(o.fileCount)
                     : key == "sourcePath"
                         ? std::string(o.sourcePath)
                         : "(same-as is for setId, fileSize, fileCount, sourcePath)";
        } else if (key != "magic" && key != "sourcePath" && key != "nextChunkPath") {
          // Numbers are brought to plain decimal so that they match the to_string form of have:
          // 0x1F is parsed from "1F" in base 16 and becomes "31". Text left over after the digits,
          // as in "12x", keeps the value as written, and the comparison then fails with it in the
          // message.
          std::uint64_t n = 0;
          std::string digits = want;
          bool hex =
              digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
          char* end = nullptr;
          n = std::strtoull(digits.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
          if (*end == '\0') expected = std::to_string(n);
        }
        if (have != expected)
          Failed(e.line, e.path + " " + key + "=" + have + ", expected " + expected);
      }
      break;
    }
    case Expect::ChunksEqual: {
      std::string joined, target;
      bool ok = true;
      // The order of the paths is the order of joining. A bad chunk does not end the loop, so all
      // bad ones are reported, but the comparison is then dropped.
      for (const std::string& path : e.paths) {
        std::string chunk;
        if (!Read(path, &chunk, e.line)) {
          ok = false;
          continue;
        }
        if (chunk.size() < kChunkHeaderSize) {
          Failed(e.line, path + " is shorter than a chunk header");
          ok = false;
          continue;
        }
        joined += chunk.substr(kChunkHeaderSize);
      }
      if (!ok || !Read(e.other, &target, e.line)) break;
      if (joined != target) {
        std::size_t at = 0;
        while (at < joined.size() && at < target.size() && joined[at] == target[at]) ++at;
        Failed(e.line, "the chunks' data (" + std::to_string(joined.size()) +
                           " bytes) differ from " + e.other + " (" + std::to_string(target.size()) +
                           " bytes) from byte " + std::to_string(at));
      }
      break;
    }
    case Expect::Listing: {
      std::string host = m_rig.HostPath(e.path);
      std::error_code ec;
      std::vector<std::string> names;
      // Takes the direct entries, subfolders included by name, without descending. The error-code
      // forms keep a missing folder from throwing; it is reported after the loop.
      for (auto it = fs::directory_iterator(host, ec); !ec && it != fs::directory_iterator();
           it.increment(ec))
        names.push_back(it->path().filename().string());
      if (host.empty() || !fs::is_directory(host)) {
        Failed(e.line, e.path + " is no folder");
        break;
      }
      std::vector<std::string> want = e.paths;
      // Directory order is unspecified, so both sides are sorted before comparing.
      std::sort(names.begin(), names.end());
      std::sort(want.begin(), want.end());
      if (names != want) {
        std::string shown;
        for (const std::string& n : names) shown += " " + n;
        Failed(e.line, e.path + " holds" + (shown.empty() ? " nothing" : shown));
      }
      break;
    }
    case Expect::Unchanged: {
      std::string now = m_rig.Snapshot();
      if (now != m_snapshot) {
        // The snapshot is split into lines so that the message shows only a line diff and not two
        // whole dumps.
        std::vector<std::string> before, after;
        std::istringstream b(m_snapshot), a(now);
        for (std::string l; std::getline(b, l);) before.push_back(l);
        for (std::string l; std::getline(a, l);) after.push_back(l);
        Failed(e.line, "the drives changed:\n" + DiffLines(before, after));
      }
      break;
    }
    case Expect::RunState:
      if (static_cast<std::uint64_t>(g_runState) != e.number)
        Failed(e.line, "the run state is " + std::to_string(g_runState) + ", expected " +
                           std::to_string(e.number));
      break;
    case Expect::Shown: {
      // The lines in this order, others may come between them.
      const std::vector<std::string>& shown = m_rig.Transcript();
      // Each transcript line satisfies at most one expected line, so expecting "beep" twice needs
      // two beeps. When the loop ends, next is the first line not found in its turn.
      std::size_t next = 0;
      for (const std::string& line : shown)
        if (next < e.paths.size() && Trim(line) == e.paths[next]) ++next;
      if (next < e.paths.size()) Failed(e.line, "not shown (in this order): " + e.paths[next]);
      break;
    }
    case Expect::Closed:
      if (g_pMainDialog != nullptr) Failed(e.line, "the application is still open");
      break;
    case Expect::Open:
      if (g_pMainDialog == nullptr) Failed(e.line, "the application has closed");
      break;
  }
}

int Run::Go(const RunOptions& options) {
  for (const Drive& d : m_s.drives) m_rig.AddDrive(d.letter, d.type, d.folder, d.capacity);
  for (const FileEntry& f : m_s.files) {
    if (f.folder) {
      m_rig.MakeFolder(f.path);
      continue;
    }
    // The content is written before the file is made read-only or held open, as either could get
    // in the way of writing it.
    m_rig.MakeFile(f.path, f.bytes);
    if (f.readOnly) m_rig.SetReadOnly(f.path, true);
    if (f.held) m_rig.HoldOpen(f.path);
  }
  if (!m_s.programPath.empty()) m_rig.SetProgramPath(m_s.programPath);
  // Either the scenario or the command line is enough to ask for this.
  if (m_s.mediaKeepNoQuotas || options.mediaKeepNoQuotas) SetMediaKeepNoQuotas(1);
  m_snapshot = m_rig.Snapshot();

  ScriptedHost& host = m_rig.Host();
  // Answers are queued before the window opens, since a drop may ask for them at once and returns
  // only after it has been handled.
  for (const Answer& answer : m_s.answers) {
    ScriptedAnswer* given = nullptr;
    if (answer.kind == Answer::Box) {
      given = &host.AnswerBox(answer.result);
    } else {
      std::vector<::DialogStep> steps;
      for (const DialogAction& a : answer.steps) steps.push_back(ToStep(a, answer.line));
      given = &host.AnswerDialog(steps);
    }
    // The action is copied into the closure, which runs later, when this answer is given.
    for (const Action& action : answer.actions) given->Then([this, action] { Do(action); });
  }
  for (const PumpAction& pa : m_s.pumpActions)
    host.OnPump(static_cast<unsigned>(pa.pump), [this, action = pa.action] { Do(action); });

  // A rig that could not be set up makes the steps meaningless, so none are run. The answers and
  // pumps left waiting are then reported as well, after the rig's own problem.
  if (m_rig.Problems().empty()) {
    m_rig.MainWindow();
    for (const Step& step : m_s.steps) {
      if (g_pMainDialog == nullptr) {
        Failed(step.line, "a drop after the application had closed");
        break;
      }
      m_rig.Drop(step.paths);
      std::string problems = m_rig.DropProblems();
      if (!problems.empty()) Failed(step.line, "after the drop: " + problems);
    }
  }

  for (const std::string& problem : m_rig.Problems())
    m_failures.push_back(m_s.name + ": rig: " + problem);
  for (const std::string& failure : host.Failures())
    m_failures.push_back(m_s.name + ": script: " + failure);
  // A leftover answer means that a box or dialog the scenario counts on never appeared.
  if (host.PendingAnswers() != 0)
    m_failures.push_back(m_s.name + ": " + std::to_string(host.PendingAnswers()) +
                         " answer(s) never asked for");
  for (const PumpAction& pa : m_s.pumpActions)
    if (host.PumpCount() < static_cast<unsigned>(pa.pump))
      Failed(pa.action.line, "pump " + std::to_string(pa.pump) + " never came (" +
                                 std::to_string(host.PumpCount()) + " pumps)");

  // Trimmed in the same way as the lines tested for Expect::Shown. Without a transcript in the
  // scenario the comparison is skipped; an empty one demands that nothing was shown.
  std::vector<std::string> actual;
  for (const std::string& line : host.Transcript()) actual.push_back(Trim(line));
  bool transcriptOk = !m_s.hasTranscript || actual == m_s.transcript;

  for (const Expect& e : m_s.expects) Check(e);

  // Printed for passing and failing runs alike.
  if (options.printTranscript) {
    m_report << "transcript\n";
    for (const std::string& line : actual) m_report << "  " << line << "\n";
    m_report << "end\n";
  }
  if (transcriptOk && m_failures.empty()) {
    m_report << "PASS " << m_s.name << "\n";
    return 1;
  }
  m_report << "FAIL " << m_s.name << "\n";
  for (const std::string& failure : m_failures) m_report << failure << "\n";
  // A differing transcript fails the run without an entry in m_failures, hence its own test here
  // and in the PASS condition.
  if (!transcriptOk) {
    m_report << m_s.name << ": the transcript differs (- expected, + actual):\n"
             << DiffLines(m_s.transcript, actual);
  }
  return 0;
}

}  // namespace

// Marks common lines with two blanks, missing ones with "- " and additional ones with "+ ".
// Expected a, b, c against actual a, c gives "  a", "- b", "  c".
std::string DiffLines(const std::vector<std::string>& expected,
                      const std::vector<std::string>& actual) {
  // Longest common subsequence; transcripts are short enough for the table.
  std::size_t n = expected.size(), m = actual.size();
  // lcs[i][j] is the length of the longest common subsequence of expected from i on and actual
  // from j on. The extra row and column stay 0 for the empty tails, and filling runs backwards
  // because each cell needs its right and lower neighbours.
  std::vector<std::vector<std::size_t>> lcs(n + 1, std::vector<std::size_t>(m + 1, 0));
  for (std::size_t i = n; i-- > 0;)
    for (std::size_t j = m; j-- > 0;)
      lcs[i][j] =
          expected[i] == actual[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
  std::string out;
  std::size_t i = 0, j = 0;
  // On a tie the expected line goes first, so a replaced line reads as "- old" followed by "+
  // new". The j == m test also keeps j + 1 inside the table.
  while (i < n || j < m) {
    if (i < n && j < m && expected[i] == actual[j]) {
      out += "  " + expected[i++] + "\n";
      ++j;
    } else if (i < n && (j == m || lcs[i + 1][j] >= lcs[i][j + 1])) {
      out += "- " + expected[i++] + "\n";
    } else {
      out += "+ " + actual[j++] + "\n";
    }
  }
  return out;
}

// Returns 1 when the scenario passed and 0 when it failed, with the verdict already written to the
// report.
int RunScenario(const Scenario& scenario, const RunOptions& options, std::ostream& report) {
  Run run(scenario, report);
  return run.Go(options);
}

}  // namespace scenario

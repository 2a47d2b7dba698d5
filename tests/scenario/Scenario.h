// A scenario as read from its file: the rig to set up, what happens, and
// what must come out. The format is described in tests/scenario/README.md.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace scenario {

// Something done to the rig while the program runs: attached to a box or
// dialog answer (done as the answer is given), or to a pump.
struct Action {
  enum Kind {
    Medium,
    Eject,
    ReadOnly,
    Writable,
    ReadError,
    RefuseWrites,
    FailCommit,
    Exit,
    Close,
    Drop,
    Hold,
    Release
  };
  Kind kind = Exit;
  char letter = 0;     // Medium, Eject
  std::string folder;  // Medium: rig folder name
  std::string path;    // ReadOnly, Writable, ReadError, RefuseWrites, FailCommit, Hold, Release
  std::uint64_t offset = 0;        // ReadError; RefuseWrites: the bytes still let through
  int faultKind = 0;               // RefuseWrites: kWriteFault* of platform/disk/DiskFaults.h
  std::vector<std::string> paths;  // Drop
  int line = 0;
};

// One user step inside a dialog, in the generic form the friendly one maps to.
struct DialogAction {
  enum Kind {
    Select,
    SelectIndex,
    Click,
    Enter,
    Escape,
    CloseBox,
    ExpectText,
    ExpectEnabled,
    ExpectDisabled,
    ExpectEntries
  };
  Kind kind = Click;
  int id = 0;
  std::string text;                  // Select, ExpectText
  int index = 0;                     // SelectIndex
  std::vector<std::string> entries;  // ExpectEntries
};

struct Answer {
  enum Kind { Box, Dialog };
  Kind kind = Box;
  int result = 1;                   // Box: IDOK or IDCANCEL
  std::vector<DialogAction> steps;  // Dialog
  std::vector<Action> actions;      // done once the answer is given
  int line = 0;
};

struct PumpAction {
  long pump = 0;  // 1: the first pump of the scenario
  Action action;
};

struct Drive {
  char letter = 0;
  std::string type;    // removable, fixed, remote
  std::string folder;  // rig folder name; empty: no medium
  std::uint64_t capacity = 0;
  int line = 0;
};

struct FileEntry {
  std::string path;
  bool folder = false;
  std::string bytes;  // the whole content
  bool readOnly = false;
  bool held = false;
  int line = 0;
};

// A check made once everything has run.
struct Expect {
  enum Kind {
    Exists,
    Missing,
    Size,
    BytesAt,
    SameAs,
    ReadOnly,
    Writable,
    Executable,
    Chunk,
    ChunksEqual,
    Listing,
    Unchanged,
    RunState,
    Closed,
    Open,
    Shown
  };
  Kind kind = Exists;
  std::string path;
  std::uint64_t number = 0;                                 // Size, BytesAt offset
  std::string bytes;                                        // BytesAt
  std::string other;                                        // SameAs, ChunksEqual target
  std::vector<std::string> paths;                           // ChunksEqual sources, Listing names
  std::vector<std::pair<std::string, std::string>> fields;  // Chunk field=value
  int line = 0;
};

struct Step {
  enum Kind { Drop };
  Kind kind = Drop;
  std::vector<std::string> paths;
  int line = 0;
};

struct Scenario {
  std::string name;
  std::vector<Drive> drives;
  std::vector<FileEntry> files;    // in file order
  std::string programPath;         // empty: the real one
  bool mediaKeepNoQuotas = false;  // "media keep-no-quotas": every filesystem as FAT
  std::vector<Step> steps;
  std::vector<Answer> answers;
  std::vector<PumpAction> pumpActions;
  bool hasTranscript = false;
  std::vector<std::string> transcript;
  std::vector<Expect> expects;
};

// Reads a scenario file; on failure returns 0 with "file:line: message" in *error.
int ParseScenarioFile(const std::string& fileName, Scenario* scenario, std::string* error);
int ParseScenarioText(const std::string& text, const std::string& fileName, Scenario* scenario,
                      std::string* error);

}  // namespace scenario

// The restore engine: follows a disk set's chain of chunk files from the
// dropped start file and rebuilds every source file in the chosen folder.
#include "restore/RestoreFromDisks.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "dialogs/DestinationDialog.h"
#include "format/ChunkHeader.h"
#include "platform/disk/Dos.h"
#include "services/CopyServices.h"
#include "services/MediumServices.h"

namespace {

constexpr char kAbortedDialog[] = "Aborted.";
constexpr char kAborted[] = "Aborted..";
constexpr char kDestPatternTail[] = "\\*.*";

// printf into a string of whatever length the text needs.
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

// One run: its working state, and its steps as methods; it lives as long as
// the call.
struct RestoreRun {
  CWnd* mainWindow;
  CDestinationDialog dialog;
  std::string chunkPath;
  char driveLetter;
  WORD expectedDisk = 1;
  WORD setId = kNoSetId;
  std::string previousSourcePath;
  bool firstChunk = true;
  std::uint64_t bytesWritten = 0;
  // The size the headers give the file being rebuilt, and the file this run
  // created for it: its later chunks go to that file only.
  DWORD fileSize = 0;
  dos::MadeFile created;
  ProgressLine progress;
  // The text last composed among the open-failure notice, the next-disk
  // request, the overwrite warning and the progress line; the progress line
  // it names is the last one shown, which every later equal line repeats.
  std::string promptText;
  bool promptIsProgress = false;
  ChunkHeader header;
  std::set<std::string> chunksRead;    // keys of the chunks accepted in this run
  std::set<dos::FileId> filesWritten;  // every destination file this run opened

  // The chunk being read and the file it is appended to.
  dos::File chunk;
  dos::File destination;
  bool newFile = false;
  char destinationDrive = 0;  // the drive of the file being restored; 0: none yet
  BYTE buffer[kCopyBlockSize];

  RestoreReporter* reporter;

  RestoreRun(CWnd* owner, const char* startPath, RestoreReporter* told)
      : mainWindow(owner),
        dialog(owner, Restore),
        chunkPath(startPath),
        driveLetter(startPath[0]),
        reporter(told) {}

  void Run();
  // Each step gives 1 when the run goes on, 0 when it ended (the run state
  // is then set).
  int OpenChunk();
  // One chunk from its opened file to its end: its destination, its blocks,
  // its end.
  int CopyChunk() { return OpenDestination() && CopyBlocks() && FinishChunk(); }
  int OpenDestination();
  int CopyBlocks();
  int FinishChunk();
  int CommitDestination();
  int DiskPrompt();
  int CannotCreateDestination();
  void SourceDiskProblem(ChainCheck reason = ChainCheck::Sound);
  void DestinationDiskProblem();
  void Complete();

  bool FileIsWhole() const { return ::FileIsWhole(fileSize, bytesWritten); }

  // The chosen folder, as the pattern names it: "C:\DATA", "C:\" for a root.
  std::string DestinationFolder() const {
    std::string pattern = g_szDestPattern;
    std::size_t tail = pattern.rfind(kDestPatternTail);
    if (tail == std::string::npos) return std::string();
    return pattern.substr(0, tail) + (tail == 2 ? "\\" : "");
  }

  // The chosen folder's pattern with its "\*.*" replaced by the name; empty
  // when the pattern names no folder.
  std::string DestinationPath() const {
    std::string pattern = g_szDestPattern;
    std::size_t tail = pattern.rfind(kDestPatternTail);
    if (tail == std::string::npos || tail + std::strlen(kDestPatternTail) != pattern.size())
      return std::string();
    return pattern.substr(0, tail) + DestinationName(header.sourcePath);
  }
};

// The Disk prompt. Returns 1 when the next pass is to begin, 0 when the run
// ends.
int RestoreRun::DiskPrompt() {
  const char* text = promptIsProgress ? progress.last : promptText.c_str();
  if (AskForDisk(mainWindow, driveLetter, text) == IDOK) return 1;
  ShowStatus(mainWindow, kAborted);
  g_runState = Idle;
  return 0;
}

// The way out of a faulty source disk: after a failed read, and for a chunk
// whose header cannot be trusted. The files close after the box.
void RestoreRun::SourceDiskProblem(ChainCheck reason) {
  if (reporter != nullptr && reason != ChainCheck::Sound)
    reporter->Refused(chunkPath.c_str(), reason);
  ShowSourceDiskProblem(mainWindow, ReadErrorBox::Restore);
  g_runState = Idle;
}

// A write that placed fewer bytes than it was given, or a file that was not
// committed: the restored file would be cut short, so the run ends instead of
// reporting completion.
void RestoreRun::DestinationDiskProblem() {
  ShowDestinationDiskProblem(mainWindow);
  g_runState = Idle;
}

// Commits the file restored last, once it is complete: before the next file
// starts and before completion. 1 when it reached its medium, 0 when the run
// ended.
int RestoreRun::CommitDestination() {
  if (destinationDrive == 0) return 1;
  const unsigned drive = DriveNumber(destinationDrive);
  destinationDrive = 0;
  if (dos::commit(drive) == 0) return 1;
  DestinationDiskProblem();
  return 0;
}

// A destination file that cannot be created, or an old one that cannot be
// replaced. The chunk is closed before the box; a stop requested by then
// stands.
int RestoreRun::CannotCreateDestination() {
  chunk.Close();
  ShowCannotCreateDestination(mainWindow);
  IdleUnlessStopped();
  return 0;
}

void RestoreRun::Run() {
  g_runState = Busy;
  for (;;) {
    if (g_runState == StopRequested) return;
    if (!OpenChunk()) return;
    if (!chunk) continue;  // the prompt was answered: the next pass
    if (!CopyChunk()) return;
  }
}

// Opens the chunk at the current path and reads its header. Leaves no chunk
// open when the Disk prompt was answered with OK.
int RestoreRun::OpenChunk() {
  if (!chunk.Open(chunkPath.c_str(), "r+b")) {
    Beep();
    promptIsProgress = false;
    promptText =
        Format("Could Not Open file %s \non Disk %u \nin Drive %c \n\nFix it and CONTINUE..",
               chunkPath.c_str(), static_cast<unsigned>(expectedDisk), driveLetter);
    return DiskPrompt();
  }

  // A chain that leads into a file this run writes would read back its own
  // output, under whatever name it is given: a faulty disk, read no further.
  dos::FileId id;
  if (dos::identity(chunk, &id) == 0 && filesWritten.count(id) != 0) {
    SourceDiskProblem(ChainCheck::OwnOutput);
    return 0;
  }

  // A chunk shorter than its header, or one the medium fails to give, has
  // no set identifier to check, so it is a faulty disk before anything else.
  BYTE raw[kChunkHeaderSize];
  std::size_t got = dos::fread(raw, 1, kChunkHeaderSize, chunk);
  if (dos::ferror(chunk) || ReadChunkHeader(raw, got, &header) != HeaderRead::Whole) {
    SourceDiskProblem(ChainCheck::ShortHeader);
    return 0;
  }
  expectedDisk = header.nextDiskNumber;

  if (setId == kNoSetId) setId = header.setId;
  if (header.setId != setId) {
    Beep();
    ShowBox(mainWindow, kErrorBox, "Disk is not part of set",
            "This disk does not belong to the same set as the previous one.\n"
            "The disks in different Quorvane sets may be mixed.\n\n.");
    chunk.Close();  // before the prompt, which asks for another disk
    return DiskPrompt();
  }

  // Checked once the chunk is known to be of this set, so that a wrong disk
  // still gets the prompt to change it, and before any dialog or byte of
  // this chunk: a header that cannot be followed safely is a faulty disk.
  chunksRead.insert(ChunkKey(chunkPath));
  if (ChainCheck check = CheckHeader(header, driveLetter, chunksRead); check != ChainCheck::Sound) {
    SourceDiskProblem(check);
    return 0;
  }
  return 1;
}

// Settles where the chunk goes: the dialog when it is due, the overwrite
// warning for a new file, and the destination file opened for appending.
int RestoreRun::OpenDestination() {
  std::snprintf(g_szOriginalPath, sizeof g_szOriginalPath, "%s", header.sourcePath);
  newFile = previousSourcePath != header.sourcePath;
  // A new file means the one before it has ended: a length short of (or
  // past) its size means chunks were cut or lost on the way. A whole one is
  // committed before the next file starts.
  if (newFile && !previousSourcePath.empty() && !FileIsWhole()) {
    SourceDiskProblem(ChainCheck::ShortFile);
    return 0;
  }
  if (newFile && !CommitDestination()) return 0;

  if (firstChunk || (g_bPromptEachFile != 0 && newFile)) {
    Beep();
    if (dialog.DoModal() != IDOK) {
      ShowStatus(mainWindow, kAbortedDialog);
      g_runState = Idle;
      return 0;
    }
    // The chosen folder is held from here on: whatever is renamed above it
    // later, every file of the run goes where the user chose.
    if (!dos::hold_folder(DestinationFolder().c_str())) return CannotCreateDestination();
  }
  previousSourcePath = header.sourcePath;
  fileSize = header.fileSize;

  const std::string destinationPath = DestinationPath();
  if (destinationPath.empty()) return CannotCreateDestination();
  // Later chunks of a file go only to the file this run created for it, so
  // that nothing put at its name meanwhile (a link, another file) is written.
  if (!newFile) {
    if (!destination.Adopt(dos::fopen_same(destinationPath.c_str(), created)))
      return CannotCreateDestination();
    return 1;
  }

  // Whatever holds the name (a file in another case, a folder, a link, which
  // is never followed) is named as the folder shows it.
  char existing[256];
  if (dos::find_entry(destinationPath.c_str(), existing, sizeof existing)) {
    Beep();
    std::string shown = destinationPath.substr(0, destinationPath.rfind('\\') + 1) + existing;
    std::string warning = Format(
        "The file %s exists.\nIf you proceed IT WILL BE OVERWRITTEN.\nIf you want to keep it.. "
        "Move it out of the destination path or rename it.. NOW.\n\nPROCEED ?\n",
        shown.c_str());
    promptText = warning;
    promptIsProgress = false;
    if (ShowBox(mainWindow, kWarningBox, "Warning File Exists", warning.c_str()) != IDOK) {
      ShowStatus(mainWindow, kAborted);
      g_runState = Idle;
      return 0;
    }
    // The user may have moved the entry away while the warning was up. One
    // that stays (its folder or the file itself refuses the deletion) keeps
    // what it holds: the file is not created beside or through it.
    if (dos::find_entry(destinationPath.c_str(), existing, sizeof existing))
      dos::remove_entry(destinationPath.c_str());
  }

  // Created anew, never opened where anything holds the name by now.
  if (!destination.Adopt(dos::fopen_new(destinationPath.c_str(), &created)))
    return CannotCreateDestination();
  destinationDrive = destinationPath[0];
  filesWritten.insert(created.id);
  bytesWritten = 0;
  return 1;
}

// Appends the chunk's data block by block. The chunk has ended once a read
// came back short; a full block never ends it, so a chunk of whole blocks
// ends with one read of nothing.
int RestoreRun::CopyBlocks() {
  bool ended = false;
  while (!ended) {
    if (g_runState == StopRequested) {
      ShowClosingDown(mainWindow);
      return 0;
    }
    std::size_t read = dos::fread(buffer, 1, kCopyBlockSize, chunk);
    if (dos::ferror(chunk)) {
      SourceDiskProblem();
      return 0;
    }
    ended = read < kCopyBlockSize;
    std::size_t written = read == 0 ? 0 : dos::fwrite(buffer, 1, read, destination);
    bytesWritten += written;
    if (written < read) {
      DestinationDiskProblem();
      return 0;
    }

    ShowProgress(mainWindow, progress, header.diskNumber, static_cast<WORD>(header.fileIndex + 1),
                 header.fileCount, bytesWritten, header.fileSize);
    promptIsProgress = true;
    PumpWaitingMessages();
  }
  return 1;
}

// The end of a chunk: the end-of-chunk step with both files open, the
// commit of the destination, then completion or the way to the next chunk.
int RestoreRun::FinishChunk() {
  EndOfChunkStep(mainWindow);
  chunk.Close();
  if (destination.Close() != 0) {
    DestinationDiskProblem();
    return 0;
  }

  // Data that was not committed may not be in the file: no completion.
  if (header.nextDiskNumber == kEndMark) {
    if (!FileIsWhole()) {
      SourceDiskProblem(ChainCheck::ShortFile);
      return 0;
    }
    if (CommitDestination()) Complete();
    return 0;
  }

  chunkPath = NextChunkPath(header, driveLetter);
  firstChunk = false;
  if (header.diskNumber == header.nextDiskNumber) return 1;

  ReleaseFinishedDisk(driveLetter, g_szDestPattern);  // asked for the next disk: this one goes away
  Beep();
  ShowStatus(mainWindow, "Next Disk..");
  promptIsProgress = false;
  promptText = Format("Please Insert Disk %u \nin Drive %c \n",
                      static_cast<unsigned>(header.nextDiskNumber), driveLetter);
  return DiskPrompt();
}

void RestoreRun::Complete() {
  g_lastJobEnd = JobCompleted;
  Beep();
  ShowStatus(mainWindow, "Complete..");
  // A stop that came during the last chunk's final pump is dropped: the set
  // is restored, and the application stays open.
  g_runState = Idle;
  ReleaseFinishedDisk(driveLetter, g_szDestPattern);  // the last disk goes away before the box
  ShowBox(mainWindow, kQuestionBox, "Restore Complete", "Quorvane Restore Complete..");
}

}  // namespace

void RestoreFromDisks(JobRecord& job, CWnd* mainWindow, RestoreReporter* reporter) {
  char destinationDrive = 0;
  BeginDiskRun();
  {
    RestoreRun run(mainWindow, job.paths[0], reporter);
    run.Run();
    destinationDrive = run.destinationDrive;
  }  // its files closed, a file cut off by an exit among them
  // Whatever way the run ended, what it restored goes to its medium; a
  // failure here changes nothing the run showed.
  if (destinationDrive != 0) dos::commit(DriveNumber(destinationDrive));
  dos::let_go_of_folders();
}

// The split engine: writes the job's files onto a numbered series of disks as
// one chain of chunk files, each a 308-byte header and a stretch of one file.
#include "split/CopyToDisks.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "dialogs/DestinationDialog.h"
#include "format/ChunkHeader.h"
#include "platform/disk/Dos.h"
#include "services/CopyServices.h"
#include "services/JobRecord.h"
#include "services/MediumServices.h"
#include "split/CopySelfToDisk.h"
#include "split/DroppedFiles.h"
#include "split/SetId.h"

namespace {

constexpr char kCompleteText[] =
    "REMOVE the disk and LABEL it.\nMake a note on the label/s of what is on the disk/s.\n\n"
    "To RECOVER the Quorvane/s.. Start Quorvane.. Place Disk 1 in a Drive and DRAG "
    "'QV_Start.ZKV' to Quorvane.\n\nIf the data is critical.. restoring it to another machine "
    "is the ONLY way to make sure that disks and data are functional.\n\nIf you use 95 long "
    "file names.. make a note of them...Quorvane truncates them to 3.1 names.\n\n"
    "Thank you for using this Brantilow Product";
constexpr std::size_t kPromptTextBytes = 160;
constexpr DWORD kNoDiskYet = 0;  // disks count from 1, so the first disk is always asked for

// One run: its working state, and its steps as methods. Disk and sequence
// are wider than their header fields so that a step past the set's limits is
// seen, not wrapped; offsets and counts are 64-bit so that files over 4 GiB
// are read in place.
struct SplitRun {
  JobRecord& job;
  CWnd* mainWindow;
  char drive;
  DWORD currentDisk;
  DWORD lastPromptedDisk = kNoDiskYet;
  WORD fileIndex = 0;
  DWORD chunkSequence;
  std::uint64_t sourceOffset = 0;
  bool setComplete = false;  // the chunk that completes the last file is written
  ProgressLine progress;
  ChunkHeader header;
  // The medium accepted at the last disk prompt: chunks go to it alone.
  std::uint64_t acceptedMedium = 0;
  dos::FileId sources[kMaxDroppedFiles];
  std::size_t sourceCount = 0;

  // The chunk being written.
  dos::File source;
  dos::File chunk;
  bool placeholderPlaced = false;
  std::uint64_t bytesRead = 0;
  std::uint64_t bytesWritten = 0;
  bool fileEnded = false;
  BYTE buffer[kCopyBlockSize];

  SplitRun(JobRecord& j, CWnd* owner, DWORD firstDisk, DWORD firstSequence)
      : job(j),
        mainWindow(owner),
        drive(g_szDestPattern[0]),
        currentDisk(firstDisk),
        chunkSequence(firstSequence) {}

  void Run();
  int PromptForDisk();
  // One chunk: open, copy blocks, finish. Each step gives 1 when the run
  // goes on, 0 when it ended (the run state is then set).
  int WriteChunk() {
    if (!OpenChunk()) return 0;
    if (!placeholderPlaced && NamedByChunkHere()) return MoveChunkToNextDisk();
    return CopyBlocks() && FinishChunk();
  }
  int OpenChunk();
  bool NamedByChunkHere() const {
    return chunkSequence > 0 && header.diskNumber == currentDisk &&
           header.nextDiskNumber == currentDisk;
  }
  int MoveChunkToNextDisk();
  int CopyBlocks();
  int FinishChunk();
  int CommitDisk();
  int DestinationDiskProblem();
  void FailCreate();
  void Complete();
};

// Commits what the run wrote to the disk in the drive, before the user may
// take it out: at the prompt for the next disk and before completion. 1 when
// it reached the disk, 0 when the run ended.
int SplitRun::CommitDisk() {
  if (dos::commit(DriveNumber(drive)) == 0) return 1;
  return DestinationDiskProblem();
}

// The way out of a destination disk that failed: another medium in the
// drive, a chunk whose bytes did not reach it, a disk that was not
// committed. The set is not written; returns 0 for the step that ends.
int SplitRun::DestinationDiskProblem() {
  ShowDestinationDiskProblem(mainWindow);
  g_runState = Idle;
  return 0;
}

void SplitRun::FailCreate() {
  Beep();
  ShowCannotCreateDestination(mainWindow);
  IdleUnlessStopped();
}

// Asks for the current disk until the drive holds a medium with room for a
// chunk. 1 when accepted; 0 when the user cancelled (the run is then over).
int SplitRun::PromptForDisk() {
  // Asked for the next disk, the one before is finished with: it goes away.
  if (lastPromptedDisk != kNoDiskYet) ReleaseFinishedDisk(drive, job);
  Beep();
  ShowStatus(mainWindow, "New Disk..");
  char text[kPromptTextBytes];
  if (currentDisk == 1)
    std::snprintf(text, sizeof text, "Please Insert Empty Disk %u \nin Drive %c \n", 1u, drive);
  else
    std::snprintf(text, sizeof text,
                  "Please Insert Empty Disk %u \nin Drive %c \n\nDon't forget to LABEL disk %u ",
                  static_cast<unsigned>(currentDisk), drive,
                  static_cast<unsigned>(currentDisk - 1));
  // A repeated box comes without a new beep or status text.
  for (;;) {
    if (AskForDisk(mainWindow, drive, text) != IDOK) {
      ShowStatus(mainWindow, "Aborted..");
      g_runState = Idle;
      return 0;
    }
    if (!ProbeFreeSpace(job, drive)) {
      std::snprintf(text, sizeof text, "Please CHECK Disk %u \nin Drive %c \n",
                    static_cast<unsigned>(currentDisk), drive);
      continue;
    }
    if (job.free < kMinFreeBytes) {
      std::snprintf(text, sizeof text,
                    "Too LITTLE space on Disk %u \nin Drive %c \n\nFix it and CONTINUE..",
                    static_cast<unsigned>(currentDisk), drive);
      continue;
    }
    lastPromptedDisk = currentDisk;
    acceptedMedium = dos::getmedium(DriveNumber(drive));
    return 1;
  }
}

// Opens the current file at its offset and creates the chunk file with its
// placeholder header.
int SplitRun::OpenChunk() {
  // Another medium in the drive than the one accepted as this disk (swapped
  // without a prompt) must not get a chunk headed with this disk's number.
  if (dos::getmedium(DriveNumber(drive)) != acceptedMedium) {
    return DestinationDiskProblem();
  }
  char chunkPath[kChunkPathBytes];
  MakeChunkName(drive, static_cast<WORD>(chunkSequence), chunkPath);
  if (!source.Open(job.paths[fileIndex], "r+b")) {
    Beep();
    ShowBox(mainWindow, kErrorBox, kFatalCaption, "Cant Find Source file.");
    IdleUnlessStopped();
    return 0;
  }
  if (!chunk.OpenApart(chunkPath, "w+b", sources, sourceCount)) {
    source.Close();
    FailCreate();
    return 0;
  }

  // The placeholder must never read as a finished header of this set: all
  // zero, with the set identifier no set can have.
  ChunkHeader placeholder;
  placeholder.setId = kNoSetId;
  BYTE headerBytes[kChunkHeaderSize];
  EncodeChunkHeader(placeholder, headerBytes);
  // Data behind a placeholder that did not fit would land where the header
  // goes; such a chunk gets no data, as on a full disk.
  placeholderPlaced = dos::fwrite(headerBytes, 1, kChunkHeaderSize, chunk) == kChunkHeaderSize;

  bytesRead = 0;
  bytesWritten = 0;
  fileEnded = false;
  dos::fseek(source, static_cast<std::int64_t>(sourceOffset), dos::kSeekSet);
  return 1;
}

// Not even the header fits (a medium over its quota while it reads free), and
// the chunk before it, still on this disk, named it here: the chunk is taken
// off and written on the next disk, and the chunk before it is told so.
// Elsewhere a header that does not fit ends the run when the chunk finishes.
int SplitRun::MoveChunkToNextDisk() {
  char chunkPath[kChunkPathBytes];
  MakeChunkName(drive, static_cast<WORD>(chunkSequence), chunkPath);
  source.Close();
  chunk.Close();
  dos::remove(chunkPath);
  ++currentDisk;
  header.nextDiskNumber =
      static_cast<WORD>(currentDisk <= kLastDiskNumber ? currentDisk : kLastDiskNumber);
  char previousPath[kChunkPathBytes];
  MakeChunkName(drive, static_cast<WORD>(chunkSequence - 1), previousPath);
  BYTE headerBytes[kChunkHeaderSize];
  EncodeChunkHeader(header, headerBytes);
  dos::File previous;
  // Over its own header: the bytes are in place, so no room is needed.
  const bool placed = previous.Open(previousPath, "r+b") &&
                      dos::fwrite(headerBytes, 1, kChunkHeaderSize, previous) == kChunkHeaderSize;
  if (previous.Close() != 0 || !placed) {
    return DestinationDiskProblem();
  }
  return 1;
}

// Copies blocks behind the placeholder until the file ends or a write comes
// out short.
int SplitRun::CopyBlocks() {
  // The recorded size gives the percent, except where it was held at its
  // 32-bit limit: then only the file's true size says how far the copy is.
  const DWORD recordedSize = job.sizes[fileIndex];
  std::uint64_t progressSize = recordedSize;
  dos::Stat status;
  if (recordedSize == 0xFFFFFFFFu && dos::stat(job.paths[fileIndex], &status) == 0)
    progressSize = status.size;

  while (placeholderPlaced && !fileEnded && bytesRead == bytesWritten) {
    if (g_runState == StopRequested) {
      ShowClosingDown(mainWindow);
      return 0;
    }
    const std::size_t got = dos::fread(buffer, 1, kCopyBlockSize, source);
    bytesRead += got;
    if (dos::ferror(source)) {
      ShowSourceDiskProblem(mainWindow, ReadErrorBox::Copy);
      g_runState = Idle;
      return 0;
    }
    // Only a short read ends the file: a size that is a multiple of the block
    // ends with one further, empty read.
    fileEnded = got < kCopyBlockSize;
    bytesWritten += dos::fwrite(buffer, 1, got, chunk);
    ShowProgress(mainWindow, progress, static_cast<WORD>(currentDisk),
                 static_cast<WORD>(fileIndex + 1), job.count, sourceOffset + bytesWritten,
                 progressSize);
    PumpWaitingMessages();
  }
  return 1;
}

// The end of a chunk: the free space after it decides where the next chunk
// goes, and the finished header replaces the placeholder. The chunk is
// committed with its disk.
int SplitRun::FinishChunk() {
  const char* sourcePath = job.paths[fileIndex];
  sourceOffset += bytesWritten;
  ProbeFreeSpace(job, drive);  // a failed probe leaves free at 0: the disk counts as full
  const DWORD freeAfter = job.free;

  header.diskNumber = static_cast<WORD>(currentDisk);
  header.fileSize = job.sizes[fileIndex];
  header.fileCount = job.count;
  header.fileIndex = fileIndex;

  const bool fileContinues = !(fileEnded && bytesWritten == bytesRead);
  if (!fileContinues) {
    ++fileIndex;
    sourceOffset = 0;
  }
  // A medium that refuses every byte while it reports room (over a quota, say)
  // would otherwise be filled with empty chunks.
  const bool placedNothing = fileContinues && bytesWritten == 0;
  if (freeAfter < kMinFreeBytes || placedNothing) ++currentDisk;
  ++chunkSequence;

  if (fileIndex >= job.count) {
    setComplete = true;
    header.nextDiskNumber = kEndMark;
  } else {
    // A disk past the last number cannot be named; holding the number keeps
    // the end mark out of a chunk that is not the last.
    header.nextDiskNumber =
        static_cast<WORD>(currentDisk <= kLastDiskNumber ? currentDisk : kLastDiskNumber);
  }
  char nextChunkPath[kChunkPathBytes];
  MakeChunkName(drive, static_cast<WORD>(chunkSequence), nextChunkPath);
  SetChunkHeaderTexts(&header, sourcePath, nextChunkPath);

  BYTE headerBytes[kChunkHeaderSize];
  EncodeChunkHeader(header, headerBytes);
  dos::fseek(chunk, 0, dos::kSeekSet);
  const bool headerPlaced =
      dos::fwrite(headerBytes, 1, kChunkHeaderSize, chunk) == kChunkHeaderSize;

  // The pump runs with both files still open; the source closes first.
  EndOfChunkStep(mainWindow);
  source.Close();
  // A chunk whose header or data did not reach the medium breaks the chain:
  // the set is not written, whatever the rest of the run would do.
  const bool closed = chunk.Close() == 0;
  if (!headerPlaced || !closed) {
    return DestinationDiskProblem();
  }
  return 1;
}

void SplitRun::Complete() {
  if (!CommitDisk()) return;
  ReleaseFinishedDisk(drive, job);  // the last disk goes away before the box says so
  g_lastJobEnd = JobCompleted;
  Beep();
  ShowStatus(mainWindow, "Complete..");
  ShowBox(mainWindow, kNoticeBox, "Copy Complete", kCompleteText);
  // Also when a stop came in while the last chunk was finished: the set is
  // whole, so the application stays open.
  g_runState = Idle;
}

void SplitRun::Run() {
  sourceCount = DroppedFileIds(job, sources);
  header.setId = DrawSetId(static_cast<std::int64_t>(std::time(nullptr)));
  header.nextDiskNumber = 0;
  for (;;) {
    if (setComplete) {
      Complete();
      return;
    }
    if (g_runState == StopRequested) return;
    // Stop before a chunk the set cannot number, as a chunk that could not be
    // created, and before asking for a disk that would not be used.
    if (chunkSequence > kLastChunkSequence || currentDisk > kLastDiskNumber) {
      FailCreate();
      return;
    }
    if (currentDisk != lastPromptedDisk) {
      // The disk finished with goes out only once what it holds is on it.
      if (lastPromptedDisk != kNoDiskYet && !CommitDisk()) return;
      if (!PromptForDisk()) return;
    }
    if (chunkSequence == 0) {
      if (!CopySelfToDisk(job, drive, mainWindow)) {
        ShowStatus(mainWindow, "Quorvane.EXE Copy Failed..");
        IdleUnlessStopped();
        return;
      }
      // "TRY A NEW DISK ?" may have had another disk put in: the one that
      // took the program is disk 1.
      acceptedMedium = dos::getmedium(DriveNumber(drive));
    }
    if (!WriteChunk()) return;
  }
}

}  // namespace

void CopyToDisksFrom(JobRecord& job, CWnd* mainWindow, DWORD firstDisk, DWORD firstSequence) {
  CDestinationDialog dialog(mainWindow, Write);
  if (dialog.DoModal() != IDOK) return;
  g_runState = Busy;
  BeginDiskRun();
  char drive = 0;
  {
    SplitRun run(job, mainWindow, firstDisk, firstSequence);
    run.Run();
    drive = run.drive;
  }  // its files closed, a chunk cut off by an exit among them
  // Whatever way the run ended, what it wrote goes to the disk before the
  // user may take it out; a failure here changes nothing the run showed.
  dos::commit(DriveNumber(drive));
  dos::let_go_of_folders();
}

void CopyToDisks(JobRecord& job, CWnd* mainWindow) { CopyToDisksFrom(job, mainWindow, 1, 0); }

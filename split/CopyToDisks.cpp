// The split engine: writes the job's files onto a numbered series of disks as
// one chain of chunk files, each a 308-byte header and a stretch of one file.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/MainDialog.h"
#include "dialogs/DestinationDialog.h"
#include "format/ChunkHeader.h"
#include "intake/CopyJob.h"
#include "platform/Dos.h"
#include "services/CopyServices.h"
#include "split/SplitEngine.h"

namespace {

constexpr char kFatalCaption[] = "Fatal Error";
constexpr char kDiskInfoCaption[] = "Disk Info";
constexpr char kCompleteText[] =
    "REMOVE the disk and LABEL it.\nMake a note on the label/s of what is on the disk/s.\n\n"
    "To RECOVER the Quorvane/s.. Start Quorvane.. Place Disk 1 in a Drive and DRAG "
    "'QV_Start.ZKV' to Quorvane.\n\nIf the data is critical.. restoring it to another machine "
    "is the ONLY way to make sure that disks and data are functional.\n\nIf you use 95 long "
    "file names.. make a note of them...Quorvane truncates them to 3.1 names.\n\n"
    "Thank you for using this Brantilow Product";
constexpr std::size_t kPromptTextBytes = 160;
constexpr DWORD kNoDiskYet = 0;  // disks count from 1, so the first disk is always asked for

// The working state of one run. Disk and sequence are wider than their
// header fields so that a step past the set's limits is seen, not wrapped;
// offsets and counts are 64-bit so that files over 4 GiB are read in place.
struct SplitRun {
  char drive = 'A';
  DWORD currentDisk = 1;
  DWORD lastPromptedDisk = kNoDiskYet;
  WORD fileIndex = 0;
  DWORD chunkSequence = 0;
  std::uint64_t sourceOffset = 0;
  bool setComplete = false;  // the chunk that completes the last file is written
  ProgressLine progress;
  ChunkHeader header;
};

void IdleUnlessStopped() {
  if (g_runState != StopRequested) g_runState = Idle;
}

void FailCreate(CMainDialog* mainWindow) {
  Beep();
  ShowBox(mainWindow, kErrorBox, kFatalCaption, "Cant Create Destination file.");
  IdleUnlessStopped();
}

// Asks for the current disk until the drive holds a medium with room for a
// chunk. 1 when accepted; 0 when the user cancelled (the run is then over).
int PromptForDisk(CCopyJob& job, CMainDialog* mainWindow, SplitRun& run) {
  Beep();
  ShowStatus(mainWindow, "New Disk..");
  char text[kPromptTextBytes];
  if (run.currentDisk == 1)
    std::snprintf(text, sizeof text, "Please Insert Empty Disk %u \nin Drive %c \n", 1u, run.drive);
  else
    std::snprintf(text, sizeof text,
                  "Please Insert Empty Disk %u \nin Drive %c \n\nDon't forget to LABEL disk %u ",
                  static_cast<unsigned>(run.currentDisk), run.drive,
                  static_cast<unsigned>(run.currentDisk - 1));
  // A repeated box comes without a new beep or status text.
  for (;;) {
    if (ShowBox(mainWindow, kQuestionBox, kDiskInfoCaption, text) != IDOK) {
      ShowStatus(mainWindow, "Aborted..");
      g_runState = Idle;
      return 0;
    }
    if (!job.ProbeFreeSpace(run.drive)) {
      std::snprintf(text, sizeof text, "Please CHECK Disk %u \nin Drive %c \n",
                    static_cast<unsigned>(run.currentDisk), run.drive);
      continue;
    }
    if (job.free < kMinFreeBytes) {
      std::snprintf(text, sizeof text,
                    "Too LITTLE space on Disk %u \nin Drive %c \n\nFix it and CONTINUE..",
                    static_cast<unsigned>(run.currentDisk), run.drive);
      continue;
    }
    run.lastPromptedDisk = run.currentDisk;
    return 1;
  }
}

void CloseBoth(dos::FILE* source, dos::FILE* chunk) {
  dos::fclose(source);
  dos::fclose(chunk);
}

// Writes one chunk: the placeholder, the data up to the end of the file or
// the first short write, then the finished header. 1 when the run goes on,
// 0 when it ended (the run state is then set).
int WriteChunk(CCopyJob& job, CMainDialog* mainWindow, SplitRun& run) {
  char chunkPath[kChunkPathBytes];
  CCopyJob::MakeChunkName(run.drive, static_cast<WORD>(run.chunkSequence), chunkPath);
  const char* sourcePath = job.paths[run.fileIndex];
  const DWORD recordedSize = job.sizes[run.fileIndex];

  dos::FILE* source = dos::fopen(sourcePath, "r+b");
  if (source == nullptr) {
    Beep();
    ShowBox(mainWindow, kErrorBox, kFatalCaption, "Cant Find Source file.");
    IdleUnlessStopped();
    return 0;
  }
  dos::FILE* chunk = dos::fopen(chunkPath, "w+b");
  if (chunk == nullptr) {
    dos::fclose(source);
    FailCreate(mainWindow);
    return 0;
  }

  // The recorded size gives the percent, except where it was held at its
  // 32-bit limit: then only the file's true size says how far the copy is.
  std::uint64_t progressSize = recordedSize;
  dos::Stat status;
  if (recordedSize == 0xFFFFFFFFu && dos::stat(sourcePath, &status) == 0)
    progressSize = status.size;

  // The placeholder must never read as a finished header of this set: all
  // zero, with the set identifier no set can have.
  ChunkHeader placeholder;
  placeholder.setId = 0xFFFF;
  BYTE headerBytes[kChunkHeaderSize];
  EncodeChunkHeader(placeholder, headerBytes);
  // Data behind a placeholder that did not fit would land where the header
  // goes; such a chunk gets no data, as on a full disk.
  const bool placeholderPlaced =
      dos::fwrite(headerBytes, 1, kChunkHeaderSize, chunk) == kChunkHeaderSize;

  std::uint64_t bytesRead = 0;
  std::uint64_t bytesWritten = 0;
  bool fileEnded = false;
  dos::fseek(source, static_cast<std::int64_t>(run.sourceOffset), dos::SEEK_SET);

  BYTE buffer[kCopyBlockSize];
  while (placeholderPlaced && !fileEnded && bytesRead == bytesWritten) {
    if (g_runState == StopRequested) {
      ShowStatus(mainWindow, "Closing Down.. Please Wait.");
      CloseBoth(source, chunk);
      return 0;
    }
    const std::size_t got = dos::fread(buffer, 1, kCopyBlockSize, source);
    bytesRead += got;
    if (dos::ferror(source)) {
      ShowStatus(mainWindow, "Source Disk Problem.");
      ShowBox(mainWindow, kErrorBox, kFatalCaption,
              "Error Reading Source File... Disk may be faulty.");
      g_runState = Idle;
      CloseBoth(source, chunk);
      return 0;
    }
    // Only a short read ends the file: a size that is a multiple of the block
    // ends with one further, empty read.
    fileEnded = got < kCopyBlockSize;
    bytesWritten += dos::fwrite(buffer, 1, got, chunk);
    ShowProgress(mainWindow, run.progress, static_cast<WORD>(run.currentDisk),
                 static_cast<WORD>(run.fileIndex + 1), job.count, run.sourceOffset + bytesWritten,
                 progressSize);
    PumpWaitingMessages();
  }

  // End of chunk.
  run.sourceOffset += bytesWritten;
  job.ProbeFreeSpace(run.drive);  // a failed probe leaves free at 0: the disk counts as full
  const DWORD freeAfter = job.free;

  ChunkHeader& header = run.header;
  std::memset(header.magic, 0, sizeof header.magic);
  std::memcpy(header.magic, kFormatTag, kFormatTagBytes);
  std::memset(header.sourcePath, 0, sizeof header.sourcePath);
  std::memcpy(header.sourcePath, sourcePath, strnlen(sourcePath, kMaxPathBytes - 1));
  header.diskNumber = static_cast<WORD>(run.currentDisk);
  std::memset(header.reserved, 0, sizeof header.reserved);
  header.fileSize = recordedSize;
  header.fileCount = job.count;
  header.fileIndex = run.fileIndex;

  const bool fileContinues = !(fileEnded && bytesWritten == bytesRead);
  if (!fileContinues) {
    ++run.fileIndex;
    run.sourceOffset = 0;
  }
  // A medium that refuses every byte while it reports room (over a quota, say)
  // would otherwise be filled with empty chunks.
  const bool placedNothing = fileContinues && bytesWritten == 0;
  if (freeAfter < kMinFreeBytes || placedNothing) ++run.currentDisk;
  ++run.chunkSequence;

  if (run.fileIndex >= job.count) {
    run.setComplete = true;
    header.nextDiskNumber = kEndMark;
  } else {
    // A disk past the last number cannot be named; holding the number keeps
    // the end mark out of a chunk that is not the last.
    header.nextDiskNumber =
        static_cast<WORD>(run.currentDisk <= kLastDiskNumber ? run.currentDisk : kLastDiskNumber);
  }
  std::memset(header.nextChunkPath, 0, sizeof header.nextChunkPath);
  CCopyJob::MakeChunkName(run.drive, static_cast<WORD>(run.chunkSequence), header.nextChunkPath);

  EncodeChunkHeader(header, headerBytes);
  dos::fseek(chunk, 0, dos::SEEK_SET);
  const bool headerPlaced =
      dos::fwrite(headerBytes, 1, kChunkHeaderSize, chunk) == kChunkHeaderSize;

  EndOfChunkStep(mainWindow);
  dos::fclose(source);
  // A chunk whose header or data did not reach the medium breaks the chain:
  // the set is not written, whatever the rest of the run would do.
  const bool committed = dos::fclose(chunk) == 0;
  if (!headerPlaced || !committed) {
    ShowStatus(mainWindow, "Destination Disk Problem.");
    ShowBox(mainWindow, kErrorBox, kFatalCaption, "Error Writing File... Disk may be faulty.");
    g_runState = Idle;
    return 0;
  }
  return 1;
}

void CompleteRun(CMainDialog* mainWindow) {
  Beep();
  ShowStatus(mainWindow, "Complete..");
  ShowBox(mainWindow, kNoticeBox, "Copy Complete", kCompleteText);
  // Also when a stop came in while the last chunk was finished: the set is
  // whole, so the application stays open.
  g_runState = Idle;
}

}  // namespace

void CopyToDisksFrom(CCopyJob& job, CMainDialog* mainWindow, DWORD firstDisk, DWORD firstSequence) {
  CDestinationDialog dialog(mainWindow, Write);
  if (dialog.DoModal() != IDOK) return;
  g_runState = Busy;

  SplitRun run;
  run.drive = g_szDestPattern[0];
  run.header.setId = DrawSetId(static_cast<std::int64_t>(std::time(nullptr)));
  run.header.nextDiskNumber = 0;
  run.currentDisk = firstDisk;
  run.chunkSequence = firstSequence;

  for (;;) {
    if (run.setComplete) {
      CompleteRun(mainWindow);
      return;
    }
    if (g_runState == StopRequested) return;
    // Stop before a chunk the set cannot number, as a chunk that could not be
    // created, and before asking for a disk that would not be used.
    if (run.chunkSequence > kLastChunkSequence || run.currentDisk > kLastDiskNumber) {
      FailCreate(mainWindow);
      return;
    }
    if (run.currentDisk != run.lastPromptedDisk && !PromptForDisk(job, mainWindow, run)) return;
    if (run.chunkSequence == 0 && !job.CopySelfToDisk(run.drive, mainWindow)) {
      ShowStatus(mainWindow, "Quorvane.EXE Copy Failed..");
      IdleUnlessStopped();
      return;
    }
    if (!WriteChunk(job, mainWindow, run)) return;
  }
}

void CCopyJob::CopyToDisks(CMainDialog* mainWindow) { CopyToDisksFrom(*this, mainWindow, 1, 0); }

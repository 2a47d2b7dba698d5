// Helpers for the restore tests: chunk files laid out by hand on rig
// folders, and the answers a restore needs.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "format/ChunkHeader.h"
#include "services/CopyServices.h"
#include "support/ChunkBytes.h"
#include "support/DestinationAnswer.h"
#include "support/RigTest.h"
#include "support/ScriptedHost.h"

namespace restoretest {

using qvtest::ChunkFileBytes;
using qvtest::ChunkSpec;

// Writes `bytes` as file `name` in rig folder `folder` (a disk's root).
inline void WriteDiskFile(qvtest::Rig& rig, const std::string& folder, const std::string& name,
                          const std::string& bytes) {
  std::ofstream out(rig.Folder(folder) + "/" + name, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(static_cast<bool>(out)) << folder << "/" << name;
}

inline void WriteChunk(qvtest::Rig& rig, const std::string& folder, const std::string& name,
                       const ChunkSpec& chunk) {
  WriteDiskFile(rig, folder, name, ChunkFileBytes(chunk));
}

// C:\DATA\REPORT.DOC, 30 bytes, over two disks: rig folders "span1" (its
// first 10 bytes) and "span2" (the other 20).
inline void WriteReportOverTwoDisks(qvtest::Rig& rig) {
  ChunkSpec first;
  first.sourcePath = "C:\\DATA\\REPORT.DOC";
  first.fileSize = 30;
  first.nextDisk = 2;
  first.nextPath = "A:\\QV_00001.ZKV";
  first.data = qvtest::SeededBytes(10, 1);
  WriteChunk(rig, "span1", "QV_START.ZKV", first);
  ChunkSpec second = first;
  second.disk = 2;
  second.nextDisk = kEndMark;
  second.nextPath = "A:\\QV_00002.ZKV";
  second.data = qvtest::SeededBytes(20, 2);
  WriteChunk(rig, "span2", "QV_00001.ZKV", second);
}

// The destination dialog answered with a drive and the folders to enter
// from its root.
inline ScriptedAnswer& ChooseDestination(ScriptedHost& host, const std::string& drive,
                                         const std::vector<std::string>& folders = {},
                                         bool tickPrompt = false) {
  return host.AnswerDialog(DestinationAnswer(drive, folders, tickPrompt));
}

// The components of an absolute host path, as the destination dialog enters
// them one by one from C:, the host's root.
inline std::vector<std::string> Components(const std::string& host) {
  std::vector<std::string> parts;
  std::size_t start = 1;
  while (start < host.size()) {
    std::size_t end = host.find('/', start);
    if (end == std::string::npos) end = host.size();
    if (end > start) parts.push_back(host.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The lines of a snapshot that do not lie under `prefix` (a rig path).
inline std::string SnapshotOutside(const std::string& snapshot, const std::string& prefix) {
  std::istringstream in(snapshot);
  std::string line, kept;
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) != 0) kept += line + '\n';
  return kept;
}

inline long CountLines(const std::vector<std::string>& transcript, const std::string& line) {
  return std::count(transcript.begin(), transcript.end(), line);
}

// The transcript from its first line equal to `from` on.
inline std::vector<std::string> From(const std::vector<std::string>& transcript,
                                     const std::string& from) {
  auto at = std::find(transcript.begin(), transcript.end(), from);
  return std::vector<std::string>(at, transcript.end());
}

// Whether `lines` occur in the transcript in this order (others may come
// between them).
inline bool InOrder(const std::vector<std::string>& transcript,
                    const std::vector<std::string>& lines) {
  auto at = transcript.begin();
  for (const std::string& line : lines) {
    at = std::find(at, transcript.end(), line);
    if (at == transcript.end()) return false;
    ++at;
  }
  return true;
}

constexpr char kDestinationDialog[] = "dialog \"Destination Drive Selection\" -> OK";
constexpr char kCompletionBox[] =
    "box question \"Restore Complete\": Quorvane Restore Complete.. -> OK";
constexpr char kSourceDiskProblemBox[] =
    "box error \"Fatal Error\": Error Reading Source File... Disk may be faulty.\\n\\nFiles "
    "already FULLY recovered have been restored. -> OK";

}  // namespace restoretest

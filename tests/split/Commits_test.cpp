// What a run wrote reaches the medium when the user may take it out, and not
// at every close: a disk is committed before the next disk is asked for and
// before completion, a restored file once it is complete.
#include <dirent.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "restore/RestoreRig.h"
#include "support/DiskFaults.h"

using namespace restoretest;

namespace {

// How often each file of a folder was committed.
std::map<std::string, int> CommitsIn(const std::string& folder) {
  std::map<std::string, int> counts;
  // The slash in the prefix keeps disk1 from also matching a folder such as disk10; the key is the
  // path below the folder.
  for (const std::string& host : CommittedFiles())
    if (host.rfind(folder + "/", 0) == 0) ++counts[host.substr(folder.size() + 1)];
  return counts;
}

}  // namespace

// Each box is answered by a callback that first checks the commits made so far, then changes the
// disk, then queues the answer to the next box. Mismatches are collected in `problems` and
// compared after the drop, so one run reports them all.
TEST(CommitsTest, SplitCommitsEachDiskOnceBeforeItMayBeTakenOut) {
  struct Case {
    const char* name;
    std::uint64_t capacity;
    int files;
    std::size_t bytes;
  };
  const Case cases[] = {
      {"twenty small files on one large disk", 64u << 20, 20, 3000},
      {"one file over three small disks", 30000, 1, 70000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qvtest::Rig rig;
    rig.MakeFile("C:\\QV\\QUORVANE.EXE", qvtest::SeededBytes(1000, 99));
    rig.SetProgramPath("C:\\QV\\QUORVANE.EXE");
    std::vector<std::string> drop;
    for (int i = 0; i < c.files; ++i) {
      drop.push_back("C:\\DATA\\F" + std::to_string(i) + ".DAT");
      rig.MakeFile(drop.back(), qvtest::SeededBytes(c.bytes, 30 + i));
    }
    rig.AddDrive('A', "removable", "disk1", c.capacity);
    ChooseDestination(rig.Host(), "A:");
    // At the prompt for disk N, disks 1 to N-1 are committed, every file on
    // them once, and nothing of disk N yet; at "Copy Complete", every disk.
    std::vector<std::string> problems;
    // The highest disk asked for so far; 0 until the first prompt, so that prompt has no folder to
    // check.
    int disk = 0;
    // The function queues itself again through a reference, so it must outlive rig.Drop, which
    // runs the callbacks.
    std::function<void()> answer = [&] {
      rig.Host().AnswerOk().Then([&] {
        const std::string shown = rig.Transcript().back();
        const std::string prompt = "Please Insert Empty Disk ";
        const std::size_t at = shown.find(prompt);
        const int asked =
            at == std::string::npos ? 0 : std::atoi(shown.c_str() + at + prompt.size());
        // A prompt for disk 3 requires disks 1 and 2 to be committed; a box that names no disk
        // requires every disk used so far.
        const int committed = asked ? asked - 1 : disk;
        for (int d = 1; d <= disk; ++d) {
          const std::string folder = rig.Folder("disk" + std::to_string(d));
          std::map<std::string, int> commits = CommitsIn(folder);
          DIR* dir = ::opendir(folder.c_str());
          // A file that was never committed has no entry in the map, and the lookup then yields 0,
          // so it is reported too.
          while (struct dirent* entry = dir ? ::readdir(dir) : nullptr)
            if (entry->d_type == DT_REG && commits[entry->d_name] != (d <= committed ? 1 : 0))
              problems.push_back(shown + ": disk " + std::to_string(d) + "'s " + entry->d_name +
                                 " committed " + std::to_string(commits[entry->d_name]) + " times");
          if (dir) ::closedir(dir);
        }
        if (asked) {
          disk = asked;
          // Disk 1 is in the drive from the start; only later disks need a change of medium.
          if (asked > 1) rig.PutMedium('A', "disk" + std::to_string(disk));
        }
        // The limit of 500 transcript lines ends the chain of answers if "Copy Complete" never
        // comes.
        if (shown.find("\"Copy Complete\"") == std::string::npos && rig.Transcript().size() < 500)
          answer();
      });
    };
    answer();
    rig.Drop(drop);
    EXPECT_TRUE(InOrder(rig.Transcript(), {"status: Complete.."})) << rig.Host().TranscriptText();
    EXPECT_EQ(problems, std::vector<std::string>());
    // 70000 bytes do not fit on two disks of 30000 but do on three; the 60000 bytes of small files
    // fit on one.
    EXPECT_EQ(disk, c.files == 1 ? 3 : 1);
  }
}

// Builds by hand a chain of 185 chunks on one disk, all of one file, and restores it. A commit at
// every close or chunk would show up as extra entries in CommittedFiles.
TEST(CommitsTest, RestoreCommitsAFileOnceItIsComplete) {
  qvtest::Rig rig;
  rig.AddDrive('A', "removable", "disk1");
  const int chunks = 185;
  std::string whole;
  for (int i = 0; i < chunks; ++i) {
    ChunkSpec chunk;
    chunk.sourcePath = "C:\\DATA\\BIG.DAT";
    chunk.fileSize = chunks * 1000;
    // A different seed for each chunk makes a swapped or repeated chunk show in the comparison
    // with `whole`.
    chunk.data = qvtest::SeededBytes(1000, 40 + i);
    whole += chunk.data;
    // The last chunk names no successor, which is where the restore has to end.
    if (i + 1 < chunks) {
      chunk.nextDisk = 1;
      char next[16];
      std::snprintf(next, sizeof next, "A:\\QV_%05d.ZKV", i + 1);
      chunk.nextPath = next;
    }
    char name[16];
    if (i == 0)
      std::snprintf(name, sizeof name, "QV_START.ZKV");
    else
      std::snprintf(name, sizeof name, "QV_%05d.ZKV", i);
    WriteChunk(rig, "disk1", name, chunk);
  }
  ChooseDestination(rig.Host(), "C:");
  std::size_t commitsAtCompletion = 0;
  // The count is taken as the completion box is answered, since a look after the drop could not
  // tell a commit that came too late.
  rig.Host().AnswerOk().Then([&] { commitsAtCompletion = CommittedFiles().size(); });
  rig.Drop({"A:\\QV_START.ZKV"});
  EXPECT_TRUE(InOrder(rig.Transcript(), {"status: Complete.."})) << rig.Host().TranscriptText();
  std::string restored;
  ASSERT_TRUE(rig.ReadFile("C:\\BIG.DAT", &restored));
  EXPECT_TRUE(restored == whole);
  EXPECT_EQ(CommittedFiles(), std::vector<std::string>{rig.HostPath("C:\\BIG.DAT")});
  EXPECT_EQ(commitsAtCompletion, 1u) << "committed after completion was shown";
}

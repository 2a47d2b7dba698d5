// Splits onto real filesystems in floppy-sized loop images: every chunk holds
// no more room than its bytes need, so the same files take the same disks on
// ext2, ext4 and tmpfs, and each disk is left with the free space that plain
// write(2) calls of the same files leave.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "restore/RestoreRig.h"

using namespace restoretest;

namespace {

constexpr std::uint64_t kFloppyBytes = 1474560;
constexpr int kDisks = 3;

std::uint64_t FreeOn(const std::string& folder) {
  struct ::statvfs fs;
  if (::statvfs(folder.c_str(), &fs) != 0) return 0;
  return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
}

// The files in a disk's root (lost+found and the like aside).
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  while (struct dirent* entry = ::readdir(dir))
    if (entry->d_type == DT_REG) names.push_back(entry->d_name);
  ::closedir(dir);
  // In the order the split writes them: the program, the start file, the rest.
  auto rank = [](const std::string& name) {
    return name == "Quorvane.EXE" ? 0 : name == "QV_START.ZKV" ? 1 : 2;
  };
  std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
    return rank(a) != rank(b) ? rank(a) < rank(b) : a < b;
  });
  return names;
}

// Answers every box with OK, putting in disk N where it is asked for.
void AnswerEveryBox(qvtest::Rig& rig, const std::function<void(int)>& insert, int* boxes) {
  rig.Host().AnswerOk().Then([&rig, insert, boxes] {
    const std::string prompt = "Please Insert Empty Disk ";
    const std::string& shown = rig.Transcript().back();
    std::size_t at = shown.find(prompt);
    if (at != std::string::npos) insert(std::atoi(shown.c_str() + at + prompt.size()));
    const bool last =
        shown.find("\"Copy Complete\":") != std::string::npos || shown.rfind("box error", 0) == 0;
    if (!last && ++*boxes < 20) AnswerEveryBox(rig, insert, boxes);
  });
}

}  // namespace

TEST(RealFilesystemsTest, ChunksTakeTheRoomOfTheirBytesOnEveryFilesystem) {
  if (::geteuid() != 0) GTEST_SKIP() << "loop-mounting images needs root";
  int disksUsed[3] = {};
  const char* types[] = {"ext2", "ext4", "tmpfs"};
  for (int t = 0; t < 3; ++t) {
    const std::string type = types[t];
    SCOPED_TRACE(type);
    qvtest::Rig rig;
    for (int disk = 1; disk <= kDisks + 1; ++disk) {
      // The last one is the twin written with plain write(2) calls.
      std::string name = type + "-" + std::to_string(disk);
      bool mounted = type == "tmpfs" ? rig.MountTmpfs(name, "size=1474560")
                                     : rig.MountImage(name, type.c_str(), kFloppyBytes);
      if (!mounted) GTEST_SKIP() << "cannot mount a " << type << " image here";
    }
    rig.MakeFile("C:\\QV\\QUORVANE.EXE", qvtest::SeededBytes(1000, 99));
    rig.SetProgramPath("C:\\QV\\QUORVANE.EXE");
    std::vector<std::string> drop;
    for (int i = 0; i < 12; ++i) {
      std::string path = "C:\\DATA\\F" + std::to_string(i) + ".DAT";
      rig.MakeFile(path, qvtest::SeededBytes(40000, 20 + i));
      drop.push_back(path);
    }
    rig.AddDrive('A', "removable", type + "-1");
    ChooseDestination(rig.Host(), "A:");
    int boxes = 0;
    AnswerEveryBox(
        rig,
        [&](int disk) {
          if (disk > 1) rig.PutMedium('A', type + "-" + std::to_string(disk));
        },
        &boxes);
    rig.Drop(drop);
    ASSERT_TRUE(InOrder(rig.Transcript(), {"status: Complete.."})) << rig.Host().TranscriptText();

    for (int disk = 1; disk <= kDisks; ++disk) {
      const std::string folder = rig.Folder(type + "-" + std::to_string(disk));
      const std::vector<std::string> names = Names(folder);
      if (names.empty()) continue;
      disksUsed[t] = disk;
      const std::string twin = rig.Folder(type + "-" + std::to_string(kDisks + 1));
      for (const std::string& name : names) {
        SCOPED_TRACE(name + " on disk " + std::to_string(disk));
        struct ::stat st;
        ASSERT_EQ(::stat((folder + "/" + name).c_str(), &st), 0);
        const std::uint64_t block = static_cast<std::uint64_t>(st.st_blksize);
        const std::uint64_t needed =
            (static_cast<std::uint64_t>(st.st_size) + block - 1) / block * block;
        EXPECT_LE(static_cast<std::uint64_t>(st.st_blocks) * 512, needed + block)
            << "allocated beyond its end";
        // The same bytes, written plainly, on the twin medium.
        std::string bytes;
        ASSERT_TRUE(rig.ReadFile("@" + type + "-" + std::to_string(disk) + "\\" + name, &bytes));
        int fd = ::open((twin + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        for (std::size_t done = 0; done < bytes.size(); done += 4096) {
          std::size_t n = std::min<std::size_t>(4096, bytes.size() - done);
          ASSERT_EQ(::write(fd, bytes.data() + done, n), static_cast<ssize_t>(n));
        }
        ASSERT_EQ(::fsync(fd), 0);
        ASSERT_EQ(::close(fd), 0);
      }
      // ext4 may lay a file out in more extents one time than another, which
      // costs it a block; room held beyond the files' ends costs far more.
      struct ::statvfs fs;
      ASSERT_EQ(::statvfs(folder.c_str(), &fs), 0);
      const std::uint64_t slack = names.size() * fs.f_bsize;
      const std::uint64_t split = FreeOn(folder), plain = FreeOn(twin);
      EXPECT_LE(split > plain ? split - plain : plain - split, slack)
          << "disk " << disk << ": " << split << " free after the split, " << plain
          << " after plain writes";
      for (const std::string& name : names) ::unlink((twin + "/" + name).c_str());
    }
  }
  EXPECT_EQ(disksUsed[0], 1);
  EXPECT_EQ(disksUsed[1], disksUsed[0]) << "ext4 took other disks than ext2";
  EXPECT_EQ(disksUsed[2], disksUsed[0]) << "tmpfs took other disks than ext2";
}

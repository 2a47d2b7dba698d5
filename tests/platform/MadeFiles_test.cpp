// Files made in a folder that others may write to: whatever holds the name
// is an entry of its own, a link is never followed, and a file is opened again
// only while it is the one that was made.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "platform/disk/Dos.h"
#include "support/DiskFaults.h"
#include "support/DiskTest.h"

namespace {

constexpr char kPath[] = "C:\\KEEP\\REPORT.DOC";  // the folder is "keep" on the host

class MadeFilesTest : public DiskTest {
 protected:
  void SetUp() override {
    DiskTest::SetUp();
    MakeFolder("c/keep");
    MakeFolder("own");
    MakeFile("own/.bashrc", "the user's own");
    Drives("C=fixed:{}/c");
  }

  bool Appends(dos::FILE* f, const std::string& bytes) {
    bool placed = f && dos::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return (f ? dos::fclose(f) == 0 : false) && placed;
  }

  bool IsLink(const std::string& relative) {
    struct stat st;
    return ::lstat(Host(relative).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  }
};

TEST_F(MadeFilesTest, WhatHoldsTheNameIsNamedAndNeverFollowed) {
  struct Holder {
    const char* what;
    std::function<void()> make;
    const char* shown;  // as find_entry names it
    bool removable;
  };
  const Holder holders[] = {
      {"a file in another case", [this] { MakeFile("c/keep/report.doc", "old"); }, "report.doc",
       true},
      {"a dangling link",
       [this] {
         ::symlink(Host("own/.ssh/authorized_keys").c_str(), Host("c/keep/REPORT.DOC").c_str());
       },
       "REPORT.DOC", true},
      {"a link to a file",
       [this] { ::symlink(Host("own/.bashrc").c_str(), Host("c/keep/Report.Doc").c_str()); },
       "Report.Doc", true},
      {"a link to a folder",
       [this] { ::symlink(Host("own").c_str(), Host("c/keep/REPORT.DOC").c_str()); }, "REPORT.DOC",
       true},
      {"a pipe", [this] { ::mkfifo(Host("c/keep/REPORT.DOC").c_str(), 0644); }, "REPORT.DOC", true},
      {"a folder", [this] { MakeFolder("c/keep/REPORT.DOC"); }, "REPORT.DOC", false},
      {"a read-only file", [this] { MakeFile("c/keep/REPORT.DOC", "old", 0444); }, "REPORT.DOC",
       false},
  };
  for (const Holder& holder : holders) {
    SCOPED_TRACE(holder.what);
    holder.make();
    char shown[256] = {};
    EXPECT_EQ(dos::find_entry(kPath, shown, sizeof shown), 1);
    EXPECT_STREQ(shown, holder.shown);
    dos::MadeFile made;
    EXPECT_EQ(dos::fopen_new(kPath, &made), nullptr);

    EXPECT_EQ(dos::remove_entry(kPath) == 0, holder.removable);
    EXPECT_EQ(dos::find_entry(kPath, shown, sizeof shown), holder.removable ? 0 : 1);
    dos::FILE* f = dos::fopen_new(kPath, &made);
    EXPECT_EQ(f != nullptr, holder.removable);
    if (f) {
      EXPECT_TRUE(Appends(f, "new"));
      EXPECT_EQ(ReadHostFile("c/keep/REPORT.DOC"), "new");
    }
    // Nothing a link aimed at was made, changed or removed.
    EXPECT_EQ(ReadHostFile("own/.ssh/authorized_keys"), "<missing>");
    EXPECT_EQ(ReadHostFile("own/.bashrc"), "the user's own");

    ::chmod(Host("c/keep").c_str(), 0755);
    std::string cleanup = "chmod -R u+w '" + Host("c/keep") + "' && rm -rf '" + Host("c/keep") +
                          "' && mkdir '" + Host("c/keep") + "'";
    ASSERT_EQ(std::system(cleanup.c_str()), 0);
  }
}

// The folder's own name must be no link: whoever may write beside it could
// aim it elsewhere.
TEST_F(MadeFilesTest, FolderThatIsALinkTakesNoFile) {
  ASSERT_EQ(::symlink(Host("own").c_str(), Host("c/LINKED").c_str()), 0);
  dos::MadeFile made;
  EXPECT_EQ(dos::fopen_new("C:\\LINKED\\REPORT.DOC", &made), nullptr);
  EXPECT_EQ(ReadHostFile("own/REPORT.DOC"), "<missing>");
  dos::FILE* f = dos::fopen_new("C:\\keep\\report.doc", &made);
  EXPECT_NE(f, nullptr);
  EXPECT_TRUE(Appends(f, "made"));
  EXPECT_EQ(ReadHostFile("c/keep/report.doc"), "made");
}

TEST_F(MadeFilesTest, OpenedAgainOnlyWhileItIsTheFileThatWasMade) {
  struct Change {
    const char* what;
    std::function<void()> make;
    bool same;
  };
  const Change changes[] = {
      {"nothing", [] {}, true},
      {"replaced by a link to a file",
       [this] {
         ::unlink(Host("c/keep/REPORT.DOC").c_str());
         ::symlink(Host("own/.bashrc").c_str(), Host("c/keep/REPORT.DOC").c_str());
       },
       false},
      // A removed file's inode number is often given to the next file made.
      {"replaced by another file",
       [this] {
         ::unlink(Host("c/keep/REPORT.DOC").c_str());
         MakeFile("c/keep/REPORT.DOC", "planted");
       },
       false},
      {"made read-only", [this] { ::chmod(Host("c/keep/REPORT.DOC").c_str(), 0444); }, false},
      {"removed", [this] { ::unlink(Host("c/keep/REPORT.DOC").c_str()); }, false},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    ::unlink(Host("c/keep/REPORT.DOC").c_str());
    dos::MadeFile made;
    ASSERT_TRUE(Appends(dos::fopen_new(kPath, &made), "first "));
    const std::string before = IsLink("c/keep/REPORT.DOC") ? "" : ReadHostFile("c/keep/REPORT.DOC");
    change.make();
    const std::string changed = ReadHostFile("c/keep/REPORT.DOC");

    dos::FILE* f = dos::fopen_same("c:\\keep\\report.doc", made);
    EXPECT_EQ(f != nullptr, change.same);
    if (f) {
      EXPECT_TRUE(Appends(f, "second"));
      EXPECT_EQ(ReadHostFile("c/keep/REPORT.DOC"), before + "second");
    } else {
      EXPECT_EQ(ReadHostFile("c/keep/REPORT.DOC"), changed);
    }
    EXPECT_EQ(ReadHostFile("own/.bashrc"), "the user's own");
  }
}

}  // namespace

// A made file's blocks go out in large writes while its medium has room well
// beyond them. Where the medium refuses one anyway (over a quota, failing),
// the file fails from then on: its later writes and its close, so no run
// takes it for whole; the file holds what reached it. Near full, each block
// goes out at once, and the one that finds no room comes back short.
TEST_F(MadeFilesTest, RefusedWriteOutFailsTheFileFromThenOn) {
  struct Case {
    const char* name;
    bool smallMedium;            // a 1 MiB filesystem: room runs low
    std::uint64_t refusedAfter;  // 0: no refusal but the medium's own
  };
  const Case cases[] = {
      {"over a quota with room reading ample", false, 10000},
      {"a medium that fills up", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string folder = "c/keep";
    if (c.smallMedium) {
      if (!MountTmpfs("c/small", "size=1m")) GTEST_SKIP() << "cannot mount a tmpfs here";
      folder = "c/small";
    }
    const std::string path = c.smallMedium ? "C:\\SMALL\\REPORT.DOC" : kPath;
    if (c.refusedAfter) {
      ASSERT_EQ(InjectWriteFault(Host(folder).c_str(), c.refusedAfter, kWriteFaultNoRoom), 1);
    }
    dos::MadeFile made;
    dos::FILE* f = dos::fopen_new(path.c_str(), &made);
    ASSERT_NE(f, nullptr);
    const std::string block(4096, 'r');
    std::uint64_t reported = 0;
    bool shortCount = false;
    for (int i = 0; i < 400 && !shortCount; ++i) {
      std::size_t n = dos::fwrite(block.data(), 1, block.size(), f);
      reported += n;
      shortCount = n < block.size();
    }
    const int closed = dos::fclose(f);
    struct stat st;
    ASSERT_EQ(::stat(Host(folder + "/REPORT.DOC").c_str(), &st), 0);
    const std::uint64_t onDisk = static_cast<std::uint64_t>(st.st_size);
    EXPECT_TRUE(shortCount);  // the failure shows before the file is taken for whole
    if (c.refusedAfter) {
      EXPECT_EQ(onDisk, c.refusedAfter);
      // Bytes reported as written that never reached the file fail the close.
      if (reported > onDisk) {
        EXPECT_EQ(closed, -1);
      }
    } else {
      EXPECT_EQ(reported, onDisk);  // every byte reported is in the file
      EXPECT_EQ(closed, 0);
    }
    DWORD free = 1;
    EXPECT_EQ(dos::getdiskfree(3, &free), 1);
    EXPECT_EQ(free, 0u);  // the medium counts as full
    ClearDiskFaults();
    ::unlink(Host(folder + "/REPORT.DOC").c_str());
  }
}

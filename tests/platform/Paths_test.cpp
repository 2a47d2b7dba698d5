#include "platform/disk/Paths.h"

#include <string>

#include "platform/disk/Module.h"
#include "support/DiskTest.h"
#include "support/TestDrives.h"

class PathsTest : public DiskTest {
 protected:
  void SetUp() override {
    DiskTest::SetUp();
    MakeFolder("a");
    MakeFolder("a/DATA");
    MakeFile("a/DATA/Survey.dat", "x");
    MakeFile("a/lower.zkv", "x");
    MakeFolder("c");
    MakeFolder("d");
    MakeFolder("d/inner");
    MakeFolder("outside");
    ASSERT_EQ(::symlink(Host("outside").c_str(), Host("a/escape").c_str()), 0);
    ASSERT_EQ(::symlink("DATA", Host("a/within").c_str()), 0);
    ASSERT_EQ(::symlink(Host("outside/missing").c_str(), Host("a/dangling").c_str()), 0);
    Drives("A=removable:{}/a;B=removable:;C=fixed:{}/c;D=fixed:{}/d/;E=remote:{}/d/inner");
  }
};

TEST_F(PathsTest, DosToHost) {
  struct Case {
    const char* dos;
    const char* host;  // below the test folder; null: the translation fails
  };
  const Case cases[] = {
      {"A:\\", "a"},
      {"A:", "a"},
      {"A:\\DATA\\Survey.dat", "a/DATA/Survey.dat"},
      {"a:\\data\\SURVEY.DAT", "a/DATA/Survey.dat"},  // found in another case
      {"A:\\LOWER.ZKV", "a/lower.zkv"},
      {"A:\\NEW.TXT", "a/NEW.TXT"},                 // a new name keeps its case
      {"A:\\NOFOLDER\\X.TXT", "a/NOFOLDER/X.TXT"},  // so do names below it
      {"A:\\DATA\\.\\..\\DATA\\x", "a/DATA/x"},
      {"A:\\DATA\\\\Survey.dat", "a/DATA/Survey.dat"},
      {"A:\\within\\Survey.dat", nullptr},  // a link, even one inside the drive
      {"A:\\A Long File Name.extension", "a/A Long File Name.extension"},
      {"D:\\inner\\x", "d/inner/x"},
      {"E:\\x", "d/inner/x"},
      {"A:\\..", nullptr},  // above the drive's root
      {"A:\\DATA\\..\\..\\c\\x", nullptr},
      {"A:\\a/b", nullptr},  // '/' in a component
      {"A:\\a\x01"
       "b",
       nullptr},
      {"A:\\escape\\x", nullptr},  // a link leading out of the drive
      {"A:\\ESCAPE\\x", nullptr},  // the same, found in another case
      {"A:\\dangling", nullptr},
      {"A:\\DANGLING", nullptr},
      {"B:\\x", nullptr},  // no medium
      {"Q:\\x", nullptr},  // no drive
      {"1:\\x", nullptr},
      {"A\\x", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    std::string host;
    int ok = DosToHostPath(c.dos, &host);
    if (c.host) {
      EXPECT_EQ(ok, 1) << c.dos;
      EXPECT_EQ(host, Host(c.host)) << c.dos;
    } else {
      EXPECT_EQ(ok, 0) << c.dos << " gave " << host;
    }
  }
}

// A drive's root may itself be a link, or be missing.
TEST_F(PathsTest, RootThatIsALinkOrMissing) {
  ASSERT_EQ(::symlink(Host("a").c_str(), Host("rootlink").c_str()), 0);
  Drives("F=fixed:{}/rootlink;G=fixed:{}/missing");
  std::string host;
  EXPECT_EQ(DosToHostPath("F:\\DATA\\Survey.dat", &host), 1);
  EXPECT_EQ(host, Host("rootlink/DATA/Survey.dat"));
  EXPECT_EQ(DosToHostPath("F:\\NEW.TXT", &host), 1);
  EXPECT_EQ(host, Host("rootlink/NEW.TXT"));
  EXPECT_EQ(DosToHostPath("F:\\escape\\x", &host), 0);
  for (const char* path : {"G:\\", "G:\\x", "G:\\DATA\\x"})
    EXPECT_EQ(DosToHostPath(path, &host), 0) << path;
}

TEST_F(PathsTest, HostToDos) {
  struct Case {
    std::string host;
    const char* dos;  // null: the host path cannot be given to the system
  };
  const Case cases[] = {
      {Host("a/DATA/Survey.dat"), "A:\\DATA\\Survey.dat"},
      {Host("a"), "A:\\"},
      {Host("a/"), "A:\\"},
      {Host("a/DATA/../lower.zkv"), "A:\\lower.zkv"},
      {Host("a//DATA/./x"), "A:\\DATA\\x"},
      {Host("d/y"), "D:\\y"},
      {Host("d/inner/x"), "E:\\x"},  // the longest root wins
      {Host("d/innerx"), "D:\\innerx"},
      {Host("a/back\\slash"), nullptr},
      {Host("a/new\nline"), nullptr},
      {Host("outside/x"), nullptr},  // on no drive
      {"/etc/passwd", nullptr},
      {"relative/path", nullptr},
  };
  for (const Case& c : cases) {
    std::string dos;
    int ok = HostToDosPath(c.host.c_str(), &dos);
    if (c.dos) {
      EXPECT_EQ(ok, 1) << c.host;
      EXPECT_EQ(dos, c.dos) << c.host;
    } else {
      EXPECT_EQ(ok, 0) << c.host << " gave " << dos;
    }
  }
}

TEST_F(PathsTest, ModuleFileName) {
  char buffer[256];
  SetModuleFileNameOverride("A:\\Quorvane.EXE");
  EXPECT_EQ(GetModuleFileName(buffer, sizeof buffer), 15u);
  EXPECT_STREQ(buffer, "A:\\Quorvane.EXE");
  EXPECT_EQ(GetModuleFileName(buffer, 15), 0u);  // no room for the NUL

  SetModuleFileNameOverride(nullptr);
  Drives("C=fixed:/");
  ASSERT_GT(GetModuleFileName(buffer, sizeof buffer), 3u);
  std::string path = buffer;
  EXPECT_EQ(path.rfind("C:\\", 0), 0u) << path;
  EXPECT_NE(path.find("quorvane_tests"), std::string::npos) << path;
  EXPECT_EQ(path.find('/'), std::string::npos) << path;
}

// A path the user named through a linked folder (a home that is a link,
// say) is taken as the folder it leads to now, since nothing is later
// reached through a link; the file itself keeps the name it was given.
TEST_F(PathsTest, NamedPathsHaveTheirFoldersResolved) {
  MakeFolder("real/inner");
  MakeFile("real/inner/F.DAT", "f");
  ASSERT_EQ(::symlink(Host("real").c_str(), Host("home").c_str()), 0);
  struct Case {
    std::string given;
    std::string expected;
  };
  const Case cases[] = {
      {Host("home/inner/F.DAT"), Host("real/inner/F.DAT")},
      {Host("home/inner/NEW.DAT"), Host("real/inner/NEW.DAT")},  // not there yet
      {Host("missing/F.DAT"), Host("missing/F.DAT")},            // no folder: as given
      {"relative/F.DAT", "relative/F.DAT"},
  };
  for (const Case& c : cases) EXPECT_EQ(WithFoldersResolved(c.given), c.expected) << c.given;
}

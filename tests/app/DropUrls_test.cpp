// What a drop from a file manager hands to the drop handler: the local files
// of its text/uri-list, as DOS paths.
#include <gtest/gtest.h>

#include <QMimeData>
#include <string>
#include <vector>

#include "platform/disk/Drives.h"
#include "platform/qt/QtDrop.h"
#include "support/FreshState.h"
#include "support/TestDrives.h"

namespace {

using Paths = std::vector<std::string>;

class DropUrls : public FreshStateTest {};

TEST_F(DropUrls, OnlyLocalFilesAreTaken) {
  struct Case {
    const char* list;
    Paths files;
  };
  const Case cases[] = {
      {"file:///home/ann/SURVEY.DAT\r\n", {"/home/ann/SURVEY.DAT"}},
      {"file://localhost/srv/a.bin\r\nfile://LocalHost/srv/b.bin\r\n",
       {"/srv/a.bin", "/srv/b.bin"}},
      {"file://thisbox/srv/c.bin\r\n", {"/srv/c.bin"}},
      {"file://otherbox/srv/d.bin\r\n", {}},
      {"smb://server/share/e.bin\r\nhttp://example.org/f.bin\r\nsftp://host/g.bin\r\n", {}},
      // Comments and entries without a scheme are no files of the drop.
      {"# from a file manager\r\n/home/ann/h.bin\r\nh.bin\r\nfile:///home/ann/i.bin\r\n",
       {"/home/ann/i.bin"}},
      // Percent escapes give back the name's own bytes, UTF-8 or not.
      {"file:///home/ann/My%20Data/r%C3%A9sum%C3%A9.txt\r\n",
       {"/home/ann/My Data/r\xC3\xA9sum\xC3\xA9.txt"}},
      {"file:///home/ann/latin%E9.txt\r\n", {"/home/ann/latin\xE9.txt"}},
      // Plain LF line ends, blank lines and surrounding blanks.
      {"\n  file:///a/1  \n\nfile:///a/2\n", {"/a/1", "/a/2"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(LocalFilesOfUriList(QByteArray(c.list), QStringLiteral("thisbox")), c.files);
  }
}

TEST_F(DropUrls, LocalFilesBecomeDosPathsAndTheOthersUnopenable) {
  ASSERT_EQ(SetDriveOverride("C=fixed:/;D=fixed:/srv/data"), 1);
  QMimeData data;
  data.setData(QStringLiteral("text/uri-list"),
               "file:///srv/data/REPORT.DOC\r\n"
               "https://example.org/x.zip\r\n"
               "file:///home/ann/odd%5Cname.txt\r\n"  // a backslash has no DOS form
               "file:///home/ann/nul%00.txt\r\n"
               "file:///etc/hosts\r\n");
  EXPECT_EQ(DropPathsOf(&data), (Paths{"D:\\REPORT.DOC", "", "", "C:\\etc\\hosts"}));
}

}  // namespace

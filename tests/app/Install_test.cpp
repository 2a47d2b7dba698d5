// `cmake --install` of this build into a folder: the program, a menu entry
// that starts it with the files it is given, its icon at every size, its
// metainfo and manual page, and the file type of chunk files that the entry
// names, as the desktop's own tools read them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// Two minutes for each tool run. RunTool returns -1 when that time is up.
constexpr int kPatienceMs = 120000;
const QString kChunkType = QStringLiteral("application/x-quorvane-chunk");

// Runs a tool; its exit code, and everything it printed in `output`.
int RunTool(const QString& program, const QStringList& args, QString* output,
            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
  QProcess process;
  process.setProcessEnvironment(env);
  // With both channels merged, a tool's complaints on standard error end up in `output` too, and
  // so in the message of a failed check.
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, args);
  // waitForFinished is false when the tool could not be started as well as when time runs out.
  // Both give -1, and `output` keeps whatever the caller had in it.
  if (!process.waitForFinished(kPatienceMs)) return -1;
  *output = QString::fromUtf8(process.readAll());
  // The exit code means nothing after a crash, so a crash also becomes -1 and fails every
  // comparison with 0.
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// The number of colours of `image`, counting every pixel that is neither
// opaque nor clear as a colour of its own: a picture drawn at its size in
// the program's palette has a few, one averaged from a larger one many.
int Colours(const QImage& image) {
  QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  QSet<QRgb> colours;
  int blended = 0;
  for (int y = 0; y < argb.height(); ++y)
    for (int x = 0; x < argb.width(); ++x) {
      QRgb p = argb.pixel(x, y);
      if (qAlpha(p) == 0) continue;
      if (qAlpha(p) != 255)
        ++blended;
      else
        colours.insert(p);
    }
  return static_cast<int>(colours.size()) + blended;
}

class Install : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix = new QTemporaryDir;
    ASSERT_TRUE(prefix->isValid());
    QString build = QCoreApplication::applicationDirPath() + QStringLiteral("/..");
    QString output;
    ASSERT_EQ(
        RunTool(QStringLiteral("cmake"),
                {QStringLiteral("--install"), build, QStringLiteral("--prefix"), prefix->path()},
                &output),
        0)
        << output.toStdString();
  }
  static void TearDownTestSuite() {
    delete prefix;
    prefix = nullptr;
  }
  static QString Path(const QString& relative) {
    return prefix->path() + QStringLiteral("/") + relative;
  }
  static bool HasTool(const char* tool) {
    return !QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty();
  }

  static QTemporaryDir* prefix;
};

QTemporaryDir* Install::prefix = nullptr;

TEST_F(Install, PutsTheProgramItsMenuEntryAndItsIconWhereDesktopsLook) {
  QString program = Path(QStringLiteral("bin/quorvane"));
  EXPECT_TRUE(QFileInfo(program).isExecutable());

  QFile entry(Path(QStringLiteral("share/applications/quorvane.desktop")));
  ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
  QStringList lines = QString::fromUtf8(entry.readAll()).split('\n');
  EXPECT_EQ(lines.value(0), "[Desktop Entry]");
  for (const QString& line :
       {QStringLiteral("Type=Application"), QStringLiteral("Name=Quorvane"),
        QStringLiteral("Icon=quorvane"), QStringLiteral("Terminal=false"),
        QStringLiteral("Exec=") + program + QStringLiteral(" %F"),
        QStringLiteral("TryExec=") + program,
        QStringLiteral("Keywords=split;restore;floppy;disk;removable;USB;chunk;"),
        QStringLiteral("MimeType=") + kChunkType + QStringLiteral(";")})
    EXPECT_TRUE(lines.contains(line)) << line.toStdString();

  // Each size drawn at its size, in the design's six colours, not averaged
  // from the 32-pixel design.
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    QImage icon(Path(QStringLiteral("share/icons/hicolor/%1x%1/apps/quorvane.png").arg(size)));
    EXPECT_EQ(icon.size(), QSize(size, size)) << size;
    EXPECT_LE(Colours(icon), 6) << size;
  }
  QFile svg(Path(QStringLiteral("share/icons/hicolor/scalable/apps/quorvane.svg")));
  ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
  EXPECT_TRUE(svg.readAll().contains("viewBox=\"0 0 32 32\""));
}

// Chunk files have an icon of their own, where file managers look for the
// icon of their file type, at every size; those up to 48 pixels drawn at
// their size (each pixel opaque or clear, in the program's few colours).
TEST_F(Install, ChunkFilesHaveAnIconOfTheirOwn) {
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    SCOPED_TRACE(size);
    QImage icon(
        Path(QStringLiteral("share/icons/hicolor/%1x%1/mimetypes/application-x-quorvane-chunk.png")
                 .arg(size)));
    ASSERT_EQ(icon.size(), QSize(size, size));
    if (size <= 48) {
      EXPECT_LE(Colours(icon), 7);
    }
  }
  EXPECT_TRUE(QFileInfo::exists(Path(
      QStringLiteral("share/icons/hicolor/scalable/mimetypes/application-x-quorvane-chunk.svg"))));
  QFile type(Path(QStringLiteral("share/mime/packages/quorvane.xml")));
  ASSERT_TRUE(type.open(QIODevice::ReadOnly));
  EXPECT_TRUE(type.readAll().contains("<icon name=\"application-x-quorvane-chunk\"/>"));
}

TEST_F(Install, DesktopEntryPassesTheDesktopsValidator) {
  if (!HasTool("desktop-file-validate"))
    GTEST_SKIP() << "desktop-file-validate is not installed (scripts/deps --test installs it)";
  QString output;
  EXPECT_EQ(RunTool(QStringLiteral("desktop-file-validate"),
                    {Path(QStringLiteral("share/applications/quorvane.desktop"))}, &output),
            0)
      << output.toStdString();
  EXPECT_TRUE(output.trimmed().isEmpty()) << output.toStdString();
}

// Software centres read the metainfo; its validator passes it without a
// warning, and it names the entry installed beside it.
TEST_F(Install, MetainfoPassesTheValidatorAndNamesTheEntry) {
  if (!HasTool("appstreamcli"))
    GTEST_SKIP() << "appstreamcli is not installed (scripts/deps --test installs it)";
  QString metainfo = Path(QStringLiteral("share/metainfo/org.quorvane.quorvane.metainfo.xml"));
  QString output;
  EXPECT_EQ(RunTool(QStringLiteral("appstreamcli"),
                    {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo}, &output),
            0)
      << output.toStdString();
  QFile file(metainfo);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QByteArray text = file.readAll();
  EXPECT_TRUE(text.contains("<launchable type=\"desktop-id\">quorvane.desktop</launchable>"));
  EXPECT_TRUE(QFileInfo::exists(Path(QStringLiteral("share/applications/quorvane.desktop"))));
  // This version among its releases; no screenshots, since this build names
  // no address for them, and no homepage, which the program has none of.
  EXPECT_TRUE(text.contains("<release version=\"" QUORVANE_VERSION "\" date=\"")) << text.data();
  EXPECT_FALSE(text.contains("<screenshots>"));
  EXPECT_FALSE(text.contains("type=\"homepage\""));
}

// Where the build names the web folder the README's two images are published
// in, the metainfo lists them as its screenshots, the main window first, and
// the validator passes it.
TEST_F(Install, MetainfoListsTheScreenshotsWhereTheyArePublished) {
  if (!HasTool("appstreamcli"))
    GTEST_SKIP() << "appstreamcli is not installed (scripts/deps --test installs it)";
  QTemporaryDir out;
  ASSERT_TRUE(out.isValid());
  QString metainfo = out.filePath(QStringLiteral("org.quorvane.quorvane.metainfo.xml"));
  const QString source = QStringLiteral(QUORVANE_SOURCE_DIR);
  QString output;
  ASSERT_EQ(RunTool(QStringLiteral("cmake"),
                    {QStringLiteral("-DIN=") + source +
                         QStringLiteral("/resources/quorvane.metainfo.xml.in"),
                     QStringLiteral("-DOUT=") + metainfo,
                     QStringLiteral("-DSCREENSHOTS_URL=https://quorvane.test/docs/"),
                     QStringLiteral("-P"), source + QStringLiteral("/cmake/Metainfo.cmake")},
                    &output),
            0)
      << output.toStdString();
  EXPECT_EQ(RunTool(QStringLiteral("appstreamcli"),
                    {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo}, &output),
            0)
      << output.toStdString();
  QFile file(metainfo);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QByteArray text = file.readAll();
  qsizetype main = text.indexOf("<image>https://quorvane.test/docs/main-window.png</image>");
  qsizetype about = text.indexOf("<image>https://quorvane.test/docs/about-box.png</image>");
  EXPECT_GE(main, 0) << text.data();
  EXPECT_GT(about, main) << text.data();
  EXPECT_TRUE(text.contains("<screenshot type=\"default\">"));
  for (const char* image : {"main-window.png", "about-box.png"})
    EXPECT_TRUE(QFileInfo::exists(source + QStringLiteral("/docs/") + QString::fromLatin1(image)))
        << image;
}

// `man` finds the page in the prefix and shows it.
TEST_F(Install, ManualPageShows) {
  if (!HasTool("man")) GTEST_SKIP() << "man is not installed (scripts/deps --test installs it)";
  QString output;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
  EXPECT_EQ(RunTool(QStringLiteral("man"),
                    {QStringLiteral("-l"), Path(QStringLiteral("share/man/man1/quorvane.1.gz"))},
                    &output, env),
            0)
      << output.toStdString();
  EXPECT_TRUE(output.contains(QStringLiteral("QUORVANE(1)"))) << output.toStdString();
  EXPECT_TRUE(output.contains(QStringLiteral("EXIT STATUS"))) << output.toStdString();
}

// A chunk file is known by its name, and by its first bytes under another
// name.
TEST_F(Install, ChunkFilesHaveTheirFileType) {
  if (!HasTool("update-mime-database"))
    GTEST_SKIP() << "update-mime-database is not installed (scripts/deps --test installs it)";
  if (!HasTool("xdg-mime"))
    GTEST_SKIP() << "xdg-mime is not installed (scripts/deps --test installs it)";
  QString output;
  ASSERT_EQ(RunTool(QStringLiteral("update-mime-database"), {Path(QStringLiteral("share/mime"))},
                    &output),
            0)
      << output.toStdString();

  QTemporaryDir files;
  ASSERT_TRUE(files.isValid());
  QByteArray header(308, '\0');
  header.replace(0, 6, "QV1.01");
  struct Case {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"QV_START.ZKV", header + QByteArray(100, 'x')},
      {"QV_00001.ZKV", header},
      {"renamed.bin", header + QByteArray(100, 'x')},
  };
  QProcessEnvironment env;  // no desktop session: xdg-mime asks the shared-mime-info database
  env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
  env.insert(QStringLiteral("HOME"), files.path());
  env.insert(QStringLiteral("XDG_DATA_HOME"), Path(QStringLiteral("share")));
  env.insert(QStringLiteral("XDG_DATA_DIRS"),
             Path(QStringLiteral("share")) + QStringLiteral(":/usr/share"));
  for (const Case& c : cases) {
    QFile file(files.path() + QStringLiteral("/") + c.name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(c.bytes);
    file.close();
    ASSERT_EQ(RunTool(QStringLiteral("xdg-mime"),
                      {QStringLiteral("query"), QStringLiteral("filetype"), file.fileName()},
                      &output, env),
              0)
        << output.toStdString();
    EXPECT_EQ(output.trimmed(), kChunkType) << c.name;
  }
}

}  // namespace

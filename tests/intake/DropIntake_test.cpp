// The drop handler and the classification, on real files under the scripted
// host. The engine a drop starts shows as the user meets it: each begins with
// its destination dialog, which the user cancels here; what the job held
// and how it was started are noted while that dialog is up.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/MainDialog.h"
#include "format/ChunkHeader.h"
#include "intake/CopyJob.h"
#include "intake/DropHandler.h"
#include "services/CopyServices.h"
#include "support/ChunkBytes.h"
#include "support/RigTest.h"

namespace {

// What one engine start looked like from inside its dialog. The paths are copied out as strings
// because the job is no longer active once the drop handler has returned.
struct EngineCall {
  WORD count = 0;
  std::vector<std::string> paths;
  bool guardSet = false;
  bool timerRunning = false;
};

// These three globals link the scripted dialog callback to the test body. The fixture resets them
// before each of its tests; a test outside the fixture has to do so itself.
std::vector<EngineCall> g_calls;
// The run state left behind when the dialog is answered, which is how a test plays a user who
// asked to stop.
RunState g_stateAfterEngine = Idle;
// Optional hook that runs while the job is still active. It is a plain function pointer, so a
// lambda given to it cannot capture anything.
void (*g_duringEngine)(CCopyJob& job) = nullptr;

// Notes the job at work as the engine's destination dialog is answered.
void RecordCall(ScriptedHost& host) {
  EngineCall call;
  CCopyJob* job = g_pActiveJob;
  call.guardSet = job != nullptr;
  if (job != nullptr) {
    call.count = job->count;
    for (WORD i = 0; i < job->count; ++i) call.paths.push_back(job->paths[i]);
  }
  call.timerRunning = g_pMainDialog != nullptr && host.TimerRunning(*g_pMainDialog, kBusyTimerId);
  g_calls.push_back(call);
  // The hook runs after the call is noted and before the run state is replaced, so it sees the
  // state the engine was working in.
  if (g_duringEngine != nullptr && job != nullptr) g_duringEngine(*job);
  g_runState = g_stateAfterEngine;
}

// The user will cancel the destination dialog an engine begins with.
void CancelEngine(ScriptedHost& host) {
  // The answer has to be queued before the drop, because the dialog comes up inside the drop call.
  // The callback keeps a reference to the host, which must therefore outlive the queued answer.
  host.AnswerDialog({step::Click(IDCANCEL)}).Then([&host] { RecordCall(host); });
}

const char kCancelledDialog[] = "dialog \"Destination Drive Selection\" -> Cancel";

// What each engine shows when its destination dialog is cancelled: the split
// ends at once, the restore beeps before the dialog and says it stopped.
std::vector<std::string> EngineLines(const std::string& engine) {
  if (engine == "split") return {kCancelledDialog};
  if (engine == "restore") return {"beep", kCancelledDialog, "status: Aborted."};
  return {};
}

// The text gets the transcript's own escaping, so the constants below can hold real line breaks
// and still compare equal.
std::string Notice(const std::string& caption, const std::string& text) {
  return "box notice \"" + caption + "\": " + EscapeTranscriptText(text) + " -> OK";
}

// The texts as the user must see them.
const char kBusyCaption[] = "Busy Copying";
const char kBusyText[] = "Busy working... please wait until complete.";
const char kTooManyCaption[] = "Exceeded Max File Capacity";
const char kTooManyText[] =
    "Only the first 20 files will be copied.\nPreferably do 1 large file at a time..remember one "
    "bad disk can invalidate a whole batch.";
const char kPathCaption[] = "Path Too Long";
const char kPathText[] =
    "File Path exceeds MAX size...\nThe Files are too deep down in a directory structure.";
const char kManyCaption[] = "You're doing too much work";
const char kManyText[] =
    "You selected many Quorvanes.\nPlease ONLY drag the 'QV_Start.ZKV' file onto me.\nI'll do the "
    "rest... automatically.\n\nThank You.";
// The comparison is exact, so the space that ends this text and the access-denied text below is
// part of what is expected.
const char kMixedCaption[] = "Mixed Emotions";
const char kMixedText[] =
    "You cannot generate Quorvanes and Recover them at the SAME time.\nPlease select files of one "
    "type or another.. NOT BOTH.\n\nThank You. ";
const char kDeniedCaption[] = "Somethings Stopping Quorvane";
const char kDeniedText[] =
    "File access denied... Possible Reasons:\n\nDisk not in drive... \nFile Manager(Explorer) "
    "reflecting files incorrectly.. \n     Press F5 to update it.. and try again.\nSelected a "
    "directory(folder).\nFile is in use by another process. ";
const char kStartCaption[] = "To Recover.. just drag QV_Start.ZKV";
const char kStartText[] =
    "To RECOVER Quorvanes....\nYou must drag 'QV_Start.ZKV' onto me.\n\nThank You.";

// The header claims a 70000-byte source whatever the amount of data behind it. The size a job
// records is that of the chunk file itself: 300 data bytes give 308 + 300 = 608.
std::string ChunkBytes(WORD diskNumber, const char* next, std::size_t dataBytes) {
  qvtest::ChunkSpec chunk;
  chunk.sourcePath = "C:\\DATA\\SURVEY.DAT";
  chunk.nextPath = next;
  chunk.disk = diskNumber;
  chunk.nextDisk = diskNumber;
  chunk.fileSize = 70000;
  chunk.data = qvtest::SeededBytes(dataBytes, diskNumber);
  return qvtest::ChunkFileBytes(chunk);
}

class DropIntakeTest : public RigTest {
 protected:
  // Lays out one file or folder for each way the classification can go, so the tests mostly just
  // name paths. Drive A holds a start file and a later chunk, while B is a drive with nothing in
  // it.
  void SetUp() override {
    g_calls.clear();
    g_stateAfterEngine = Idle;
    g_duringEngine = nullptr;
    rig.AddDrive('A', "removable", "disk1");
    rig.AddDrive('B', "removable", "");
    rig.MakeFile("C:\\DATA\\PLAIN.DAT", qvtest::SeededBytes(1000, 1));
    rig.MakeFile("C:\\DATA\\PLAIN2.DAT", qvtest::SeededBytes(2000, 2));
    rig.MakeFile("C:\\DATA\\QV_START.ZKV", qvtest::SeededBytes(500, 3));  // a plain file
    rig.MakeFile("C:\\DATA\\THREE.DAT", "QV1");  // the tag's start, but too short for it
    rig.MakeFile("C:\\DATA\\EMPTY.DAT", "");
    rig.MakeFile("C:\\DATA\\TAG.DAT", "QV1.01");  // exactly the tag: a chunk file
    rig.MakeFile("C:\\DATA\\RO.DAT", "read only");
    rig.SetReadOnly("C:\\DATA\\RO.DAT", true);
    rig.MakeFile("C:\\DATA\\HELD.DAT", "in use");
    rig.HoldOpen("C:\\DATA\\HELD.DAT");
    rig.MakeFolder("C:\\DATA\\SUB");
    // Here the start file's name belongs to a folder and the chunk inside has another name, which
    // shows that the name is looked for in the whole path.
    rig.MakeFile("C:\\SETS\\QV_START.ZKV\\PART.ZKV", ChunkBytes(1, "A:\\QV_00001.ZKV", 10));
    rig.MakeFile("A:\\QV_START.ZKV", ChunkBytes(1, "A:\\QV_00001.ZKV", 4000));
    rig.MakeFile("A:\\QV_00001.ZKV", ChunkBytes(1, "A:\\QV_00002.ZKV", 300));
  }
  // Fills the job's slots directly and so tests the classification without the drop handler's
  // length, count and repeat checks. Paths passed here must already fit their slots.
  static DropKind Classify(const std::vector<std::string>& paths, CCopyJob* job) {
    job->count = static_cast<WORD>(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) std::strcpy(job->paths[i], paths[i].c_str());
    return job->ClassifyDrop();
  }
};

TEST_F(DropIntakeTest, EachKindOfDropGetsItsEngineOrItsBox) {
  struct Case {
    // Each row names either an engine or a notice, never both, so exactly one scripted answer is
    // needed for each drop.
    const char* what;
    std::vector<std::string> paths;
    DropKind kind;
    const char* engine;   // "" for none
    const char* caption;  // the notice shown instead, or null
    const char* text;
  };
  // Order matters in these rows. A chunk after a plain file ends the scan as Mixed, so a missing
  // third file is never reached, whereas a missing second file gives AccessDenied. The kind alone
  // does not pick the outcome either: RestoreSet with one file starts the restore, but with two
  // files it shows the notice about many files.
  const Case cases[] = {
      {"lone start file", {"A:\\QV_START.ZKV"}, RestoreSet, "restore", nullptr, nullptr},
      {"start file and another chunk",
       {"A:\\QV_START.ZKV", "A:\\QV_00001.ZKV"},
       RestoreSet,
       "",
       kManyCaption,
       kManyText},
      {"a later chunk alone", {"A:\\QV_00001.ZKV"}, NeedStartFile, "", kStartCaption, kStartText},
      {"start file named in lower case",
       {"a:\\qv_start.zkv"},
       NeedStartFile,
       "",
       kStartCaption,
       kStartText},
      {"the name in a folder counts",
       {"C:\\SETS\\QV_START.ZKV\\PART.ZKV"},
       RestoreSet,
       "restore",
       nullptr,
       nullptr},
      {"exactly the six tag bytes",
       {"C:\\DATA\\TAG.DAT"},
       NeedStartFile,
       "",
       kStartCaption,
       kStartText},
      {"plain file named like a start file",
       {"C:\\DATA\\QV_START.ZKV"},
       PlainFiles,
       "split",
       nullptr,
       nullptr},
      {"plain then chunk",
       {"C:\\DATA\\PLAIN.DAT", "A:\\QV_00001.ZKV"},
       Mixed,
       "",
       kMixedCaption,
       kMixedText},
      {"chunk then plain",
       {"A:\\QV_00001.ZKV", "C:\\DATA\\PLAIN.DAT"},
       Mixed,
       "",
       kMixedCaption,
       kMixedText},
      {"plain then unopenable",
       {"C:\\DATA\\PLAIN.DAT", "C:\\DATA\\MISSING.DAT"},
       AccessDenied,
       "",
       kDeniedCaption,
       kDeniedText},
      {"plain, chunk, unopenable",
       {"C:\\DATA\\PLAIN.DAT", "A:\\QV_00001.ZKV", "C:\\DATA\\MISSING.DAT"},
       Mixed,
       "",
       kMixedCaption,
       kMixedText},
      {"a folder", {"C:\\DATA\\SUB"}, AccessDenied, "", kDeniedCaption, kDeniedText},
      {"a read-only file", {"C:\\DATA\\RO.DAT"}, AccessDenied, "", kDeniedCaption, kDeniedText},
      {"a file held open elsewhere",
       {"C:\\DATA\\HELD.DAT"},
       AccessDenied,
       "",
       kDeniedCaption,
       kDeniedText},
      {"a drive without a medium", {"B:\\DATA.DAT"}, AccessDenied, "", kDeniedCaption, kDeniedText},
      {"a 3-byte file and an empty file",
       {"C:\\DATA\\THREE.DAT", "C:\\DATA\\EMPTY.DAT"},
       PlainFiles,
       "split",
       nullptr,
       nullptr},
  };
  // Each row is checked twice, first by classifying a job directly and then by a real drop on the
  // main window, so a failure shows whether the scan or the handler's choice went wrong.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CCopyJob job;
    EXPECT_EQ(Classify(c.paths, &job), c.kind);

    g_calls.clear();
    rig.Host().ClearTranscript();
    if (c.caption != nullptr) rig.Host().AnswerOk();
    if (c.engine[0] != '\0') CancelEngine(rig.Host());
    rig.Drop(c.paths);

    std::vector<std::string> expected = EngineLines(c.engine);
    if (c.caption != nullptr) expected.push_back(Notice(c.caption, c.text));
    EXPECT_EQ(rig.Transcript(), expected);
    if (c.engine[0] == '\0') {
      EXPECT_TRUE(g_calls.empty());
    } else {
      // This has to be an ASSERT, since the next lines index the first call.
      ASSERT_EQ(g_calls.size(), 1u);
      EXPECT_EQ(g_calls[0].paths, c.paths);
      EXPECT_TRUE(g_calls[0].guardSet);
      EXPECT_TRUE(g_calls[0].timerRunning);
    }
    // The timer was running while the engine's dialog was up, and must be stopped again by the
    // time the drop returns, whichever way the drop went.
    EXPECT_FALSE(rig.Host().TimerRunning(*rig.MainWindow(), kBusyTimerId));
    EXPECT_EQ(rig.DropProblems(), "");
    EXPECT_EQ(g_runState, Idle);
  }
}

TEST_F(DropIntakeTest, SizesAreRecordedUpToTheFileThatEndsTheScan) {
  CCopyJob plain;
  EXPECT_EQ(Classify({"C:\\DATA\\THREE.DAT", "C:\\DATA\\EMPTY.DAT", "C:\\DATA\\PLAIN.DAT"}, &plain),
            PlainFiles);
  EXPECT_EQ(plain.sizes[0], 3u);
  EXPECT_EQ(plain.sizes[1], 0u);
  EXPECT_EQ(plain.sizes[2], 1000u);
  EXPECT_EQ(plain.free, 0u);

  // The scan stops at the chunk file: the file after it is not measured.
  CCopyJob mixed;
  EXPECT_EQ(Classify({"C:\\DATA\\PLAIN.DAT", "A:\\QV_00001.ZKV", "C:\\DATA\\PLAIN2.DAT"}, &mixed),
            Mixed);
  EXPECT_EQ(mixed.sizes[0], 1000u);
  // The file that ends the scan as a chunk is still measured, at 608 bytes; only the files after
  // it keep the zero of a fresh job.
  EXPECT_EQ(mixed.sizes[1], kChunkHeaderSize + 300u);
  EXPECT_EQ(mixed.sizes[2], 0u);

  CCopyJob denied;
  EXPECT_EQ(
      Classify({"C:\\DATA\\PLAIN.DAT", "C:\\DATA\\MISSING.DAT", "C:\\DATA\\PLAIN2.DAT"}, &denied),
      AccessDenied);
  EXPECT_EQ(denied.sizes[0], 1000u);
  EXPECT_EQ(denied.sizes[2], 0u);
}

TEST_F(DropIntakeTest, SizeAbove32BitsIsHeldAtTheLargest) {
  rig.MakeFile("C:\\DATA\\HUGE.DAT", "");
  std::error_code ec;
  // The size is 2^32 + 5, so simply dropping the high bits would record a file of 5 bytes. The
  // file is extended without writing its contents, and where that fails the test is skipped.
  std::filesystem::resize_file(rig.HostPath("C:\\DATA\\HUGE.DAT"), 0x100000005ull, ec);  // sparse
  if (ec) GTEST_SKIP() << "no room for a sparse file: " << ec.message();
  CCopyJob job;
  EXPECT_EQ(Classify({"C:\\DATA\\HUGE.DAT"}, &job), PlainFiles);
  EXPECT_EQ(job.sizes[0], 0xFFFFFFFFu);
}

TEST_F(DropIntakeTest, TwentyOneFilesAreCutToTheFirstTwenty) {
  std::vector<std::string> paths;
  for (int i = 1; i <= 21; ++i) {
    char path[40];
    std::snprintf(path, sizeof path, "C:\\MANY\\F%02d.DAT", i);
    paths.push_back(path);
    // The 21st file cannot be opened: had it been examined, the drop would be refused.
    if (i <= 20) rig.MakeFile(path, qvtest::SeededBytes(10, i));
  }

  // Answers are queued in the order the boxes appear: the notice about the limit comes first, then
  // the engine's destination dialog.
  rig.Host().AnswerOk();
  CancelEngine(rig.Host());
  rig.Drop(paths);
  EXPECT_EQ(rig.Transcript(), Lines({Notice(kTooManyCaption, kTooManyText), kCancelledDialog}));
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].count, 20);
  EXPECT_EQ(g_calls[0].paths, std::vector<std::string>(paths.begin(), paths.begin() + 20));

  g_calls.clear();
  rig.Host().ClearTranscript();
  // Exactly twenty paths remain, which is the limit itself and must pass without a notice.
  paths.pop_back();
  CancelEngine(rig.Host());
  rig.Drop(paths);
  EXPECT_EQ(rig.Transcript(), Lines({kCancelledDialog}));
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].count, 20);
}

// A repeated name is left out before the count is checked; the first form
// the drop gives is the one taken.
TEST_F(DropIntakeTest, ARepeatedNameIsTakenOnce) {
  std::vector<std::string> many;
  for (int i = 1; i <= 21; ++i) {
    char path[40];
    std::snprintf(path, sizeof path, "C:\\MANY\\F%02d.DAT", i);
    many.push_back(path);
    // Unlike in the test before, the 21st file exists too, so leaving it out can only come from
    // the count.
    rig.MakeFile(path, qvtest::SeededBytes(10, i));
  }
  const std::vector<std::string> twenty(many.begin(), many.begin() + 20);
  std::vector<std::string> twentyAndRepeat = twenty;
  // The list now has 21 entries but 20 different names. Counting before removing the repeat would
  // raise the notice and lose F20.DAT.
  twentyAndRepeat.insert(twentyAndRepeat.begin() + 5, "c:\\many\\f01.dat");
  std::vector<std::string> twentyOneAndRepeat = twentyAndRepeat;
  twentyOneAndRepeat.push_back(many[20]);

  struct Case {
    const char* what;
    std::vector<std::string> dropped;
    const char* engine;
    std::vector<std::string> taken;
    bool tooMany;
  };
  // In the start file row, the lower-case repeat must go before classification; left in, it would
  // make two files and bring up the notice about many files instead of the restore.
  const Case cases[] = {
      {"the same path twice",
       {"C:\\DATA\\PLAIN.DAT", "C:\\DATA\\PLAIN.DAT"},
       "split",
       {"C:\\DATA\\PLAIN.DAT"},
       false},
      {"in another case, between others",
       {"C:\\DATA\\PLAIN.DAT", "C:\\DATA\\PLAIN2.DAT", "c:\\data\\Plain.dat"},
       "split",
       {"C:\\DATA\\PLAIN.DAT", "C:\\DATA\\PLAIN2.DAT"},
       false},
      {"the start file twice is one start file",
       {"A:\\QV_START.ZKV", "a:\\qv_start.zkv"},
       "restore",
       {"A:\\QV_START.ZKV"},
       false},
      {"twenty names and a repeat fit", twentyAndRepeat, "split", twenty, false},
      {"twenty-one names and a repeat do not", twentyOneAndRepeat, "split", twenty, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_calls.clear();
    rig.Host().ClearTranscript();
    if (c.tooMany) rig.Host().AnswerOk();
    CancelEngine(rig.Host());
    rig.Drop(c.dropped);
    std::vector<std::string> expected = EngineLines(c.engine);
    if (c.tooMany) expected.insert(expected.begin(), Notice(kTooManyCaption, kTooManyText));
    EXPECT_EQ(rig.Transcript(), expected);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].count, c.taken.size());
    EXPECT_EQ(g_calls[0].paths, c.taken);
    EXPECT_EQ(rig.DropProblems(), "");
  }
}

TEST_F(DropIntakeTest, EmptyDropShowsNothingAndLeavesNoJob) {
  // No answer is scripted, because neither a box nor an engine dialog may appear.
  rig.CallDrop(MakeDrop({}));
  EXPECT_TRUE(rig.Transcript().empty());
  EXPECT_TRUE(g_calls.empty());
}

// A path that does not fit its slot refuses the whole drop before any file is
// touched, the paths fetched before it included.
TEST_F(DropIntakeTest, PathTooLongRefusesTheWholeDrop) {
  // The folder part is 3 + 240 + 1 = 244 characters, so nine more letters make 253, the longest
  // path accepted. The long folder name stays within the 255 bytes common file systems allow for
  // one name.
  std::string deep = "C:\\" + std::string(240, 'D') + "\\";
  std::string fits = deep + std::string(253 - deep.size(), 'F');  // 253 characters
  std::string cut = fits + "G";                                   // 254: would lose its last one
  std::string over = cut + "H";                                   // 255
  ASSERT_EQ(fits.size(), 253u);
  rig.MakeFile(fits, "fits");
  std::string before = rig.Snapshot();

  struct Case {
    const char* what;
    std::vector<std::string> paths;
    // Lets the drop claim a length that differs from the real path, so the refusal is shown to
    // depend on the reported length even when the text itself would fit.
    int reportedIndex;  // -1: the paths' own lengths
    UINT reported;
  };
  const Case cases[] = {
      {"a path of 255 characters", {"C:\\DATA\\PLAIN.DAT", over}, -1, 0},
      {"a path of 254 characters, which its slot would cut", {cut}, -1, 0},
      {"the source reports 255 for a short path",
       {"C:\\DATA\\PLAIN.DAT", "C:\\DATA\\PLAIN2.DAT"},
       1,
       255},
      {"the source reports 1000", {"C:\\DATA\\HELD.DAT", "C:\\DATA\\PLAIN.DAT"}, 0, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rig.Host().ClearTranscript();
    HDROP drop = MakeDrop(c.paths);
    if (c.reportedIndex >= 0) SetDropReportedLength(drop, c.reportedIndex, c.reported);
    rig.Host().AnswerOk();
    rig.CallDrop(drop);
    EXPECT_EQ(rig.Transcript(), Lines({Notice(kPathCaption, kPathText)}));
    EXPECT_TRUE(g_calls.empty());
    // The snapshot was taken after the long file was made, so any difference here comes from the
    // refused drop.
    EXPECT_EQ(rig.Snapshot(), before);
    EXPECT_EQ(rig.DropProblems(), "");
  }

  // The longest path that fits, dropped on its own, goes through to the split and arrives uncut.
  rig.Host().ClearTranscript();
  CancelEngine(rig.Host());
  rig.CallDrop(MakeDrop({fits}));
  EXPECT_EQ(rig.Transcript(), Lines({kCancelledDialog}));
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].paths, Lines({fits}));
}

TEST_F(DropIntakeTest, DropWhileBusyIsTurnedAwayAndTheJobGoesOn) {
  // Static variables can be used in the hook below without a capture, which a function pointer
  // would not allow. The pointer is good only for this test, and the next SetUp removes the hook
  // that uses it.
  static qvtest::Rig* s_rig;
  static std::string s_jobBefore;
  s_rig = &rig;
  g_duringEngine = [](CCopyJob& job) {
    s_jobBefore = std::string(job.paths[0]) + "/" + std::to_string(job.count);
    // A drop arrives while the engine lets messages through.
    s_rig->Host().DropFiles(*g_pMainDialog, {"C:\\DATA\\PLAIN2.DAT"});
    // Pumping handles the second drop here, nested inside the first one, while the destination
    // dialog is still up.
    Host().PumpWaitingMessages();
    EXPECT_EQ(g_pActiveJob, &job);
    EXPECT_EQ(std::string(job.paths[0]) + "/" + std::to_string(job.count), s_jobBefore);
    // 1000 is the size of PLAIN.DAT; the second drop's file has 2000 bytes, so a job that was
    // overwritten would show it.
    EXPECT_EQ(job.sizes[0], 1000u);
  };
  // The first answer goes to the destination dialog and the second to the busy notice that appears
  // during it.
  CancelEngine(rig.Host());
  rig.Host().AnswerOk();
  rig.Drop({"C:\\DATA\\PLAIN.DAT"});

  // The notice is listed first although the dialog opened before it, because the dialog's line is
  // written with its answer, after the nested drop is over.
  EXPECT_EQ(rig.Transcript(), Lines({Notice(kBusyCaption, kBusyText), kCancelledDialog}));
  ASSERT_EQ(g_calls.size(), 1u);  // the second drop started nothing
  EXPECT_EQ(g_calls[0].paths, Lines({"C:\\DATA\\PLAIN.DAT"}));
}

// A host that notes, when the cancel command is posted, whether the drop
// handler had finished with its drop.
class WatchingHost : public ScriptedHost {
 public:
  WatchingHost() : ScriptedHost(kStatusLineId) {}
  BOOL PostMessage(CWnd& wnd, UINT message, WPARAM wParam, LPARAM lParam) override {
    // The check has to happen at the moment of posting. Once the drop call has returned the job is
    // gone in any case, and a cancel posted too early would look the same.
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL)
      cleanAtPost.push_back(g_pActiveJob == nullptr && LiveDrops() == 0);
    return ScriptedHost::PostMessage(wnd, message, wParam, lParam);
  }
  std::vector<bool> cleanAtPost;
};

TEST(DropIntakeStop, StopDuringTheEnginePostsTheCancelAfterTheCleanUp) {
  WatchingHost host;
  {
    // The inner scope destroys the rig before the host it was given.
    qvtest::Rig rig(&host);
    rig.MakeFile("C:\\DATA\\PLAIN.DAT", "data");
    // No fixture runs for this test, so values left by earlier tests are cleared by hand.
    g_calls.clear();
    g_duringEngine = nullptr;
    g_stateAfterEngine = StopRequested;
    CancelEngine(host);
    rig.Drop({"C:\\DATA\\PLAIN.DAT"});
    // Put back before the first ASSERT, so a failure that leaves the test early does not pass the
    // stop on to later tests.
    g_stateAfterEngine = Idle;

    ASSERT_EQ(g_calls.size(), 1u);
    // The cancel command, handled after the drop handler returned, found no
    // job at work and closed the application.
    EXPECT_EQ(rig.Transcript(),
              (std::vector<std::string>{kCancelledDialog, "post: cancel", "quit"}));
    // A single true means that exactly one cancel was posted, and that by then no job was active
    // and no drop was still alive.
    EXPECT_EQ(host.cleanAtPost, std::vector<bool>{true});
    EXPECT_EQ(g_pMainDialog, nullptr);
    EXPECT_TRUE(host.QuitTaken());
    EXPECT_EQ(rig.DropProblems(), "");
    EXPECT_TRUE(host.Failures().empty());
  }
}

TEST_F(DropIntakeTest, NoCancelIsPostedWhenTheEngineEndsIdle) {
  CancelEngine(rig.Host());
  rig.Drop({"C:\\DATA\\PLAIN.DAT"});
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(rig.Transcript(), Lines({kCancelledDialog}));
  EXPECT_NE(g_pMainDialog, nullptr);
  // The counterpart to the stop test: with the run state idle after the engine, nothing is left in
  // the queue and the main dialog stays.
  EXPECT_EQ(rig.Host().PostedCount(), 0u);
}

}  // namespace

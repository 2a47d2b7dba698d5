// The destination dialog under the scripted host, on real folders: drives
// A: and B: removable, C: fixed, D: remote, E: no drive and F: fixed behind
// it, which the drive list must never reach.
#include "dialogs/DestinationDialog.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "support/DestinationAnswer.h"
#include "support/DiskTest.h"
#include "support/ScriptedHost.h"

namespace {

using Entries = std::vector<std::string>;

// What the user sees of the dialog at one moment.
struct View {
  // The fields are copies, so a recorded view stays as it was while later steps change the dialog.
  std::string heading;
  std::string location;
  bool okEnabled = false;
  bool checkVisible = false;
  bool checked = false;
  bool folderListEnabled = false;
  Entries drives;
  Entries folders;
  // Index of the selected entry, or LB_ERR when none is selected; the same holds for
  // folderSelection.
  int driveSelection = 0;
  int folderSelection = 0;
  std::string pattern;  // g_szDestPattern at that moment
};

// The cast is unchecked: id must name a list box that the dialog has.
const CListBox& List(CDialog& dialog, int id) {
  return *static_cast<CListBox*>(dialog.GetDlgItem(id));
}

// Reads the controls and the global pattern in one go, so a test can compare what the dialog shows
// with what it has stored at the same step.
View Look(CDialog& dialog) {
  View v;
  v.heading = dialog.GetDlgItem(kDestHeadingId)->WindowText();
  v.location = dialog.GetDlgItem(kDestLocationId)->WindowText();
  v.okEnabled = dialog.GetDlgItem(IDOK)->IsWindowEnabled();
  CButton& check = *static_cast<CButton*>(dialog.GetDlgItem(kDestPromptCheckId));
  v.checkVisible = check.IsWindowVisible();
  v.checked = check.GetCheck() == BST_CHECKED;
  v.folderListEnabled = dialog.GetDlgItem(kDestFolderListId)->IsWindowEnabled();
  v.drives = List(dialog, kDestDriveListId).Entries();
  v.folders = List(dialog, kDestFolderListId).Entries();
  v.driveSelection = List(dialog, kDestDriveListId).GetCurSel();
  v.folderSelection = List(dialog, kDestFolderListId).GetCurSel();
  v.pattern = g_szDestPattern;
  return v;
}

long Count(const std::vector<std::string>& lines, const std::string& line) {
  return std::count(lines.begin(), lines.end(), line);
}

// Heading after a drive or folder has been picked, in both modes; the next one stands in Restore
// mode until then.
const char kHeadingPicked[] = "Your File Location Selection:";
const char kHeadingOriginal[] = "Original Source File Location:";
const char kDialogOk[] = "dialog \"Destination Drive Selection\" -> OK";
const char kDialogCancel[] = "dialog \"Destination Drive Selection\" -> Cancel";

}  // namespace

// Each test scripts the user's steps, runs them with Show and then checks three things: the views
// that Peek steps left in seen, the globals that the dialog writes, and the host's transcript of
// refused steps, beeps and results.
class DestinationDialogTest : public DiskTest {
 protected:
  void SetUp() override {
    DiskTest::SetUp();
    MakeFolder("a");
    MakeFolder("a/DISK");
    // A plain file beside DISK: the folder list of A: must show DISK alone.
    MakeFile("a/QV_START.ZKV", "");
    MakeFolder("b");
    MakeFolder("c");
    MakeFolder("c/DATA");
    // Made before NEW but expected after it, so the tests also see that the list does not follow
    // the order of creation.
    MakeFolder("c/DATA/OLD");
    MakeFolder("c/DATA/NEW");
    MakeFile("c/DATA/SURVEY.DAT", "");
    MakeFolder("c/DATA/.cache");
    MakeFolder("c/LONGNAME.EXT");
    MakeFolder("c/.config");       // hidden
    // Mode 0555 has no write permission for anyone, which is what makes the folder read-only.
    MakeFolder("c/LOCKED", 0555);  // read-only
    MakeFile("c/README.TXT", "");
    MakeFolder("d");
    MakeFolder("d/SHARE");
    MakeFolder("f");
    MakeFolder("f/OTHER");
    // The built table has only C:, so E: is no drive.
    Drives("A=removable:{}/a;B=removable:{}/b;C=fixed:{}/c;D=remote:{}/d;F=fixed:{}/f");
    std::strcpy(g_szOriginalPath, "A:\\DATA\\SURVEY.DAT");
  }

  // Shows the dialog once with `steps`; Look(...) steps may be mixed in with
  // Peek(), which records the view into seen.
  int Show(CDestinationDialog& dialog, std::vector<DialogStep> steps) {
    // The steps are handed over first because DoModal returns only when the dialog has ended. A
    // script therefore needs a step that ends it, such as a click on IDCANCEL.
    host.AnswerDialog(std::move(steps));
    return dialog.DoModal();
  }
  // The look is taken when the dialog reaches this step, not when the script is put together. Each
  // Peek adds one view, so seen[0] belongs to the first Peek of the script.
  DialogStep Peek() {
    return step::Do([this](CDialog& d) { seen.push_back(Look(d)); });
  }

  ScriptedHost host{kStatusLineId};
  // Grows over all showings in a test; tests that loop over cases clear it so that their indexes
  // start at 0 again.
  std::vector<View> seen;
};

// A drive of the wrong kind is skipped, while a missing one ends the list. For Restore, A: and B:
// are passed over, C: and D: are taken, and E: stops the search before F:, although F: is fixed
// and would fit.
TEST_F(DestinationDialogTest, DriveListByModeEndsAtTheFirstMissingDrive) {
  struct Case {
    DestinationMode mode;
    Entries drives;
  };
  // F: is fixed but lies behind E:, which is no drive.
  const Case cases[] = {{Write, {"A:", "B:"}}, {Restore, {"C:", "D:"}}};
  for (const Case& c : cases) {
    seen.clear();
    CDestinationDialog dialog(nullptr, c.mode);
    EXPECT_EQ(Show(dialog, {Peek(), step::Click(IDCANCEL)}), IDCANCEL);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].drives, c.drives) << "mode " << c.mode;
    EXPECT_EQ(seen[0].driveSelection, LB_ERR);
    EXPECT_TRUE(seen[0].folders.empty());
    EXPECT_FALSE(seen[0].okEnabled);
    // Before a pick the pattern is a single blank, not an empty string.
    EXPECT_EQ(seen[0].pattern, " ");
  }
  EXPECT_TRUE(host.Failures().empty());
}

TEST_F(DestinationDialogTest, NoDriveOfTheWantedKindLeavesOnlyCancel) {
  // Replaces the table from SetUp. Restore lists fixed and remote drives, so with four removable
  // ones nothing is left to pick and OK stays disabled.
  Drives("A=removable:{}/a;B=removable:{}/b;C=removable:{}/c;D=removable:{}/d");
  CDestinationDialog dialog(nullptr, Restore);
  EXPECT_EQ(Show(dialog, {Peek(), step::Enter(), step::Click(IDOK), step::Click(IDCANCEL)}),
            IDCANCEL);
  EXPECT_TRUE(seen[0].drives.empty());
  EXPECT_FALSE(seen[0].okEnabled);
  // A refused step is noted and the script goes on, so the final click on Cancel still ends the
  // dialog. The 1 is IDOK.
  EXPECT_EQ(host.Transcript(),
            (std::vector<std::string>{"refused: enter", "refused: click 1", kDialogCancel}));
}

// In Write mode the folder list only informs: picking a drive fills it, but it stays disabled and
// the target remains the drive's root.
TEST_F(DestinationDialogTest, WriteModePickingADriveFillsTheDisabledFolderList) {
  CDestinationDialog dialog(nullptr, Write);
  int result =
      Show(dialog, {Peek(), step::SelectEntry(kDestDriveListId, "A:"), Peek(),
                    step::SelectEntry(kDestFolderListId, "DISK"), Peek(), step::Click(IDOK)});
  EXPECT_EQ(result, IDOK);
  ASSERT_EQ(seen.size(), 3u);

  const View& opened = seen[0];
  EXPECT_EQ(opened.heading, "");
  EXPECT_EQ(opened.location, " ");
  EXPECT_FALSE(opened.okEnabled);
  EXPECT_FALSE(opened.checkVisible);
  EXPECT_FALSE(opened.folderListEnabled);

  const View& picked = seen[1];
  EXPECT_EQ(picked.heading, kHeadingPicked);
  EXPECT_EQ(picked.location, "A:\\*.*");
  EXPECT_EQ(picked.pattern, "A:\\*.*");
  EXPECT_TRUE(picked.okEnabled);
  EXPECT_FALSE(picked.folderListEnabled);
  EXPECT_EQ(picked.folders, Entries{"DISK"});  // a drive's root has no ".."

  // The disabled list takes no pick: the pattern stays at the drive.
  EXPECT_EQ(seen[2].pattern, "A:\\*.*");
  // 1006 is kDestFolderListId. The host refuses the pick, so it never reaches the dialog.
  EXPECT_EQ(host.Transcript(),
            (std::vector<std::string>{"refused: select 1006 \"DISK\"", kDialogOk}));
  EXPECT_STREQ(g_szDestPattern, "A:\\*.*");
}

// Until a pick, the location line shows the original path while the pattern is still blank, so the
// text on screen is not the result. After the pick both name the chosen drive.
TEST_F(DestinationDialogTest, RestoreModeShowsTheOriginalPathUntilAPick) {
  CDestinationDialog dialog(nullptr, Restore);
  Show(dialog, {Peek(), step::SelectEntry(kDestDriveListId, "C:"), Peek(), step::Click(IDOK)});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].heading, kHeadingOriginal);
  EXPECT_EQ(seen[0].location, "A:\\DATA\\SURVEY.DAT");
  EXPECT_EQ(seen[0].pattern, " ");
  EXPECT_TRUE(seen[0].checkVisible);
  EXPECT_TRUE(seen[0].folderListEnabled);
  EXPECT_EQ(seen[1].heading, kHeadingPicked);
  EXPECT_EQ(seen[1].location, "C:\\*.*");
}

// Walks down and up the tree in a single showing. Each row starts in the folder where the row
// before it ended, so rows cannot be reordered or dropped alone.
TEST_F(DestinationDialogTest, FolderNavigation) {
  struct Row {
    const char* pick;
    const char* pattern;
    Entries folders;
  };
  // Hidden and read-only folders and plain files are never listed.
  const Entries root = {"DATA", "LONGNAME.EXT"};
  const Entries data = {"..", "NEW", "OLD"};
  // A name is put in before the final "*.*" and ".." takes the last folder out: from
  // "C:\DATA\OLD\*.*" it leads to "C:\DATA\*.*", and once more to "C:\*.*", where ".." is no
  // longer listed.
  const Row rows[] = {
      {"DATA", "C:\\DATA\\*.*", data},
      {"OLD", "C:\\DATA\\OLD\\*.*", {".."}},
      {"..", "C:\\DATA\\*.*", data},
      {"..", "C:\\*.*", root},
      {"LONGNAME.EXT", "C:\\LONGNAME.EXT\\*.*", {".."}},  // 8 + dot + 3, taken whole
      {"..", "C:\\*.*", root},
  };
  // This first Peek records the root before any row is played, which is why row i is found in
  // seen[i + 1].
  std::vector<DialogStep> steps = {step::SelectEntry(kDestDriveListId, "C:"), Peek()};
  for (const Row& row : rows) {
    steps.push_back(step::SelectEntry(kDestFolderListId, row.pick));
    steps.push_back(Peek());
  }
  steps.push_back(
      step::SelectEntry(kDestFolderListId, ".config"));  // not listed, cannot be entered
  steps.push_back(step::SelectEntry(kDestFolderListId, "LOCKED"));
  steps.push_back(step::Click(IDOK));
  CDestinationDialog dialog(nullptr, Restore);
  EXPECT_EQ(Show(dialog, steps), IDOK);

  // One view of the root and one for each of the six rows make 7; the two refused picks have no
  // Peek.
  ASSERT_EQ(seen.size(), 1 + std::size(rows));
  EXPECT_EQ(seen[0].folders, root);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const View& v = seen[i + 1];
    SCOPED_TRACE(std::string("after ") + rows[i].pick + " at row " + std::to_string(i));
    EXPECT_EQ(v.pattern, rows[i].pattern);
    EXPECT_EQ(v.location, rows[i].pattern);
    EXPECT_EQ(v.folders, rows[i].folders);
    // The list is filled anew after a pick, so no entry stays selected. The drive keeps its
    // selection below: index 0 is C:, the first drive listed for Restore.
    EXPECT_EQ(v.folderSelection, LB_ERR);
    EXPECT_EQ(v.heading, kHeadingPicked);
    EXPECT_TRUE(v.okEnabled);
    EXPECT_EQ(v.driveSelection, 0);
  }
  EXPECT_EQ(host.Transcript(),
            (std::vector<std::string>{"refused: select 1006 \".config\"",
                                      "refused: select 1006 \"LOCKED\"", kDialogOk}));
  // The last accepted pick was ".." out of LONGNAME.EXT, so the result is the root; the refused
  // picks did not change it.
  EXPECT_STREQ(g_szDestPattern, "C:\\*.*");
}

// Leaves a folder path behind twice, once by Cancel and once by picking another drive. In the end
// D: must stand at its own root, with no part of C:'s path carried over.
TEST_F(DestinationDialogTest, ANewDrivePickStartsAtItsRoot) {
  CDestinationDialog dialog(nullptr, Restore);
  EXPECT_EQ(Show(dialog, DestinationAnswer("C:", {"DATA", "OLD"}, false, false)), IDCANCEL);
  EXPECT_EQ(Show(dialog, {step::SelectEntry(kDestDriveListId, "C:"),
                          step::SelectEntry(kDestFolderListId, "DATA"),
                          step::SelectEntry(kDestDriveListId, "D:"), Peek(), step::Click(IDOK)}),
            IDOK);
  EXPECT_EQ(seen[0].pattern, "D:\\*.*");
  EXPECT_EQ(seen[0].location, "D:\\*.*");
  EXPECT_EQ(seen[0].folders, Entries{"SHARE"});
}

// An entry without a folder behind it counts as a drive with no medium. The pick is still valid:
// the pattern is set and OK is enabled, and only the folder list stays empty.
TEST_F(DestinationDialogTest, ADriveWithoutAMediumIsPickedWithAnEmptyFolderList) {
  Drives("A=removable:{}/a;B=removable:;C=fixed:{}/c");
  CDestinationDialog dialog(nullptr, Write);
  EXPECT_EQ(Show(dialog, {step::SelectEntry(kDestDriveListId, "B:"), Peek(), step::Click(IDOK)}),
            IDOK);
  EXPECT_EQ(seen[0].pattern, "B:\\*.*");
  EXPECT_EQ(seen[0].location, "B:\\*.*");
  EXPECT_TRUE(seen[0].okEnabled);
  EXPECT_TRUE(seen[0].folders.empty());
  EXPECT_EQ(host.Transcript(), std::vector<std::string>{kDialogOk});  // no box, no beep
}

// Steps that cannot be made beep and leave the pattern and the folder list as
// they were.
TEST_F(DestinationDialogTest, StepsThatCannotBeMadeBeepAndKeepThePattern) {
  // Four folders of 48 characters: "C:" + 4 * 49 + "\*.*" is 202 characters,
  // so a further name of 52 fills the pattern's 255 exactly and one of 53
  // would pass it.
  const std::string part(48, 'P');
  std::string chain = "c";
  std::vector<std::string> deep;
  // Each pass nests one folder in the last, and deep keeps the names in the order in which they
  // are picked later.
  for (int i = 0; i < 4; ++i) {
    chain += "/" + part;
    MakeFolder(chain);
    deep.push_back(part);
  }
  const std::string fits(52, 'x');
  const std::string tooLong(53, 'y');
  MakeFolder(chain + "/" + fits);
  MakeFolder(chain + "/" + tooLong);
  const std::string deepPattern = "C:\\" + part + "\\" + part + "\\" + part + "\\" + part + "\\*.*";
  ASSERT_EQ(deepPattern.size(), 202u);

  // A network drive may report ".." in its root; the list is given one here.
  auto rootWithDotDot = step::Do(
      [](CDialog& d) { static_cast<CListBox*>(d.GetDlgItem(kDestFolderListId))->AddString(".."); });

  std::vector<DialogStep> steps = {step::SelectEntry(kDestDriveListId, "C:"), rootWithDotDot,
                                   step::SelectEntry(kDestFolderListId, ".."), Peek()};
  // No Peek between these picks, so seen[1] shows the deepest of the four folders.
  for (const std::string& name : deep) steps.push_back(step::SelectEntry(kDestFolderListId, name));
  steps.push_back(Peek());
  steps.push_back(step::SelectEntry(kDestFolderListId, tooLong));
  steps.push_back(Peek());
  steps.push_back(
      step::SelectEntry(kDestFolderListId, tooLong));  // may be picked again, beeps again
  steps.push_back(step::SelectEntry(kDestFolderListId, fits));
  steps.push_back(Peek());
  steps.push_back(step::Click(IDOK));
  CDestinationDialog dialog(nullptr, Restore);
  EXPECT_EQ(Show(dialog, steps), IDOK);
  ASSERT_EQ(seen.size(), 4u);

  // ".." at the root.
  EXPECT_EQ(seen[0].pattern, "C:\\*.*");
  EXPECT_EQ(seen[0].location, "C:\\*.*");
  // The ".." added by hand is not expected to remain: these are the folders that the root really
  // has.
  EXPECT_EQ(seen[0].folders, (Entries{"DATA", "LONGNAME.EXT", part}));
  EXPECT_EQ(seen[0].folderSelection, LB_ERR);

  // One name too long.
  const View& before = seen[1];
  const View& after = seen[2];
  EXPECT_EQ(before.pattern, deepPattern);
  EXPECT_EQ(after.pattern, deepPattern);
  EXPECT_EQ(after.location, deepPattern);
  // Both long names are listed, so a name that is too long is turned down only when it is picked.
  EXPECT_EQ(after.folders, before.folders);
  EXPECT_EQ(after.folders, (Entries{"..", fits, tooLong}));
  EXPECT_EQ(after.folderSelection, LB_ERR);

  // Exactly 255 is allowed.
  const std::string full = deepPattern.substr(0, 198) + "\\" + fits + "\\*.*";
  // The first 198 characters are the deep pattern without its last four, "\*.*". Adding 1 for the
  // backslash, 52 for the name and 4 for the ending gives 255; the name of 53 would give 256.
  ASSERT_EQ(full.size(), 255u);
  EXPECT_EQ(seen[3].pattern, full);
  EXPECT_EQ(seen[3].folders, Entries{".."});
  // One beep for ".." at the root and two for the long name. There are no "refused" lines, because
  // these picks do reach the dialog, which then turns them down itself.
  EXPECT_EQ(host.Transcript(), (std::vector<std::string>{"beep", "beep", "beep", kDialogOk}));
  EXPECT_EQ(g_szDestPattern, full);
}

// The flag changes at the click and not at OK, so Cancel does not bring the old value back.
TEST_F(DestinationDialogTest, CheckboxFlipsTheFlagWhateverTheResult) {
  struct Case {
    WORD before;
    int clicks;
    bool ok;
    WORD after;
  };
  const Case cases[] = {
      {1, 1, false, 0},  // cleared, and it stays cleared after Cancel
      {0, 1, false, 1},
      {0, 1, true, 1},
      {1, 2, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("from " + std::to_string(c.before) + ", " + std::to_string(c.clicks) + " clicks");
    seen.clear();
    // Set before the dialog is shown, since the checkbox opens ticked or clear according to it.
    g_bPromptEachFile = c.before;
    std::vector<DialogStep> steps = {Peek()};
    for (int i = 0; i < c.clicks; ++i) {
      steps.push_back(step::Click(kDestPromptCheckId));
      steps.push_back(Peek());
    }
    // OK is disabled until a drive is picked, so a case that ends with OK needs this step. Cancel
    // needs none.
    if (c.ok) steps.push_back(step::SelectEntry(kDestDriveListId, "C:"));
    steps.push_back(step::Click(c.ok ? IDOK : IDCANCEL));
    CDestinationDialog dialog(nullptr, Restore);
    EXPECT_EQ(Show(dialog, steps), c.ok ? IDOK : IDCANCEL);
    EXPECT_EQ(g_bPromptEachFile, c.after);
    ASSERT_EQ(seen.size(), 1u + c.clicks);
    EXPECT_EQ(seen[0].checked, c.before == 1);
    // Replays the clicks on a copy of the flag. From 1 with two clicks it goes 1, 0, 1: seen[1]
    // must be clear and seen[2] ticked.
    WORD flag = c.before;
    for (int i = 1; i <= c.clicks; ++i) {
      flag = flag ? 0 : 1;
      EXPECT_EQ(seen[i].checked, flag == 1) << "after click " << i;
    }
  }
}

// Shows the same dialog object twice. The first showing ends with a picked drive and OK; the
// second must open with no selection, no folders and a blank pattern, as if nothing had been
// picked.
TEST_F(DestinationDialogTest, ASecondShowingStartsAfresh) {
  struct Case {
    DestinationMode mode;
    const char* drive;
    const char* heading;
    const char* location;
  };
  const Case cases[] = {{Write, "A:", "", " "},
                        {Restore, "C:", kHeadingOriginal, "A:\\DATA\\SURVEY.DAT"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drive);
    seen.clear();
    CDestinationDialog dialog(nullptr, c.mode);
    EXPECT_EQ(Show(dialog, DestinationAnswer(c.drive, {})), IDOK);
    // The std::string on one side makes this compare the text; two char pointers would be compared
    // by address.
    EXPECT_EQ(g_szDestPattern, std::string(c.drive) + "\\*.*");
    // Enter is refused because OK is disabled again, which shows that the earlier pick no longer
    // counts.
    EXPECT_EQ(Show(dialog, {Peek(), step::Enter(), step::Click(IDCANCEL)}), IDCANCEL);
    ASSERT_EQ(seen.size(), 1u);
    const View& v = seen[0];
    EXPECT_EQ(v.pattern, " ");
    EXPECT_FALSE(v.okEnabled);
    EXPECT_EQ(v.driveSelection, LB_ERR);
    EXPECT_TRUE(v.folders.empty());
    EXPECT_EQ(v.heading, c.heading);
    EXPECT_EQ(v.location, c.location);
    EXPECT_EQ(v.checkVisible, c.mode == Restore);
    EXPECT_EQ(Count(host.Transcript(), "refused: enter"), 1);
    EXPECT_STREQ(g_szDestPattern, " ");  // a cancelled showing leaves its blank
    // Without this the second case would also count the first one's refused Enter and find 2.
    host.ClearTranscript();
  }
}

// Checks that the shared answer helpers work through the dialog's own controls: the folders end up
// in the pattern and the tick in the flag. Cancel, closing and Escape then all return IDCANCEL and
// leave the flag at 1.
TEST_F(DestinationDialogTest, AnswersDriveTheRealHandlers) {
  CDestinationDialog dialog(nullptr, Restore);
  EXPECT_EQ(Show(dialog, DestinationAnswer("C:", {"DATA", "OLD"}, true)), IDOK);
  EXPECT_STREQ(g_szDestPattern, "C:\\DATA\\OLD\\*.*");
  EXPECT_EQ(g_bPromptEachFile, 1);

  EXPECT_EQ(Show(dialog, DestinationCancel()), IDCANCEL);
  EXPECT_EQ(Show(dialog, {step::Close()}), IDCANCEL);
  EXPECT_EQ(Show(dialog, {step::Escape()}), IDCANCEL);
  EXPECT_EQ(g_bPromptEachFile, 1);
  // Closing and Escape are logged with the same line as a click on Cancel, hence three equal lines
  // after the OK.
  EXPECT_EQ(host.Transcript(),
            (std::vector<std::string>{kDialogOk, kDialogCancel, kDialogCancel, kDialogCancel}));
  EXPECT_TRUE(host.Failures().empty());
}

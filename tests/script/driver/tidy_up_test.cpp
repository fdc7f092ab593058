// The tidy-up window over a system folder with a misplaced and a novel script and a user folder with a misplaced
// override: it lists them, refuses to delete unlisted novel files, deletes on Yes, and closes once nothing is
// misplaced.
#include <gtest/gtest.h>

#include "core/base/files.h"
#include "core/platform/controls.h"
#include "core/platform/ids/script_control_ids.h"
#include "core/platform/window.h"
#include "script/driver/script_catalogue.h"
#include "script/driver/script_verifier.h"
#include "support/core/test_folders.h"
#include "support/windows/window_driver.h"
#include "widgets/widget.h"

namespace {

// Sets up small system and user script folders, scans them, and checks how files are described,
// listed and deleted. The paths in scriptlist.txt are the official ones: a file of the same name
// elsewhere is misplaced, a file whose name is not listed is novel, and a listed file that does
// not exist is missing. The window is modal, so the steps that drive it are handed over before it
// opens and run while it is open. A separate test classifies single files by their names and
// headers.
class TidyUpTest : public WindowTest {
 protected:
  TidyUpTest() {
    RegisterToolkitClasses();
    // Tools/b.tsl is listed but not written, which makes it the missing file.
    system.Write("scriptlist.txt", "Exporters/a.tsl\nTools/b.tsl\n");
    system.Write("Exporters/a.tsl", "//TESSELX .txt Alpha\n");
    system.Write("Old/a.tsl", "//TESSELX .txt Alpha\n");
    system.Write("novel.tsl", "//TESSELT Novel\n");
    // The title differs from the official "Alpha", so the description of this override has a
    // difference to report.
    user.Write("Mine/a.tsl", "//TESSELX .txt Alpha Two\n");
    // The scan comes last because it has to find the files written above.
    verifier.Scan(system.Path(), user.Path());
  }

  TempFolder system, user;
  ScriptVerifier verifier;
};

std::vector<std::string> Rows(HWND dialog, int id) {
  std::vector<std::string> rows;
  const int count = int(SendDlgItemMessage(dialog, id, LB_GETCOUNT));
  for (int row = 0; row < count; ++row) {
    // LB_GETTEXT is not told the size of the buffer, so 512 has to exceed the longest row.
    char text[512] = {};
    SendDlgItemMessage(dialog, id, LB_GETTEXT, row, text);
    rows.push_back(text);
  }
  return rows;
}

/// Presses a button of the window, answering the message box that it opens.
std::string PressAnswering(HWND dialog, int id, const std::string& answer) {
  std::string asked;
  // The answer is arranged first, because the command below does not return until its message box
  // closes. The lambda refers to locals that are still alive then, and the text stays empty if it
  // does not run.
  drive::WhenModal([&] {
    asked = drive::MessageBoxText();
    EXPECT_TRUE(drive::PressMessageBoxButton(answer)) << asked;
  });
  SendMessage(dialog, WM_COMMAND, id);
  return asked;
}

TEST_F(TidyUpTest, DescriptionsCompareAFileWithItsOfficialScript) {
  // The path is found whatever its case and reported in the file's own spelling.
  EXPECT_EQ(verifier.DescribeFile(verifier.system, "old/A.tsl"),
            "Old/a.tsl in the system script folder is a Exporter titled 'Alpha'. The official file Exporters/a.tsl is "
            "the same type and title.");
  EXPECT_EQ(verifier.DescribeFile(verifier.user, "Mine/a.tsl"),
            "Mine/a.tsl in your user script folder is a Exporter titled 'Alpha Two'. The official file "
            "Exporters/a.tsl has a different title, 'Alpha'.");
  // A file that is listed but not on disk has no description.
  EXPECT_EQ(verifier.DescribeFile(verifier.system, "Tools/b.tsl"), "");
}

TEST_F(TidyUpTest, TheWindowListsDeletesAndClosesOnceNothingIsMisplaced) {
  // The two are Old/a.tsl and Mine/a.tsl; the missing and the novel file do not count.
  ASSERT_EQ(verifier.MisplacedCount(), 2);
  // These steps run inside the ShowTidyUp call at the end, and the message boxes they open nest in
  // the same way.
  drive::WhenModal([&] {
    const HWND dialog = drive::FindTopLevel("Moravelle Script Tidy-Up Requested");
    ASSERT_TRUE(dialog);
    drive::SaveScreenshot(dialog, testing::TempDir() + "/tidy_up.png");
    // The novel file is not among these rows yet, which is why deleting the novel files is refused
    // next.
    EXPECT_EQ(Rows(dialog, IDC_SCU_SYSFILES),
              (std::vector<std::string>{"Old/a.tsl - misplaced, official version is at Exporters/a.tsl",
                                        "Official file Tools/b.tsl is missing!"}));
    EXPECT_EQ(Rows(dialog, IDC_SCU_USERFILES),
              std::vector<std::string>{"Mine/a.tsl - misplaced override of system file Exporters/a.tsl"});

    EXPECT_NE(PressAnswering(dialog, IDC_SCU_SDELNOVEL, "OK").find("possibly deleting files"), std::string::npos);
    EXPECT_TRUE(FileExists(system.File("novel.tsl")));
    EXPECT_EQ(PressAnswering(dialog, IDC_SCU_SDELMISPLAC, "No"),
              "Delete 1 misplaced system scripts? This cannot be undone.");
    EXPECT_TRUE(FileExists(system.File("Old/a.tsl")));
    PressAnswering(dialog, IDC_SCU_SDELMISPLAC, "Yes");
    EXPECT_FALSE(FileExists(system.File("Old/a.tsl")));

    // With a misplaced file left, proceeding asks first, and Cancel stays.
    EXPECT_NE(PressAnswering(dialog, IDOK, "Cancel").find("A total of 1 scripts are misplaced"), std::string::npos);
    ASSERT_TRUE(drive::FindTopLevel("Moravelle Script Tidy-Up Requested"));
    PressAnswering(dialog, IDC_SCU_UDELMISPLAC, "Yes");
    EXPECT_FALSE(FileExists(user.File("Mine/a.tsl")));

    // This box brings the novel file into the list. The click has to be worked off before the rows
    // are read.
    drive::Click(GetDlgItem(dialog, IDC_SCU_SHOWUSER));
    drive::Settle();
    EXPECT_EQ(Rows(dialog, IDC_SCU_SYSFILES).front(), "novel.tsl - not from this Moravelle distribution");
    // Nothing is misplaced any more, so OK closes the window without a question.
    drive::Click(GetDlgItem(dialog, IDOK));
  });
  EXPECT_EQ(verifier.ShowTidyUp(false), 0);
}

TEST(ClassifySupportFileTest, KindAndTitleComeFromTheFilesHeader) {
  TempFolder folder;
  // Where the header gives no title the name without its extension is used, as "notes" for
  // notes.txt. The start of "motionX" is matched with its case, but ".CUBE" is recognised in
  // capitals. A Python title is what follows the semicolon, with the blanks trimmed, and a missing
  // file still gets its kind from its extension.
  const struct {
    const char* name;
    const char* bytes;  // null: the file doesn't exist
    const char* kind;
    const char* title;
  } cases[] = {
      {"x.tsl", "//TESSELX .fbx Scene Out\n", "Exporter", "Scene Out"},
      {"y.tsl", "", "Tessel script", "(no title!)"},
      {"gone.tsl", nullptr, "Tessel script", "(file is missing!)"},
      {"tool.py", "# helper; Align Cameras  \t\nprint()\n", "Python script", "Align Cameras"},
      {"lib.py", "import os\n", "Python script", "(non-user support file)"},
      {"say.lma", "// Read Aloud\n", "Lumessa script", "Read Aloud"},
      {"slashes.lma", "////\n", "Lumessa script", ""},
      {"motionX.png", "", "Motion support file", "motionX"},
      {"MotionX.png", "", "Image (distortion map?)", "MotionX"},
      {"LOOK.CUBE", "", "Color map (distortion map?)", "LOOK"},
      {"lens.lni", "<Lens name=\"Wide 18\" focal=\"18\">\n", "Lens preset (XML)", "Wide 18"},
      {"old.lni", "//LENS Prime 50mm\r\n", "Lens preset (older)", "Prime 50mm"},
      // Only the first attribute's value counts, and only when it is quoted and named.
      {"unquoted.lni", "<Lens a=b name=\"c\">\n", "Unknown?", "unquoted"},
      {"unnamed.lni", "<Lens =\"x\">\n", "Unknown?", "unnamed"},
      {"spaced.lni", "<Lens   lens name=\"Tele\">\n", "Lens preset (XML)", "Tele"},
      {"bar.tbi", "//TOOLBAR Quick Tools\n", "Toolbar", "Quick Tools"},
      {"fr.xml", "<?xml version=\"1.0\"?>\n<CTPLanguage language=\"Francais\"></CTPLanguage>\n", "Language definition",
       "Francais"},
      {"other.xml", "<Settings language=\"Francais\"/>\n", "Miscellaneous XML?", "other"},
      {"none.xml", nullptr, "XML file", "(file is missing!)"},
      {"notes.txt", "hello\n", "Unknown?", "notes"},
  };
  for (const auto& c : cases) {
    // Empty text still makes a file, which keeps "(no title!)" apart from "(file is missing!)".
    if (c.bytes) folder.Write(c.name, c.bytes);
    const AddOnFile found = ClassifySupportFile(folder.File(c.name));
    EXPECT_EQ(found.kind, c.kind) << c.name;
    EXPECT_EQ(found.title, c.title) << c.name;
  }
}

}  // namespace

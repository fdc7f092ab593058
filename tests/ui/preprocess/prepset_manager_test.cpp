// The prepset manager: a prepset exported to a file and imported again is the same prepset, a file that cannot be
// written says so, and copies get names of their own.
#include <gtest/gtest.h>

#include "core/platform/application.h"
#include "core/platform/ids/preprocess_control_ids.h"
#include "core/platform/ids/presets_control_ids.h"
#include "core/platform/input.h"
#include "engine/frames/shot_reload.h"
#include "engine/preprocess/prepsets.h"
#include "prep_fixture.h"
#include "scene/items/attributes/prepset.h"
#include "scene/items/attributes/shot.h"
#include "ui/preprocess/prepset_manager.h"
#include "ui/window/window_messages.h"
#include "widgets/lists/lister.h"

namespace {

class PrepSetManagerTest : public PrepFixture {
 protected:
  /// A prepset of shot 0 holding a blur and a name, selected.
  int MakePrepSet(const char* name) {
    scene().Begin();
    scene().Track(SHOT, 0, SHOT_PREBLUR).SetKey(0, 1.5);
    const int prepset = NewPrepSet(scene(), 0, name);
    scene().PutS("soft look", PREPSET, prepset, PREPSET_DESCRIPTION);
    scene().Put(PREPSET_AFFECTS_FILTERS, PREPSET, prepset, PREPSET_AFFECTS);
    CopyShotToPrepSet(scene(), 0, prepset);
    scene().Put(1, PREPSET, prepset, PREPSET_SELECTED);
    scene().Accept("make");
    return prepset;
  }

  HWND OpenManager() {
    Send(IDM_SHOT_PREPSETMGR);
    HWND manager = PrepSetManagerWindow(false);
    EXPECT_TRUE(manager);
    return manager;
  }

  /// Clicks a file command of the manager, gives its file chooser `path`, and answers the message that follows.
  std::string RunFileCommand(HWND manager, int command, const std::string& path, bool expectMessage) {
    std::string message;
    bool done = false;
    // The message comes in a modal loop of its own once the file chooser's has ended, so it is looked for by
    // polling from the main thread's queue, which that loop serves.
    std::function<void()> answer = [&] {
      message = drive::MessageBoxText();
      if (message.empty()) return PostToMainThread(answer);
      drive::PressMessageBoxButton("OK");
      done = true;
    };
    drive::WhenModal([&] {
      EXPECT_TRUE(drive::ChooseFile(path));
      if (expectMessage)
        PostToMainThread(answer);
      else
        done = true;
    });
    PostMessage(manager, WM_COMMAND, command);
    EXPECT_TRUE(drive::WaitUntil([&] { return done; }, 20000));
    drive::Settle();
    return message;
  }
};

TEST_F(PrepSetManagerTest, AnExportedPrepsetImportsAsItWas) {
  const int prepset = MakePrepSet("Warm");
  HWND manager = OpenManager();
  drive::Screenshot(manager, "prepset_manager");
  const std::string path = folder.Path() + "/looks.prp";
  EXPECT_EQ(RunFileCommand(manager, IDC_PSMGR_EXPORT, path, true), "Wrote 1 prepsets.");

  MrvI original(true);
  const Scene::Unrecorded quiet(original);
  original.NewNodeTab(PREPSET);
  original.CopyNodes(1, scene(), Address(PREPSET, 0), Address(PREPSET, prepset));
  scene().Begin();
  scene().Delete(1, PREPSET, prepset);
  scene().Accept("forget");
  ASSERT_EQ(ShotPrepSets(scene(), 0).size(), 0u);

  RunFileCommand(manager, IDC_PSMGR_IMPORT, path, false);
  const std::vector<int> imported = ShotPrepSets(scene(), 0);
  ASSERT_EQ(imported.size(), 1u);
  EXPECT_EQ(LastStep(), "Import prepsets from file");
  const int back = imported[0];
  EXPECT_EQ(scene().GetS(PREPSET, back, PREPSET_NAME), "Warm");
  EXPECT_EQ(scene().GetS(PREPSET, back, PREPSET_DESCRIPTION), "soft look");
  EXPECT_EQ(scene().Get<int>(PREPSET, back, PREPSET_AFFECTS), PREPSET_AFFECTS_FILTERS);
  EXPECT_EQ(scene().Get<int>(PREPSET, back, PREPSET_KIND), 1);  // now labelled as imported
  // Every stored setting came back unchanged: both records, with the fields an import sets anew made equal, save
  // as the same bytes.
  MrvI returned(true);
  const Scene::Unrecorded quieter(returned);
  returned.NewNodeTab(PREPSET);
  returned.CopyNodes(1, scene(), Address(PREPSET, 0), Address(PREPSET, back));
  for (const int field : {PREPSET_KIND, PREPSET_SELECTED, PREPSET_ACTIVE, PREPSET_SHOT})
    returned.Put(original.Get<int>(PREPSET, 0, field), PREPSET, 0, field);
  returned.Put(original.Get<Ruid>(PREPSET, 0, PREPSET_RUID), PREPSET, 0, PREPSET_RUID);
  // Bringing the record up to date gives it the newer settings' empty slots at its end.
  const int slots = original.CountOrZero(PREPSET, 0);
  ASSERT_GE(returned.CountOrZero(PREPSET, 0), slots);
  for (int attribute = slots; attribute < returned.CountOrZero(PREPSET, 0); ++attribute)
    EXPECT_FALSE(returned.Has(PREPSET, 0, attribute)) << attribute;
  if (const int extra = returned.CountOrZero(PREPSET, 0) - slots) returned.Delete(extra, PREPSET, 0, slots);
  ASSERT_FALSE(original.Save(folder.Path() + "/a.mvi"));
  ASSERT_FALSE(returned.Save(folder.Path() + "/b.mvi"));
  EXPECT_TRUE(ReadWholeFile(folder.Path() + "/a.mvi") == ReadWholeFile(folder.Path() + "/b.mvi"));
  EXPECT_GT(original.CountOrZero(PREPSET, 0), SHOT_PREBLUR);
  EXPECT_EQ(scene().Track(PREPSET, back, SHOT_PREBLUR).Get(0), 1.5);
}

TEST_F(PrepSetManagerTest, AnUnwritableFileSaysTheWriteFailed) {
  MakePrepSet("Warm");
  HWND manager = OpenManager();
  EXPECT_EQ(RunFileCommand(manager, IDC_PSMGR_EXPORT, folder.Path() + "/no/such/folder/looks.prp", true),
            "Write operation failed?");
}

TEST_F(PrepSetManagerTest, PastedAndDuplicatedPrepsetsGetNamesOfTheirOwn) {
  MakePrepSet("Warm");
  HWND manager = OpenManager();
  PostMessage(manager, WM_COMMAND, IDC_PSMGR_COPY);
  drive::Settle();
  for (const char* expected : {"Warm Copy", "Warm Copy 1"}) {
    PostMessage(manager, WM_COMMAND, IDC_PSMGR_PASTE);
    drive::Settle();
    EXPECT_EQ(LastStep(), "Paste PrepSets from clipboard");
    EXPECT_GE(FindPrepSetByName(scene(), 0, expected), 0) << expected;
  }
  // The last paste is selected; its duplicate takes the next free number.
  PostMessage(manager, WM_COMMAND, IDC_PSMGR_DUPLICATE);
  drive::Settle();
  EXPECT_GE(FindPrepSetByName(scene(), 0, "Warm Copy 2"), 0);
  // Names that differ only in case do not clash.
  scene().Begin();
  const int other = NewPrepSet(scene(), 0, "warm");
  MakeCopyName(scene(), 0, other);
  scene().Accept("case");
  EXPECT_EQ(scene().GetS(PREPSET, other, PREPSET_NAME), "warm");
}

// Delete in the list asks as the Delete button does, and the manager opens again where it was left.
TEST_F(PrepSetManagerTest, DeleteInTheListAsksAsTheButtonDoesAndTheManagerReopensWhereItWasLeft) {
  MakePrepSet("Warm");
  HWND manager = OpenManager();
  std::string asked;
  drive::WhenModal([&] {
    asked = drive::MessageBoxText();
    drive::PressMessageBoxButton("Yes");
  });
  SetFocus(GetDlgItem(manager, IDC_PSMGR_LIST));
  drive::Key(VK_DELETE);
  drive::Settle();
  EXPECT_FALSE(asked.empty());
  EXPECT_EQ(LastStep(), "Delete PrepSets");
  EXPECT_LT(FindPrepSetByName(scene(), 0, "Warm"), 0);

  SetWindowPos(manager, nullptr, 123, 87, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  drive::Settle();
  RECT before{};
  GetWindowRect(manager, &before);
  drive::CloseWindow(manager);
  drive::Settle();
  manager = OpenManager();
  RECT after{};
  GetWindowRect(manager, &after);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
}

TEST_F(PrepSetManagerTest, TheConfigurationDialogRefusesATakenNameAndOpensReadyToType) {
  const int warm = MakePrepSet("Warm");
  // "New PrepSet" starts from the shot, with nothing else selected.
  scene().Begin();
  scene().Put(0, PREPSET, warm, PREPSET_SELECTED);
  scene().Accept("unselect");
  HWND manager = OpenManager();
  bool checked = false;
  drive::WhenShown("PrepSet Configuration", [&](HWND dialog) {
    drive::Settle();
    drive::Screenshot(dialog, "prepset_configuration");
    RECT ok{}, cancel{}, name{};
    GetWindowRect(GetDlgItem(dialog, IDOK), &ok);
    GetWindowRect(GetDlgItem(dialog, IDCANCEL), &cancel);
    GetWindowRect(GetDlgItem(dialog, IDC_PREP_NAME), &name);
    EXPECT_GT(ok.left, cancel.right);
    POINT pointer{};
    EXPECT_TRUE(GetCursorPos(&pointer));
    EXPECT_EQ(pointer.x, name.right - 1);
    EXPECT_EQ(pointer.y, name.bottom - 1);
    // A name another prepset of the shot has is refused and the dialog stays.
    drive::Type("Warm");
    std::string refusal;
    std::function<void()> answer = [&] {
      refusal = drive::MessageBoxText();
      if (refusal.empty()) return PostToMainThread(answer);
      drive::PressMessageBoxButton("OK");
    };
    PostToMainThread(answer);
    SendMessage(dialog, WM_COMMAND, IDOK);
    EXPECT_EQ(refusal, "Name already exists, please enter a unique prepset name.");
    EXPECT_TRUE(IsWindow(dialog));
    SetDlgItemStr(dialog, IDC_PREP_NAME, "Cool");
    checked = true;
    PostMessage(dialog, WM_COMMAND, IDOK);
  });
  PostMessage(manager, WM_COMMAND, IDC_PSMGR_NEW);
  ASSERT_TRUE(drive::WaitUntil([&] { return checked && FindPrepSetByName(scene(), 0, "Cool") >= 0; }));
  EXPECT_EQ(FindPrepSetByName(scene(), 0, "Warm Copy"), -1);
}

// A row's tip gives the prepset's description and the groups of settings it carries; Undo names its step.
TEST_F(PrepSetManagerTest, AnActivationAndItsUndoRebuildTheLensPageOfTheLensKindTheyBring) {
  // A prepset with a radial lens, activated on a shot with the classic one.
  scene().Begin();
  const int prepset = NewPrepSet(scene(), 0, "Radial");
  scene().Put(PREPSET_AFFECTS_LENS, PREPSET, prepset, PREPSET_AFFECTS);
  scene().Put(4, SHOT, 0, SHOT_PRELENSTYPE);
  CopyShotToPrepSet(scene(), 0, prepset);
  scene().Put(1, SHOT, 0, SHOT_PRELENSTYPE);
  scene().Put(1, PREPSET, prepset, PREPSET_SELECTED);
  scene().Accept("make");

  RunPreprocessor(
      [&](PrepUI& prep) {
        ChooseTab(prep, kTabLensModel);
        EXPECT_EQ(GetWindowText(prep.page), "Classic Lens");
        // The manager from the preprocessor's own button; its activation asks whether to go on.
        bool answered = false;
        std::function<void()> answer = [&] {
          if (drive::MessageBoxText().empty()) return PostToMainThread(answer);
          drive::PressMessageBoxButton("Yes");
          answered = true;
        };
        drive::WhenModal([&] {
          HWND manager = PrepSetManagerWindow(true);
          ASSERT_TRUE(manager);
          PostToMainThread(answer);
          SendMessage(manager, WM_COMMAND, IDC_PSMGR_ACTIVATE);
          EXPECT_TRUE(drive::WaitUntil([&] { return answered; }, 20000));
          SendMessage(manager, WM_CLOSE);
        });
        drive::Click(GetDlgItem(prep.controls, IDC_PREP_MANAGER));
        drive::Settle();
        ASSERT_EQ(scene().Get<int>(SHOT, 0, SHOT_PRELENSTYPE), 4);
        const std::string radial = GetWindowText(prep.page);
        EXPECT_NE(radial, "Classic Lens");
        drive::Click(GetDlgItem(prep.controls, IDC_PREP_UNDO));
        drive::Settle();
        EXPECT_EQ(scene().Get<int>(SHOT, 0, SHOT_PRELENSTYPE), 1);
        EXPECT_EQ(GetWindowText(prep.page), "Classic Lens");
        drive::Click(GetDlgItem(prep.controls, IDC_PREP_REDO));
        drive::Settle();
        EXPECT_EQ(GetWindowText(prep.page), radial);
      },
      false);
}

TEST_F(PrepSetManagerTest, AnActivationItsUndoAndItsRedoDropTheFramesCachedWithTheSettingsTheyReplace) {
  MakePrepSet("Soft");
  scene().Begin();
  scene().Track(SHOT, 0, SHOT_PREBLUR).SetKey(0, 0.0);
  scene().Accept("sharp");
  ShotCache& cache = GetShotCache(scene(), 0);
  const auto cacheFrame = [&] {
    BWImage grey;
    cache.GetBWImage(1, grey);
    ASSERT_TRUE(cache.IsFrameCached(1));
  };
  cacheFrame();

  HWND manager = OpenManager();
  bool answered = false;
  std::function<void()> answer = [&] {
    if (drive::MessageBoxText().empty()) return PostToMainThread(answer);
    drive::PressMessageBoxButton("Yes");
    answered = true;
  };
  PostToMainThread(answer);
  SendMessage(manager, WM_COMMAND, IDC_PSMGR_ACTIVATE);
  ASSERT_TRUE(drive::WaitUntil([&] { return answered; }, 20000));
  drive::Settle();
  ASSERT_EQ(scene().Track(SHOT, 0, SHOT_PREBLUR).Get(0), 1.5);
  EXPECT_EQ(InvalidateShotFrames(scene(), 0, false), 0);

  cacheFrame();
  scene().Undo();
  ASSERT_EQ(scene().Track(SHOT, 0, SHOT_PREBLUR).Get(0), 0.0);
  EXPECT_EQ(InvalidateShotFrames(scene(), 0, false), 0);
  cacheFrame();
  scene().Redo();
  EXPECT_EQ(InvalidateShotFrames(scene(), 0, false), 0);
  SendMessage(manager, WM_CLOSE);
}

TEST_F(PrepSetManagerTest, RowTipsTellWhatAPrepsetAffects) {
  const int prepset = MakePrepSet("Warm");
  HWND manager = OpenManager();
  Lister* list = Widget::Find<Lister>(manager, IDC_PSMGR_LIST);
  ASSERT_TRUE(list);
  const struct {
    int affects;
    const char* tip;
  } cases[] = {{PREPSET_AFFECTS_FILTERS, "soft look\r\nAffects: Blur"},
               {PREPSET_AFFECTS_RESOLUTION | PREPSET_AFFECTS_ROI, "soft look\r\nAffects: Rez ROI"},
               {-1, "soft look\r\nAffects: All"},
               {0, "soft look\r\nAffects: nothing"}};
  for (const auto& c : cases) {
    scene().Begin();
    scene().Put(c.affects, PREPSET, prepset, PREPSET_AFFECTS);
    scene().Accept("affects");
    SendMessage(manager, kMsgRefresh);
    EXPECT_EQ(list->GetToolTip({8, 4}).text, c.tip);
  }
  NMTTDISPINFO request{
      .hdr = {GetDlgItem(manager, IDC_PREP_UNDO), UINT_PTR(GetDlgItem(manager, IDC_PREP_UNDO)), TTN_GETDISPINFO}};
  SendMessage(manager, WM_NOTIFY, WPARAM(request.hdr.hwndFrom), &request);
  std::string name;
  ASSERT_TRUE(scene().UndoName(name));
  EXPECT_EQ(std::string(request.lpszText ? request.lpszText : ""), "Undo " + name);
  SendMessage(manager, WM_CLOSE);
}

}  // namespace

// The pages of the image preprocessor read and delete keys at the frame shown, whether or not keys mode is on: the
// image settings at the frame halved when both fields are shown as frames, the stabiliser at the frame itself.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/os/assertion.h"
#include "core/platform/ids/shot_control_ids.h"
#include "engine/preprocess/fetch_request.h"
#include "engine/preprocess/prep_settings.h"
#include "prep_fixture.h"
#include "scene/items/attributes/shot.h"
#include "ui/window/window_messages.h"

namespace {

using PrepPageKeys = PrepFixture;

void Notify(HWND page, int id, int code) {
  SendMessage(page, WM_SPINNER_NOTIFY, MAKEWPARAM(id, code), 0);
  drive::Settle();
}

TEST_F(PrepPageKeys, WithoutKeysModeThePagesShowAndDeleteTheKeysOfTheFrameShown) {
  scene().Begin();
  scene().Put(INTERLACE_EVEN, SHOT, 0, SHOT_INTLC);
  scene().Track(SHOT, 0, SHOT_PRECOLOR).SetKey(0, 1.0);
  scene().Track(SHOT, 0, SHOT_PRECOLOR).SetKey(1, 0.5);
  scene().Track(SHOT, 0, SHOT_GYRO_FIXROT).SetKey(0, 0.0);
  scene().Track(SHOT, 0, SHOT_GYRO_FIXROT).SetKey(2, 0.25);
  scene().Accept("Set keys");
  RunPreprocessor([&](PrepUI& prep) {
    ASSERT_FALSE(prep.makekeys);
    prep.GoToFrame(2);
    drive::Settle();
    ASSERT_EQ(prep.FrameSpinnerValue(), 2);

    // Frame 2 of a shot of fields is image frame 1.
    ChooseTab(prep, kTabColor);
    const Spinner* saturation = Spinner::Find(prep.page, IDC_PREP_COLORSPN);
    EXPECT_DOUBLE_EQ(saturation->Value(), 0.5);
    EXPECT_TRUE(saturation->keyed);
    Notify(prep.page, IDC_PREP_COLORSPN, 16);
    EXPECT_EQ(LastStep(), "Delete color keys");
    EXPECT_FALSE(scene().Track(SHOT, 0, SHOT_PRECOLOR).IsKeyed(1));
    EXPECT_TRUE(scene().Track(SHOT, 0, SHOT_PRECOLOR).IsKeyed(0));

    // The stabiliser is keyed at the frame itself.
    ChooseTab(prep, kTabAdjust);
    const Spinner* rotation = Spinner::Find(prep.page, IDC_GYRO_DROTSPN);
    EXPECT_DOUBLE_EQ(rotation->Value(), 0.25);
    EXPECT_TRUE(rotation->keyed);
    Notify(prep.page, IDC_GYRO_DROTSPN, 16);
    EXPECT_EQ(LastStep(), "Delete rotation keys");
    EXPECT_FALSE(scene().Track(SHOT, 0, SHOT_GYRO_FIXROT).IsKeyed(2));
    EXPECT_TRUE(scene().Track(SHOT, 0, SHOT_GYRO_FIXROT).IsKeyed(0));
  });
}

// A right click on a keyed level or region spinner deletes the key of the frame shown, in keys mode or not; at key
// frame 0 it sets the spinner back to its default instead, keying frame 0 with it.
TEST_F(PrepPageKeys, LevelsAndTheRegionDeleteTheKeyShownAndResetAtFrameZero) {
  struct Case {
    int tab, spinner;
    const char* deletion;
    std::function<bool(int frame)> keyed;
  };
  const Case cases[] = {
      {kTabColor, IDC_PREP_MIDLEVSPN, "Delete level keys",
       [&](int frame) {
         bool keyed = false;
         GetShotLevels(scene(), 0, frame, &keyed);
         return keyed;
       }},
      {kTabRoi, IDC_PREP_LROISPN, "Delete ROI keys",
       [&](int frame) {
         bool keyed = false;
         GetShotROI(scene(), 0, frame, &keyed);
         return keyed;
       }},
  };
  scene().Begin();
  scene().Put(INTERLACE_EVEN, SHOT, 0, SHOT_INTLC);
  scene().Accept("Fields");
  RunPreprocessor([&](PrepUI& prep) {
    ASSERT_FALSE(prep.makekeys);
    for (const bool keysMode : {false, true}) {
      SCOPED_TRACE(keysMode ? "keys mode" : "out of keys mode");
      if (keysMode != prep.makekeys) {
        drive::Click(GetDlgItem(prep.controls, IDC_PREP_MAKEKEYS));
        drive::Settle();
      }
      ASSERT_EQ(prep.makekeys, keysMode);
      scene().Begin();
      for (const int frame : {0, 1}) {
        SetShotLevelsKey(scene(), 0, frame, {0, 0.25 + 0.1 * frame, 1});
        SetShotROIKey(scene(), 0, frame, {{0.1 + 0.1 * frame, 0}, {0.5, 0.5}});
      }
      scene().Accept("Set keys");
      prep.GoToFrame(2);
      drive::Settle();
      for (const Case& c : cases) {
        SCOPED_TRACE(c.deletion);
        ChooseTab(prep, c.tab);
        ASSERT_TRUE(Spinner::Find(prep.page, c.spinner)->keyed);
        Notify(prep.page, c.spinner, 16);
        EXPECT_EQ(LastStep(), c.deletion);
        EXPECT_FALSE(c.keyed(1));
        EXPECT_TRUE(c.keyed(0));
      }
      prep.GoToFrame(0);
      drive::Settle();
      for (const Case& c : cases) {
        SCOPED_TRACE(c.deletion);
        ChooseTab(prep, c.tab);
        const int steps = scene().UndoCount();
        Notify(prep.page, c.spinner, 16);
        EXPECT_EQ(scene().UndoCount(), steps + 1);
        EXPECT_NE(LastStep(), c.deletion);
        EXPECT_TRUE(c.keyed(0));
      }
      EXPECT_DOUBLE_EQ(GetShotLevels(scene(), 0, 0).mid, 0.5);
    }
    // Keys mode outlasts the dialog; the next one opens without it.
    drive::Click(GetDlgItem(prep.controls, IDC_PREP_MAKEKEYS));
    drive::Settle();
    EXPECT_FALSE(prep.makekeys);
  });
}

TEST_F(PrepPageKeys, GammaIsShownFromTheLevelsWithinTheSpinnersRange) {
  struct Case {
    PrepLevels levels;
    double gamma;
  };
  const Case cases[] = {
      {{0, 0.25, 1}, 2},                // a quarter of the way up
      {{0.5, 0.4, 0.2}, 1.5849625007},  // inverted levels: -log2(1/3)
      {{0.3, 0.3, 1}, 10},              // mid at low: endless, the spinner's largest
      {{0, 0.999, 1}, 0.1},             // below the spinner's least
      {{0.5, 0.2, 1}, 1},               // mid below low: no gamma gives it
  };
  RunPreprocessor([&](PrepUI& prep) {
    ChooseTab(prep, kTabColor);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.levels.low << " " << c.levels.mid << " " << c.levels.high);
      scene().Begin();
      SetShotLevelsKey(scene(), 0, 0, c.levels);
      scene().Accept("Set levels");
      SendMessage(prep.page, kMsgRefresh);
      drive::Settle();
      EXPECT_NEAR(Spinner::Find(prep.page, IDC_PREP_GAMMASPN)->Value(), c.gamma, 1e-6);
    }
  });
}

// Every spinner that the dialog and its pages show has a setting; any other id is the program's own error.
TEST_F(PrepPageKeys, EverySpinnerShownHasASettingAndAnUnknownOneIsFatal) {
  const AssertHandler previous = SetAssertHandler([](const std::string& text) { throw std::runtime_error(text); });
  const auto spinnersOf = [](HWND window) {
    std::vector<int> ids;
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
      if (Spinner::Find(child)) ids.push_back(GetDlgCtrlID(child));
    return ids;
  };
  std::string failure;
  RunPreprocessor([&](PrepUI& prep) {
    int checked = 0;
    for (int tab = 0; tab < kPrepTabCount; ++tab) {
      ChooseTab(prep, tab);
      for (const HWND window : {prep.controls, prep.page}) {
        for (const int id : spinnersOf(window)) {
          try {
            // A cancel changes nothing where nothing is open.
            SendMessage(window, WM_SPINNER_NOTIFY, MAKEWPARAM(id, 8), 0);
            ++checked;
          } catch (const std::runtime_error& error) {
            ADD_FAILURE() << "spinner " << id << " on tab " << tab << ": " << error.what();
          }
        }
      }
    }
    EXPECT_GT(checked, 40);
    ChooseTab(prep, kTabColor);
    try {
      SendMessage(prep.page, WM_SPINNER_NOTIFY, MAKEWPARAM(IDC_PREP_COLORSPN + 999, 7), 0);
    } catch (const std::runtime_error& error) {
      failure = error.what();
    }
  });
  SetAssertHandler(previous);
  EXPECT_EQ(failure.substr(0, failure.find(" \r")), "0");
}

}  // namespace

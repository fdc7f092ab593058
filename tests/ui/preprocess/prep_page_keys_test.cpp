// The pages of the image preprocessor read and delete keys at the frame shown, whether or not keys mode is on: the
// image settings at the frame halved when both fields are shown as frames, the stabiliser at the frame itself.
#include <gtest/gtest.h>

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

}  // namespace

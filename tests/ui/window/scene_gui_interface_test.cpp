#include "ui/window/scene_gui_interface.h"

#include <gtest/gtest.h>

#include "scene/db/scene.h"
#include "scene/items/attributes/object.h"
#include "scene/items/key_track.h"
#include "scene/items/scene_db.h"
#include "support/app/app_test.h"
#include "support/core/damaged_files.h"

namespace {

using SceneValuesTest = AppTest;

// A row's value at three indices may be a track of keys: it is read and written at the current frame. A track found
// by a fourth index is the table's programming error and stops.
TEST_F(SceneValuesTest, AnAnimatedValueIsATrackOfKeysAddressedByThreeIndices) {
  scene().Begin();
  GenKeyTrack(Db(scene()), {OBJECT, 0, OBJ_FILTFRQ}).Create(2.0);
  // A table of tracks in place of a track, as a wrong row would take it.
  Db(scene()).NewNodeTab(OBJECT, 0, OBJ_GEO_LOCK);
  GenKeyTrack(Db(scene()), {OBJECT, 0, OBJ_GEO_LOCK, 0}).Create(3.0);
  scene().Accept("Tracks");
  MvGUInterface made(scene());
  GUInterface& values = made;
  const GuiAddress track{OBJECT, 0, OBJ_FILTFRQ};
  EXPECT_TRUE(values.HasKeys(track));
  EXPECT_DOUBLE_EQ(values.GetPrefDouble(track), 2.0);
  values.BeginChange();
  values.SetPrefDouble(5.0, track);
  values.AcceptChange("Filter");
  EXPECT_TRUE(values.HasKeyAtFrame(track));
  EXPECT_DOUBLE_EQ(GenKeyTrack(Db(scene()), {OBJECT, 0, OBJ_FILTFRQ}).Get(0), 5.0);

  const GuiAddress deeper{OBJECT, 0, OBJ_GEO_LOCK, 0};
  ASSERT_TRUE(values.HasKeys(deeper));
  damage::ChecksThrow checks;
  EXPECT_EQ(damage::FailedCheckText([&] { values.GetPrefDouble(deeper); }), "GSA3 == -1");
}

}  // namespace

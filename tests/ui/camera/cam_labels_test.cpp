// Where the camera view's label, notes, lasso and script lines land on an OpenGL-like and a device-context canvas.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cam_view_fixture.h"

#include "core/platform/gdi.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/note.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_attachment.h"
#include "scene/items/script_graphics.h"
#include "support/core/scoped_pref.h"
#include "support/core/test_folders.h"
#include "ui/camera/cam_drawing.h"
#include "ui/camera/cam_overlays.h"
#include "ui/camera/cam_toolbars.h"
#include "ui/gl/movable_toolbar.h"
#include "ui/gl/view_canvas.h"
#include "ui/gl/view_surface.h"

namespace {

/// Records the texts as the back end is asked to place them, and the line width of each batch. Its font has an
/// ascent of 10 and glyph boxes of 7 × 16 pixels.
class TextRecorder final : public ViewCanvas {
 public:
  explicit TextRecorder(bool openGL) : ViewCanvas({320, 180}, 1), openGL_(openGL) {}
  MvPoint MeasureText(std::string_view text, int) const override { return {7.0 * double(text.size()), 16}; }
  double TextBaseline(int) const override { return 10; }
  HDC DC() const override { return openGL_ ? nullptr : reinterpret_cast<HDC>(1); }

  struct Placed {
    IPoint topLeft;
    std::string text;
    int flags;
  };
  std::vector<Placed> texts;
  std::vector<double> lineWidths;
  std::vector<MvPoint> filled;  ///< the corners of the filled triangles
  std::vector<bool> pictures;   ///< whether each picture was smoothed

 protected:
  void DrawBatch(Batch batch, std::span<const MvPoint> points, std::span<const Color>) override {
    if (batch == Batch::Lines) lineWidths.push_back(LineWidth());
    if (batch == Batch::Triangles) filled.insert(filled.end(), points.begin(), points.end());
  }
  void DrawPicture(const PixelView&, const MvRectD&, bool smooth, float) override { pictures.push_back(smooth); }
  void DrawString(IPoint topLeft, std::string_view text, int flags) override {
    texts.push_back({topLeft, std::string(text), flags});
  }

 private:
  bool openGL_;
};

using CamLabelTest = CamViewFixture;

// With OpenGL the label's pen is on the baseline at (4, 12): the glyph boxes of a font of ascent 10 begin at y 2, the
// shadow's a pixel either side; the device context puts the text's top left at (4, 4).
TEST_F(CamLabelTest, TheObjectLabelSitsOnItsBaselineWithOpenGLAndByItsTopWithout) {
  CamView& view = OpenView();
  for (const bool openGL : {true, false}) {
    TextRecorder canvas(openGL);
    DrawCamLabels(canvas, view);
    canvas.Flush();
    ASSERT_EQ(canvas.texts.size(), 10u);
    int top = 100, bottom = -100, left = 100, right = -100;
    for (const auto& placed : canvas.texts) {
      top = std::min(top, placed.topLeft.y), bottom = std::max(bottom, placed.topLeft.y);
      left = std::min(left, placed.topLeft.x), right = std::max(right, placed.topLeft.x);
      // Placed by the pen, OpenGL draws the glyphs without the lower placement of a top-left text.
      EXPECT_EQ(bool(placed.flags & kAnchorBaseline), openGL);
    }
    const int middle = openGL ? 2 : 4;
    EXPECT_EQ(top, middle - 1) << openGL;
    EXPECT_EQ(bottom, middle + 1) << openGL;
    EXPECT_EQ(left, 3);
    EXPECT_EQ(right, 5);
    EXPECT_EQ(canvas.texts.back().topLeft, (IPoint{4, middle}));
  }
  // Through a device context the active object's label is bold, another's is not; OpenGL draws neither bold.
  const auto bold = [&](bool openGL = false) {
    TextRecorder canvas(openGL);
    DrawCamLabels(canvas, view);
    canvas.Flush();
    return !canvas.texts.empty() && (canvas.texts.back().flags & kBoldText);
  };
  ASSERT_EQ(view.objectIndex, scene().ActiveObject());
  EXPECT_TRUE(bold());
  EXPECT_FALSE(bold(true));
  const int shown = view.objectIndex;
  scene().Begin();
  scene().SetActiveObject(scene().NewObject());
  scene().Accept("Add Moving Object");
  view.SetObject(shown);
  ASSERT_NE(view.objectIndex, scene().ActiveObject());
  EXPECT_FALSE(bold());
}

// A view with large icons writes through a device context in the large variants of the interface fonts: the normal
// one for its texts, the bold one for the active object's label.
TEST_F(CamLabelTest, LargeIconsTakeTheLargeFontsThroughADeviceContext) {
  const HDC dc = CreateCompatibleDC(nullptr);
  const HBITMAP bitmap = CreateCompatibleBitmap(dc, 64, 64);
  const HGDIOBJ previous = SelectObject(dc, bitmap);
  const auto measured = [&](bool large, int flags) {
    MvPoint size{};
    PaintOnDC(
        dc, {64, 64}, [&](ViewCanvas& canvas) { size = canvas.MeasureText("Label", flags); }, large);
    return size;
  };
  for (const int flags : {0, kBoldText}) {
    const MvPoint normal = measured(false, flags), large = measured(true, flags);
    EXPECT_GT(large.y, normal.y * 1.5) << flags;
    EXPECT_GT(large.x, normal.x * 1.5) << flags;
  }
  SelectObject(dc, previous);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

// While following off centre the view is framed by four bands a pixel each; the device context draws six on a large
// display, OpenGL four at any size.
TEST_F(CamLabelTest, TheFollowBorderIsFourPixelsWideOrSixOnALargeDisplayThroughADeviceContext) {
  CamView& view = OpenView();
  scene().panToFollow = 1;
  scene().followOffset = {10, 0};
  ASSERT_TRUE(view.IsFollowing());
  for (const bool openGL : {true, false})
    for (const int large : {0, 1}) {
      view.largeIcons = large;
      TextRecorder canvas(openGL);
      DrawCamFollowBorder(canvas, view);
      canvas.Flush();
      ASSERT_FALSE(canvas.filled.empty());
      double band = 1e9;  // the top band's lower edge: the least y below the top
      for (const MvPoint& corner : canvas.filled)
        if (corner.y > 0.01) band = std::min(band, corner.y);
      EXPECT_NEAR(band, large && !openGL ? 6 : 4, 1e-9) << large << openGL;
    }
  view.largeIcons = 0;
}

// Without OpenGL the frame is stretched without smoothing, also when zoomed out.
TEST_F(CamLabelTest, TheDeviceContextStretchesTheFrameUnsmoothedAtEveryZoom) {
  CamView& view = OpenView();
  view.zoom = 0.1;
  view.UpdateMapping();
  ASSERT_LT(view.scaleX, 1);
  TextRecorder canvas(false);
  DrawCamImage(canvas, view);
  canvas.Flush();
  ASSERT_FALSE(canvas.pictures.empty());
  for (const bool smoothed : canvas.pictures) EXPECT_FALSE(smoothed);
}

// Through a device context a toolbar's title is bold and its buttons' names are in the view's own font.
TEST_F(CamLabelTest, AToolbarsTitleIsBoldAndItsButtonNamesPlainThroughADeviceContext) {
  CamView& view = OpenView();
  ASSERT_TRUE(view.toolbars);
  MovableToolbarSet& set = view.toolbars->set;
  ASSERT_TRUE(set.LoadToolbarsFromXml(TestSourceFolder() + "/resources/camtool14.xml", "Cam"));
  set.Resize({view.clientWidth, view.clientHeight});
  const MovableToolbar* bar = nullptr;
  for (const MovableToolbar& candidate : set.bars)
    if (candidate.visible && candidate.textMode && !candidate.buttons.empty()) bar = &candidate;
  ASSERT_TRUE(bar);
  TextRecorder canvas(false);
  bar->PaintGdi(canvas);
  canvas.Flush();
  int titles = 0, labels = 0;
  for (const auto& placed : canvas.texts) {
    if (placed.text == bar->name) {
      ++titles;
      EXPECT_TRUE(placed.flags & kBoldText);
    } else {
      ++labels;
      EXPECT_FALSE(placed.flags & kBoldText) << placed.text;
    }
  }
  EXPECT_EQ(titles, 1);
  EXPECT_GT(labels, 0);
}

// A note anchored at x = 80.7, y = 50.7 in the window has its box's corner at (81, 51), the anchor rounded; the text's
// top left is 6 pixels inside, at (87, 57), with nothing added below it.
TEST_F(CamLabelTest, ANotesBoxStartsAtItsRoundedAnchorAndItsTextSixPixelsInside) {
  CamView& view = OpenView();
  const int frame = scene().CurrentFrame();
  scene().view_flags |= VIEW_NOTES;
  scene().Begin();
  const int note = scene().AddNote();
  scene().SetNotePos(note, view.FromWindow({80.7, 50.7}));
  scene().Put(frame, NOTE, note, NOTE_START);
  scene().Put(frame, NOTE, note, NOTE_END);
  scene().PutS("Here", NOTE, note, NOTE_TEXT);
  scene().Accept("Note");
  EXPECT_EQ(NoteAt(view, {81, 51}, frame), note);
  EXPECT_EQ(NoteAt(view, {80, 51}, frame), -1);
  EXPECT_EQ(NoteAt(view, {81, 50}, frame), -1);
  TextRecorder canvas(true);
  DrawCamNotes(canvas, view);
  canvas.Flush();
  ASSERT_EQ(canvas.texts.size(), 1u);
  EXPECT_EQ(canvas.texts[0].topLeft, (IPoint{87, 57}));
  EXPECT_TRUE(canvas.texts[0].flags & kAnchorBaseline);
}

// The lasso shows only in the views of the object it was drawn for, not in another view of the active object's pair.
TEST_F(CamLabelTest, TheLassoIsDrawnOnlyInTheViewOfItsOwnObject) {
  CamView& view = OpenView();
  DrawnLasso(scene()) = {{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}};
  for (const auto& [object, drawn] : {std::pair{view.objectIndex, true}, {view.objectIndex + 1, false}}) {
    DrawnLassoObject(scene()) = object;
    TextRecorder canvas(true);
    DrawCamToolMarks(canvas, view);
    canvas.Flush();
    EXPECT_EQ(!canvas.lineWidths.empty(), drawn) << object;
  }
  DrawnLasso(scene()).clear();
  DrawnLassoObject(scene()) = -1;
}

// In a double-size view OpenGL draws script lines at the tracker width, not at the double-size one.
TEST_F(CamLabelTest, ScriptLinesTakeTheTrackerWidthWithOpenGLInADoubleSizeView) {
  CamView& view = OpenView();
  const ScopedPref smooth(Pref::aacamvu, 0.0), thicker(Pref::thicker, 3.0);
  auto& graphics = Attached<ScriptGraphics>(scene());
  graphics.AddGroup("test", "lines", 0x0000FF);
  graphics.AddGroupLine("test", "lines", {-0.5, -0.5}, {0.5, 0.5});
  view.largeIcons = 1;
  TextRecorder canvas(true);
  DrawCamLineOverlays(canvas, view);
  canvas.Flush();
  ASSERT_FALSE(canvas.lineWidths.empty());
  EXPECT_EQ(canvas.lineWidths.front(), 3);
  view.largeIcons = 0;
  graphics.RemoveGroup("test", "lines");
}

}  // namespace

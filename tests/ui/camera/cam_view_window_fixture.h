// The camera view tests' fixture: a shot open in the camera view of the real window, and the mouse on it.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "core/image/img_buffer.h"
#include "core/platform/ids/camera_command_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_preset.h"
#include "engine/autotrack/blips/blip_filters.h"
#include "engine/autotrack/screen/green_screen.h"
#include "engine/frames/open_shot.h"
#include "engine/frames/shot_cache.h"
#include "engine/mesh/mesh_access.h"
#include "engine/raster/map3d.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "scene/items/object_access.h"
#include "scene/items/script_graphics.h"
#include "scene/items/things/thing.h"
#include "script/objects/script_camera.h"
#include "support/app/app_test.h"
#include "support/core/scoped_pref.h"
#include "support/core/shot_renderer.h"
#include "support/core/test_folders.h"
#include "ui/camera/cam_color_modes.h"
#include "ui/camera/cam_drawing.h"
#include "ui/camera/cam_picking.h"
#include "ui/camera/cam_toolbars.h"
#include "ui/camera/cam_view.h"
#include "ui/gl/gl_palette.h"
#include "ui/tracking/green_screen_panel.h"
#include "ui/viewports/safe_areas.h"
#include "ui/window/commands.h"
#include "ui/window/main_window.h"
#include "ui/window/pane_area.h"
#include "ui/window/panels.h"
#include "ui/window/rooms.h"
#include "ui/window/window_hooks.h"
#include "widgets/cursors.h"

inline constexpr COLORREF kMarkColor = 0x00FF00FF;  // magenta, which the test footage never holds

/// Sets a colour preference and rebuilds the OpenGL palette, as the next set-up of an OpenGL view does, so that the
/// views already open draw in it.
inline void SetViewColor(UiColor color, std::uint32_t value) {
  SetPrefColor(color, value);
  RebuildGLPalette();
}

class CamViewTest : public AppTest {
 protected:
  /// Opens test footage and shows the camera layout; returns its view.
  CamView& OpenShotInView(bool openGL, int width = 320, int height = 180, int frames = 12) {
    synth::ShotOptions options;
    options.width = width;
    options.height = height;
    options.frames = frames;
    options.move = synth::Move::Dolly;
    const synth::Shot shot(options);
    EXPECT_TRUE(OpenShot(scene(), 0, shot.WriteSequence(folder.Path())));
    scene().openGLCameraView = openGL;
    {
      // A new scene keeps no view layout of its own: the camera room's whole layout is entered, tool and all.
      const ScopedPref roomLayout(Pref::vucacheMode, 0);
      ConfigureUI(scene());
    }
    drive::Settle();
    const std::vector<CamView*> views = FindCamViews(scene());
    EXPECT_FALSE(views.empty());
    return *views.front();
  }

  int AddTracker(CamView& view, const MvPoint& uv) {
    scene().Begin();
    const int tracker = CreateTrackerAt(view, uv);
    scene().Accept("Create Tracker");
    scene().RedrawAll();
    drive::Settle();
    return tracker;
  }

  void Repaint(CamView& view) {
    view.UpdateMapping();
    RedrawWindow(view.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    drive::Settle();
  }

  static POINT Floor(const MvPoint& p) { return {int(std::floor(p.x)), int(std::floor(p.y))}; }
  /// Where a tracker's mark at a window point goes: the device context takes it to the nearest integer, OpenGL to the
  /// pixel that holds it.
  static POINT MarkPixel(const MvPoint& window, bool openGL) {
    if (openGL) return Floor(CanvasPixel(window));
    return {int(std::nearbyint(window.x)), int(std::nearbyint(window.y))};
  }

  /// Where the view shows a world point on the current frame.
  MvPoint WindowPointOf(const CamView& view, const Vector& world) {
    Map3DCamView map(scene(), view.objectIndex, {view.panX, view.panY}, view.ImageSize(), {view.scaleX, view.scaleY});
    map.Setup();
    return map.Project(world).position;
  }
};

class CamViewMouseTest : public CamViewTest {
 protected:
  /// A 960-pixel-wide shot at one window pixel per image pixel, with one tracker, selected, in the middle.
  /// With the tracker panel as the primary panel, so that the tracker's handles take the mouse.
  CamView& OneTrackerAtScaleOne(int& tracker) {
    CamView& view = OpenShotInView(false, 960, 540, 4);
    scene().primaryPanel = PANEL_TRACKER;
    view.ZoomPreset(3);
    tracker = AddTracker(view, {0.05, 0.1});
    Repaint(view);
    return view;
  }
  static POINT At(const MvPoint& p) { return {int(std::lround(p.x)), int(std::lround(p.y))}; }
  std::string TopUndo() const {
    std::string name;
    scene().UndoName(name);
    return name;
  }
};

// Marks are looked for in a row or column around where they belong; the pixel found must hold the true position or
// touch it.
struct MarkSearch {
  HWND window;
  bool Found(POINT at) const { return drive::PixelAt(window, at) == kMarkColor; }
  /// The column of the nearest marked pixel in the row, within `reach` of `x`.
  std::optional<int> ColumnNear(double x, int y, int reach = 4) const {
    for (int d = 0; d <= reach; ++d)
      for (const int column : {int(std::floor(x)) - d, int(std::floor(x)) + d})
        if (Found({column, y})) return column;
    return std::nullopt;
  }
  std::optional<int> RowNear(int x, double y, int reach = 4) const {
    for (int d = 0; d <= reach; ++d)
      for (const int row : {int(std::floor(y)) - d, int(std::floor(y)) + d})
        if (Found({x, row})) return row;
    return std::nullopt;
  }
};

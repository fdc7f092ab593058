// Gestures in the graph editor's window: which button ends a drag, what an add-keys drag starts from, and the colour
// chooser, the name prompt and the right clicks of the channel list.
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "core/platform/ids/graph_command_ids.h"
#include "scene/items/scene_focus.h"
#include "scene/items/xml_clipboard.h"
#include "ui/graph/graph_editor_window_fixture.h"
#include "ui/graph/key_sets.h"
#include "widgets/controls/swatch.h"
#include "widgets/menus/menu_item.h"

namespace {

class GraphEditorGestureTest : public GraphEditorWindowTest {
 protected:
  /// The client point of a sub-channel row's list column: 0 drawn, 1 zoom, 2 pan, 3 colour.
  POINT SubColumn(int sub, int column) {
    auto root = editor->MakeRoot();
    int at = -1;
    for (int y = 0; y < editor->clientH; y += 2)
      if (ChannelNode* node = ChannelRowAt(*editor, *root, y, at); node && at == sub && node->TrackerIndex() >= 0)
        return {editor->listOriginX + column * 16 + 8, y};
    return {-1, -1};
  }
  /// A point on the tracker's own row in the list, right of its columns.
  POINT TrackerName() {
    auto root = editor->MakeRoot();
    int sub = -1;
    for (int y = 0; y < editor->clientH; y += 2)
      if (ChannelNode* node = ChannelRowAt(*editor, *root, y, sub); node && sub < 0 && node->TrackerIndex() == tracker)
        return {editor->listOriginX + 6 * 16 + 10, y};  // past the expander and the four switches
    return {-1, -1};
  }
  POINT CanvasPoint(double frame, int fromTop) const {
    return {int(std::lround(editor->FrameToX(frame))), editor->clientH - editor->canvasRect.top + fromTop};
  }
};

// The left-button drags of the list, the scale columns, the scroller's marker, the isolate and the zoom tools keep
// running through a middle click, and end when the left button comes up.
TEST_F(GraphEditorGestureTest, LeftButtonDragsEndOnlyOnTheLeftRelease) {
  struct Case {
    const char* name;
    int mode;
    std::function<POINT()> start;
  };
  const auto graphs = [&](int tool) {
    Tool(IDM_GRH_GRAFFMODE);
    if (tool) Tool(tool);
    drive::Settle();
  };
  const std::vector<Case> cases = {
      {"row select", kDragRowSelect, [&] { return graphs(0), TrackerName(); }},
      {"scale", kDragChannelScale, [&] { return graphs(0), SubColumn(kTkUPos, 1); }},
      {"offset", kDragChannelOffset, [&] { return graphs(0), SubColumn(kTkUPos, 2); }},
      {"isolate", kDragIsolate, [&] { return graphs(IDM_GRC_ISOLATE), CanvasPoint(33, 40); }},
      {"zoom rectangle", kDragZoomRect, [&] { return graphs(IDM_GRC_ZOOM), CanvasPoint(33, 40); }},
      {"scroller marker", kDragTimeMarker,
       [&] {
         if (editor->show_time_slider) {
           const GlRect& widget = editor->timeWidgetRect;
           drive::Click(window,
                        {(widget.left + widget.right) / 2, editor->clientH - 1 - (widget.top + widget.bottom) / 2});
           drive::Settle();
         }
         const int y = editor->clientH - 1 - (editor->timeBarRect.top + editor->timeBarRect.bottom) / 2;
         return POINT{int(std::lround(ScrollerX(*editor, Focus(scene()).CurrentFrame()))), y};
       }},
  };
  for (const Case& c : cases) {
    const POINT at = c.start();
    ASSERT_GE(at.y, 0) << c.name;
    const int steps = scene().UndoCount();
    drive::MouseDown(window, at);
    drive::MouseMove(window, {at.x + 6, at.y + 6});
    drive::Settle();
    ASSERT_EQ(editor->dragMode, c.mode) << c.name;
    drive::MouseDown(window, {at.x + 6, at.y + 6}, drive::Button::Middle);
    drive::MouseUp(window, {at.x + 6, at.y + 6}, drive::Button::Middle);
    drive::Settle();
    EXPECT_EQ(editor->dragMode, c.mode) << c.name;
    EXPECT_EQ(scene().UndoCount(), steps) << c.name << ": nothing accepted yet";
    drive::MouseUp(window, {at.x + 6, at.y + 6});
    drive::Settle();
    EXPECT_EQ(editor->dragMode, kDragNone) << c.name;
  }
}

// The zoom tool shows the frames and the band of the rectangle it drew, also when the pointer comes back near the
// press before the button comes up: the rectangle keeps its far corner, and the zoom follows the rectangle.
TEST_F(GraphEditorGestureTest, TheZoomToolShowsTheRectangleItDrew) {
  Tool(IDM_GRH_GRAFFMODE);
  Tool(IDM_GRC_ZOOM);
  drive::Settle();
  const double scale = editor->timeScale, offset = editor->timeOffset;
  const std::vector<double> scales(std::begin(editor->chan_scale), std::end(editor->chan_scale));
  const std::vector<double> offsets = editor->chan_offset;
  std::vector<double> zoomedScales;
  for (const bool comeBack : {false, true}) {
    editor->timeScale = scale, editor->timeOffset = offset;
    std::ranges::copy(scales, editor->chan_scale);
    editor->chan_offset = offsets;
    const POINT press = CanvasPoint(5.2, 40), corner = CanvasPoint(8.7, 160);
    drive::MouseDown(window, press);
    drive::MouseMove(window, corner);
    const POINT release = comeBack ? POINT{press.x + 3, press.y - 3} : corner;
    if (comeBack) drive::MouseMove(window, release);
    drive::Settle();
    EXPECT_EQ(editor->dragX, corner.x) << comeBack;
    if (comeBack) drive::Screenshot(window, "graph_zoom_rectangle");
    drive::MouseUp(window, release);
    drive::Settle();
    if (comeBack) drive::Screenshot(window, "graph_zoomed");
    EXPECT_EQ(editor->dragMode, kDragNone) << comeBack;
    // Frames 5 to 9 across the canvas.
    EXPECT_NEAR(editor->canvasRect.Width() / editor->timeScale, 5, 1e-9) << comeBack;
    EXPECT_NEAR(editor->XToFrame(editor->canvasRect.left), 5, 0.5 / editor->timeScale) << comeBack;
    const std::vector<double> zoomed(std::begin(editor->chan_scale), std::end(editor->chan_scale));
    EXPECT_NE(zoomed, scales) << comeBack;
    if (comeBack)
      EXPECT_EQ(zoomed, zoomedScales);
    else
      zoomedScales = zoomed;
  }
}

// An add-keys press on a place without frames clears the key selection for good: a Shift drag from there adds to an
// empty selection, not to the one before the press.
TEST_F(GraphEditorGestureTest, AnAddKeysDragFromAnEmptyPlaceStartsFromNoSelection) {
  Tool(IDM_GRH_TRAXMODE);
  drive::Settle();
  auto root = editor->MakeRoot();
  scene().Begin();
  scene().ChangeKeySel(ToKeyChannel({TRACKER, tracker, -1, kCodePlain, kTkUPos}), std::vector<int>{20}, true);
  scene().Accept("Select keys");
  ASSERT_EQ(SelectedUKeys(), std::vector<int>{20});
  Tool(IDM_GRC_ADDKEY);
  drive::Settle();
  ASSERT_EQ(editor->yard_mode, 12);
  // Well below the last row.
  const int below = (root->endRow + 4) * kRowHeight;
  const POINT from = CanvasPoint(24, below), to = CanvasPoint(28, below + 30);
  drive::MouseDown(window, from, drive::Button::Left, drive::kShift);
  drive::MouseMove(window, {from.x + 10, from.y + 10}, drive::kShift);
  drive::MouseMove(window, to, drive::kShift);
  drive::Settle();
  ASSERT_EQ(editor->dragMode, kDragTrackAddKeys);
  drive::MouseUp(window, to, drive::Button::Left, drive::kShift);
  drive::Settle();
  EXPECT_EQ(SelectedUKeys(), std::vector<int>{});
}

// The channel colour panel shows the program's custom colours and keeps what the user leaves there.
TEST_F(GraphEditorGestureTest, TheChannelColourPanelShowsAndKeepsTheCustomColours) {
  Tool(IDM_GRH_GRAFFMODE);
  drive::Settle();
  const POINT colour = SubColumn(kTkUPos, 3);
  ASSERT_GE(colour.y, 0);
  COLORREF* customs = ApplicationCustomColors();
  customs[3] = RGB(12, 34, 56);
  COLORREF shown = 0;
  drive::WhenModal([&] {
    shown = drive::ReplaceChooserCustomColour(3, RGB(65, 43, 21));
    EXPECT_TRUE(drive::CloseModal());
  });
  drive::DoubleClick(window, colour);
  drive::Settle();
  EXPECT_EQ(shown, RGB(12, 34, 56));
  EXPECT_EQ(customs[3], RGB(65, 43, 21));
}

// The rename prompt of a double-click on a name belongs to the editor's window.
TEST_F(GraphEditorGestureTest, TheRenamePromptIsOwnedByTheEditor) {
  const POINT name = TrackerName();
  ASSERT_GE(name.y, 0);
  HWND owner = nullptr;
  std::string title;
  drive::WhenModal([&] {
    const HWND prompt = GetActiveWindow();
    title = GetWindowText(prompt);
    owner = GetParent(prompt);
    drive::Key(VK_ESCAPE);
  });
  const int steps = scene().UndoCount();
  drive::DoubleClick(window, name);
  drive::Settle();
  EXPECT_EQ(title, "Moravelle");
  EXPECT_EQ(owner, window);
  // The first press of the double-click selects; the cancelled prompt adds nothing to that.
  EXPECT_LE(scene().UndoCount(), steps + 1);
}

// A right click on the scale or offset column of a channel that is not drawn opens the menu, and resets nothing.
TEST_F(GraphEditorGestureTest, RightClicksOnTheScaleColumnsOfAHiddenChannelOpenTheMenu) {
  Tool(IDM_GRH_GRAFFMODE);
  drive::Settle();
  auto root = editor->MakeRoot();
  ChannelNode* node = root->Child(kRootActiveTrackers)->Child(0);
  node->SetSubDrawn(editor->viewIndex, kTkVPos, false);
  const int unit = node->GetSubUnit(kTkVPos), group = node->GetSubOffsetGroup(kTkVPos);
  for (const int column : {1, 2}) {
    editor->chan_scale[unit] = 2.5;
    editor->SetChanOffset(group, 0.25);
    const POINT at = SubColumn(kTkVPos, column);
    ASSERT_GE(at.y, 0);
    bool menu = false;
    drive::WhenModal([&] {
      menu = true;
      drive::Key(VK_ESCAPE);
    });
    drive::Click(window, at, drive::Button::Right);
    drive::Settle();
    drive::ForgetPendingWaits();
    EXPECT_TRUE(menu) << column;
    EXPECT_EQ(editor->chan_scale[unit], 2.5) << column;
    EXPECT_EQ(editor->ChanOffset(group), 0.25) << column;
  }
}

// The list menu's Paste item asks the channel at the menu point whether it takes the copied keys; opened where no
// channel lies, the menu shows the item as it last did (offered, before any channel has said). The canvas menu never
// offers it.
TEST_F(GraphEditorGestureTest, TheListMenuKeepsItsPasteItemWhereNoChannelLies) {
  Tool(IDM_GRH_GRAFFMODE);
  drive::Settle();
  POINT empty{-1, -1};
  {
    auto root = editor->MakeRoot();
    int sub = -1;
    const int x = editor->listOriginX + 6 * 16 + 10;
    for (int y = editor->clientH - 1; y >= 0 && empty.y < 0; --y)
      if (editor->listRect.Holds(x, y, editor->clientH) && !ChannelRowAt(*editor, *root, y, sub)) empty = {x, y};
  }
  ASSERT_GE(empty.y, 0);
  const POINT row = TrackerName();
  ASSERT_GE(row.y, 0);
  const auto pasteOffered = [&](POINT at) {
    bool offered = false;
    drive::WhenModal([&] { offered = drive::ChooseMenuItem(nullptr, {"Paste Keys"}); });
    drive::Click(window, at, drive::Button::Right);
    drive::Settle();
    drive::ForgetPendingWaits();
    return offered;
  };
  scene().Attached<XmlClipboard>().node = nullptr;
  const int steps = scene().UndoCount();
  EXPECT_TRUE(pasteOffered(empty));  // chosen, it finds no channel and does nothing
  EXPECT_EQ(scene().UndoCount(), steps);
  EXPECT_FALSE(pasteOffered(row));  // nothing copied: the tracker takes nothing
  EXPECT_FALSE(pasteOffered(empty));
  // With the tracker's U keys copied, its row takes them, and the empty list keeps offering them.
  auto root = editor->MakeRoot();
  ChannelNode* node = root->Child(kRootActiveTrackers)->Child(0);
  scene().Begin();
  SelectKeys(*editor, {{node, node->GetChannelRef(kTkUPos), {10, 20}, {}, {}}}, 0, false);
  scene().Accept("Select keys");
  Tool(IDM_GRED_COPY);
  ASSERT_TRUE(scene().Attached<XmlClipboard>().node);
  EXPECT_TRUE(pasteOffered(row));
  EXPECT_TRUE(pasteOffered(empty));
  const MenuItem* canvasPaste = FindMenuAction(GraphMenuItems(*editor, true), IDM_GRED_PASTE);
  ASSERT_TRUE(canvasPaste);
  EXPECT_FALSE(canvasPaste->enabled);
}

}  // namespace

// The perspective view's right-click menu in the real window: each command chosen with the mouse from the menu that a
// right click opens, and its result looked at.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/base/files.h"
#include "core/language/community_language.h"
#include "core/language/language.h"
#include "core/language/language_table.h"
#include "core/platform/gdi.h"
#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/ids/perspective_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/menu.h"
#include "core/platform/window.h"
#include "core/platform/windows/menu_record.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/interface_language.h"
#include "core/prefs/prefs.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_edit.h"
#include "engine/mesh/mesh_geometry.h"
#include "engine/mesh/mesh_links.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/interface_state.h"
#include "scene/items/mrvi.h"
#include "scene/items/things/thing.h"
#include "support/app/app_test.h"
#include "support/core/scoped_pref.h"
#include "support/scene/solved_scene.h"
#include "support/windows/floating_perspective.h"
#include "ui/mesh/texture_panel.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_drawing.h"
#include "ui/perspective/perspect_menu.h"
#include "ui/window/floating_windows.h"
#include "ui/window/key_map.h"
#include "ui/window/language_dialog.h"
#include "ui/window/main_window.h"
#include "ui/window/pane_kinds.h"
#include "ui/window/right_click_menu.h"
#include "widgets/paint/painter.h"

namespace {

// The view is opened at this size, and Choose works out its right-click point from it: 640 - 30
// and 400 - 30 give (610, 370), near the bottom right corner.
constexpr int kWidth = 640, kHeight = 400;

// The tests share one pattern: OpenLockedView builds a solved scene and puts a view on it, Choose
// sends one command through the real menu, and the test then reads the scene, the view or the undo
// name. Choose answers only whether the item was found and chosen, so the effect has to be checked
// separately.
class PerspectMenuWindowTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    SetPref(Pref::perModeToggleMode, 0);
  }

  /// A floating view locked to the solved camera.
  HWND OpenLockedView() {
    scene().Begin();
    MakeSolvedScene(scene());
    // The scene is accepted as a finished step before the view is launched, so the view opens on a
    // solved camera and a test's own changes come after this step in the undo list.
    scene().Accept("Solved");
    Send(IDM_LAUNCH_PERSP);
    const HWND window = PlaceFloatingPerspective(kWidth, kHeight);
    // Without a view object the lock is skipped and the handle is still returned, so callers
    // assert on what they get before using it.
    if (Perspect* view = Perspect::Of(window)) view->LockView(0);
    Redraw(window);
    return window;
  }

  /// Right-clicks the view where nothing is and chooses the menu item at the end of the labels; `shot` names a
  /// screenshot of the open menu.
  bool Choose(HWND window, const std::vector<std::string>& labels, const char* shot = nullptr) {
    // Stays false if no menu opens, so a right click that brings up nothing fails the caller's
    // check in the same way as a label that isn't found.
    bool chosen = false;
    // Has to be set up before the click: an open popup menu runs its own message loop, and the
    // item must be chosen from within that loop.
    drive::WhenModal([&] {
      if (shot) drive::Screenshot(nullptr, shot);
      chosen = drive::ChooseMenuItem(nullptr, labels);
    });
    drive::Click(window, {kWidth - 30, kHeight - 30}, drive::Button::Right);
    // Callers read the scene as soon as this method returns, so the chosen command is given time
    // to finish first.
    drive::Settle();
    return chosen;
  }

  void SelectTrackers(const std::vector<int>& trackers) {
    scene().Begin();
    // Clearing first makes the selection exactly the given list; an empty list leaves nothing
    // selected. The clearing and the selecting form one undo step.
    scene().ClearTkSelection();
    for (const int tracker : trackers) scene().SetTkSelected(tracker, true);
    scene().Accept("Select");
  }
};

// The view's menu, brought up to date, is what the command port reads before it looks at the items.
TEST_F(PerspectMenuWindowTest, TheMenuPreparedForTheCommandPortIsTheViewsOwn) {
  const HWND window = OpenLockedView();
  Perspect* view = Perspect::Of(window);
  ASSERT_TRUE(view);
  const auto asked = HMENU(SendMessage(window, WM_PREPAREVIEWMENU, 0, 0));
  ASSERT_TRUE(asked);
  // Both routes must give the same menu handle, which shows that the message brings the view's own
  // menu up to date instead of building another one.
  EXPECT_EQ(view->PrepareMenu(), asked);
  EXPECT_GT(GetMenuItemCount(asked), 0);
  // Each item shows the key the keyboard map gives its command in the view, or else in the main window.
  // A key given to the view's action of the menu's first item of one.
  const std::shared_ptr<platform::Menu> top = platform::FindMenu(asked);
  ASSERT_TRUE(top);
  std::string action;
  // The loops run on after a match; the action.empty() test is what keeps the first one found.
  for (const platform::Menu::Item& item : top->items)
    for (const KeyAction& entry : ActionTable())
      if (action.empty() && item.id > 0 && entry.id == item.id && entry.context == kKeysPerspective)
        action = entry.name;
  ASSERT_FALSE(action.empty());
  KeyboardMap& map = KeyboardMap::Instance();
  // With a key assigned here, at least one item is sure to have a shortcut, so the count of keyed
  // items at the end doesn't depend on what the factory map holds.
  ASSERT_TRUE(map.AssignKey(kKeyCtl | kKeyShift | 'K', action));
  // The menu must be prepared again to pick up the new key, and its handle must stay the same,
  // because the check below walks the handle obtained earlier.
  ASSERT_EQ(view->PrepareMenu(), asked);
  int keyed = 0;
  // A std::function rather than a plain lambda, because it calls itself for each submenu. A failed
  // ASSERT inside it leaves only the current call, not the test.
  const std::function<void(HMENU)> check = [&](HMENU menu) {
    const std::shared_ptr<platform::Menu> record = platform::FindMenu(menu);
    ASSERT_TRUE(record);
    for (const platform::Menu::Item& item : record->items) {
      if (item.submenu) {
        check(item.submenu->handle);
        continue;
      }
      if (item.id <= 0) continue;
      // The view's key wins and the main window's is the fallback. If neither is above zero,
      // std::max turns the expected key into 0, the value of an item without a shortcut.
      const int key = GetShortcutKey(item.id, kKeysPerspective) > 0 ? GetShortcutKey(item.id, kKeysPerspective)
                                                                    : GetShortcutKey(item.id, kKeysMain);
      EXPECT_EQ(item.key, std::max(key, 0)) << item.text;
      keyed += item.key != 0;
    }
  };
  check(asked);
  EXPECT_GT(keyed, 0);
  // The keyboard map is a single shared instance, so the key assigned above is taken out again for
  // whatever runs next.
  map.ResetToFactory();
}

// A floating view is one of the scene's floating windows: modal work over the main window disables it, and with
// one floating view at most the command closes the open one.
TEST_F(PerspectMenuWindowTest, AFloatingViewIsOneOfTheScenesFloatingWindows) {
  // Set before the view opens; the second launch command further down relies on it to close the
  // open view instead of adding another.
  SetPref(Pref::only1CamPer, 1);
  const HWND window = OpenLockedView();
  ASSERT_TRUE(window);
  EXPECT_TRUE(HasWindowOfClass(scene(), kPerspectClass));
  // Only the main window is disabled and enabled here, so any change in the floating view's state
  // has to come from its following the main window.
  EnableWindow(mainWindow(), false);
  EXPECT_FALSE(IsWindowEnabled(window));
  EnableWindow(mainWindow(), true);
  EXPECT_TRUE(IsWindowEnabled(window));
  Send(IDM_LAUNCH_PERSP);
  drive::Settle();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(HasWindowOfClass(scene(), kPerspectClass));
}

TEST_F(PerspectMenuWindowTest, ConvertToMeshAndAnObjectGridFromTheMenu) {
  const HWND window = OpenLockedView();
  ASSERT_TRUE(window);
  Perspect& view = *Perspect::Of(window);
  // Both counts are taken before the conversion. The mesh count also serves as the new mesh's
  // index: with 2 meshes before, the new one is number 2.
  const int trackers = int(scene().ObjTrackers(0).size());
  const int meshes = scene().Count(MESH);
  ASSERT_TRUE(Choose(window, {"Mesh Operations", "Convert to Mesh"}, "perspect_menu_mesh_operations"));
  EXPECT_EQ(UndoName(), "Convert trackers to mesh");
  ASSERT_EQ(scene().Count(MESH), meshes + 1);
  // The conversion gives one vertex for each tracker of the object, so the vertex count is
  // compared with the tracker count and not with a fixed number.
  EXPECT_EQ(scene().Count(MESH, meshes, MESH_VTX), trackers);
  Redraw(window);
  drive::Screenshot(window, "perspect_tracker_mesh");

  // With the new mesh selected the upward-facing grid is laid where the mesh stands.
  scene().Begin();
  SelectThing(scene(), MakeThing(scene(), THING_MESH, meshes).get());
  scene().Accept("Select mesh");
  ASSERT_TRUE(Choose(window, {"Grid", "Object/Mesh Grids", "Upward-Facing Object Grid"}, "perspect_menu_object_grids"));
  EXPECT_EQ(view.gridMode, GridMode::Custom);
  // This needs the custom grid laid by the step before. Making it the ground ends the custom mode,
  // hence the change from Custom to Floor.
  ASSERT_TRUE(Choose(window, {"Grid", "Make Grid the Ground"}));
  EXPECT_EQ(UndoName(), "Make grid the ground");
  EXPECT_EQ(view.gridMode, GridMode::Floor);
  Redraw(window);
  drive::Screenshot(window, "perspect_grid_ground");
}

TEST_F(PerspectMenuWindowTest, TheAlignViaLinksDialogIsWorkedWithTheMouseAndClosesOnEscape) {
  const HWND window = OpenLockedView();
  ASSERT_TRUE(window);
  const int frame = scene().CurrentFrame();
  std::vector<int> trackers;
  // Takes the first four trackers that have a solved position at this frame; the unsolved ones are
  // passed over, as their points could not be dereferenced below.
  for (const int tracker : scene().ObjTrackers(0))
    if (trackers.size() < 4 && scene().GetTkSolvedWorld(tracker, frame)) trackers.push_back(tracker);
  ASSERT_EQ(trackers.size(), 4u);
  // The trackers' points, a third as large and moved aside, linked to their trackers.
  scene().Begin();
  const int mesh = NewMesh(scene());
  MeshGeometry geometry;
  // Moving the mesh alone can't bring these vertices back; it takes a scale of 3 as well. A
  // tracker at (3, 6, 9) gives the vertex (5, 2, 5); scaled by 3 that is (15, 6, 15), and a move
  // by (-12, 0, -6) returns it to (3, 6, 9).
  for (const int tracker : trackers)
    geometry.vertices.push_back(*scene().GetTkSolvedWorld(tracker, frame) / 3 + Vector(4, 0, 2));
  geometry.faces = {Face{kAllEdges, {0, 1, 2}}, Face{kAllEdges, {0, 2, 3}}};
  SetMeshGeometry(scene(), mesh, geometry);
  scene().Put(1, MESH, mesh, MESH_SHOW);
  // Vertex i was made from tracker i, so the links have to pair them by the same index for an
  // exact fit to exist.
  for (int i = 0; i < 4; ++i) AddVLink(scene(), mesh, i, trackers[i]);
  scene().Put(mesh, SCENE, SCENE_MEDIT);
  scene().Accept("Linked mesh");
  // The dialog's choices live in a shared word that outlasts the dialog, so it is set to a known
  // start before the clicks that toggle it.
  AlignViaLinksFlags() = 0;
  // Counted after the mesh is accepted, so that the comparison after Escape covers the dialog
  // alone: leaving it that way must add no undo step.
  const int steps = scene().UndoCount();

  constexpr char kTitle[] = "Align Mesh and Trackers Using Links";
  // Registered before the menu command, since the dialog is worked while Choose is still waiting.
  // The handler must end by closing the dialog, here with Escape, for the test to go on.
  drive::WhenShown(kTitle, [](HWND dialog) {
    // The dialog and its controls take the interface colours.
    const HDC dc = GetDC(dialog);
    // The message answers with the background brush and sets the text colour in the device context
    // as it goes, so the colour can only be read afterwards, from the same context.
    EXPECT_EQ(SendMessage(dialog, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), 0),
              reinterpret_cast<LRESULT>(GetPrefBrush(UiColor::UIBackground)));
    EXPECT_EQ(GetTextColor(dc), PrefColor(UiColor::UIText));
    // An answer of 1 tells Windows that the dialog has erased its own background, so the default
    // colour isn't painted over it.
    EXPECT_EQ(SendMessage(dialog, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), 1);
    ReleaseDC(dialog, dc);
    drive::Screenshot(dialog, "perspect_align_via_links");
    drive::Key(VK_ESCAPE);
  });
  ASSERT_TRUE(Choose(window, {"Linking", "Align Via Links dialog"}, "perspect_menu_linking"));
  EXPECT_FALSE(drive::FindTopLevel(kTitle));
  EXPECT_EQ(scene().UndoCount(), steps);

  drive::WhenShown(kTitle, [](HWND dialog) {
    // Uniform scaling must be turned on for this fit, because the mesh was built at a third of the
    // trackers' size and the flags were cleared above.
    drive::Click(GetDlgItem(dialog, IDC_ALIGNLK_UNIFORM));
    drive::Settle();
    drive::Screenshot(dialog, "perspect_align_via_links_uniform");
    drive::Click(GetDlgItem(dialog, IDOK));
  });
  ASSERT_TRUE(Choose(window, {"Linking", "Align Via Links dialog"}));
  EXPECT_EQ(UndoName(), "Align Via Links dialog");
  for (int i = 0; i < 4; ++i)
    EXPECT_LT(Distance(GetVertexWorld(scene(), mesh, i, frame), *scene().GetTkSolvedWorld(trackers[i], frame)), 1e-6)
        << i;
  Redraw(window);
  drive::Screenshot(window, "perspect_aligned_mesh");

  // The trackers with links flash in the view.
  // The flash's highlighted phase lasts three ticks of 125 ms, which the menu's own closing or a slow redraw may
  // outlast: it is watched for from before the menu opens.
  drive::Watch flashOn([&] { return WindowState(scene()).flashState == 1; });
  ASSERT_TRUE(Choose(window, {"Linking", "Show trackers with links"}));
  // The list is compared in order as well as in content: it has to follow the order in which the
  // vertices were linked.
  EXPECT_EQ(WindowState(scene()).flashTrackers, trackers);
  ASSERT_TRUE(flashOn.WaitUntilSeen());
  Redraw(window);
  drive::Screenshot(window, "perspect_linked_trackers_flash");
}

// Axis scaling needs uniform scaling and is cleared by aligning the world; Escape puts the word back.
TEST_F(PerspectMenuWindowTest, TheAlignViaLinksChoicesShowOnlyWhatTheFitDoes) {
  const HWND window = OpenLockedView();
  ASSERT_TRUE(window);
  AlignViaLinksFlags() = 0;
  constexpr char kTitle[] = "Align Mesh and Trackers Using Links";
  drive::WhenShown(kTitle, [](HWND dialog) {
    // Each click is left to settle before the flags or check marks are read, since the assertions
    // that follow look at its result at once.
    const auto clicked = [&](int id) {
      drive::Click(GetDlgItem(dialog, id));
      drive::Settle();
    };
    const auto checked = [&](int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; };
    // Nonuniform is clicked while uniform is off, so the click has to leave both the flag word and
    // the check mark unchanged.
    clicked(IDC_ALIGNLK_NONUNIFORM);
    EXPECT_EQ(AlignViaLinksFlags(), 0);
    EXPECT_FALSE(checked(IDC_ALIGNLK_NONUNIFORM));
    clicked(IDC_ALIGNLK_UNIFORM);
    clicked(IDC_ALIGNLK_NONUNIFORM);
    EXPECT_EQ(AlignViaLinksFlags(), 1 | 2);
    EXPECT_TRUE(checked(IDC_ALIGNLK_NONUNIFORM));
    EXPECT_TRUE(checked(IDC_ALIGNLK_UNIFORM));
    // Turns 1 | 2 into 1 | 8: the nonuniform bit goes and the uniform bit stays. The mesh choice
    // loses its check without having a bit of its own in the word.
    clicked(IDC_ALIGNLK_WORLD);
    EXPECT_EQ(AlignViaLinksFlags(), 1 | 8);
    EXPECT_FALSE(checked(IDC_ALIGNLK_NONUNIFORM));
    EXPECT_FALSE(checked(IDC_ALIGNLK_MESH));
    clicked(IDC_ALIGNLK_CONSTRAIN);
    clicked(IDC_ALIGNLK_MESH);
    // The two clicks take the word from 9 to 5: the 8 set by the world choice is gone and 4 has
    // come in. Nonuniform stays off, so going back to the mesh doesn't restore what the world
    // choice cleared.
    EXPECT_EQ(AlignViaLinksFlags(), 1 | 4);
    EXPECT_FALSE(checked(IDC_ALIGNLK_NONUNIFORM));
    EXPECT_TRUE(checked(IDC_ALIGNLK_CONSTRAIN));
    EXPECT_TRUE(checked(IDC_ALIGNLK_MESH));
    // Allowed again now that the world choice is off and uniform is still on; the word goes from 5
    // to 7.
    clicked(IDC_ALIGNLK_NONUNIFORM);
    EXPECT_EQ(AlignViaLinksFlags(), 1 | 2 | 4);
    drive::Screenshot(dialog, "perspect_align_via_links_axis_scaling");
    drive::Key(VK_ESCAPE);
  });
  ASSERT_TRUE(Choose(window, {"Linking", "Align Via Links dialog"}));
  EXPECT_FALSE(drive::FindTopLevel(kTitle));
  // The clicks wrote to the shared word as they were made, which the checks inside the dialog read
  // directly. Escape therefore has to bring back the value from before the dialog opened, 0 and
  // not the last 7.
  EXPECT_EQ(AlignViaLinksFlags(), 0) << "Escape puts the word back";
  AlignViaLinksFlags() = 1;
}

TEST_F(PerspectMenuWindowTest, PunchAndFrozenProjectionFromTheMenu) {
  const HWND window = OpenLockedView();
  ASSERT_TRUE(window);
  Perspect& view = *Perspect::Of(window);
  const int frame = scene().CurrentFrame();
  // -1 means none found yet, which also makes the loop keep the first solved tracker; the
  // assertion below stops the test if there is none.
  int tracker = -1;
  for (const int t : scene().ObjTrackers(0))
    if (tracker < 0 && scene().GetTkSolvedWorld(t, frame)) tracker = t;
  ASSERT_GE(tracker, 0);
  const Vector p = *scene().GetTkSolvedWorld(tracker, frame);
  // A card through the tracker, square to the camera's line of sight.
  Transform camera;
  scene().GetObjTransform(0, frame, camera);
  const Vector ray = Normalized(p - camera.t);
  // Two unit vectors at right angles to the ray and to each other span the card. The first cross
  // product needs a ray that doesn't run straight along Z, or it would have no length to
  // normalize.
  const Vector u = Normalized(Cross(ray, {0, 0, 1})), v = Cross(ray, u);
  // The half side grows with the distance, so the card looks equally large wherever the tracker
  // lies: at a distance of 100 it is 5, giving a card 10 across.
  const double s = 0.05 * Distance(p, camera.t);
  scene().Begin();
  const int mesh = NewMesh(scene());
  MeshGeometry geometry;
  // The corners run round the card with the tracker at its middle. That is also the midpoint of
  // the diagonal from 0 to 2 shared by both faces, so the punch lands on an edge and not inside
  // one triangle.
  geometry.vertices = {p - u * s - v * s, p + u * s - v * s, p + u * s + v * s, p - u * s + v * s};
  geometry.faces = {Face{kAllEdges, {0, 1, 2}}, Face{kAllEdges, {0, 2, 3}}};
  SetMeshGeometry(scene(), mesh, geometry);
  scene().Put(1, MESH, mesh, MESH_SHOW);
  scene().Put(1, MESH, mesh, MESH_BACKF);
  scene().Put(mesh, SCENE, SCENE_MEDIT);
  scene().Accept("Card");
  // The punch command works on the selected trackers, so exactly one is selected and exactly one
  // vertex is expected to be added.
  SelectTrackers({tracker});

  ASSERT_TRUE(Choose(window, {"Mesh Operations", "Punch in Trackers"}));
  EXPECT_EQ(UndoName(), "Punch trackers into mesh");
  // Four corners and the punched tracker. The new vertex comes last, at index 4, and must lie on
  // the tracker's solved point.
  ASSERT_EQ(scene().Count(MESH, mesh, MESH_VTX), 5);
  EXPECT_LT(Distance(GetVertexWorld(scene(), mesh, 4, frame), p), 1e-9);
  Redraw(window);
  drive::Screenshot(window, "perspect_punched_card");

  // The frame is frozen first because the projection is made from the frozen view; the mesh is
  // then checked to have recorded that same frame.
  ASSERT_TRUE(Choose(window, {"View", "Freeze on this frame"}));
  ASSERT_TRUE(Choose(window, {"Texturing", "Frozen Front Projection"}, "perspect_menu_texturing"));
  EXPECT_EQ(UndoName(), "Frozen front project to mesh");
  EXPECT_EQ(scene().Get<int>(MESH, mesh, MESH_TXFRM), view.frozenFrame);
  // One texture coordinate for each vertex, the punched one included.
  EXPECT_EQ(scene().Count(MESH, mesh, MESH_TEXC), 5);
}

}  // namespace

namespace {

TEST_F(PerspectMenuWindowTest, EachSwitchOfTheMenuIsChosenWithTheMouseAndShowsChecked) {
  const HWND window = OpenLockedView();
  ASSERT_TRUE(window);
  Perspect& view = *Perspect::Of(window);
  MrvI& s = scene();
  // Remembered so that the switch is judged by its having changed, whatever value the scene
  // started with.
  const int wholeMeshes = s.whole_affects_meshes;
  // Each case pairs a menu path with a test of the state it should leave. They share one view and
  // run in order, so a later choice can replace an earlier one: "Affect whole scene" takes the
  // place of "Affect whole path".
  struct Case {
    std::vector<std::string> path;
    std::function<bool()> done;
  } cases[] = {
      {{"View", "Affect whole path"}, [&] { return s.affect_whole == 1; }},
      {{"View", "Affect whole scene"}, [&] { return s.affect_whole == 2; }},
      {{"View", "Whole affects meshes"}, [&] { return s.whole_affects_meshes != wholeMeshes; }},
      {{"View", "Local-coordinate handles"}, [&] { return s.local_handles != 0; }},
      {{"View", "Treat wireframes as solid"}, [] { return PrefBool(Pref::hitWireSolid); }},
      {{"View", "Show bones"}, [&] { return !view.display.bones; }},
      {{"View", "Isolate object layer"}, [&] { return view.display.isolateLayer; }},
      {{"View", "Color isolation"}, [&] { return view.display.isolateRgb; }},
      {{"View", "Lit wireframes"}, [&] { return !view.display.litWireframes; }},
      {{"View", "Occluded wireframes"}, [&] { return view.display.occludedWireframes; }},
      {{"View", "RotoMask"}, [&] { return view.display.rotoMask; }},
      {{"View", "Show Object Paths", "Show all paths"}, [&] { return s.show_path == 1; }},
      {{"View", "Time Burn-in", "Timecode"},
       [&] { return s.burnin_mode == 3 && (s.burnin_when & BURNIN_PERSPECTIVE); }},
      {{"View", "Time Burn-in", "In Both"},
       [&] {
         // Both bits have to be set. The timecode case before it already requires the perspective
         // bit, so testing for either one would pass without this item doing anything.
         return (s.burnin_when & (BURNIN_PERSPECTIVE | BURNIN_PREVIEW)) == (BURNIN_PERSPECTIVE | BURNIN_PREVIEW);
       }},
      {{"Grid", "Camera Grid"}, [&] { return view.gridMode == GridMode::Camera; }},
      {{"Grid", "Return to custom grid"}, [&] { return view.gridMode == GridMode::Custom; }},
      {{"GeoHTracking", "Edit Pivots"}, [&] { return s.edit_pivots != 0; }},
      {{"GeoHTracking", "Lock Children"}, [&] { return s.lock_children != 0; }},
      {{"Texturing", "Open Texture Panel"}, [] { return TexturePanel() != nullptr; }},
  };
  for (const Case& c : cases) {
    // A failure here doesn't stop the loop, so the other switches are still tried, and the item's
    // label tells which one failed.
    EXPECT_TRUE(Choose(window, c.path)) << c.path.back();
    EXPECT_TRUE(c.done()) << c.path.back();
  }
  // The menu shows them checked.
  const MenuItems menu = PerspectMenu(view);
  const auto find = [&](const std::string& text) {
    // Searches depth first, each item before its submenu, and gives null when the text is nowhere
    // in the tree.
    const std::function<const MenuItem*(const MenuItems&)> walk = [&](const MenuItems& items) -> const MenuItem* {
      for (const MenuItem& item : items) {
        if (item.text == text) return &item;
        if (const MenuItem* inside = walk(item.submenu)) return inside;
      }
      return nullptr;
    };
    return walk(menu);
  };
  // Only choices that are still in force are listed; "Camera Grid", for one, was replaced by the
  // custom grid and would no longer be checked.
  for (const char* text : {"Affect whole scene", "Isolate object layer", "Occluded wireframes", "Timecode", "In Both",
                           "Return to custom grid", "Show all paths"}) {
    const MenuItem* item = find(text);
    ASSERT_TRUE(item) << text;
    EXPECT_TRUE(item->checked) << text;
  }
  // The grid modes' items, for a view with its menu; past the last mode there is none.
  EXPECT_EQ(view.GridModeMenuId(GridMode::Custom), IDM_PERSP_CUSTGRID);
  EXPECT_EQ(view.GridModeMenuId(GridMode::LeftSide), IDM_PERSP_LEFTGRID);
  EXPECT_EQ(view.GridModeMenuId(GridMode(kGridModeCount)), 0);
  Redraw(window);
  drive::Screenshot(window, "perspect_menu_switches");
}

// The right-click menu's "Perspect" popup is the view's menu as laid out, nested: the interface language lists its
// submenu titles and their items under the submenus' paths, the translation templates write them so, and the menu
// the view shows has the same items in the same places.
TEST_F(PerspectMenuWindowTest, TheRightClickMenusPerspectPopupHoldsTheMenuWithItsSubmenus) {
  const HMENU rightClick = MakeRightClickMenu();
  // The language table is filled from these two menus, so this must come before the entries are
  // read and the templates are written.
  StartLanguages(GetMenu(mainWindow()), rightClick);
  const HMENU popup = GetSubMenu(rightClick, 0);
  ASSERT_EQ(GetMenuItemText(rightClick, 0, true), "Perspect");
  // The top level as the menu lists it: ten submenus, four separators (-), 26 places.
  const std::vector<std::string> top = {"No Change",
                                        "Frame On Selected",
                                        "Frame All",
                                        "Frame Exportable",
                                        "Look From...>",
                                        "Pan To Follow",
                                        "View>",
                                        "Toolbars>",
                                        "-",
                                        "Navigate",
                                        "Other Modes>",
                                        "-",
                                        "Set as Edit Mesh",
                                        "Clear Edit Mesh",
                                        "Create mesh object",
                                        "Creation Object>",
                                        "Mesh Operations>",
                                        "Texturing>",
                                        "GeoHTracking>",
                                        "Linking>",
                                        "Grid>",
                                        "Preview Movie",
                                        "-",
                                        "Lock to Current Cam.",
                                        "Stay Locked to Host",
                                        "-"};
  const auto listed = [](HMENU menu) {
    std::vector<std::string> items;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
      // GetMenuItemID answers -1 for an item that opens a submenu, so the submenu test has to come
      // first or every submenu title would be listed as a separator.
      const bool separator = !GetSubMenu(menu, i) && GetMenuItemID(menu, i) <= 0;
      items.push_back(separator ? "-" : GetMenuItemText(menu, i, true) + (GetSubMenu(menu, i) ? ">" : ""));
    }
    return items;
  };
  EXPECT_EQ(listed(popup), top);
  // Submenus within submenus, with their separators: View's paths and burn-in, and the object grids under Grid.
  const HMENU view = GetSubMenu(popup, 6), grid = GetSubMenu(popup, 20);
  // Places are counted from 0 with separators included, so View is 6 and Grid is 20 in the list
  // above. A new item higher up shifts these numbers and the ones used below.
  ASSERT_TRUE(view && grid);
  EXPECT_EQ(GetMenuItemCount(view), 45);
  EXPECT_EQ(listed(GetSubMenu(view, 37)),
            (std::vector<std::string>{"Show no paths", "Show all paths", "Show selected object path",
                                      "Show selected and child paths", "-", "Show keys on seed paths",
                                      "Use object color for path"}));
  EXPECT_EQ(GetMenuItemText(view, 38, true), "Time Burn-in");
  EXPECT_EQ(GetMenuItemCount(GetSubMenu(view, 38)), 9);
  EXPECT_EQ(GetMenuItemText(grid, 12, true), "Object/Mesh Grids");
  EXPECT_EQ(GetMenuItemCount(GetSubMenu(grid, 12)), 6);
  EXPECT_EQ(listed(GetSubMenu(popup, 7)),
            (std::vector<std::string>{"-", "Save as defaults", "Restore to defaults", "Restore to factory"}));
  EXPECT_EQ(GetMenuItemCount(GetSubMenu(popup, 15)), 14);

  // The language table: each submenu title under its parent's path, keyed by its title, and the items under theirs.
  const std::string root = "moravelle_right-click_menu.Perspect";
  const std::pair<std::string, const char*> titles[] = {{root, "Look From..."},
                                                        {root, "View"},
                                                        {root, "Toolbars"},
                                                        {root, "Other Modes"},
                                                        {root, "Creation Object"},
                                                        {root, "Mesh Operations"},
                                                        {root, "Texturing"},
                                                        {root, "GeoHTracking"},
                                                        {root, "Linking"},
                                                        {root, "Grid"},
                                                        {root + ".View", "Show Object Paths"},
                                                        {root + ".View", "Time Burn-in"},
                                                        {root + ".Grid", "Object/Mesh Grids"}};
  const std::vector<LanguageEntry>& entries = InterfaceLanguage().Entries();
  const auto holds = [&](const std::string& owner, int key, const std::string& english) {
    return std::ranges::any_of(entries, [&](const LanguageEntry& entry) {
      return entry.ownerName == owner && entry.key == key && entry.english == english;
    });
  };
  // A submenu title has no command id, so the hash of its English text stands in as its key; the
  // items inside are looked up by their command ids.
  for (const auto& [owner, title] : titles) EXPECT_TRUE(holds(owner, LanguageHash(title), title)) << title;
  EXPECT_TRUE(holds(root + ".Grid.Object/Mesh Grids", IDM_PERSP_GOBRTWD, "Rightward-Facing Object Grid"));
  EXPECT_TRUE(holds(root + ".View.Time Burn-in", IDM_PERSP_BURN_NEVER, "In Nowhere"));
  EXPECT_TRUE(holds(root + ".GeoHTracking", IDM_PERSP_JEOCLRPAINT, "Clear GeoH Painting"));
  EXPECT_TRUE(holds(root, IDM_PERSP_LOCK2HOST, "Stay Locked to Host"));
  // The same item was found under its submenu's path above; here it must be absent from the top
  // level, so a flattened menu would fail.
  EXPECT_FALSE(holds(root, IDM_PERSP_GOBRTWD, "Rightward-Facing Object Grid"));

  // The tooltip-language template writes each text under its path's hash; the community template lists the titles.
  const std::string csv = folder.Path() + "/template.csv";
  ASSERT_TRUE(WriteTranslationTemplate(csv));
  // A file that can't be read becomes an empty text, so the searches below fail instead of the
  // test reading a missing value.
  const std::string written = ReadWholeFile(csv).value_or("");
  const auto line = [](const std::string& owner, int key, const char* text) {
    // Builds a whole row, from the owner's hash to the line end, so a match ties the text to its
    // path and key and not just to its presence somewhere in the file.
    return std::to_string(LanguageHash(owner)) + "," + std::to_string(key) + ",\"" + text + "\"\n";
  };
  EXPECT_NE(written.find(line(root + ".Grid", LanguageHash("Object/Mesh Grids"), "Object/Mesh Grids")),
            std::string::npos);
  EXPECT_NE(written.find(line(root + ".Grid.Object/Mesh Grids", IDM_PERSP_GOBFWD, "Forward-Facing Object Grid")),
            std::string::npos);
  EXPECT_NE(written.find(line(root + ".View.Show Object Paths", IDM_VIEW_NOPATH, "Show no paths")), std::string::npos);
  const std::string xml = folder.Path() + "/Klingon.xml";
  ASSERT_TRUE(WriteCommunityTemplate(xml, "Klingon", GetMenu(mainWindow()), rightClick));
  const auto language = CtpLanguage::ReadFile(xml);
  ASSERT_TRUE(language);
  for (const auto& [owner, title] : titles)
    EXPECT_TRUE(std::ranges::any_of(language->menuItems, [&](const CtpMenuItem& item) {
      // Titles are recognised by an id of 0 together with their text, since an ordinary item of
      // the same name would carry its command id.
      return item.id == 0 && item.from == title;
    })) << title;

  // The menu the view shows: the same top level, then the lock list; chosen with the mouse from a nested submenu.
  const HWND window = OpenLockedView();
  ASSERT_TRUE(window);
  Perspect& shown = *Perspect::Of(window);
  const MenuItems menu = PerspectMenu(shown);
  // Strictly more, because the view's own menu goes on with the lock list after the fixed places;
  // only those fixed places are compared.
  ASSERT_GT(menu.size(), top.size());
  for (size_t i = 0; i < top.size(); ++i) {
    const MenuItem& item = menu[i];
    // Writes each item in the notation of the expected list: "-" for one with neither text nor
    // submenu, and ">" after a title that opens a submenu.
    const std::string text =
        item.text.empty() && item.submenu.empty() ? "-" : item.text + (item.submenu.empty() ? "" : ">");
    EXPECT_EQ(text, top[i]) << i;
  }
  EXPECT_TRUE(Choose(window, {"View", "Show Object Paths", "Show selected object path"}, "perspect_menu_nested"));
  EXPECT_EQ(scene().show_path, 2);
  EXPECT_TRUE(Choose(window, {"View", "Time Burn-in", "Timestamp"}));
  EXPECT_EQ(scene().burnin_mode, 2);
}

// The items the view passes on to the main window end as the view's own commands do, with the repaint that clears
// what the menu left.
TEST_F(PerspectMenuWindowTest, MainWindowItemsEndWithTheViewsMenuGhostRepaint) {
  const HWND window = OpenLockedView();
  ASSERT_TRUE(window);
  const ScopedPref ghosts(Pref::menughost, 1);
  struct Case {
    std::vector<std::string> path;
    std::function<bool()> on;
  } cases[] = {
      {{"View", "Show 3-D Seeds"}, [&] { return (scene().view_flags & VIEW_SEEDS) != 0; }},
      {{"View", "Show 3-D Points"}, [&] { return (scene().view_flags & VIEW_POINTS) != 0; }},
      {{"View", "Show Object Paths", "Show selected object path"}, [&] { return scene().show_path == 2; }},
  };
  // The repaint's timer is counted as the view gets it: on a busy machine it can come before the menu's loop is done.
  static int ghostTicks = 0;
  // Static because a window procedure can't carry captures: the counting lambda must capture
  // nothing to convert to a plain function pointer, and so reaches both variables this way.
  static WNDPROC original = nullptr;
  // A static keeps its value if the test is run again in the same process, so the count is started
  // afresh.
  ghostTicks = 0;
  original = reinterpret_cast<WNDPROC>(GetWindowLongPtr(window, GWLP_WNDPROC));
  const auto counting = [](HWND to, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    // The tick is only counted and then passed on with everything else, so the view still does its
    // repaint and the test doesn't alter what it observes.
    if (message == WM_TIMER && wParam == kMenuGhostTimer) ++ghostTicks;
    return CallWindowProc(original, to, message, wParam, lParam);
  };
  // The original procedure has to be stored before this call, since messages go through the
  // counting one from here on and it forwards to the stored pointer.
  SetWindowLongPtr(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+counting));
  for (const Case& c : cases) {
    // Stops a repaint timer still running from the case before, so that the tick waited for below
    // belongs to this choice.
    KillTimer(window, kMenuGhostTimer);
    const int ticks = ghostTicks;
    // The scene's state before the choice is kept because the first two items toggle a flag whose
    // starting value isn't assumed; what counts is that it changes.
    const bool before = c.on();
    EXPECT_TRUE(Choose(window, c.path)) << c.path.back();
    EXPECT_NE(c.on(), before) << c.path.back();
    EXPECT_TRUE(drive::WaitUntil([&] { return ghostTicks > ticks; })) << c.path.back();  // the repaint came
  }
  // The original procedure goes back before the test ends, so the window no longer depends on the
  // counting one while it is closed.
  SetWindowLongPtr(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
}

}  // namespace

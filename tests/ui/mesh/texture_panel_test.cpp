/*
 * Drives the texture panel as a user would, with clicks and window messages, and checks the scene
 * attributes, undo steps, control states and pixels that follow. The fixture opens a small
 * synthetic shot with a known camera and adds one selected wall mesh, so a test starts with
 * something to extract. The tests change the scene between Begin and Accept, then open the panel
 * by its menu command. Input that is handled through the message loop is followed by Settle before
 * results are read, while SendMessage and the direct refresh calls have finished when they return.
 * Handlers for dialogs are armed before the click that raises them.
 */
#include <gtest/gtest.h>

#include "widgets/toolkit_host.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/base/files.h"
#include "core/base/progress.h"
#include "core/os/assertion.h"
#include "core/platform/ids/texture_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "engine/frames/open_shot.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_geometry.h"
#include "engine/texture/texture_extraction.h"
#include "scene/db/bin_key.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/interface_state.h"
#include "scene/project/project_hooks.h"
#include "support/app/app_test.h"
#include "support/core/shot_renderer.h"
#include "support/windows/window_driver.h"
#include "ui/camera/cam_view.h"
#include "ui/mesh/texture_panel.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/progress_bar.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"

namespace {

class TexturePanelTest : public AppTest {
 protected:
  // A failed ASSERT here keeps the test body from running, so the tests can rely on the shot, the
  // camera path and the wall being there.
  void SetUp() override {
    AppTest::SetUp();
    ASSERT_TRUE(CreateDirectories(folder.Path() + "/shot"));
    ASSERT_TRUE(OpenShot(scene(), 0, footage.WriteSequence(folder.Path() + "/shot")));
    scene().Begin();
    // Each of the 24 frames, 0 to 23, gets its true pose and field of view from the synthetic
    // footage, so extraction has a solved camera without a solver being run.
    for (int frame = 0; frame < footage.Options().frames; ++frame) {
      const synth::Pose pose = footage.CameraAt(frame);
      const auto v = [](synth::Vec3 p) { return Vector(p.x, p.y, p.z); };
      scene().SetObjTransform(
          0, frame, {Transform::FromRows(v(pose.right), v(pose.up), v(pose.back), v(pose.position))}, PATH_SOLVED);
      scene().SetObjSolvedFOV(0, frame, Radians(footage.FovAt(frame)), KEY_KEYED);
    }
    // A wall across the view behind the courtyard's boxes, its texture coordinates spanning it.
    MeshGeometry wall;
    // The wall is 30 units wide and 12 high in the plane z = -16.9. The order is bottom left,
    // bottom right, top right, top left, and both the texture coordinates and the faces depend on
    // it.
    wall.vertices = {{-15, 0, -16.9}, {15, 0, -16.9}, {15, 12, -16.9}, {-15, 12, -16.9}};
    wall.texCos = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Two triangles share the diagonal from corner 0 to corner 2. Both wind counter-clockwise seen
    // from the +z side, so their normals agree; reversing one would turn half of the wall the
    // other way.
    wall.faces = {{kAllEdges, {0, 1, 2}}, {kAllEdges, {0, 2, 3}}};
    mesh = NewMesh(scene());
    SetMeshGeometry(scene(), mesh, wall);
    scene().PutS("Wall", MESH, mesh, MESH_NAME);
    // Only the name is set here. The image itself is not written by the fixture, which is why
    // finding the file after a run shows that the run saved it.
    scene().PutS(folder.File("wall.png"), MESH, mesh, MESH_TXTR_FNAME);
    SelectMesh(scene(), mesh);
    scene().Accept("Wall");
  }

  // The menu command is a toggle: sent while the panel is open, it closes it. Call this only while
  // the panel is closed, and check the handle before using it.
  HWND OpenTexturePanel() {
    Send(IDM_LAUNCH_TEXTURE);
    drive::Settle();
    return TexturePanel();
  }

  synth::Shot footage{{.width = 320, .height = 180, .frames = 24}};
  // The wall's index in the scene, valid once SetUp has created the mesh.
  int mesh = -1;
};

TEST_F(TexturePanelTest, RunExtractsTheSelectedMeshBehindAProgressBarAsOneStep) {
  const HWND panel = OpenTexturePanel();
  ASSERT_TRUE(panel);
  // Nothing has been extracted yet, so there is nothing to save; the same button is checked again
  // after the run, when it must be on.
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(panel, IDC_TXTR_SAVE)));
  drive::Click(GetDlgItem(panel, IDC_TXTR_CREATE));
  drive::Settle();
  EXPECT_EQ(scene().Get<int>(MESH, mesh, MESH_TXTR_CREATE), 1);
  // Switching Create on also assigns a shot to the mesh, here shot 0, the one the fixture opened.
  EXPECT_EQ(scene().Get<int>(MESH, mesh, MESH_TXTR_SHOT), 0);
  Boxer::Find(panel, IDC_TXTR_XRESOL)->SetCurrentIndex(Boxer::Find(panel, IDC_TXTR_XRESOL)->FindText("256"));
  // SendMessage returns only after the panel has handled the notification, so the stored size can
  // be read on the next line without settling.
  SendMessage(panel, WM_COMMAND, MAKEWPARAM(IDC_TXTR_XRESOL, CBN_SELCHANGE), 0);
  EXPECT_EQ(scene().Get<int>(MESH, mesh, MESH_TXTR_XRES), 256);
  // A typed size that the list lacks is stored and shown as it is; one that is no size is refused.
  Boxer* height = Boxer::Find(panel, IDC_TXTR_YRESOL);
  height->text = "1000";
  SendMessage(panel, WM_COMMAND, MAKEWPARAM(IDC_TXTR_YRESOL, CBN_EDITCHANGE), 0);
  EXPECT_EQ(scene().Get<int>(MESH, mesh, MESH_TXTR_YRES), 1000);
  EXPECT_EQ(height->text, "1000");
  // The refusal shows in the stored value: it stays at the 1000 entered just before.
  height->text = "-3";
  SendMessage(panel, WM_COMMAND, MAKEWPARAM(IDC_TXTR_YRESOL, CBN_EDITCHANGE), 0);
  EXPECT_EQ(scene().Get<int>(MESH, mesh, MESH_TXTR_YRES), 1000);
  // The height goes back to a listed size. Together with the width of 256 it fixes the amount of
  // data expected after the run.
  height->SetCurrentIndex(height->FindText("1024"));
  SendMessage(panel, WM_COMMAND, MAKEWPARAM(IDC_TXTR_YRESOL, CBN_SELCHANGE), 0);
  EXPECT_EQ(scene().Get<int>(MESH, mesh, MESH_TXTR_YRES), 1024);
  drive::Screenshot(panel, "texture_panel");

  int shown = 0;
  // Armed before Run is clicked, because the progress dialog exists only while the extraction is
  // going on. The counter then shows that it appeared exactly once.
  drive::WhenShown("Wall: Texture extraction in progress", [&](HWND dialog) {
    ++shown;
    EXPECT_TRUE(Widget::Find<ProgressBar>(dialog, IDC_TXTR_PROGRESS));
    drive::Screenshot(nullptr, "texture_extraction_progress");
  });
  drive::Click(GetDlgItem(panel, IDC_TXTR_RUN));
  // The end of the run is recognised by its data arriving, not by the click returning.
  ASSERT_TRUE(drive::WaitUntil([&] { return !scene().Array<float>(DT_TEXTURE, MESH, mesh, MESH_TXTR_DATA).empty(); }));
  drive::Settle();
  EXPECT_EQ(shown, 1);
  // Four floats for each texel: 256 * 1024 * 4 = 1,048,576 values.
  EXPECT_EQ(scene().Array<float>(DT_TEXTURE, MESH, mesh, MESH_TXTR_DATA).size(), size_t(256) * 1024 * 4);
  EXPECT_TRUE(FileExists(folder.File("wall.png")));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(panel, IDC_TXTR_SAVE)));
  std::string step;
  ASSERT_TRUE(scene().UndoName(step));
  EXPECT_EQ(step, "Run selected textures");
  // A single undo has to empty the data again, which shows that the run didn't spread over several
  // steps.
  scene().Undo();
  EXPECT_TRUE(scene().Array<float>(DT_TEXTURE, MESH, mesh, MESH_TXTR_DATA).empty());
}

TEST_F(TexturePanelTest, RunRefusesAMeshThatIsNotSetToCreateAndNamesIt) {
  // Counted before the panel opens, so that a step left by opening it would be noticed as well as
  // one left by the redraw.
  const int steps = scene().UndoCount();
  const HWND panel = OpenTexturePanel();
  ASSERT_TRUE(panel);
  scene().RedrawAll();
  drive::Settle();
  EXPECT_EQ(scene().UndoCount(), steps) << "showing the selection changes nothing";
  std::string text;
  // Armed before the click, since a modal box holds up its caller until it is answered. The text
  // is read first because pressing the button closes the box.
  drive::WhenModal([&] {
    text = drive::MessageBoxText();
    drive::PressMessageBoxButton("OK");
  });
  drive::Click(GetDlgItem(panel, IDC_TXTR_RUN));
  drive::Settle();
  EXPECT_NE(text.find("must be set to create a texture"), std::string::npos) << text;
  EXPECT_TRUE(scene().Array<float>(DT_TEXTURE, MESH, mesh, MESH_TXTR_DATA).empty());
}

// Each refresh sets its one control from the selection: disabled and empty without one, the shared value, or the mixed
// state; asked for a control of another kind it stops as the programming error it is.
TEST_F(TexturePanelTest, EachRefreshSetsItsControlFromTheSelectedMeshes) {
  // The menu command is counted as the texture editor's launch.
  std::vector<std::string> records;
  GetProjectHooks().writeUsageRecord = [&](const std::string& name, const ProjectHooks::Properties&) {
    records.push_back(name);
  };
  const HWND panel = OpenTexturePanel();
  // The hook outlives this test but holds a reference to the local list, so it is removed before
  // the ASSERT below, which could leave the function early.
  GetProjectHooks().writeUsageRecord = nullptr;
  ASSERT_TRUE(panel);
  EXPECT_EQ(std::ranges::count(records, "LaunchTextureEditor"), 1);
  scene().Begin();
  const int second = NewMesh(scene());
  // The two meshes differ in width, 512 against 777, but share the tilt limit 0.25. Selecting both
  // therefore gives a mixed resolution box and a spinner with a value from the same selection.
  scene().Put(512, MESH, mesh, MESH_TXTR_XRES);
  scene().Put(777, MESH, second, MESH_TXTR_XRES);
  scene().Put(0.25, MESH, mesh, MESH_TILTLIMIT);
  scene().Put(0.25, MESH, second, MESH_TILTLIMIT);
  scene().Accept("Second");
  // Replaces the whole selection as one step, then calls the three refreshes directly, so the
  // controls can be read straight afterwards.
  const auto show = [&](std::vector<int> meshes) {
    scene().Begin();
    scene().PutList(meshes, SCENE, SCENE_SELMESH);
    scene().Accept("select");
    RefreshPanelResolution(scene(), panel, IDC_TXTR_XRESOL);
    RefreshPanelSpinner(scene(), panel, IDC_TXTR_TILTSPN);
    RefreshPanelCheckBox(scene(), panel, IDC_TXTR_CREATE);
  };
  Boxer* x = Boxer::Find(panel, IDC_TXTR_XRESOL);
  Spinner* tilt = Spinner::Find(panel, IDC_TXTR_TILTSPN);
  show({});
  EXPECT_FALSE(IsWindowEnabled(x->window));
  EXPECT_TRUE(tilt->blank);
  // With no selection the check box takes the same third state that it has for meshes that differ.
  EXPECT_EQ(IsDlgButtonChecked(panel, IDC_TXTR_CREATE), BST_INDETERMINATE);
  show({second});
  EXPECT_TRUE(IsWindowEnabled(x->window));
  EXPECT_EQ(x->text, "777") << "a size that the list lacks shows as its number";
  show({mesh, second});
  // 512 and 777 have no common entry, so no list item is current.
  EXPECT_EQ(x->current, -1);
  EXPECT_FALSE(tilt->blank);
  EXPECT_DOUBLE_EQ(tilt->Value(), 0.25);
  // A failed assertion now throws, which lets EXPECT_THROW catch it. The previous handler is put
  // back at the end, and EXPECT_THROW doesn't leave the function when it fails, so that line is
  // reached.
  const AssertHandler previous = SetAssertHandler([](const std::string& text) { throw std::runtime_error(text); });
  // The id belongs to a check box, and the one on the next line to a spinner, so neither refresh
  // finds the kind of control it works on.
  EXPECT_THROW(RefreshPanelSpinner(scene(), panel, IDC_TXTR_CREATE), std::runtime_error);
  EXPECT_THROW(RefreshPanelResolution(scene(), panel, IDC_TXTR_TILTSPN), std::runtime_error);
  SetAssertHandler(previous);
}

TEST_F(TexturePanelTest, SettingsApplyToEverySelectedMeshAndTheFirstOneDecidesAToggle) {
  scene().Begin();
  // The fixture's wall is already selected, so it stays the first of the three and is the mesh
  // whose value decides each toggle below.
  const int second = NewMesh(scene()), third = NewMesh(scene());
  SelectMesh(scene(), second);
  SelectMesh(scene(), third);
  scene().Put(1, MESH, mesh, MESH_TXTR_CREATE);
  scene().Put(0, MESH, second, MESH_TXTR_CREATE);
  scene().Put(1, MESH, third, MESH_TXTR_CREATE);
  scene().PutS(folder.File("third.png"), MESH, third, MESH_TXTR_FNAME);
  for (const int frame : {10, 40, 70}) BinKey(scene(), {MESH, mesh, MESH_TXTR_ENA}).SetKey(frame, true);
  scene().Accept("Three meshes");
  const HWND panel = OpenTexturePanel();
  ASSERT_TRUE(panel);
  const int meshes[] = {mesh, second, third};
  const auto all = [&](int attribute, int value) {
    return std::ranges::all_of(meshes, [&](int m) { return scene().Get<int>(MESH, m, attribute) == value; });
  };
  EXPECT_EQ(IsDlgButtonChecked(panel, IDC_TXTR_CREATE), BST_INDETERMINATE) << "mixed";
  EXPECT_EQ(GetDlgItemStr(panel, IDC_TXTR_FNAME), "Set file") << "two meshes have names, yet three are selected";
  drive::Screenshot(panel, "texture_panel_mixed");

  // Enable looks like the animated enable keys: an icon for off and one for on, down while on; a dimmed icon, not down,
  // while the meshes differ. A click keys every mesh at the frame, the opposite of the first one.
  PushButton* enable = PushButton::Find(panel, IDC_TXTR_ENABLE);
  ASSERT_EQ(enable->items.size(), 2u);
  ASSERT_TRUE(enable->toggles);
  const int frame = scene().CurrentFrame();
  // Both values are worked out before the loop starts. If the wall is off at this frame the list
  // is {true, false}: the first click turns all three on, the second turns them off, and the wall
  // ends as it began.
  for (const bool on : {!TextureEnabledAt(scene(), mesh, frame), TextureEnabledAt(scene(), mesh, frame)}) {
    drive::Click(enable->window);
    drive::Settle();
    for (const int m : meshes) EXPECT_EQ(TextureEnabledAt(scene(), m, frame), on) << m;
    EXPECT_EQ(enable->currentItem, int(on));
    EXPECT_EQ(enable->checked, int(on));
  }
  scene().Begin();
  // Gives the second mesh the opposite of the wall's state at this frame, which is the least that
  // makes the selection mixed.
  BinKey(scene(), {MESH, second, MESH_TXTR_ENA}).SetKey(frame, !TextureEnabledAt(scene(), mesh, frame));
  scene().Accept("One differs");
  RefreshTexturePanel(scene(), panel);
  EXPECT_EQ(enable->currentItem, -1);
  EXPECT_EQ(enable->checked, 0);
  drive::Screenshot(panel, "texture_panel_enable_mixed");

  // On, off, on: the first one is on, so all turn off.
  const int steps = scene().UndoCount();
  // Cleared first, so that finding the Create id afterwards can only come from this click.
  SetLastCommandId(0);
  drive::Click(GetDlgItem(panel, IDC_TXTR_CREATE));
  drive::Settle();
  EXPECT_TRUE(all(MESH_TXTR_CREATE, 0));
  EXPECT_EQ(LastCommandId(), IDC_TXTR_CREATE) << "a completed command is the last one used";
  EXPECT_EQ(IsDlgButtonChecked(panel, IDC_TXTR_CREATE), BST_UNCHECKED);
  // Three meshes change, yet the click adds one step.
  EXPECT_EQ(scene().UndoCount(), steps + 1);

  // A typed resolution reaches every mesh and shows as typed.
  Boxer* x = Boxer::Find(panel, IDC_TXTR_XRESOL);
  x->text = "1000";
  SendMessage(panel, WM_COMMAND, MAKEWPARAM(IDC_TXTR_XRESOL, CBN_EDITCHANGE), 0);
  drive::Settle();
  EXPECT_TRUE(all(MESH_TXTR_XRES, 1000));
  EXPECT_EQ(x->text, "1000");
  // While the user types, an emptied field stays empty and changes nothing, and the next digits are kept as typed.
  SetFocus(x->window);
  // The empty text leaves the 1000 in place, "5" is stored as 5, and "0512" as 512 while the field
  // still reads "0512". Rewriting the text from the stored number would drop the leading zero
  // under the user's cursor.
  for (const char* typed : {"", "5", "0512"}) {
    x->text = typed;
    SendMessage(panel, WM_COMMAND, MAKEWPARAM(IDC_TXTR_XRESOL, CBN_EDITCHANGE), 0);
    drive::Settle();
    EXPECT_EQ(x->text, typed);
  }
  EXPECT_TRUE(all(MESH_TXTR_XRES, 512));
  // Takes the focus off the box, which ends the typing case before a size is chosen from the list.
  SetFocus(panel);
  // Relies on the list's order: entry 17 is 4096, so adding or removing a size before it means
  // changing this index.
  x->SetCurrent(17);
  SendMessage(panel, WM_COMMAND, MAKEWPARAM(IDC_TXTR_XRESOL, CBN_SELCHANGE), 0);
  EXPECT_TRUE(all(MESH_TXTR_XRES, 4096));

  // A right click on Enable with Shift held deletes the keys from the current frame on.
  scene().SetFrame(40);
  drive::HoldKey(VK_SHIFT, true);
  SendMessage(panel, WM_COMMAND, MAKEWPARAM(IDC_TXTR_ENABLE, PushButton::kRightClicked), 0);
  // Released only after SendMessage has returned, so the handler sees Shift held, and before
  // anything else can be affected by it.
  drive::HoldKey(VK_SHIFT, false);
  EXPECT_TRUE(TextureEnabledAt(scene(), mesh, 10));
  EXPECT_TRUE(TextureEnabledAt(scene(), mesh, 75)) << "the key at 10 still holds";
  EXPECT_EQ(BinKey(scene(), {MESH, mesh, MESH_TXTR_ENA}).Keys().size(), 1u);

  // A drag of Low is one step on every mesh; a cancelled one leaves the curve as it was and no step.
  Spinner* low = Spinner::Find(panel, IDC_TXTR_LOWSPN);
  const int before = scene().UndoCount();
  // Low is the x component of this vector. The y component is compared at the end to show that the
  // drag left the rest alone.
  const Vector curve = scene().Get<Vector>(MESH, mesh, MESH_TXTR_ALTWEAK);
  low->Emit(&Spinner::Pressed);
  low->Emit(&Spinner::ValueChanged, 0.25, true);
  low->Emit(&Spinner::Cancelled);
  EXPECT_EQ(scene().UndoCount(), before);
  EXPECT_EQ(scene().Get<Vector>(MESH, mesh, MESH_TXTR_ALTWEAK), curve);
  low->Emit(&Spinner::Pressed);
  // Two changes within one press make one step, and the last value, 0.3, is the one that stays.
  low->Emit(&Spinner::ValueChanged, 0.2, true);
  low->Emit(&Spinner::ValueChanged, 0.3, true);
  low->Emit(&Spinner::Released);
  EXPECT_EQ(scene().UndoCount(), before + 1);
  for (const int m : meshes) EXPECT_DOUBLE_EQ(scene().Get<Vector>(MESH, m, MESH_TXTR_ALTWEAK).x, 0.3) << m;
  EXPECT_EQ(scene().Get<Vector>(MESH, mesh, MESH_TXTR_ALTWEAK).y, curve.y);
}

TEST_F(TexturePanelTest, TheExtractedTextureShowsOnTheSolidMeshInTheCameraView) {
  scene().Begin();
  scene().Put(1, MESH, mesh, MESH_TXTR_CREATE);
  scene().Put(0, MESH, mesh, MESH_TXTR_SHOT);
  scene().Put(0, MESH, mesh, MESH_TXTR_WANTALPHA);
  scene().Put(512, MESH, mesh, MESH_TXTR_XRES);
  scene().Put(256, MESH, mesh, MESH_TXTR_YRES);
  // Extracts directly, without the panel or a progress bar, inside the step that is still open.
  // The panel's own Run has its test above.
  ASSERT_TRUE(ComputeTextures(scene(), mesh, NoProgress()).Finished());
  // In its own colour the wall would be flat; textured it looks like the footage behind it.
  scene().Put(int(0x00FF00FF), MESH, mesh, MESH_COLOR);
  scene().Accept("Extracted");
  OpenPanel(PANEL_FEATURES);
  drive::Settle();
  const std::vector<CamView*> views = FindCamViews(scene());
  ASSERT_FALSE(views.empty());
  CamView& view = *views.front();
  // The software renderer draws textures; the OpenGL camera view's own solid drawer shades each face flat.
  scene().softwareMeshRender = true;
  scene().view_flags |= VIEW_MESHES | VIEW_SOLID;
  scene().SetFrame(12);
  scene().RedrawAll();
  // RDW_UPDATENOW paints the view before the call returns, so the pixels read below belong to the
  // flags and frame just set.
  RedrawWindow(view.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  drive::Settle();
  drive::Screenshot(view.hwnd, "texture_in_camera_view");
  // Points of the wall above the boxes, where nothing else is in front of it.
  int magenta = 0, seen = 0;
  // Adding 0.1 repeatedly gathers rounding errors, so whether 0.6 itself is reached isn't certain.
  // The samples are therefore counted, and the alpha loop below uses the same bounds and step to
  // take equally many.
  for (double x = -0.6; x <= 0.6; x += 0.1) {
    const MvPoint at = view.ToWindow({x * scene().GetShotAspect(0), -0.8});
    const COLORREF pixel = drive::PixelAt(view.hwnd, {int(std::lround(at.x)), int(std::lround(at.y))});
    ++seen;
    magenta += GetRValue(pixel) > 240 && GetGValue(pixel) < 20 && GetBValue(pixel) > 240;
  }
  EXPECT_EQ(magenta, 0) << "of " << seen;

  // "Show only texture alpha" shows the texture's alpha, opaque everywhere here, as white.
  const HWND panel = OpenTexturePanel();
  ASSERT_TRUE(panel);
  drive::Click(GetDlgItem(panel, IDC_TXTR_SHOALPHA));
  drive::Settle();
  EXPECT_TRUE(scene().view_flags & VIEW_TEXTURE_ALPHA);
  RedrawWindow(view.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  drive::Settle();
  // Grey everywhere, white where the footage covered the wall on every frame.
  int grey = 0, white = 0;
  for (double x = -0.6; x <= 0.6; x += 0.1) {
    const MvPoint at = view.ToWindow({x * scene().GetShotAspect(0), -0.8});
    const COLORREF pixel = drive::PixelAt(view.hwnd, {int(std::lround(at.x)), int(std::lround(at.y))});
    // The selected wall's edges cross the row in the selection colour.
    const bool edge = GetRValue(pixel) > 150 && GetGValue(pixel) < 80;
    grey += edge || (GetRValue(pixel) == GetGValue(pixel) && GetGValue(pixel) == GetBValue(pixel));
    // Only the samples from -0.4 to 0.4 can count as white, nine in all. Asking for eight leaves
    // room for one that falls on an edge line.
    white += std::abs(x) < 0.45 && GetRValue(pixel) > 240 && GetGValue(pixel) > 240 && GetBValue(pixel) > 240;
  }
  drive::Screenshot(view.hwnd, "texture_alpha_in_camera_view");
  EXPECT_EQ(grey, seen);
  EXPECT_GE(white, 8);
  // A second click has to clear the flag again, so the button is shown to work both ways.
  drive::Click(GetDlgItem(panel, IDC_TXTR_SHOALPHA));
  drive::Settle();
  EXPECT_FALSE(scene().view_flags & VIEW_TEXTURE_ALPHA);
}

TEST_F(TexturePanelTest, HideMeshSelectionDrawsSelectedMeshesInTheirOwnColourWhileThePanelIsOpen) {
  scene().Begin();
  scene().Put(int(0x0000FF00), MESH, mesh, MESH_COLOR);
  scene().Accept("Green");
  OpenPanel(PANEL_FEATURES);
  drive::Settle();
  CamView& view = *FindCamViews(scene()).front();
  scene().view_flags |= VIEW_MESHES | VIEW_SOLID;
  scene().SetFrame(12);
  // Repaints before reading, so each call reports the view under the flags of that moment and not
  // an earlier picture.
  const auto wallPixel = [&] {
    scene().RedrawAll();
    RedrawWindow(view.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    drive::Settle();
    const MvPoint at = view.ToWindow({0, -0.8});
    return drive::PixelAt(view.hwnd, {int(std::lround(at.x)), int(std::lround(at.y))});
  };
  // Compares green with red instead of testing an exact colour, so shading doesn't matter: green
  // 60 with red 10 passes, as 60 > 40, while green 60 with red 200 fails.
  const auto green = [](COLORREF pixel) { return GetGValue(pixel) > 2 * GetRValue(pixel) + 20; };
  // Without this starting point, a green wall later on would not show that the button had changed
  // anything.
  ASSERT_FALSE(green(wallPixel())) << "selected, the wall is in the selection colour";

  const HWND panel = OpenTexturePanel();
  ASSERT_TRUE(panel);
  drive::Click(GetDlgItem(panel, IDC_TXTR_HIDESELECT));
  drive::Settle();
  EXPECT_TRUE(scene().view_flags & VIEW_HIDE_MESH_SELECTION);
  EXPECT_TRUE(green(wallPixel()));
  // Only the drawing changes; the mesh is still selected.
  EXPECT_TRUE(IsMeshSelected(scene(), mesh));

  // Closing the panel shows the selection again; reopening it hides it again.
  Send(IDM_LAUNCH_TEXTURE);
  drive::Settle();
  // Must hold before the panel is opened again, because the same command would otherwise close it.
  ASSERT_FALSE(TexturePanel());
  EXPECT_FALSE(scene().view_flags & VIEW_HIDE_MESH_SELECTION);
  EXPECT_FALSE(green(wallPixel()));
  ASSERT_TRUE(OpenTexturePanel());
  EXPECT_TRUE(scene().view_flags & VIEW_HIDE_MESH_SELECTION);
  // The choice outlives the panel even though the view flag is cleared on closing. The handle is
  // fetched anew, since the earlier one belongs to the closed window.
  EXPECT_EQ(IsDlgButtonChecked(TexturePanel(), IDC_TXTR_HIDESELECT), BST_CHECKED);
}

}  // namespace

// The Texture Control Panel keeps nothing of the scene's: every control shows the selected meshes' value (the mixed
// state when they differ), every change applies to all of them as one undo step, and the runs go through the
// extraction's progress dialog.

#include "ui/mesh/texture_panel.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/base/paths.h"
#include "core/base/strings.h"
#include "core/language/language.h"
#include "core/os/assertion.h"
#include "core/platform/application.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/controls.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/texture_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "engine/formats/movie_output.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_animation.h"
#include "engine/texture/texture_alpha.h"
#include "engine/texture/texture_extraction.h"
#include "engine/texture/texture_files.h"
#include "scene/db/bin_key.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "script/driver/script_catalogue.h"
#include "ui/mesh/texture_run.h"
#include "ui/shot/writer_options_dialog.h"
#include "ui/solver/panel_support.h"
#include "ui/window/commands.h"
#include "ui/window/scene_window.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"

namespace {

/// The texture-extraction panel's window, null while the panel is closed.
HWND texturePanel = nullptr;

// The control ids here are the keys to everything else: the tip table, the attribute tables and
// the refresh functions find their control by id. Check3 boxes show a mesh attribute and need the
// third state for a mixed selection, while the plain Check boxes show a setting that exists once.
const DialogTemplate kTexturePanel{IDD_TEXPAN,
                                   "Texture Control Panel",
                                   281,
                                   244,
                                   dlg::kPopup | WS_VISIBLE,
                                   {
                                       dlg::Button(IDC_TXTR_FNAME, "Set file", {7, 14, 94, 14}),
                                       dlg::Button(IDC_TXTR_CLEAR, "Clear", {107, 14, 26, 14}),
                                       dlg::Button(IDC_TXTR_COMPRESS, "Options", {140, 14, 35, 14}),
                                       dlg::Button(IDC_TXTR_SAVE, "Save", {182, 14, 35, 14}),
                                       dlg::Button(IDC_TXTR_SHOW, "Show", {225, 14, 35, 14}),
                                       dlg::Check3(IDC_TXTR_CREATE, "Create Texture", {12, 39, 70, 12}),
                                       dlg::Button(IDC_TXTR_ENABLE, "Enable", {82, 38, 16, 15}),
                                       dlg::Combo(IDC_TXTR_FLIP, {12, 55, 84, 14}),
                                       dlg::Combo(IDC_TXTR_XRESOL, {12, 72, 40, 14}),
                                       dlg::Combo(IDC_TXTR_YRESOL, {56, 72, 40, 14}),
                                       dlg::Combo(IDC_TXTR_FORMAT, {12, 92, 84, 14}),
                                       dlg::Combo(IDC_TXTR_FILTER, {12, 109, 84, 14}),
                                       dlg::Check3(IDC_TXTR_LITTEXTURE, "Lit texture", {17, 126, 88, 12}),
                                       dlg::Button(IDC_TXTR_RUN, "Run", {7, 148, 36, 14}),
                                       dlg::Button(IDC_TXTR_RUNALL, "Run All", {51, 148, 50, 14}),
                                       dlg::Check(IDC_TXTR_RUNSOLVE, "Run all after solve", {17, 165, 88, 12}),
                                       dlg::Label("Extract:", {107, 40, 57, 14}),
                                       dlg::Combo(IDC_TXTR_WANTALPHA, {170, 40, 88, 14}),
                                       dlg::Label("Tilt Limit", {137, 62, 44, 12}),
                                       dlg::Spin(IDC_TXTR_TILTSPN, {185, 62, 58, 12}),
                                       dlg::Combo(IDC_TXTR_BMODE, {156, 83, 88, 14}),
                                       dlg::Check3(IDC_TXTR_GARMASK, "Blocked by Garbage Splines", {145, 101, 115, 12}),
                                       dlg::Group("Alpha Creation Controls", {138, 123, 123, 65}),
                                       dlg::Label("Low", {144, 136, 45, 12}),
                                       dlg::Spin(IDC_TXTR_LOWSPN, {195, 136, 58, 12}),
                                       dlg::Label("High", {144, 153, 45, 12}),
                                       dlg::Spin(IDC_TXTR_HIGHSPN, {195, 153, 58, 12}),
                                       dlg::Label("Sharpness", {144, 169, 45, 12}),
                                       dlg::Spin(IDC_TXTR_MIDSPN, {195, 169, 58, 12}),
                                       dlg::Check(IDC_TXTR_SHOALPHA, "Show only texture alpha", {18, 197, 102, 12}),
                                       dlg::Check(IDC_TXTR_HIDESELECT, "Hide mesh selection", {18, 212, 97, 12}),
                                       dlg::Button(IDC_TXTR_MAKESHAD, "Shadow Maker", {156, 197, 88, 14}),
                                   }};

// Tips are matched by control id, not by position, so this table need not follow the order of the
// template.
const ControlTipTable kTextureTips{
    "texture",
    {
        {IDC_TXTR_FNAME, "(Set) File name for texturing, read or creation"},
        {IDC_TXTR_SAVE, "Save the selected mesh's texture to disk"},
        {IDC_TXTR_SHOW,
         "Show the selected mesh's texture by opening them. Control-click to open the folder containing it."},
        {IDC_TXTR_FLIP, "Adjust the relative orientation of the texture on the mesh"},
        {IDC_TXTR_CREATE, "When set, create the texture by extracting it from the shot"},
        {IDC_TXTR_ENABLE,
         "Enable texture creation from this particular frame (animated). Right-click, shift-right, control-right to "
         "delete keys."},
        {IDC_TXTR_XRESOL, "Horizontal resolution to be created"},
        {IDC_TXTR_YRESOL, "Vertical resolution to be created"},
        {IDC_TXTR_FORMAT, "Image depth to be written when the created texture is stored"},
        {IDC_TXTR_FILTER, "Filter type to use during creation"},
        {IDC_TXTR_LITTEXTURE,
         "The texture will be lit in the perspective window. Typical for applied painted textures, but never for "
         "textures extracted from the scene."},
        {IDC_TXTR_RUN, "Run the texture extraction now on the selected mesh"},
        {IDC_TXTR_RUNALL, "Run texture extraction now for all suitable meshes"},
        {IDC_TXTR_RUNSOLVE, "Run texture extraction after each solve, automatically"},
        {IDC_TXTR_CLEAR, "Clear the texture file name"},
        {IDC_TXTR_COMPRESS, "Set compression options for writing the texture"},
        {IDC_TXTR_TILTSPN,
         "Limit the triangles texture extraction is performed on; at 1.0, only triangles exactly facing the camera "
         "will be processed"},
        {IDC_TXTR_BMODE, "Control whether or not this mesh blocks the texture extraction of OTHER meshes"},
        {IDC_TXTR_GARMASK,
         "Select whether or not this mesh's texture extraction is blocked by all (potentially animated) garbage "
         "splines"},
        {IDC_TXTR_WANTALPHA,
         "Extraction mode: average pixels to reduce noise; average and create alpha channel based on pixel "
         "repeatability; or use best pixel"},
        {IDC_TXTR_LOWSPN, "Set the RMS error level that corresponds to an alpha of 1.0 (opaque)"},
        {IDC_TXTR_HIGHSPN, "Set the RMS error level that corresponds to an alpha of 0.0 (transparent)"},
        {IDC_TXTR_MIDSPN, "Adjust what happens between the two RMS/alpha limits"},
        {IDC_TXTR_SHOALPHA,
         "When set, only the ALPHA channel will be shown as the texture on each mesh, facilitating painting"},
        {IDC_TXTR_HIDESELECT,
         "When set, selected meshes are no longer shown in red, facilitating painting and evaluating created "
         "textures"},
        {IDC_TXTR_MAKESHAD,
         "Create the shadow texture on a mesh caused by a light, along with corresponding UV coordinates. Select "
         "either light or mesh to start. Use filename controls above then 'Save' to write the result to disk."},
    }};

// Both resolution lists are filled from this array in order, and a picked entry is turned back
// into a size by its index, so entry 5 means 480. Sizes outside the list can still be typed in.
constexpr int kResolutions[] = {64,  128,  192,  256,  384,  480,  486,  512,  720,
                                768, 1024, 1080, 1280, 1440, 1920, 2048, 3072, 4096};

/// A drop-down of a mesh attribute: its items are the attribute's values from 0.
struct Choice {
  // The control, and the mesh attribute that it shows and changes.
  int id, attribute;
  std::vector<const char*> items;
  // Kept untranslated and passed through Translate when the undo step is accepted.
  const char* undoName;
};
// An item's position is the number stored in the scene: "Rotate 180" is stored as 2, and so is
// "Best pixel". Add new items at the end of a list, since inserting one earlier would change the
// meaning of values already stored.
const std::array<Choice, 5> kChoices{{
    {IDC_TXTR_FLIP,
     MESH_TXTR_FLIP,
     {"None", "Rotate 90", "Rotate 180", "Rotate 270", "Flip X", "Flip X, 90", "Flip X, 180", "Flip X, 270"},
     "Texture Rotation"},
    {IDC_TXTR_WANTALPHA,
     MESH_TXTR_WANTALPHA,
     {"Average pixel", "Average w/alpha", "Best pixel"},
     "Texture Extraction Mode"},
    {IDC_TXTR_BMODE, MESH_TXTR_BMODE, {"Non-blocking", "Blocking"}, "Texture Blocking Mode"},
    {IDC_TXTR_FILTER,
     MESH_TXTR_FILTER,
     {"Bi-Linear", "2-Lanczos", "3-Lanczos", "2-Mitchell"},
     "Texture Filtering Mode"},
    {IDC_TXTR_FORMAT, MESH_TXTR_FORMAT, {"8 bit", "16 bit", "Half-float", "32 bit float"}, "Texture Output Format"},
}};

/// A three-state check box of a mesh attribute: a click sets every selected mesh to the opposite of the first one's.
struct Toggle {
  int id, attribute;
  const char* undoName;
};
// Clicks and refreshes both run through this table, so a new three-state box needs a row here and
// a control in the template, but no case in the command switch.
constexpr std::array<Toggle, 3> kToggles{{
    {IDC_TXTR_CREATE, MESH_TXTR_CREATE, "Create Texture"},
    {IDC_TXTR_GARMASK, MESH_TXTR_GARMASK, "Use garbage masks"},
    {IDC_TXTR_LITTEXTURE, MESH_TXTR_LIT, "set Lit texture"},
}};

struct AlphaSpinner {
  int id;
  // The limits serve twice: they bound what the user can enter, and RefreshPanelSpinner clamps the
  // shown value to them.
  double least, initial, most;
  int component;  ///< of MESH_TXTR_ALTWEAK; -1 is the tilt limit
  const char* undoName;
};
// Components 0, 1 and 2 are x, y and z of one vector attribute, which holds low, sharpness and
// high in that order. The tilt limit is a number of its own, hence the -1.
constexpr std::array<AlphaSpinner, 4> kSpinners{{
    {IDC_TXTR_LOWSPN, 0, 0, 1, 0, "Low alpha"},
    {IDC_TXTR_MIDSPN, 0, 1, 10, 1, "gamma alpha"},
    {IDC_TXTR_HIGHSPN, 0, 1, 100, 2, "High alpha"},
    {IDC_TXTR_TILTSPN, 0, 0, 1, -1, "Tilt Limit"},
}};

// The selection list can name meshes that are no longer there, so each index is checked before
// use. With three mesh slots, -1 and 3 are dropped by the range test, and an index from 0 to 2 is
// dropped when its slot is empty. Callers can therefore read attributes of the result without
// checking again.
std::vector<int> SelectedMeshes(const MrvI& scene) {
  std::vector<int> meshes;
  for (const int mesh : Db(scene).List<int>(SCENE, SCENE_SELMESH)) {
    if (mesh >= 0 && mesh < Db(scene).CountOrZero(MESH) && Db(scene).Count(MESH, mesh) > 0) meshes.push_back(mesh);
  }
  return meshes;
}

/// The value that all selected meshes share, or nothing when they differ or none is selected.
template <class Read>
auto Shared(const std::vector<int>& meshes, const Read& read) -> std::optional<decltype(read(0))> {
  // An empty selection has no first mesh to read, so this test has to come before meshes[0].
  if (meshes.empty()) return std::nullopt;
  const auto first = read(meshes[0]);
  for (const int mesh : meshes) {
    // The comparison is exact, for floating-point values too: 0.5 and 0.5001 count as different
    // and give the mixed state.
    if (read(mesh) != first) return std::nullopt;
  }
  return first;
}

bool HasTextureData(const MrvI& scene, int mesh) { return HasTexture(Db(scene), mesh); }

// Call it after the undo step is accepted or cancelled, so that the views draw the final state.
// The caches are flushed first because a redraw could otherwise still use textures built from the
// old data.
void AfterChange(MrvI& scene) {
  Windows(scene).FlushGLCaches();
  Windows(scene).RedrawAll();
}

/// Writes the texture files of the selected meshes that make their texture; the failures are shown.
void RewriteFiles(MrvI& scene, HWND panel, const std::vector<int>& meshes) {
  // Problems are gathered and shown in one box at the end, so a file that fails does not keep the
  // remaining meshes from being written.
  std::string problems;
  for (const int mesh : meshes) {
    // A mesh that does not create its texture has read it from the named file, and writing would
    // replace the user's own image. A mesh without texture data has nothing to write.
    if (!HasTextureData(scene, mesh) || !Db(scene).Get<int>(MESH, mesh, MESH_TXTR_CREATE)) continue;
    if (const TextureWrite written = WriteMeshTexture(scene, mesh); !written.problem.empty())
      problems += written.problem + "\n";
  }
  if (!problems.empty()) MessageBox(panel, problems, "Moravelle", MB_OK | MB_ICONEXCLAMATION);
}

// Sets the name of one mesh's texture file. The mesh's create setting decides what the name means:
// with it on, the file is a destination and nothing is read; with it off, the image is read into
// the mesh at once.
void SetFile(MrvI& scene) {
  Scene& db = Db(scene);
  const std::vector<int> meshes = SelectedMeshes(scene);
  if (meshes.size() != 1) return;
  const int mesh = meshes[0];
  std::string path = db.GetS(MESH, mesh, MESH_TXTR_FNAME);
  const bool create = db.Get<int>(MESH, mesh, MESH_TXTR_CREATE) != 0;
  std::vector<FileFilter> types{{"Bitmap Image", "*.bmp"}, {"Cineon Image", "*.cin"},  {"DPX Image", "*.dpx"},
                                {"JPEG Image", "*.jpg"},   {"OpenEXR Image", "*.exr"}, {"PNG Image", "*.png"},
                                {"SGI Image", "*.sgi"},    {"Targa Image", "*.tga"},   {"TIFF Image", "*.tif"}};
  // The combined filter comes first when opening, so that all readable types are listed together.
  // It includes *.psd, which the list for saving does not offer.
  if (!create)
    types.insert(types.begin(), {"Image Files", "*.bmp;*.cin;*.dpx;*.jpg;*.exr;*.png;*.psd;*.sgi;*.tga;*.tif"});
  // Choosing happens before Begin, so a cancelled dialog leaves no undo step behind.
  if (!ChooseFileName(create, path, types, create ? "Save texture file name"_tr : "Open texture file name"_tr,
                      MainWindowOf(scene)))
    return;
  db.Begin();
  // The name has to be stored before ReadMeshTexture runs, because that call gets only the mesh
  // and no path.
  SetTextureFile(db, mesh, path);
  // A file that can't be read keeps its name: the user may write it later, and is told at once.
  const bool read = create || ReadMeshTexture(scene, mesh, true);
  db.Accept("Mesh Texture Filename"_tr);
  AfterChange(scene);
  // Shown after the step is accepted and the views are refreshed, so the new name is already in
  // place while the box is open.
  if (!read) MessageBox(MainWindowOf(scene), "Could not read texture file"_tr, "Moravelle", MB_OK | MB_ICONSTOP);
}

// Drops the file name and the texture data together, so that no mesh goes on showing an image
// whose name is gone. All selected meshes share one undo step.
void Clear(MrvI& scene, const std::vector<int>& meshes) {
  if (meshes.empty()) return;
  Db(scene).Begin();
  for (const int mesh : meshes) {
    SetTextureFile(Db(scene), mesh, "");
    ClearMeshTexture(Db(scene), mesh);
  }
  Db(scene).Accept("Clear texture"_tr);
  AfterChange(scene);
}

// Edits the writer options of a single mesh. Which options exist depends on the file type, so the
// extension of the texture's file name chooses the writer, and without a name there is nothing to
// ask about.
void SetCompression(MrvI& scene, HWND panel, const std::vector<int>& meshes) {
  Scene& db = Db(scene);
  if (meshes.size() != 1) return;
  const std::string extension = GetExtension(db.GetS(MESH, meshes[0], MESH_TXTR_FNAME));
  if (extension.empty()) {
    MessageBox(panel,
               "You must set the file name and type to be able to set the compression options for the correct type."_tr,
               "Texture Panel"_tr, MB_OK);
    return;
  }
  const std::unique_ptr<BaseMovieOutput> writer = NewImageOutput(extension);
  // An extension that no image writer handles ends the command without a message.
  if (!writer) return;
  // A writer can exist and still have nothing to set, in which case the user is told instead of
  // being shown an empty dialog.
  if (writer->OptionsKind() == OutputOptionsKind::None) {
    MessageBox(panel, "No compression settings for this file type: " + extension, "Texture Panel",
               MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  const int mesh = meshes[0];
  std::string options = db.GetS(MESH, mesh, MESH_TXTR_CMPRS);
  // The dialog edits the string in place, so a copy is kept for comparison; confirming without a
  // change then adds no undo step.
  const std::string before = options;
  if (AskWriterOptions(panel, extension, options) && options != before) {
    db.Begin();
    SetTextureCompression(db, mesh, options);
    db.Accept("Texture compression"_tr);
  }
  RewriteFiles(scene, panel, {mesh});
  Windows(scene).RedrawAll();
}

// Extracts the textures of the selected meshes, all or none. A first pass checks every mesh before
// any work starts, and a second pass runs the extraction mesh by mesh inside one undo step.
void Run(MrvI& scene, HWND panel, const std::vector<int>& meshes) {
  Scene& db = Db(scene);
  std::string unsuited;
  for (const int mesh : meshes) {
    // Extraction needs both the create setting and texture coordinates; a mesh that lacks either
    // goes on the list.
    if (db.Get<int>(MESH, mesh, MESH_TXTR_CREATE) && db.CountOrZero(MESH, mesh, MESH_TEXC) > 0) continue;
    // Builds a list such as "Wall, Floor", with the separator only from the second name on. The
    // list becomes the title of the message box.
    unsuited += (unsuited.empty() ? "" : ", ") + db.GetS(MESH, mesh, MESH_NAME);
  }
  if (!unsuited.empty()) {
    MessageBox(panel,
               "Mesh(es) must be set to create a texture, and have texture coordinates for this operation, no action "
               "taken"_tr,
               unsuited, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  db.Begin();
  bool failed = false;
  for (const int mesh : meshes) {
    const TextureRunReport report = RunTextureExtractionDialog(scene, MainWindowOf(scene), mesh);
    // The first run that does not finish ends the loop, since its failure discards the others
    // anyway.
    if (!report.Finished()) {
      failed = true;
      break;
    }
  }
  if (!failed) {
    db.Accept("Run selected textures"_tr);
  } else {
    // Cancelling the step also takes back the textures of meshes that had finished before the
    // failure: if the third of four fails, the first two return to what they were.
    db.Cancel();
    MessageBox(panel, "One or more mesh texture calculations failed, all aborted"_tr, "", MB_OK | MB_ICONEXCLAMATION);
  }
  // Needed after a failure as well, because the views may have drawn textures that the cancel has
  // just removed.
  AfterChange(scene);
}

// Edits the animated enable track of the selected meshes at the current frame: a right click
// deletes keys, and any other click sets one.
void SetEnable(MrvI& scene, const std::vector<int>& meshes, int code) {
  Scene& db = Db(scene);
  if (meshes.empty()) return;
  const int frame = Focus(scene).CurrentFrame();
  if (code == PushButton::kRightClicked) {
    // A right click deletes keys: with Control all, with Shift those from the frame on, otherwise the frame's.
    const int flags = IsKeyDown(VK_CONTROL) ? kDeleteAllKeys : IsKeyDown(VK_SHIFT) ? kDeleteKeysOnward : 0;
    db.Begin();
    for (const int mesh : meshes) BinKey(db, {MESH, mesh, MESH_TXTR_ENA}).DeleteKeys(frame, flags);
    db.Accept("Texture enable delete keys"_tr);
    return AfterChange(scene);
  }
  // The first mesh decides for all, which brings a mixed selection into line: when the first is on
  // and the second off, both get an off key at this frame.
  const bool on = !TextureEnabledAt(scene, meshes[0], frame);
  db.Begin();
  for (const int mesh : meshes) BinKey(db, {MESH, mesh, MESH_TXTR_ENA}).SetKey(frame, on);
  db.Accept("Mesh texture enable"_tr);
  AfterChange(scene);
}

// Carries out one control's command. The toggle and choice tables are searched first, and controls
// that need code of their own are left to the switch. The selection is read once here, so a
// command works on the same meshes from start to end.
void TexturePanelCommand(MrvI& scene, HWND panel, int id, int code) {
  Scene& db = Db(scene);
  const std::vector<int> meshes = SelectedMeshes(scene);
  for (const Toggle& toggle : kToggles) {
    // With no mesh selected a toggle's id matches nothing here and later falls to the switch's
    // default, so the click has no effect.
    if (toggle.id != id || meshes.empty()) continue;
    const int state = db.Get<int>(MESH, meshes[0], toggle.attribute) ? 0 : 1;
    db.Begin();
    for (const int mesh : meshes) {
      // Turning creation on also records the active shot as the one for the texture. Turning it
      // off leaves the recorded shot alone.
      if (toggle.attribute == MESH_TXTR_CREATE && state) db.Put(Focus(scene).ActiveShot(), MESH, mesh, MESH_TXTR_SHOT);
      db.Put(state, MESH, mesh, toggle.attribute);
    }
    db.Accept(Translate(toggle.undoName));
    return AfterChange(scene);
  }
  for (const Choice& choice : kChoices) {
    if (choice.id != id) continue;
    // Drop-downs also report events such as opening and closing, and only a changed choice may
    // write to the scene.
    if (code != CBN_SELCHANGE || meshes.empty()) return;
    const int item = Boxer::Find(panel, id)->current;
    // The current entry is -1 while the box shows a mixed state, and that must not be stored as an
    // attribute value.
    if (item < 0 || item >= int(choice.items.size())) return Windows(scene).RedrawAll();
    db.Begin();
    for (const int mesh : meshes) db.Put(item, MESH, mesh, choice.attribute);
    // A texture that was read from a file is read again, so that its data matches the new
    // orientation. This happens inside the step, so undo restores the data along with the setting.
    // Created textures are left to RewriteFiles below.
    if (id == IDC_TXTR_FLIP) {
      for (const int mesh : meshes) {
        if (!db.Get<int>(MESH, mesh, MESH_TXTR_CREATE)) ReadMeshTexture(scene, mesh, false);
      }
    }
    db.Accept(Translate(choice.undoName));
    // Files are written after the step is accepted. Undo restores the scene but does not touch the
    // files on disk.
    if (id == IDC_TXTR_FLIP || id == IDC_TXTR_FORMAT) RewriteFiles(scene, panel, meshes);
    return AfterChange(scene);
  }
  switch (id) {
    case IDC_TXTR_XRESOL:
    case IDC_TXTR_YRESOL: {
      // The resolution boxes are editable, so a typed text has to be accepted as well as a pick
      // from the list.
      if ((code != CBN_SELCHANGE && code != CBN_EDITCHANGE) || meshes.empty()) return;
      const Boxer* box = Boxer::Find(panel, id);
      int size = 0;
      if (code == CBN_SELCHANGE) {
        // The index is checked before it is used on the array, because -1 stands for no entry.
        if (box->current < 0 || box->current >= int(std::size(kResolutions))) return;
        size = kResolutions[box->current];
      } else {
        // A typed size; while the text is no positive whole number (an emptied field, say) nothing changes.
        size = std::atoi(box->text.c_str());
        // Accepts 1 to 65535. The conversion stops at the first character that is no digit, so
        // "512px" gives 512, while "abc" gives 0 and is ignored.
        if (size <= 0 || size >= 65536) return;
      }
      const int attribute = id == IDC_TXTR_XRESOL ? MESH_TXTR_XRES : MESH_TXTR_YRES;
      db.Begin();
      for (const int mesh : meshes) {
        // A mesh that already has this size is not written to.
        if (db.Get<int>(MESH, mesh, attribute) != size) db.Put(size, MESH, mesh, attribute);
      }
      db.Accept(id == IDC_TXTR_XRESOL ? "Texture XResolution"_tr : "Texture YResolution"_tr);
      return AfterChange(scene);
    }
    case IDC_TXTR_FNAME: return SetFile(scene);
    case IDC_TXTR_CLEAR: return Clear(scene, meshes);
    case IDC_TXTR_COMPRESS: return SetCompression(scene, panel, meshes);
    case IDC_TXTR_SAVE: return RewriteFiles(scene, panel, meshes);
    case IDC_TXTR_SHOW: {
      // Showing works on one file, so several selected meshes do nothing here; the refresh
      // disables the button in that case.
      if (meshes.size() != 1) return;
      const std::string path = db.GetS(MESH, meshes[0], MESH_TXTR_FNAME);
      if (path.empty()) return;
      ShellExecute(MainWindowOf(scene), "open", IsKeyDown(VK_CONTROL) ? FolderOf(path) : path);
      return;
    }
    case IDC_TXTR_ENABLE: return SetEnable(scene, meshes, code);
    case IDC_TXTR_RUNSOLVE: return ToggleTexturesAtSolve(scene);
    case IDC_TXTR_RUN: return Run(scene, panel, meshes);
    case IDC_TXTR_RUNALL: return ComputeAllTextures(scene);
    // The two view flags belong to the interface state and not to the scene, so they flip without
    // an undo step. Showing alpha alone changes the textures that the views hold, hence the cache
    // flush; hiding the selection only needs a redraw.
    case IDC_TXTR_SHOALPHA: UiState(scene).view_flags ^= VIEW_TEXTURE_ALPHA; return AfterChange(scene);
    case IDC_TXTR_HIDESELECT: UiState(scene).view_flags ^= VIEW_HIDE_MESH_SELECTION; return Windows(scene).RedrawAll();
    // The script is found by its title, and its index in the menu list is added to the base of the
    // tool script commands. Posting lets the present command finish before the script starts.
    case IDC_TXTR_MAKESHAD:
      // The shadow maker is a tool script; without it the button does nothing.
      if (const int tool = FindScriptByTitle(Scripts().menuScripts, "Shadow Map Maker"); tool >= 0)
        PostMessage(MainWindowOf(scene), WM_COMMAND, WPARAM(kToolScriptCommands + tool));
      return;
    default: return;
  }
}

// Prepares what the dialog template can't express: icons, list entries, spinner ranges and their
// connections. It runs once, before the first refresh, because the refresh selects entries by
// index and by text and so needs filled lists.
void SetUpControls(MrvI& scene, HWND panel) {
  // The look of the animated enable keys: an icon for off and one for on, down while on, dimmed when mixed.
  if (PushButton* enable = PushButton::Find(panel, IDC_TXTR_ENABLE))
    enable->SetToggles()->SetIcons({"disabled", "enabled"});
  for (const Choice& choice : kChoices) {
    if (Boxer* box = Boxer::Find(panel, choice.id))
      box->SetTexts(std::vector<std::string>(choice.items.begin(), choice.items.end()), 0);
  }
  // Made in array order, so that a list index can be used directly on kResolutions.
  std::vector<std::string> sizes;
  for (const int size : kResolutions) sizes.push_back(std::to_string(size));
  for (const int id : {IDC_TXTR_XRESOL, IDC_TXTR_YRESOL}) {
    if (Boxer* box = Boxer::Find(panel, id)) box->SetTexts(sizes, 0), box->editable = true;
  }
  for (const AlphaSpinner& row : kSpinners) {
    Spinner* spinner = Spinner::Find(panel, row.id);
    if (!spinner) continue;
    spinner->Setup(Spinner::eFloat, false, row.least, row.initial, row.most, 0.001)->SetDecimals(3);
    // The callbacks run long after this loop has ended, so each takes its own copy of the row. The
    // scene is held by reference and has to outlive the panel.
    ConnectUndoSpinner(
        scene, spinner,
        [&scene, row](double value) {
          // The selection is asked for at every change, since it may differ from the one at the
          // time the panel was opened.
          for (const int mesh : SelectedMeshes(scene)) {
            // The tilt limit has its own attribute and does not enter the alpha curve, so the
            // alpha is not computed again.
            if (row.component < 0) {
              Db(scene).Put(value, MESH, mesh, MESH_TILTLIMIT);
              continue;
            }
            // One component is replaced and the other two stay as each mesh has them: setting Low
            // to 0.2 turns (0, 1, 1) into (0.2, 1, 1), and a mesh with (0, 3, 50) gets (0.2, 3,
            // 50).
            Vector curve = Db(scene).Get<Vector>(MESH, mesh, MESH_TXTR_ALTWEAK);
            (row.component == 0 ? curve.x : row.component == 1 ? curve.y : curve.z) = value;
            Db(scene).Put(curve, MESH, mesh, MESH_TXTR_ALTWEAK);
            // Applies the curve to the existing texture right away, so a drag shows its effect
            // without a new extraction.
            UpdateTextureAlpha(scene, mesh);
          }
          Windows(scene).FlushGLCaches();
        },
        [&scene, row] { return SelectedMeshes(scene).empty() ? "Unknown?" : row.undoName; });
    // A cancelled drag takes back the alpha it made, which the views hold too.
    Connect(spinner, &Spinner::Cancelled, [&scene] {
      Windows(scene).FlushGLCaches();
      Windows(scene).RedrawAll();
    });
  }
}

void Refresh(MrvI& scene, HWND panel) { RefreshTexturePanel(scene, panel); }

/// A command that throws says why in a box over the main window; one that completes becomes the last command used,
/// which the keyboard-shortcut manager offers first.
void RunPanelCommand(MrvI& scene, HWND panel, int id, int code) {
  try {
    TexturePanelCommand(scene, panel, id, code);
  } catch (const std::exception& error) {
    MessageBox(MainWindowOf(scene), error.what(), "Moravelle", MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  // The shortcut manager's own command is left out, or it would take the place of the command that
  // it is meant to offer.
  if (id != IDM_EDIT_KEYMGR) SetLastCommandId(id);
}

// The dialog procedure. Opening stores the scene, prepares the controls and restores the saved
// view state; later messages fetch the scene back from the window and mostly go to the shared
// floating-dialog handler, which gets the refresh and command functions of this panel.
INT_PTR TexturePanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // Stored first, because the messages that follow have no other way to reach the scene.
    SetWindowLongPtr(panel, GWLP_USERDATA, lParam);
    MrvI& scene = *reinterpret_cast<MrvI*>(lParam);
    texturePanel = panel;
    open_adjust(panel, IDD_TEXPAN);
    SetUpControls(scene, panel);
    // Hiding the selection lasts while the panel is open, and comes back with it.
    OpenFloatingDialog(scene, panel, IDM_LAUNCH_TEXTURE, 0, [&](const ViewStateEdit& edit) {
      if (edit.GetInt("hideSel", 0) != 0) {
        UiState(scene).view_flags |= VIEW_HIDE_MESH_SELECTION;
      } else {
        // Cleared explicitly, so the flag follows the saved state even if it was already set when
        // the panel opened.
        UiState(scene).view_flags &= ~VIEW_HIDE_MESH_SELECTION;
      }
    });
    SetDialogToolTips(kTextureTips, panel);
    // Comes after SetUpControls, which fills the lists that this selects from.
    RefreshTexturePanel(scene, panel);
    ReportUIEvent(IDD_TEXPAN, panel, UIEventType::DialogOpened);
    Windows(scene).RedrawAll();
    // A nonzero answer lets the system give the focus to the first control.
    return 1;
  }
  // A dialog gets some messages, WM_SETFONT among them, before WM_INITDIALOG has stored the scene;
  // they are left to the default handling.
  MrvI* scene = PanelScene(panel);
  if (!scene) return 0;
  if (message == WM_SAVEVIEWSTATE) {
    ViewStateEdit edit;
    // The extra setting is added only when the panel's own view state could be saved.
    if (VuCache::SaveViewState(edit, panel))
      edit.SetInt("hideSel", (UiState(*scene).view_flags & VIEW_HIDE_MESH_SELECTION) != 0);
    return 1;
  }
  // The result is kept rather than returned at once, because closing still needs the step below.
  const INT_PTR handled =
      HandleFloatingDialogMessage(*scene, panel, message, wParam, IDD_TEXPAN, texturePanel, Refresh,
                                  [&](int id, int code) { RunPanelCommand(*scene, panel, id, code); });
  // After the closing stored it with the panel's view state.
  if (message == WM_DESTROY) {
    UiState(*scene).view_flags &= ~VIEW_HIDE_MESH_SELECTION;
    Windows(*scene).RedrawAll();
  }
  return handled;
}

}  // namespace

// The handle is tested as well as the variable, so a window that has been destroyed counts as
// closed. Menu check marks and OpenTexturePanel rely on this.
HWND TexturePanel() { return texturePanel && IsWindow(texturePanel) ? texturePanel : nullptr; }

// Flips a setting of the whole scene, as one undo step. The panel's check box and the main menu's
// item both come here.
void ToggleTexturesAtSolve(MrvI& scene) {
  UndoStep(scene, "Change auto-run texture at solve setting",
           [&] { SceneWide(scene).SetRunTexture(!SceneWide(scene).GetRunTexture()); });
}

// The -1 stands in place of a mesh index and asks for all meshes. The report is not looked at: the
// views are refreshed whatever the outcome.
void ComputeAllTextures(MrvI& scene) {
  RunTextureExtractionDialog(scene, MainWindowOf(scene), -1);
  AfterChange(scene);
}

// Works as a toggle: with the panel open it closes it and creates nothing. Otherwise the scene
// travels as the creation parameter and reaches TexturePanelProc with WM_INITDIALOG.
void OpenTexturePanel(MrvI& scene) {
  if (const HWND open = TexturePanel()) return void(SendMessage(open, WM_CLOSE, 0, 0));
  CreateDialogIndirectParam(nullptr, &kTexturePanel, MainWindowOf(scene), TexturePanelProc,
                            reinterpret_cast<LPARAM>(&scene));
}

namespace {

/// The table row of a control; a control that no row has is a programming error.
template <class Row, std::size_t N>
const Row& RowOf(const std::array<Row, N>& rows, int id) {
  const auto row = std::ranges::find(rows, id, &Row::id);
  // Must stand before the dereference, since the end of the array is no row.
  MV_ASSERT(row != rows.end());
  return *row;
}

}  // namespace

// Each of these sets one control from the selected meshes: without one it shows nothing and is disabled, else it
// shows the value that they share, or the mixed state when they differ.

void RefreshPanelCheckBox(MrvI& scene, HWND panel, int id) {
  const Toggle& toggle = RowOf(kToggles, id);
  const std::vector<int> meshes = SelectedMeshes(scene);
  // Compared as yes or no, so two different nonzero values still count as the same state.
  const auto value = Shared(meshes, [&](int mesh) { return Db(scene).Get<int>(MESH, mesh, toggle.attribute) != 0; });
  // The outer test asks whether there is a shared value, the inner one what it is. A shared "off"
  // is therefore unchecked and not mixed.
  CheckDlgButton(panel, id, value ? (*value ? BST_CHECKED : BST_UNCHECKED) : BST_INDETERMINATE);
  EnableWindow(GetDlgItem(panel, id), !meshes.empty());
}

void RefreshPanelChoice(MrvI& scene, HWND panel, int id) {
  const Choice& choice = RowOf(kChoices, id);
  const std::vector<int> meshes = SelectedMeshes(scene);
  const auto value = Shared(meshes, [&](int mesh) { return Db(scene).Get<int>(MESH, mesh, choice.attribute); });
  // With -1 no entry is current, which is how a mixed or empty selection appears.
  if (Boxer* box = Boxer::Find(panel, id)) box->SetCurrent(value ? *value : -1);
  EnableWindow(GetDlgItem(panel, id), !meshes.empty());
}

void RefreshPanelResolution(MrvI& scene, HWND panel, int id) {
  MV_ASSERT(id == IDC_TXTR_XRESOL || id == IDC_TXTR_YRESOL);
  const int attribute = id == IDC_TXTR_XRESOL ? MESH_TXTR_XRES : MESH_TXTR_YRES;
  const std::vector<int> meshes = SelectedMeshes(scene);
  const auto value = Shared(meshes, [&](int mesh) { return Db(scene).Get<int>(MESH, mesh, attribute); });
  // A field being typed into keeps what the user types.
  if (Boxer* box = Boxer::Find(panel, id); box && GetFocus() != box->window) {
    // A size that the list lacks shows as its number.
    const int index = value ? box->FindText(std::to_string(*value)) : -1;
    // For 1000, which is not in the list, the index is -1 and the next line puts "1000" in as
    // text. The text is set after the entry, so that it is what the box ends up showing.
    box->SetCurrent(index);
    if (value && index < 0) box->text = std::to_string(*value), box->Invalidate();
  }
  EnableWindow(GetDlgItem(panel, id), !meshes.empty());
}

// Reads the same attribute or vector component that the spinner's callback in SetUpControls
// writes; the two have to be changed together.
void RefreshPanelSpinner(MrvI& scene, HWND panel, int id) {
  const AlphaSpinner& row = RowOf(kSpinners, id);
  const std::vector<int> meshes = SelectedMeshes(scene);
  const auto value = Shared(meshes, [&](int mesh) {
    if (row.component < 0) return Db(scene).Get<double>(MESH, mesh, MESH_TILTLIMIT);
    const Vector curve = Db(scene).Get<Vector>(MESH, mesh, MESH_TXTR_ALTWEAK);
    return row.component == 0 ? curve.x : row.component == 1 ? curve.y : curve.z;
  });
  if (Spinner* spinner = Spinner::Find(panel, id)) {
    // Blank stands for differing values, since any number shown would be wrong for some of the
    // meshes.
    spinner->SetBlank(!value);
    // Only the shown number is clamped, not the stored one: a High value of 150 appears as 100 and
    // stays 150 in the scene until the user changes it.
    if (value) spinner->SetValue(std::clamp(*value, row.least, row.most));
  }
  EnableWindow(GetDlgItem(panel, id), !meshes.empty());
}

// Brings every control in line with the scene and the selection. A null panel is accepted, so a
// caller need not check first whether the panel is open. Nothing is written to the scene here.
void RefreshTexturePanel(MrvI& scene, HWND panel) {
  if (!panel) return;
  const std::vector<int> meshes = SelectedMeshes(scene);
  const bool any = !meshes.empty(), one = meshes.size() == 1;
  for (const Toggle& toggle : kToggles) RefreshPanelCheckBox(scene, panel, toggle.id);
  for (const Choice& choice : kChoices) RefreshPanelChoice(scene, panel, choice.id);
  for (const int id : {IDC_TXTR_XRESOL, IDC_TXTR_YRESOL}) RefreshPanelResolution(scene, panel, id);
  for (const AlphaSpinner& row : kSpinners) RefreshPanelSpinner(scene, panel, row.id);
  // Enabling is animated, so this value depends on the current frame and can change when only the
  // frame does.
  const auto enabled =
      Shared(meshes, [&](int mesh) { return TextureEnabledAt(scene, mesh, Focus(scene).CurrentFrame()); });
  if (PushButton* button = PushButton::Find(panel, IDC_TXTR_ENABLE)) {
    // The numbers follow the icon order given in SetUpControls: 0 is disabled, 1 is enabled, and
    // -1 is mixed.
    button->SetCurrentItem(enabled ? int(*enabled) : -1);
    // A mixed selection shows the button up, as "off" does; the item set above tells the two
    // apart.
    button->SetChecked(enabled && *enabled ? BST_CHECKED : BST_UNCHECKED);
  }
  EnableWindow(GetDlgItem(panel, IDC_TXTR_ENABLE), any);

  // The file belongs to a single mesh; with several selected the name stays empty, and the button
  // below gets its default caption back.
  const std::string file = one ? Db(scene).GetS(MESH, meshes[0], MESH_TXTR_FNAME) : std::string();
  // Running and clearing take any number of meshes, while the file name and its options, on the
  // next line, need exactly one.
  for (const int id : {IDC_TXTR_RUN, IDC_TXTR_CLEAR}) EnableWindow(GetDlgItem(panel, id), any);
  for (const int id : {IDC_TXTR_FNAME, IDC_TXTR_COMPRESS}) EnableWindow(GetDlgItem(panel, id), one);
  // One mesh that RewriteFiles would write is enough to enable Save, and the test is the same as
  // there. With nothing selected no mesh passes and the button is disabled.
  EnableWindow(GetDlgItem(panel, IDC_TXTR_SAVE), std::ranges::any_of(meshes, [&](int mesh) {
                 return HasTextureData(scene, mesh) && Db(scene).Get<int>(MESH, mesh, MESH_TXTR_CREATE);
               }));
  EnableWindow(GetDlgItem(panel, IDC_TXTR_SHOW), one && !file.empty());
  // The button doubles as the display of the name and shows it without the folder.
  SetDlgItemStr(panel, IDC_TXTR_FNAME, one && !file.empty() ? SplitPath(file).name : Translate("Set file"));
  // A scene that lacks the setting reads as 0, so the box is unchecked. This box and the two view
  // boxes below do not depend on the selected meshes and are not disabled here.
  CheckDlgButton(panel, IDC_TXTR_RUNSOLVE, Db(scene).GetOr(0, SCENE, SCENE_RUNTEXTURE) ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(panel, IDC_TXTR_SHOALPHA,
                 UiState(scene).view_flags & VIEW_TEXTURE_ALPHA ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(panel, IDC_TXTR_HIDESELECT,
                 UiState(scene).view_flags & VIEW_HIDE_MESH_SELECTION ? BST_CHECKED : BST_UNCHECKED);
}

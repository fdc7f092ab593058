/*
 * Runs a modal dialog that ties an image file to the selected object and turns one colour channel
 * of it into vertex weights. Choosing a file stores just its name; Import reads it, and changing
 * the channel reads it again when a name is set. Each command that changes the scene is an undo
 * step of its own, inside an outer bracket that RunVertexWeightMapDialog opens before the dialog
 * and accepts or cancels by its result. The dialog procedure keeps the scene pointer in the
 * window's user data, and each command looks the selected object up afresh.
 */
#include "ui/mesh/vertex_weight_map_dialog.h"

#include <string>

#include "core/image/img_buffer.h"
#include "core/language/language.h"
#include "core/platform/application.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/geoh_control_ids.h"
#include "engine/formats/image_file.h"
#include "engine/geoh/geoh_rig.h"
#include "engine/geoh/geoh_track.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/things/thing_kind.h"
#include "widgets/controls/push_button.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"

namespace {

// Width and height of the unwrapped picture when the object has no map, or has one that can't be
// read.
constexpr int kDefaultMapSize = 1024;

// The file name label has an id because its text is replaced when the dialog opens and after Set
// and Clear.
const DialogTemplate kVertexWeightMap{IDD_JEO_VTXMAP,
                                      "Vertex Weight Map Control",
                                      316,
                                      128,
                                      dlg::kPopup,
                                      {
                                          dlg::DefButton(IDOK, "Import", {205, 107, 50, 14}),
                                          dlg::Button(IDCANCEL, "Cancel", {259, 107, 50, 14}),
                                          dlg::Label("(none)", {16, 36, 293, 12}, IDC_JEOMAP_FILENAME),
                                          dlg::Label("Vertex Map File Name:", {16, 13, 73, 12}),
                                          dlg::Button(IDC_JEOMAP_SET, "Set", {123, 14, 50, 14}),
                                          dlg::Button(IDC_JEOMAP_CLEAR, "Clear", {180, 14, 50, 14}),
                                          dlg::Button(IDC_JEOMAP_UNWRAP, "Unwrap", {231, 61, 50, 14}),
                                          dlg::RightLabel("Use this channel from map:", {17, 62, 129, 12}),
                                          dlg::Button(IDC_JEO_VTXCHAN, "VtxMap Channel", {151, 61, 16, 15}),
                                      }};

// The same table attaches the tips on opening and removes them on destruction, so it must stay
// unchanged in between.
const ControlTipTable kVertexWeightMapTips{
    "vtxweimap",
    {
        {IDOK, "Read the file and set the weights accordingly"},
        {IDCANCEL, "Cancel and close without making any changes"},
        {IDC_JEOMAP_FILENAME, "The current vertex weight map filename"},
        {IDC_JEOMAP_SET, "Set the vertex weight map filename---click Import for the actual read"},
        {IDC_JEOMAP_CLEAR, "Clear the vertex weight map AND filename"},
        {IDC_JEOMAP_UNWRAP, "Write an unwrapped version of the mesh to guide painting"},
        {IDC_JEO_VTXCHAN,
         "Which channel of the vertex weight image to use, lets you use the same map for up to 3 different "
         "GeoHTrack objects (via R,G,B)"},
    }};

// Gives -1 unless the selected thing is an object and its index is within the present object
// count, so callers need only test for a negative value.
int SelectedObject(const MrvI& scene) {
  if (Db(scene).Get<int>(SCENE, SCENE_SELECTEDKIND) != THING_OBJECT) return -1;
  const int object = Db(scene).Get<int>(SCENE, SCENE_SELECTEDTHING);
  return object >= 0 && object < Db(scene).Count(OBJECT) ? object : -1;
}

// Valid only once WM_INITDIALOG has stored the pointer, which is why that handler stores it before
// calling this.
MrvI& SceneOf(HWND dialog) { return *reinterpret_cast<MrvI*>(GetWindowLongPtr(dialog, GWLP_USERDATA)); }

void Unwrap(MrvI& scene, HWND dialog, int object) {
  // A separate variable goes into GetGeoMesh, so that the checks and the map lookup below keep
  // working on the selected object.
  int owner = object;
  const int mesh = GetGeoMesh(scene, owner);
  if (mesh < 0 || !Objects(scene).IsGeoMeshValid(object, mesh)) {
    MessageBox(dialog,
               "No mesh, or none of its vertices have been associated with this object as of yet, via lasso or "
               "paint."_tr,
               "Mesh unwrap"_tr, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  std::string path;
  if (!ChooseFileName(true, path, {{Translate("BMP File"), "*.bmp"}}, "Select a BMP file to unwrap to"_tr, dialog))
    return;
  int width = kDefaultMapSize, height = kDefaultMapSize;
  // The picture matches the map there is, so that it can be painted over.
  if (const std::string map = Db(scene).GetS(OBJECT, object, OBJ_GEO_WEIGHT_FILE); !map.empty()) {
    // A readable map of 2048 by 512 gives a picture of 2048 by 512; an unreadable one leaves both
    // sizes at the default.
    if (const ImgPtr image = ReadImageFile(map)) width = image->Width(), height = image->Height();
  }
  if (!WriteGeoWeightMap(scene, mesh, path, width, height)) {
    MessageBox(dialog, "Couldn't write the image, or the mesh had no texture coordinates"_tr, "Mesh unwrap"_tr,
               MB_OK | MB_ICONEXCLAMATION);
  }
}

void Import(MrvI& scene, HWND dialog, int object) {
  Db(scene).Begin();
  // The reader returns the text of its failure, or null when it succeeded.
  if (const char* failure = ReadGeoVertexWeights(scene, object)) {
    // Nothing of a failed read is kept.
    Db(scene).Cancel();
    // The step is already closed here, because the message box runs a message loop of its own and
    // the scene should not sit in an open step meanwhile.
    MessageBox(dialog, Translate("Import operation failed: ") + Translate(failure), "Vertex Weight Map import"_tr,
               MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  Db(scene).Accept("Imported vertex weight map"_tr);
  Windows(scene).FlushGLCaches();
  Windows(scene).RedrawAll();
}

void RunCommand(HWND dialog, int id) {
  MrvI& scene = SceneOf(dialog);
  const UIEventScope report(id, dialog);
  const int object = SelectedObject(scene);
  switch (id) {
    case IDC_JEO_VTXCHAN:
      if (object < 0) return void(MessageBeep());
      Db(scene).Begin();
      // The button's item is its place in the icon list set at opening, so the blue icon stores 2.
      // Its "no item" value of -1 is raised to 0.
      Db(scene).Put(std::max(0, PushButton::Find(dialog, id)->currentItem), OBJECT, object, OBJ_GEO_WEIGHT_CHANNEL);
      // Without a map file there are no weights to read, and only the channel is stored.
      if (!Db(scene).GetS(OBJECT, object, OBJ_GEO_WEIGHT_FILE).empty()) ReadGeoVertexWeights(scene, object);
      // Runs for the current frame before Accept, so whatever it changes in the scene is undone
      // together with the channel.
      GeoHTrack(scene, object, Focus(scene).CurrentFrame(), kGeoSceneDirection, true);
      Db(scene).Accept("Set GeoHTrack Channel"_tr);
      Windows(scene).RedrawAll();
      return;
    case IDC_JEOMAP_SET: {
      if (object < 0) return;
      std::string path = Db(scene).GetS(OBJECT, object, OBJ_GEO_WEIGHT_FILE);
      if (!ChooseFileName(false, path, {{Translate("Image Files"), "*.bmp;*.png;*.tif;*.tiff;*.jpg;*.jpeg;*.exr"}},
                          "Open vertex weight map file name"_tr, dialog)) {
        return;
      }
      // The step opens only after the chooser has returned a file, so cancelling the chooser
      // leaves nothing behind.
      Db(scene).Begin();
      SetGeoWeightMapFile(scene, object, path);
      Db(scene).Accept("Set vertex weight map filename"_tr);
      SetDlgItemStr(dialog, IDC_JEOMAP_FILENAME, path);
      Windows(scene).RedrawAll();
      return;
    }
    case IDC_JEOMAP_CLEAR:
      if (object < 0) return;
      Db(scene).Begin();
      Objects(scene).ResetGeoVertexData(object);
      Db(scene).Accept("Clear vertex weight map"_tr);
      SetDlgItemStr(dialog, IDC_JEOMAP_FILENAME, "");
      Windows(scene).RedrawAll();
      // Clear also closes the dialog, with the result that makes the caller accept, so Cancel can
      // no longer take it back from here.
      EndDialog(dialog, 1);
      return;
    case IDC_JEOMAP_UNWRAP:
      if (object >= 0) Unwrap(scene, dialog, object);
      return;
    case IDOK:
      if (object < 0) {
        MessageBeep();
      } else {
        Import(scene, dialog, object);
      }
      // Closes with 1 whether or not the import worked, so the caller accepts the changes made
      // earlier in the dialog, such as a new file name or channel.
      EndDialog(dialog, 1);
      return;
    // Escape and the window's close button arrive here too, as Windows turns both into IDCANCEL.
    case IDCANCEL: EndDialog(dialog, 2); return;
    default: return;
  }
}

INT_PTR VertexWeightMapDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
      MrvI& scene = SceneOf(dialog);
      open_adjust(dialog, IDD_JEO_VTXMAP);
      const int object = SelectedObject(scene);
      if (object >= 0)
        SetWindowText(dialog, Translate("Vertex Weight Map Control") + " (" + Objects(scene).GetObjName(object) + ")");
      PushButton* channel = PushButton::Find(dialog, IDC_JEO_VTXCHAN);
      channel->SetIcons({"channel-red", "channel-green", "channel-blue", "channel-alpha"});
      channel->flyout = true;
      // With no object selected, -1 leaves the button without a chosen channel.
      channel->SetCurrentItem(object >= 0 ? Db(scene).Get<int>(OBJECT, object, OBJ_GEO_WEIGHT_CHANNEL) : -1);
      SetDlgItemStr(dialog, IDC_JEOMAP_FILENAME,
                    object >= 0 ? Db(scene).GetS(OBJECT, object, OBJ_GEO_WEIGHT_FILE) : "");
      SetDialogToolTips(kVertexWeightMapTips, dialog);
      ReportUIEvent(IDD_JEO_VTXMAP, dialog, UIEventType::DialogOpened);
      return 1;
    }
    // Sent however the dialog ends, so the tips are removed and the closing is reported in one
    // place.
    case WM_DESTROY:
      RemoveDialogToolTips(kVertexWeightMapTips, dialog);
      ReportUIEvent(IDD_JEO_VTXMAP, dialog, UIEventType::DialogClosed);
      return 0;
    case WM_COMMAND: RunCommand(dialog, LOWORD(wParam)); return 1;
    default: return 0;
  }
}

}  // namespace

void RunVertexWeightMapDialog(MrvI& scene, HWND owner) {
  // Must come before the dialog opens, so that every step made in it falls inside the bracket.
  // Just one of DialogAccept and DialogCancel then ends it.
  Db(scene).DialogStart();
  const INT_PTR result =
      DialogBoxParam(kVertexWeightMap, owner, VertexWeightMapDlgProc, reinterpret_cast<LPARAM>(&scene));
  // Import and Clear end the dialog with 1. Any other result, a dialog that could not be created
  // included, takes the cancel branch.
  if (result == 1) {
    Db(scene).DialogAccept("Vertex Weight Map dialog"_tr);
  } else {
    Db(scene).DialogCancel();
  }
  // Needed after a cancel as well, since the windows may still show changes that were just taken
  // back.
  Windows(scene).RedrawAll();
}

/*
 * Describes the ZuveDariz phase to the phase system through tables of parameter rows, and turns
 * the stored parameters into a run that writes images. The rows feed the short panel and the two
 * dialog panes; their buttons carry action numbers that come back to the phase class, which edits
 * parameters or starts a run. A run copies the parameters into a plain settings struct, adds
 * callbacks for what must be read or written frame by frame, and goes through an installed
 * interface function or, without one, straight to the worker. The installed functions are shared
 * by the whole process, so installing them changes how later runs of every phase behave. The
 * tables are registered by name during static initialization, and parameter lookups depend on
 * those names.
 */
#include "engine/phasekinds/zuvedariz_phase.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string_view>
#include <vector>

#include "core/base/files.h"
#include "core/base/paths.h"
#include "core/base/progress.h"
#include "engine/frames/shot_cache.h"
#include "engine/frames/shot_readers.h"
#include "engine/mesh/mesh_access.h"
#include "engine/phasekinds/phase_kind_numbers.h"
#include "engine/phasekinds/phase_kinds.h"
#include "engine/phases/phase_named_tables.h"
#include "engine/phases/phase_records.h"
#include "engine/solve/solver_output.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"

namespace {

// The one set of interface functions for the process. It is built on first use, so it exists
// whichever of the functions below is called first, and its members stay empty until
// InstallZuveDarizInterface fills them.
ZuveDarizInterface& Installed() {
  static ZuveDarizInterface installed;
  return installed;
}

constexpr std::string_view kGroup = "ZuveDariz";
// Each entry is the stored number, then its label. The numbers are what kZdOutputType holds, and
// they don't follow the order shown: UVmap is 3 but is listed before Texture, which is 2.
constexpr std::string_view kOutputChoices = "0=w/Alpha|1=w/Background|3=UVmap|2=Texture";
// The stored value is the number before the equals sign, not the position in the list, so the
// first entry is -1. SetDefaults writes that same -1.
constexpr std::string_view kSourceModes =
    "-1=Same|0=1:1|1=Scaled|2=Absolute|3=Relative|4=Distance|5=Same direction|6=Disjoint leading|7=Disjoint following";

// Rows that the panel and the settings dialog share.
constexpr PhaseParamDesc kViewCameraRow{
    A_PHASE_OBJECT,
    "viewcam",
    "both",
    PhaseControl::ObjectChooser,
    "View cam(obj)",
    "0",
    "New images are match this viewing camera (or any of its objects to select some different splines).",
    kGroup};
// A button stores nothing, so its attribute is -1. Its third field is the action number given to
// DoAction: the "7" here reaches case 7, which asks for a file name.
constexpr PhaseParamDesc kSetFileRow{
    -1,
    "setfnm",
    "7",
    PhaseControl::Button,
    "Set output file",
    "",
    "Set the output folder and file name. For sequences, the filename should be the first file name to be written, "
    "including any leading zeros in the frame number. ",
    kGroup};
// While this is off, ZuveDarizParamsOf takes the range from the viewing shot and the stored start
// and end frames have no effect. Actions 1 and 2 turn it on as they store a frame.
constexpr PhaseParamDesc kLimitOutputRow{
    ParamAttribute(kZdLimitOutput),
    "limitout",
    "",
    PhaseControl::CheckBox,
    "Limited output frames?",
    "0",
    "If NOT checked, generate new images for entire shot. If checked, generate for the frame range listed next.",
    kGroup};
constexpr PhaseParamDesc kPullInRow{
    ParamAttribute(kZdPullIn),
    "pullin",
    "0 200 0.1",
    PhaseControl::FloatSpinner,
    "Pull in",
    "0",
    "Blend the matte in over this many pixels from the edge. Fractions of a pixel are ok!",
    kGroup};
constexpr PhaseParamDesc kPushOutRow{
    ParamAttribute(kZdPushOut),
    "pushout",
    "0 10 0.1",
    PhaseControl::FloatSpinner,
    "Push out",
    "0",
    "Extend the matte this (small) number of pixels outwards, replicating the color at the edge. Fractions of a "
    "pixel are ok!",
    kGroup};
constexpr PhaseParamDesc kSourceCameraRow{
    ParamAttribute(kZdSourceCamera),
    "srccam",
    "both",
    PhaseControl::ObjectChooser,
    "Source cam(obj)",
    "0",
    "Images are retrieved from this source camera (or any of its objects to select some different splines).",
    kGroup};
// The default text here and the value in SetDefaults are written separately and have to be changed
// together.
constexpr PhaseParamDesc kTimeModeRow{ParamAttribute(kZdTimeMode),
                                      "timemode",
                                      kSourceModes,
                                      PhaseControl::Choice,
                                      "Source mode",
                                      "-1",
                                      "Selects the algorithm used to pick a source frame for any given view frame",
                                      kGroup};
constexpr PhaseParamDesc kLimitSourceRow{
    ParamAttribute(kZdLimitSource),
    "limitsrc",
    "",
    PhaseControl::CheckBox,
    "Limited source frames?",
    "0",
    "If set, images can only be retrieved from the following frame range. If not, images can be retrieved from the "
    "entire source shot.",
    kGroup};
constexpr PhaseParamDesc kSourceSplinesRow{
    ParamAttribute(kZdUseSourceSplines),
    "honorsrc",
    "",
    PhaseControl::CheckBox,
    "Use Source Splines",
    "0",
    "If set, pixels are pulled only from within the source shot's splines, excluding areas in garbage splines.",
    kGroup};
constexpr PhaseParamDesc kViewingSplinesRow{
    ParamAttribute(kZdUseViewingSplines),
    "honorview",
    "",
    PhaseControl::CheckBox,
    "Use Viewing Splines",
    "0",
    "If set, output pixels are generated only within the viewing shot's splines, excluding areas in garbage "
    "splines.",
    kGroup};
constexpr PhaseParamDesc kGarbageSplinesRow{
    ParamAttribute(kZdUseGarbageSplines),
    "honorgarbage",
    "",
    PhaseControl::CheckBox,
    "Use Garbage Splines",
    "0",
    "If set, garbage splines in source and viewing shots cause pixels not to be generated, or taken. If off, garbage "
    "splines are ignored.",
    kGroup};
constexpr PhaseParamDesc kIlluminationRow{
    ParamAttribute(kZdCompensateIllumination),
    "honorillum",
    "",
    PhaseControl::CheckBox,
    "Compensate Illumination",
    "0",
    "If set, and there is a single light with an 'illumination' track, it is used to compensate the exposure of the "
    "transferred pixels. If the source and destination shots are different, each can have a single illuminated "
    "light.",
    kGroup};
constexpr PhaseParamDesc kPlayWhenDoneRow{
    ParamAttribute(kZdPlayWhenDone),
    "playWhenDone",
    "",
    PhaseControl::CheckBox,
    "Play when done",
    "1",
    "If set, produced movie files are automatically played when they are complete.",
    kGroup};
// Action 8, which calls RunZuveDarizPhase directly and opens no database step around it.
constexpr PhaseParamDesc kRunNowRow{
    -1,
    "runnow",
    "8",
    PhaseControl::Button,
    "Run Now!",
    "",
    "Run the ZuveDariz operation now directly. (Equivalent to using Run this on this phase's right-click menu in the "
    "phase view.)",
    kGroup};

// The rows of the short panel. Those spelled out here instead of shared differ from the dialog's
// in label or help text but edit the same parameter: "outmode" here and "outtype" in the first
// pane both store kZdOutputType.
constexpr PhaseParamDesc kZuveDarizParams[] = {
    {-1, "openpan", "0", PhaseControl::Button, "Details", "",
     "Open the detailed control panel, which has MORE controls and easier ways to set them up.", kGroup},
    kViewCameraRow,
    {ParamAttribute(kZdOutputType), "outmode", kOutputChoices, PhaseControl::Choice, "Type", "0",
     "Selects what type of output image is desired.", kGroup},
    {ParamAttribute(kZdFileName), "fnm", "", PhaseControl::FileName, "Output to:  ", "",
     "The movie file name or first sequence file name. For sequences, the filename should be the first file name to "
     "be written, including any leading zeros in the frame number. ",
     kGroup},
    kSetFileRow,
    kLimitOutputRow,
    kPullInRow,
    kPushOutRow,
    kSourceCameraRow,
    kTimeModeRow,
    kLimitSourceRow,
    kSourceSplinesRow,
    kViewingSplinesRow,
    kGarbageSplinesRow,
    {ParamAttribute(kZdRemovalMeshes), "remmesh", "", PhaseControl::MeshList, "Remove", "",
     "The outlines of the comma-separated meshes listed here are used as viewing splines, i.e., replacements will only "
     "be done within these meshes. Use to replace simple objects within 3D solves.",
     kGroup},
    {ParamAttribute(kZdIgnoredMeshes), "ignmesh", "", PhaseControl::MeshList, "Ignore", "",
     "The listed meshes are ignored, as if they are hidden", kGroup},
    kIlluminationRow,
    kPlayWhenDoneRow,
    kRunNowRow,
};
// The two panes of the settings dialog, which show every parameter. Their rows also name the parameters that the
// panel leaves out, for scripts, the phase clipboard and the graph editor.
constexpr std::string_view kPanelTable = "zuvedariz_phase", kPane1Table = "vspan1spec", kPane2Table = "vspan2spec";
// Longer labels for the choices of kOutputChoices. Both lists edit one stored value, so a number
// has to mean the same type in each.
constexpr std::string_view kPaneOutputChoices = "0=With alpha|1=Over background|3=UVmap distortion map|2=Texture map";
// The frame buttons' names count from 0 but their actions from 1: "setf0" sends action 1 and
// "setf1" sends action 2. The action is what DoAction and DoDialogAction go by.
constexpr PhaseParamDesc kPane1[] = {
    kViewCameraRow,
    {ParamAttribute(kZdFileName), "fnm", "", PhaseControl::FileName, "Output to:  ", "",
     "The movie file name or first sequence file name.", kGroup},
    kSetFileRow,
    {-1, "compress", "10", PhaseControl::Button, "Set compression", "",
     "Set the compression options for the selected file type", kGroup},
    {ParamAttribute(kZdOutputType), "outtype", kPaneOutputChoices, PhaseControl::Choice, "Output type", "0",
     "Selects what type of output image is desired.", kGroup},
    kLimitOutputRow,
    {-1, "setf0", "1", PhaseControl::Button, "Set Start frame", "",
     "Store the current frame# as the viewing starting frame. Right-click to go to this frame.", kGroup},
    {ParamAttribute(kZdViewStart), "vstart", "0 2000000000", PhaseControl::FrameSpinner, "Start Frame", "0",
     "Starting frame in the viewing shot, only used if the Limited output frames checkbox is turned ON.", kGroup},
    {ParamAttribute(kZdViewStop), "vstop", "0 2000000000", PhaseControl::FrameSpinner, "End Frame", "0",
     "Ending frame in the viewing shot, only used if the Limited output frames checkbox is turned ON.", kGroup},
    {-1, "setf1", "2", PhaseControl::Button, "Set End frame", "",
     "Store the current frame# as the viewing ending frame. Right-click to go to this frame.", kGroup},
    kPullInRow,
    kPushOutRow,
    {ParamAttribute(kZdTextureWidth), "texwid", "64 65536", PhaseControl::IntSpinner, "Texture width", "2048",
     "Texture width (only) for UVMap texture map generation mode.", kGroup},
    {ParamAttribute(kZdTextureHeight), "texhei", "64 65536", PhaseControl::IntSpinner, "Texture height", "2048",
     "Texture height (only) for UVMap texture generation mode.", kGroup},
    CheckBoxRow(kZdClipUV, "clipmap", "Clip UVmaps?",
                "If set, UVMap outputs will be clipped to stay in the source image. If not set (requires a "
                "floating-point image "
                "type), UVMaps are allowed to retrieve pixels from off the source image.",
                kGroup, "1"),
    {ParamAttribute(kZdInterpolation), "interp", "0=Bilinear|1=Lanczos-2|2=Lanczos-3|3=Mitchell-2",
     PhaseControl::Choice, "Interpolation filter", "1", "Interpolation method when sampling the source image.", kGroup},
    {ParamAttribute(kZdEdgeAntialiasing), "edgeaa", "0=None|1=Low|2=Mid|3=High", PhaseControl::Choice,
     "Edge Antialiasing", "1",
     "This antialiasing setting mainly affects the quality and number of levels of the alpha channel at the edge of "
     "the mesh(es).",
     kGroup},
    {-1, "lockpan", "9", PhaseControl::Button, "Lock/unlock to this phase", "",
     "Lock *this* panel to the currently-selected phase, so you can open multiple panels to different phases "
     "simultaneously. Or, unlock it if it is already locked.",
     kGroup},
    {-1, "duplicate", "11", PhaseControl::Button, "Duplicate phase", "",
     "Duplicate this phase to create a new ZuveDariz, then edit the NEW phase (even if the panel is locked). Don't "
     "forget to update the output file.",
     kGroup},
    {-1, "previous", "12", PhaseControl::Button, "Previous phase", "", "Go back to the previous ZuveDariz phase",
     kGroup},
};
// The numbering goes on from the first pane: "setf2" and "setf3" send actions 3 and 4 for the
// source range, and "setf4" and "setf5" send 5 and 6 for the mesh lists. Changing an action number
// here means changing both action methods too.
constexpr PhaseParamDesc kPane2[] = {
    kSourceCameraRow,
    kTimeModeRow,
    kLimitSourceRow,
    {-1, "setf2", "3", PhaseControl::Button, "Set Start frame", "",
     "Store the current frame# as the source starting frame. Right-click to go to this frame.", kGroup},
    {ParamAttribute(kZdSourceStart), "sstart", "0 2000000000", PhaseControl::FrameSpinner, "Start Frame", "0",
     "Starting frame in the source shot, only used if the Limited source frames checkbox is turned ON.", kGroup},
    {ParamAttribute(kZdSourceStop), "sstop", "0 2000000000", PhaseControl::FrameSpinner, "End Frame", "0",
     "Ending frame in the source shot, only used if the Limited source frames checkbox is turned ON.", kGroup},
    {-1, "setf3", "4", PhaseControl::Button, "Set End frame", "",
     "Store the current frame# as the source ending frame. Right-click to go to this frame.", kGroup},
    {ParamAttribute(kZdDistance), "distance", "-1.0e10 1.0e10 0.1", PhaseControl::DistanceSpinner, "Distance", "0",
     "Leading(+) or following(-) distance for Distance mode. This can be animated!", kGroup},
    {ParamAttribute(kZdFrame), "frame", "-1.0e10 1.0e10 1", PhaseControl::FloatSpinner, "Frame control", "0",
     "Absolute source frame number or relative source frame offset for use in timing modes driven by these. This is "
     "an animated floating-point value that is rounded to the nearest integer for use. Frame zero is always the first "
     "frame!",
     kGroup},
    kSourceSplinesRow,
    kViewingSplinesRow,
    kGarbageSplinesRow,
    {ParamAttribute(kZdRemovalMeshes), "remmesh", "", PhaseControl::MeshList, "Removal meshes", "",
     "The outlines of the comma-separated meshes listed here are used as viewing splines, i.e., replacements will only "
     "be done within these meshes. Use to replace simple stationary objects within 3D solves. ",
     kGroup},
    {-1, "setf4", "5", PhaseControl::Button, "Set removal meshes", "",
     "Pushing this puts the names of selected meshes into the Removal meshes list. Right-click to show listed meshes.",
     kGroup},
    {ParamAttribute(kZdIgnoredMeshes), "ignmesh", "", PhaseControl::MeshList, "Ignore meshes", "",
     "The listed meshes are ignored, as if they are hidden", kGroup},
    {-1, "setf5", "6", PhaseControl::Button, "Set ignore meshes", "",
     "Pushing this puts the names of selected meshes into the Ignore meshes list. Right-click to show listed meshes.",
     kGroup},
    kIlluminationRow,
    kPlayWhenDoneRow,
    {-1, "delete", "14", PhaseControl::Button, "Delete phase", "", "Delete this ZuveDariz phase", kGroup},
    {-1, "next", "13", PhaseControl::Button, "Next phase", "", "Go forward to the next ZuveDariz phase", kGroup},
    kRunNowRow,
};
constexpr PhaseKindInfo kZuveDarizInfo{kKindZuveDariz, "ZuveDariz", "ZuveDariz",
                                       "Run the ZuveDarizer to produce a new movie or image sequence",
                                       kZuveDarizParams};
// The variable exists so that its initializer makes the call while static objects are set up.
// ParamDescriptor later finds the rows under this table name.
const bool zuveDarizTableNamed = NameKindTable(kZuveDarizInfo, kPanelTable);
// The comma operator makes both calls in order and then yields true, so one variable registers
// both panes. It follows the panel's registration because initializers within a file run from top
// to bottom.
const bool panesNamed = (RegisterParamTable(kPane1Table, kPane1), RegisterParamTable(kPane2Table, kPane2), true);

/// The selected meshes' names, joined by commas.
std::string SelectedMeshNames(const MrvI& scene) {
  const Scene& db = Db(scene);
  std::string names;
  for (const int mesh : db.List<int>(SCENE, SCENE_SELMESH)) {
    // Entries outside the mesh table, or pointing at an empty slot, are skipped, so a stale
    // selection can't put a missing mesh's name in the list.
    if (mesh < 0 || mesh >= db.CountOrZero(MESH) || db.Count(MESH, mesh) == 0) continue;
    // The comma goes in front of every name after the first: selected meshes Wall and Floor give
    // "Wall,Floor", with nothing trailing.
    names += (names.empty() ? "" : ",") + db.GetS(MESH, mesh, MESH_NAME);
  }
  // With nothing usable selected this is an empty string, so actions 5 and 6 then clear the list
  // they set.
  return names;
}

// One stored ZuveDariz job. The object holds no settings of its own: everything is read from and
// written to the parameters through the base class, so several objects for the same phase number
// don't need to be kept in step.
class ZuveDarizPhase final : public KindPhase {
 public:
  ZuveDarizPhase(MrvI& scene, int number) : KindPhase(scene, number, kZuveDarizInfo) {}

  void SetDefaults() override {
    KindPhase::SetDefaults();
    // A phase with a negative number keeps only what the base class set; none of the parameters
    // below are written for it.
    if (Number() < 0) return;
    MrvI& scene = Scene();
    // The focus can report a negative index when nothing is active; object 0 and shot 0 then stand
    // in for it.
    const int active = std::max(Focus(scene).ActiveObject(), 0);
    const int shot = std::max(Focus(scene).ActiveShot(), 0);
    // The phase's object is the viewing camera. The source camera below gets the same object, so a
    // new phase takes its pixels from the shot it renders for.
    SetObject(active);
    SetParamString(kZdFileName, "");
    SetParamInt(kZdLimitOutput, 0);
    // The range is filled in although the limit is off, so that turning the limit on starts from
    // the full shot rather than from zeros. The source range below is treated the same way.
    SetParamInt(kZdViewStart, Shots(scene).GetShotStart(shot));
    SetParamInt(kZdViewStop, Shots(scene).GetShotEnd(shot));
    SetParamInt(kZdOutputType, 0);
    SetParamString(kZdCompression, "");
    SetParamInt(kZdTextureWidth, 2048);
    SetParamInt(kZdTextureHeight, 2048);
    SetParamInt(kZdClipUV, 1);
    SetParamObject(kZdSourceCamera, active);
    SetParamInt(kZdTimeMode, -1);
    SetParamInt(kZdLimitSource, 0);
    SetParamInt(kZdSourceStart, Shots(scene).GetShotStart(shot));
    SetParamInt(kZdSourceStop, Shots(scene).GetShotEnd(shot));
    // Distance and frame control are the two parameters read for each frame through GetParamAt, so
    // they are made animated; the others are read once per run.
    MakeParamAnimated(kZdDistance, 0);
    MakeParamAnimated(kZdFrame, 0);
    for (const int n : {kZdUseSourceSplines, kZdUseViewingSplines, kZdUseGarbageSplines}) SetParamInt(n, 0);
    SetParamString(kZdRemovalMeshes, "");
    SetParamString(kZdIgnoredMeshes, "");
    // These are choice numbers from the first pane: 1 is Lanczos-2 here, and 1 is Low for the edge
    // antialiasing below.
    SetParamInt(kZdInterpolation, 1);
    SetParamInt(kZdEdgeAntialiasing, 1);
    SetParamDouble(kZdPullIn, 0.0);
    SetParamDouble(kZdPushOut, 0.0);
    SetParamInt(kZdPlayWhenDone, 1);
    SetParamInt(kZdCompensateIllumination, 0);
  }

  int UpgradeParams() override {
    // Records written before illumination compensation have 26 parameters.
    if (ParamCount() > kZdCompensateIllumination) return 0;
    // The count is compared with the index of the newest parameter. A record with 26 parameters
    // has indexes 0 to 25, and 26 > 26 is false, so index 26 is added here; one with 27 is left
    // alone. Zero keeps compensation off for such a record.
    SetParamInt(kZdCompensateIllumination, 0);
    return 1;
  }

  // Validating this phase means running the whole job, files included. A run that fails or is
  // canceled makes the phase invalid.
  bool Validate() override { return RunZuveDarizPhase(*this).Ok(); }

  // Carries out a button's action by the number in its row. Actions that edit parameters go
  // through one named database step each; opening the dialog and running the job do not.
  void DoAction(int action) override {
    MrvI& scene = Scene();
    // Puts the parameter writes between Begin and Accept, so that a button which sets two
    // parameters makes a single named change.
    const auto step = [&](const char* name, const auto& change) {
      Db(scene).Begin();
      change();
      Db(scene).Accept(name);
    };
    // Read once, before any change, and used by the four frame actions.
    const int frame = Focus(scene).CurrentFrame();
    switch (action) {
      case 0:
        if (Installed().openSettings) Installed().openSettings(scene);
        break;
      case 1:
        // The limit is switched on together with the frame, because ZuveDarizParamsOf ignores the
        // stored frame while the limit is off.
        step("Set output start frame", [&] { SetParamInt(kZdViewStart, frame), SetParamInt(kZdLimitOutput, 1); });
        break;
      case 2:
        step("Set output start frame", [&] { SetParamInt(kZdViewStop, frame), SetParamInt(kZdLimitOutput, 1); });
        break;
      case 3:
        // The source range works like the output range, with its own limit flag.
        step("Set output start frame", [&] { SetParamInt(kZdSourceStart, frame), SetParamInt(kZdLimitSource, 1); });
        break;
      case 4:
        step("Set output start frame", [&] { SetParamInt(kZdSourceStop, frame), SetParamInt(kZdLimitSource, 1); });
        break;
      // The list is replaced, not added to. The selection is read inside the step, just before it
      // is written.
      case 5: step("Set removal meshes", [&] { SetParamString(kZdRemovalMeshes, SelectedMeshNames(scene)); }); break;
      case 6: step("Set ignore meshes", [&] { SetParamString(kZdIgnoredMeshes, SelectedMeshNames(scene)); }); break;
      case 7: {
        // The chooser works on a copy that starts as the current name. The parameter changes only
        // after it returns true, and no database step is open while the user is choosing. Without
        // an installed chooser nothing happens.
        std::string path = GetParamString(kZdFileName);
        if (Installed().chooseOutput && Installed().chooseOutput(scene, path))
          step("Set output file", [&] { SetParamString(kZdFileName, path); });
        break;
      }
      case 8: RunZuveDarizPhase(*this); break;
      default: break;
    }
    // Reached after every action, including a canceled chooser or an unknown number, as the cases
    // only break out of the switch.
    Windows(scene).RedrawAll();
  }

  // A right click on a dialog button: a frame button goes to its frame, a mesh button selects the meshes its list
  // names.
  void DoDialogAction(int action) override {
    MrvI& scene = Scene();
    // The order has to match actions 1 to 4, since the action less one is the index: action 3
    // gives index 2, the source start.
    constexpr int kFrameParams[] = {kZdViewStart, kZdViewStop, kZdSourceStart, kZdSourceStop};
    if (action >= 1 && action <= 4) {
      Focus(scene).SetFrame(GetParamInt(kFrameParams[action - 1]));
    } else if (action == 5 || action == 6) {
      auto& db = Db(scene);
      // Action 5 shows the removal list and action 6 the ignore list, the same pairing as in
      // DoAction.
      const std::string list = GetParamString(action == 5 ? kZdRemovalMeshes : kZdIgnoredMeshes);
      db.Begin();
      const std::span<const int> selected = db.List<int>(SCENE, SCENE_SELMESH);
      // The selection is copied first because deselecting a mesh changes the very list that the
      // span looks at, and walking it at the same time could skip entries or read freed storage.
      for (const int mesh : std::vector<int>(selected.begin(), selected.end())) SelectMesh(db, mesh, false);
      // Every mesh slot is tried, and empty ones are passed over. The old selection is already
      // cleared, so the result is exactly the existing meshes that the list names.
      for (int mesh = 0; mesh < db.CountOrZero(MESH); ++mesh) {
        if (db.Count(MESH, mesh) > 0 && NameInList(db.GetS(MESH, mesh, MESH_NAME), list)) SelectMesh(db, mesh);
      }
      db.Accept(action == 5 ? "Show removal meshes" : "Show ignore meshes");
    }
    Windows(scene).RedrawAll();
  }

  // The panel's rows, then those of the settings dialog's two panes.
  const PhaseParamDesc* ParamDescriptor(int n, int) const override {
    // The first match wins, so a parameter with rows in several tables is described by the
    // panel's. The output file name comes from the panel row, while the view start frame, which
    // the panel lacks, is found in the first pane.
    for (const std::string_view table : {kPanelTable, kPane1Table, kPane2Table}) {
      if (const PhaseParamDesc* row = FindParamRow(ParamTableNamed(table), n)) return row;
    }
    // A parameter without a row ends up here. The compression setting is one, since its button in
    // the first pane carries no attribute.
    return nullptr;
  }
};

// The single place that chooses between the installed run function and a direct run, for phases
// and scripts alike. Both get the same arguments; the direct one is given a progress object that
// shows nothing.
ZuveDarizResult RunBehindInterface(MrvI& scene, const ZuveDarizParams& params, const std::string& output,
                                   const std::string& compression, const ZuveDarizPhaseLink& link) {
  return Installed().run ? Installed().run(scene, params, output, compression, link)
                         : RunZuveDariz(scene, params, output, compression, NoProgress(), &link);
}

}  // namespace

// Copies the stored parameters into a settings struct that no longer depends on the phase. It is
// also used on a chained input phase, to learn where that run's output begins, so it must stay
// free of side effects.
ZuveDarizParams ZuveDarizParamsOf(const Phase& phase) {
  const MrvI& scene = phase.Scene();
  ZuveDarizParams params;
  // Sets the starting values first, because some fields may not be written below: with no viewing
  // object and no output limit, the view range stays as Init left it.
  params.Init();
  const int view = phase.GetObject();
  const int source = phase.GetParamObject(kZdSourceCamera);
  // The settings name cameras by unique id, not by object index, with 0 for none. A negative index
  // means that no object is chosen and must not be looked up.
  params.viewCamera = view >= 0 ? Objects(scene).GetObjUniqueId(view) : 0;
  params.sourceCamera = source >= 0 ? Objects(scene).GetObjUniqueId(source) : 0;
  // With the limit on and 10 and 20 stored, the range is 10 to 20 whatever the shot's length. With
  // it off, the range is the start and end of the viewing object's shot.
  if (phase.GetParamInt(kZdLimitOutput)) {
    params.firstViewFrame = phase.GetParamInt(kZdViewStart), params.lastViewFrame = phase.GetParamInt(kZdViewStop);
  } else if (view >= 0) {
    const int shot = Objects(scene).GetObjShot(view);
    params.firstViewFrame = Shots(scene).GetShotStart(shot), params.lastViewFrame = Shots(scene).GetShotEnd(shot);
  }
  params.outputType = phase.GetParamInt(kZdOutputType);
  params.textureWidth = phase.GetParamInt(kZdTextureWidth);
  params.textureHeight = phase.GetParamInt(kZdTextureHeight);
  params.edgeAntialiasing = phase.GetParamInt(kZdEdgeAntialiasing);
  params.interpolation = phase.GetParamInt(kZdInterpolation);
  params.clipUV = phase.GetParamInt(kZdClipUV);
  params.timeMode = phase.GetParamInt(kZdTimeMode);
  // The flag travels with the source range, which is copied as stored even when the flag is off.
  params.limitSource = phase.GetParamInt(kZdLimitSource);
  params.firstSourceFrame = phase.GetParamInt(kZdSourceStart);
  params.lastSourceFrame = phase.GetParamInt(kZdSourceStop);
  params.phase = phase.Number();
  // The values at frame 0 are only a starting point. In a phase's run, readAnimated replaces this
  // one and the distance with those for the frame in hand.
  params.frameControl = phase.GetParamAt(kZdFrame, 0);
  params.distance = phase.GetParamAt(kZdDistance, 0);
  params.useSourceSplines = phase.GetParamInt(kZdUseSourceSplines);
  params.useViewingSplines = phase.GetParamInt(kZdUseViewingSplines);
  params.useGarbageSplines = phase.GetParamInt(kZdUseGarbageSplines);
  params.compensateIllumination = phase.GetParamInt(kZdCompensateIllumination);
  params.removalMeshes = phase.GetParamString(kZdRemovalMeshes);
  params.ignoredMeshes = phase.GetParamString(kZdIgnoredMeshes);
  params.playWhenDone = phase.GetParamInt(kZdPlayWhenDone);
  params.pullIn = phase.GetParamDouble(kZdPullIn);
  params.pushOut = phase.GetParamDouble(kZdPushOut);
  return params;
}

// Gathers the settings, the per-frame callbacks and an optional background, then runs the job. The
// callbacks hold a reference to the phase, so the link must not be used after the phase is gone.
ZuveDarizResult RunZuveDarizPhase(Phase& phase) {
  MrvI& scene = phase.Scene();
  const ZuveDarizParams params = ZuveDarizParamsOf(phase);
  ZuveDarizPhaseLink link;
  link.name = phase.Name();
  // Refreshes just the two animated settings; everything else keeps the value taken at the start
  // of the run.
  link.readAnimated = [&phase](int frame, ZuveDarizParams& settings) {
    settings.frameControl = phase.GetParamAt(kZdFrame, frame);
    settings.distance = phase.GetParamAt(kZdDistance, frame);
  };
  // Writes a source frame number back into the phase's frame control as a key at the given frame,
  // so a run can change this parameter of the phase.
  link.keySourceFrame = [&phase](int frame, int source) { phase.SetParamKey(kZdFrame, frame, source); };
  // A chained ZuveDariz's output, a movie or an image sequence, is the background of this one; its first frame is the
  // earlier run's first view frame. One that wrote nothing readable is passed over, and the background comes from the
  // viewing shot.
  if (const std::unique_ptr<Phase> input = phase.InputPhase(0); input && input->Kind() == kKindZuveDariz) {
    std::string first = input->GetParamString(kZdFileName);
    if (!first.empty()) {
      ReaderPtr opened = OpenReaderByName(first);
      // A reader can be returned and still report that it has no file, so both the pointer and the
      // format code are checked.
      if (opened && opened->FormatCode() != kReaderNoFile) {
        // The background callback outlives this block, so it holds a shared reference that keeps
        // the reader open until the link is destroyed.
        const std::shared_ptr<Reader> reader = Reader::Share(std::move(opened));
        // Copied as a plain number because the input phase is destroyed at the end of this if.
        // Going through ZuveDarizParamsOf respects that phase's own output limit.
        const int firstFrame = ZuveDarizParamsOf(*input).firstViewFrame;
        link.background = [reader, firstFrame](int viewFrame) -> ImgPtr {
          // The earlier output has no image for frames before its first one, and a negative index
          // must not reach the reader.
          if (viewFrame < firstFrame) return nullptr;
          FetchOptions options;
          options.wantAlpha = 1;
          options.depth = kDepthFloat;
          // The reader counts from the first image written. If the earlier run began at view frame
          // 100, view frame 130 is its frame 30.
          return reader->GetFrame(viewFrame - firstFrame, options);
        };
      } else {
        // An unusable reader is handed back here. The background callback then stays unset.
        Reader::Release(std::move(opened));
      }
    }
  }
  const std::string output = phase.GetParamString(kZdFileName), compression = phase.GetParamString(kZdCompression);
  // The link has to be complete by now, as both routes use its callbacks during this call.
  const ZuveDarizResult result = RunBehindInterface(scene, params, output, compression, link);
  // Only a run inside a solve, behind the solver's dialog, reports to the solver output.
  if (RunsUnderSolverDialog(scene))
    SolverLog(scene, "ZuveDariz " + phase.Name() + (result.Ok() ? " output written." : " failed or canceled."));
  return result;
}

bool RunsUnderSolverDialog(MrvI& scene) {
  const SolverOutput& state = SolveState(scene);
  // Both are needed: a solve without a dialog has nothing to go behind, and a dialog left open
  // after a solve doesn't count.
  return state.solving && state.HasDialog();
}

// Replaces all three functions at once. A member left empty in the new set goes back to its
// fallback, which for the run is the direct one.
void InstallZuveDarizInterface(ZuveDarizInterface interface) { Installed() = std::move(interface); }

ZuveDarizResult RunZuveDarizForScript(MrvI& scene, const ZuveDarizParams& params, const std::string& output,
                                      const std::string& compression, bool& messagesShown) {
  // Decided by whether a run function is installed, not by whether the run produced messages, and
  // set before the run so that it holds for a failed one too.
  messagesShown = bool(Installed().run);
  // The empty link brings no phase name, no per-frame reading, no keys and no background, so the
  // frame control and distance in the given settings are not refreshed from a phase.
  return RunBehindInterface(scene, params, output, compression, {});
}

// Enters the maker under the kind number, which is also the number that RunZuveDarizPhase tests to
// recognize a chained input.
void AddZuveDarizKinds(PhaseMakerTable& table) { table[kKindZuveDariz] = &MakeKind<ZuveDarizPhase>; }

// Project files, new scenes and shots, the active object, the frame and playback.
#include <algorithm>

#include "app/listener/command_table.h"
#include "app/listener/listener_client.h"
#include "core/base/paths.h"
#include "core/os/file_system.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/input.h"
#include "core/platform/messages.h"
#include "core/platform/window.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/ids/footage_pref_ids.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/wf_prefs.h"
#include "engine/autotrack/auto_track.h"
#include "engine/autotrack/blips/blips.h"
#include "engine/frames/matte_services.h"
#include "engine/frames/open_shot.h"
#include "engine/frames/save_sequence.h"
#include "engine/frames/shot_cache.h"
#include "engine/frames/shot_reload.h"
#include "engine/mesh/mesh_files.h"
#include "engine/preprocess/stabilizer.h"
#include "engine/roto/splines.h"
#include "scene/items/attributes/object.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"
#include "scene/project/merge.h"
#include "scene/project/project.h"
#include "ui/camera/cam_view.h"
#include "ui/tracking/blip_progress.h"
#include "ui/window/file_commands.h"
#include "ui/window/main_window.h"
#include "ui/window/playback.h"
#include "ui/window/scene_window.h"
#include "ui/window/usage_events.h"
#include "ui/window/view_state.h"

namespace {

using Client = ListenerClient;

/// The shot that the client names; -1, after "BADARG", when there is no such shot.
int ShotArg(Client& c, MrvI& scene, int depth) {
  const int shot = c.ArgInt(depth);
  if (shot >= 0 && shot < Db(scene).Count(SHOT)) return shot;
  c.ReplyWord("BADARG");
  return -1;
}

// ---- Unsaved state ----

void MarkChanged(Client&, MrvI& scene) {
  Db(scene).SetChangeCount(Db(scene).ChangeCount() + 1);
  UpdateMainWindowTitle(scene);
}
void DiscardChanges(Client& c, MrvI&) { c.ReplyWord("BADCMD"); }

// ---- New scene and shots ----

void NewSceneCommand(Client&, MrvI& scene) {
  if (MainWindowOf(scene)) SendMessage(MainWindowOf(scene), WM_COMMAND, IDM_FILE_CLOSE);
}

/// The shot's other aspect values follow, and its splines keep their shape in the new image proportions.
void SetAspect(MrvI& scene, int shot, double aspect) {
  if (aspect == 0) return;
  CommandTransaction transaction(scene);
  ChangeShotAspect(scene, shot, aspect);
  transaction.Accept("Change aspect ratio");
  UpdateAllCamViewMappings(scene);
}

/// A file named by a client must be there: footage that is missing is no shot opened. (An empty name asks.)
bool NamesMissingFile(const std::string& path) {
  return !path.empty() && GetFileAttributes(path) == INVALID_FILE_ATTRIBUTES;
}

/// The reason that goes with the 0 of footage that did not open.
void ExplainUnopened(MrvI& scene, const std::string& path) {
  if (UiState(scene).errorText.empty())
    UiState(scene).errorText = "Can't open the shot " + path + ": " + WhyShotUnopened(path);
}

/// After its shot opened, the camera's seed path and seed field of view follow the shot's frames.
void InterpolateSeeds(MrvI& scene, int camera) {
  Objects(scene).InterpolateObjPath(camera, true);
  Objects(scene).InterpolateObjFOV(camera, true);
}

/// A new untitled scene whose camera shows the file; false, with an empty scene, when it can't be opened. None of it
/// is an undo step but the opened shot.
bool NewSceneWithFile(MrvI& scene, const std::string& path, double aspect, const std::string* rightPath) {
  FocusAccess& focus = Focus(scene);
  // The old scene's floating views and tracker cache would outlive what they show.
  VuCache::CloseAllFloatingWindows(scene);
  Trackers(scene).ResetTkCache();
  const int camera = NewScene(scene);
  focus.SetActiveObject(camera, true);
  const int shot = Objects(scene).GetObjShot(camera);
  Db(scene).DialogStart();
  bool opened = !NamesMissingFile(path) && OpenShot(scene, shot, path);
  if (opened) {
    SetAspect(scene, shot, aspect);
    Db(scene).DialogAccept("opened shot");
    {
      // The new scene's path follows its shot; that is part of opening it, not a step to undo.
      const Scene::Unrecorded quiet(Db(scene));
      InterpolateSeeds(scene, camera);
    }
    focus.SetActiveObject(camera, true);
    if (rightPath) opened = AddStereoRightShot(scene, shot, *rightPath) >= 0;
  } else {
    Db(scene).DialogCancel();
    focus.SetActiveObject(NewScene(scene), true);
    ExplainUnopened(scene, path);
  }
  UiState(scene).save_file.clear();
  focus.SyncActiveObject();
  ConfigureUI(scene);
  return opened;
}

/// A new camera with its own shot, opened from the file, as one undo step "Add Shot"; nothing is left of it when the
/// file can't be opened.
bool AddShotFile(MrvI& scene, const std::string& path, double aspect, const std::string* rightPath) {
  Scene& db = Db(scene);
  db.DialogStart();
  int camera = -1, shot = -1;
  {
    CommandTransaction transaction(scene);
    Shots(scene).PushReloadShotsUndo(0);
    camera = Objects(scene).NewCamera();
    shot = db.Get<int>(OBJECT, camera, OBJ_SHOT);
    Trackers(scene).UpdateTkCache();
    Shots(scene).PushReloadShotsUndo(1);
    transaction.Accept("New camera");
  }
  Shots(scene).RebuildShotCaches();
  const bool opened = !NamesMissingFile(path) && OpenShot(scene, shot, path);
  if (opened) {
    {
      CommandTransaction transaction(scene);
      SetAspect(scene, shot, aspect);
      InterpolateSeeds(scene, camera);
      Focus(scene).SetActiveObject(camera);
      if (rightPath) AddStereoRightShot(scene, shot, *rightPath);
      transaction.Accept("post-shot fixup");
    }
    SetTimeBarScale(scene);
    db.DialogAccept("Add Shot");
  } else {
    db.DialogCancel();
    Shots(scene).RebuildShotCaches();
    ExplainUnopened(scene, path);
  }
  Focus(scene).SyncActiveObject();
  Windows(scene).RedrawAll();
  UpdateMainWindowTitle(scene);
  return opened;
}

/// Opens a file, or a stereo pair's left file and its right one, as a new scene's shot or an added one.
using ShotOpener = bool (*)(MrvI& scene, const std::string& path, double aspect, const std::string* rightPath);

/// The file and the aspect; replies whether the file opened.
template <ShotOpener Open>
void ShotCommand(Client& c, MrvI& scene) {
  const std::string path = c.ArgString(2);
  const double aspect = c.ArgDouble();
  c.Pop(2);
  c.ReplyInt(Open(scene, path, aspect, nullptr));
}
/// The left file, the right one and the aspect; replies whether the pair opened.
template <ShotOpener Open>
void StereoCommand(Client& c, MrvI& scene) {
  const std::string left = c.ArgString(3), right = c.ArgString(2);
  const double aspect = c.ArgDouble();
  c.Pop(3);
  c.ReplyInt(Open(scene, left, aspect, &right));
}

// ---- Project files ----

/// A project that the user picks, with the program's file chooser starting in the scene folder; empty when cancelled.
std::string AskForProjectFile(MrvI& scene) {
  const auto& choose = GetShotHooks().chooseFile;
  if (!choose) return {};
  return choose(scene, {"Select Scene File", "", {{"Moravelle Files", "*.mvi"}}, true}).value_or("");
}

void OpenProjectFile(Client& c, MrvI& scene) {
  InterfaceState& uiState = UiState(scene);
  std::string path = c.ArgString(1);
  c.Pop(1);
  // Without a name the user is asked; a cancelled chooser is an open that failed.
  if (path.empty() && (path = AskForProjectFile(scene)).empty()) return c.ReplyInt(0);
  if (!LoadProject(scene, path)) {
    if (uiState.errorText.empty()) c.ReplyInt(0);
    return;
  }
  // A project that could not be read leaves a new scene, which is no success.
  if (!uiState.errorText.empty()) return;
  AddToMRUPreset(Pref::recentFiles, path);
  ConfigureUI(scene);
  if (PrefBool(Pref::incOpen)) {
    IncrementFileName(scene);
    if (!uiState.save_file.empty()) AddToMRUPreset(Pref::recentFiles, uiState.save_file);
    UpdateMainWindowTitle(scene);
  }
  c.ReplyInt(1);
}

void MergeProject(Client& c, MrvI& scene) {
  const std::string path = c.ArgString(2);
  const bool renameTrackers = c.ArgInt(1) != 0;
  c.Pop(2);
  const HCURSOR previous = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  const bool merged = MergeProjectFile(scene, path, renameTrackers, true);
  SetCursor(previous);
  if (merged) {
    // The views drop what they kept of the scene before the merge, as after the menu's merge.
    Focus(scene).NotifySceneReplaced();
    RefreshAfterUndo(scene);
    UiState(scene).lastOpenTime = UiState(scene).lastSaveTime = std::chrono::steady_clock::now();
  }
  if (merged || UiState(scene).errorText.empty()) c.ReplyInt(merged);
}

void SaveIfChanged(Client& c, MrvI& scene) { c.ReplyInt(AskSaveChanges(scene)); }

void SaveFileNow(Client& c, MrvI& scene) {
  FlushTrackingRecords();
  const bool saved = SaveProject(scene);
  if (saved && !UiState(scene).save_file.empty()) AddToMRUPreset(Pref::recentFiles, UiState(scene).save_file);
  UpdateMainWindowTitle(scene);
  UiState(scene).lastSaveTime = std::chrono::steady_clock::now();
  c.ReplyInt(saved);
}

void ProjectFileName(Client& c, MrvI& scene) { c.ReplyString(UiState(scene).save_file); }

void SetProjectFileName(Client& c, MrvI& scene) {
  const std::string path = c.ArgString(1);
  c.Pop(1);
  const PathParts parts = SplitPath(path);
  UiState(scene).save_file = MakePath(parts.folder, parts.name, "mvi");
  UpdateMainWindowTitle(scene);
}

void RecentFile(Client& c, MrvI&) {
  const int index = c.ArgInt(1);
  c.Pop(1);
  c.ReplyString(index >= 0 ? GetMRUItem(Pref::recentFiles, index) : std::string());
}

// ---- Active object, frame and playback ----

void ActiveObject(Client& c, MrvI& scene) { c.ReplyInt(Focus(scene).ActiveObject()); }
void SetActiveObject(Client& c, MrvI& scene) {
  const int object = c.ArgInt(1);
  c.Pop(1);
  if (object >= 0 && object < Db(scene).Count(OBJECT))
    Focus(scene).SetActiveObject(object);
  else
    c.ReplyWord("BADARG");
}
void Frame(Client& c, MrvI& scene) { c.ReplyInt(Focus(scene).CurrentFrame()); }
void SetFrame(Client& c, MrvI& scene) {
  const int frame = c.ArgInt(1);
  c.Pop(1);
  Focus(scene).SetFrame(frame);
  Windows(scene).RedrawAll();
}
/// The active shot's first frame number from its source (in fields when interlaced), whether or not the shot shows
/// its frames by those numbers; the start-frame preference without a shot.
void FrameBias(Client& c, MrvI& scene) {
  const int shot = Focus(scene).ActiveShot();
  c.ReplyInt(shot >= 0 && shot < Db(scene).Count(SHOT) ? Shots(scene).GetShotFirstFrameOffset(shot)
                                                       : PrefInt(Pref::first1));
}
void AnimStart(Client& c, MrvI& scene) { c.ReplyInt(UiState(scene).playStart); }
void AnimEnd(Client& c, MrvI& scene) { c.ReplyInt(UiState(scene).playEnd); }
/// A frame of the active shot nearest `frame`; 0 without a shot. The playback range lies within the shot's frames, as
/// the time bar keeps it, so the views and the prefetcher never reckon with frames the shot doesn't have.
int FrameOfShot(MrvI& scene, int frame) {
  const int shot = Focus(scene).ActiveShot();
  if (shot < 0 || shot >= Db(scene).Count(SHOT)) return 0;
  const int first = Shots(scene).GetShotStart(shot), last = Shots(scene).GetShotEnd(shot);
  return last < first ? first : std::clamp(frame, first, last);
}
/// A start past the end takes the end along, and an end before the start the start, as the time bar's menu does.
void SetAnimStart(Client& c, MrvI& scene) {
  InterfaceState& ui = UiState(scene);
  ui.playStart = FrameOfShot(scene, c.ArgInt(1));
  ui.playEnd = std::max(FrameOfShot(scene, ui.playEnd), ui.playStart);
  c.Pop(1);
}
void SetAnimEnd(Client& c, MrvI& scene) {
  InterfaceState& ui = UiState(scene);
  ui.playEnd = FrameOfShot(scene, c.ArgInt(1));
  ui.playStart = std::min(FrameOfShot(scene, ui.playStart), ui.playEnd);
  c.Pop(1);
}
void Play(Client&, MrvI& scene) {
  if (WindowState(scene).playState == PlayState::Stopped) StartPlayback(scene);
}
void Stop(Client&, MrvI& scene) {
  if (WindowState(scene).playState == PlayState::Playing) RequestStopPlayback(scene);
}
void IsPlaying(Client& c, MrvI& scene) { c.ReplyInt(int(WindowState(scene).playState.load())); }
void PlaybackRate(Client& c, MrvI& scene) { c.ReplyDouble(UiState(scene).pbrate); }
void SetPlaybackRate(Client& c, MrvI& scene) {
  UiState(scene).pbrate = c.ArgDouble();
  c.Pop(1);
  UpdatePlayButtons(scene);
  Windows(scene).RedrawAll();
}

// ---- One shot ----

void ShotSize(Client& c, MrvI& scene, bool width) {
  const int shot = ShotArg(c, scene, 1);
  c.Pop(1);
  if (shot < 0) return;
  const ShotImageSize size = GetShotCache(scene, shot).GetImageSize();
  const bool known = size.width > 0 && size.height > 0;
  c.ReplyInt(width ? (known ? size.width : 1920) : (known ? size.height : 1080));
}
void ShotWidth(Client& c, MrvI& scene) { ShotSize(c, scene, true); }
void ShotHeight(Client& c, MrvI& scene) { ShotSize(c, scene, false); }
void FrameImageName(Client& c, MrvI& scene) {
  const int shot = ShotArg(c, scene, 2);
  int frame = c.ArgInt(1);
  c.Pop(2);
  if (shot < 0) return;
  if (Shots(scene).GetShotFieldFactor(shot) > 1) frame /= 2;
  c.ReplyString(frame >= 0 ? GetShotCache(scene, shot).SourceFileName(frame) : std::string());
}
void SetShotAspect(Client& c, MrvI& scene) {
  const int shot = ShotArg(c, scene, 2);
  const double aspect = c.ArgDouble();
  c.Pop(2);
  // An aspect of 0 or less is ignored: the spline keys are rescaled by the ratio of the two aspects.
  if (shot >= 0 && aspect > 0) SetAspect(scene, shot, aspect);
}

void FlushShotCommand(Client& c, MrvI& scene) {
  const int shot = ShotArg(c, scene, 1);
  c.Pop(1);
  if (shot >= 0) FlushShot(scene, shot);
}
void ValidateShot(Client& c, MrvI& scene) {
  const int shot = ShotArg(c, scene, 1);
  c.Pop(1);
  if (shot < 0) return;
  InvalidateShotFrames(scene, shot);
  Windows(scene).FlushGLCaches();
}
/// Puts a validation record around a change of the shot's settings into the client's open transaction. The record
/// only acts at undo or redo: the client validates the shot now with VALIDATE1 when it wants that.
template <bool AfterChange>
void ValidateAround(Client& c, MrvI& scene) {
  const int shot = ShotArg(c, scene, 1);
  c.Pop(1);
  if (shot < 0 || !Db(scene).IsHolding()) return;
  Db(scene).RefuseWhileUserHolds();
  PushValidateShot(scene, shot, AfterChange, false, false);
}

/// The shot reads another file: its range follows the new source, and the paths of its objects the new range.
void SetShotName(Client& c, MrvI& scene) {
  const int shot = ShotArg(c, scene, 2);
  const std::string path = c.ArgString(1);
  c.Pop(2);
  if (shot < 0) return;
  CommandTransaction transaction(scene);
  Shots(scene).SetShotName(shot, path);
  ReopenShotFootage(scene, shot, true);
  transaction.Accept("Set shot file");
}

void AspectChanging(Client& c, MrvI& scene) {
  const int shot = ShotArg(c, scene, 2);
  const double previous = c.ArgDouble();
  c.Pop(2);
  // An old aspect of 0 or less is ignored: the spline keys are rescaled by the ratio of the two aspects.
  if (shot < 0 || previous <= 0) return;
  CommandTransaction transaction(scene);
  FixUpAspect(scene, shot, previous);
  transaction.Accept("Change aspect ratio");
}

/// The shot is written at once with the settings that the shot keeps, through the Save Sequence dialog, which shows
/// the writing and opens the result when done; the settings are not stored back. Without a main window (a batch run)
/// it is written unattended; 0 when the shot has no output, or the writing failed.
void RenderShot(Client& c, MrvI& scene) {
  const int shot = ShotArg(c, scene, 1);
  c.Pop(1);
  if (shot < 0) return;
  if (MainWindowOf(scene)) {
    c.ReplyInt(SaveSequence(scene, shot, MainWindowOf(scene), true, true, 1, 0));
    return;
  }
  MovieOutputSettings settings = SaveSequenceSettingsOfShot(scene, shot);
  settings.automatic = true;
  settings.everyNth = 1;
  settings.skipOption = false;
  if (settings.path.empty()) {
    c.ReplyInt(0);
    return;
  }
  settings.openWhenDone = false;
  c.ReplyInt(SaveSequenceUnattended(scene, settings));
}

void AdjustShotTrackers(Client& c, MrvI& scene) {
  const int shot = ShotArg(c, scene, 2);
  const int mode = c.ArgInt(1);
  c.Pop(2);
  if (shot < 0) return;
  CommandTransaction transaction(scene);
  AdjustTrackers(scene, shot, mode);
  transaction.Accept("Adjust trackers");
}

void ResetBlips(Client& c, MrvI& scene) {
  const int shot = ShotArg(c, scene, 1);
  c.Pop(1);
  if (shot < 0) return;
  CommandTransaction transaction(scene);
  ClearBlips(scene, shot);
  transaction.Accept("Clear all blips");
}

/// Detects and links blips over a range, inside the client's transaction. 1 when it ran to the end.
void BlipRange(Client& c, MrvI& scene) {
  const int shot = ShotArg(c, scene, 3);
  const int first = c.ArgInt(2), last = c.ArgInt(1);
  c.Pop(3);
  if (shot < 0) return;
  if (last < first) {
    c.ReplyInt(0);
    return;
  }
  CommandTransaction transaction(scene);
  const bool finished =
      RunAutoTrackOnShot(scene, shot, std::max(first, 0), std::min(last, Shots(scene).GetShotEnd(shot)));
  SetSplinesChanged(scene, false);
  transaction.Accept("Find Blips");
  c.ReplyInt(finished);
}

void MaxiPeel(Client& c, MrvI& scene) {
  const int shot = ShotArg(c, scene, 1);
  c.Pop(1);
  if (shot < 0) return;
  CommandTransaction transaction(scene);
  if (GetSplinesChanged(scene)) {
    RelinkShot(scene, shot);
    SetSplinesChanged(scene, false);
  }
  PeelShot(scene, shot);
  transaction.Accept("Peel All");
}

// ---- Mesh files ----

using MeshFileReader = std::optional<int> (*)(MrvI&, const std::string&, int, bool);

/// Reads into mesh `mesh`, or into a new one for -1: a client gets -1 for a file that can't be read, and for a mesh
/// that isn't there, whose file is not read at all. The point-cloud
/// and DXF readers speak to the user as they do for the File menu (the cloud's options dialog and what was read); the
/// others show nothing.
template <MeshFileReader Read, bool kQuiet = true>
void ReadMeshFile(Client& c, MrvI& scene) {
  const std::string path = c.ArgString(2);
  const int mesh = c.ArgInt(1);
  c.Pop(2);
  if (mesh < -1 || mesh >= Db(scene).Count(MESH)) {
    c.ReplyInt(-1);
    UiState(scene).errorText = "There is no mesh " + std::to_string(mesh);
    return;
  }
  CommandTransaction transaction(scene);
  const std::optional<int> read = Read(scene, path, mesh, kQuiet);
  if (read) transaction.Accept("Read mesh file");
  // The -1 comes with its reason, which a reader that fails without one still owes the client.
  if (!read && UiState(scene).errorText.empty())
    UiState(scene).errorText = "Import failed, not a mesh file that can be read: " + path;
  Windows(scene).FlushGLCaches();
  c.ReplyInt(read.value_or(-1));
}

constexpr ListenerCommand kCommands[] = {
    {"MARKCHANGED", MarkChanged},
    {"DISCARDCHANGES", DiscardChanges},
    {"NEWSCENE", NewSceneCommand},
    {"NEWSHOT2", ShotCommand<NewSceneWithFile>},
    {"NEWSTEREO3", StereoCommand<NewSceneWithFile>},
    {"ADDSHOT2", ShotCommand<AddShotFile>},
    {"ADDSTEREO3", StereoCommand<AddShotFile>},
    {"OPENMVI1", OpenProjectFile},
    {"MERGEMVI2", MergeProject},
    {"SAVEIFCHANGED", SaveIfChanged},
    {"SAVEFILENOW", SaveFileNow},
    {"MVIFILENAME", ProjectFileName},
    {"SETMVIFILENAME1", SetProjectFileName},
    {"GETMRUFILE1", RecentFile},
    {"ACTIVEOBJ", ActiveObject},
    {"SETACTIVEOBJ1", SetActiveObject},
    {"FRAME", Frame},
    {"SETFRAME1", SetFrame},
    {"UIFRAMEBIAS", FrameBias},
    {"ANIMSTART", AnimStart},
    {"SETANIMSTART1", SetAnimStart},
    {"ANIMEND", AnimEnd},
    {"SETANIMEND1", SetAnimEnd},
    {"PLAY", Play},
    {"STOP", Stop},
    {"ISPLAYING", IsPlaying},
    {"PBRATE", PlaybackRate},
    {"SETPBRATE1", SetPlaybackRate},
    {"SHOTWIDTH1", ShotWidth},
    {"SHOTHEIGHT1", ShotHeight},
    {"FRAMEIMAGENAME2", FrameImageName},
    {"SETSHOTASPECT2", SetShotAspect},
    {"FLUSHSHOT1", FlushShotCommand},
    {"VALIDATE1", ValidateShot},
    {"PREVALIDATE1", ValidateAround<false>},
    {"POSTVALIDATE1", ValidateAround<true>},
    {"SETSHOTNAME2", SetShotName},
    {"ASPECTCHANGING2", AspectChanging},
    {"RENDERSHOT1", RenderShot},
    {"ADJUSTTRACKERS2", AdjustShotTrackers},
    {"RESETBLIPS1", ResetBlips},
    {"BLIPRANGE3", BlipRange},
    {"MAXIPEEL1", MaxiPeel},
    {"READDXF2", ReadMeshFile<ReadDXF, false>},
    {"READMESH2", ReadMeshFile<ImportMesh>},
    {"READOBJ2", ReadMeshFile<ReadOBJ>},
    {"READMBM2", ReadMeshFile<ReadMBM>},
    {"READXYZ2", ReadMeshFile<ReadLidar, false>},
};

}  // namespace

std::span<const ListenerCommand> ProjectCommands() { return kCommands; }

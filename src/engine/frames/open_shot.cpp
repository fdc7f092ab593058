/*
 * Turns a chosen file into a shot: offers file filters, checks the file with a reader and writes
 * what was found into the scene database. Adding a shot makes a camera with its shot and then runs
 * the ordinary opening step on it, whereas a stereo partner is made as a copy of the left shot.
 * File choosers and notices go through hooks that may be unset; without a chooser, no file is
 * chosen. Database changes lie between Begin and Accept or Cancel, and the shot caches are rebuilt
 * after shots are added.
 */
#include "engine/frames/open_shot.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/base/paths.h"
#include "core/base/unique_id.h"
#include "core/language/language.h"
#include "core/prefs/prefs.h"
#include "core/prefs/ui_colors.h"
#include "engine/formats/reader.h"
#include "engine/frames/matte_services.h"
#include "engine/frames/shot_readers.h"
#include "engine/frames/shot_reload.h"
#include "engine/preprocess/prep_settings.h"
#include "scene/db/node.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/interface_state.h"
#include "scene/items/mrvi.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"
#include "scene/items/user_interface.h"

namespace {

// Entries are parted by semicolons without spaces, with extensions in lower case, since
// FolderHoldsFootage looks up a lower-cased extension as a whole entry.
constexpr std::string_view kImagePatterns =
    "*.ari;*.bmp;*.cin;*.dng;*.dpx;*.exr;*.jpg;*.jpeg;*.png;*.psd;*.rgb;*.sgi;*.tga;*.tif;*.tiff;[BMPf];[JPEG];[PNGf];"
    "[.SGI];[TIFF];[TPIC]";

using Filters = std::vector<std::pair<std::string, std::string>>;

// The entry for all footage must stay first: OpenSceneOrImage merges it into its own first filter
// and skips it in the rest. ChooseAlphaSequence picks entries by label.
Filters ShotFilters() {
  // The movie patterns are the reader factory's own, so that a chooser lists every movie that opens.
  const std::string movies(kMoviePatterns), images(kImagePatterns);
  return {{"Shot Files", movies + ";" + images},
          {"Movie Files", movies},
          {"Image Files", images},
          {"Just Open It", "*.*"},
          {"ARRI Files", "*.ari"},
          {"AVI Files", "*.avi;[VfW ]"},
          {"Bitmap Files", "*.bmp;[BMPf]"},
          {"Blackmagic RAW Files", "*.braw"},
          {"Cineon Files", "*.cin"},
          {"DNG Files", "*.dng"},
          {"OpenEXR Files", "*.exr"},
          {"IFL Files", "*.ifl"},
          {"JPEG Files", "*.jpg;*.jpeg;[JPEG]"},
          {"MPEG Files", "*.mpg;*.mpeg;*.mp4"},
          {"MXF Files", "*.mxf"},
          {"Photoshop Files", "*.psd"},
          {"PNG Files", "*.png;[PNGf]"},
          {"QT Movie Files", "*.mov;[MooV]"},
          {"RED Movie Files", "*.r3d"},
          {"SGI RGB Files", "*.sgi;*.rgb;[.SGI]"},
          {"SMPTE DPX Files", "*.dpx"},
          {"Targa Files", "*.tga;[TPIC]"},
          {"TIFF Files", "*.tif;*.tiff;[TIFF]"}};
}

}  // namespace

void MrvI::IndexingNotice(bool done) {
  // The status line keeps a fresh log line; the title shows the notice in every case.
  if (!done) ShowStatus(kIndexingNotice);
  if (const auto& show = GetShotHooks().showNotice) show(*this, done ? std::string() : kIndexingNotice);
}

void RescaleTimeBar(MrvI& scene) {
  if (const auto& rescale = GetShotHooks().rescaleTimeBar) rescale(scene);
}

void FinishShotSetup(MrvI& scene, int shot) {
  Scene& db = Db(scene);
  ShotAccess& shots = Shots(scene);
  if (shot < 0 || shot >= db.CountOrZero(SHOT)) return;
  shots.UpdateFrameUIOffset(shot);
  db.Begin();
  UpdatePrepAspect(scene, shot);
  db.Accept("Shot set-up");
  // The end is never put before the start, as std::clamp below needs its bounds in order. A start
  // of 10 with an end of 5 gives 10 to 10.
  const int start = shots.GetShotStart(shot), end = std::max(start, shots.GetShotEnd(shot));
  UiState(scene).playStart = start;
  UiState(scene).playEnd = end;
  RescaleTimeBar(scene);
  Focus(scene).SetFrame(std::clamp(Focus(scene).CurrentFrame(), start, end));
  InvalidateShotFrames(scene, shot, true);
  Windows(scene).FlushGLCaches();
}

// False only when the confirmation is abandoned. A file that no reader takes passes, and it is
// left to OpenShot to refuse it with a reason.
bool CheckChosenFile(MrvI& scene, int shot, std::string& path) {
  scene.IndexingNotice(false);
  ReaderPtr reader = shot < 0 ? OpenReaderByName(path) : OpenShotReader(scene, shot, path);
  scene.IndexingNotice(true);
  if (!reader) return true;
  ReaderPrompts declining;
  ReaderPrompts& prompts = GetShotHooks().prompts ? *GetShotHooks().prompts : declining;
  if (reader->ConfirmOpen(prompts, path) == OpenConfirmation::Abandon) return false;
  Reader::Release(std::move(reader));
  return true;
}

ShotHooks& GetShotHooks() {
  static ShotHooks hooks;
  return hooks;
}

std::optional<std::string> ChooseShotFile(MrvI& scene, const std::string& proposal, int shot) {
  const auto& choose = GetShotHooks().chooseFile;
  if (!choose) return std::nullopt;
  std::optional<std::string> path = choose(scene, {"Select Image File", proposal, ShotFilters(), false});
  if (!path || path->empty()) return std::nullopt;
  if (!CheckChosenFile(scene, shot, *path)) return std::nullopt;
  return path;
}

ChosenFile OpenSceneOrImage(MrvI& scene, std::string& path) {
  const auto& choose = GetShotHooks().chooseFile;
  if (!choose) return ChosenFile::None;
  const Filters shots = ShotFilters();
  Filters filters = {{"Image or Moravelle Files", "*.mvi;" + shots.front().second}, {"Moravelle Files", "*.mvi"}};
  filters.insert(filters.end(), shots.begin() + 1, shots.end());
  std::optional<std::string> chosen = choose(scene, {"Select Scene or Image File", path, filters, true});
  if (!chosen || chosen->empty()) return ChosenFile::None;
  // Set before the check, so the caller's path holds the choice even if the check then gives None.
  // Scene files return without being tried by a reader.
  path = *chosen;
  if (HasExtension(path, "wdl")) return ChosenFile::Wdl;
  if (HasExtension(path, "mvi")) return ChosenFile::Project;
  return CheckChosenFile(scene, -1, path) ? ChosenFile::Footage : ChosenFile::None;
}

// Whether a folder holds a file whose extension names footage that a reader takes.
bool FolderHoldsFootage(const std::string& folder) {
  const std::string patterns = std::string(kMoviePatterns) + ";" + std::string(kImagePatterns);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string extension = entry.path().extension().string();
    if (extension.size() < 2 || !entry.is_regular_file(error)) continue;
    std::string lower = "*" + extension;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    // The semicolons on both sides make it match whole entries: A.JPG becomes ;*.jpg; and is
    // found, while .jp isn't taken for the start of *.jpg.
    if ((";" + patterns + ";").find(";" + lower + ";") != std::string::npos) return true;
  }
  return false;
}

// The tests run from the plainest cause to the least certain, and the first that fits is the
// answer. Call it straight after the failed open, while LastRawOpenFailure can still speak of it.
std::string WhyShotUnopened(const std::string& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error || !std::filesystem::exists(status)) return "there is no such file";
  if (std::filesystem::is_directory(status))
    return FolderHoldsFootage(path) ? "it is a folder: open one of the images in it"
                                    : "it is a folder, and holds no images or movies this program reads";
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    std::fclose(file);
  } else {
    return std::string("the file can't be read (") + std::strerror(errno) + ")";
  }
  // The size is asked for before `error` is looked at, so a failed query isn't reported as an
  // empty file.
  if (std::filesystem::file_size(path, error) == 0 && !error) return "the file is empty";
  const std::string extension = SplitPath(path).extension;
  if (!LastRawOpenFailure().empty() &&
      (strcasecmp(extension.c_str(), ".mxf") == 0 || strcasecmp(extension.c_str(), ".braw") == 0 ||
       strcasecmp(extension.c_str(), ".r3d") == 0))
    return "its frame host couldn't open it: " + LastRawOpenFailure();
  if (IsMovieExtension(extension))
    return "the movie can't be decoded: its container or its video codec is not one this program reads, or the file "
           "is damaged";
  return extension.empty() ? "its images can't be read, and the file has no extension that names its kind"
                           : "its images can't be read: " + extension +
                                 " is not a kind of image this program reads, "
                                 "or the file is damaged";
}

// With a shot index it loads the file into that shot. With shot -1 and an empty path it only lets
// the user choose a file, handed back through options.chosen; shot -1 with a path is refused.
bool OpenShot(MrvI& scene, int shot, std::string path, const OpenShotOptions& options) {
  Scene& db = Db(scene);
  if (shot >= db.CountOrZero(SHOT)) return false;
  if (path.empty()) {
    // The file is checked by the reader of the shot it is for; shot -1 only chooses and checks one.
    std::optional<std::string> chosen = ChooseShotFile(scene, {}, shot);
    if (!chosen) return false;
    path = std::move(*chosen);
    if (options.chosen) *options.chosen = path;
    if (shot < 0) return true;
  }
  if (shot < 0) return false;

  ShotInfo info(scene, shot, path);
  db.Begin();
  // The stand-in reader keeps a project whose footage moved usable; a file that the user names must be there.
  const bool standIn = [&] {
    const bool read = info.ReadFromShot(true);
    // Three cases count as no footage: the read failed, the no-file reader stepped in, or the
    // empty-shot reader did for a name that isn't an empty shot's. A shot that is meant to be
    // empty thus still opens.
    return !read || info.fileKind == kReaderNoFile || (info.fileKind == kReaderEmptyShot && !IsEmptyShotName(path));
  }();
  if (standIn) {
    db.Cancel();
    // In the words the command port answers with; an open that the user asked for also says it in a box.
    const std::string why = "Can't open the shot " + path + ": " + WhyShotUnopened(path);
    LogError(why);
    if (GetShotHooks().refused) GetShotHooks().refused(scene, why);
    return false;
  }
  db.PutS(info.fileName, SHOT, shot, SHOT_NAME);
  UpdatePrepAspect(scene, shot);
  FixUpAspect(scene, shot, info.originalAspect);
  db.Accept("Shot defaults");
  info.Apply(options.settings);

  Shots(scene).RebuildShotCaches();
  Windows(scene).RedrawAll();
  // The result of EditShot is passed on, so when that is false AddShot takes the new shot away
  // again.
  if (options.showSettings) return EditShot(scene, shot, {.settings = {}, .showSettings = true});
  return true;
}

int AddShot(MrvI& scene, std::string path, const OpenShotOptions& options) {
  Scene& db = Db(scene);
  if (path.empty()) {
    std::optional<std::string> chosen = ChooseShotFile(scene);
    if (!chosen) return -1;
    path = std::move(*chosen);
  }
  // The dialog bracket spans the transaction below and the one that OpenShot makes itself, so that
  // one DialogCancel takes back the camera and its shot too.
  db.DialogStart();
  db.Begin();
  Shots(scene).PushReloadShotsUndo(0);
  const int camera = Objects(scene).NewCamera();
  // NewCamera brings a shot along, whose index is read from the camera. It must exist before
  // OpenShot, which refuses an index not below the shot count.
  const int shot = db.Get<int>(OBJECT, camera, OBJ_SHOT);
  Shots(scene).PushReloadShotsUndo(1);
  Focus(scene).SetActiveObject(camera);
  db.Accept("Add shot");
  Shots(scene).RebuildShotCaches();
  if (!OpenShot(scene, shot, path, options)) {
    db.DialogCancel();
    // The caches were built with the new shot in them, so they are built again once the cancel has
    // removed it.
    Shots(scene).RebuildShotCaches();
    return -1;
  }
  db.DialogAccept("Add shot");
  Focus(scene).SyncActiveObject();
  return shot;
}

// Returns the new shot's index, or -1 if the left shot is out of range, no right file is chosen or
// readable, or the user declines the frame counts. Those exits all come before the database is
// changed here.
int AddStereoRightShot(MrvI& scene, int leftShot, std::string rightPath) {
  Scene& db = Db(scene);
  ObjectAccess& objects = Objects(scene);
  ShotAccess& shots = Shots(scene);
  if (leftShot < 0 || leftShot >= db.CountOrZero(SHOT)) return -1;
  if (rightPath.empty()) {
    if (db.Get<int>(SHOT, leftShot, SHOT_STEREO) != STEREO_LEFT) return -1;
    if (!OpenShot(scene, -1, {}, {.chosen = &rightPath})) return -1;
  }
  scene.IndexingNotice(false);
  ReaderPtr reader = OpenReaderByName(rightPath);
  scene.IndexingNotice(true);
  if (!reader) return -1;
  const int right = reader->FrameCount();
  Reader::Release(std::move(reader));
  const int left = db.Get<int>(SHOT, leftShot, SHOT_FRAMECNT);
  // A difference of one frame passes without a question: 100 and 101 go on, while 100 and 98 ask
  // and would use 98.
  if (std::abs(right - left) > 1) {
    char question[256];
    std::snprintf(question, sizeof question, "Stereo frame counts are L:%d, R:%d. Will use %d.", left, right,
                  std::min(left, right));
    if (Windows(scene).UserInterface().ShowMessage(question, "Moravelle", app::kOkCancel | app::kIconQuestion) !=
        app::kAnswerOk)
      return -1;
  }

  // Inside a transaction that is open the right eye is part of its step.
  const bool ownStep = !db.IsHolding() || db.IsMondoHolding();
  if (ownStep) db.Begin();
  db.Put(STEREO_LEFT, SHOT, leftShot, SHOT_STEREO);
  Shots(scene).PushReloadShotsUndo(0);
  const int camera = objects.NewCamera();
  Trackers(scene).UpdateTkCache();
  const int shot = db.Get<int>(OBJECT, camera, OBJ_SHOT);
  // Read before the left shot's copy replaces this node, because FixUpAspect needs the old value
  // afterwards.
  const double oldAspect = db.Get<double>(SHOT, shot, SHOT_ASPECT);
  // The copy keeps the new shot's own splines.
  const std::vector<int> splines(db.List<int>(SHOT, shot, SHOT_SPLINES).begin(),
                                 db.List<int>(SHOT, shot, SHOT_SPLINES).end());
  db.PutNode(db.Lookup(SHOT, leftShot)->Clone(), Address(SHOT, shot));
  // The copy brought the left shot's spline list. Left in place, both shots would name the same
  // splines, so the new shot's own are put back.
  db.Clear(SHOT, shot, SHOT_SPLINES);
  for (int spline : splines) db.Append(spline, SHOT, shot, SHOT_SPLINES);
  // The copy carries the left shot's id as well, so it gets a fresh one to stay distinct.
  db.Put(Ruid(NewUniqueId()), SHOT, shot, SHOT_RUID);

  char name[32];
  if (const int leftCamera = shots.GetShotCamera(leftShot); leftCamera >= 0) {
    std::snprintf(name, sizeof name, "LeftCam%02d", leftShot + 1);
    objects.SetObjName(leftCamera, name);
  }
  std::snprintf(name, sizeof name, "RightCam%02d", leftShot + 1);
  objects.SetObjName(camera, name);
  db.Put(int(PrefColor(UiColor::View3DRightStereoCamera)), OBJECT, camera, OBJ_COLOR);

  db.PutS(rightPath, SHOT, shot, SHOT_NAME);
  db.Put(STEREO_RIGHT, SHOT, shot, SHOT_STEREO);
  db.Put(right, SHOT, shot, SHOT_FRAMECNT);
  // Both eyes end together, at the shorter one. With 98 right frames and a field factor of 2 the
  // last index is 98 * 2 - 1 = 195: a left end of 199 is cut to that, and one of 150 stays.
  const int end = std::min(shots.GetShotEnd(leftShot), right * shots.GetShotFieldFactor(shot) - 1);
  db.Put(end, SHOT, leftShot, SHOT_END);
  db.Put(end, SHOT, shot, SHOT_END);
  FixUpAspect(scene, shot, oldAspect);
  objects.InterpolateObjPath(camera, true);
  objects.InterpolateObjFOV(camera, true);
  Shots(scene).PushReloadShotsUndo(1);
  if (ownStep) db.Accept("Add stereo shot");
  shots.RebuildShotCaches();
  return shot;
}

// An empty path clears the sequence; asMatte then has no effect, and matte settings made earlier
// stay as they are.
void SetAlphaSequence(MrvI& scene, int shot, const std::string& path, bool asMatte) {
  Scene& db = Db(scene);
  db.Begin();
  PushValidateShot(scene, shot, false, true);
  db.PutS(path, SHOT, shot, SHOT_ALPHANAME);
  db.Put(path.empty() ? 0 : 1, SHOT, shot, SHOT_KEEPALPHA);
  if (asMatte && !path.empty()) {
    db.Put(2, SHOT, shot, SHOT_ALFLEV);
    if (const int camera = Shots(scene).GetShotCamera(shot); camera >= 0) db.Put(1.0, OBJECT, camera, OBJ_ALFVAL);
    // Only the first spline is set to be ignored. From ChooseAlphaSequence that is the default
    // one, as the matte is offered there only when the shot has no other.
    if (const int spline = Shots(scene).GetShotSpline(shot, 0); spline >= 0) db.Put(1, SPLINE, spline, SPLINE_IGNORE);
  }
  // The record after the change reopens the shot's images and alpha now, and again at redo.
  PushValidateShot(scene, shot, true, true);
  db.Accept(path.empty() ? "Clear separate alpha sequence" : "Set separate alpha sequence");
  Windows(scene).FlushGLCaches();
  Windows(scene).RedrawAll();
}

// A chosen file replaces the sequence. Closing the chooser, or having none, leads instead to an
// offer to remove the present sequence. True means that the sequence was set or cleared.
bool ChooseAlphaSequence(MrvI& scene, int shot, const std::any& owner) {
  const auto& choose = GetShotHooks().chooseFile;
  const std::string current = Shots(scene).GetShotAlphaName(shot);
  std::optional<std::string> chosen;
  if (choose) {
    Filters filters = {{"Image Files", std::string(kImagePatterns)}, {"Just Open It", "*.*"}};
    // The labels must match those in ShotFilters letter for letter; one that doesn't is left out
    // without notice.
    for (const auto& row : ShotFilters())
      for (const char* single :
           {"ARRI Files", "Bitmap Files", "Cineon Files", "DNG Files", "OpenEXR Files", "JPEG Files", "Photoshop Files",
            "PNG Files", "SGI RGB Files", "SMPTE DPX Files", "Targa Files", "TIFF Files"})
        if (row.first == single) filters.push_back(row);
    chosen = choose(scene, {"Select Alpha Image Sequence", current, filters, false, owner});
  }
  app::IUserInterface& ui = Windows(scene).UserInterface();
  if (chosen && !chosen->empty()) {
    bool asMatte = false;
    if (OnlyDefaultSpline(scene, shot)) {
      const int answer =
          ui.ShowMessage("Configure for camera auto-tracking with a binary matte by ignoring the default spline?"_tr,
                         "Moravelle", app::kYesNoCancel | app::kIconQuestion, owner);
      if (answer == app::kAnswerCancel) return false;
      asMatte = answer == app::kAnswerYes;
    }
    SetAlphaSequence(scene, shot, *chosen, asMatte);
    return true;
  }
  if (current.empty()) return false;
  if (ui.ShowMessage("Remove the existing separate alpha sequence?"_tr, "Moravelle", app::kYesNo | app::kIconQuestion,
                     owner) != app::kAnswerYes)
    return false;
  SetAlphaSequence(scene, shot, {});
  return true;
}

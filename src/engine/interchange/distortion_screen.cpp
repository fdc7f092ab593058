/*
 * Settles whether an exported camera's lens distortion is taken from the solver or from the image
 * preprocessor, and builds the grid of vertices that shows it. ChooseScreenDistortion goes first,
 * as it may ask the user; its result then steers ScreenGrid, which maps a regular grid through the
 * chosen lens for one frame. IsScreenDistortionAnimated examines that same source to tell whether
 * the lens changes over time.
 */
#include "engine/interchange/distortion_screen.h"

#include "engine/lens/object_lens_queries.h"
#include "engine/preprocess/prep_mapper.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/user_interface.h"

namespace {

// The user is asked only where the setting and the scene disagree. With distortion in neither
// place, or just in the place the setting names, the setting is returned without a message.
ScreenDistortionSource ChooseSource(MrvI& scene, int camera, bool basedOnPreprocessor) {
  using enum ScreenDistortionSource;
  const int shot = Objects(scene).GetObjShot(camera);
  const bool inSolver = Objects(scene).ObjLensHasDistortion(camera);
  const bool inPreprocessor = Shots(scene).ShotLensHasDistortion(shot);
  const auto say = [&](const char* text, int flags) {
    return Windows(scene).UserInterface().ShowMessage(Objects(scene).GetObjName(camera) + text, "Moravelle", flags);
  };
  // The answer is ignored, so after this warning the setting decides. The case comes first because
  // a camera with distortion in both places would otherwise get one of the questions below.
  if (inSolver && inPreprocessor) {
    say(" has distortion in both the solver and image preprocessor. Probably you did a solve without removing a prior "
        "Lens Workflow run. This cannot be exported correctly; do some Undos to fix the scene.",
        app::kOk | app::kIconWarning);
  } else if (inSolver && basedOnPreprocessor) {
    const int answer = say(
        " has distortion in the solver, but 'Based on' is set to Image preprocessor. Most likely, you forgot to run "
        "the Lens Workflow script. Answer YES if that is the case, then discard this export, run the script, and "
        "export again. Answer NO to export the solver distortion, if you are using overscan renders, and change the "
        "'Based on' setting to avoid this message.",
        app::kYesNo | app::kIconQuestion);
    return answer == app::kAnswerNo ? Solver : Preprocessor;
  } else if (inPreprocessor && !basedOnPreprocessor) {
    const int answer = say(
        " has distortion in the image preprocessor, but 'Based on' is set to solver. Answer YES to export the image "
        "preprocessor distortion. Change the 'Based on' setting to avoid this message.",
        app::kYesNo | app::kIconQuestion);
    return answer == app::kAnswerYes ? Preprocessor : Solver;
  }
  return basedOnPreprocessor ? Preprocessor : Solver;
}

bool HasImageMapLens(const MrvI& scene, int shot) {
  const std::string name = Db(scene).GetS(SHOT, shot, SHOT_PRELENSNAME);
  const CaliMapPtr map = name.empty() ? nullptr : AcquireImageMapCali(name);
  return map && map->IsImageMap();
}

using PointMapping = std::function<MvPoint(const MvPoint&)>;

// The mapper or lens is looked up once and captured by value, so the returned function serves a
// whole grid but holds for this one frame. `fieldFrame` matters to the preprocessor alone.
PointMapping LensMapping(MrvI& scene, int camera, int frame, ScreenDistortionSource source, bool undistort,
                         std::optional<int> fieldFrame) {
  if (source == ScreenDistortionSource::Preprocessor) {
    return [mapper = PrepMapper::ForShot(scene, Objects(scene).GetObjShot(camera), frame, 0, fieldFrame),
            undistort](const MvPoint& p) {
      return mapper.MapPoint(undistort ? kMapCameraToCorrected : kMapCorrectedToCamera, p).value_or(MvPoint{});
    };
  }
  return [lens = ObjSolverLens(scene, camera, frame), focal = ObjFocalFactor(scene, camera, frame),
          undistort](const MvPoint& p) { return undistort ? lens.Undistort(p, focal) : lens.Distort(p, focal); };
}

}  // namespace

ScreenDistortion ChooseScreenDistortion(MrvI& scene, int camera, bool basedOnPreprocessor, int uvScreenMode) {
  return {ChooseSource(scene, camera, basedOnPreprocessor),
          uvScreenMode == kUvScreenAlways ||
              (uvScreenMode == kUvScreenForImageMaps && HasImageMapLens(scene, Objects(scene).GetObjShot(camera)))};
}

bool IsScreenDistortionAnimated(const MrvI& scene, int camera, ScreenDistortionSource source) {
  return source == ScreenDistortionSource::Solver ? Objects(scene).ObjLensAnyAnimated(camera)
                                                  : Shots(scene).ShotLensAnyAnimated(Objects(scene).GetObjShot(camera));
}

std::vector<ScreenVertex> ScreenGrid(MrvI& scene, int camera, int frame, const ScreenDistortion& distortion,
                                     int mapping, int columns, int rows, std::optional<int> fieldFrame) {
  // Stays empty for any other mapping; positions and texture coordinates are then equal.
  PointMapping map;
  if (mapping == kScreenUndistort || mapping == kScreenRedistort) {
    // Moving the texture one way looks like moving the vertices the other.
    map = LensMapping(scene, camera, frame, distortion.source, (mapping == kScreenUndistort) != distortion.uvMap,
                      fieldFrame);
  }
  std::vector<ScreenVertex> grid;
  for (int row = 0; row <= rows; ++row) {
    for (int column = 0; column <= columns; ++column) {
      // The factor 2.0 makes the division floating-point, and the outer vertices land exactly on
      // the image's edges: with 4 columns, columns 0, 1 and 4 give -1, -0.5 and 1. Both counts
      // must be at least 1, as they are divisors.
      const MvPoint regular{2.0 * column / columns - 1, 2.0 * row / rows - 1};
      const MvPoint mapped = map ? map(regular) : regular;
      // For kScreenUndistort, a plain screen gets undistorted positions with regular texture
      // coordinates, and a UV screen gets regular positions with distorted texture coordinates.
      grid.push_back(distortion.uvMap ? ScreenVertex{regular, mapped} : ScreenVertex{mapped, regular});
    }
  }
  return grid;
}

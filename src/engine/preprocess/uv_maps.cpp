/*
 * Makes UV maps, images whose pixels each name a point in another image, and writes them as single
 * files or frame sequences. A map is filled row by row on parallel workers, by sending every pixel
 * centre through the preprocessor's mapping and, where one applies, the solved lens; a writer or a
 * queued task then saves it. The same encoding is read back by UVMapLookup, on which both applying
 * a map to an image and inverting a map rest. Writing and reading must therefore agree on three
 * things: green runs upward while rows run downward, alpha 0 marks a pixel without a point, and
 * blue does so in maps without alpha.
 */
#include "engine/preprocess/uv_maps.h"

#include <strings.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

#include "core/base/log.h"
#include "core/base/parallel.h"
#include "core/base/paths.h"
#include "core/base/progress.h"
#include "core/base/task_queue.h"
#include "core/language/language.h"
#include "core/math/nonlin.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/formats/media_report.h"
#include "engine/formats/movie_output.h"
#include "engine/lens/solver_lens.h"
#include "engine/movie/qt_movie_output.h"
#include "engine/preprocess/prep_mapper.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/user_interface.h"
#include "scene/project/project.h"

namespace {

constexpr char kUndistortFailed[] = "Couldn't write the undistortion file";
constexpr char kRedistortFailed[] = "Couldn't write the redistortion file";
constexpr char kMessageCaption[] = "Write UVMap";

/// Enters the distortion-map commands' messages and their caption in the program's translatable texts.
const TipTable& RegisterUVMapTexts() {
  // A function-local table, so it is built on the first call, which the initialiser of uvMapTexts
  // makes during start-up.
  static const TipTable texts{kUndistortFailed, kRedistortFailed, kMessageCaption};
  return texts;
}

// At start-up, so that the language files know the texts before a map is first written.
const TipTable& uvMapTexts = RegisterUVMapTexts();

/// A message in the interface language.
std::string UVMapText(const char* english) {
  // The English wording is itself the lookup key, and it is also what the user sees when the
  // lookup returns an empty text.
  const std::string text = uvMapTexts.Lookup(english);
  return text.empty() ? english : text;
}

/// Tells the user, with the commands' caption.
void ShowUVMapMessage(MrvI& scene, const char* english) {
  Windows(scene).UserInterface().ShowMessage(UVMapText(english), UVMapText(kMessageCaption),
                                             app::kOk | app::kIconWarning);
}

/// Numbers of the "…UVmap" choices: 16-bit or float, without alpha, straight or premultiplied.
UVMapAlpha AlphaOfChoice(int choice) {
  // Choice 4, for example, gives straight alpha here and float through the "> 2" test in
  // ChooseUVMapFormat. Numbers outside 1, 2, 4 and 5 mean no alpha.
  if (choice == 1 || choice == 4) return UVMapAlpha::Straight;
  if (choice == 2 || choice == 5) return UVMapAlpha::Premultiplied;
  return UVMapAlpha::None;
}

// Ignores case, so "EXR" matches "exr". The copy is needed because a string_view need not end in a
// null character, which strcasecmp relies on.
bool Is(std::string_view extension, const char* wanted) {
  return strcasecmp(std::string(extension).c_str(), wanted) == 0;
}

/// The footage's size: that of the preprocessor's input.
ShotImageSize SourceSize(MrvI& scene, int shot) {
  // Without a shot the size is zero, and a redistortion map, which takes its size from here, is
  // then not made at all. A shot whose raw size is unknown is treated as 1920 by 1080.
  if (shot < 0) return {0, 0};
  const int width = Shots(scene).GetShotRawWidth(shot), height = Shots(scene).GetShotRawHeight(shot);
  return width > 0 && height > 0 ? ShotImageSize{width, height} : ShotImageSize{1920, 1080};
}

constexpr double kInvertTolerance = 1e-6;

/// Finds the point of a map that leads to a target, both in unit coordinates.
class MapInvertNonLin final : public NonLin {
 public:
  MapInvertNonLin(const ImgBuffer& map, MvPoint target) : map_(map), target_(target) {}

  // Where the map leads nowhere both residuals are 0, which looks like a perfect answer to the
  // solver. InvertUVMapPixel therefore looks the solution up again before accepting it.
  void Residuals() override {
    const std::optional<MvPoint> q = UVMapLookup(map_, {x[0], x[1]});
    resid[0] = q ? target_.x - q->x : 0;
    resid[1] = q ? target_.y - q->y : 0;
  }
  // The search may stray 0.37 beyond either edge of the map on its way; a final answer outside 0
  // to 1 is still turned down by InvertUVMapPixel.
  double LowerLimit(int) override { return -0.37; }
  double UpperLimit(int) override { return 1.37; }
  int DiffMode(int) override { return kCentral; }

 private:
  const ImgBuffer& map_;
  MvPoint target_;
};

/// Inverts a map outward from where its centre leads, each pixel starting from its neighbour's answer.
class InverseWalk {
 public:
  InverseWalk(const ImgBuffer& map, ImgBuffer& result) : map_(map), result_(result) {}

  // Solves for the map point that leads to the centre of result pixel (x, y). The starting point
  // is the previous call's solution, or a solved neighbour's after a failure, so callers should
  // visit pixels in an order where successive ones touch. False leaves the pixel as it was.
  bool InvertUVMapPixel(int x, int y) {
    if (!guess_ && !GuessFromNeighbours(x, y)) return false;
    const MvPoint target{(x + 0.5) / result_.Width(), (y + 0.5) / result_.Height()};
    MapInvertNonLin solver(map_, target);
    solver.Init(2, 2);
    solver.x[0] = guess_->x;
    solver.x[1] = guess_->y;
    solver.Solve();
    const MvPoint solution{solver.x[0], solver.x[1]};
    guess_ = solution;
    const std::optional<MvPoint> reached = UVMapLookup(map_, solution);
    // The solver's own outcome is not consulted: the solution counts when looking it up really
    // lands on the target. Otherwise the guess is dropped, so that a bad answer does not become
    // the start of the next pixel.
    if (!reached || std::abs(reached->x - target.x) > kInvertTolerance ||
        std::abs(reached->y - target.y) > kInvertTolerance || solution.x < 0 || solution.x > 1 || solution.y < 0 ||
        solution.y > 1) {
      guess_.reset();
      return false;
    }
    // Rows count downward but green counts upward, hence 1 - y; GuessFromNeighbours undoes this
    // when it reads the pixel back. Blue 0 marks the pixel valid in a map without alpha.
    const float pixel[3] = {float(solution.x), float(1 - solution.y), 0};
    result_.PutRowFloat(x, y, 1, pixel);
    if (result_.HasAlpha()) {
      const uint8_t opaque = 255;
      result_.WriteAlphaSpan(x, y, 1, &opaque);
    }
    // Allocates zeroed flags at the first success and changes nothing afterwards. Until then done_
    // is empty, which GuessFromNeighbours takes to mean that there are no solved neighbours.
    done_.resize(size_t(result_.Width()) * result_.Height());
    done_[size_t(y) * result_.Width() + x] = 1;
    return true;
  }

  void SetGuess(MvPoint guess) { guess_ = guess; }

 private:
  // Takes the first solved pixel among the eight around (x, y). Its answer is read from the result
  // image, so it has the precision of that image's format, which is enough for a starting point.
  bool GuessFromNeighbours(int x, int y) {
    if (done_.empty()) return false;
    static constexpr int kOffsets[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    for (const auto& [dx, dy] : kOffsets) {
      const int nx = x + dx, ny = y + dy;
      if (nx < 0 || ny < 0 || nx >= result_.Width() || ny >= result_.Height()) continue;
      if (!done_[size_t(ny) * result_.Width() + nx]) continue;
      float pixel[3];
      result_.GetRowFloat(nx, ny, 1, pixel);
      guess_ = MvPoint{pixel[0], 1 - pixel[1]};
      return true;
    }
    return false;
  }

  const ImgBuffer& map_;
  ImgBuffer& result_;
  std::optional<MvPoint> guess_;
  std::vector<uint8_t> done_;
};

/// The index and fraction along one axis for the bilinear rule of the maps: half a pixel past the edge uses the edge.
bool AxisCell(double f, int size, int& index, double& fraction) {
  // Here f counts pixel centres, so pixel 0 lies at 0. With size 4, f = 1.25 gives index 1 and
  // fraction 0.25, f = -0.25 gives index 0 and fraction 0, and f = 3.2 gives index 2 and fraction
  // 1. On success index + 1 is a valid pixel too, which the callers rely on when they read pairs;
  // that is why a size below 2 is refused.
  const int i = int(std::floor(f));
  if (size < 2) return false;
  if (i == -1) {
    index = 0;
    fraction = 0;
  } else if (i >= 0 && i <= size - 2) {
    index = i;
    fraction = f - i;
  } else if (i == size - 1) {
    index = size - 2;
    fraction = 1;
  } else {
    return false;
  }
  return true;
}

}  // namespace

// Combines the preferences for the file type with the caller's wishes. The caller's clip is
// replaced by the preference for EXR, and forceFloat has no effect on DPX. The extension may come
// with or without its leading dot.
UVMapFormat ChooseUVMapFormat(std::string_view extension, bool clip, bool forceFloat) {
  UVMapFormat format;
  format.clip = clip;
  if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  std::optional<int> choice;
  bool floatAllowed = true;
  if (Is(extension, "dpx")) {
    choice = PrefInt(Pref::dpxUVmap);
    floatAllowed = false;
  } else if (Is(extension, "exr")) {
    choice = PrefInt(Pref::exrUVmap);
    format.clip = !PrefBool(Pref::noclipEXR);
    format.options = PrefText(Pref::exrUVMcmp);
  } else if (Is(extension, "png")) {
    choice = PrefInt(Pref::pngUVmap);
  } else if (Is(extension, "sgi") || Is(extension, "rgb")) {
    choice = PrefInt(Pref::sgiUVmap);
    format.options = PrefText(Pref::sgiUVMcmp);
  } else if (Is(extension, "tif") || Is(extension, "tiff")) {
    choice = PrefInt(Pref::tifUVmap);
    format.options = PrefText(Pref::tifUVMcmp);
  } else {
    // File types without a preference of their own get straight alpha, and float values just when
    // the caller forces them.
    format.alpha = UVMapAlpha::Straight;
    format.isFloat = forceFloat;
  }
  if (choice) {
    // With choice 1 and forceFloat set, an EXR becomes float with straight alpha, while a DPX
    // stays 16-bit with straight alpha.
    format.isFloat = *choice > 2 || (forceFloat && floatAllowed);
    format.alpha = AlphaOfChoice(*choice);
  }
  // Covers an empty compression preference as well as the types that have none, such as DPX and
  // PNG.
  if (format.options.empty()) format.options = "none";
  return format;
}

// Lets the caller's arguments win where ChooseUVMapFormat would overrule them: clip is restored
// for EXR, and forceFloat holds even for DPX. Alpha and options stay as chosen there.
UVMapFormat ChooseUVMapFormatAsGiven(std::string_view extension, bool clip, bool forceFloat) {
  UVMapFormat format = ChooseUVMapFormat(extension, clip, forceFloat);
  format.clip = clip;
  format.isFloat = format.isFloat || forceFloat;
  return format;
}

std::optional<SolvedMapLens> SolvedLensForMaps(const MrvI& scene, int shot, int frame) {
  // A shot lens with distortion of its own rules the solved lens out; applying both would correct
  // the distortion twice.
  if (shot < 0 || shot >= Db(scene).CountOrZero(SHOT) || Shots(scene).ShotLensHasDistortion(shot)) return std::nullopt;
  const int camera = Shots(scene).GetShotCamera(shot);
  if (camera < 0 || camera >= Db(scene).CountOrZero(OBJECT) || !Objects(scene).ObjLensHasDistortion(camera))
    return std::nullopt;
  // The focal length is in units of half the image's extent: an angle of pi / 2 gives 1 / tan(pi /
  // 4) = 1. An angle of 0 gives infinity and one somewhat above pi a negative value, and both are
  // refused below.
  SolvedMapLens solved{SolverLens(Objects(scene).GetObjLensParams(camera, frame), Shots(scene).GetShotAspect(shot)),
                       1 / std::tan(Objects(scene).GetObjFOV(camera, frame) / 2)};
  if (!solved.lens.HasDistortion() || !std::isfinite(solved.focal) || !(solved.focal > 0)) return std::nullopt;
  return solved;
}

namespace {

/// Fills the rows of a map: where each of its pixels leads through the preprocessor's mapping, as the encoding of
/// uv_maps.h says, with `fill` and alpha 0 where it leads nowhere (or, when clipping, beyond the margin). While the
/// preprocessor removes no distortion but the solve found one, the solved lens stands on the camera's side of the
/// preprocessor: otherwise the maps would move no pixel and the solved distortion would never reach the compositing.
class GenUVMapTask : public ParallelTask {
 public:
  GenUVMapTask(MrvI& scene, int shot, int frame, UVMapDirection direction, UVMapAlpha alpha, bool clip, int depth,
               double* pixelAspect)
      : request_(scene, shot, frame, FULL_STAGE),
        source_(SourceSize(scene, shot)),
        mapper_(request_, FetchRequest::FieldOf(frame, request_.interlace).first ? 1 : 0, source_.width,
                source_.height),
        undistort_(direction == UVMapDirection::Undistort),
        flags_(undistort_ ? kMapCorrectedToCamera : kMapCameraToCorrected),
        width_(undistort_ ? mapper_.outputWidth : source_.width),
        height_(undistort_ ? mapper_.outputHeight : source_.height),
        alpha_(alpha),
        clip_(clip),
        fill_(alpha == UVMapAlpha::Premultiplied ? 0.0f : 1.0f),
        solved_(SolvedLensForMaps(scene, shot, frame)) {
    // The aspect is that of the map's own pixels, so it follows the output for an undistortion map
    // and the source for a redistortion map. It is set even when no map comes of it.
    if (pixelAspect) *pixelAspect = undistort_ ? mapper_.outputPixelAspect : mapper_.pixelAspect;
    const double margin = PrefDouble(Pref::uvMapMargin);
    const int otherWidth = undistort_ ? source_.width : mapper_.outputWidth;
    const int otherHeight = undistort_ ? source_.height : mapper_.outputHeight;
    // The margin is in pixels of the image the map points into, hence the other image's size.
    // Coordinates run from -1 to 1, so a pixel is 2 / width: a margin of 2 on a width of 2000
    // gives a limit of 1.002.
    sx_ = 1 + 2 * margin / std::max(otherWidth, 1);
    sy_ = 1 + 2 * margin / std::max(otherHeight, 1);
    if (width_ <= 0 || height_ <= 0) return;
    map_ = ImgBuffer::Create(width_, height_, depth);
    if (alpha != UVMapAlpha::None) map_->AllocateAlpha();
    // One scratch row for each worker slot, indexed by the thread number given to Run, so that
    // workers never share a buffer.
    rows_.resize(size_t(ParallelSlotCount()));
    alphas_.resize(rows_.size());
  }

  /// Null when the map would have no pixels.
  ImgPtr Make() {
    // Hands the map over to the caller, so a task object is good for one map.
    if (!map_) return nullptr;
    RunParallel(*this, height_, 4);
    return std::move(map_);
  }

 protected:
  /// Maps row y into the thread's scratch rows: three floats and an alpha byte a pixel.
  void MapRow(int y, int thread) {
    std::vector<float>& row = rows_[thread];
    std::vector<uint8_t>& alphas = alphas_[thread];
    row.resize(size_t(width_) * 3);
    alphas.resize(size_t(width_));
    for (int x = 0; x < width_; ++x) {
      // Samples at pixel centres: in a row of 4 pixels, x = 0 gives 0.5 * 2 / 4 - 1 = -0.75 and x
      // = 3 gives 0.75.
      const MvPoint n{(x + 0.5) * 2 / width_ - 1, (y + 0.5) * 2 / height_ - 1};
      std::optional<MvPoint> p = MapThrough(n);
      if (p && clip_) {
        // With a limit of 1.002, a point at 1.001 is pulled back to the edge at 1, whereas one at
        // 1.01 counts as leading nowhere. The margin thus keeps pixels along the border that miss
        // the image by very little.
        if (p->x < -sx_ || p->x > sx_ || p->y < -sy_ || p->y > sy_)
          p.reset();
        else
          p = MvPoint{std::clamp(p->x, -1.0, 1.0), std::clamp(p->y, -1.0, 1.0)};
      }
      float* pixel = row.data() + 3 * x;
      if (!p || !IsFinite(*p)) {
        // Without alpha the fill is 1, so blue becomes 1, and that is how UVMapLookup recognises
        // an invalid pixel. A premultiplied map needs 0 instead, since colour under alpha 0 must
        // vanish; there alpha alone carries the validity.
        pixel[0] = pixel[1] = pixel[2] = fill_;
        alphas[x] = 0;
        continue;
      }
      // The point (0.5, -0.5), right of centre and above it, becomes red 0.75 and green 1 - 0.25 =
      // 0.75.
      pixel[0] = float((p->x + 1) / 2);
      pixel[1] = float(1 - (p->y + 1) / 2);
      // An unclipped map keeps points outside the image and flags them with blue 1. Their alpha
      // stays 255, so UVMapLookup accepts them in a map with alpha and rejects them in one
      // without.
      pixel[2] = !clip_ && (std::abs(p->x) > 1 || std::abs(p->y) > 1) ? 1.0f : 0.0f;
      alphas[x] = 255;
    }
  }

  /// Undistorting, the camera's side comes last (output to source); redistorting, first.
  std::optional<MvPoint> MapThrough(const MvPoint& n) const {
    if (!solved_) return mapper_.MapPoint(flags_, n);
    bool valid = true;
    if (!undistort_) {
      const MvPoint ideal = solved_->lens.Undistort(n, solved_->focal, &valid);
      return valid ? mapper_.MapPoint(flags_, ideal) : std::nullopt;
    }
    const std::optional<MvPoint> ideal = mapper_.MapPoint(flags_, n);
    if (!ideal) return std::nullopt;
    const MvPoint image = solved_->lens.Distort(*ideal, solved_->focal, &valid);
    return valid ? std::optional(image) : std::nullopt;
  }

  void WriteAlphaRow(int y, int thread) {
    if (alpha_ != UVMapAlpha::None) map_->WriteAlphaSpan(0, y, width_, alphas_[thread].data());
  }

  // Members are initialised in the order they are declared here, and many use earlier ones: the
  // mapper needs request_ and source_, and the flags and size need undistort_ and mapper_. Moving
  // a field can make the constructor read one that is not yet set.
  const FetchRequest request_;
  const ShotImageSize source_;
  const PrepMapper mapper_;
  const bool undistort_;
  const int flags_, width_, height_;
  const UVMapAlpha alpha_;
  const bool clip_;
  const float fill_;
  const std::optional<SolvedMapLens> solved_;
  double sx_ = 1, sy_ = 1;
  ImgPtr map_;
  std::vector<std::vector<float>> rows_;
  std::vector<std::vector<uint8_t>> alphas_;
};

class GenUVMap16Task final : public GenUVMapTask {
 public:
  // Clipping is forced on, because 16-bit codes cover 0 to 1 and cannot hold a point outside the
  // image.
  GenUVMap16Task(MrvI& scene, int shot, int frame, UVMapDirection direction, UVMapAlpha alpha, double* pixelAspect)
      : GenUVMapTask(scene, shot, frame, direction, alpha, true, kDepth16, pixelAspect) {}

  void Run(int first, int count, int thread) override {
    std::vector<uint16_t> values(size_t(width_) * 4);
    for (int y = first; y < first + count; ++y) {
      MapRow(y, thread);
      // Rounded to the nearest 16-bit code, not truncated as a float row would be.
      const std::vector<float>& row = rows_[thread];
      for (int x = 0; x < width_; ++x) {
        // A value of 0.5 becomes 32767.5 and rounds to 32768. The fourth value of each pixel is
        // just set to 0, as alpha goes into its own plane through WriteAlphaRow.
        for (int c = 0; c < 3; ++c)
          values[4 * x + c] = uint16_t(std::lround(std::clamp(row[3 * x + c], 0.0f, 1.0f) * 65535));
        values[4 * x + 3] = 0;
      }
      map_->PutRow16(0, y, width_, values.data());
      WriteAlphaRow(y, thread);
    }
  }
};

// Stores the rows unchanged, so an unclipped map can hold coordinates below 0 or above 1.
class GenUVMapFloatTask final : public GenUVMapTask {
 public:
  GenUVMapFloatTask(MrvI& scene, int shot, int frame, UVMapDirection direction, UVMapAlpha alpha, bool clip,
                    double* pixelAspect)
      : GenUVMapTask(scene, shot, frame, direction, alpha, clip, kDepthFloat, pixelAspect) {}

  void Run(int first, int count, int thread) override {
    for (int y = first; y < first + count; ++y) {
      MapRow(y, thread);
      map_->PutRowFloat(0, y, width_, rows_[thread].data());
      WriteAlphaRow(y, thread);
    }
  }
};

}  // namespace

ImgPtr MakeUVMap16(MrvI& scene, int shot, int frame, UVMapDirection direction, UVMapAlpha alpha, double* pixelAspect) {
  return GenUVMap16Task(scene, shot, frame, direction, alpha, pixelAspect).Make();
}

ImgPtr MakeUVMapFloat(MrvI& scene, int shot, int frame, UVMapDirection direction, UVMapAlpha alpha, bool clip,
                      double* pixelAspect) {
  return GenUVMapFloatTask(scene, shot, frame, direction, alpha, clip, pixelAspect).Make();
}

ImgPtr MakeUVMap(MrvI& scene, int shot, int frame, UVMapDirection direction, const UVMapFormat& format,
                 double* pixelAspect) {
  // The 16-bit branch drops format.clip, since those maps are clipped in any case.
  return format.isFloat ? MakeUVMapFloat(scene, shot, frame, direction, format.alpha, format.clip, pixelAspect)
                        : MakeUVMap16(scene, shot, frame, direction, format.alpha, pixelAspect);
}

bool WriteUVMapFile(MrvI& scene, int shot, int frame, const std::string& path, UVMapDirection direction) {
  return WriteUVMapFile(scene, shot, frame, path, direction, ChooseUVMapFormat(GetExtension(path), true, false));
}

bool WriteUVMapFile(MrvI& scene, int shot, int frame, const std::string& path, UVMapDirection direction,
                    const UVMapFormat& format) {
  if (RefusedAiOutput(scene, path, "UV maps")) return false;
  // The writer is looked up before the map is made, so an unsupported extension fails without the
  // cost of mapping every pixel.
  std::unique_ptr<BaseMovieOutput> writer = NewMovieOutput(GetExtension(path));
  if (!writer) {
    ReportWriteError(path, "no writer has this extension");
    return false;
  }
  double pixelAspect = 1;
  const ImgPtr map = MakeUVMap(scene, shot, frame, direction, format, &pixelAspect);
  if (!map) {
    ReportWriteError(path, "the shot has no image to map");
    return false;
  }
  MovieOutputSettings settings;
  settings.path = path;
  settings.scene = &scene;
  settings.width = map->Width();
  settings.height = map->Height();
  settings.pixelAspect = pixelAspect;
  // Must follow the same format.alpha that decided whether the map received an alpha plane.
  settings.alphaIncluded = format.alpha != UVMapAlpha::None;
  settings.rgbIncluded = true;
  settings.options = format.options;
  if (!writer->Configure(settings)) return false;
  // Kept in a variable so that Finish runs even when the frame failed; testing this result first
  // would skip Finish through the short circuit.
  const bool written = writer->WriteFrame(path, *map);
  // A writer that loses data at the end has not written the map either.
  return writer->Finish() && written;
}

namespace {

/// Writes one map of a sequence on a worker of the queue, and lets go of the map.
class WriteUVImageTask final : public QueueTask {
 public:
  // The path is held by value because the sequence advances its own copy as soon as the task is
  // queued. The failure counter is a reference, so the job has to outlive its tasks.
  WriteUVImageTask(std::string path, std::string options, ImgPtr map, double pixelAspect, std::atomic<int>& failures)
      : path_(std::move(path)),
        options_(std::move(options)),
        map_(std::move(map)),
        pixelAspect_(pixelAspect),
        failures_(failures) {}

  void Run(int) override {
    // A missing map, as from a shot without pixels, is counted as a failure just like a file that
    // could not be saved.
    if (map_ && SaveImageFile(path_, *map_, options_, pixelAspect_)) return;
    LogErrorf("Couldn't write the distortion map %s", path_.c_str());
    ++failures_;
  }

 private:
  const std::string path_, options_;
  const ImgPtr map_;
  const double pixelAspect_;
  std::atomic<int>& failures_;
};

/// One sequence: the maps are made one after another while up to four earlier ones are written, by four writers.
struct UVMapSequenceJob {
  MrvI& scene;
  int shot;
  std::string path;
  UVMapFormat format;
  UVMapDirection direction;
  std::atomic<int> failures{0};
  // Declared last and so destroyed first, while the failures counter that the tasks refer to still
  // exists.
  TaskQueue queue{4, 4};
};

/// Makes and queues the maps of the shot's frames. False when cancelled.
bool UVMapSequenceWorker(UVMapSequenceJob& job, Progress& progress) {
  const int first = Shots(job.scene).GetShotStart(job.shot), last = Shots(job.scene).GetShotEnd(job.shot);
  for (int frame = first; frame <= last; ++frame) {
    // Checked between frames, so a cancel takes effect once the map in progress has been made and
    // queued. A failed write does not stop the loop; it shows up in the job's failure count.
    if (progress.Cancelled()) return false;
    double pixelAspect = 1;
    ImgPtr map = MakeUVMap(job.scene, job.shot, frame, job.direction, job.format, &pixelAspect);
    job.queue.Add(
        std::make_shared<WriteUVImageTask>(job.path, job.format.options, std::move(map), pixelAspect, job.failures));
    AdjustFrameNumber(job.path, 1);
    // Frame 25 of a shot running from 0 to 100 reports 0.25. A shot of one frame would divide by
    // zero and reports 1 instead.
    progress.SetFraction(last > first ? double(frame - first) / (last - first) : 1);
  }
  return true;
}

}  // namespace

bool RunUVMapSequence(MrvI& scene, int shot, std::string firstPath, const UVMapFormat& format, UVMapDirection direction,
                      Progress& progress) {
  if (RefusedAiOutput(scene, firstPath, "UV maps")) return false;
  AdjustFrameNumber(firstPath, 0);
  UVMapSequenceJob job{scene, shot, std::move(firstPath), format, direction};
  const bool complete = UVMapSequenceWorker(job, progress);
  // The writes already queued are finished, also after a cancel.
  job.queue.WaitIdle();
  // The failure count is final once the queue is idle, so it must not be read before the wait,
  // which also keeps the job alive until its last task is done.
  return complete && job.failures.load() == 0;
}

// Writes both maps for the active shot at the current frame, undistortion first. The first failure
// is reported and ends the work; when that is the second map, the undistortion file stays on disk
// and the shot's stored file name is unchanged.
bool WriteDistortionMaps(MrvI& scene, const std::string& path) {
  Scene& db = Db(scene);
  const int shot = Focus(scene).ActiveShot(), frame = Focus(scene).CurrentFrame();
  const auto tell = [&](const char* text) {
    ShowUVMapMessage(scene, text);
    return false;
  };
  if (!WriteUVMapFile(scene, shot, frame, path, UVMapDirection::Undistort)) return tell(kUndistortFailed);
  const PathParts parts = SplitPath(path);
  // The redistortion map lies beside the first one: with a suffix of "_re", lens.exr is joined by
  // lens_re.exr.
  const std::string redistort = MakePath(parts.folder, parts.name + PrefText(Pref::uvMapSuffix), parts.extension);
  if (!WriteUVMapFile(scene, shot, frame, redistort, UVMapDirection::Redistort)) return tell(kRedistortFailed);
  // The name is stored once both files exist, and just when it differs, so that repeating the
  // command adds no empty change to the scene.
  if (path != db.GetS(SHOT, shot, SHOT_UVMAP_FILE)) {
    db.Begin();
    db.PutS(path, SHOT, shot, SHOT_UVMAP_FILE);
    db.Accept("Set UVMap file name");
    Windows(scene).RedrawAll();
  }
  return true;
}

// Concludes a sequence, with `written` saying whether it succeeded. Success stores the first
// file's path on the shot that is active now, under the attribute for the direction; failure shows
// a message and leaves the scene alone.
void FinishUVMapSequence(MrvI& scene, const std::string& firstPath, UVMapDirection direction, bool written) {
  Scene& db = Db(scene);
  const int shot = Focus(scene).ActiveShot();
  const bool undistort = direction == UVMapDirection::Undistort;
  if (!written) {
    ShowUVMapMessage(scene, undistort ? kUndistortFailed : kRedistortFailed);
    return;
  }
  const int attribute = undistort ? SHOT_UNDISTORT_SEQUENCE : SHOT_REDISTORT_SEQUENCE;
  if (firstPath == db.GetS(SHOT, shot, attribute)) return;
  db.Begin();
  db.PutS(firstPath, SHOT, shot, attribute);
  db.Accept("Set UVMap file name");
  Windows(scene).RedrawAll();
}

// Reads where the map leads at a point, both in unit coordinates with y downward, by blending the
// four pixels around it. One valid pixel among the four is enough for an answer; with none, or
// more than half a pixel outside the map, there is no answer.
std::optional<MvPoint> UVMapLookup(const ImgBuffer& map, MvPoint point) {
  int i = 0, j = 0;
  double fx = 0, fy = 0;
  if (!AxisCell(map.Width() * point.x - 0.5, map.Width(), i, fx) ||
      !AxisCell(map.Height() * point.y - 0.5, map.Height(), j, fy))
    return std::nullopt;
  std::array<std::array<float, 3>, 4> p;  // TL, TR, BL, BR
  std::array<bool, 4> valid;
  const bool alpha = map.HasAlpha();
  for (int k = 0; k < 4; ++k) {
    // Bit 0 of k steps right and bit 1 steps down, which gives the order TL, TR, BL, BR.
    const int x = i + (k & 1), y = j + (k >> 1);
    map.GetRowFloat(x, y, 1, p[k].data());
    if (alpha) {
      uint8_t a = 0;
      map.ReadAlphaSpan(x, y, 1, &a);
      valid[k] = a != 0;
    } else {
      valid[k] = p[k][2] <= 0;
    }
  }
  if (!valid[0] && !valid[1] && !valid[2] && !valid[3]) return std::nullopt;
  // Each invalid corner borrows from a corner that was valid to begin with.
  static constexpr int kStandIns[4][3] = {{1, 2, 3}, {0, 3, 2}, {0, 3, 1}, {1, 2, 0}};
  std::array<std::array<float, 3>, 4> q = p;
  for (int k = 0; k < 4; ++k) {
    if (valid[k]) continue;
    for (int other : kStandIns[k])
      if (valid[other]) {
        q[k] = p[other];
        break;
      }
  }
  const auto lerp = [&](int c) {
    const double top = q[0][c] * (1 - fx) + q[1][c] * fx, bottom = q[2][c] * (1 - fx) + q[3][c] * fx;
    return top * (1 - fy) + bottom * fy;
  };
  return MvPoint{lerp(0), 1 - lerp(1)};
}

// Blends the four pixels around a point in unit coordinates. Beyond half a pixel outside the image
// it returns false with black, and leaves *alpha as the caller set it. A null alpha skips the
// alpha plane.
bool SampleImageBilinear(const ImgBuffer& image, MvPoint point, float rgb[3], uint8_t* alpha) {
  int i = 0, j = 0;
  double fx = 0, fy = 0;
  if (!AxisCell(image.Width() * point.x - 0.5, image.Width(), i, fx) ||
      !AxisCell(image.Height() * point.y - 0.5, image.Height(), j, fy)) {
    rgb[0] = rgb[1] = rgb[2] = 0;
    return false;
  }
  // Each array holds two neighbouring pixels, so index c is the left one's channel and 3 + c the
  // right one's.
  float top[6], bottom[6];
  image.GetRowFloat(i, j, 2, top);
  image.GetRowFloat(i, j + 1, 2, bottom);
  for (int c = 0; c < 3; ++c)
    rgb[c] = float((top[c] * (1 - fx) + top[3 + c] * fx) * (1 - fy) + (bottom[c] * (1 - fx) + bottom[3 + c] * fx) * fy);
  if (alpha) {
    uint8_t a[2], b[2];
    image.ReadAlphaSpan(i, j, 2, a);
    image.ReadAlphaSpan(i, j + 1, 2, b);
    *alpha = uint8_t(std::lround((a[0] * (1 - fx) + a[1] * fx) * (1 - fy) + (b[0] * (1 - fx) + b[1] * fx) * fy));
  }
  return true;
}

namespace {

/// Maps the source through the map, a row an item: the colour at the point each map pixel names, and the alpha there
/// when the result has an alpha plane; nothing where the map has no valid point.
class UVMapper final : public ParallelTask {
 public:
  UVMapper(const ImgBuffer& source, const ImgBuffer& map, ImgBuffer& result)
      : source_(source), map_(map), result_(result), sourceAlpha_(source.HasAlpha()), resultAlpha_(map.HasAlpha()) {}

  void Run(int first, int count, int) override {
    const int width = map_.Width(), height = map_.Height();
    std::vector<float> row(size_t(width) * 3);
    std::vector<uint8_t> alphas(width);
    for (int y = first; y < first + count; ++y) {
      // The buffers are reused from row to row, and pixels without a valid point are skipped
      // below, so they would otherwise show the row before.
      std::fill(row.begin(), row.end(), 0.0f);
      std::fill(alphas.begin(), alphas.end(), uint8_t(0));
      for (int x = 0; x < width; ++x) {
        const std::optional<MvPoint> q = UVMapLookup(map_, {(x + 0.5) / width, (y + 0.5) / height});
        if (!q) continue;
        // Stays 255 when the source has no alpha plane, which makes its pixels opaque.
        uint8_t a = 255;
        SampleImageBilinear(source_, *q, row.data() + 3 * x, sourceAlpha_ ? &a : nullptr);
        alphas[x] = a;
      }
      result_.PutRowFloat(0, y, width, row.data());
      if (resultAlpha_) result_.WriteAlphaSpan(0, y, width, alphas.data());
    }
  }

 private:
  const ImgBuffer& source_;
  const ImgBuffer& map_;
  ImgBuffer& result_;
  bool sourceAlpha_, resultAlpha_;
};

}  // namespace

// The result has the size of the map, not of the source, and gets an alpha plane exactly when the
// map has one.
ImgPtr ApplyUVMap(const ImgBuffer& source, const ImgBuffer& map) {
  ImgPtr result = ImgBuffer::CreateLike(map.Width(), map.Height(), map);
  if (map.HasAlpha()) result->AllocateAlpha();
  UVMapper mapper(source, map, *result);
  RunParallel(mapper, map.Height(), 16);
  return result;
}

// Builds the map that leads back, with the given size, by solving pixel after pixel in growing
// square rings. It runs on one thread because each pixel starts from the answer before it. Null
// means an empty size, a map whose centre has no valid point, or a first pixel that could not be
// solved.
ImgPtr InvertUVMap(const ImgBuffer& map, int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  ImgPtr result = ImgBuffer::CreateLike(width, height, map);
  const bool alpha = map.HasAlpha();
  if (alpha) result->AllocateAlpha();
  // White with alpha 0 is the encoding of "leads nowhere", so pixels the walk never reaches or
  // cannot solve already read as invalid.
  const std::vector<float> white(size_t(width) * 3, 1.0f);
  const std::vector<uint8_t> clear(width, 0);
  for (int y = 0; y < height; ++y) {
    result->PutRowFloat(0, y, width, white.data());
    if (alpha) result->WriteAlphaSpan(0, y, width, clear.data());
  }
  const std::optional<MvPoint> centre = UVMapLookup(map, {0.5, 0.5});
  if (!centre) return nullptr;
  // The centre of the map leads to this result pixel, so its answer must lie close to (0.5, 0.5),
  // which makes that a good first guess. For a width of 100 and a centre at 0.5, 49.5 rounds to
  // pixel 50.
  const int x0 = int(std::lround(width * centre->x - 0.5)), y0 = int(std::lround(height * centre->y - 0.5));
  InverseWalk walk(map, *result);
  walk.SetGuess({0.5, 0.5});
  if (x0 < 0 || y0 < 0 || x0 >= width || y0 >= height || !walk.InvertUVMapPixel(x0, y0)) return nullptr;

  const auto visit = [&](int x, int y, bool& any) {
    if (x >= 0 && y >= 0 && x < width && y < height) any |= walk.InvertUVMapPixel(x, y);
  };
  // Ring k is the border of a square of side 2k + 1, so ring 1 visits 8 pixels. It ends at its top
  // right corner (x0 + k, y0 - k), and the next ring begins directly above that, so the last
  // solution remains a near guess.
  for (int k = 1;; ++k) {
    bool any = false;
    int x = x0 + k - 1, y = y0 - k;
    for (; x > x0 - k; --x) visit(x, y, any);  // the top edge, leftward
    for (; y < y0 + k; ++y) visit(x, y, any);  // the left edge, downward
    for (; x < x0 + k; ++x) visit(x, y, any);  // the bottom edge, rightward
    for (; y > y0 - k; --y) visit(x, y, any);  // the right edge, upward
    visit(x, y, any);
    // A ring without a single solved pixel ends the walk. This also guarantees an end, as a ring
    // wholly outside the image solves nothing.
    if (!any) break;
  }
  return result;
}

#include "engine/autotrack/blips/find_blips.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <optional>

#include "core/base/config.h"
#include "core/base/log.h"
#include "core/base/parallel.h"
#include "core/base/task_queue.h"
#include "core/language/language.h"
#include "core/os/assertion.h"
#include "engine/autotrack/blips/areal_map.h"
#include "engine/autotrack/blips/blip_grid.h"
#include "engine/autotrack/blips/blips.h"
#include "engine/autotrack/blips/nn_blips.h"
#include "engine/autotrack/blips/spot_detector.h"
#include "engine/autotrack/edges/edge_detector.h"
#include "engine/autotrack/screen/green_screen.h"
#include "engine/frames/frame_cache.h"
#include "engine/frames/frame_fetcher.h"
#include "engine/frames/prefetch.h"
#include "engine/frames/shot_reload.h"
#include "engine/roto/roto_layers.h"
#include "engine/roto/splines.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/user_interface.h"

namespace {

constexpr double kStereoAspectTolerance = 0.005;

struct BlipWorkerSpace {
  Image16 grey;
  BlurWorkspace big, small;
};

/// A small blip stands for the big one at the same place.
void ZapBigBlips(std::vector<Blip>& big, std::span<const Blip> small, double radius, int width, int height,
                 double aspect) {
  BlipGrid grid;
  grid.Init(int(big.size()), width, height, nullptr, aspect);
  for (const Blip& blip : big) grid.Insert({blip.u, blip.v});
  for (const Blip& blip : small) {
    BlipGrid::Hit hit;
    if (grid.FindNearest({blip.u, blip.v}, radius, {&hit, 1})) big[hit.index].type = -1;
  }
  std::erase_if(big, [](const Blip& blip) { return blip.type < 0; });
}

int ObjectOfAlpha(const MrvI& scene, std::span<const int> objects, int levels, double alpha) {
  const double halfBand = 0.5 / (levels - 1);
  int found = -1;
  for (int object : objects) {
    const double level = Db(scene).Get<double>(OBJECT, object, OBJ_ALFVAL);
    if (level - halfBand <= alpha && alpha < level + halfBand) found = object;
  }
  return found;
}

void AssignObjects(MrvI& scene, int shot, int frame, std::span<Blip> blips) {
  Scene& db = Db(scene);
  std::vector<std::pair<std::unique_ptr<scene::IRotoLayer>, int>> layers;
  for (int spline : db.List<int>(SHOT, shot, SHOT_SPLINES)) {
    if (!db.Get<bool>(SPLINE, spline, SPLINE_IGNORE) && IsSplineEnabled(scene, spline, frame))
      layers.emplace_back(scene::MakeRotoLayer(scene, spline, frame), db.Get<int>(SPLINE, spline, SPLINE_OBJ));
  }
  std::ranges::reverse(layers);
  const double aspect = Shots(scene).GetShotAspect(shot);
  const std::vector<int> objects = ObjectsOfShot(scene, shot);
  const int alphaLevels = db.Get<int>(SHOT, shot, SHOT_ALFLEV);
  const ImgPtr matte = alphaLevels > 1 ? GetShotCache(scene, shot).GetImage(frame) : nullptr;
  const auto objectAt = [&](double u, double v) {
    for (const auto& [layer, object] : layers) {
      if (layer && layer->IsInside(u * aspect, v)) return object;
    }
    if (!matte) return -1;
    const double alpha = matte->AlphaAt((u + 1) / 2 * matte->Width() - 0.5, (v + 1) / 2 * matte->Height() - 0.5);
    return ObjectOfAlpha(scene, objects, alphaLevels, alpha);
  };
  for (Blip& blip : blips) blip.obj = int16_t(objectAt(blip.u, blip.v));
}

void DetectFrameBlips(MrvI& scene, int shot, int frame, BlipWorkerSpace& space) {
  GetShotCache(scene, shot).GetBWImage(frame, space.grey);
  const int polarity = GlobalConfig().Integer(ShotMotionProfile(scene, shot), FourCC("polr"));
  const auto pass = [&](int size, double density, BlurWorkspace& blur) {
    auto blips = DetectSpots(space.grey, GetBlipFilterSize(scene, shot, size), polarity, blur);
    if (Db(scene).Get<bool>(SHOT, shot, SHOT_SCNENA)) FilterByGreenScreen(scene, shot, frame, blips);
    KeepStrongestBlips(blips, density * space.grey.width * space.grey.height);
    return blips;
  };
  const int bigSize = Shots(scene).GetShotBigBlipSize(shot), smallSize = Shots(scene).GetShotSmallBlipSize(shot);
  const double bigDensity = Db(scene).Get<double>(SHOT, shot, SHOT_BLIPAR, SHOT_BLIPAR_BIGDENS);
  const double smallDensity = Db(scene).Get<double>(SHOT, shot, SHOT_BLIPAR, SHOT_BLIPAR_SMLDENS);

  std::vector<Blip> blips;
  if (bigDensity > 0 && (bigSize != smallSize || smallDensity <= 0)) blips = pass(bigSize, bigDensity, space.big);
  for (Blip& blip : blips) blip.type |= kBlipBig;
  if (smallDensity > 0) {
    const std::vector<Blip> small = pass(smallSize, smallDensity, space.small);
    if (!blips.empty())
      ZapBigBlips(blips, small, 2.0 * (smallSize | 1) / space.grey.width, space.grey.width, space.grey.height,
                  Shots(scene).GetShotAspect(shot));
    blips.insert(blips.end(), small.begin(), small.end());
  }
  // The corners follow the spots in the stored list; then every blip of the frame gets its object.
  if (Db(scene).Get<bool>(SHOT, shot, SHOT_DO_CORNERS)) {
    PutFrameBlips(scene, shot, frame, blips);
    FindCornerBlips(scene, shot, frame, space.grey);
    const std::span<const Blip> stored = FrameBlips(scene, shot, frame);
    blips.assign(stored.begin(), stored.end());
  }
  AssignObjects(scene, shot, frame, blips);
  PutFrameBlips(scene, shot, frame, blips);
}

constexpr double kRunShareOfCache = 0.25;

/// One eye's share of a run. Each worker writes only the blip list and the map of its own frame.
///
/// With `letGo`, on a run whose frames would take more than kRunShareOfCache of the frame cache's budget, a frame
/// that the cache did not hold before the run is dropped from it once its own blips and both maps that read it are
/// made: nothing later in tracking reads it again, and a long shot would otherwise fill the whole budget, every frame
/// in newly faulted memory. A shorter run keeps its frames, which playback reads ahead anyway. A field of an
/// interlaced frame shares its image with the other field, so those are kept.
class BlipRunWorkspace {
 public:
  BlipRunWorkspace(MrvI& scene, int shot, int first, int last, bool letGo, NNBlipDetector* learned = nullptr,
                   std::atomic<bool>* stop = nullptr)
      : scene_(scene),
        learned_(learned),
        stop_(stop),
        shot_(shot),
        first_(first),
        spaces_(ParallelSlotCount()),
        uses_(size_t(last - first + 1)) {
    ShotCache& cache = GetShotCache(scene, shot);
    if (last > first) InvalidateShotFrames(scene, shot);
    const int interlace = Db(scene).Get<int>(SHOT, shot, SHOT_INTLC);
    letGo_ = letGo && interlace != INTERLACE_EVEN && interlace != INTERLACE_ODD;
    for (int frame = first; frame <= last; ++frame) heldBefore_.push_back(letGo_ && cache.IsFrameCached(frame));
    if (letGo_) {
      // A first frame that can't be read gives no estimate: frames are then kept, and the run itself meets the gap.
      const ImgPtr image = cache.GetImage(first);
      const double runBytes = image ? double(image->MemoryUse()) * (last - first + 1) : 0;
      letGo_ = image && runBytes > kRunShareOfCache * double(FrameCacheRegistry::Instance().Capacity());
    }
    readAhead_.Start(scene, shot, first, last);
    for (int frame = first, previous = -1; frame <= last; ++frame) {
      previousFrame_.push_back(previous);
      const bool skipped = Shots(scene).IsShotSkipFrame(shot, frame);
      if (skipped) {
        readAhead_.FrameDone(frame);
      } else {
        ++uses_[frame - first];
        if (previous >= 0) ++uses_[previous - first];
        previous = frame;
      }
      // The tables get their full size now, since they may not grow while the workers read them. A skipped frame's
      // list is emptied as well: its blips are an earlier run's, and unskipping the frame would link them to this
      // run's, with other sizes and densities, into trails.
      if (skipped || FrameBlips(scene, shot, frame).empty()) PutFrameBlips(scene, shot, frame, {});
    }
    // A frame's pyramid is read by the same maps as the frame itself.
    std::vector<int> pyramidUses;
    for (const std::atomic<int>& uses : uses_) pyramidUses.push_back(uses);
    pyramids_.emplace(shot, first, std::move(pyramidUses));
    Db(scene).Put(ArealMap(), SHOT, shot, SHOT_AREALMAP, last);
  }

  int Shot() const { return shot_; }
  /// Whether the learned detector failed on a frame.
  bool LearnedFailed() const { return learnedFailed_; }

  /// False for a skipped frame.
  bool Process(int frame, int worker, ArealWorkspace& areal) {
    if (Shots(scene_).IsShotSkipFrame(shot_, frame)) return false;
    DetectFrameBlips(scene_, shot_, frame, spaces_[worker]);
    MapFrame(frame, areal);
    return true;
  }

  /// The frame's image made ready for the network, on the thread that drives it; false when it has none, which
  /// stops the run.
  bool PrepareFrame(int frame, NNInput& input) {
    if (learned_->Prepare(shot_, frame, input)) return true;
    if (stop_) *stop_ = true;
    return false;
  }

  /// The network's part of a prepared frame. The frame's old list goes first, so that a frame the network fails on
  /// keeps none of an earlier run's blips; false when the network failed.
  bool InferFrame(int frame, const NNInput& input, NNResponse& response) {
    ClearBlips(scene_, shot_, frame);
    if (learned_->Infer(input, response)) return true;
    learnedFailed_ = true;
    if (stop_) *stop_ = true;
    return false;
  }

  /// The rest of a frame the network answered: its blips, their objects and the maps.
  void FinishFrame(int frame, const NNResponse& response, ArealWorkspace& areal) {
    std::vector<Blip> blips;
    learned_->Extract(shot_, frame, response, blips);
    AssignObjects(scene_, shot_, frame, blips);
    PutFrameBlips(scene_, shot_, frame, blips);
    MapFrame(frame, areal);
  }

 private:
  void MapFrame(int frame, ArealWorkspace& areal) {
    const int previous = previousFrame_[frame - first_];
    ComputeArealMap(scene_, shot_, frame, shot_, previous, nullptr, &areal, &*pyramids_);
    pyramids_->Done(frame);
    if (previous >= 0) pyramids_->Done(previous);
    if (previous >= 0) readAhead_.FrameDone(previous);
    Used(frame);
    if (previous >= 0) Used(previous);
  }

  void Used(int frame) {
    if (--uses_[frame - first_] != 0 || !letGo_ || heldBefore_[frame - first_]) return;
    if (FrameFetcher* fetcher = GetShotCache(scene_, shot_).Fetcher()) fetcher->Cache().DropOne(frame);
  }

  MrvI& scene_;
  NNBlipDetector* learned_;
  std::atomic<bool>* stop_;
  std::atomic<bool> learnedFailed_ = false;
  int shot_, first_;
  bool letGo_ = false;
  std::vector<bool> heldBefore_;
  FramePrefetchWindow readAhead_;
  std::vector<int> previousFrame_;
  std::vector<BlipWorkerSpace> spaces_;
  std::optional<ArealPyramidShare> pyramids_;
  std::vector<std::atomic<int>> uses_;  // of each frame: its own blips and the maps still to be made from it
};

bool EyesMatch(const MrvI& scene, int left, int right) {
  const ShotAccess& shots = Shots(scene);
  const ShotImageSize a = shots.GetShotImageSize(left), b = shots.GetShotImageSize(right);
  return a.width == b.width && a.height == b.height &&
         std::abs(shots.GetShotAspect(left) - shots.GetShotAspect(right)) < kStereoAspectTolerance;
}

/// The map across the eyes of a stereo pair at a frame both eyes have.
void MapAcross(MrvI& scene, int left, int right, int frame, ArealWorkspace& workspace) {
  ArealMap across;
  ComputeArealMap(scene, right, frame, left, frame, &across, &workspace);
  Db(scene).Put(across, SHOT, left, SHOT_CROSSMAP, frame);
}

/// Ends a run: a cancelled one stops the read-ahead; false when the learned detector failed.
bool EndRun(MrvI& scene, const std::deque<BlipRunWorkspace>& eyes, Progress& progress, NNBlipDetector* learned) {
  if (progress.Cancelled()) {
    // The right eye's read-ahead is flushed first, then the left's.
    for (auto eye = eyes.rbegin(); eye != eyes.rend(); ++eye) CeaseFire(scene, eye->Shot());
  }
  for (const BlipRunWorkspace& eye : eyes) {
    if (!eye.LearnedFailed()) continue;
    LogInfo(learned->Error());
    return false;
  }
  return true;
}

/// Runs the prepared eyes over the frames, and the map across them on a stereo pair.
bool RunEyes(MrvI& scene, std::deque<BlipRunWorkspace>& eyes, int left, int right, int first, int last,
             Progress& progress) {
  std::vector<ArealWorkspace> areal(ParallelSlotCount()), cross(right >= 0 ? ParallelSlotCount() : 0);
  std::atomic<int> done = 0;
  const int count = last - first + 1;
  const auto findFrame = [&](int item, int worker) {
    if (progress.Cancelled()) return;
    const int frame = first + item;
    int processed = 0;
    for (BlipRunWorkspace& eye : eyes) processed += eye.Process(frame, worker, areal[worker]);
    if (processed == 2) MapAcross(scene, left, right, frame, cross[worker]);
    progress.Step(++done, count);
  };
  ParallelFor(count, findFrame, 1);
  return EndRun(scene, eyes, progress, nullptr);
}

/// What the frames of a learned run share. A frame holds its slot from the reading of its images until its
/// NNBlipQuell has finished, so the slots' planes and workspaces are each used by one frame at a time.
struct NNBlipJob {
  NNBlipJob(MrvI& scene, std::deque<BlipRunWorkspace>& eyes, int left, int right, int first, int last,
            Progress& progress, int slotCount)
      : scene(scene),
        eyes(eyes),
        left(left),
        right(right),
        first(first),
        count(last - first + 1),
        progress(progress),
        slots(slotCount),
        inputs(size_t(slotCount), std::vector<NNInput>(eyes.size())),
        responses(size_t(slotCount), std::vector<std::optional<NNResponse>>(eyes.size())),
        areal(size_t(slotCount)),
        cross(right >= 0 ? size_t(slotCount) : 0) {}

  MrvI& scene;
  std::deque<BlipRunWorkspace>& eyes;
  const int left, right, first, count;
  Progress& progress;
  SlotPool slots;
  // Of each slot, for each eye: its input and the network's response, none for an eye that skips the frame.
  std::vector<std::vector<NNInput>> inputs;
  std::vector<std::vector<std::optional<NNResponse>>> responses;
  std::vector<ArealWorkspace> areal, cross;
};

/// A frame the network has answered, taken on by a worker: each eye's blips, their objects and maps, the map across
/// a stereo pair, the read-ahead; then its slot is free for a later frame.
class NNBlipQuell : public QueueTask {
 public:
  NNBlipQuell(NNBlipJob& job, int item, int slot) : job_(job), item_(item), slot_(slot) {}

  void Run(int) override {
    const int frame = job_.first + item_;
    int processed = 0;
    for (size_t eye = 0; eye < job_.eyes.size(); ++eye)
      if (const std::optional<NNResponse>& response = job_.responses[size_t(slot_)][eye]) {
        job_.eyes[eye].FinishFrame(frame, *response, job_.areal[size_t(slot_)]);
        ++processed;
      }
    if (processed == 2) MapAcross(job_.scene, job_.left, job_.right, frame, job_.cross[size_t(slot_)]);
    job_.slots.Release(slot_);
  }

 private:
  NNBlipJob& job_;
  const int item_, slot_;
};

/// The network's part of a frame in one slot: every eye's image is read before either eye's old blips go, so that
/// a stereo frame one eye lacks leaves both eyes' lists as they were. False when the frame stops the run.
bool InferLearnedFrame(NNBlipJob& job, int frame, int slot) {
  std::vector<NNInput>& inputs = job.inputs[size_t(slot)];
  std::vector<std::optional<NNResponse>>& responses = job.responses[size_t(slot)];
  std::vector<bool> skipped;
  for (size_t eye = 0; eye < job.eyes.size(); ++eye) {
    responses[eye].reset();
    // A skipped frame's image is read too: a frame the shot cannot give stops the run, skipped or not.
    if (!job.eyes[eye].PrepareFrame(frame, inputs[eye])) return false;
    skipped.push_back(Shots(job.scene).IsShotSkipFrame(job.eyes[eye].Shot(), frame));
  }
  for (size_t eye = 0; eye < job.eyes.size(); ++eye)
    if (!skipped[eye] && !job.eyes[eye].InferFrame(frame, inputs[eye], responses[eye].emplace())) return false;
  return true;
}

/// A learned run: this thread drives the network frame by frame in order, and the "NN Threads" workers take each
/// answered frame on, with at most the detector's frames in flight. Once a frame stops the run, the later frames
/// are not begun; the earlier ones are finished.
bool RunLearnedEyes(MrvI& scene, std::deque<BlipRunWorkspace>& eyes, int left, int right, int first, int last,
                    Progress& progress, NNBlipDetector& learned, const std::atomic<bool>& stop) {
  NNBlipJob job(scene, eyes, left, right, first, last, progress, std::max(learned.FramesInFlight(), 1));
  {
    TaskQueue queue(0, std::max(learned.Workers(), 1));
    for (int frame = first; frame <= last && !progress.Cancelled() && !stop; ++frame) {
      // The frame about to be fed to the network is the one shown.
      progress.Step(frame - first, job.count);
      const int slot = job.slots.Acquire();
      if (!InferLearnedFrame(job, frame, slot)) {
        job.slots.Release(slot);
        break;
      }
      queue.Add(std::make_shared<NNBlipQuell>(job, frame - first, slot));
    }
    queue.WaitIdle();
  }
  return EndRun(scene, eyes, progress, &learned);
}

void ShowStereoMismatch(MrvI& scene) {
  Windows(scene).UserInterface().ShowMessage(Translate("Stereo shots must have identical size and aspect"), "Moravelle",
                                             app::kOkCancel | app::kIconWarning);
}

/// The blips of a shot whose nnModel names a blip model, found by its network: the network is loaded and both eyes'
/// lists and maps prepared before a network that could not be loaded fails the run, and before the eyes are compared.
/// A frame without an image ends the run quietly.
bool NNFindBlips(MrvI& scene, int shot, int first, int last, Progress& progress, const NNModelSpec& model) {
  if (first > last) AssertFailed("sfrm <= efrm");
  const bool stereo = Shots(scene).IsStereoShot(shot);
  const int left = stereo ? Shots(scene).GetStereoLeft(shot) : shot,
            right = stereo ? Shots(scene).GetStereoRight(shot) : -1;
  NNBlipDetector learned(scene, left, model);
  const PrefetchSuspension ownOrder;
  std::atomic<bool> stop = false;
  std::deque<BlipRunWorkspace> eyes;
  eyes.emplace_back(scene, left, first, last, !stereo, &learned, &stop);
  if (stereo) {
    eyes.emplace_back(scene, right, first, last, false, &learned, &stop);
    Db(scene).Put(ArealMap(), SHOT, left, SHOT_CROSSMAP, last);
  }
  if (!learned.Ready()) {
    LogInfo(learned.Error());
    return false;
  }
  if (stereo && !EyesMatch(scene, left, right)) {
    ShowStereoMismatch(scene);
    return false;
  }
  return RunLearnedEyes(scene, eyes, left, right, first, last, progress, learned, stop);
}

}  // namespace

bool FindBlips(MrvI& scene, int shot, int first, int last, Progress& progress) {
  if (first > last) AssertFailed("sfrm <= efrm");
  const bool stereo = Shots(scene).IsStereoShot(shot);
  const int left = stereo ? Shots(scene).GetStereoLeft(shot) : shot,
            right = stereo ? Shots(scene).GetStereoRight(shot) : -1;
  // A shot whose nnModel names a loaded blip model finds its blips with it: the model of the shot asked for, which
  // on a stereo pair may be either eye.
  if (const NNModelSpec* model = NNBlipDetector::ModelOf(scene, shot))
    return NNFindBlips(scene, shot, first, last, progress, *model);
  if (stereo && !EyesMatch(scene, left, right)) {
    ShowStereoMismatch(scene);
    return false;
  }
  const PrefetchSuspension ownOrder;
  std::deque<BlipRunWorkspace> eyes;
  // The map across the eyes reads both frames again after each eye's run is done with them.
  eyes.emplace_back(scene, left, first, last, !stereo);
  if (stereo) {
    eyes.emplace_back(scene, right, first, last, false);
    Db(scene).Put(ArealMap(), SHOT, left, SHOT_CROSSMAP, last);
  }
  return RunEyes(scene, eyes, left, right, first, last, progress);
}

void FindFrameBlips(MrvI& scene, int shot, int frame) {
  BlipWorkerSpace space;
  if (Shots(scene).IsShotSkipFrame(shot, frame))
    ClearBlips(scene, shot, frame);
  else
    DetectFrameBlips(scene, shot, frame, space);
}

void AssignBlipObjects(MrvI& scene, int shot, int first, int last) {
  for (int frame = first; frame <= last; ++frame) {
    if (Shots(scene).IsShotSkipFrame(shot, frame)) continue;
    const auto stored = FrameBlips(scene, shot, frame);
    std::vector<Blip> blips(stored.begin(), stored.end());
    if (!blips.empty()) AssignObjects(scene, shot, frame, blips);
    PutFrameBlips(scene, shot, frame, blips);
  }
}

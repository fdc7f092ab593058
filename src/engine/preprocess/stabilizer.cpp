/*
 * Estimates how the camera turns over a shot from its trackers, smooths that into a reference
 * track, and finds the zoom and shift that keep the source's borders out of view.
 * MakeStabilizeActual gathers tracker positions by frame, solves the rotations between frames,
 * stores the actual track, and ends by calling MakeStabilizeReference, which reads that track back
 * from the scene. AutoScaleStabilizer works separately, by writing scale and shift keys and
 * measuring their effect through a fresh PrepMapper. The import functions copy the solved camera's
 * field of view and lens into the shot's own tracks. State passes between these steps through the
 * scene, and records are indexed by frame number from 0.
 */
#include "engine/preprocess/stabilizer.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "core/base/parallel.h"
#include "core/math/nonlin.h"
#include "core/math/transform.h"
#include "engine/preprocess/prep_mapper.h"
#include "engine/preprocess/prep_settings.h"
#include "scene/db/node.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/key_track.h"
#include "scene/items/lens_types.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"

// Orientations are pan, tilt and roll of R = Ry(pan) Rx(tilt) Rz(roll), on column vectors. The actual track holds, for
// each frame, the rotation that carries a direction of the stabiliser's reference space into that frame's camera:
// x right, y up, looking along -z.

namespace {

/// Column-vector rotations, as three rows.
struct Rotation {
  Vector row[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

  Vector operator*(const Vector& v) const { return {Dot(row[0], v), Dot(row[1], v), Dot(row[2], v)}; }
  // Applies `o` first: (a * b) * v equals a * (b * v). Chains such as estimate * anchorRotation
  // depend on this order.
  Rotation operator*(const Rotation& o) const {
    Rotation r;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        r.row[i][j] = row[i].x * o.row[0][j] + row[i].y * o.row[1][j] + row[i].z * o.row[2][j];
    return r;
  }
  // The inverse, as long as the matrix is a pure rotation without scale.
  Rotation Transposed() const {
    Rotation r;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r.row[i][j] = row[j][i];
    return r;
  }
};

// A positive pan turns the view direction (0, 0, -1) towards -x, which is left.
Rotation AboutY(double a) {
  const double c = std::cos(a), s = std::sin(a);
  return {{{c, 0, s}, {0, 1, 0}, {-s, 0, c}}};
}
// A positive tilt turns the view direction (0, 0, -1) towards +y, which is up.
Rotation AboutX(double a) {
  const double c = std::cos(a), s = std::sin(a);
  return {{{1, 0, 0}, {0, c, -s}, {0, s, c}}};
}
Rotation AboutZ(double a) {
  const double c = std::cos(a), s = std::sin(a);
  return {{{c, -s, 0}, {s, c, 0}, {0, 0, 1}}};
}
Rotation FromAngles(const Vector& a) { return AboutY(a.x) * AboutX(a.y) * AboutZ(a.z); }

/// The inverse of FromAngles, after dividing out a scale that the first column shows. MatrixToPanTiltRoll takes the
/// rotation's columns as rows.
Vector ToAngles(const Rotation& m) {
  const Rotation columns = m.Transposed();
  return MatrixToPanTiltRoll(Transform::FromRows(columns.row[0], columns.row[1], columns.row[2]));
}

// Takes whole-turn jumps out of pan and roll between `first` and `last`, so that filters see
// continuous curves; tilt stays as it is. Raw pans of 3.1 and -3.1 step by -6.2, below -pi, so 2
// pi is added from there on and the second becomes about 3.18. The record at `first` keeps its
// value.
void Unwrap(std::vector<Vector>& records, int first, int last) {
  // The offsets follow the raw values, so those are kept apart from the adjusted ones.
  const std::vector<Vector> raw(records.begin(), records.end());
  double pan = 0, roll = 0;
  for (int f = first + 1; f <= last; ++f) {
    const double stepPan = raw[f].x - raw[f - 1].x, stepRoll = raw[f].z - raw[f - 1].z;
    if (stepPan < -kPi) pan += 2 * kPi;
    if (stepPan > kPi) pan -= 2 * kPi;
    if (stepRoll < -kPi) roll += 2 * kPi;
    if (stepRoll > kPi) roll -= 2 * kPi;
    records[f].x = raw[f].x + pan;
    records[f].z = raw[f].z + roll;
  }
}

/// Solved trackers are seen where the solve puts them, which holds even where tracking wandered; a projection far
/// outside the image is not trusted.
constexpr double kLeastTrustedProjection = 1.3;

/// Where the trackers are in one frame: positions (u, v / aspect), with their solver weights.
struct StabFrameSet {
  // The three lists run in parallel. Match needs the ids in ascending order, which holds because
  // Gather keeps the order of its input and MakeStabilizeActual sorts that.
  std::vector<int> trackers;
  std::vector<MvPoint> positions;
  std::vector<double> weights;
  // In radians, across the image's width, as Direction uses it.
  double fov = kPi / 4;

  static StabFrameSet Gather(MrvI& scene, int shot, int frame, const std::vector<int>& trackers, double aspect);
};

// Collects the trackers that have a position in this frame; the others are left out, so the sets
// of two frames can differ.
StabFrameSet StabFrameSet::Gather(MrvI& scene, int shot, int frame, const std::vector<int>& trackers, double aspect) {
  StabFrameSet set;
  set.fov = Shots(scene).GetShotStabFOV(shot, frame);
  // The first tracker's object decides for the whole list whether predicted positions are used. An
  // empty list counts as unsolved.
  const int object = trackers.empty() ? -1 : Db(scene).Get<int>(TRACKER, trackers.front(), TRACKER_OBJ);
  const bool solved =
      object >= 0 && object < Db(scene).CountOrZero(OBJECT) && Db(scene).CountOrZero(OBJECT, object, OBJ_PATHHIST) > 0;
  for (int tracker : trackers) {
    std::optional<MvPoint> uv = solved ? Trackers(scene).GetTkPredictedUV(tracker, frame) : std::nullopt;
    // The comparison is negated as a whole so that a NaN is rejected too. A rejected prediction
    // falls back to the tracked position.
    if (uv && !(std::abs(uv->x) < kLeastTrustedProjection && std::abs(uv->y) < kLeastTrustedProjection)) uv.reset();
    if (!uv) uv = Trackers(scene).GetTkValidUV(tracker, frame);
    if (!uv) continue;
    set.trackers.push_back(tracker);
    // Dividing v by the aspect gives both axes one scale: at an aspect of 1.6, the edge v = 1
    // becomes 0.625, with u = 1 at the side.
    set.positions.push_back({uv->x, uv->y / aspect});
    set.weights.push_back(Trackers(scene).GetTkWeight(tracker, frame));
  }
  return set;
}

/// The trackers that two frame sets share, in matched order.
struct StabPairSet {
  std::vector<MvPoint> anchor, current;
  std::vector<double> weights;
  double anchorFov = kPi / 4, currentFov = kPi / 4;

  /// The pairs of trackers that both sets hold; true when neither holds any other.
  bool Match(const StabFrameSet& a, const StabFrameSet& b);
};

// Walks both sorted id lists together, as a merge does. With {3, 5, 8} and {5, 8, 9} it pairs 5
// and 8 and returns false. The weights come from `a`, and two empty sets match without any pairs.
bool StabPairSet::Match(const StabFrameSet& a, const StabFrameSet& b) {
  StabPairSet& pairs = *this;
  // Also empties the lists, so one StabPairSet can be matched again, as MakeStabilizeActual does
  // after moving its anchor.
  pairs = {{}, {}, {}, a.fov, b.fov};
  size_t i = 0, j = 0;
  while (i < a.trackers.size() && j < b.trackers.size()) {
    if (a.trackers[i] < b.trackers[j]) {
      ++i;
    } else if (b.trackers[j] < a.trackers[i]) {
      ++j;
    } else {
      pairs.anchor.push_back(a.positions[i]);
      pairs.weights.push_back(a.weights[i]);
      pairs.current.push_back(b.positions[j]);
      ++i;
      ++j;
    }
  }
  return a.trackers.size() == b.trackers.size() && pairs.anchor.size() == a.trackers.size();
}

// The ray through an image point, with y flipped because v runs downward. A point at x = 1 lies
// half the field of view to the right: at 90 degrees it gives (1, 0, -1) before normalizing.
Vector Direction(MvPoint p, double fov) { return Normalized(Vector{p.x, -p.y, -1 / std::tan(fov / 2)}); }

// The image's width spans 360 degrees and its height 180. Multiplying by the aspect undoes
// Gather's division, so v = 1 is a latitude of 90 degrees down; x = 0.5 on the horizon gives (1,
// 0, 0).
Vector PanoramaDirection(MvPoint p, double aspect) {
  const double longitude = p.x * kPi, latitude = p.y * aspect * kPi / 2;
  return {std::cos(latitude) * std::sin(longitude), -std::sin(latitude), -std::cos(latitude) * std::cos(longitude)};
}

/// The rotation that turns (0, 0, -1) towards `m`, without roll.
Rotation Aim(const Vector& m) { return AboutY(std::atan2(-m.x, -m.z)) * AboutX(std::atan2(m.y, std::hypot(m.x, m.z))); }

// The rotation that carries the anchor's directions onto the current ones, without iterating. The
// weighted mean directions give pan and tilt; the turn of the points about those means gives the
// roll. No pairs give the identity, and a single pair leaves the roll at 0.
Rotation PerspectiveRotation(const StabPairSet& pairs) {
  const size_t n = pairs.anchor.size();
  if (n == 0) return {};
  Vector meanA, meanB;
  std::vector<Vector> a(n), b(n);
  for (size_t j = 0; j < n; ++j) {
    a[j] = Direction(pairs.anchor[j], pairs.anchorFov);
    b[j] = Direction(pairs.current[j], pairs.currentFov);
    meanA = meanA + a[j] * pairs.weights[j];
    meanB = meanB + b[j] * pairs.weights[j];
  }
  // Each aim turns the forward axis towards its set's mean, so its transpose brings that mean back
  // to the centre, where the two sets differ mainly by a roll.
  const Rotation ma = Aim(Normalized(meanA)), mb = Aim(Normalized(meanB));
  double roll = 0;
  if (n >= 2) {
    double sine = 0, cosine = 0;
    // Projects onto the plane at z = -1. A direction lying in the plane z = 0 has no projection
    // and becomes the origin, which adds nothing to the sums.
    const auto flat = [](const Vector& v) { return v.z == 0 ? MvPoint{} : MvPoint{-v.x / v.z, -v.y / v.z}; };
    for (size_t j = 0; j < n; ++j) {
      const MvPoint p = flat(ma.Transposed() * a[j]), q = flat(mb.Transposed() * b[j]);
      const double w2 = pairs.weights[j] * pairs.weights[j];
      // Cross and dot products of matched points add up to the sine and cosine of one common
      // angle, in which points farther from the centre count more. A point moving from (0.1, 0) to
      // (0, 0.1) gives 0.01 and 0, so a roll of 90 degrees.
      sine += w2 * (p.x * q.y - p.y * q.x);
      cosine += w2 * (p.x * q.x + p.y * q.y);
    }
    if (sine != 0 || cosine != 0) roll = std::atan2(sine, cosine);
  }
  // Read from the right: centre the anchor's mean, roll, then turn to the current mean.
  return mb * AboutZ(roll) * ma.Transposed();
}

/// Solves the rotation of a 360° panorama from the directions of its trackers.
class VRAlign final : public NonLin {
 public:
  VRAlign(const StabPairSet& pairs, double aspect) {
    for (size_t j = 0; j < pairs.anchor.size(); ++j) {
      anchors_.push_back(PanoramaDirection(pairs.anchor[j], aspect));
      const Vector b = PanoramaDirection(pairs.current[j], aspect);
      // Two unit vectors at right angles to the current direction `b`, across which the error is
      // measured. The helper axis switches to y when `b` leans towards x, since a cross product
      // with a nearly parallel axis would be close to zero and normalize badly.
      const Vector t1 = Normalized(Cross(b, std::abs(b.x) > 0.5 ? Vector{0, 1, 0} : Vector{1, 0, 0}));
      across_.push_back({t1, Normalized(Cross(b, t1))});
    }
  }

  Rotation Solve3() {
    // One direction can't fix the roll, so a single pair solves pan and tilt alone, and At then
    // takes the roll as 0.
    const int parameters = anchors_.size() >= 2 ? 3 : 2;
    Init(parameters, 2 * int(anchors_.size()));
    Solve();
    return At();
  }
  // Two residuals for each pair: the parts of the turned anchor that lie across the current
  // direction. Both vanish when the two line up.
  void Residuals() override {
    const Rotation r = At();
    for (size_t j = 0; j < anchors_.size(); ++j) {
      const Vector turned = r * anchors_[j];
      resid[2 * j] = Dot(across_[j][0], turned);
      resid[2 * j + 1] = Dot(across_[j][1], turned);
    }
  }
  // The parameters are the turn between anchor and current frame, not the absolute orientation.
  // Staying within 60 degrees also keeps the tilt away from 90, where pan and roll would turn
  // about the same axis.
  double LowerLimit(int) override { return -kPi / 3; }
  double UpperLimit(int) override { return kPi / 3; }
  int DiffMode(int) override { return kCentral; }

 private:
  Rotation At() const { return FromAngles({x[0], x[1], nvar > 2 ? x[2] : 0.0}); }

  std::vector<Vector> anchors_;
  std::vector<std::array<Vector, 2>> across_;
};

// Keeps rounding from building up a scale as rotations are multiplied along the shot. The first
// column's length stands for the whole matrix, so this corrects a uniform scale but not skew; a
// zero length is left alone.
Rotation Renormalized(Rotation m) {
  const double length = Length(Vector{m.row[0].x, m.row[1].x, m.row[2].x});
  if (std::abs(length - 1) > 1e-10 && length > 0)
    for (Vector& r : m.row) r = r / length;
  return m;
}

int ShotCameraOf(MrvI& scene, int shot) { return Shots(scene).GetShotCamera(shot); }

/// Builds the reference track from the actual one: per axis a copy, a pinned value or a low-pass filter.
class StabSmoother {
 public:
  StabSmoother(MrvI& scene, int shot) : scene_(scene), shot_(shot) {}

  /// False when there is no actual track to smooth.
  bool LoadTrack();
  // Call it after LoadTrack has returned true; Output then holds the result.
  void BuildReference();
  // 0 is pan, 1 tilt and 2 roll, the order of the records' x, y and z.
  void FilterComponent(int component);
  // Indexed by frame number; the entries before the shot's first frame stay zero.
  const std::vector<Vector>& Output() const { return output_; }

 private:
  /// The smoothing filters, over one component's samples: a window of one length, or one per sample for cut-offs
  /// that vary.
  static std::vector<double> LowPassFixed(const std::vector<double>& x, double cutoff, double rate);
  static std::vector<double> LowPassVarying(const std::vector<double>& x, const std::vector<double>& cutoffs,
                                            double rate);
  /// `step` 2 filters one field of an interlaced shot apart from the other.
  void FilterSamples(int component, int start, int step);
  bool Fields() const { return interlace_ == INTERLACE_EVEN || interlace_ == INTERLACE_ODD; }

  MrvI& scene_;
  const int shot_;
  int mode_ = 0, first_ = 0, last_ = -1, interlace_ = 0;
  // Samples per second of one filtered series, which is half the frame rate when the fields are
  // filtered apart.
  double rate_ = 0;
  std::vector<double> cutoffs_;  // by frame
  // More than one key means that the cut-off can vary, which selects LowPassVarying.
  int frequencyKeys_ = 0;
  std::vector<Vector> input_, output_;
};

// Keeps a cut-off of zero or less from dividing by zero or giving a negative window length.
constexpr double kLeastCutoff = 0.01;

// An odd window has a centre sample, so the smoothed curve doesn't shift in time. 24 becomes 25,
// and 25 stays.
int ForcedOdd(long value) { return int(value | 1); }

/// Weights from the centre outward, for a window of `length`.
std::vector<double> Window(int length, bool blackman) {
  const int half = length / 2;
  std::vector<double> weights(half + 1, 1.0);
  // Also avoids dividing by length - 1 = 0 below.
  if (length <= 1) return weights;
  // The window is symmetric, so one side is enough, computed from the outer edge inward. A Hamming
  // length of 5 gives 0.08 for offset 2, 0.54 for offset 1 and 1 for the centre.
  for (int k = 0; k < half; ++k) {
    const double phase = 2 * kPi * k / (length - 1);
    const double w =
        blackman ? 0.42 - 0.5 * std::cos(phase) + 0.08 * std::cos(2 * phase) : 0.54 - 0.46 * std::cos(phase);
    weights[half - k] = w;  // weights[d] belongs to the offset d from the centre
  }
  weights[0] = 1;
  return weights;
}

// A weighted mean around sample `i`. Neighbours beyond either end are skipped, and so are their
// weights, which keeps a constant signal constant up to the ends. With samples {2, 4} and weights
// {1, 0.54}, sample 0 becomes (2 + 2.16) / 1.54, about 2.70.
double Filtered(const std::vector<double>& samples, int i, const std::vector<double>& window, bool divide = true) {
  double sum = 0, weight = 0;
  const int half = int(window.size()) - 1;
  for (int o = -half; o <= half; ++o) {
    const int k = i + o;
    if (k < 0 || k >= int(samples.size())) continue;
    sum += window[std::abs(o)] * samples[k];
    weight += window[std::abs(o)];
  }
  return weight != 0 || divide ? (weight != 0 ? sum / weight : sum) : sum;
}

// Two periods of the cut-off, capped at the largest odd length within `n` samples. At a rate of 24
// and a cut-off of 2 that is 24, made 25; with 10 samples the cap makes it 9.
int HammingLength(double cutoff, double rate, int n) {
  return std::min(ForcedOdd(std::lrint(2 * rate / std::max(cutoff, kLeastCutoff))), ForcedOdd(n - 1));
}

std::vector<double> StabSmoother::LowPassFixed(const std::vector<double>& x, double cutoff, double rate) {
  const int n = int(x.size());
  cutoff = std::max(cutoff, kLeastCutoff);
  // The Blackman window takes three periods and is used when the series is more than four times as
  // long; shorter series get the Hamming window. At a rate of 24 and a cut-off of 2 its length is
  // 37, so it needs at least 149 samples.
  const int blackmanLength = ForcedOdd(std::lrint(3 * rate / cutoff));
  const bool blackman = 4 * long(blackmanLength) < n;
  const int length = blackman ? std::min(blackmanLength, ForcedOdd(n - 1)) : HammingLength(cutoff, rate, n);
  const std::vector<double> window = Window(std::max(length, 1), blackman);
  std::vector<double> y(n);
  for (int i = 0; i < n; ++i) y[i] = Filtered(x, i, window);
  return y;
}

std::vector<double> StabSmoother::LowPassVarying(const std::vector<double>& x, const std::vector<double>& cutoffs,
                                                 double rate) {
  const int n = int(x.size());
  std::vector<double> y(n);
  // The window is rebuilt for each sample from the cut-off there. It is a Hamming window
  // throughout, so its shape doesn't switch along the curve, only its length.
  for (int i = 0; i < n; ++i) y[i] = Filtered(x, i, Window(std::max(HammingLength(cutoffs[i], rate, n), 1), false));
  return y;
}

}  // namespace

void ClearStabTrack(MrvI& scene, StabTrack which, int shot) {
  Db(scene).Clear(SHOT, shot, which == StabTrack::Actual ? SHOT_GYRO_ACT : SHOT_GYRO_REF);
}

// The records start at frame 0, not at the shot's start, so the span has to cover the frames
// before it too.
void WriteStabTrack(MrvI& scene, StabTrack which, int shot, std::span<const Vector> records) {
  const int list = which == StabTrack::Actual ? SHOT_GYRO_ACT : SHOT_GYRO_REF;
  Db(scene).NewList(Vector(), SHOT, shot, list);
  Db(scene).PutRun(records, SHOT, shot, list, 0);
}

// Uses the selected trackers, or the camera's own when none are selected. Both tracks are
// replaced: the reference is rebuilt from the new actual track at the end.
void MakeStabilizeActual(MrvI& scene, int shot) {
  Scene& db = Db(scene);
  const int camera = ShotCameraOf(scene, shot);
  // A script's MakeStabilizeActual can name a shot of a damaged scene that has no camera: it gets no tracks, rather
  // than stopping the program.
  if (camera < 0) return;
  // A solved camera knows its field of view better than the stabiliser's setting.
  if (db.CountOrZero(OBJECT, camera, OBJ_PATHHIST) > 0) ImportSolverFOV(scene, shot);
  std::vector<int> trackers = Trackers(scene).SelectedTrackers();
  const bool selected = !trackers.empty();
  const std::vector<int> all = Trackers(scene).ObjTrackers(camera);
  // Applies to all of the camera's trackers, even when a selection alone is used for the solve.
  for (int tracker : all)
    if (db.Get<int>(TRACKER, tracker, TRACKER_DONE) == 0) db.Put(1, TRACKER, tracker, TRACKER_DONE);
  if (!selected) trackers = all;
  // Match merges the id lists and would miss pairs if they weren't ascending.
  std::sort(trackers.begin(), trackers.end());

  const int first = std::max(Shots(scene).GetShotStart(shot), 0), last = Shots(scene).GetShotEnd(shot);
  ClearStabTrack(scene, StabTrack::Actual, shot);
  ClearStabTrack(scene, StabTrack::Reference, shot);
  // The tracks are already cleared here, so a shot without frames ends up with none rather than
  // with old ones.
  if (last < first) return;
  // Gather divides by the aspect, so a missing or negative one counts as 1.
  const double aspect = db.Get<double>(SHOT, shot, SHOT_SRCASP) > 0 ? db.Get<double>(SHOT, shot, SHOT_SRCASP) : 1;
  const bool panorama = (db.Get<int>(SHOT, shot, SHOT_VRMODE) & VR_PANORAMA) != 0;
  std::vector<Vector> records(last + 1);

  const StabFrameSet start = StabFrameSet::Gather(scene, shot, first, trackers, aspect);
  Rotation startRotation;
  // With a selection, the reference space's forward axis points at the trackers' weighted mean in
  // the first frame, so the stabiliser centres on them. A mean along (1, 0, -1) gives a pan of -45
  // degrees. Without a selection the first frame is the identity.
  if (selected && !start.trackers.empty()) {
    Vector mean;
    for (size_t j = 0; j < start.trackers.size(); ++j)
      mean =
          mean + (panorama ? PanoramaDirection(start.positions[j], aspect) : Direction(start.positions[j], start.fov)) *
                     start.weights[j];
    mean = Normalized(mean);
    records[first] = {std::atan2(-mean.x, -mean.z), std::atan2(mean.y, std::hypot(mean.x, mean.z)), 0};
    startRotation = FromAngles(records[first]);
  }

  // Frames are measured from a distant anchor for as long as the set of trackers stays the same,
  // so errors don't add up from frame to frame. Say trackers {1, 2} are seen in frames 0 to 4, and
  // 3 joins at 5: frames 1 to 4 are measured from 0, frame 5 from 4 by the two shared trackers,
  // and frame 6 from 5.
  StabFrameSet anchor = start, previous = start;
  int anchorFrame = first;
  Rotation anchorRotation = startRotation, previousRotation = startRotation;
  const auto estimate = [&](const StabPairSet& pairs) {
    return panorama ? VRAlign(pairs, aspect).Solve3() : PerspectiveRotation(pairs);
  };
  for (int frame = first + 1; frame <= last; ++frame) {
    const StabFrameSet current = StabFrameSet::Gather(scene, shot, frame, trackers, aspect);
    StabPairSet pairs;
    bool matched = pairs.Match(anchor, current);
    // When the anchor already is the frame before, matching again would give the same pairs.
    if (!matched && anchorFrame != frame - 1) {
      // Measure from the frame before, and carry on from there.
      anchor = previous;
      anchorFrame = frame - 1;
      anchorRotation = previousRotation;
      matched = pairs.Match(anchor, current);
    }
    // The estimate leads from the anchor to this frame, so it goes on the left of the anchor's
    // absolute rotation. In the perspective case, a frame that shares no trackers keeps the
    // anchor's rotation.
    const Rotation rotation = Renormalized(estimate(pairs) * anchorRotation);
    records[frame] = ToAngles(rotation);
    // The trackers changed exactly between the frame before and this one, so later frames start
    // from this one.
    if (!matched) {
      anchor = current;
      anchorFrame = frame;
      anchorRotation = rotation;
    }
    previous = current;
    previousRotation = rotation;
  }
  // A pegged LoadTrack takes these angles as they are, so they have to be continuous before they
  // are stored.
  Unwrap(records, first, last);
  WriteStabTrack(scene, StabTrack::Actual, shot, records);
  MakeStabilizeReference(scene, shot);
}

namespace {

bool StabSmoother::LoadTrack() {
  Scene& db = Db(scene_);
  const int count = db.CountOrZero(SHOT, shot_, SHOT_GYRO_ACT);
  if (count == 0) return false;
  first_ = std::max(Shots(scene_).GetShotStart(shot_), 0);
  // The shot may have grown since the track was made; frames past its last record are left out.
  last_ = std::min(Shots(scene_).GetShotEnd(shot_), count - 1);
  if (last_ < first_) return false;
  mode_ = db.Get<int>(SHOT, shot_, SHOT_GYRO_MODE);
  interlace_ = db.Get<int>(SHOT, shot_, SHOT_INTLC);
  rate_ = Shots(scene_).GetShotRate(shot_) * (Fields() ? 0.5 : 1);
  const GenKeyTrack frequency = TrackAt(scene_, SHOT, shot_, SHOT_GYRO_FREQ);
  frequencyKeys_ = frequency.Count();
  cutoffs_.assign(last_ + 1, 0);
  for (int f = first_; f <= last_; ++f) cutoffs_[f] = frequency.Get(f);

  input_.assign(last_ + 1, {});
  output_.assign(last_ + 1, {});
  const bool pegged = (mode_ & GYRO_TRANSLATE) && (mode_ & GYRO_PEG_TRANSLATION);
  for (int f = first_; f <= last_; ++f) {
    const Vector actual = db.Get<Vector>(SHOT, shot_, SHOT_GYRO_ACT, f);
    // The stored rotation carries reference directions into the camera; its transpose is the
    // camera's own orientation, which is what gets smoothed. With pegged pan and tilt the stored
    // angles are used directly. The output keeps the form of the input, so the reference track
    // follows the same rule.
    input_[f] = pegged ? actual : ToAngles(FromAngles(actual).Transposed());
  }
  // ToAngles treats each frame by itself, so its angles can jump by a turn again.
  if (!pegged) Unwrap(input_, first_, last_);
  return true;
}

void StabSmoother::FilterSamples(int component, int start, int step) {
  std::vector<double> samples, cutoffs;
  for (int f = start; f <= last_; f += step) {
    samples.push_back(input_[f][component]);
    cutoffs.push_back(cutoffs_[f]);
  }
  // The second field of a shot with one frame has no samples, and cutoffs[0] below needs one.
  if (samples.empty()) return;
  const std::vector<double> smooth =
      frequencyKeys_ > 1 ? LowPassVarying(samples, cutoffs, rate_) : LowPassFixed(samples, cutoffs[0], rate_);
  // Sample i belongs to frame start + i * step: starting at 11 with a step of 2, sample 2 goes
  // back to frame 15.
  for (size_t i = 0; i < smooth.size(); ++i) output_[start + int(i) * step][component] = smooth[i];
}

// Pan and tilt share the translation bits, and roll has the rotation bits. An axis that is
// switched off copies its input, so reference and actual agree there and it isn't stabilised.
void StabSmoother::FilterComponent(int component) {
  const bool pan = component < 2;
  const int onBit = pan ? GYRO_TRANSLATE : GYRO_ROTATE, pegBit = pan ? GYRO_PEG_TRANSLATION : GYRO_PEG_ROTATION;
  const bool fields = Fields();
  if (!(mode_ & onBit)) {
    for (int f = first_; f <= last_; ++f) output_[f][component] = input_[f][component];
  } else if (mode_ & pegBit) {
    for (int f = first_; f <= last_; ++f) {
      // Each field is pegged to its own first frame: with a shot from 10, frames 12 and 14 take
      // the value of 10, and 13 and 15 that of 11.
      const bool otherField = fields && last_ > first_ && ((f - first_) & 1);
      output_[f][component] = input_[otherField ? first_ + 1 : first_][component];
    }
  } else if (fields) {
    FilterSamples(component, first_, 2);
    FilterSamples(component, first_ + 1, 2);
  } else {
    FilterSamples(component, first_, 1);
  }
}

void StabSmoother::BuildReference() {
  for (int component = 0; component < 3; ++component) FilterComponent(component);
}

}  // namespace

void MakeStabilizeReference(MrvI& scene, int shot) {
  StabSmoother smoother(scene, shot);
  // Without an actual track, an existing reference track stays as it is.
  if (!smoother.LoadTrack()) return;
  smoother.BuildReference();
  WriteStabTrack(scene, StabTrack::Reference, shot, smoother.Output());
}

namespace {

struct Need {
  double value = 0;
  // Starts inside out, so the first mapped point sets all four sides.
  MvRectD box{1e30, 1e30, -1e30, -1e30};
};

/// How much the frame must be enlarged so that no point outside the source shows.
Need NeedAt(MrvI& scene, int shot, int frame, MvPoint& centre) {
  // Built anew on each call, so it sees the scale and shift keys that AutoScaleStabilizer has just
  // written.
  const PrepMapper mapper = PrepMapper::ForShot(scene, shot, frame);
  Need need;
  const MvPoint corners[5] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}};
  for (int edge = 0; edge < 4; ++edge)
    for (int i = 0; i < 100; ++i) {
      const MvPoint p = corners[edge] + (corners[edge + 1] - corners[edge]) * (i / 100.0);
      // Through the stabiliser, the lens and the padding, into the source: with a lens, the source's edges curve.
      const std::optional<MvPoint> q = mapper.MapPoint(kMapCorrectedToCamera, p);
      if (!q) continue;
      need.box = {std::min(need.box.left, q->x), std::min(need.box.top, q->y), std::max(need.box.right, q->x),
                  std::max(need.box.bottom, q->y)};
    }
  // When the middle can't be mapped, `centre` keeps the value of the caller's last call.
  if (const std::optional<MvPoint> c = mapper.MapPoint(kMapCorrectedToCamera, {0, 0})) centre = *c;
  const MvRectD& b = need.box;
  // Ratios of the distance reached to the distance available, on each side of the centre, because
  // zooming pulls the points towards it. With the centre at x = 0.2 and the box reaching 1.2, the
  // need is 1.0 / 0.8 = 1.25. At 1 or less the frame fits.
  need.value = std::max({0.0, (b.left - centre.x) / (-1 - centre.x), (b.top - centre.y) / (-1 - centre.y),
                         (b.right - centre.x) / (1 - centre.x), (b.bottom - centre.y) / (1 - centre.y)});
  return need;
}

}  // namespace

// Starts from a scale of 1 and repeatedly treats the frame with the greatest need, until all fit
// or the remaining ones have used up their visits. Existing scale keys are removed first, and
// shift keys too when the shift is animated.
void AutoScaleStabilizer(MrvI& scene, int shot) {
  const int first = Shots(scene).GetShotStart(shot), last = Shots(scene).GetShotEnd(shot);
  if (last < first) return;
  const double aspect = Db(scene).Get<double>(SHOT, shot, SHOT_SRCASP);
  const double most = Db(scene).Get<double>(SHOT, shot, SHOT_GYRO_MAXSCL);
  const int mode = Db(scene).Get<int>(SHOT, shot, SHOT_GYRO_MODE);
  ShotAccess& shots = Shots(scene);
  constexpr int kAllKeys = 8, kMostVisits = 15, kFinished = 16;
  shots.DeleteShotStabScaleKeys(shot, 0, kAllKeys);
  shots.SetShotStabScaleKey(shot, 0, 1.0);
  if (mode & GYRO_ANIMATE_SHIFT) shots.DeleteShotStabDeltaKeys(shot, 0, kAllKeys);

  // Each round counts a visit to one frame, and a frame with more than kMostVisits is passed over,
  // so the loop ends even where a frame can't be made to fit.
  std::vector<int> visits(last - first + 1, 0);
  MvPoint centre;
  for (;;) {
    double best = 0;
    int worst = -1;
    for (int f = first; f <= last; ++f) {
      if (visits[f - first] > kMostVisits) continue;
      const double need = NeedAt(scene, shot, f, centre).value;
      if (need > best) worst = f;
      best = std::max(best, need);
    }
    if (best <= 1 || worst < 0) return;
    ++visits[worst - first];
    // Without animated zoom one key at frame 0 serves the whole shot, so the worst frames together
    // set its scale.
    const int key = (mode & GYRO_ANIMATE_ZOOM) ? worst : 0;
    const double start = shots.GetShotStabScale(shot, key);
    double factor = best;
    // A lens can keep the need from falling in proportion to the scale, so the factor is refined
    // by what remains. The extra 0.1% aims just below 1: a need of 1.2 tries 1.2012, and in the
    // proportional case leaves 0.999, which ends the search.
    for (int tries = 0; tries < 10; ++tries) {
      shots.SetShotStabScaleKey(shot, key, start * factor * 1.001);
      const double again = NeedAt(scene, shot, worst, centre).value;
      if (again >= 0.995 && again < 1) break;
      factor *= again;
      if (factor <= 0) break;
    }
    if (shots.GetShotStabScale(shot, key) <= most) continue;
    shots.SetShotStabScaleKey(shot, key, most);
    if (!(mode & GYRO_ANIMATE_SHIFT)) {
      // Above kMostVisits, so the frame isn't picked again: at the largest scale and without a
      // shift, nothing more can be done for it.
      visits[worst - first] = kFinished;
      continue;
    }
    for (int tries = 0; tries < 3; ++tries) {
      const MvRectD box = NeedAt(scene, shot, worst, centre).box;
      // Overrunning two opposite sides can't be cured by a shift, which would only move the gap.
      if ((box.left < -1 && box.right > 1) || (box.top < -1 && box.bottom > 1)) break;
      MvPoint delta = shots.GetShotStabDelta(shot, worst);
      // The box is in half-image units and the shift is an angle, so an overrun is scaled by half
      // the field of view. With half = 0.4 and the right side at 1.1, delta.x changes by -0.04.
      // The vertical half follows from the horizontal one and the aspect.
      const double half = shots.GetShotStabFOV(shot, worst) / 2;
      const double halfV = std::atan(std::tan(half) / (aspect > 0 ? aspect : 1));
      bool moved = false;
      if (box.right > 1) delta.x -= (box.right - 1) * half, moved = true;
      if (box.left < -1) delta.x += (-1 - box.left) * half, moved = true;
      if (box.bottom > 1) delta.y -= (box.bottom - 1) * halfV, moved = true;
      if (box.top < -1) delta.y += (-1 - box.top) * halfV, moved = true;
      if (!moved) break;
      shots.SetShotStabDeltaKey(shot, worst, delta);
    }
  }
}

// Replaces the shot's stabiliser field of view by the camera's. A shot without a camera keeps its
// keys. MakeStabilizeActual runs this before it gathers trackers, because Gather reads the result.
void ImportSolverFOV(MrvI& scene, int shot) {
  const int camera = Shots(scene).GetShotCamera(shot);
  if (camera < 0) return;
  const int first = Shots(scene).GetShotStart(shot), last = Shots(scene).GetShotEnd(shot);
  constexpr int kAllKeys = 8;
  Shots(scene).DeleteShotStabFOVKeys(shot, 0, kAllKeys);
  const auto key = [&](int frame) {
    Shots(scene).SetShotStabFOVKey(shot, frame, Objects(scene).GetObjFOVKey(camera, frame).fov);
  };
  const int mode = Db(scene).Get<int>(OBJECT, camera, OBJ_LENSMODE);
  const auto known = [&](int frame, bool keyedOnly) {
    const FOVKey key = Objects(scene).GetObjFOVKey(camera, frame);
    return keyedOnly ? key.status == 2 : key.status == 1 || key.status == 2;
  };
  if (Db(scene).CountOrZero(OBJECT, camera, OBJ_FOVHIST) == 0 || mode == 1 || mode == 3) {
    // The first frame is accepted on either status, so that the track can have a value at the
    // start even where the camera has no key of status 2 there.
    if (known(first, false)) key(first);
    for (int frame = first; frame <= last; ++frame)
      if (known(frame, true)) key(frame);
  } else {
    for (int frame = first; frame <= last; ++frame)
      if (known(frame, false)) key(frame);
  }
}

void ImportAdvancedLens(MrvI& scene, int shot, int camera) {
  const int type = Objects(scene).GetObjLensParams(camera, 0).advLensType;
  if (!IsLensType(type) || type == kLensClassic) return;
  for (int n = 0; n < LensParamCount(type); ++n) {
    const Address target(SHOT, shot, SHOT_PRELENSPARAM + n), source(OBJECT, camera, OBJ_LENSPARAM + n);
    // The clone gives the shot its own keys, leaving the camera's in place. A parameter for which
    // the camera has no node leaves the shot's as it was.
    if (const NodeHdr* keys = Db(scene).Lookup(source)) Db(scene).PutNode(keys->Clone(), target);
  }
}

// Classic lenses have their coefficients converted into keys below; other types go to
// ImportAdvancedLens, which copies the parameter tracks whole. The shot's lens type is set in both
// cases.
void ImportSolverDistortion(MrvI& scene, int shot) {
  Scene& db = Db(scene);
  ObjectAccess& objects = Objects(scene);
  const int camera = Shots(scene).GetShotCamera(shot);
  if (camera < 0) return;
  const int type = objects.GetObjLensParams(camera, 0).advLensType;
  SetShotLensType(scene, shot, db.Get<int>(OBJECT, camera, OBJ_LENSTYPE));
  if (type != kLensClassic) {
    ImportAdvancedLens(scene, shot, camera);
    return;
  }
  const int first = Shots(scene).GetShotStart(shot), last = Shots(scene).GetShotEnd(shot);
  GenKeyTrack quadratic = TrackAt(scene, SHOT, shot, SHOT_PREDISTORT),
              cubic = TrackAt(scene, SHOT, shot, SHOT_PRECUBIC), quartic = TrackAt(scene, SHOT, shot, SHOT_PREQUARTIC);
  const double weight = db.Get<double>(OBJECT, camera, OBJ_SQUASH_SLOPE);
  const double k2 = db.Get<double>(OBJECT, camera, OBJ_DISTORT), k3 = db.Get<double>(OBJECT, camera, OBJ_CUBIC),
               k4 = db.Get<double>(OBJECT, camera, OBJ_QUARTIC);
  // The camera's distortion decides, not the shot's: a shot whose preprocessor has none yet is the usual target, and
  // the panel clears the camera's lens after an import.
  const bool cameraHasLens = k2 != 0 || k3 != 0 || k4 != 0;
  if (!cameraHasLens && weight == 1) return;
  bool constant = true;
  for (int f = first + 1; f <= last; ++f)
    constant &= std::abs(objects.GetObjFOV(camera, f) - objects.GetObjFOV(camera, first)) <= 1e-4;
  const bool zoomAffects = db.Get<int>(OBJECT, camera, OBJ_CALCLD) & LENSCALC_ZOOM_AFFECTS;
  // When zoom affects the distortion, the coefficients are divided by powers of this focal factor.
  // At 90 degrees it is 1 and changes nothing; at 60 it is about 1.732, so a k2 of 0.09 becomes
  // 0.03. Otherwise it is 1 and they are copied.
  const auto factor = [&](int f) { return zoomAffects ? 1 / std::tan(Objects(scene).GetObjFOV(camera, f) / 2) : 1.0; };
  const auto keyAt = [&](int f) {
    const double c = factor(f);
    quadratic.SetKey(f, k2 / (c * c));
    cubic.SetKey(f, k3 / (c * c * c));
    quartic.SetKey(f, k4 / (c * c * c * c));
  };
  // One key stands for the whole shot unless the field of view varies, the distortion depends on
  // it, and there is some distortion to convert.
  if (!constant && zoomAffects && cameraHasLens) {
    for (int f = first + 1; f <= last; ++f) keyAt(f);
  } else {
    keyAt(first);
  }
  TrackAt(scene, SHOT, shot, SHOT_PREECCENTRICITY).SetKey(first, db.Get<double>(OBJECT, camera, OBJ_ECCENTRICITY));
  // A weight of 1 makes the formula below 1 at any field of view, so no keys are needed. With a
  // weight of 0.8, the scale is 1 at the reference field of view and 0.8 + 0.2 * 2 = 1.2 where the
  // half-angle's tangent is half as large.
  if (first < last && weight != 1) {
    const double reference = db.Get<double>(OBJECT, camera, OBJ_SQUASH_FOV);
    GenKeyTrack squash = TrackAt(scene, SHOT, shot, SHOT_PREVSCALE);
    for (int f = first + 1; f <= last; ++f)
      squash.SetKey(f, weight + (1 - weight) * std::tan(reference / 2) / std::tan(objects.GetObjFOV(camera, f) / 2));
  }
}

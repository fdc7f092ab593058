// The tracker alignment kinds place a solved scene by its trackers with a rigid move of the camera or object that
// carries them: Slide Into Position puts the stored trackers' mean on a wanted point, Set Heading turns the scene about
// a vertical so that the line between two trackers has a wanted heading, and Set Horizon turns it about the camera on
// one frame so that two trackers lie on its horizon.
#include <cmath>
#include <span>
#include <string>

#include "core/base/strings.h"
#include "engine/phasekinds/phase_kind_numbers.h"
#include "engine/phasekinds/phase_kinds.h"
#include "engine/phasekinds/stored_trackers.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/tracker_access.h"

namespace {

// Placeholder text for the chooser: the default of all three kinds, and what PairText returns
// whenever the stored set doesn't hold exactly two trackers.
constexpr std::string_view kNoTrackers = "(no trackers)";

// Slide Into Position.

constexpr std::string_view kSlideGroup = "Slide Into Position Phase";
/// Slide Into Position's slots: the point wanted for the trackers' mean, in the scene's own axes, and the stored
/// trackers' text.
enum SlideSlot : int { kWantedXSlot = 0, kWantedYSlot = 1, kWantedZSlot = 2, kSlideTrackersSlot = 3 };

// Only the keys, slots and Z range vary between the axis settings, so the rest of the rows is
// written once. Labels and row order stay fixed while the key and slot behind them swap. The last
// row has no trailing comma, so an invocation can stand alone inside an initialiser's braces.
#define MV_SLIDE_ROWS(yKey, yParam, zKey, zParam, zRange)                                                   \
  TrackerChooserRow(kSlideTrackersSlot, kSlideGroup),                                                       \
      StoreTrackersRow(kSlideGroup, "Store trackers",                                                       \
                       "Store the currently-selected trackers to be slid into position"),                   \
      FlashTrackersRow(kSlideGroup, "Flash trackers"), ReselectTrackersRow(kSlideGroup, "Select trackers"), \
      {ParamAttribute(kWantedXSlot),                                                                        \
       "xpos",                                                                                              \
       "-1.0e10 1.0e10 0.1",                                                                                \
       PhaseControl::DistanceSpinner,                                                                       \
       "Wanted X",                                                                                          \
       "0",                                                                                                 \
       "X coordinate where the trackers are placed",                                                        \
       kSlideGroup},                                                                                        \
      {ParamAttribute(yParam),                                                                              \
       yKey,                                                                                                \
       "-1.0e10 1.0e10 0.1",                                                                                \
       PhaseControl::DistanceSpinner,                                                                       \
       "Wanted Y",                                                                                          \
       "0",                                                                                                 \
       "Y coordinate where the trackers are placed",                                                        \
       kSlideGroup},                                                                                        \
  {                                                                                                         \
    ParamAttribute(zParam), zKey, zRange, PhaseControl::DistanceSpinner, "Wanted Z", "0",                   \
        "Z coordinate where the trackers are placed", kSlideGroup                                           \
  }
// With Y up the row labelled Y edits the scene's height and the row labelled Z its Y, negated under axis setting 1.
constexpr PhaseParamDesc kSlideParams[] = {
    MV_SLIDE_ROWS("ypos", kWantedYSlot, "zpos", kWantedZSlot, "-1.0e10 1.0e10 0.1 1.0")};
// The -1.0 that ends the Z row's range is the only difference from kSlideYUpParams.
constexpr PhaseParamDesc kSlideYUpLeftParams[] = {
    MV_SLIDE_ROWS("zpos", kWantedZSlot, "ypos", kWantedYSlot, "-1.0e10 1.0e10 0.1 -1.0")};
constexpr PhaseParamDesc kSlideYUpParams[] = {
    MV_SLIDE_ROWS("zpos", kWantedZSlot, "ypos", kWantedYSlot, "-1.0e10 1.0e10 0.1 1.0")};
#undef MV_SLIDE_ROWS
constexpr PhaseKindInfo kSlideInfo{
    kKindSlideIntoPosition, "Slide Into Position", "Coordinates",
    "Slide the scene so tracker(s) are at a specific location. If no stored trackers, slide by the given XYZ.",
    kSlideParams};
// The initialiser makes NameKindTable run during static initialisation, without a call from
// AddAlignmentKinds. kSlideInfo is constexpr, so it is complete by then whatever order the
// program's statics are set up in.
const bool slideTableNamed = NameKindTable(kSlideInfo, "slideposn_phase");

class SlidePosnPhase final : public CoordinatePhase {
 public:
  SlidePosnPhase(MrvI& scene, int number) : CoordinatePhase(scene, number, kSlideInfo) {}

  // Picks the rows that match the axis setting. The slots mean the same in every table, scene X, Y
  // and Z, so Validate reads them without asking for the axis mode. The spans refer to static
  // arrays and stay valid after the call.
  std::span<const PhaseParamDesc> ParamTable(int axisMode) const override {
    if (axisMode == 0) return kSlideParams;
    return axisMode == 1 ? std::span<const PhaseParamDesc>(kSlideYUpLeftParams) : kSlideYUpParams;
  }
  void SetDefaults() override {
    KindPhase::SetDefaults();
    // A phase with a negative number gets the base defaults only; none of its slots are written.
    // The other two kinds keep the same rule.
    if (Number() < 0) return;
    for (const int slot : {kWantedXSlot, kWantedYSlot, kWantedZSlot}) SetParamDouble(slot, 0.0);
    SetParamString(kSlideTrackersSlot, kNoTrackers);
  }
  void DoAction(int action) override {
    // Sets neither a required count nor a failure text, unlike the pair rules further down,
    // because a mean can be taken over one tracker or many.
    TrackerSetAction(action, {.textParam = kSlideTrackersSlot,
                              .storeName = "Store the selected trackers",
                              .reselectName = "Select the stored trackers"});
  }

  // Averages the solved positions of the stored trackers and translates the scene by the wanted
  // point less that mean. Trackers at (0,0,0) and (2,0,4) have the mean (1,0,2), so a wanted point
  // of (0,0,0) gives a move of (-1,0,-2). Each failure returns before ApplyTransform, so a failed
  // phase applies no move.
  bool Validate() override {
    Vector sum{};
    int count = 0, object = -1;
    bool mixed = false;
    for (int i = 0; i < ParamTkSelCount(); ++i) {
      const int tk = ParamTkSelAt(i);
      // Deleted trackers (negative) and unsolved ones are passed over rather than failing the
      // phase, so the mean covers just the solved remainder. The sign is tested first, which keeps
      // a negative index out of GetTkSolvedStatus.
      if (tk < 0 || GetTkSolvedStatus(tk) != 1) continue;
      sum = sum + GetTkSolvePos(tk);
      const int owner = Trackers(Scene()).GetTkObject(tk);
      // The first tracker that counts fixes the object, and later ones are compared with it.
      // Skipped trackers take no part, so an unsolved one on another object does not make the set
      // mixed.
      if (count++ == 0) {
        object = owner;
      } else if (owner != object) {
        mixed = true;
      }
    }
    // This test must come before the division by count below; it also ensures that object is no
    // longer -1 when it reaches ApplyTransform.
    if (count == 0) return Fail("No solved trackers to work from");
    if (mixed) return Fail("Trackers must be on the same object");
    const Vector mean = sum * (1.0 / count);
    const Vector wanted{GetParamDouble(kWantedXSlot), GetParamDouble(kWantedYSlot), GetParamDouble(kWantedZSlot)};
    ApplyTransform(object, -1, Transform::Translation(wanted - mean), kApplyWholeScene, 1.0);
    return true;
  }
};

// The text of a set of two stored trackers, "first>second"; a tracker deleted since shows as "[deleted]".
std::string PairText(const Phase& phase, bool reverse) {
  // With any other count there is no pair to name, and the indices 0 and 1 used below might not
  // exist.
  if (phase.ParamTkSelCount() != 2) return std::string(kNoTrackers);
  const auto name = [&](int i) {
    const int tk = phase.ParamTkSelAt(i);
    return tk >= 0 ? Db(phase.Scene()).GetS(TRACKER, tk, TRACKER_NAME) : std::string("[deleted]");
  };
  // Reversal swaps the names in the text and leaves the stored order alone: a stored A, B reads
  // "A>B", or "B>A" when reversed.
  const std::string a = name(reverse ? 1 : 0), b = name(reverse ? 0 : 1);
  return StringPrintf("%s>%s", a.c_str(), b.c_str());
}

// Used by Set Heading, whose pair may sit on a camera or on a moving object; the horizon's rule
// differs only in its failure text.
constexpr TrackerSetRule kHeadingRule{.exactly = 2,
                                      .storeName = "Store the selected trackers",
                                      .failure = kNeedTwoTrackersOnObject,
                                      .reselectName = "Select the stored trackers"};
constexpr TrackerSetRule kHorizonRule{.exactly = 2,
                                      .storeName = "Store the selected trackers",
                                      .failure = kNeedTwoTrackersOnCamera,
                                      .reselectName = "Select the stored trackers"};

// Set Heading.

constexpr std::string_view kHeadingGroup = "Set Heading of Trackers Phase";
/// Set Heading's slots: the heading wanted, in degrees, whether the line runs from the second tracker to the first, and
/// the stored trackers' text.
enum HeadingSlot : int { kHeadingSlot = 0, kReverseSlot = 1, kHeadingTrackersSlot = 2 };

// Rows stand in display order, which is not slot order; the slot given in each row ties it to its
// value. The range allows two full turns either way.
constexpr PhaseParamDesc kHeadingParams[] = {
    TrackerChooserRow(kHeadingTrackersSlot, kHeadingGroup),
    StoreTrackersRow(kHeadingGroup, "Store trackers",
                     "Store the currently-selected trackers whose heading is to be set"),
    FlashTrackersRow(kHeadingGroup, "Flash trackers"),
    ReselectTrackersRow(kHeadingGroup, "Select trackers"),
    CheckBoxRow(kReverseSlot, "flip", "Reverse",
                "Normally, go from first tracker to second. If checked, go from the second to the first.",
                kHeadingGroup),
    {ParamAttribute(kHeadingSlot), "heading", "-720 720 1.00", PhaseControl::AngleSpinner, "Heading", "0",
     "Desired heading of the line between the trackers on the ground plane, in degrees where 0 is parallel to the X "
     "axis",
     kHeadingGroup},
};
constexpr PhaseKindInfo kHeadingInfo{
    kKindSetHeading, "Set Heading", "Coordinates",
    "Set 'heading' of two trackers --- their relative orientation on the ground plane.", kHeadingParams};
const bool headingTableNamed = NameKindTable(kHeadingInfo, "setheading");

class SetTkHeadingPhase final : public CoordinatePhase {
 public:
  SetTkHeadingPhase(MrvI& scene, int number) : CoordinatePhase(scene, number, kHeadingInfo) {}

  void SetDefaults() override {
    KindPhase::SetDefaults();
    if (Number() < 0) return;
    SetParamDouble(kHeadingSlot, 0.0);
    SetParamInt(kReverseSlot, 0);
    SetParamString(kHeadingTrackersSlot, kNoTrackers);
  }
  void DoAction(int action) override { TrackerSetAction(action, kHeadingRule); }
  // The text depends on "Reverse" as well as on the stored set, so it is rebuilt when either
  // changes.
  void ParamsChanged() override { UpdateTrackerText(); }
  void StoredTrackersChanged() override { UpdateTrackerText(); }
  /// The stored pair as the chooser shows it, in the order "Reverse" gives.
  void UpdateTrackerText() { SetParamString(kHeadingTrackersSlot, PairText(*this, GetParamInt(kReverseSlot) != 0)); }

  // Turns the scene about the vertical through the pair's midpoint, by the difference between the
  // wanted heading and the present one. The checks run from cheap to specific, and all of them
  // precede the move.
  bool Validate() override {
    if (ParamTkSelCount() != 2) return Fail("Need exactly two trackers to work from");
    const bool reverse = GetParamInt(kReverseSlot) != 0;
    // Swapping the ends turns the measured direction by half a turn, so "Reverse" makes the
    // second-to-first line take the wanted heading.
    const int first = ParamTkSelAt(reverse ? 1 : 0), second = ParamTkSelAt(reverse ? 0 : 1);
    // Evaluation runs left to right, so both indices are known to be non-negative before either
    // solved status is asked for. The same tracker stored twice is refused here, as it defines no
    // line.
    if (first < 0 || ParamTkSelAt(0) == ParamTkSelAt(1) || second < 0 || GetTkSolvedStatus(first) != 1 ||
        GetTkSolvedStatus(second) != 1)
      return Fail("Need exactly two solved trackers to work from");
    const int object = Trackers(Scene()).GetTkObject(first);
    if (Trackers(Scene()).GetTkObject(second) != object) return Fail("Trackers must be on the same camera/object");
    if (GetTkGotFar(first) || GetTkGotFar(second)) return Fail("Both must be solved as regular, not Far, trackers.");
    const Vector p1 = GetTkSolvePos(first), p2 = GetTkSolvePos(second);
    // Height is left out on purpose of the test: two trackers exactly above one another have no
    // heading on the ground plane, and atan2(0, 0) would yield a meaningless 0. The comparison is
    // exact, so a tiny horizontal offset still counts as a direction.
    if (p1.x == p2.x && p1.y == p2.y) return Fail("Trackers are at the same location");
    // For p1 = (0,0), p2 = (0,2) and a wanted heading of 0, theta is minus a quarter turn, so c =
    // 0 and s = -1. The midpoint (0,1) gives the translation (-1,1), which takes p1 to (-1,1) and
    // p2 to (1,1): the line now runs along +X and its midpoint has not moved.
    const double theta = GetParamDouble(kHeadingSlot) - std::atan2(p2.y - p1.y, p2.x - p1.x);
    const double c = std::cos(theta), s = std::sin(theta);
    const double mx = (p1.x + p2.x) / 2, my = (p1.y + p2.y) / 2;
    // Counter-clockwise by theta about the vertical through the midpoint; heights stay.
    const Transform turn =
        Transform::FromRows({c, s, 0}, {-s, c, 0}, {0, 0, 1}, {mx - (mx * c - my * s), my - (mx * s + my * c), 0});
    ApplyTransform(object, -1, turn, kApplyWholeScene, 1.0);
    return true;
  }
};

// Set Horizon.

constexpr std::string_view kHorizonGroup = "Set Horizon Phase";
/// Set Horizon's slots: the frame, the roll and pitch adjustments, where between the trackers the camera points, and
/// the stored trackers' text.
enum HorizonSlot : int {
  // The frame matters because the camera's position, and with it the directions to the trackers,
  // is read on this one frame.
  kHorizonFrameSlot = 0,
  kRollAdjustSlot = 1,
  kPitchAdjustSlot = 2,
  // A fraction of the angle between the trackers, not of the distance. Values outside 0 to 1 aim
  // past them: with 30 degrees between the two, 2 aims 30 degrees beyond the right one.
  kPointAtSlot = 3,
  kHorizonTrackersSlot = 4
};

constexpr PhaseParamDesc kHorizonParams[] = {
    TrackerChooserRow(kHorizonTrackersSlot, kHorizonGroup),
    {ParamAttribute(kHorizonFrameSlot), "frame", "0 2000000000", PhaseControl::FrameSpinner, "Frame", "0",
     "Frame number on which to set the horizon", kHorizonGroup},
    {-1, "setf", "3", PhaseControl::Button, "Set frame", "", "Set the frame to the current frame#", kHorizonGroup},
    StoreTrackersRow(kHorizonGroup, "Store trackers",
                     "Store the (two) currently-selected trackers to use to set the horizon"),
    FlashTrackersRow(kHorizonGroup, "Flash trackers"),
    ReselectTrackersRow(kHorizonGroup, "Select trackers"),
    {ParamAttribute(kPointAtSlot), "pointAt", "-10 10 0.01", PhaseControl::FloatSpinner, "Dir. Adjust", "0.5",
     "Point at left tracker(0) or right tracker(1), or in between (0.5 etc)", kHorizonGroup},
    {ParamAttribute(kRollAdjustSlot), "rollAdj", "-85 85 0.01", PhaseControl::AngleSpinner, "Roll Adjust", "0",
     "Adjustment angle applied to the camera roll", kHorizonGroup},
    {ParamAttribute(kPitchAdjustSlot), "pitchAdj", "-85 85 0.01", PhaseControl::AngleSpinner, "Pitch Adjust", "0",
     "Adjustment angle applied to the camera pitch", kHorizonGroup},
};
constexpr PhaseKindInfo kHorizonInfo{
    kKindSetHorizon, "Set Horizon", "Coordinates",
    "Set horizon from two trackers --- their relative orientation on the ground plane.", kHorizonParams};
const bool horizonTableNamed = NameKindTable(kHorizonInfo, "sethorizon");

// A zero vector comes back as zero instead of causing a division by zero.
Vector Unit(const Vector& v) {
  const double length = Length(v);
  return length > 0 ? v * (1 / length) : Vector{};
}

class SetHorizonPhase final : public CoordinatePhase {
 public:
  SetHorizonPhase(MrvI& scene, int number) : CoordinatePhase(scene, number, kHorizonInfo) {}

  void SetDefaults() override {
    KindPhase::SetDefaults();
    if (Number() < 0) return;
    // Starts on the frame being viewed when the defaults are set; later changes of the current
    // frame reach the slot only through "Set frame".
    SetParamInt(kHorizonFrameSlot, Focus(Scene()).CurrentFrame());
    SetParamDouble(kRollAdjustSlot, 0.0);
    SetParamDouble(kPitchAdjustSlot, 0.0);
    SetParamDouble(kPointAtSlot, 0.5);
    SetParamString(kHorizonTrackersSlot, kNoTrackers);
  }
  void DoAction(int action) override {
    // The number matches the "3" in the "Set frame" row of kHorizonParams, so the two must change
    // together. Other actions go to the shared handling of stored trackers.
    if (action == 3) {
      SetFrameFromCurrent(kHorizonFrameSlot);
    } else {
      TrackerSetAction(action, kHorizonRule);
    }
  }
  // No reversal applies here, since Validate works out for itself which tracker is on the left.
  void StoredTrackersChanged() override { SetParamString(kHorizonTrackersSlot, PairText(*this, false)); }

  // Builds a view at the camera's position whose horizontal plane passes through both trackers,
  // adds the pitch and roll adjustments, and moves the scene so that this view becomes level and
  // looks along +Y. The camera's solved rotation is not used, only its position.
  bool Validate() override {
    if (ParamTkSelCount() != 2) return Fail("Need exactly two trackers work from");
    const int a = ParamTkSelAt(0), b = ParamTkSelAt(1);
    if (a < 0 || b < 0 || a == b || GetTkSolvedStatus(a) != 1 || GetTkSolvedStatus(b) != 1)
      return Fail("Need exactly two solved trackers work from");
    const int camera = Trackers(Scene()).GetTkObject(a);
    // An object that is its own parent is a camera; a moving object names another as its parent
    // and is refused even when both trackers belong to it.
    if (Trackers(Scene()).GetTkObject(b) != camera || Db(Scene()).Get<int>(OBJECT, camera, OBJ_PARENT) != camera)
      return Fail("Trackers must be on the same *camera*");
    const int frame = GetParamInt(kHorizonFrameSlot);
    Vector pa, pb;
    // A tracker with no solved position on this frame would turn the scene about the origin instead.
    if (!GetTkSolvedWorld(a, frame, pa) || !GetTkSolvedWorld(b, frame, pb))
      return Fail("Need exactly two solved trackers work from");
    if (pa.x == pb.x && pa.y == pb.y && pa.z == pb.z) return Fail("Trackers are at the same location");
    const Vector p = GetObjTransformValue(camera, frame).t;
    const double k = GetParamDouble(kPointAtSlot), roll = GetParamDouble(kRollAdjustSlot),
                 pitch = GetParamDouble(kPitchAdjustSlot);
    // Only directions from the camera count, so the trackers' distances do not affect the result.
    const Vector ua = Unit(pa - p), ub = Unit(pb - p);
    Vector n = Unit(Cross(ub, ua)), f = ua, s = ub;
    // The normal must point up, or the scene would end upside down. Swapping f and s along with
    // the sign keeps n along Cross(s, f), which makes f the left tracker and s the right one,
    // whichever was stored first.
    if (n.z < 0) {
      n = n * -1;
      f = ub;
      s = ua;
    }
    // Perpendicular to f in the trackers' plane and pointing towards s, so turning from f towards
    // g sweeps from left to right.
    const Vector g = Cross(f, n);
    // The two dot products are the sine and cosine of the angle between the trackers. With ua =
    // (1,0,0) and ub = (0,1,0) the normal is flipped, so f = ub, s = ua and g = (1,0,0); the angle
    // is 90 degrees, and k = 0.5 gives a phi of 45.
    const double phi = k * std::atan2(Dot(g, s), Dot(ua, ub));
    const Vector d = f * std::cos(phi) + g * std::sin(phi), r = g * std::cos(phi) - f * std::sin(phi);
    // The rows are the view's right, up and backward axes and its position; the view looks along
    // its negative Z, hence the sign on d.
    const Transform view = Transform::FromRows(r, n, d * -1, p);
    // Rotates about the view's right axis. A positive pitch raises the adjusted view above the
    // trackers, so they end up below the horizontal after the move.
    const Transform tilt =
        Transform::FromRows({1, 0, 0}, {0, std::cos(pitch), std::sin(pitch)}, {0, -std::sin(pitch), std::cos(pitch)});
    const Transform turn =
        Transform::FromRows({std::cos(roll), std::sin(roll), 0}, {-std::sin(roll), std::cos(roll), 0}, {0, 0, 1});
    // The order matters: roll is applied about the line of sight as already pitched, so it tips
    // the picture without changing where the view points. With both adjustments at zero this
    // equals view.
    const Transform adjusted = (view * tilt) * turn;
    const Transform level = Transform::FromRows({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, p);
    // Takes scene points into the adjusted view's axes and back out through the level one. Both
    // have p as their position, so the camera stays where it is and the scene turns about it; with
    // no adjustments, both trackers end at the camera's height.
    ApplyTransform(camera, -1, level * Transform::Invert(adjusted), kApplyWholeScene, 1.0);
    return true;
  }
};

}  // namespace

// Each entry must use the same kind number as the PhaseKindInfo its class hands to
// CoordinatePhase; otherwise the table would make a phase that describes itself as another kind.
void AddAlignmentKinds(PhaseMakerTable& table) {
  table[kKindSlideIntoPosition] = &MakeKind<SlidePosnPhase>;
  table[kKindSetHeading] = &MakeKind<SetTkHeadingPhase>;
  table[kKindSetHorizon] = &MakeKind<SetHorizonPhase>;
}

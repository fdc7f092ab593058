// The tracker kinds: they change, on the way through the graph, which trackers are selected, how the selected ones
// take part in the solve (seed, golden, zero-weighted, pegged, far, weight, solved, locks, links, seed positions and
// polarity), whether their position locks and
// distances count, and what those distances are. None changes the regular scene while the graph runs: the selection
// kinds build the phase's own selection when they run, the others answer queries on demand.
#include <algorithm>
#include <span>
#include <string>

#include "core/base/strings.h"
#include "engine/phasekinds/phase_kind_numbers.h"
#include "engine/phasekinds/phase_kinds.h"
#include "engine/phasekinds/stored_trackers.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/tracker_access.h"

namespace {

// Tracker Modes.

constexpr std::string_view kModeGroup = "Tracker Mode Phase";
// Entries without a number count on from the one before, so this list stores -1, 0, 1 and 2 for
// Unchanged, No, Yes and Main. The code below compares the stored value with kUnchanged and
// kFromScene, so the order of the words matters.
constexpr std::string_view kYesNoMain = "-1=Unchanged|No|Yes|Main";
/// Tracker Modes' slots: each a three-way choice (-1 unchanged, 0 no, 1 yes, 2 the tracker's own), then the weight's
/// mode and the weight given, animated.
enum TrackerModeSlot : int {
  // The numbers select the stored attributes through ParamAttribute. Renumbering a slot would make
  // phases that already hold values read one setting as another.
  kSeedModeSlot = 0,
  kGoldenModeSlot = 1,
  kZwtModeSlot = 2,
  kPeggedModeSlot = 3,
  kFarModeSlot = 4,
  kWeightModeSlot = 5,
  kWeightSlot = 6
};

// A row is tied to its value by the slot inside ParamAttribute, not by its place in the table. The
// text default "0" would mean No in the yes/no rows and Given in the weight row; SetDefaults
// writes -1 over it, so a phase set to defaults leaves its input as it is.
constexpr PhaseParamDesc kTrackerModeParams[] = {
    {ParamAttribute(kSeedModeSlot), "isSeed", kYesNoMain, PhaseControl::Choice, "Is Seed?", "0",
     "Whether the tracker is considered a seed or not. No/Yes: as specified here. Main: from the main Coordinate "
     "System panel",
     kModeGroup},
    {ParamAttribute(kGoldenModeSlot), "isGolden", "-1=Unchanged|No|Yes|Original", PhaseControl::Choice, "Is Golden?",
     "0",
     "Whether the tracker is 'golden' or not: a golden tracker won't be converted to far even if that is allowed. "
     "Original: from the tracker's own setting.",
     kModeGroup},
    {ParamAttribute(kZwtModeSlot), "isZWT", kYesNoMain, PhaseControl::Choice, "Is ZWT?", "0",
     "Is a zero-weighted-tracker (ZWT)? Doesn't affect solve. No/Yes: as specified here. Main: from the main Tracker "
     "panel",
     kModeGroup},
    {ParamAttribute(kPeggedModeSlot), "isPegged", kYesNoMain, PhaseControl::Choice, "Is Pegged?", "0",
     "Whether the tracker is pegged exactly to its coordinates. No/Yes: as specified here. Main: from the main "
     "Coordinate System panel",
     kModeGroup},
    {ParamAttribute(kFarModeSlot), "wantFar", kYesNoMain, PhaseControl::Choice, "Is Far?", "0",
     "Whether the tracker is solved as a 'far' (away) tracker. No/Yes: as specified here. Main: from the main "
     "Coordinate System panel",
     kModeGroup},
    {ParamAttribute(kWeightModeSlot), "weimd", "-1=Unchanged|0=Given|1=Main", PhaseControl::Choice, "Weight Mode", "0",
     "What weight to use: unchanged(input), given here, or Tracker panel", kModeGroup},
    {ParamAttribute(kWeightSlot), "weight", "0 10 0.01", PhaseControl::FloatSpinner, "Weight", "0",
     "Selected trackers' weight in the solve, subject to weight mode", kModeGroup},
};
constexpr PhaseKindInfo kTrackerModeInfo{kKindTrackerModes, "Tracker Modes", "Tracker",
                                         "Change the modes of selected trackers", kTrackerModeParams};
// The naming call runs while this constant is initialised, so no other code has to make it. The
// constant exists to give the call a place at namespace scope.
const bool trackerModeTableNamed = NameKindTable(kTrackerModeInfo, "trkmode_phase");

// The three-way choices: -1 unchanged, 0 no, 1 yes, 2 the tracker's own setting.
constexpr int kUnchanged = -1, kFromScene = 2;
// The weight choice has its own numbering: 1 means Main here but Yes in the other choices, where
// Main is 2. Both sets are plain integers, so the compiler would not notice if one were used for
// the other.
constexpr int kWeightGiven = 0, kWeightMain = 1;

// Answers queries about a tracker's role and weight, each governed by its own mode slot. For a
// selected tracker the answer comes from the input, from the value given here or from the scene's
// own data; an unselected tracker gets the input's answer. The queries write nothing, so a changed
// parameter shows in the next answer without a run of the phase.
class TrkModePhase final : public KindPhase {
 public:
  TrkModePhase(MrvI& scene, int number) : KindPhase(scene, number, kTrackerModeInfo) {}

  void SetDefaults() override {
    KindPhase::SetDefaults();
    // A negative number ends the method before any parameter is written, once the base class has
    // done its part. The other kinds in this group use the same guard.
    if (Number() < 0) return;
    // The loop depends on the six mode slots being consecutive, 0 to 5. The weight in slot 6 is
    // left out because it is a value and not a choice; it starts at 1.0, and has no effect until
    // the weight mode is set to Given.
    for (int slot = kSeedModeSlot; slot <= kWeightModeSlot; ++slot) SetParamInt(slot, kUnchanged);
    MakeParamAnimated(kWeightSlot, 1.0);
  }
  // Turns a weight stored as a plain number into an animated one that starts from the same number.
  // A plain 2.5 becomes an animated 2.5 and the result is the base class's count plus one. A
  // second call finds the parameter animated and adds nothing, so the upgrade can be repeated.
  int UpgradeParams() override {
    int changed = KindPhase::UpgradeParams();
    if (!IsParamAnimated(kWeightSlot)) {
      MakeParamAnimated(kWeightSlot, GetParamDouble(kWeightSlot));
      ++changed;
    }
    return changed;
  }

  // Picks one of three sources for the flag. Mode -1 passes the input's answer on, mode 2 reads
  // the scene's record and ignores what earlier phases made of it, and 0 or 1 becomes false or
  // true directly. The other yes/no queries here follow the same pattern.
  bool IsTkSeed(int tk) const override {
    const int mode = ModeFor(tk, kSeedModeSlot);
    if (mode == kUnchanged) return Input().IsTkSeed(tk);
    return mode == kFromScene ? Db(Scene()).Get<int>(TRACKER, tk, TRACKER_ISSEED) != 0 : mode != 0;
  }
  bool GetTkBlipFlag(int tk) const override {
    const int mode = ModeFor(tk, kGoldenModeSlot);
    if (mode == kUnchanged) return Input().GetTkBlipFlag(tk);
    // The scene's own setting is carried by the sign of TRACKER_BLIP: a negative value counts as
    // golden, zero and positive values do not. A test for non-zero, as used for the seed flag,
    // would give a different answer for positive values.
    return mode == kFromScene ? Db(Scene()).Get<int>(TRACKER, tk, TRACKER_BLIP) < 0 : mode != 0;
  }
  bool IsTkZWT(int tk) const override {
    const int mode = ModeFor(tk, kZwtModeSlot);
    if (mode == kUnchanged) return KindPhase::IsTkZWT(tk);
    return mode == kFromScene ? Db(Scene()).Get<int>(TRACKER, tk, TRACKER_ISZWT) != 0 : mode != 0;
  }
  bool GetTkAxisLockBit4(int tk) const override {
    const int mode = ModeFor(tk, kPeggedModeSlot);
    if (mode == kUnchanged) return Input().GetTkAxisLockBit4(tk);
    // The pegged flag is one bit of the same attribute that holds the axis locks, so it has to be
    // masked out. Testing the whole attribute would call a tracker pegged for having any axis
    // locked.
    return mode == kFromScene ? (Db(Scene()).Get<int>(TRACKER, tk, TRACKER_AXLOCK) & TKLOCK_PEGGED) != 0 : mode != 0;
  }
  int GetTkWantFar(int tk) const override {
    const int mode = ModeFor(tk, kFarModeSlot);
    if (mode == kUnchanged) return KindPhase::GetTkWantFar(tk);
    // This query returns an integer rather than a flag. No and Yes are returned as the stored 0 or
    // 1, while Main hands on the attribute's value as it stands, without reducing it to 0 or 1.
    return mode == kFromScene ? Db(Scene()).Get<int>(TRACKER, tk, TRACKER_WANTFAR) : mode;
  }
  double GetTkWeight(int tk, int frame) const override {
    // A weight mode that the panel does not offer leaves the weight as it comes in.
    switch (ModeFor(tk, kWeightModeSlot)) {
      // The given weight is read at the frame asked for, so one animated curve serves every
      // selected tracker. With the curve at 0.5 on frame 10, each selected tracker weighs 0.5
      // there, whatever its own weight is.
      case kWeightGiven: return GetParamAt(kWeightSlot, frame);
      case kWeightMain: return Trackers(Scene()).GetTkWeight(tk, frame);
      default: return KindPhase::GetTkWeight(tk, frame);
    }
  }
  // Tells whether the weight can vary over time, and has to speak of the same source that
  // GetTkWeight reads. Given asks about this phase's curve, Main asks the leaf phase about the
  // scene's weight, and Unchanged asks the input. If the two methods drifted apart, a caller could
  // treat a varying weight as constant.
  bool HasTkAnimWeight(int tk) const override {
    switch (ModeFor(tk, kWeightModeSlot)) {
      case kUnchanged: return Input().HasTkAnimWeight(tk);
      case kWeightGiven: return IsParamAnimated(kWeightSlot);
      case kWeightMain: return LeafPhase(Scene()).HasTkAnimWeight(tk);
      default: return false;
    }
  }

 private:
  // The mode slot n for a tracker that the input presents as selected; unchanged for every other.
  int ModeFor(int tk, int n) const { return IsTkSelected(tk) ? GetParamInt(n) : kUnchanged; }
};

// Tracker Constraints. The parameters hold the scene's own axes (X bit 1, Y bit 2, Z bit 4); the table shown follows
// the axis setting, so that with Y up the rows labelled Y edit the scene's Z and back, and with setting 1 the row
// labelled Z shows the scene's Y negated.

constexpr std::string_view kConstrainGroup = "Tracker Constraints Phase";
/// Tracker Constraints' slots, in the scene's own axes: seed and pegged choices, the locked axes, which seed axes are
/// replaced and their values, unlinking, and each axis's polarity from kPolarityXSlot.
enum ConstrainSlot : int {
  kConstrainSeedSlot = 0,
  kConstrainPeggedSlot = 1,
  kLockAxesSlot = 2,
  kSeedAxesSlot = 3,
  kSeedXSlot = 4,
  kSeedYSlot = 5,
  kSeedZSlot = 6,
  kUnlinkSlot = 7,
  // GetTkPolar finds these three slots by adding the axis index 0, 1 or 2 to kPolarityXSlot. They
  // must stay adjacent and in X, Y, Z order.
  kPolarityXSlot = 8,
  kPolarityYSlot = 9,
  kPolarityZSlot = 10
};

// Builds the full list of rows for one axis setting, so that the three tables share their wording
// and order. The arguments are what differs: the two axis choice lists, and the key and slot
// behind the rows labelled Y and Z. Key and slot travel together, so "zpos" belongs to kSeedZSlot
// even where its row is labelled Y. The range text is an argument for the Z row alone.
#define MV_CONSTRAIN_ROWS(axisChoices, posChoices, yKey, yParam, zKey, zParam, zRange, yPolKey, yPolParam, zPolKey, \
                          zPolParam)                                                                                \
  {ParamAttribute(kLockAxesSlot),                                                                                   \
   "axismode",                                                                                                      \
   axisChoices,                                                                                                     \
   PhaseControl::Choice,                                                                                            \
   "Axis Locks",                                                                                                    \
   "0",                                                                                                             \
   "Axis constraint mode for the tracker(s). Main: from the main Coordinate System panel",                          \
   kConstrainGroup},                                                                                                \
      {ParamAttribute(kUnlinkSlot),                                                                                 \
       "unlink",                                                                                                    \
       "0=Unchanged|1=Remove|2=Main",                                                                               \
       PhaseControl::Choice,                                                                                        \
       "Change links?",                                                                                             \
       "0",                                                                                                         \
       "Remove all links from the selected trackers, or restore them to the values on the main Coordinate System "  \
       "panel",                                                                                                     \
       kConstrainGroup},                                                                                            \
      {ParamAttribute(kSeedAxesSlot),                                                                               \
       "posmode",                                                                                                   \
       posChoices,                                                                                                  \
       PhaseControl::Choice,                                                                                        \
       "Replace Vals",                                                                                              \
       "0",                                                                                                         \
       "What seed coordinates to replace with the values on this panel",                                            \
       kConstrainGroup},                                                                                            \
      {ParamAttribute(kSeedXSlot),                                                                                  \
       "xpos",                                                                                                      \
       "-1.0e10 1.0e10 0.1",                                                                                        \
       PhaseControl::DistanceSpinner,                                                                               \
       "X",                                                                                                         \
       "0",                                                                                                         \
       "X coordinate for the seed position",                                                                        \
       kConstrainGroup},                                                                                            \
      {ParamAttribute(yParam),                                                                                      \
       yKey,                                                                                                        \
       "-1.0e10 1.0e10 0.1",                                                                                        \
       PhaseControl::DistanceSpinner,                                                                               \
       "Y",                                                                                                         \
       "0",                                                                                                         \
       "Y coordinate for the seed position",                                                                        \
       kConstrainGroup},                                                                                            \
      {ParamAttribute(zParam),                                                                                      \
       zKey,                                                                                                        \
       zRange,                                                                                                      \
       PhaseControl::DistanceSpinner,                                                                               \
       "Z",                                                                                                         \
       "0",                                                                                                         \
       "Z coordinate for the seed position",                                                                        \
       kConstrainGroup},                                                                                            \
      {ParamAttribute(kPolarityXSlot),                                                                              \
       "xpol",                                                                                                      \
       "-1=Unchanged|None|X>0|X<0|Main",                                                                            \
       PhaseControl::Choice,                                                                                        \
       "X Polarity",                                                                                                \
       "0",                                                                                                         \
       "Require the tracker's X value to be <0 or >0. Main: from main Coordinate System panel.",                    \
       kConstrainGroup},                                                                                            \
      {ParamAttribute(yPolParam),                                                                                   \
       yPolKey,                                                                                                     \
       "-1=Unchanged|None|Y>0|Y<0|Main",                                                                            \
       PhaseControl::Choice,                                                                                        \
       "Y Polarity",                                                                                                \
       "0",                                                                                                         \
       "Require the tracker's Y value to be <0 or >0. Main: from the main Coordinate System panel.",                \
       kConstrainGroup},                                                                                            \
      {ParamAttribute(zPolParam),                                                                                   \
       zPolKey,                                                                                                     \
       "-1=Unchanged|None|Z>0|Z<0|Main",                                                                            \
       PhaseControl::Choice,                                                                                        \
       "Z Polarity",                                                                                                \
       "0",                                                                                                         \
       "Require the tracker's Z value to be <0 or >0. Main: from the main Coordinate System panel.",                \
       kConstrainGroup},                                                                                            \
      {ParamAttribute(kConstrainSeedSlot),                                                                          \
       "isSeed",                                                                                                    \
       kYesNoMain,                                                                                                  \
       PhaseControl::Choice,                                                                                        \
       "Is Seed?",                                                                                                  \
       "0",                                                                                                         \
       "Whether the tracker is considered a seed or not. No/Yes: as specified here. Main: from the main "           \
       "Coordinate System panel",                                                                                   \
       kConstrainGroup},                                                                                            \
  {                                                                                                                 \
    ParamAttribute(kConstrainPeggedSlot), "isPegged", kYesNoMain, PhaseControl::Choice, "Is Pegged?", "0",          \
        "Whether the tracker is pegged exactly to its coordinates. No/Yes: as specified here. Main: from the main " \
        "Coordinate System panel",                                                                                  \
        kConstrainGroup                                                                                             \
  }
// The stored number is a set of bits, X 1, Y 2 and Z 4, so "5=X,Z" is 1 + 4. The two remaining
// values are not sets: -1 leaves the incoming locks, and 8 takes the scene's, which GetTkAxisLock
// tests as kAxesFromScene.
constexpr std::string_view kZUpAxes = "-1=Unchanged|0=None|7=All|1=X|2=Y|4=Z|3=X,Y|5=X,Z|6=Y,Z|8=Main";
// Here 0 means Unchanged, while in the lock list above 0 means None and Unchanged is -1. Replacing
// no coordinate and leaving the seed alone are the same thing, so one value covers both; removing
// all locks is a change and needs a value of its own.
constexpr std::string_view kZUpPositions = "0=Unchanged|7=All|1=X|2=Y|4=Z|3=X,Y|5=X,Z|6=Y,Z|8=From Main";
// With Y up, the label Y carries bit 4 and the label Z bit 2, because the stored bits stay in the
// scene's axes. Choosing "X,Y" stores 5, that is 1 + 4, and so locks the scene's X and Z. The
// queries need no knowledge of the axis setting.
constexpr std::string_view kYUpAxes = "-1=Unchanged|0=None|7=All|1=X|4=Y|2=Z|5=X,Y|3=X,Z|6=Y,Z|8=Main";
constexpr std::string_view kYUpPositions = "0=Unchanged|7=All|1=X|4=Y|2=Z|5=X,Y|3=X,Z|6=Y,Z|8=From Main";
constexpr PhaseParamDesc kConstrainParams[] = {MV_CONSTRAIN_ROWS(kZUpAxes, kZUpPositions, "ypos", kSeedYSlot, "zpos",
                                                                 kSeedZSlot, "-1.0e10 1.0e10 0.1 1.0", "ypol",
                                                                 kPolarityYSlot, "zpol", kPolarityZSlot)};
// This table differs from the next one in the Z row's range text alone, which ends in -1.0 instead
// of 1.0. As that row shows the scene's Y negated, a displayed 5 stands for a stored -5, and
// GetTkSeedPos uses the stored number without any sign change.
constexpr PhaseParamDesc kConstrainYUpLeftParams[] = {
    MV_CONSTRAIN_ROWS(kYUpAxes, kYUpPositions, "zpos", kSeedZSlot, "ypos", kSeedYSlot, "-1.0e10 1.0e10 0.1 -1.0",
                      "zpol", kPolarityZSlot, "ypol", kPolarityYSlot)};
constexpr PhaseParamDesc kConstrainYUpParams[] = {MV_CONSTRAIN_ROWS(kYUpAxes, kYUpPositions, "zpos", kSeedZSlot, "ypos",
                                                                    kSeedYSlot, "-1.0e10 1.0e10 0.1 1.0", "zpol",
                                                                    kPolarityZSlot, "ypol", kPolarityYSlot)};
#undef MV_CONSTRAIN_ROWS
// The kind's general description carries the Z-up table. The table for a particular axis setting
// comes from the ParamTable override.
constexpr PhaseKindInfo kConstrainInfo{kKindTrackerConstraints, "Tracker Constraints", "Tracker",
                                       "Change the coordinate system setup of selected trackers", kConstrainParams};
const bool constrainTableNamed = NameKindTable(kConstrainInfo, "trkconstrain_phase");

// TRACKER_POLAR: per axis a bit for "above zero" and, four places up, one for "below zero".
constexpr int kPolarPositive[3] = {0x01, 0x02, 0x04};

// Replaces parts of a tracker's coordinate setup as other phases query it: locks, links, seed
// position, seed and pegged flags, and polarity. The parameters are in the scene's axes, and axis
// settings matter to ParamTable alone. Values that mean "unchanged" differ between slots, so each
// query has to test the one that belongs to its slot.
class TrkConstrainPhase final : public KindPhase {
 public:
  TrkConstrainPhase(MrvI& scene, int number) : KindPhase(scene, number, kConstrainInfo) {}

  // Setting 0 gets the Z-up rows, 1 the Y-up rows with the negated Z, and any other value the
  // plain Y-up rows. All three tables lead to the same slots, so switching the setting changes the
  // display and needs no conversion of stored values.
  std::span<const PhaseParamDesc> ParamTable(int axisMode) const override {
    if (axisMode == 0) return kConstrainParams;
    return axisMode == 1 ? std::span<const PhaseParamDesc>(kConstrainYUpLeftParams) : kConstrainYUpParams;
  }
  void SetDefaults() override {
    KindPhase::SetDefaults();
    if (Number() < 0) return;
    for (const int slot :
         {kConstrainSeedSlot, kConstrainPeggedSlot, kLockAxesSlot, kPolarityXSlot, kPolarityYSlot, kPolarityZSlot})
      SetParamInt(slot, kUnchanged);
    // Zero is the neutral value for the seed axes and for unlinking, unlike the slots in the loop
    // above, where zero would mean No or None. Writing -1 here would set every axis bit and
    // replace the whole seed position.
    SetParamInt(kSeedAxesSlot, 0);
    for (const int slot : {kSeedXSlot, kSeedYSlot, kSeedZSlot}) SetParamDouble(slot, 0.0);
    SetParamInt(kUnlinkSlot, 0);
  }

  bool IsTkSeed(int tk) const override {
    const int mode = ModeFor(tk, kConstrainSeedSlot);
    if (mode == kUnchanged) return Input().IsTkSeed(tk);
    return mode == kFromScene ? Db(Scene()).Get<int>(TRACKER, tk, TRACKER_ISSEED) != 0 : mode != 0;
  }
  bool GetTkAxisLockBit4(int tk) const override {
    const int mode = ModeFor(tk, kConstrainPeggedSlot);
    if (mode == kUnchanged) return Input().GetTkAxisLockBit4(tk);
    return mode == kFromScene ? (Db(Scene()).Get<int>(TRACKER, tk, TRACKER_AXLOCK) & TKLOCK_PEGGED) != 0 : mode != 0;
  }
  int GetTkAxisLock(int tk) const override {
    const int mode = ModeFor(tk, kLockAxesSlot);
    if (mode == kUnchanged) return KindPhase::GetTkAxisLock(tk);
    // The scene's attribute also holds bits that this query does not report, so it is cut down to
    // TKLOCK_ANY. Any other mode is already a set of axis bits and is returned as it is: 3 locks X
    // and Y, and 0 removes the locks.
    return mode == kAxesFromScene ? Db(Scene()).Get<int>(TRACKER, tk, TRACKER_AXLOCK) & TKLOCK_ANY : mode;
  }
  // An unselected tracker is treated as mode 0 and keeps its incoming link. Mode 2 asks the leaf
  // phase, which undoes link changes made by earlier phases, and mode 1 returns -1. Callers in
  // this group read a link below zero as no link.
  int GetTkLink(int tk) const override {
    const int mode = IsTkSelected(tk) ? GetParamInt(kUnlinkSlot) : 0;
    if (mode == 0) return KindPhase::GetTkLink(tk);
    return mode == kFromScene ? LeafPhase(Scene()).GetTkLink(tk) : -1;
  }
  // Starts from the incoming seed and overwrites just the axes whose bits are set. With an
  // incoming (1, 2, 3), axes value 5 and parameters X 10, Y 20 and Z 30, the result is (10, 2,
  // 30): bit 2 is clear, so Y keeps its incoming 2.
  Vector GetTkSeedPos(int tk) const override {
    Vector seed = KindPhase::GetTkSeedPos(tk);
    const int replace = IsTkSelected(tk) ? GetParamInt(kSeedAxesSlot) : 0;
    if (replace == 0) return seed;
    // The value 8 must be caught before the bit tests. It contains none of the three axis bits, so
    // it would otherwise fall through them and return the incoming seed unchanged.
    if (replace == kAxesFromScene) return Db(Scene()).Get<Vector>(TRACKER, tk, TRACKER_SEED);
    if (replace & TKLOCK_X) seed.x = GetParamDouble(kSeedXSlot);
    if (replace & TKLOCK_Y) seed.y = GetParamDouble(kSeedYSlot);
    if (replace & TKLOCK_Z) seed.z = GetParamDouble(kSeedZSlot);
    return seed;
  }
  // The polarity parameters apply to every tracker, selected or not.
  int GetTkPolar(int tk) const override {
    int polarity = Input().GetTkPolar(tk);
    const int own = Db(Scene()).Get<int>(TRACKER, tk, TRACKER_POLAR);
    for (int axis = 0; axis < 3; ++axis) {
      // Both bits of an axis are cleared before one is set, so an axis cannot end up required to
      // be above and below zero at once. With 0x12 coming in (X below, Y above) and X set to 1,
      // `both` is 0x11; clearing it leaves 0x02 and adding 0x01 gives 0x03, so X is now above and
      // Y is untouched.
      const int positive = kPolarPositive[axis], negative = positive << 4, both = positive | negative;
      switch (GetParamInt(kPolarityXSlot + axis)) {
        case 0: polarity &= ~both; break;
        case 1: polarity = (polarity & ~both) | positive; break;
        case 2: polarity = (polarity & ~both) | negative; break;
        // Main is 3 in the polarity lists, not 2 as in the yes/no lists. It copies this axis's two
        // bits from the scene's record and leaves the other axes to their own turn of the loop.
        case 3: polarity = (polarity & ~both) | (own & both); break;
        default: break;
      }
    }
    return polarity;
  }

 private:
  // Lies outside the axis bits, whose highest sum is 7, so it cannot be mistaken for a combination
  // of axes. It serves both the lock choice and the seed choice.
  static constexpr int kAxesFromScene = 8;
  // Suits the slots whose neutral value is -1. Links and seed axes do not go through it, because
  // their neutral value is 0: for an unselected tracker it would return -1, which those queries
  // would take as a request for change.
  int ModeFor(int tk, int n) const { return IsTkSelected(tk) ? GetParamInt(n) : kUnchanged; }
};

// Tracker Solve Status.

/// Tracker Solve Status's slot: the action on the selected trackers.
enum TrackerSolveSlot : int { kSolveActionSlot = 0 };

// After the explicit -1 the entries count up from 0, so they match SolveAction below in number and
// order. Inserting a word in the middle would shift the meaning of stored actions.
constexpr PhaseParamDesc kTrackerSolveParams[] = {
    {ParamAttribute(kSolveActionSlot), "mode", "-1=Unchanged|Un-solve|Solve|Solve@Seed|Seed@Solve",
     PhaseControl::Choice, "Action", "0",
     "Update the solve status of the selected trackers, making them no longer solved, solved at the incoming "
     "coordinates, or solved at their seed coordinates",
     "Tracker Solve Mode Phase"},
};
constexpr PhaseKindInfo kTrackerSolveInfo{kKindTrackerSolveStatus, "Tracker Solve Status", "Tracker",
                                          "Change the solve mode of selected trackers", kTrackerSolveParams};
const bool trackerSolveTableNamed = NameKindTable(kTrackerSolveInfo, "trksolve_phase");

enum SolveAction { kUnsolve = 0, kSolve = 1, kSolveAtSeed = 2, kSeedAtSolve = 3 };

// Presents selected trackers as unsolved, solved, solved at their seed, or seeded at their
// solution. One action has to show consistently in several queries: status, solved position, seed
// position, seed flag and individual positions. A new action therefore needs checking in each
// override. The calls qualified with KindPhase skip the overrides here, so an action does not feed
// on its own result.
class TrkSolvePhase final : public KindPhase {
 public:
  TrkSolvePhase(MrvI& scene, int number) : KindPhase(scene, number, kTrackerSolveInfo) {}

  void SetDefaults() override {
    KindPhase::SetDefaults();
    if (Number() >= 0) SetParamInt(kSolveActionSlot, kUnchanged);
  }

  int GetTkSolvedStatus(int tk) const override {
    const int action = ActionFor(tk);
    if (action == kUnsolve) return 0;
    // Both solving actions report status 1 even if the input calls the tracker unsolved. They
    // differ in GetTkSolvePos: Solve keeps the incoming position, and Solve@Seed gives the
    // incoming seed position.
    if (action == kSolve || action == kSolveAtSeed) return 1;
    return KindPhase::GetTkSolvedStatus(tk);
  }
  // Un-solve gives a default Vector along with status 0, so a caller that wants a meaningful
  // position has to check the status first. With an incoming seed of (1, 2, 3), Solve@Seed returns
  // (1, 2, 3) here and leaves the seed query itself unchanged.
  Vector GetTkSolvePos(int tk) const override {
    const int action = ActionFor(tk);
    if (action == kUnsolve) return {};
    if (action == kSolveAtSeed) return KindPhase::GetTkSeedPos(tk);
    return KindPhase::GetTkSolvePos(tk);
  }
  Vector GetTkSeedPos(int tk) const override {
    return ActionFor(tk) == kSeedAtSolve ? KindPhase::GetTkSolvePos(tk) : KindPhase::GetTkSeedPos(tk);
  }
  bool IsTkSeed(int tk) const override {
    // Only a tracker whose incoming status is exactly 1 is turned into a seed. With status 0 or 2
    // the incoming flag decides, so Seed@Solve does not make a seed of every selected tracker. The
    // status comes from the base class, not from this phase's own answer.
    if (ActionFor(tk) == kSeedAtSolve && KindPhase::GetTkSolvedStatus(tk) == 1) return true;
    return Input().IsTkSeed(tk);
  }
  int GetTkIndivCount(int tk) const override { return ActionFor(tk) == kUnsolve ? 0 : KindPhase::GetTkIndivCount(tk); }
  // The result is 0 for an un-solved tracker and `point` is then not written, so a caller must
  // look at the result before using the point. GetTkIndivCount returns 0 for the same trackers,
  // which keeps counting and fetching in agreement.
  int GetTkIndivAt(int tk, int frame, Vector* point) const override {
    // An un-solved tracker has no individual positions either, whichever way they are asked for.
    return ActionFor(tk) == kUnsolve ? 0 : KindPhase::GetTkIndivAt(tk, frame, point);
  }

 private:
  int ActionFor(int tk) const { return IsTkSelected(tk) ? GetParamInt(kSolveActionSlot) : kUnchanged; }
};

// Select Trackers.

constexpr std::string_view kSelectGroup = "Select Tracker Phase";
constexpr PhaseParamDesc kTrackerSelectParams[] = {
    StoreTrackersRow(kSelectGroup, "Store trackers",
                     "Store the currently-selected trackers in the scene as the ones to select during operation"),
    FlashTrackersRow(kSelectGroup, "Flash trackers"),
    ReselectTrackersRow(kSelectGroup, "Reselect trackers"),
};
constexpr PhaseKindInfo kTrackerSelectInfo{kKindTrackerSelect, "Select Trackers", "Tracker",
                                           "Select stored trackers within the solve pipeline", kTrackerSelectParams};
const bool trackerSelectTableNamed = NameKindTable(kTrackerSelectInfo, "trksel_phase");

// Holds a fixed set of trackers and selects it when the phase runs. The set has two sides:
// DoAction fills it from the scene's selection when a button is pressed, and Validate puts it in
// place of the phase's selection. Later changes of the scene's selection have no effect until the
// trackers are stored again.
class TrackerSelectPhase final : public CoordinatePhase {
 public:
  TrackerSelectPhase(MrvI& scene, int number) : CoordinatePhase(scene, number, kTrackerSelectInfo) {}

  std::string KindName() const override {
    // The number is that of the stored entries, read each time the name is asked for. It includes
    // entries that Validate passes over because their tracker no longer exists.
    return Number() < 0 ? KindPhase::KindName() : StringPrintf("Select %d Trackers", ParamTkSelCount());
  }
  bool Validate() override {
    // The stored set replaces the incoming selection on every object; trackers deleted since are skipped.
    ClearTkSelection();
    for (int i = 0; i < ParamTkSelCount(); ++i) {
      if (const int tk = ParamTkSelAt(i); tk >= 0) SetTkSelected(tk, true);
    }
    return true;
  }
  void DoAction(int action) override {
    // The rule leaves `exactly` at -1, so any number of trackers may be stored, none included, and
    // storing with nothing selected empties the set. No failure text is given since the rule
    // cannot fail, and without a text parameter no description is written.
    TrackerSetAction(action, {.storeName = "Store the selected trackers",
                              .reselectName = "Reselect the stored "
                                              "trackers"});
  }
};

// Select/Invert trackers.

/// Select/Invert's slot: select all (0) or invert (1).
enum AdjSelectSlot : int { kAdjSelectModeSlot = 0 };

constexpr PhaseParamDesc kAdjSelectParams[] = {
    ObjectRow("both", "Select or invert the tracker selection on this object", "Adjust Tracker Selection Phase"),
    {ParamAttribute(kAdjSelectModeSlot), "mode", "0=All|1=Invert", PhaseControl::Choice, "Selection mode", "0", "",
     "Adjust Tracker Selection Phase"},
};
constexpr PhaseKindInfo kAdjSelectInfo{kKindTrackerAdjSelect, "Select/Invert trackers", "Tracker",
                                       "Select all or invert select trackers in the solve pipeline", kAdjSelectParams};
const bool adjSelectTableNamed = NameKindTable(kAdjSelectInfo, "adjtrksel_phase");

// Builds a new selection for one object when the phase runs. Later phases see the result as their
// incoming selection, and the scene's selection is not touched.
class TrackerAdjSelectPhase final : public KindPhase {
 public:
  TrackerAdjSelectPhase(MrvI& scene, int number) : KindPhase(scene, number, kAdjSelectInfo) {}

  std::string KindName() const override {
    if (Number() < 0) return KindPhase::KindName();
    return GetParamInt(kAdjSelectModeSlot) == 1 ? "Invert selection" : "Select all";
  }
  void SetDefaults() override {
    KindPhase::SetDefaults();
    if (Number() < 0) return;
    SetObject(Focus(Scene()).ActiveObject());
    SetParamInt(kAdjSelectModeSlot, 0);
  }
  bool Validate() override {
    const int obj = GetObject();
    // Without an object the run fails before the selection is cleared. Unlike the kinds that use
    // Fail, it writes no line of its own to the solver output.
    if (obj < 0) return false;
    const bool invert = GetParamInt(kAdjSelectModeSlot) != 0;
    std::vector<std::pair<int, bool>> states;
    // The incoming state is read from Input(), so a repeated run inverts the same selection again
    // and not its own earlier result. With three trackers of which the first is selected, Invert
    // yields off, on, on; in All mode the left side of the test is already true and the input is
    // not asked.
    for (const int tk : Trackers(Scene()).ObjTrackers(obj))
      states.emplace_back(tk, !invert || !Input().IsTkSelected(tk));
    // Clearing comes first, and then just this object's trackers are set. Trackers of other
    // objects therefore end up unselected, even if they came in selected.
    ClearTkSelection();
    for (const auto& [tk, on] : states) SetTkSelected(tk, on);
    return true;
  }
};

// Select by Type.

enum TrackerType {
  // The order is tied to the numbers in the Type choice below, from 0 for All to 14 for ZWT, and
  // those numbers are what a phase stores. A new type belongs at the end, with its number added to
  // the choice and a case in IsOfType.
  kTypeAll,
  kTypeConstrained,
  kTypeDistance,
  kTypeExported,
  kTypeGotFar,
  kTypeLinked,
  kTypeMocap,
  kTypePegged,
  kTypePolarized,
  kTypeSeed,
  kTypeSolved,
  kTypeStereo,
  kTypeSupervised,
  kTypeWantFar,
  kTypeZWT,
};

constexpr std::string_view kByTypeGroup = "Select Trackers by Type Phase";
/// Select by Type's slots: how the type combines with the selection, whether it is inverted, and the type.
enum ByTypeSlot : int { kByTypeOperationSlot = 0, kByTypeInvertSlot = 1, kByTypeSlot = 2 };

// The rows appear in a different order from the slots, which does no harm because each names its
// slot. The choices give their numbers explicitly, so their words can be moved around without
// changing what is stored.
constexpr PhaseParamDesc kByTypeParams[] = {
    ObjectRow("both", "Select or unselect trackers on this object", kByTypeGroup),
    {ParamAttribute(kByTypeOperationSlot), "mode", "0=Only:Set|1=Also:Or|2=Must be:And", PhaseControl::Choice,
     "Operation", "0",
     "Only: only trackers of this type are selected, Also: add trackers of this type to the selection, Must be: "
     "trackers must be of this type to stay selected",
     kByTypeGroup},
    CheckBoxRow(kByTypeInvertSlot, "invert", "Invert", "When checked, trackers of this type are NOT selected",
                kByTypeGroup),
    {ParamAttribute(kByTypeSlot), "type",
     "0=All|1=Constrained|2=Distance|3=Exported|4=Got Far|5=Linked|6=Mo-cap|7=Pegged|8="
     "Polarized|9=Seed|10=Solved|11=Stereo|12=Supervised|13=Want Far|14=ZWT",
     PhaseControl::Choice, "Type", "0", "What kind of trackers are selected", kByTypeGroup},
};
constexpr PhaseKindInfo kByTypeInfo{kKindSelectByType, "Select by Type", "Tracker",
                                    "Select trackers by their type: solved, far, etc", kByTypeParams};
const bool byTypeTableNamed = NameKindTable(kByTypeInfo, "seltkbyty_phase");

// Selects trackers of one object by a property they have at this point of the graph. Most tests
// ask the input, so a phase placed after Tracker Modes or Tracker Solve Status sorts by the
// changed values, not the scene's.
class SelTkByTypePhase final : public KindPhase {
 public:
  SelTkByTypePhase(MrvI& scene, int number) : KindPhase(scene, number, kByTypeInfo) {}

  void SetDefaults() override {
    KindPhase::SetDefaults();
    if (Number() < 0) return;
    SetObject(Focus(Scene()).ActiveObject());
    SetParamInt(kByTypeOperationSlot, 0);
    SetParamInt(kByTypeInvertSlot, 0);
    SetParamInt(kByTypeSlot, kTypeSolved);
  }
  bool Validate() override {
    const int obj = GetObject();
    if (obj < 0) return false;
    const int operation = GetParamInt(kByTypeOperationSlot), type = GetParamInt(kByTypeSlot);
    const bool invert = GetParamInt(kByTypeInvertSlot) != 0;
    std::vector<std::pair<int, bool>> states;
    for (const int tk : Trackers(Scene()).ObjTrackers(obj)) {
      // Comparing with != flips the match when Invert is on. For type Solved with Invert, an
      // unsolved tracker gives false != true and so counts as a match. All with Invert matches
      // nothing, which combined with Only leaves the selection empty.
      const bool match = IsOfType(tk, type) != invert;
      const bool selected = Input().IsTkSelected(tk);
      // Inversion is already part of `match`, so it applies before the incoming selection is
      // combined with it. Take A selected and matching, B selected but not matching, C matching
      // but not selected: Only gives A and C, Also gives A, B and C, and Must be gives A. Any
      // operation other than 1 or 2 acts as Only.
      states.emplace_back(tk, operation == 1 ? match || selected : operation == 2 ? match && selected : match);
    }
    // The states were all worked out before this point. As in Select/Invert, the clearing also
    // drops the incoming selection of trackers on other objects, whichever operation is chosen;
    // Also adds to the selection of this object alone.
    ClearTkSelection();
    for (const auto& [tk, on] : states) SetTkSelected(tk, on);
    return true;
  }

 private:
  bool IsOfType(int tk, int type) const {
    const Phase& in = Input();
    switch (type) {
      case kTypeAll: return true;
      case kTypeConstrained: return in.GetTkAxisLock(tk) != 0;
      // A distance needs a second tracker to be measured to, so a non-zero distance without a link
      // does not count. The bare link, with or without a distance, is the separate type Linked.
      case kTypeDistance: return in.GetTkDist(tk) != 0 && in.GetTkLink(tk) >= 0;
      // Whether a tracker is exported is read from the scene's record and not from the input, so
      // earlier phases have no influence on this test. The stereo test likewise goes straight to
      // the scene's trackers.
      case kTypeExported: return Db(Scene()).Get<int>(TRACKER, tk, TRACKER_EXPORTABLE) != 0;
      case kTypeGotFar: return in.GetTkGotFar(tk) != 0;
      case kTypeLinked: return in.GetTkLink(tk) >= 0;
      // Status 2 alone counts as mo-cap. The Solved type accepts any status but 0, so a tracker
      // with status 2 belongs to both types.
      case kTypeMocap: return in.GetTkSolvedStatus(tk) == 2;
      case kTypePegged: return in.GetTkAxisLockBit4(tk);
      case kTypePolarized: return in.GetTkPolar(tk) != 0;
      case kTypeSeed: return in.IsTkSeed(tk);
      case kTypeSolved: return in.GetTkSolvedStatus(tk) != 0;
      case kTypeStereo: return Trackers(Scene()).GetTkOpposite(tk) >= 0;
      case kTypeSupervised: return in.GetTkBlipFlag(tk);
      case kTypeWantFar: return in.GetTkWantFar(tk) != 0;
      case kTypeZWT: return in.IsTkZWT(tk);
      // An unknown type matches nothing. With Invert on that turns into a match for every tracker
      // of the object.
      default: return false;
    }
  }
};

// Enable/Disable Position Locks.

constexpr std::string_view kPosLockGroup = "Change Position Lock Phase";
/// Position Locks' slots: suppress (0) or reintroduce (1), the selected (0) or all (1) trackers, and distances too.
enum PosLockSlot : int { kPosLockModeSlot = 0, kPosLockAffectSlot = 1, kPosLockDistanceSlot = 2 };

constexpr PhaseParamDesc kPosLockParams[] = {
    ObjectRow("both", "Suppress or reintroduce locks on trackers on this object", kPosLockGroup),
    {ParamAttribute(kPosLockModeSlot), "mode", "0=Suppress|1=Reintroduce", PhaseControl::Choice, "Mode", "0",
     "What to do to the tracker locks. If reintroducing, they come from the overall scene", kPosLockGroup},
    {ParamAttribute(kPosLockAffectSlot), "affect", "0=Selected|1=All", PhaseControl::Choice, "Affecting", "0",
     "Which trackers to affect, either selected ones, or all", kPosLockGroup},
    CheckBoxRow(kPosLockDistanceSlot, "distance", "Distance also", "Suppress or reintroduce distance constraint",
                kPosLockGroup),
};
constexpr PhaseKindInfo kPosLockInfo{kKindPosLock, "Enable/Disable Position Locks", "Tracker",
                                     "Suppresses or reintroduces position locks on trackers", kPosLockParams};
const bool posLockTableNamed = NameKindTable(kPosLockInfo, "chgposlock_phase");

// Answers lock and distance queries for the trackers of one object, either as if they had no
// constraints or with those of the scene. It keeps no copy of what it suppresses: a later phase of
// this kind can reintroduce the locks because they are read from the scene's record.
class ChgPosLockPhase final : public KindPhase {
 public:
  ChgPosLockPhase(MrvI& scene, int number) : KindPhase(scene, number, kPosLockInfo) {}

  std::string KindName() const override {
    if (Number() < 0) return KindPhase::KindName();
    return GetParamInt(kPosLockModeSlot) == 1 ? "Enable Position Locks" : "Disable Position Locks";
  }
  void SetDefaults() override {
    KindPhase::SetDefaults();
    if (Number() < 0) return;
    SetObject(Focus(Scene()).ActiveObject());
    SetParamInt(kPosLockModeSlot, 0);
    // The defaults affect all trackers of the object, so a new phase works without a selection:
    // position locks are suppressed and distances pass through. This differs from the mode kinds
    // above, whose defaults change nothing.
    SetParamInt(kPosLockAffectSlot, 1);
    SetParamInt(kPosLockDistanceSlot, 0);
  }
  int GetTkAxisLock(int tk) const override {
    if (!Affected(tk)) return KindPhase::GetTkAxisLock(tk);
    // Reintroducing takes the locks from the scene, not from the input. Locks that an earlier
    // phase gave the tracker are replaced too, not merged: with X locked upstream and Z in the
    // scene, the answer is Z.
    return Reintroduce() ? Db(Scene()).Get<int>(TRACKER, tk, TRACKER_AXLOCK) & TKLOCK_ANY : 0;
  }
  double GetTkDist(int tk) const override {
    // Distances are affected only if the box is checked, whatever the mode; otherwise the incoming
    // value is returned even for a tracker whose locks are suppressed. A suppressed distance is 0,
    // the value that the distance tests in this group read as no distance.
    if (GetParamInt(kPosLockDistanceSlot) == 0 || !Affected(tk)) return Input().GetTkDist(tk);
    return Reintroduce() ? Db(Scene()).Get<double>(TRACKER, tk, TRACKER_DIST) : 0.0;
  }

 private:
  bool Reintroduce() const { return GetParamInt(kPosLockModeSlot) == 1; }
  bool Affected(int tk) const {
    const int obj = GetObject();
    // The object test comes first and applies in All mode too, so "all" means all trackers of the
    // named object. Without an object nothing is affected and both queries return what comes in.
    return obj >= 0 && Trackers(Scene()).GetTkObject(tk) == obj &&
           (GetParamInt(kPosLockAffectSlot) == 1 || IsTkSelected(tk));
  }
};

// Preserve Distance.

/// Preserve Distance's slots: all (1) or the selected (0) trackers, and the scaling of the distances.
enum KeepDistanceSlot : int { kKeepDistAffectSlot = 0, kKeepDistScalingSlot = 1 };

constexpr PhaseParamDesc kKeepDistParams[] = {
    ObjectRow("both", "Adjust tracker distances on this object", "Preserve Distances Phase"),
    {ParamAttribute(kKeepDistAffectSlot), "affect", "1=All|0=Selected", PhaseControl::Choice, "Affect", "0",
     "Affect all trackers with distances, or just selected?", "Preserve Distances Phase"},
    {ParamAttribute(kKeepDistScalingSlot), "scaling", "0.0 1.0e10 0.01", PhaseControl::FloatSpinner, "Scaling", "1.0",
     "Scale the distances by this amount", "Preserve Distances Phase"},
};
constexpr PhaseKindInfo kKeepDistInfo{kKindPreserveDistance, "Preserve Distance", "Coordinates",
                                      "Adjust each tracker/tracker distance value to its current distance",
                                      kKeepDistParams};
const bool keepDistTableNamed = NameKindTable(kKeepDistInfo, "keepdist_phase");

// Replaces a tracker's distance constraint by the distance between the two solved positions, times
// a scaling. It is worked out at each query from the input's positions, so it follows an earlier
// solve without a stored result. A tracker that fails one of the conditions keeps its incoming
// distance.
class TrackerKeepDistPhase final : public KindPhase {
 public:
  TrackerKeepDistPhase(MrvI& scene, int number) : KindPhase(scene, number, kKeepDistInfo) {}

  void SetDefaults() override {
    KindPhase::SetDefaults();
    if (Number() < 0) return;
    SetObject(Focus(Scene()).ActiveObject());
    SetParamInt(kKeepDistAffectSlot, 1);
    SetParamDouble(kKeepDistScalingSlot, 1.0);
  }
  double GetTkDist(int tk) const override {
    const Phase& in = Input();
    const double distance = in.GetTkDist(tk);
    const int obj = GetObject();
    if (obj < 0 || Trackers(Scene()).GetTkObject(tk) != obj ||
        (GetParamInt(kKeepDistAffectSlot) != 1 && !in.IsTkSelected(tk)))
      return distance;
    // A distance of 0 stays 0, so this phase never creates a constraint where none came in. Status
    // must be exactly 1, which leaves out both unsolved trackers and those with status 2. A
    // tracker locked on all three axes is passed over as well; locks on one or two axes do not
    // prevent the change.
    if (distance == 0 || in.GetTkSolvedStatus(tk) != 1 || (in.GetTkAxisLock(tk) & TKLOCK_XYZ) == TKLOCK_XYZ)
      return distance;
    const int other = in.GetTkLink(tk);
    // The partner has to be linked, on the same object and solved with status 1, since its
    // position enters the result. The sign of the link is tested first, so a missing partner is
    // not looked up. Its locks and selection are not considered.
    if (other < 0 || Trackers(Scene()).GetTkObject(other) != obj || in.GetTkSolvedStatus(other) != 1) return distance;
    // For solved positions (0, 0, 0) and (3, 4, 0) the length is 5, and a scaling of 2 gives 10.
    // The incoming distance served to show that a constraint exists; its amount does not enter the
    // result.
    return Length(in.GetTkSolvePos(tk) - in.GetTkSolvePos(other)) * GetParamDouble(kKeepDistScalingSlot);
  }
};

}  // namespace

// Enters a maker for each tracker kind under its kind number. The index must be the number in the
// description that the class hands to its base constructor, or a phase would be created with
// another kind's rows and queries. The entries are independent, so their order is free, and the
// classes themselves can stay in the unnamed namespace.
void AddTrackerKinds(PhaseMakerTable& table) {
  table[kKindTrackerModes] = &MakeKind<TrkModePhase>;
  table[kKindTrackerSolveStatus] = &MakeKind<TrkSolvePhase>;
  table[kKindTrackerConstraints] = &MakeKind<TrkConstrainPhase>;
  table[kKindTrackerSelect] = &MakeKind<TrackerSelectPhase>;
  table[kKindTrackerAdjSelect] = &MakeKind<TrackerAdjSelectPhase>;
  table[kKindSelectByType] = &MakeKind<SelTkByTypePhase>;
  table[kKindPosLock] = &MakeKind<ChgPosLockPhase>;
  table[kKindPreserveDistance] = &MakeKind<TrackerKeepDistPhase>;
}

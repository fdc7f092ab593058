// Multiplex: one scene assembled from several solves. Up to two chosen objects are answered by chosen inputs, with
// their shots (through the shot's camera) and their trackers; everything else by the main input. Nothing is computed
// or stored: each question about an object, shot or tracker is put afresh to the input that owns it.
#include <memory>

#include "core/base/strings.h"
#include "engine/phasekinds/phase_kind_numbers.h"
#include "engine/phasekinds/phase_kinds.h"
#include "engine/phases/phase_records.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/tracker_access.h"

namespace {

constexpr std::string_view kGroup = "Multiplex Phase";
/// Multiplex's slots: each chosen object and the input that answers for it (0 the main scene, 1 or 2 an input).
enum MultiplexSlot : int { kFirstObjectSlot = 0, kFirstSourceSlot = 1, kSecondObjectSlot = 2, kSecondSourceSlot = 3 };

// The choice values 0 to 2 are used directly as input numbers by Route, so they must keep matching
// the inputs, with 0 as the main one.
constexpr PhaseParamDesc kMultiplexParams[] = {
    {ParamAttribute(kFirstObjectSlot), "object1", "both", PhaseControl::ObjectChooser, "Object1", "0",
     "Object 1 that should be directed to a different input", kGroup},
    {ParamAttribute(kFirstSourceSlot), "src1", "0=Main|1=In1|2=In2", PhaseControl::Choice, "1's Input", "0",
     "Pull the data for object 1 from this input", kGroup},
    {ParamAttribute(kSecondObjectSlot), "object2", "both", PhaseControl::ObjectChooser, "Object2", "0",
     "Object 2 that should be directed to a different input", kGroup},
    {ParamAttribute(kSecondSourceSlot), "src2", "0=Main|1=In1|2=In2", PhaseControl::Choice, "2's Input", "0",
     "Pull the data for object 2 from this input", kGroup},
};
constexpr PhaseKindInfo kMultiplexInfo{kKindMultiplex, "Multiplex", "Edit",
                                       "Pull each object from the specified one of the inputs. Leave unused objects "
                                       "and inputs alone!",
                                       kMultiplexParams};
const bool multiplexTableNamed = NameKindTable(kMultiplexInfo, "muxphase");

// The main input plus In1 and In2, in step with the highest choice value, 2, in the source rows.
constexpr int kInputs = 3;

// Each override picks an input through Route and asks it the same question with the same
// arguments. A query that has no override here gets the base class's answer and is not routed.
class MultiplexPhase final : public KindPhase {
 public:
  MultiplexPhase(MrvI& scene, int number) : KindPhase(scene, number, kMultiplexInfo) {}

  // Input 0 is "Main", as is any negative number; input 2 gives "In2", matching the labels in the
  // source choices.
  std::string InputName(int n) const override { return n <= 0 ? "Main" : StringPrintf("In%d", n); }
  void SetDefaults() override {
    KindPhase::SetDefaults();
    if (Number() < 0) return;
    // Starts at the number of inputs the phase already has, so existing connections are kept: with
    // one input present, inputs 1 and 2 are added, and with three the loop does nothing.
    for (int n = PhaseInputCount(Scene(), Number()); n < kInputs; ++n) ConnectPhaseInput(Scene(), Number(), n, 0);
    // Both objects unset and both sources 0 send every question to the main input, so a new phase
    // changes nothing until the user picks an object.
    SetParamObject(kFirstObjectSlot, -1);
    SetParamInt(kFirstSourceSlot, 0);
    SetParamObject(kSecondObjectSlot, -1);
    SetParamInt(kSecondSourceSlot, 0);
  }

// Writes one forwarding override. GetTkLink, for example, becomes a method that returns
// Route(Trackers(Scene()).GetTkObject(tk))->GetTkLink(tk). Params and Args are passed with their
// parentheses, which keeps their commas from splitting them into further macro arguments. The
// phase returned by Route is a temporary that lives to the end of the return statement, long
// enough for the call.
#define MV_ROUTE(Key, Result, Name, Params, Args) \
  Result Name Params const override { return Route(Key)->Name Args; }
// The key is pasted into the body of the method, so the parameter has to be called shot in each
// use; likewise obj and tk for the two macros below.
#define MV_ROUTE_SHOT(...) MV_ROUTE(ShotCamera(shot), __VA_ARGS__)
#define MV_ROUTE_OBJECT(...) MV_ROUTE(obj, __VA_ARGS__)
// The owner is looked up in the scene, not in an input, since the input cannot be chosen before
// the owner is known.
#define MV_ROUTE_TRACKER(...) MV_ROUTE(Trackers(Scene()).GetTkObject(tk), __VA_ARGS__)
  // Argument order differs between methods, with k before the shot in some and after it in others.
  // The argument list has to repeat the order of its own parameter list, because swapped integers
  // would still compile.
  MV_ROUTE_SHOT(int, GetShotStart, (int shot), (shot))
  MV_ROUTE_SHOT(int, GetShotEnd, (int shot), (shot))
  MV_ROUTE_SHOT(bool, IsShotFrameSkipped, (int shot, int frame), (shot, frame))
  MV_ROUTE_SHOT(int, GetShotRollShutMode, (int shot), (shot))
  MV_ROUTE_SHOT(double, GetShotRollShut, (int shot), (shot))
  MV_ROUTE_SHOT(int, GetShotStereoRole, (int shot), (shot))
  MV_ROUTE_SHOT(int, GetShotStereoDominant, (int shot), (shot))
  MV_ROUTE_SHOT(int, GetShotStereoMode, (int k, int shot), (k, shot))
  MV_ROUTE_SHOT(double, GetShotStereoWeight, (int k, int shot, int frame), (k, shot, frame))
  MV_ROUTE_SHOT(int, GetShotStereoAxisLock, (int shot, int k), (shot, k))
  MV_ROUTE_SHOT(double, GetShotRate, (int shot), (shot))
  MV_ROUTE_SHOT(double, GetShotBiasTime, (int shot), (shot))
  MV_ROUTE_SHOT(double, GetShotStereoValue, (int k, int shot, int frame), (k, shot, frame))
  MV_ROUTE_SHOT(int, FindShotStereoKey, (int k, int shot, int frame), (k, shot, frame))

  MV_ROUTE_OBJECT(int, GetObjOpposite, (int obj), (obj))
  MV_ROUTE_OBJECT(bool, HasObjOpposite, (int obj), (obj))
  MV_ROUTE_OBJECT(int, GetObjDominantEye, (int obj), (obj))
  MV_ROUTE_OBJECT(int, GetObjLeftEye, (int obj), (obj))
  MV_ROUTE_OBJECT(int, GetObjRightEye, (int obj), (obj))
  MV_ROUTE_OBJECT(bool, CalcStereoValues, (int obj, int frame, StereoValues& values), (obj, frame, values))
  MV_ROUTE_OBJECT(int, GetObjLensMode, (int obj), (obj))
  MV_ROUTE_OBJECT(int, GetObjLensCalc, (int obj), (obj))
  MV_ROUTE_OBJECT(int, GetObjAdvLensType, (int obj), (obj))
  MV_ROUTE_OBJECT(int, GetObjAdvParmMode, (int n, int obj), (n, obj))
  MV_ROUTE_OBJECT(int, GetObjAdvParmKeyCount, (int n, int obj), (n, obj))
  MV_ROUTE_OBJECT(int, FindObjAdvParmKey, (int n, int obj, int frame), (n, obj, frame))
  MV_ROUTE_OBJECT(int, GetObjAdvParmKeyFrame, (int n, int obj, int i), (n, obj, i))
  MV_ROUTE_OBJECT(int, GetObjAnaDistMode, (int obj), (obj))
  MV_ROUTE_OBJECT(int, GetObjAnaDistKeyCount, (int obj), (obj))
  MV_ROUTE_OBJECT(int, FindObjAnaDistKey, (int obj, int frame), (obj, frame))
  MV_ROUTE_OBJECT(int, GetObjAnaDistKeyFrame, (int obj, int i), (obj, i))
  MV_ROUTE_OBJECT(double, GetObjIdentiWeight, (int obj), (obj))
  MV_ROUTE_OBJECT(double, GetObjDistCns, (int obj, int frame), (obj, frame))
  MV_ROUTE_OBJECT(int, GetObjFilterCtl, (int obj), (obj))
  MV_ROUTE_OBJECT(double, GetObjFilterFreq, (int obj, int frame), (obj, frame))
  MV_ROUTE_OBJECT(double, GetObjFilterStrength, (int obj, int frame), (obj, frame))
  MV_ROUTE_OBJECT(int, GetObjSolveMode, (int obj), (obj))
  MV_ROUTE_OBJECT(int, GetObjAutoMode, (int obj), (obj))
  MV_ROUTE_OBJECT(int, GetObjEffort, (int obj), (obj))
  MV_ROUTE_OBJECT(int, GetObjAutoBegin, (int obj), (obj))
  MV_ROUTE_OBJECT(int, GetObjAutoEnd, (int obj), (obj))
  MV_ROUTE_OBJECT(double, GetObjWorldSize, (int obj), (obj))
  MV_ROUTE_OBJECT(double, GetObjWeight, (int obj), (obj))
  MV_ROUTE_OBJECT(int, GetObjNoFarConvert, (int obj), (obj))
  MV_ROUTE_OBJECT(int, GetObjTransit, (int obj), (obj))
  MV_ROUTE_OBJECT(int, ObjAnySoftLock, (int obj), (obj))
  MV_ROUTE_OBJECT(int, GetObjSoftLock, (int obj, int frame), (obj, frame))
  MV_ROUTE_OBJECT(double, GetObjSoftWeight, (int k, int obj, int frame), (k, obj, frame))
  MV_ROUTE_OBJECT(int, GetObjActiveFOV, (int obj, int frame, double& fov), (obj, frame, fov))
  MV_ROUTE_OBJECT(int, GetObjSeedFOV, (int obj, int frame, double& fov), (obj, frame, fov))
  MV_ROUTE_OBJECT(int, GetObjSeedFOVStatus, (int obj, int frame), (obj, frame))
  MV_ROUTE_OBJECT(int, GetObjStartFrame, (int obj), (obj))
  MV_ROUTE_OBJECT(int, GetObjEndFrame, (int obj), (obj))
  MV_ROUTE_OBJECT(double, GetObjSceneError, (int obj), (obj))
  MV_ROUTE_OBJECT(bool, HasObjPath, (int obj, bool orSeed), (obj, orSeed))
  MV_ROUTE_OBJECT(bool, HasObjSolvedFOV, (int obj), (obj))
  MV_ROUTE_OBJECT(int, GetObjHex, (int obj, int frame, HexKey& key, PathKind which), (obj, frame, key, which))
  MV_ROUTE_OBJECT(int, GetObjFOV, (int obj, int frame, double& fov), (obj, frame, fov))
  MV_ROUTE_OBJECT(int, GetObjFOVStatus, (int obj, int frame), (obj, frame))
  MV_ROUTE_OBJECT(LensParams, GetObjLensParams, (int obj, int frame), (obj, frame))
  MV_ROUTE_OBJECT(double, GetObjDistortion, (int obj), (obj))
  MV_ROUTE_OBJECT(double, GetObjLensCubic, (int obj), (obj))
  MV_ROUTE_OBJECT(double, GetObjLensQuartic, (int obj), (obj))
  MV_ROUTE_OBJECT(MvPoint, GetObjLensCentre, (int obj), (obj))
  MV_ROUTE_OBJECT(double, GetObjLensScaleA, (int obj), (obj))
  MV_ROUTE_OBJECT(double, GetObjLensFOV, (int obj), (obj))
  MV_ROUTE_OBJECT(double, GetObjLensScaleB, (int obj), (obj))
  MV_ROUTE_OBJECT(double, GetObjRollShut, (int obj), (obj))
  MV_ROUTE_OBJECT(double, GetObjAdvParm, (int n, int obj, int frame), (n, obj, frame))
  MV_ROUTE_OBJECT(double, GetObjAnaDist, (int obj, int frame), (obj, frame))

  MV_ROUTE_TRACKER(bool, IsTkSeed, (int tk), (tk))
  MV_ROUTE_TRACKER(bool, GetTkBlipFlag, (int tk), (tk))
  MV_ROUTE_TRACKER(double, GetTkDist, (int tk), (tk))
  MV_ROUTE_TRACKER(bool, GetTkAxisLockBit4, (int tk), (tk))
  MV_ROUTE_TRACKER(int, GetTkPos, (int tk, int frame, MvPoint& position, double* merit), (tk, frame, position, merit))
  MV_ROUTE_TRACKER(int, GetTkPolar, (int tk), (tk))
  MV_ROUTE_TRACKER(bool, GetTkSolvedWorld, (int tk, int frame, Vector& point), (tk, frame, point))
  MV_ROUTE_TRACKER(int, GetTkAxisLock, (int tk), (tk))
  MV_ROUTE_TRACKER(Vector, GetTkSeedPos, (int tk), (tk))
  MV_ROUTE_TRACKER(int, GetTkLink, (int tk), (tk))
  MV_ROUTE_TRACKER(Vector, GetTkSolvePos, (int tk), (tk))
  MV_ROUTE_TRACKER(int, GetTkIndivAt, (int tk, int frame, Vector* point), (tk, frame, point))
  MV_ROUTE_TRACKER(int, GetTkIndivCount, (int tk), (tk))
  MV_ROUTE_TRACKER(double, GetTkError, (int tk), (tk))
  MV_ROUTE_TRACKER(int, GetTkSolvedStatus, (int tk), (tk))
  MV_ROUTE_TRACKER(int, GetTkWantFar, (int tk), (tk))
  MV_ROUTE_TRACKER(int, GetTkGotFar, (int tk), (tk))
  MV_ROUTE_TRACKER(bool, IsTkZWT, (int tk), (tk))
  MV_ROUTE_TRACKER(double, GetTkWeight, (int tk, int frame), (tk, frame))
  MV_ROUTE_TRACKER(bool, HasTkAnimWeight, (int tk), (tk))
#undef MV_ROUTE_SHOT
#undef MV_ROUTE_OBJECT
#undef MV_ROUTE_TRACKER
#undef MV_ROUTE

  void GetChannelValues(std::span<double> values, std::span<const int> frames, int flags, int itemClass, int item,
                        int attribute) const override {
    // Channels of other classes (which the solver never asks for) belong to no object: the main input answers.
    int key = -1;
    // Kept apart from key because -1 is a proper key: a shot without a camera yields it and is
    // still routed. Testing key for being negative would mix that case up with the classes that
    // have no object.
    bool routed = true;
    // Finds the owning object by the same rules as the macros above, so a channel and the single
    // getters for an item are answered by the same input.
    switch (itemClass) {
      case OBJECT: key = item; break;
      case TRACKER: key = Trackers(Scene()).GetTkObject(item); break;
      case SHOT: key = ShotCamera(item); break;
      default: routed = false; break;
    }
    if (!routed) return KindPhase::GetChannelValues(values, frames, flags, itemClass, item, attribute);
    Route(key)->GetChannelValues(values, frames, flags, itemClass, item, attribute);
  }

 private:
  /// The input that answers for object `key`: object 1's, else object 2's, else the main input. An unset object reads
  /// as -1, as does a shot without a camera.
  std::unique_ptr<Phase> Route(int key) const {
    // Object 1 is tested first, so if both slots name the same object, its source wins and the
    // second is not consulted. With object 1 set to 2 and source 1, key 2 goes to input 1; key 5,
    // named in neither slot, keeps n = 0 and goes to the main input.
    int n = 0;
    if (key == GetParamObject(kFirstObjectSlot)) {
      n = GetParamInt(kFirstSourceSlot);
    } else if (key == GetParamObject(kSecondObjectSlot)) {
      n = GetParamInt(kSecondSourceSlot);
    }
    // A source number beyond the inputs present, such as 2 when there are two inputs, is answered
    // by a leaf phase made on the scene. The caller thus gets a phase to ask either way, and owns
    // it through the pointer.
    if (n < 0 || n >= InputCount()) return std::make_unique<LeafPhase>(Scene());
    return InputPhase(n);
  }
  /// The first camera of the shot; -1 when it has none.
  int ShotCamera(int shot) const {
    // Scans the objects afresh on every call, so a change of cameras or shots shows at once, and
    // there is no cached answer to keep up to date.
    const MrvI& scene = Scene();
    for (int obj = 0; obj < Db(scene).CountOrZero(OBJECT); ++obj) {
      // Has comes first so that a gap in the object numbers is passed over before its shot or
      // parent is read. A camera is recognised by being its own parent; a moving object on the
      // same shot has another parent and is skipped.
      if (Db(scene).Has(OBJECT, obj) && Objects(scene).GetObjShot(obj) == shot &&
          Db(scene).Get<int>(OBJECT, obj, OBJ_PARENT) == obj)
        return obj;
    }
    return -1;
  }
};

}  // namespace

// The maker goes in at the number that kMultiplexInfo carries; the two must stay the same.
void AddMultiplexKinds(PhaseMakerTable& table) { table[kKindMultiplex] = &MakeKind<MultiplexPhase>; }

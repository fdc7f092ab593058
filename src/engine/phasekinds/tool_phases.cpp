// Autoplace and Run ZWTs: later stages of the solve, run on their own over the scene their input presents, their
// results stored in the phase.
#include <algorithm>

#include "engine/phasekinds/phase_kind_numbers.h"
#include "engine/phasekinds/phase_kinds.h"
#include "engine/phasekinds/stored_trackers.h"
#include "engine/solve/auto_place.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/user_interface.h"

namespace {

/// Autoplace's slot: whether only the selected trackers place the scene.
enum AutoplaceSlot : int { kOnlySelectedSlot = 0 };

constexpr PhaseParamDesc kAutoplaceParams[] = {
    CameraRow("Autoplace this camera and attached objects", "Autoplace Phase"),
    CheckBoxRow(kOnlySelectedSlot, "onlysel", "Only selected", "Autoplace using only the selected trackers as a guide",
                "Autoplace Phase"),
};
constexpr PhaseKindInfo kAutoplaceInfo{kKindAutoplace, "Autoplace", "Solver",
                                       "Run the autoplace algorithm to pick a coordinate system", kAutoplaceParams};
const bool autoplaceTableNamed = NameKindTable(kAutoplaceInfo, "autoplace_phase");

class AutoplacePhase final : public CoordinatePhase {
 public:
  AutoplacePhase(MrvI& scene, int number) : CoordinatePhase(scene, number, kAutoplaceInfo) {}

  void SetDefaults() override {
    KindPhase::SetDefaults();
    if (Number() < 0) return;
    SetObject(TopParentObject(Scene(), std::max(Focus(Scene()).ActiveObject(), 0)));
    SetParamInt(kOnlySelectedSlot, 0);
  }
  bool Validate() override {
    int camera = GetObject();
    if (camera < 0) return Fail("Autoplace: no camera chosen");
    // The run may be on the solve thread: a failure goes to the solver output, not to a message box.
    AutoPlaceFailure failure = AutoPlaceFailure::None;
    if (AutoPlace(*this, camera, app::Asking{}, GetParamInt(kOnlySelectedSlot) != 0, &failure)) return true;
    return Fail(std::string("Autoplace: ") + AutoPlaceMessage(failure));
  }
};

/// Run ZWTs' slot: whether every object's zero-weighted trackers are solved, not only the chosen one's.
enum RunZwtSlot : int { kAllObjectsSlot = 0 };

constexpr PhaseParamDesc kRunZwtParams[] = {
    CheckBoxRow(kAllObjectsSlot, "allobj", "All objects",
                "Run ZWTs on ALL objects, or just the selected one? If it is a camera, ZWTs will be recalculated for "
                "all attached "
                "moving objects.",
                "RunZWT Phase"),
    ObjectRow("both", "Run ZWT on this camera and attached objects", "RunZWT Phase"),
};
constexpr PhaseKindInfo kRunZwtInfo{kKindRunZWTs, "Run ZWTs", "Solver", "Update ZWT locations", kRunZwtParams};
const bool runZwtTableNamed = NameKindTable(kRunZwtInfo, "runzwt_phase");

class RunZWTPhase final : public KindPhase {
 public:
  RunZWTPhase(MrvI& scene, int number) : KindPhase(scene, number, kRunZwtInfo) {}

  void SetDefaults() override {
    KindPhase::SetDefaults();
    if (Number() < 0) return;
    SetObject(Focus(Scene()).ActiveObject());
    SetParamInt(kAllObjectsSlot, 0);
  }
  bool Validate() override {
    if (GetParamInt(kAllObjectsSlot)) {
      for (int obj = 0; obj < Db(Scene()).CountOrZero(OBJECT); ++obj) {
        if (Db(Scene()).Has(OBJECT, obj) && Db(Scene()).Get<int>(OBJECT, obj, OBJ_PARENT) == obj) UpdateObjZWTs(obj);
      }
    } else if (GetObject() >= 0) {
      UpdateObjZWTs(GetObject());
    }
    return true;
  }
};

}  // namespace

void AddToolKinds(PhaseMakerTable& table) {
  table[kKindAutoplace] = &MakeKind<AutoplacePhase>;
  table[kKindRunZWTs] = &MakeKind<RunZWTPhase>;
}

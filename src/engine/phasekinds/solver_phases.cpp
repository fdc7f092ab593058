// Solve and Clean Start: the phase that runs the solver over the scene its input presents, and the one that presents
// the scene as if it had never been solved.
#include <numbers>

#include "core/prefs/ids/solver_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/phasekinds/kind_phase.h"
#include "engine/phasekinds/phase_kind_numbers.h"
#include "engine/phasekinds/phase_kinds.h"
#include "engine/phases/phase_records.h"
#include "engine/solve/crank_solve.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/lens_types.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"

namespace {

// Solve.

constexpr int kAutoplace = 0, kFilter = 1, kZwt = 2, kMocap = 3, kLights = 4, kFlexes = 5, kTextures = 6,
              kConstrain = 7, kPostAlign = 8, kSure = 9;

// Rows need not follow slot order: "sure" is listed first yet sits in slot 9. Each row carries its
// own slot number, so a new row takes a free slot and leaves the others alone, or the getters
// below would read the wrong value.
constexpr PhaseParamDesc kSolverParams[] = {
    CheckBoxRow(kSure, "sure", "Slow/Sure", "Slow but sure --- more effort finding an initial seed", "Solver Phase"),
    CheckBoxRow(kAutoplace, "autoplace", "Autoplace", "Run autoplace after completing solve", "Solver Phase"),
    CheckBoxRow(kConstrain, "wantcns", "Constrain", "Apply constraints to scene, see Solver panel", "Solver Phase"),
    CheckBoxRow(kPostAlign, "postalign", "Post-align",
                "Run alignment to constraints after solve. Relevant only if 'constrain' is off.", "Solver Phase"),
    CheckBoxRow(kFilter, "filter", "Filter", "Filter path, distance, and/or FOV, see Solver panel", "Solver Phase"),
    CheckBoxRow(kZwt, "zwt", "Run ZWTs", "Run ZWTs after completing solve", "Solver Phase"),
    CheckBoxRow(kTextures, "texture", "Run textures", "Run textures after completing solve", "Solver Phase"),
    CheckBoxRow(kMocap, "mo-cap", "Run motion-capture",
                "Run motion-capture solve for tracker paths after completing solve", "Solver Phase"),
    CheckBoxRow(kLights, "light", "Run lights", "Run light calculations after completing solve", "Solver Phase"),
    CheckBoxRow(kFlexes, "flex", "Run flexes", "Run flexes after completing solve", "Solver Phase"),
};

constexpr PhaseKindInfo kSolverInfo{kKindSolve, "Solve", "Solver",
                                    "Full Solve, subject to enables for various portions", kSolverParams};
// The variable is there so that the call runs during static initialisation, which ties the name to
// the table without any explicit setup call.
const bool solverTableNamed = NameKindTable(kSolverInfo, "solver_phase");

// Validate hands this same object to both ReadCrankOptions and SolvePhase, so the overrides below
// are how the checkboxes reach the solver. A getter that is not overridden answers as KindPhase
// does.
class SolverPhase final : public KindPhase {
 public:
  SolverPhase(MrvI& scene, int number) : KindPhase(scene, number, kSolverInfo) {}

  void SetDefaults() override {
    KindPhase::SetDefaults();
    // A negative number stops here, after the base defaults, so none of the slot writes or scene
    // reads below happen for such a phase.
    if (Number() < 0) return;
    // Autoplace comes from the preferences, and textures and constrain from the scene, as they
    // stand at this moment. They are copies: a later change of the preference or scene setting
    // does not alter the slot.
    SetParamInt(kAutoplace, PrefBool(PREF_AUTOPLACE) ? 1 : 0);
    SetParamInt(kFilter, 1);
    SetParamInt(kZwt, 1);
    SetParamInt(kMocap, 1);
    SetParamInt(kLights, 1);
    SetParamInt(kFlexes, 1);
    SetParamInt(kTextures, Db(Scene()).GetOr(0, SCENE, SCENE_RUNTEXTURE) != 0 ? 1 : 0);
    SetParamInt(kConstrain, Db(Scene()).GetOr(0, SCENE, SCENE_CONSTRAIN) != 0 ? 1 : 0);
    SetParamInt(kPostAlign, 1);
    SetParamInt(kSure, 0);
  }

  // Maps a solver step code to its checkbox. Code 5, for example, looks up kByStep[5], which is
  // the textures slot, 6. Codes without a checkbox have fixed answers: 8 is on, 0 and 10 to 99 are
  // on, and 100 upwards is off.
  bool SolveOption(int code) const override {
    // The index is the step code, not the slot. The -1 entries at 0 and 8 only hold the places:
    // code 8 has returned before the lookup and code 0 fails its range test, so -1 is not passed
    // on as a slot.
    constexpr int kByStep[] = {-1, kZwt, kMocap, kLights, kFlexes, kTextures, kAutoplace, kFilter, -1, kPostAlign};
    if (code == 8) return true;
    if (code >= 1 && code <= 9) return GetParamInt(kByStep[code]) != 0;
    return code < 100;
  }

  // The solve runs with options of its own, read from the scene as this phase presents it.
  bool Validate() override { return SolvePhase(*this, ReadCrankOptions(*this)); }

  // Answers from the phase's own checkbox, so two Solve phases over one scene can differ in
  // whether they constrain.
  int GetSceneConstrain() const override { return GetParamInt(kConstrain); }
  // The checkbox can only force effort 1 for every object; when it is clear, each object keeps the
  // effort its input gives.
  int GetObjEffort(int obj) const override { return GetParamInt(kSure) ? 1 : Input().GetObjEffort(obj); }

  // When the lens is known, the seed field of view is the answer, not a solved one.
  // GetObjFOVStatus makes the same test, so value and status come from the same source; change
  // both together.
  int GetObjFOV(int obj, int frame, double& fov) const override {
    if (KnownLens(obj)) return GetObjSeedFOV(obj, frame, fov);
    return KindPhase::GetObjFOV(obj, frame, fov);
  }
  int GetObjFOVStatus(int obj, int frame) const override {
    if (KnownLens(obj)) return GetObjSeedFOVStatus(obj, frame);
    return KindPhase::GetObjFOVStatus(obj, frame);
  }

 private:
  bool KnownLens(int obj) const {
    // The lens mode is read from the topmost parent, so a moving object follows the setting of the
    // camera it belongs to.
    const int camera = TopParentObject(Scene(), obj);
    return Db(Scene()).Get<int>(OBJECT, camera, OBJ_LENSMODE) == 0;
  }
};

// Clean Start.

/// Clean Start's slot: whether the trackers are unlocked.
enum CleanStartSlot : int { kUnlockSlot = 0 };

constexpr PhaseParamDesc kCleanStartParams[] = {
    CheckBoxRow(kUnlockSlot, "unlock", "Unlock trackers",
                "If checked, all tracker locks to coordinate values are removed.", "Clean Start Phase"),
};

constexpr PhaseKindInfo kCleanStartInfo{kKindCleanStart, "Clean Start", "Solver",
                                        "Clean Start: remove existing solve, remove 'refine' solver modes",
                                        kCleanStartParams};
const bool cleanStartTableNamed = NameKindTable(kCleanStartInfo, "cleanstart_phase");

// A filter over its input: nothing is erased, each getter either passes the input's answer on or
// reports an unsolved value. Three tests choose between them: Kept for an object's path, LensKept
// for its lens and TkKept for its trackers.
class CleanStart final : public KindPhase {
 public:
  CleanStart(MrvI& scene, int number) : KindPhase(scene, number, kCleanStartInfo) {}

  int UpgradeParams() override { return ParamCount() > kUnlockSlot ? 0 : KindPhase::UpgradeParams(); }

  // Refining needs an earlier solve to start from, and this phase hides it, so both refine modes
  // become the matching mode that starts afresh. Other modes pass unchanged.
  int GetObjSolveMode(int obj) const override {
    const int mode = Input().GetObjSolveMode(obj);
    if (mode == SOLVEMD_REFINE) return SOLVEMD_AUTOMATIC;
    if (mode == SOLVEMD_REFINE_TRIPOD) return SOLVEMD_TRIPOD;
    return mode;
  }
  double GetObjSceneError(int obj) const override { return Kept(obj) ? Input().GetObjSceneError(obj) : 0; }
  // For an object that is not kept, asking for a solved path alone (orSeed false) gives false;
  // only a question that also accepts a seed reaches the input.
  bool HasObjPath(int obj, bool orSeed) const override {
    if (Kept(obj)) return Input().HasObjPath(obj, orSeed);
    return orSeed && Input().HasObjPath(obj, true);
  }
  int GetObjHex(int obj, int frame, HexKey& key, PathKind which) const override {
    if (Kept(obj)) return Input().GetObjHex(obj, frame, key, which);
    // With the solve hidden, the seed stands in as the current path, so both kinds read the
    // input's seed. Any other kind gets an empty key with status KEY_NONE and a return of 0.
    if (which == PATH_SEED || which == PATH_CURRENT) return Input().GetObjHex(obj, frame, key, PATH_SEED);
    key = EmptyHexKey();
    key.status = KEY_NONE;
    return 0;
  }
  bool HasObjSolvedFOV(int obj) const override { return LensKept(obj) && Input().HasObjSolvedFOV(obj); }
  int GetObjFOV(int obj, int frame, double& fov) const override {
    if (LensKept(obj)) return Input().GetObjFOV(obj, frame, fov);
    fov = 0;
    return 0;
  }
  double GetObjDistortion(int obj) const override { return LensKept(obj) ? Input().GetObjDistortion(obj) : 0; }
  double GetObjLensCubic(int obj) const override { return LensKept(obj) ? Input().GetObjLensCubic(obj) : 0; }
  double GetObjLensQuartic(int obj) const override { return LensKept(obj) ? Input().GetObjLensQuartic(obj) : 0; }
  MvPoint GetObjLensCentre(int obj) const override {
    return LensKept(obj) ? Input().GetObjLensCentre(obj) : MvPoint{0, 0};
  }
  // Scales fall back to 1, not 0, because 1 is the neutral factor; the distortion terms fall back
  // to 0 for the same reason.
  double GetObjLensScaleA(int obj) const override { return LensKept(obj) ? Input().GetObjLensScaleA(obj) : 1; }
  double GetObjLensFOV(int obj) const override {
    // In radians: pi / 3 is 60 degrees.
    return LensKept(obj) ? Input().GetObjLensFOV(obj) : std::numbers::pi / 3;
  }
  double GetObjLensScaleB(int obj) const override { return LensKept(obj) ? Input().GetObjLensScaleB(obj) : 1; }
  double GetObjRollShut(int obj) const override { return LensKept(obj) ? Input().GetObjRollShut(obj) : 0; }
  double GetObjAdvParm(int n, int obj, int frame) const override {
    if (LensKept(obj)) return Input().GetObjAdvParm(n, obj, frame);
    const int model = GetObjAdvLensType(obj);
    // Only models 2 to 12 are looked up in the defaults; the range test keeps other model numbers
    // out of LensParamDefault and gives them 0.
    return model >= 2 && model <= 12 ? LensParamDefault(model, n) : 0;
  }
  int GetTkAxisLock(int tk) const override {
    // A tracker with a link keeps its locks even when the box is checked; only trackers whose link
    // is negative are unlocked.
    if (GetParamInt(kUnlockSlot) && GetTkLink(tk) < 0) return 0;
    return Input().GetTkAxisLock(tk);
  }
  Vector GetTkSolvePos(int tk) const override { return TkKept(tk) ? Input().GetTkSolvePos(tk) : Vector{}; }
  int GetTkIndivAt(int tk, int frame, Vector* point) const override {
    if (TkKept(tk)) return Input().GetTkIndivAt(tk, frame, point);
    // The caller may pass null when it wants only the status, so the point is cleared only if
    // there is one.
    if (point) *point = {};
    return 0;
  }
  int GetTkIndivCount(int tk) const override { return TkKept(tk) ? Input().GetTkIndivCount(tk) : 0; }
  double GetTkError(int tk) const override { return TkKept(tk) ? Input().GetTkError(tk) : 0; }
  int GetTkSolvedStatus(int tk) const override { return TkKept(tk) ? Input().GetTkSolvedStatus(tk) : 0; }
  // Without a solve there is no far result to report, so the requested far setting is given
  // instead.
  int GetTkGotFar(int tk) const override { return TkKept(tk) ? Input().GetTkGotFar(tk) : GetTkWantFar(tk); }

 private:
  // Disabled, mo-cap and GEOH objects keep their results. The mode is taken from the input, before
  // GetObjSolveMode replaces the refine modes.
  bool Kept(int obj) const {
    const int mode = Input().GetObjSolveMode(obj);
    return mode == SOLVEMD_DISABLED || mode == SOLVEMD_MOCAP || mode == SOLVEMD_GEOH;
  }
  // Both the object and its topmost parent must be kept. A disabled object under a camera in
  // automatic mode keeps its path but loses its lens data.
  bool LensKept(int obj) const { return Kept(obj) && Kept(TopParentObject(Scene(), obj)); }
  bool TkKept(int tk) const { return Kept(Db(Scene()).Get<int>(TRACKER, tk, TRACKER_OBJ)); }
};

}  // namespace

void AddSolverKinds(PhaseMakerTable& table) {
  // The index must be the same kind number that the class's info table carries, or a phase would
  // be built as the wrong class.
  table[kKindSolve] = &MakeKind<SolverPhase>;
  table[kKindCleanStart] = &MakeKind<CleanStart>;
}

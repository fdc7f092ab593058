/*
 * Connects an interpreter with the scene at both ends of a run. At the start, the script's global
 * names are bound to objects that hold the interpreter, and three value cells are filled from the
 * scene and the preferences. At the end, the items that the script marked for deletion are removed
 * from the scene. Marks wait in the interpreter, one set for each kind, so indices held by the
 * script don't shift while it runs.
 */
#include "script/objects/scene_globals.h"

#include "engine/phases/phase_records.h"
#include "script/objects/constraint_things.h"
#include "script/objects/curve_things.h"
#include "script/objects/flex_things.h"
#include "script/objects/mock_presets.h"
#include "script/objects/phase_things.h"

#include <algorithm>
#include <vector>

#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/mesh/mesh_access.h"
#include "engine/roto/curves.h"
#include "engine/roto/flexes.h"
#include "engine/roto/splines.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/delete_items.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "script/objects/color_pref_things.h"
#include "script/objects/dialog_object.h"
#include "script/objects/extra_things.h"
#include "script/objects/folder_pref_things.h"
#include "script/objects/global_thing.h"
#include "script/objects/light_things.h"
#include "script/objects/mesh_things.h"
#include "script/objects/note_things.h"
#include "script/objects/object_things.h"
#include "script/objects/pref_things.h"
#include "script/objects/preset_things.h"
#include "script/objects/scene_interp.h"
#include "script/objects/scene_thing.h"
#include "script/objects/shot_things.h"
#include "script/objects/spline_interpolator.h"

void RegisterSceneGlobals(TslInterp& interp, TslMode mode) {
  // In other modes the names in this block are left undefined and just the three cells below are
  // set.
  if (mode == TslMode::Full) {
    // In the order of the scene's names: the first definition of a name stays.
    interp.DefineGlobal("Obj", new MrvObjListThing(interp, 0));
    interp.DefineGlobal("Cam", new MrvCamListThing(interp, 0));
    interp.DefineGlobal("Trk", new MrvTrkListThing(interp, 0));
    interp.DefineGlobal("Mesh", new MrvMeshListThing(interp, 0));
    interp.DefineGlobal("Lite", new MrvLiteListThing(interp, 0));
    interp.DefineGlobal("Shot", new MrvShotListThing(interp, 0));
    interp.DefineGlobal("Scene", new MrvSceneThing(interp));
    interp.DefineGlobal("Extra", new MrvExtraPtListThing(interp, 0));
    interp.DefineGlobal("Flex", new MrvFlexListThing(interp, 0));
    interp.DefineGlobal("Curve", new MrvCurveListThing(interp, 0));
    interp.DefineGlobal("Global", new MrvGlobalThing(interp));
    interp.DefineGlobal("Phase", new MrvPhaseListThing(interp, 0));
    interp.DefineGlobal("Pref", new MrvPrefListThing(interp, 0));
    interp.DefineGlobal("ColorPref", new MrvColorPrefListThing(interp, 0));
    interp.DefineGlobal("FolderPref", new MrvFolderPrefListThing(interp, 0));
    interp.DefineGlobal("Note", new MrvNoteListThing(interp, 0));
    interp.DefineGlobal("Constraint", new MrvAdvCnsListThing(interp, 0));
    // Then the script's own helpers.
    RegisterSplineInterpolator(interp);
    interp.DefineGlobal("NewDialog", new NewDialogThing(interp));
    interp.DefineGlobal("WFPreset", new WFStoreThing(interp));
    interp.DefineGlobal("MockPreset", new MakeMockPresetThing(interp));
  }
  // The scene may be null; the frame and the axis mode are then 0.
  const MrvI* scene = interp.scene;
  interp.frameCell->Assign(NewDoubleThing(interp, scene ? Focus(*scene).CurrentFrame() : 0));
  // The axis setting is read only when the database count has reached 16; below that the mode is
  // 0.
  const bool hasAxes = scene && Db(*scene).CountOrZero() >= 16;
  interp.axisModeCell->Assign(NewDoubleThing(interp, hasAxes ? Db(*scene).Get<int>(SCENE, SCENE_AXES) : 0));
  // The rotation order is a preference, so it is set even without a scene.
  interp.rotOrderCell->Assign(NewDoubleThing(interp, PrefInt(PREF_MAYAXIS)));
}

void ApplyDeferredDeletes(TslInterp& interp) {
  if (!interp.scene) return;
  MrvI& scene = *interp.scene;
  for (int kind = 0; kind < int(TslDeleteKind::Count); ++kind) {
    // Taken by reference, so that clearing it below empties the interpreter's own set.
    std::set<int>& marked = interp.DeferredDeletes(TslDeleteKind(kind));
    if (marked.empty()) continue;
    // A set is sorted and free of duplicates, so reading it backwards gives descending indices.
    // With 2, 5 and 9 marked, 9 goes first and 2 and 5 still name the same items; going upwards,
    // removing 2 would shift the others.
    const std::vector<int> items(marked.rbegin(), marked.rend());
    // The marks are cleared before the deletions, so a second call doesn't delete the items that
    // have moved into those indices.
    marked.clear();
    switch (TslDeleteKind(kind)) {
      case TslDeleteKind::Tracker: DeleteTrackers(scene, items); break;
      case TslDeleteKind::Mesh:
        // Kinds that are deleted one by one, like this one, rely directly on the descending order
        // of `items`.
        for (int mesh : items) DeleteMesh(scene, mesh);
        break;
      case TslDeleteKind::Light: DeleteItems(scene, LITE, items); break;
      case TslDeleteKind::ExtraPoint: DeleteItems(scene, EXTRA, items); break;
      case TslDeleteKind::Note: DeleteItems(scene, NOTE, items); break;
      case TslDeleteKind::Constraint:
        for (const int constraint : items) AdvCns(scene).DeleteConstraint(constraint);
        break;
      case TslDeleteKind::Phase:
        for (const int phase : items) DeletePhase(scene, phase);
        break;
      case TslDeleteKind::PrepSet: DeleteItems(scene, PREPSET, items); break;
      case TslDeleteKind::Object: DeleteObjects(scene, items); break;
      case TslDeleteKind::Curve:
        for (const int curve : items) DeleteCurve(scene, curve);
        break;
      case TslDeleteKind::Flex:
        for (const int flex : items) DeleteFlex(scene, flex);
        break;
      case TslDeleteKind::Spline:
        for (int spline : items) DeleteSpline(scene, spline);
        break;
      default: break;
    }
  }
}

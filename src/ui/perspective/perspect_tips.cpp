// What the perspective view's tooltip says about the point under the resting pointer: a toolbar button, else the
// scene item there.

#include "ui/perspective/perspect_tips.h"

#include <string>

#include "engine/constraints/cns_draw.h"
#include "engine/mesh/mesh_access.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/things/thing.h"
#include "scene/items/tracker_access.h"
#include "scene/items/tracker_lists.h"
#include "ui/gl/selection_text.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_drawing.h"
#include "ui/perspective/perspect_toolbars.h"

namespace {

// Tips are cut to this many characters.
constexpr size_t kLongestTip = 511;

/// The tip of a mesh: the tracker link under the pointer, when there is one, else what the mesh is.
std::string MeshTip(const Perspect& view, int mesh) {
  const MrvI& scene = view.scene;
  const std::span vertexLinks = Db(scene).List<VertexTrackerLink>(MESH, mesh, MESH_TRACKER_LINK);
  const std::span surfaceLinks = Db(scene).List<TripleLink>(MESH, mesh, MESH_TRILINK);
  const int link = view.linkUnderCursor, count = int(vertexLinks.size() + surfaceLinks.size());
  if (link < 0 || link >= count) return GetMeshTipText(scene, mesh);
  const int tracker =
      link < int(vertexLinks.size()) ? vertexLinks[link].tracker : surfaceLinks[link - vertexLinks.size()].tracker;
  const std::string trackerName =
      tracker >= 0 && tracker < Db(scene).Count(TRACKER) ? Trackers(scene).GetTkName(tracker) : "";
  return trackerName + " link to " + Db(scene).GetS(MESH, mesh, MESH_NAME);
}

std::string ItemTip(Perspect& view, IPoint at) {
  MrvI& scene = view.scene;
  view.pickedItem = 73;
  const PickHit hit = view.Pick({double(at.x), double(at.y)});
  switch (hit.kind) {
    case PickClass::None: return {};
    case PickClass::Tracker:
      view.pickedItem = Db(scene).Get<int>(TRACKER, hit.item, TRACKER_BLIP) >= 0 ? 87 : 86;
      return DescribeTracker(scene, hit.item, view.Frame());
    case PickClass::Mesh:
    case PickClass::Vertex:
    case PickClass::Link:
    case PickClass::Pin: return MeshTip(view, hit.item);
    case PickClass::Constraint: return ConstraintTip(scene, hit.item);
    case PickClass::Object: return Objects(scene).GetObjName(hit.item);
    case PickClass::Extra: {
      const ThingPtr thing = MakeThing(scene, THING_EXTRA, hit.item);
      return thing ? thing->GetName() : std::string();
    }
    case PickClass::Light:
    case PickClass::Flex: {
      // Named with the part under the pointer, as a press there selects it: a light's ray, a flex's point or curve.
      const ThingPtr thing =
          MakeThing(scene, hit.kind == PickClass::Light ? THING_LIGHT : THING_FLEX, PackThingIndex(hit.item, hit.part));
      return thing ? thing->GetName() : std::string();
    }
    default: return {};
  }
}

}  // namespace

std::string PerspectTipText(Perspect& view, IPoint at) {
  if (view.toolbars)
    if (std::optional<std::string> tip = view.toolbars->set.TipText(at)) return tip->substr(0, kLongestTip);
  if (const int note = view.HitNote(view.Frame(), {double(at.x), double(at.y)}); note >= 0)
    return NoteTipText(view.scene, note).substr(0, kLongestTip);
  return ItemTip(view, at).substr(0, kLongestTip);
}

std::optional<std::string> PerttipHolder::TipText(HWND, IPoint point) {
  std::string text = PerspectTipText(view_, point);
  if (text.empty()) return std::nullopt;
  return text;
}

void PerttipHolder::RedrawTip() {
  if (view_.window) RedrawWindow(view_.window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

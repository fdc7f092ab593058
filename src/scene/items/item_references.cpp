/*
 * Carries a change of item indices through the scene, given a table from old index to new.
 * RenumberReferences picks the rows of kReferences for the class and has a Renumbering apply them;
 * indices that sit inside records, such as mesh links and blips, and the paired lists of light
 * rays get passes of their own. Each pass reads old numbers and leaves new ones, so running one
 * twice with the same table would map twice.
 */
#include "scene/items/item_references.h"

#include <algorithm>
#include <vector>

#include "scene/db/scene.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/prepset.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/attributes/tracker.h"

namespace {

// An attribute that holds an index, or a list of them. Every such attribute must be listed here.
struct Reference {
  SceneClass referred, holder;
  int attribute;
  // Set for a list that must stay sorted: a table that reorders items would otherwise leave its
  // indices out of order.
  bool ascending = false;
};

constexpr Reference kReferences[] = {
    {OBJECT, SCENE, SCENE_ACTOBJ},      {OBJECT, TRACKER, TRACKER_OBJ},   {OBJECT, OBJECT, OBJ_PARENT},
    {OBJECT, OBJECT, OBJ_OTHER},        {OBJECT, MESH, MESH_PARENT},      {OBJECT, MESH, MESH_TXOBJ},
    {OBJECT, SPLINE, SPLINE_OBJ},       {OBJECT, FLEX, FLEX_OBJ},         {OBJECT, CURVE, CURVE_OBJ},
    {SHOT, OBJECT, OBJ_SHOT},           {SHOT, MESH, MESH_TXTR_SHOT},     {SHOT, SPLINE, SPLINE_SHOT},
    {SHOT, PREPSET, PREPSET_SHOT},      {TRACKER, TRACKER, TRACKER_LINK}, {TRACKER, OBJECT, OBJ_TRACKERS},
    {SPLINE, SCENE, SCENE_SELSPLINE},   {SPLINE, SHOT, SHOT_SPLINES},     {MESH, SCENE, SCENE_MEDIT},
    {MESH, SCENE, SCENE_SELMESH, true}, {FLEX, CURVE, CURVE_FLEX},
};

class Renumbering {
 public:
  Renumbering(Scene& scene, std::span<const int> newIndex) : scene_(scene), newIndex_(newIndex) {}

  void Apply(const Reference& reference) {
    // The scene is a single holder, so its address has no item index.
    if (reference.holder == SCENE) return Indices({SCENE, reference.attribute}, reference.ascending);
    for (int item = 0; item < scene_.CountOrZero(reference.holder); ++item) {
      Indices({reference.holder, item, reference.attribute}, reference.ascending);
    }
  }

  void MeshLinks(int VertexTrackerLink::*vertexField, int TripleLink::*tripleField) {
    for (int mesh = 0; mesh < scene_.CountOrZero(MESH); ++mesh) {
      Rewrite<VertexTrackerLink>({MESH, mesh, MESH_TRACKER_LINK}, [&](auto& links) {
        // Removal is judged by the old numbers, so it must come before the mapping. A link whose
        // field is already negative goes too, unlike an element of a plain index list.
        std::erase_if(links, [&](VertexTrackerLink link) { return Map(link.*vertexField) < 0; });
        for (auto& link : links) link.*vertexField = Map(link.*vertexField);
        // New shot numbers can upset the order by shot. The stable sort restores it and keeps the
        // links of one shot in their sequence.
        std::ranges::stable_sort(links, {}, &VertexTrackerLink::shot);
      });
      Rewrite<TripleLink>({MESH, mesh, MESH_TRILINK}, [&](auto& links) {
        std::erase_if(links, [&](const TripleLink& link) { return Map(link.*tripleField) < 0; });
        for (auto& link : links) link.*tripleField = Map(link.*tripleField);
      });
    }
  }

  // A ray is one element of each of three lists, and goes from all of them with either of its trackers.
  void LightRays() {
    for (int light = 0; light < scene_.CountOrZero(LITE); ++light) {
      const Address at(LITE, light);
      // Runs backward, so that a deletion doesn't shift the rays still to be tested.
      for (int ray = scene_.CountOrZero(at, LITE_RAYSRC) - 1; ray >= 0; --ray) {
        const auto lost = [&](int end) { return IsGone(scene_.Get<int>(at, end, ray)); };
        if (!lost(LITE_RAYSRC) && !lost(LITE_RAYDST)) continue;
        for (const int list : {LITE_RAYSRC, LITE_RAYDST, LITE_RAYDIST}) {
          if (ray < scene_.CountOrZero(at, list)) scene_.Delete(1, at, list, ray);
        }
      }
      // The surviving ends are mapped only now, because the loop above tests old numbers.
      for (const int end : {LITE_RAYSRC, LITE_RAYDST}) Indices({at, end}, false);
    }
  }

  // A blip whose object goes is kept, with -1 as its owner.
  void BlipOwners() {
    for (int shot = 0; shot < scene_.CountOrZero(BLIP); ++shot) {
      for (int frame = 0; frame < scene_.CountOrZero(BLIP, shot); ++frame) {
        Rewrite<Blip>({BLIP, shot, frame}, [&](auto& blips) {
          for (Blip& blip : blips) blip.obj = static_cast<int16_t>(Map(blip.obj));
        });
      }
    }
  }

 private:
  // An index beyond the table named no item to begin with.
  int Map(int index) const { return index < 0 ? index : index < std::ssize(newIndex_) ? newIndex_[index] : -1; }
  // Tells an index that loses its item from one that was negative already. With the table {0, -1,
  // 1}, index 1 is gone, 2 becomes 1, 7 is gone as well, and -1 stays as it is without counting as
  // gone.
  bool IsGone(int index) const { return index >= 0 && Map(index) < 0; }

  template <class T, class Edit>
  void Rewrite(const Address& list, Edit edit) {
    const auto old = scene_.List<T>(list);
    std::vector<T> elements(old.begin(), old.end());
    edit(elements);
    // Compares bytes and length, so a list that the edit left alone isn't written to the scene.
    if (!std::ranges::equal(std::as_bytes(old), std::as_bytes(std::span(elements)))) scene_.PutList(elements, list);
  }

  // The stored type decides between list and single value. An absent value reads as -1, which maps
  // to itself, so nothing is written for it.
  void Indices(const Address& at, bool ascending) {
    if (scene_.ProbeType(at) == DT_LIS) {
      Rewrite<int>(at, [&](std::vector<int>& indices) {
        std::erase_if(indices, [&](int index) { return IsGone(index); });
        for (int& index : indices) index = Map(index);
        if (ascending) std::ranges::sort(indices);
      });
    } else if (const int index = scene_.GetOr(-1, at); Map(index) != index) {
      scene_.Put(Map(index), at);
    }
  }

  Scene& scene_;
  std::span<const int> newIndex_;
};

}  // namespace

void RenumberLinkTrackers(Scene& scene, std::span<const int> newTracker) {
  // An index beyond the table named no tracker to begin with.
  const auto map = [&](int tracker) {
    return tracker >= 0 && tracker < std::ssize(newTracker) ? newTracker[tracker] : -1;
  };
  const auto renumber = [&]<class Link>(const Address& list, int Link::*trackerField) {
    // Edits link by link, backward because deletions shift what follows. Only links whose tracker
    // really changes are put back.
    for (int link = scene.CountOrZero(list) - 1; link >= 0; --link) {
      Link record = scene.Get<Link>(list, link);
      const int tracker = map(record.*trackerField);
      if (tracker < 0) {
        scene.Delete(1, list, link);
      } else if (tracker != record.*trackerField) {
        record.*trackerField = tracker;
        scene.Put(record, list, link);
      }
    }
  };
  for (int mesh = 0; mesh < scene.CountOrZero(MESH); ++mesh) {
    renumber(Address(MESH, mesh, MESH_TRACKER_LINK), &VertexTrackerLink::tracker);
    renumber(Address(MESH, mesh, MESH_TRILINK), &TripleLink::tracker);
  }
}

void RenumberReferences(Scene& scene, SceneClass referred, std::span<const int> newIndex) {
  Renumbering renumbering(scene, newIndex);
  for (const Reference& reference : kReferences) {
    if (reference.referred == referred) renumbering.Apply(reference);
  }
  // Links name their shot inside a record, where the rows of the table can't reach it.
  if (referred == SHOT) renumbering.MeshLinks(&VertexTrackerLink::shot, &TripleLink::shot);
  if (referred == OBJECT) renumbering.BlipOwners();
  if (referred == TRACKER) {
    RenumberLinkTrackers(scene, newIndex);
    renumbering.LightRays();
  }
}

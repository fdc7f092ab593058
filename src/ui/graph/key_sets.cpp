/*
 * Carries the scene's key selection to and from the editor's channel tree and does the bulk edits
 * on selected keys. A stored entry becomes a channel reference, then a node, and so a record of
 * node, sub-channel and frames; sampling fills in values and kinds, and writing turns them back
 * into keys. The group passes treat adjacent records of one node as a unit and need each record's
 * frames in ascending order. Keys that are to survive a deletion have to be sampled before it.
 */
#include "ui/graph/key_sets.h"

#include <algorithm>
#include <map>

#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"
#include "ui/graph/gredit.h"
#include "ui/graph/scene_channels.h"

namespace {

// Gives null for a null node or an index out of range, so lookups can be chained without a test at
// each step.
ChannelNode* ChildAt(ChannelNode* node, int i) {
  if (!node || i < 0 || i >= node->ChildCount()) return nullptr;
  return node->Child(i);
}

/// The stereo pair node whose left shot is `shot`.
ChannelNode* StereoPairOf(MrvI& scene, ChannelNode& root, int shot) {
  ChannelNode* fork = ChildAt(&root, kRootStereo);
  if (!fork) return nullptr;
  for (int i = 0; i < fork->ChildCount(); ++i) {
    ChannelNode* pair = fork->Child(i);
    int code, cls, item, attr;
    if (pair && pair->GetSceneAddress(code, cls, item, attr) && cls == SHOT && item == shot) return pair;
  }
  (void)scene;
  return nullptr;
}

}  // namespace

// The plain code becomes -1, and an unset word ahead of a set one becomes INT32_MAX, so -1 appears
// only at the tail: class 3 with code 5 and nothing between is stored as 3, INT32_MAX, INT32_MAX,
// 5. The loop runs from the right so that a word just filled counts as set for the one before it.
KeyChannel ToKeyChannel(const ChannelRef& ref) {
  int words[4] = {ref.cls, ref.item, ref.attr, ref.code == kCodePlain ? -1 : ref.code};
  for (int i = 2; i >= 0; --i)
    if (words[i] < 0 && (words[i + 1] >= 0)) words[i] = INT32_MAX;
  return {{words[0], words[1], words[2], words[3]}, ref.sub};
}

// Undoes ToKeyChannel: both markers for an unset word read as -1 again, and an unset code as the
// plain code.
ChannelRef ToChannelRef(const KeyChannel& channel) {
  int words[4];
  for (int i = 0; i < 4; ++i) words[i] = channel.address[i] == INT32_MAX ? -1 : channel.address[i];
  return {words[0], words[1], words[2], words[3] < 0 ? kCodePlain : words[3], channel.channel};
}

// Walks down from the root to the node that a reference names; null when a step is missing, which
// callers take as an entry to pass over.
ChannelNode* FindChannelNode(Gredit& editor, ChannelNode& root, const ChannelRef& ref) {
  MrvI& scene = editor.scene;
  switch (ref.cls) {
    case SHOT: {
      ChannelNode* shot = ChildAt(ChildAt(&root, kRootShots), ref.item);
      if (ref.code == kCodePlain) return shot;
      // These codes address the stereo pair whose left shot this is: 224 the pair itself, 225 to
      // 227 its children 0 to 2.
      if (ref.code >= 224 && ref.code <= 227) {
        ChannelNode* pair = StereoPairOf(scene, root, ref.item);
        return ref.code == 224 ? pair : ChildAt(pair, ref.code - 225);
      }
      return ChildAt(shot, ref.code);
    }
    case TRACKER: {
      if (ref.item < 0 || ref.item >= Db(scene).CountOrZero(TRACKER)) return nullptr;
      // A tracker hangs under its owner object, in the list at child 5, at the position
      // ChildOfTracker finds for its number.
      const int owner = Trackers(scene).GetTkObject(ref.item);
      ChannelNode* list = ChildAt(ChildAt(ChildAt(&root, kRootObjects), owner), 5);
      if (!list) return nullptr;
      ChannelNode* tracker = ChildAt(list, list->ChildOfTracker(ref.item));
      if (!tracker) return nullptr;
      if (ref.code == kCodeCorners || ref.code == kCodePose || ref.code == kCodeCrosshairs)
        return FindChildByCode(*tracker, ref.code);
      return tracker;
    }
    case OBJECT: {
      ChannelNode* object = ChildAt(ChildAt(&root, kRootObjects), ref.item);
      if (!object) return nullptr;
      if (ref.code == kCodePlain) return object;
      // These codes lead to child 3 or 4 of the pair that PairOfCamera finds for the object; the
      // side it reports isn't used here.
      if (ref.code == 228 || ref.code == 229) {
        auto* fork = dynamic_cast<StereoFork*>(ChildAt(&root, kRootStereo));
        int side = 0;
        const int pair = fork ? fork->PairOfCamera(ref.item, side) : -1;
        return pair < 0 ? nullptr : ChildAt(fork->Child(pair), ref.code == 228 ? 3 : 4);
      }
      return ChildAt(object, ref.code);
    }
    case MESH:
    case LITE:
    case PHASE: {
      if (ref.code != kCodePlain) return nullptr;
      const int fork = ref.cls == MESH ? kRootMeshes : ref.cls == LITE ? kRootLights : kRootPhases;
      return ChildAt(ChildAt(&root, fork), ref.item);
    }
    case SPLINE:
    case SPLINK: {
      if (ref.item < 0 || ref.item >= Db(scene).CountOrZero(SPLINE)) return nullptr;
      const int shot = Db(scene).Get<int>(SPLINE, ref.item, SPLINE_SHOT);
      if (shot < 0 || shot >= Db(scene).CountOrZero(SHOT)) return nullptr;
      ChannelNode* masks = ChildAt(ChildAt(ChildAt(&root, kRootShots), shot), 6);
      if (!masks) return nullptr;
      // The masks are searched by scene address, since a spline's number isn't its index in the
      // shot's list. For SPLINK, the attribute word is then the index of a child of the mask.
      for (int i = 0; i < masks->ChildCount(); ++i) {
        ChannelNode* mask = masks->Child(i);
        int code, cls, item, attr;
        if (!mask || !mask->GetSceneAddress(code, cls, item, attr) || item != ref.item) continue;
        return ref.cls == SPLINE ? mask : ChildAt(mask, ref.attr);
      }
      return nullptr;
    }
    default: return nullptr;
  }
}

void ApplyStoredKeySelection(Gredit& editor, ChannelNode& root) {
  MrvI& scene = editor.scene;
  for (int slot = 0; slot < Db(scene).CountOrZero(SCENE, SCENE_KEYSEL); ++slot) {
    const KeySelection stored = SceneWide(scene).GetKeySel(slot);
    const ChannelRef ref = ToChannelRef(stored.channel);
    // The plain node of an object, a mesh, a light or a phase shows the keys of an entry without an attribute.
    const bool plainItem =
        ref.code == kCodePlain && (ref.cls == OBJECT || ref.cls == MESH || ref.cls == LITE || ref.cls == PHASE);
    if (plainItem && ref.attr != -1) continue;
    if (ChannelNode* node = FindChannelNode(editor, root, ref)) node->SetSelectedKeys(ref.sub, stored.frames);
  }
}

// Gives a record for each stored entry whose node is in this tree, in slot order. Values and kinds
// stay empty until SampleKeys fills them.
ChannelKeysList GatherSelectedKeys(Gredit& editor, ChannelNode& root) {
  MrvI& scene = editor.scene;
  ChannelKeysList list;
  for (int slot = 0; slot < Db(scene).CountOrZero(SCENE, SCENE_KEYSEL); ++slot) {
    const KeySelection stored = SceneWide(scene).GetKeySel(slot);
    const ChannelRef ref = ToChannelRef(stored.channel);
    if (ChannelNode* node = FindChannelNode(editor, root, ref)) list.push_back({node, ref, stored.frames, {}, {}});
  }
  return list;
}

void ClearSelectedKeys(MrvI& scene) { SceneWide(scene).ClearKeySels(); }

// Control takes the listed keys out of the selection and wins over Shift, which adds them; with
// neither, they replace it. A plain click on a key already selected acts as Shift, so the rest of
// the selection survives.
void SelectKeys(Gredit& editor, const ChannelKeysList& list, unsigned keyState, bool click) {
  MrvI& scene = editor.scene;
  if (click && !(keyState & (kKeyShift | kKeyControl))) {
    const bool anySelected = std::ranges::any_of(list, [&](const ChannelKeys& record) {
      const std::vector<int> selected = SceneWide(scene).FindKeySel(ToKeyChannel(record.ref));
      return std::ranges::any_of(record.frames, [&](int f) { return std::ranges::binary_search(selected, f); });
    });
    if (anySelected) keyState |= kKeyShift;
  }
  if (!(keyState & (kKeyShift | kKeyControl))) SceneWide(scene).ClearKeySels();
  for (const ChannelKeys& record : list)
    if (!record.frames.empty())
      SceneWide(scene).ChangeKeySel(ToKeyChannel(record.ref), record.frames, !(keyState & kKeyControl));
}

// Only the frames grow, so values and kinds sampled earlier no longer line up with them; sample
// after merging.
void MergeFrames(ChannelKeys& record, std::span<const int> frames) {
  record.frames = UniteFrames(record.frames, frames);
}

namespace {

/// Runs of records that belong to one node.
template <class List, class Body>
void ForEachNodeGroup(List& list, Body body) {
  // Only neighbours are compared: records of nodes A, A, B, A make three groups.
  for (size_t first = 0, end; first < list.size(); first = end) {
    for (end = first + 1; end < list.size() && list[end].node == list[first].node;) ++end;
    body(first, end);
  }
}

}  // namespace

// Widens the selection to whole key groups. The first pass moves each record to its group's leader
// and unites the frames; the second gives those frames to each member, in sub-channel order. With
// subs 0 to 2 led by 0, records for sub 1 at frame 5 and sub 2 at frame 9 come out as subs 0, 1
// and 2, each at 5 and 9. A negative leader means no group.
void SpreadKeyGroups(ChannelKeysList& list) {
  ChannelKeysList out;
  ForEachNodeGroup(list, [&](size_t first, size_t end) {
    ChannelNode& node = *list[first].node;
    std::map<int, ChannelKeys> held;
    for (size_t i = first; i < end; ++i) {
      ChannelKeys& record = list[i];
      const int leader = node.GetSubKeyGroup(record.ref.sub);
      const int key = leader < 0 ? record.ref.sub : leader;
      if (auto found = held.find(key); found != held.end()) {
        MergeFrames(found->second, record.frames);
      } else {
        record.ref.sub = key;
        held.emplace(key, std::move(record));
      }
    }
    for (int s = 0; s < node.SubCount(); ++s) {
      const int leader = node.GetSubKeyGroup(s);
      if (leader >= 0 && leader != s) {
        if (auto found = held.find(leader); found != held.end()) {
          ChannelKeys copy{found->second.node, found->second.ref, found->second.frames, {}, {}};
          copy.ref.sub = s;
          out.push_back(std::move(copy));
        }
      } else if (auto found = held.find(s); found != held.end()) {
        out.push_back(found->second);
      }
    }
  });
  list = std::move(out);
}

// Meant to follow SpreadKeyGroups, which gives each selected group a record for its leader;
// without that, a group selected through another member would drop out.
void KeepGroupLeaders(ChannelKeysList& list) {
  std::erase_if(list, [](const ChannelKeys& record) {
    const int leader = record.node->GetSubKeyGroup(record.ref.sub);
    return leader >= 0 && leader != record.ref.sub;
  });
}

// Finds the keys that share a group and frame with listed ones but aren't listed themselves, so
// that a caller can restore them after a deletion. With subs 0 to 2 in a group, sub 0 listed at 5
// and 9 and sub 1 at 5, it gives sub 1 at 9 and sub 2 at 5 and 9.
ChannelKeysList CollectGroupMates(const ChannelKeysList& list) {
  ChannelKeysList out;
  ForEachNodeGroup(list, [&](size_t first, size_t end) {
    ChannelNode& node = *list[first].node;
    std::map<int, std::vector<int>> groups;
    for (size_t i = first; i < end; ++i) {
      const int leader = node.GetSubKeyGroup(list[i].ref.sub);
      if (leader >= 0) groups[leader] = UniteFrames(groups[leader], list[i].frames);
    }
    for (int s = 0; s < node.SubCount(); ++s) {
      const int leader = node.GetSubKeyGroup(s);
      const auto group = groups.find(leader);
      if (leader < 0 || group == groups.end()) continue;
      std::vector<int> frames = group->second;
      for (size_t i = first; i < end; ++i)
        if (list[i].ref.sub == s) {
          std::vector<int> rest;
          std::ranges::set_difference(frames, list[i].frames, std::back_inserter(rest));
          frames = std::move(rest);
        }
      if (frames.empty()) continue;
      ChannelKeys mate{&node, list[first].ref, std::move(frames), {}, {}};
      mate.ref.sub = s;
      out.push_back(std::move(mate));
    }
  });
  return out;
}

namespace {

/// Walks the frames of a node group's records in ascending order, in runs of nearby frames (each less than 4 after
/// the one before), calling `run(first, last)` once for each run and then `visit(record, frameIndex)` for every listed
/// frame of it.
template <class Run, class Visit>
void WalkRuns(ChannelKeysList& list, size_t first, size_t end, Run run, Visit visit) {
  std::vector<size_t> next(end - first, 0);
  for (;;) {
    int start = INT32_MAX;
    size_t holder = 0;
    for (size_t i = first; i < end; ++i)
      if (next[i - first] < list[i].frames.size() && list[i].frames[next[i - first]] < start)
        start = list[i].frames[next[i - first]], holder = i;
    if (start == INT32_MAX) return;
    int stop = start;
    // Only the record that holds the earliest frame stretches the run; frames of other records
    // inside it are visited along the way. With 10, 13, 20 in one record and 12, 15 in another,
    // the runs are 10 to 13, 15 and 20.
    for (size_t k = next[holder - first] + 1; k < list[holder].frames.size() && list[holder].frames[k] - stop < 4; ++k)
      stop = list[holder].frames[k];
    run(start, stop);
    for (int f = start; f <= stop; ++f)
      for (size_t i = first; i < end; ++i)
        if (next[i - first] < list[i].frames.size() && list[i].frames[next[i - first]] == f)
          visit(list[i], next[i - first]++);
  }
}

}  // namespace

// Curves are fetched run by run, which keeps wide gaps between keys out of the request. Frames
// where the curve has no value end up with value 0 and kind 0.
void SampleKeys(ChannelKeysList& list) {
  ForEachNodeGroup(list, [&](size_t first, size_t end) {
    ChannelNode& node = *list[first].node;
    for (size_t i = first; i < end; ++i) {
      list[i].values.assign(list[i].frames.size(), 0.0);
      list[i].kinds.assign(list[i].frames.size(), 0);
    }
    CurveSet curves;
    WalkRuns(
        list, first, end, [&](int a, int b) { curves = node.GetCurves(a, b); },
        [&](ChannelKeys& record, size_t k) {
          const int f = record.frames[k];
          const Curve* curve = FindCurve(curves, record.ref.sub);
          if (curve && curve->HasValueAt(f)) {
            record.values[k] = curve->ValueAt(f);
            record.kinds[k] = node.GetKeyKind(record.ref.sub, f);
          }
        });
  });
}

// A missing value is written as 0. The kind follows SetValue, which makes the key it belongs to; a
// missing or negative kind isn't stamped, so the key keeps the one SetValue gave it.
void WriteKeys(ChannelKeysList& list) {
  ForEachNodeGroup(list, [&](size_t first, size_t end) {
    ChannelNode& node = *list[first].node;
    node.BeginEdit();
    WalkRuns(
        list, first, end, [](int, int) {},
        [&](ChannelKeys& record, size_t k) {
          const int f = record.frames[k];
          node.SetValue(record.ref.sub, f, k < record.values.size() ? record.values[k] : 0);
          if (k < record.kinds.size() && record.kinds[k] >= 0) node.SetKeyKind(record.ref.sub, f, record.kinds[k]);
        });
    node.EndEdit();
  });
}

// Opens all nodes before the first deletion and closes them after the last. Comparing with the
// last node alone opens each node once as long as its records are adjacent.
void DeleteKeys(ChannelKeysList& list) {
  std::vector<ChannelNode*> nodes;
  for (const ChannelKeys& record : list)
    if (nodes.empty() || nodes.back() != record.node) nodes.push_back(record.node);
  for (ChannelNode* node : nodes) node->BeginEdit();
  for (const ChannelKeys& record : list)
    for (const int f : record.frames) record.node->DeleteKey(record.ref.sub, f);
  for (ChannelNode* node : nodes) node->EndEdit();
}

// With wholeGroups the keys of all group members go. Otherwise the unselected members are sampled
// first and written back, since the deletion may take their keys along.
void DeleteSelectedKeys(Gredit& editor, ChannelNode& root, bool wholeGroups) {
  ChannelKeysList selection = GatherSelectedKeys(editor, root);
  if (wholeGroups) {
    SpreadKeyGroups(selection);
    DeleteKeys(selection);
  } else {
    ChannelKeysList mates = CollectGroupMates(selection);
    SampleKeys(mates);
    DeleteKeys(selection);
    WriteKeys(mates);
  }
  SceneWide(editor.scene).ClearKeySels();
}

void SetSelectedKeyKind(Gredit& editor, ChannelNode& root, int kind) {
  ChannelKeysList selection = GatherSelectedKeys(editor, root);
  std::vector<ChannelNode*> nodes;
  for (const ChannelKeys& record : selection)
    if (nodes.empty() || nodes.back() != record.node) nodes.push_back(record.node);
  for (ChannelNode* node : nodes) node->BeginEdit();
  for (const ChannelKeys& record : selection)
    for (const int f : record.frames) record.node->SetKeyKind(record.ref.sub, f, kind);
  for (ChannelNode* node : nodes) node->EndEdit();
}

// Counts a key group once per frame, through its leader: a key on three grouped channels adds 1.
// Kinds other than 0 and 1, such as -1 for no key, go uncounted.
SelectedKeyKinds CountSelectedKeyKinds(Gredit& editor, ChannelNode& root) {
  ChannelKeysList list = GatherSelectedKeys(editor, root);
  SpreadKeyGroups(list);
  KeepGroupLeaders(list);
  SelectedKeyKinds counts;
  const ChannelNode* begun = nullptr;
  for (const ChannelKeys& record : list) {
    // Reading needs only what BeginEdit takes from the scene; nothing is written, so no EndEdit follows.
    if (record.node != begun) record.node->BeginEdit(), begun = record.node;
    for (const int frame : record.frames) {
      const int kind = record.node->GetKeyKind(record.ref.sub, frame);
      counts.linear += kind == 1;
      counts.smooth += kind == 0;
    }
  }
  return counts;
}

// Shifts each selected key by the value that a vertical move of this many pixels stands for, and
// returns the records with their new values. Frames without a curve value aren't written and stay
// at 0 in the result.
ChannelKeysList NudgeSelectedKeyValues(Gredit& editor, ChannelNode& root, double pixels) {
  ChannelKeysList list;
  if (pixels == 0) return list;
  list = GatherSelectedKeys(editor, root);
  ForEachNodeGroup(list, [&](size_t first, size_t end) {
    ChannelNode& node = *list[first].node;
    for (size_t i = first; i < end; ++i) {
      list[i].values.assign(list[i].frames.size(), 0.0);
      list[i].kinds.assign(list[i].frames.size(), 0);
    }
    node.BeginEdit();
    CurveSet curves;
    WalkRuns(
        list, first, end, [&](int a, int b) { curves = node.GetCurves(a, b); },
        [&](ChannelKeys& record, size_t k) {
          const int sub = record.ref.sub, f = record.frames[k];
          const Curve* curve = FindCurve(curves, sub);
          if (!curve || !curve->HasValueAt(f)) return;
          const int unit = std::clamp(node.GetSubUnit(sub), 0, kUnitKindCount - 1);
          const UnitRange range = GetUnitRange(editor.scene, unit);
          // An editor sized down to its toolbox has no height to divide by.
          const double height = std::max(1, editor.clientH - editor.toolboxH);
          // With a range of 0 to 100, a scale of 1 and a height of 520, 10 pixels come to 1.04 *
          // 100 * 10 / 520 = 2.
          const double amount = 1.04 * (range.hi - range.lo) / editor.chan_scale[unit] * pixels / height;
          const int kind = node.GetKeyKind(sub, f);
          record.values[k] = curve->ValueAt(f) + amount;
          record.kinds[k] = kind;
          node.SetValue(sub, f, record.values[k]);
          // A selected frame without a key reads kind -1, "no key"; SetValue has just made a key there with the kind
          // of the key before it. Stamped with -1, that key would read as no key to every later kind test.
          if (kind >= 0) node.SetKeyKind(sub, f, kind);
        });
    node.EndEdit();
  });
  return list;
}

// Returns the number of channels handled, not of keys; a key group counts once, through its
// leader, and nodes without kChanExactify are skipped.
int ExactifySelectedKeys(Gredit& editor) {
  std::unique_ptr<ChannelRoot> root = editor.MakeRoot();
  ChannelKeysList selection = GatherSelectedKeys(editor, *root);
  SpreadKeyGroups(selection);
  KeepGroupLeaders(selection);
  int count = 0;
  for (const ChannelKeys& record : selection) {
    if (!record.node->HasFlags(kChanExactify)) continue;
    ++count;
    for (const int f : record.frames) record.node->Exactify(f);
  }
  return count;
}

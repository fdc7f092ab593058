/*
 * Implements the tree of channels that the graph editor shows, along with the unit and
 * offset-group tables it needs. Nodes make their children on first request through Child, which
 * calls the virtual MakeChild and links the result to its parent. View settings such as exposure,
 * drawing and colour live in scratch records of the scene, keyed by what GetSceneAddress answers,
 * while selected keys and the frame range stay in the node. Operations on a whole branch recurse
 * through Child, so they also build the nodes they visit.
 */
#include "ui/graph/channel_node.h"

#include <algorithm>
#include <ranges>

#include "core/os/assertion.h"
#include "core/prefs/prefs.h"
#include "scene/db/node.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/key_track.h"
#include "scene/items/scene_db.h"
#include "ui/graph/gredit.h"
#include "ui/graph/object_channels.h"
#include "ui/graph/scene_channels.h"
#include "ui/graph/tracker_channels.h"

// Both ends count: 10 to 12 gives three frames, and a last frame before the first gives an empty
// curve. Each mark starts as kNoValue, so a frame that the sampler skips isn't taken for a real 0.
void Curve::Reset(int first, int last) {
  firstFrame = first;
  const int count = std::max(0, last - first + 1);
  values.assign(count, 0.0);
  marks.assign(count, kNoValue);
}

const Curve* FindCurve(const CurveSet& curves, int sub) {
  for (const Curve& curve : curves)
    if (curve.sub == sub) return &curve;
  return nullptr;
}

// Kinds 5, 6 and 30 scale with the mean OBJ_WLDSZ of the objects, where an object without one
// counts as 1. With sizes 100 and 300 the mean is 200, so kind 6 spans -1 to 1 and kind 30 spans 0
// to 2.
UnitRange GetUnitRange(const MrvI& scene, int kind) {
  const auto worldSize = [&] {
    const int objects = Db(scene).CountOrZero(OBJECT);
    if (objects == 0) return 1.0;  // A scene without objects measures in units.
    double sum = 0;
    for (int o = 0; o < objects; ++o) sum += Db(scene).GetOr(1.0, OBJECT, o, OBJ_WLDSZ);
    return sum / objects;
  };
  switch (kind) {
    case 1: return {-1, 0, 1};
    case 2: return {-0.1, 0, 0.1};
    case 4: return {0, 0, 5};
    case 5: {
      const double w = worldSize();
      return {-w, 0, w};
    }
    case 6: {
      const double w = worldSize();
      return {-0.005 * w, 0, 0.005 * w};
    }
    case 7: return {-180, 0, 180};
    case 8:
    case 10: return {-2, 0, 2};
    case 9: return {0, 0, 90};
    case 11: return {0, 60, 120};
    case 12:
    case 28: return {-30, 0, 30};
    case 13: return {0.5, 1, 1.5};
    case 14: return {10, 50, 120};
    case 15:
    case 21: return {0, 1, 2};
    case 16:
    case 20: return {-180, 0, 180};
    case 18: return {0.25, 1, 4};
    case 19: return {-2, 0, 2};
    case 22: return {-20, 0, 20};
    case 23: return {0, 0, 0.5};
    case 24: return {-1, 0, 1};
    case 26: return {-6, 0, 6};
    case 27: return {0, 0, 200};
    case 29: return {-32, 0, 32};
    case 30: return {0, 0, 0.01 * worldSize()};
    case 32: return {-0.25, 0, 0.25};
    case 33: return {0, 0, 50};
    case 34: return {-100, 0, 100};
    case 35:
    case 36: return {0, 0, 0.25};
    case 37: return {-500, 0, 500};
    case 39: return {0, 0, 100};
    case 41: return {-0.5, 0, 0.5};
    case 42: return {-5, 0, 5};
    default: return {0, 0, 1};
  }
}

namespace {

/// The family of a unit kind; -1 is compatible with every kind.
int UnitFamily(int kind) {
  switch (kind) {
    case 1:
    case 2:
    case 24:
    case 25:
    case 26:
    case 32:
    case 35:
    case 36: return 1;
    case 5:
    case 6:
    case 14:
    case 30:
    case 31: return 2;
    case 7:
    case 8:
    case 9:
    case 10:
    case 16:
    case 19:
    case 20:
    case 22:
    case 37:
    case 42: return 3;
    case 12:
    case 28:
    case 38: return 4;
    case 4:
    case 39: return 5;
    case 0: return 6;
    case 11: return 7;
    case 23: return 8;
    case 41: return 9;
    default: return -1;
  }
}

/// The process-wide registry of offset groups: how many numbers were handed out, and each class slot's first number
/// (-1 until the class is first asked).
struct SubOffsetGroups {
  int handedOut = 0;
  // The 23 slots are just the starting size; SubOffsetGroup grows the list for a higher class
  // slot.
  std::vector<int> firstOfClass = std::vector<int>(23, -1);
};

SubOffsetGroups& Registry() {
  static SubOffsetGroups registry;
  return registry;
}

// Packs a record's key: letter in bits 16 to 23, code in bits 8 to 15, and a view or sub-channel
// in the low byte. Letter 0x78, code 2 and view 1 give 0x47780201. The code isn't masked, so it
// must stay within 0 to 255 or it would change the letter; the low part is masked, so 256 shares a
// key with 0.
constexpr int ScratchKind(int letter, int code, int low) {
  return 0x47000000 | letter << 16 | code << 8 | (low & 0xFF);
}
// One letter for each setting keeps records of the same node and view apart. Changing a letter
// would orphan the records already stored under it.
constexpr int kExposed = 0x78, kDrawn = 0x64, kIncluded = 0x69, kColour = 0x63;

Address ItemAddress(int cls, int item, int attr) { return Address(cls, item, attr); }

}  // namespace

// The relation isn't transitive, because a kind without a family matches everything: 12 goes with
// 18 and 18 goes with 7, yet 12 and 7 belong to families 4 and 3 and don't match.
bool UnitsCompatible(int from, int to) {
  const int a = UnitFamily(from), b = UnitFamily(to);
  return a < 0 || b < 0 || a == b;
}

// A scene without the setting reads as 0, so -1 stands for a stored value out of range.
int SceneAxisSetting(const MrvI& scene) {
  // The setting comes from the scene file: a value outside 0..2 hides what depends on it rather than stop the program.
  const int axes = Db(scene).GetOr(0, SCENE, SCENE_AXES);
  return axes >= 0 && axes <= 2 ? axes : -1;
}

// The track must exist before it takes a key, so a missing one is created first; an existing track
// keeps its other settings from Create's arguments.
void SetTrackKey(MrvI& scene, const Address& track, int frame, double value) {
  GenKeyTrack keys(Db(scene), track);
  if (!Db(scene).Has(track)) keys.Create(0.0, KEY_SMOOTH);
  keys.SetKey(frame, value);
}

// Both lists must be sorted ascending, as set_union requires. A frame found in both comes out
// once: {1, 5} and {5, 9} give {1, 5, 9}.
std::vector<int> UniteFrames(std::span<const int> a, std::span<const int> b) {
  std::vector<int> out;
  out.reserve(a.size() + b.size());
  std::ranges::set_union(a, b, std::back_inserter(out));
  return out;
}

// Reserves a block of subCount numbers the first time a class slot is asked for, and answers from
// that block afterwards. If the first class asks with 3 it holds 0 to 2, so sub 1 of the next
// class gets 4. The numbers depend on the order of first requests, and a different subCount later
// doesn't resize the block.
int SubOffsetGroup(int classSlot, int subCount, int sub) {
  SubOffsetGroups& registry = Registry();
  if (classSlot >= int(registry.firstOfClass.size())) registry.firstOfClass.resize(classSlot + 1, -1);
  // Taken after the resize, which may move the elements and leave an earlier reference dangling.
  int& first = registry.firstOfClass[classSlot];
  if (first < 0) {
    first = registry.handedOut;
    registry.handedOut += subCount;
  }
  return first + sub;
}

int OffsetGroupCount() { return Registry().handedOut; }

ChannelNode::ChannelNode(Gredit& owner) : owner(owner), scene(owner.scene) {}

ChannelNode::~ChannelNode() = default;

// The answer for a node with no place in the scene. The outputs are filled even though it returns
// false, because GetChannelRef copies them without looking at the result.
bool ChannelNode::GetSceneAddress(int& code, int& cls, int& item, int& attr) const {
  code = kCodePlain;
  cls = item = attr = -1;
  return false;
}

ChannelRef ChannelNode::GetChannelRef(int sub) const {
  ChannelRef ref;
  GetSceneAddress(ref.code, ref.cls, ref.item, ref.attr);
  ref.sub = sub;
  return ref;
}

// Makes the child on first request and returns the same node from then on. Growing the list moves
// just the owning pointers, so node addresses already handed out stay valid. When MakeChild gives
// null the slot stays empty and the next call tries again, so callers check for null.
ChannelNode* ChannelNode::Child(int i) {
  if (i < 0) return nullptr;
  if (i >= int(children.size())) children.resize(i + 1);
  if (!children[i]) {
    children[i] = MakeChild(i);
    if (children[i]) {
      children[i]->parent = this;
      children[i]->index = i;
    }
  }
  return children[i].get();
}

// Exposure is stored for the exact item and attribute, unlike the drawn and included bits. A node
// without an address reads as not exposed.
bool ChannelNode::IsExposed(int view) const {
  int code, cls, item, attr;
  if (!GetSceneAddress(code, cls, item, attr)) return false;
  return Db(scene).GetScratchValue(ScratchKind(kExposed, code, view), ItemAddress(cls, item, attr)) != 0;
}

void ChannelNode::SetExposed(int view, bool exposed) {
  int code, cls, item, attr;
  if (!GetSceneAddress(code, cls, item, attr)) return;
  Db(scene).SetScratchValue(ScratchKind(kExposed, code, view), exposed ? 1 : 0, ItemAddress(cls, item, attr));
}

// The record is keyed by class alone, so items of one class with the same code share their bits in
// a view. A node without an address gets all bits set, and so reads as drawn and included
// throughout.
uint32_t ChannelNode::ScratchWord(int letter, int view, uint32_t defaults) const {
  int code, cls, item, attr;
  if (!GetSceneAddress(code, cls, item, attr)) return ~0u;
  const NodeScratch* record = Db(scene).FindScratch(ScratchKind(letter, code, view), Address(cls));
  return record ? uint32_t(record->value) : defaults;
}

// The first change stores the whole word, defaults included: with defaults 0b111, turning sub 1
// off stores 0b101. From then on the defaults no longer count for that record. Sub-channels 32
// apart share a bit.
void ChannelNode::SetScratchBit(int letter, int view, int sub, bool on, uint32_t defaults) {
  int code, cls, item, attr;
  if (!GetSceneAddress(code, cls, item, attr)) return;
  uint32_t word = ScratchWord(letter, view, defaults);
  const uint32_t bit = 1u << (sub & 31);
  word = on ? word | bit : word & ~bit;
  Db(scene).SetScratchValue(ScratchKind(letter, code, view), int(word), Address(cls));
}

bool ChannelNode::IsSubDrawn(int view, int sub) const {
  return (ScratchWord(kDrawn, view, GetDrawnDefaults()) >> (sub & 31)) & 1;
}

void ChannelNode::SetSubDrawn(int view, int sub, bool drawn) {
  SetScratchBit(kDrawn, view, sub, drawn, GetDrawnDefaults());
}

bool ChannelNode::IsSubIncluded(int view, int sub) const {
  return (ScratchWord(kIncluded, view, GetIncludedDefaults()) >> (sub & 31)) & 1;
}

void ChannelNode::SetSubIncluded(int view, int sub, bool included) {
  SetScratchBit(kIncluded, view, sub, included, GetIncludedDefaults());
}

// A colour set for this very item wins; otherwise, or without an address, the user's preference
// for the sub-channel applies.
uint32_t ChannelNode::GetSubColor(int sub) const {
  int code, cls, item, attr;
  if (GetSceneAddress(code, cls, item, attr))
    if (const NodeScratch* record =
            Db(scene).FindScratch(ScratchKind(kColour, code, sub), ItemAddress(cls, item, attr)))
      return uint32_t(record->value);
  return PrefColor(UiColor(GetSubColorPref(sub)));
}

void ChannelNode::SetSubColor(int sub, uint32_t color) {
  int code, cls, item, attr;
  if (!GetSceneAddress(code, cls, item, attr)) return;
  Db(scene).SetScratchValue(ScratchKind(kColour, code, sub), int(color), ItemAddress(cls, item, attr));
}

namespace {

/// 1 all, -1 some, 0 none: over the node's own sub-channels and the children that count.
template <class Own, class Counted, class Recurse>
int TriState(ChannelNode& node, Own own, Counted counted, Recurse recurse) {
  int n = 0, d = 0;
  for (int s = 0; s < node.SubCount(); ++s) {
    if (!own.first(s)) continue;
    ++n;
    if (own.second(s)) ++d;
  }
  for (int i = 0; i < node.ChildCount(); ++i) {
    ChannelNode* child = node.Child(i);
    if (!child || !child->HasFlags(counted)) continue;
    const int r = recurse(*child);
    if (r != 0) ++d;
    // A partly set child adds 2 to the total but 1 to the set count, so the two can't come out
    // equal. One full and one partial child give n = 3 and d = 2, hence -1.
    n += r == -1 ? 2 : 1;
  }
  // Zero is tested first, so a node with nothing to count answers none rather than all.
  return d == 0 ? 0 : d == n ? 1 : -1;
}

}  // namespace

int ChannelNode::GetDrawnState(int view) {
  return TriState(*this, std::pair{[&](int s) { return IsSubListed(s); }, [&](int s) { return IsSubDrawn(view, s); }},
                  kChanDrawnState, [&](ChannelNode& child) { return child.GetDrawnState(view); });
}

void ChannelNode::SetAllDrawn(int view, bool drawn) {
  // Writes unlisted sub-channels too, although GetDrawnState counts just the listed ones.
  for (int s = 0; s < SubCount(); ++s) SetSubDrawn(view, s, drawn);
  for (int i = 0; i < ChildCount(); ++i)
    if (ChannelNode* child = Child(i); child && child->HasFlags(kChanDrawnState)) child->SetAllDrawn(view, drawn);
}

int ChannelNode::GetIncludedState(int view) {
  return TriState(*this,
                  std::pair{[&](int s) { return HasSubTrack(s); }, [&](int s) { return IsSubIncluded(view, s); }},
                  kChanIncludedState, [&](ChannelNode& child) { return child.GetIncludedState(view); });
}

// Touches the same sub-channels that GetIncludedState counts, those with a track, so the bits of
// the others keep their values.
void ChannelNode::SetAllIncluded(int view, bool included) {
  for (int s = 0; s < SubCount(); ++s)
    if (HasSubTrack(s)) SetSubIncluded(view, s, included);
  for (int i = 0; i < ChildCount(); ++i)
    if (ChannelNode* child = Child(i); child && child->HasFlags(kChanIncludedState))
      child->SetAllIncluded(view, included);
}

// No flag limits the recursion here, so it reaches and builds the entire branch below this node.
void ChannelNode::SetExposedAll(int view, bool exposed) {
  SetExposed(view, exposed);
  for (int i = 0; i < ChildCount(); ++i)
    if (ChannelNode* child = Child(i)) child->SetExposedAll(view, exposed);
}

void ChannelNode::ExposeSelected(int view, bool exposed) {
  // Stops the whole branch, not just this node, since the children are visited further down.
  if (HasFlags(kChanNoExposeSelected)) return;
  if (HasFlags(kChanSelectable) && IsSelected()) {
    SetExposed(view, exposed);
    // A node can be reached in the tree only through its ancestors, so exposing it exposes them as
    // well. Hiding it leaves them as they are, since they may hold other exposed nodes.
    if (exposed)
      for (ChannelNode* up = parent; up; up = up->parent) up->SetExposed(view, true);
  }
  for (int i = 0; i < ChildCount(); ++i)
    if (ChannelNode* child = Child(i)) child->ExposeSelected(view, exposed);
}

void ChannelNode::DeselectAll() {
  SetSelected(false, false);
  for (int i = 0; i < ChildCount(); ++i)
    if (ChannelNode* child = Child(i)) child->DeselectAll();
}

// A sub-channel whose selection was never set gives the same empty list as one set to no frames.
std::vector<int> ChannelNode::GetSelectedKeys(int sub) const {
  if (sub < 0 || sub >= int(selectedKeys.size()) || !selectedKeys[sub]) return {};
  return *selectedKeys[sub];
}

// Replaces the earlier selection rather than adding to it; a negative sub is ignored.
void ChannelNode::SetSelectedKeys(int sub, std::span<const int> frames) {
  if (sub < 0) return;
  if (sub >= int(selectedKeys.size())) selectedKeys.resize(sub + 1);
  selectedKeys[sub].emplace(frames.begin(), frames.end());
}

void ChannelNode::GetFrameRange(int& first, int& last) {
  // A negative rangeFirst means the range hasn't been read yet. Once filled, it is reused without
  // looking at the shots again, so a later change of a shot shows up here after rangeFirst is made
  // negative.
  if (rangeFirst < 0) {
    const int shot = GetShotIndex();
    if (shot >= 0 && shot < Db(scene).CountOrZero(SHOT)) {
      rangeFirst = Db(scene).Get<int>(SHOT, shot, SHOT_START);
      rangeLast = Db(scene).Get<int>(SHOT, shot, SHOT_END);
    } else {
      // Without a valid shot the range runs from 0 to the latest shot end: ends of 120 and 300
      // give 0 to 300. A scene without shots gives 0 to 0.
      rangeFirst = 0;
      rangeLast = 0;
      for (int s = 0; s < Db(scene).CountOrZero(SHOT); ++s)
        rangeLast = std::max(rangeLast, Db(scene).Get<int>(SHOT, s, SHOT_END));
    }
  }
  first = rangeFirst;
  last = rangeLast;
}

bool ChannelNode::IsFrameInRange(int frame) {
  int first, last;
  GetFrameRange(first, last);
  return first <= frame && frame <= last;
}

FrameListSet ChannelNode::GetKeyFrames(int first, int last) {
  FrameListSet out(SubCount());
  // Sampling can be dear (a fork counts all its trackers), so a node without track rows asks for no curves.
  bool anyTrack = false;
  for (int s = 0; s < SubCount() && !anyTrack; ++s) anyTrack = HasSubTrack(s);
  if (!anyTrack) return out;
  for (const Curve& curve : GetCurves(first, last)) {
    // The result is indexed by sub-channel, so a curve outside SubCount has no slot and one
    // without a track row is left out.
    if (curve.sub < 0 || curve.sub >= int(out.size()) || !HasSubTrack(curve.sub)) continue;
    std::vector<int> frames;
    // Marks count from the curve's own first frame: with firstFrame 10, keys at positions 0 and 4
    // become frames 10 and 14.
    for (int j = 0; j < curve.FrameCount(); ++j)
      if (curve.marks[j] == kKey) frames.push_back(curve.firstFrame + j);
    // A slot without keys stays as it was built, so callers can tell it from one with frames.
    if (!frames.empty()) out[curve.sub] = std::move(frames);
  }
  return out;
}

// Gives one colour per frame with both ends included, so entry i belongs to frame first + i; a
// reversed range gives an empty list.
std::vector<int> ChannelNode::GetStatusColors(int first, int last) const {
  std::vector<int> colors;
  for (int f = first; f <= last; ++f) colors.push_back(GetStatusColorAt(f));
  return colors;
}

// Unlisted sub-channels are passed over even when the name matches, and the first listed match
// wins.
int FindSubByName(const ChannelNode& node, const std::string& name) {
  for (int s = 0; s < node.SubCount(); ++s)
    if (node.IsSubListed(s) && node.GetSubName(s) == name) return s;
  return -1;
}

// The boolean result matters as well as the code: a child without an address still fills in
// kCodePlain and would otherwise match a search for it. Children are built along the way up to the
// first match.
ChannelNode* FindChildByCode(ChannelNode& node, int code) {
  for (int i = 0; i < node.ChildCount(); ++i) {
    ChannelNode* child = node.Child(i);
    int c, cls, item, attr;
    if (child && child->GetSceneAddress(c, cls, item, attr) && c == code) return child;
  }
  return nullptr;
}

ChannelRoot::ChannelRoot(Gredit& owner, int sortOrder, bool onlySelected)
    : ChannelNode(owner), sortOrder(sortOrder), onlySelected(onlySelected) {}

// A kind not named here gives null, which Child passes on to its caller.
std::unique_ptr<ChannelNode> ChannelRoot::MakeChild(int i) {
  switch (i) {
    case kRootShots:
    case kRootObjects:
    case kRootPhases:
    case kRootLights:
    case kRootMeshes: return std::make_unique<ChannelFork>(owner, RootChild(i));
    case kRootActiveTrackers: return std::make_unique<ActTrackerFork>(owner, sortOrder, onlySelected);
    case kRootStereo: return MakeStereoFork(owner);
    default: return nullptr;
  }
}

namespace {

// Must cover each kind that ChannelRoot::MakeChild turns into a ChannelFork. A kind left at -1
// would trip the assertion in GetSceneAddress and show no children.
int ForkClass(RootChild type) {
  switch (type) {
    case kRootShots: return SHOT;
    case kRootObjects: return OBJECT;
    case kRootPhases: return PHASE;
    case kRootLights: return LITE;
    case kRootMeshes: return MESH;
    default: return -1;
  }
}

}  // namespace

std::string ChannelFork::GetName() const {
  switch (type_) {
    case kRootShots: return "Shots";
    case kRootObjects: return "Cameras & Objects";
    case kRootPhases: return "Phases";
    case kRootLights: return "Lights";
    case kRootMeshes: return "Meshes";
    default: return "???";
  }
}

// Item and attribute stay -1 because the fork stands for a whole class, so its exposure is stored
// once per class.
bool ChannelFork::GetSceneAddress(int& code, int& cls, int& item, int& attr) const {
  code = kCodePlain;
  cls = ForkClass(type_);
  item = attr = -1;
  // The root makes forks only of the kinds that list a class of the scene.
  MV_ASSERT(cls >= 0);
  return true;
}

// Counted from the scene at each call, so items added later get their nodes when they are next
// asked for.
int ChannelFork::ChildCount() const {
  const int cls = ForkClass(type_);
  return cls < 0 ? 0 : Db(scene).CountOrZero(cls);
}

std::unique_ptr<ChannelNode> ChannelFork::MakeChild(int i) {
  switch (type_) {
    case kRootShots: {
      // The shot's camera is the first object that belongs to the shot and is its own parent:
      // object 2 with shot 1 and parent 2 serves shot 1. It stays -1 when there is none, and
      // MakeShotChannel is called all the same.
      int camera = -1;
      for (int o = 0; o < Db(scene).CountOrZero(OBJECT) && camera < 0; ++o)
        if (Db(scene).Get<int>(OBJECT, o, OBJ_SHOT) == i && Db(scene).Get<int>(OBJECT, o, OBJ_PARENT) == o) camera = o;
      return MakeShotChannel(owner, i, camera);
    }
    // The last argument tells a camera from a moving object by the same test, an object that is
    // its own parent.
    case kRootObjects: return std::make_unique<ChannelObject>(owner, i, Db(scene).Get<int>(OBJECT, i, OBJ_PARENT) == i);
    case kRootPhases: return MakePhaseChannel(owner, i);
    case kRootLights: return MakeLightChannel(owner, i);
    case kRootMeshes: return MakeMeshChannel(owner, i);
    default: return nullptr;
  }
}

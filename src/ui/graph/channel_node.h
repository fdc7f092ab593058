// The graph editor's tree of channels: everything in a scene that varies over frames, as nodes with sub-channels.
//
// A window builds a tree for one paint, hit test or command and deletes it afterwards. Nodes cache only facts of
// their construction; every value is read from and written to the scene through the node's scene address. Each
// window keeps its own tree state (exposed, drawn, included) as scratch records of the scene, keyed by its view index,
// so that the state survives the rebuilds. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "scene/db/address.h"

class MrvI;
class Gredit;

/// Names a channel independently of any tree: the scene item behind a node, the node's sub-node code and the
/// sub-channel. Class, item and attribute are -1 where unused; code 255 is a plain node.
struct ChannelRef {
  int cls = -1, item = -1, attr = -1, code = 255, sub = 0;
  bool operator==(const ChannelRef&) const = default;
  auto operator<=>(const ChannelRef&) const = default;
};

/// What a frame of a sampled curve holds.
enum CurveMark : unsigned char { kNoValue = 0, kValue = 1, kKey = 2 };

/// The samples of one sub-channel over consecutive frames from `firstFrame`.
struct Curve {
  int serial = -1;  ///< The node's number in the tree.
  int sub = 0;
  int firstFrame = 0;
  std::string identifier;  ///< Names the sub-channel within its class, such as "trkupos".
  uint32_t color = 0;      ///< 0x00BBGGRR.
  // Kept in double precision: the error curves are compared with the solver's own figures.
  std::vector<double> values;
  std::vector<unsigned char> marks;  ///< CurveMark, one for each value.

  int FrameCount() const { return static_cast<int>(values.size()); }
  int LastFrame() const { return firstFrame + FrameCount() - 1; }
  bool Covers(int frame) const { return frame >= firstFrame && frame <= LastFrame(); }
  bool HasValueAt(int frame) const { return Covers(frame) && marks[frame - firstFrame] != kNoValue; }
  double ValueAt(int frame) const { return values[frame - firstFrame]; }
  /// Sizes the arrays for frames first..last (none when last < first), all without value.
  void Reset(int first, int last);
  void Set(int frame, double value, CurveMark mark) {
    values[frame - firstFrame] = value;
    marks[frame - firstFrame] = mark;
  }
};

/// Curves in ascending sub-channel order.
using CurveSet = std::vector<Curve>;
const Curve* FindCurve(const CurveSet& curves, int sub);

/// Frames of each sub-channel, ascending; indexed by sub-channel, unset where a sub-channel has none.
using FrameListSet = std::vector<std::optional<std::vector<int>>>;

// Capability bits of GetFlags.
inline constexpr uint32_t kChanColor = 0x1, kChanSelectable = 0x2, kChanEnable = 0x4, kChanVisible = 0x8,
                          kChanLock = 0x10, kChanDrawnState = 0x20, kChanExactify = 0x40, kChanAlwaysShown = 0x1000,
                          kChanNoExposeSelected = 0x2000, kChanIncludedState = 0x4000, kChanContainer = 0x8000,
                          kChanStatusRow = 0x10000;

/// Sub-node codes of channel references.
inline constexpr int kCodePlain = 255, kCodeActiveTrackers = 254, kCodeCorners = 128, kCodePose = 129,
                     kCodeCrosshairs = 130;

/// The nominal range of a unit kind (0 to 42): low, reference and high value.
struct UnitRange {
  double lo = 0, ref = 0, hi = 1;
  /// Where the reference lies in the range, 0 to 1.
  double RefPos() const { return (ref - lo) / (hi - lo); }
};
inline constexpr int kUnitKindCount = 43;
/// Kinds 5, 6 and 30 scale with the scene's mean object world size.
UnitRange GetUnitRange(const MrvI& scene, int kind);
/// Whether keys of a channel of kind `from` may be pasted into one of kind `to`.
bool UnitsCompatible(int from, int to);
/// The scene's axis setting (0 Z up, 1 and 2 Y up), or -1 for a value that no setting names, whose positions are
/// then not shown.
int SceneAxisSetting(const MrvI& scene);

/// Keys an animated value, making its track first when the item has none yet.
void SetTrackKey(MrvI& scene, const Address& track, int frame, double value);
/// The ascending union of two ascending frame lists.
std::vector<int> UniteFrames(std::span<const int> a, std::span<const int> b);

/// Every channel class has a slot of the process-wide registry of offset groups; the first time a class is asked it
/// takes a block of numbers, one for each of its sub-channels, which it keeps for the run of the program.
int SubOffsetGroup(int classSlot, int subCount, int sub);
/// How many offset groups have been handed out.
int OffsetGroupCount();

class ChannelNode {
 public:
  explicit ChannelNode(Gredit& owner);
  virtual ~ChannelNode();
  ChannelNode(const ChannelNode&) = delete;
  ChannelNode& operator=(const ChannelNode&) = delete;

  Gredit& owner;
  MrvI& scene;
  ChannelNode* parent = nullptr;
  int index = 0;     ///< Position among the parent's children.
  int serial = -1;   ///< Number in the visible tree, given by the editor.
  int firstRow = 0;  ///< First list row.
  int endRow = 0;    ///< Row after the node's last row.
  uint32_t dirtySubs = 0;

  // Naming.
  virtual std::string GetName() const = 0;
  /// Renames the scene item behind the node; false when the node can't be renamed. An empty optional asks only.
  virtual bool SetName(const std::optional<std::string>& /*text*/) { return false; }
  /// Sub-nodes prefix their parent's path name and "/".
  virtual std::string GetPathName() const { return GetName(); }
  /// A short status text shown after the name.
  virtual std::string GetTags() const { return {}; }
  virtual bool DeleteItem() { return false; }

  // The row's state icons.
  bool HasFlags(uint32_t mask) const { return (GetFlags() & mask) != 0; }
  virtual uint32_t GetFlags() const { return 0; }
  virtual uint32_t GetColor() const { return 0; }
  virtual void SetColor(uint32_t /*color*/) {}
  virtual bool IsSelected() const { return false; }
  virtual void SetSelected(bool /*select*/, bool /*keepOthers*/) {}
  virtual bool IsEnabled(int /*frame*/) const { return false; }
  virtual void SetEnabled(int /*frame*/, bool /*enable*/) {}
  virtual bool IsVisible() const { return false; }
  virtual void SetVisible(bool /*visible*/) {}
  virtual bool IsLocked() const { return false; }
  virtual void SetLocked(bool /*locked*/) {}
  /// 1 all, -1 some, 0 none of the node's curves drawn in the view.
  virtual int GetDrawnState(int view);
  virtual void SetAllDrawn(int view, bool drawn);
  virtual void Exactify(int /*frame*/) {}
  virtual void DeselectAll();

  /// The scene node that holds the node's state, with the sub-node code; false when the node has none.
  virtual bool GetSceneAddress(int& code, int& cls, int& item, int& attr) const;
  ChannelRef GetChannelRef(int sub) const;

  // Children, made when first asked for and owned by the node.
  bool IsLeaf() const { return ChildCount() == 0; }
  virtual int ChildCount() const { return 0; }
  /// Null where the node has no child at that position.
  ChannelNode* Child(int i);
  virtual bool IsExposed(int view) const;
  virtual void SetExposed(int view, bool exposed);
  void SetExposedAll(int view, bool exposed);
  void ExposeSelected(int view, bool exposed);
  virtual int TrackerIndex() const { return -1; }
  virtual int ChildOfTracker(int /*tracker*/) const { return -1; }
  virtual int GetMeshId() const { return -1; }

  // Sub-channels.
  virtual int SubCount() const { return 0; }
  virtual std::string GetSubName(int /*sub*/) const { return "???"; }
  virtual bool IsSubListed(int /*sub*/) const { return true; }
  /// The first sub-channel of the key group that sub belongs to, -1 when ungrouped.
  virtual int GetSubKeyGroup(int /*sub*/) const { return -1; }
  virtual uint32_t GetSubColor(int sub) const;
  virtual void SetSubColor(int sub, uint32_t color);
  /// Samples the sub-channels the node has at present over first..last within its frame range.
  virtual CurveSet GetCurves(int /*first*/, int /*last*/) { return {}; }
  virtual bool IsSubDrawn(int view, int sub) const;
  virtual void SetSubDrawn(int view, int sub, bool drawn);
  virtual uint32_t GetDrawnDefaults() const { return ~0u; }
  virtual bool HasSubZoom(int /*sub*/) const { return true; }
  /// The node and sub-channel whose keys an edit of sub really changes (a velocity is edited through its position).
  virtual ChannelNode* ResolveSub(int sub, int& resolved) {
    resolved = sub;
    return this;
  }
  /// Repairs a one-frame glitch; false when the class leaves it to the editor.
  virtual bool Deglitch(int /*sub*/, int /*frame*/) { return false; }
  virtual int GetSubUnit(int /*sub*/) const { return 0; }
  virtual int GetSubOffsetGroup(int /*sub*/) const { return 0; }
  /// The colour preference number of the sub-channel's default colour.
  virtual int GetSubColorPref(int /*sub*/) const { return 129; }
  std::vector<int> GetSelectedKeys(int sub) const;
  void SetSelectedKeys(int sub, std::span<const int> frames);
  /// The shot whose frame range the node spans; -1 for all shots.
  virtual int GetShotIndex() const { return -1; }
  virtual void GetFrameRange(int& first, int& last);
  bool IsFrameInRange(int frame);

  // Edits, in batches: BeginEdit on every node involved, any number of value, kind and key deletions, then EndEdit.
  virtual void BeginEdit() {}
  virtual void SetValue(int /*sub*/, int /*frame*/, double /*value*/) {}
  /// 0 smooth, 1 linear, -1 no key at the frame.
  virtual int GetKeyKind(int /*sub*/, int /*frame*/) { return -1; }
  virtual void SetKeyKind(int /*sub*/, int /*frame*/, int /*kind*/) {}
  virtual void DeleteKey(int /*sub*/, int /*frame*/) {}
  virtual void EndEdit() { dirtySubs = 0; }

  // Tracks mode.
  /// The sub-channel whose keys the node's own row shows; -1 none.
  virtual int GetSummarySub() const { return -1; }
  /// Colour preference of the node's status at the frame; -1 none.
  virtual int GetStatusColorAt(int /*frame*/) const { return -1; }
  /// GetStatusColorAt for each frame of first..last, which a class may read faster all at once.
  virtual std::vector<int> GetStatusColors(int first, int last) const;
  virtual int GetRowState() const { return 0; }
  virtual int GetIncludedState(int view);
  virtual void SetAllIncluded(int view, bool included);
  virtual bool IsSubIncluded(int view, int sub) const;
  virtual void SetSubIncluded(int view, int sub, bool included);
  virtual uint32_t GetIncludedDefaults() const { return ~0u; }
  virtual std::string GetSubTrackName(int sub) const { return GetSubName(sub); }
  virtual bool HasSubTrack(int sub) const { return IsSubListed(sub); }
  virtual bool IsToggleSub(int /*sub*/) const { return false; }
  virtual bool IsOnAt(int /*sub*/, int /*frame*/) const { return false; }
  /// The key frames of each tracks-mode sub-channel within first..last.
  virtual FrameListSet GetKeyFrames(int first, int last);

 protected:
  /// Called by Child only.
  virtual std::unique_ptr<ChannelNode> MakeChild(int /*i*/) { return nullptr; }
  /// ResolveSub of a node whose keys, when `throughSibling`, are its parent's child at `sibling` (a velocity's are its
  /// path's): that child, or this node where it has none; the sub-channel stays.
  ChannelNode* ResolveThroughSibling(bool throughSibling, int sibling, int sub, int& resolved) {
    resolved = sub;
    if (throughSibling && parent)
      if (ChannelNode* holder = parent->Child(sibling)) return holder;
    return this;
  }
  int rangeFirst = -1, rangeLast = -1;

 private:
  uint32_t ScratchWord(int letter, int view, uint32_t defaults) const;
  void SetScratchBit(int letter, int view, int sub, bool on, uint32_t defaults);

  std::vector<std::unique_ptr<ChannelNode>> children;
  std::vector<std::optional<std::vector<int>>> selectedKeys;
};

/// The first sub-channel listed under that exact name; -1 when none.
int FindSubByName(const ChannelNode& node, const std::string& name);
/// The first child whose scene address carries the code.
ChannelNode* FindChildByCode(ChannelNode& node, int code);

/// Children of the root, in order.
enum RootChild : int {
  kRootShots,
  kRootObjects,
  kRootStereo,
  kRootPhases,
  kRootActiveTrackers,
  kRootLights,
  kRootMeshes,
  kRootChildCount
};

/// The root of every tree, "Scene". It carries the window's tracker order and only-selected switch.
class ChannelRoot final : public ChannelNode {
 public:
  ChannelRoot(Gredit& owner, int sortOrder, bool onlySelected);
  std::string GetName() const override { return "Scene"; }
  uint32_t GetFlags() const override { return kChanContainer; }
  bool IsExposed(int) const override { return true; }
  void SetExposed(int, bool) override {}
  int ChildCount() const override { return kRootChildCount; }

  const int sortOrder;
  const bool onlySelected;

 protected:
  std::unique_ptr<ChannelNode> MakeChild(int i) override;
};

/// A fork of one scene class: "Shots", "Cameras & Objects", "Phases", "Lights", "Meshes".
class ChannelFork final : public ChannelNode {
 public:
  ChannelFork(Gredit& owner, RootChild type) : ChannelNode(owner), type_(type) {}
  std::string GetName() const override;
  uint32_t GetFlags() const override { return kChanContainer; }
  bool GetSceneAddress(int& code, int& cls, int& item, int& attr) const override;
  int ChildCount() const override;

 protected:
  std::unique_ptr<ChannelNode> MakeChild(int i) override;

 private:
  RootChild type_;
};

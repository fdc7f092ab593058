// Key lists: the unit of work of every key tool, command, the approximation and the clipboard. A record holds one
// sub-channel's ascending frames and, once sampled, the value and key kind at each. Records of one node are adjacent
// and in ascending sub order. A list never outlives the tree whose nodes it points to.
//
// The selection of keys lives in the scene (so it is undone with the edit that changed it and saved with the
// project); every fresh tree gets a copy in its nodes.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "scene/items/scene_access.h"
#include "ui/graph/channel_node.h"

class Gredit;
struct CurveHit;

struct ChannelKeys {
  ChannelNode* node = nullptr;
  ChannelRef ref;
  std::vector<int> frames;     ///< Strictly ascending.
  std::vector<double> values;  ///< Empty until sampled.
  std::vector<int> kinds;      ///< 0 smooth, 1 linear, -1 no key; empty until sampled.
};
using ChannelKeysList = std::vector<ChannelKeys>;

// Mouse key-state bits that the selection rules read.
inline constexpr unsigned kKeyShift = 4, kKeyControl = 8;

/// The scene keeps a key selection under an address that ends at its first unused word, so an unused word before a
/// used one is stored as INT32_MAX, and a plain node's code as unused.
KeyChannel ToKeyChannel(const ChannelRef& ref);
ChannelRef ToChannelRef(const KeyChannel& channel);

/// The node that shows the referenced channel, or null.
ChannelNode* FindChannelNode(Gredit& editor, ChannelNode& root, const ChannelRef& ref);
/// Copies the scene's key selection into the tree's nodes.
void ApplyStoredKeySelection(Gredit& editor, ChannelNode& root);
/// The key selection as a list; values and kinds stay empty.
ChannelKeysList GatherSelectedKeys(Gredit& editor, ChannelNode& root);
/// Replaces, adds to (Shift) or removes from (Control) the scene's key selection. With `click`, pressing on a key that
/// is already selected keeps the rest of the selection.
void SelectKeys(Gredit& editor, const ChannelKeysList& list, unsigned keyState, bool click);
void ClearSelectedKeys(MrvI& scene);
/// Every member of each touched key group gets the union of the group's frames.
void SpreadKeyGroups(ChannelKeysList& list);
/// Keeps only the records of ungrouped sub-channels and of group leaders.
void KeepGroupLeaders(ChannelKeysList& list);
/// The frames that deleting the list would take from the other members of the same key groups.
ChannelKeysList CollectGroupMates(const ChannelKeysList& list);
void MergeFrames(ChannelKeys& record, std::span<const int> frames);

// Edits, inside the caller's transaction.

/// Fills values and kinds from the channels.
void SampleKeys(ChannelKeysList& list);
void WriteKeys(ChannelKeysList& list);
void DeleteKeys(ChannelKeysList& list);
/// With `wholeGroups` a key selected in one member of a group removes the keys of all members at that frame;
/// without, the other members keep a key with their previous value.
void DeleteSelectedKeys(Gredit& editor, ChannelNode& root, bool wholeGroups);
void SetSelectedKeyKind(Gredit& editor, ChannelNode& root, int kind);
/// Of the selected keys, with their key groups spread and each group counted once through its leader.
struct SelectedKeyKinds {
  int linear = 0, smooth = 0;
};
SelectedKeyKinds CountSelectedKeyKinds(Gredit& editor, ChannelNode& root);
/// Moves the selected keys' values by a vertical distance in pixels, each channel in its own display scale.
ChannelKeysList NudgeSelectedKeyValues(Gredit& editor, ChannelNode& root, double pixels);
void AddKeysAtHits(Gredit& editor, std::vector<CurveHit> hits);
void DeglitchAtHits(Gredit& editor, std::vector<CurveHit> hits);
/// The number of records handled.
int ExactifySelectedKeys(Gredit& editor);
/// The text for the status line; none when it would be longer than 128 characters.
std::optional<std::string> KeyStatusText(const ChannelKeysList& list);
void ShowKeyStatus(Gredit& editor, const ChannelKeysList& list);

// Approximation: thins the keys between the first and last selected key of each group to at most `stopCount` keys
// whose natural cubic spline stays within `errorLimit` thousandths of the channel's nominal range. Appends one entry a
// group to `report`.
void ApproximateKeys(Gredit& editor, int stopCount, std::string& report, double errorLimit);

// The key clipboard: a "ClipboardKeys" tree in the scene's XML clipboard.
void CopyKeys(Gredit& editor, ChannelNode& root, bool cut);
/// Whether the clipboard can be pasted onto the node (sub < 0) or its sub-channel; with `doIt` the keys are written.
bool PasteKeys(Gredit& editor, ChannelNode& target, int sub, bool doIt);

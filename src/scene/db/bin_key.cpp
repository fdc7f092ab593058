/*
 * Reads and edits on/off states held as keys sorted by frame. Two binary searches turn a frame
 * into list positions, and both the state lookup and the edits are built on those positions, so
 * every write must leave the keys in frame order. The direction changes which neighbour decides a
 * state: the key before the frame going forward, the key after it going backward.
 */
#include "scene/db/bin_key.h"

#include <algorithm>
#include <vector>

#include "scene/db/scene.h"
#include "scene/db/scene_check.h"

namespace {

int FirstAtOrAfter(std::span<const EnableKey> keys, int frame) {
  return static_cast<int>(std::ranges::lower_bound(keys, frame, {}, &EnableKey::Frame) - keys.begin());
}

// With keys at 10, 20 and 30, frame 20 gives 2 here and 1 from FirstAtOrAfter; the results differ
// only when a key lies exactly at the frame.
int FirstAfter(std::span<const EnableKey> keys, int frame) {
  return static_cast<int>(std::ranges::upper_bound(keys, frame, {}, &EnableKey::Frame) - keys.begin());
}

// Callers pass -1 or the key count unchecked, and both mean off.
bool IsKeyOn(std::span<const EnableKey> keys, int index) {
  return index >= 0 && index < std::ssize(keys) && keys[index].IsOn();
}

}  // namespace

bool IsOnAt(std::span<const EnableKey> keys, int frame, bool backward) {
  return IsKeyOn(keys, backward ? FirstAtOrAfter(keys, frame) : FirstAfter(keys, frame) - 1);
}

std::span<const EnableKey> BinKey::Keys() const { return scene_.List<EnableKey>(list_); }

void BinKey::SetKey(int frame, bool on, bool backward) {
  SceneCheck(frame >= 0, "frm >= 0", list_);
  const auto keys = Keys();
  const int at = FirstAtOrAfter(keys, frame), after = FirstAfter(keys, frame);
  const bool exists = after > at;
  // The state the frame would have without a key of its own, so a key is needed only where this
  // differs from the wanted state.
  const bool inherited = IsKeyOn(keys, backward ? after : at - 1);
  // Forward, with a single on key at 10, turning frame 15 on adds nothing, and turning frame 10
  // off deletes the key.
  if (inherited == on) {
    if (exists) scene_.Delete(1, list_, at);
  } else if (!exists || keys[at].IsOn() != on) {
    if (!exists) scene_.Insert(1, list_, at);
    scene_.Put(EnableKey::Make(frame, on), list_, at);
  }
}

bool BinKey::DeleteKeys(int frame, int flags, bool backward) {
  const auto keys = Keys();
  const bool all = flags & kDeleteAllKeys, onward = flags & kDeleteKeysOnward;
  // The range is half-open. With keys at 10, 20 and 30 and frame 20, a plain delete takes [1, 2),
  // onward takes [1, 3) forward and [0, 2) backward.
  const int first = all || (onward && backward) ? 0 : FirstAtOrAfter(keys, frame);
  const int end = all || (onward && !backward) ? static_cast<int>(keys.size()) : FirstAfter(keys, frame);
  if (end > first) scene_.Delete(end - first, list_, first);
  return all || onward || end > first;
}

void BinKey::Reverse(bool toBackward, int boundaryFrame, int edgeFrame) {
  const auto old = Keys();
  if (old.empty()) return;
  std::vector<EnableKey> keys(old.begin(), old.end());
  // Read before the edge key is dropped, which may be the only key.
  const bool openEndOn = (toBackward ? keys.back() : keys.front()).IsOn();
  const EnableKey onAtEdge = EnableKey::Make(edgeFrame, true);
  if (toBackward && (keys.front().Frame() == 0 || keys.front() == onAtEdge)) {
    keys.erase(keys.begin());
  } else if (!toBackward && keys.back() == onAtEdge) {
    keys.pop_back();
  }
  // A forward on key at 20 leaves the frames up to 19 off, so it becomes a backward off key at 19.
  for (EnableKey& key : keys) key = EnableKey::Make(key.Frame() + (toBackward ? -1 : 1), !key.IsOn());
  scene_.PutList(keys, list_);
  if (boundaryFrame >= 0 && openEndOn) SetKey(boundaryFrame, true, toBackward);
}

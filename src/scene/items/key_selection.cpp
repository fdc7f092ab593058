// A record is five integers for the channel, then the frames. A negative value -e continues the frame before it up to
// e - 1, so that a whole selected range costs two values.

#include <algorithm>
#include <array>
#include <ranges>
#include "scene/items/attributes/scene.h"
#include "scene/items/mrvi.h"

namespace {

// Four levels of address, then the channel number.
constexpr int kChannelWords = 5;

/// Whatever follows the end of the address is -1, and so takes no part in the order.
std::array<int, kChannelWords> ChannelWords(const KeyChannel& key) {
  std::array<int, kChannelWords> words = {-1, -1, -1, -1, key.channel};
  // Stops at the first negative level: address {3, 7, -1, 9} with channel 2 gives {3, 7, -1, -1,
  // 2}.
  for (int level = 0; level < kChannelWords - 1 && key.address[level] >= 0; ++level) words[level] = key.address[level];
  return words;
}

KeyChannel ChannelOf(std::span<const int> record) {
  if (record.size() < kChannelWords) return {};
  return {{record[0], record[1], record[2], record[3]}, record[4]};
}

}  // namespace

// Relies on the records being sorted by their channel words. Without a match the result is empty,
// and `position` is the slot where a record for the channel belongs.
std::vector<int> SceneAccess::FindKeySel(const KeyChannel& channel, int* position) const {
  const auto wordsAt = [&](int slot) {
    return ChannelWords(ChannelOf(self().Array<int>(DT_KEYSEL, SCENE, SCENE_KEYSEL, slot)));
  };
  const auto slots = std::views::iota(0, self().Count(SCENE, SCENE_KEYSEL));
  const auto found = std::ranges::lower_bound(slots, ChannelWords(channel), {}, wordsAt);
  if (position) *position = static_cast<int>(found - slots.begin());
  if (found == slots.end() || wordsAt(*found) != ChannelWords(channel)) return {};
  return GetKeySel(*found).frames;
}

KeySelection SceneAccess::GetKeySel(int slot) const {
  const auto record = self().Array<int>(DT_KEYSEL, SCENE, SCENE_KEYSEL, slot);
  KeySelection selection{ChannelOf(record)};
  std::vector<int>& frames = selection.frames;
  for (const int word : record | std::views::drop(kChannelWords)) {
    // After 10, the word -13 adds 11 and 12, as -(-13 + 1) is 12. A negative word with no frame
    // before it is ignored.
    if (word >= 0) frames.push_back(word);
    while (word < 0 && !frames.empty() && frames.back() < -(word + 1)) frames.push_back(frames.back() + 1);
  }
  return selection;
}

// Expects ascending frames without repeats, none negative, since a negative one would read back as
// the end of a range. Frames 10, 11, 12, 20 become 10, -13, 20. The slot must already suit the
// channel's place in the order.
void SceneAccess::PutKeySel(int slot, const KeyChannel& channel, std::span<const int> frames) {
  const auto words = ChannelWords(channel);
  std::vector<int> record(words.begin(), words.end());
  for (size_t first = 0, end; first < frames.size(); first = end) {
    for (end = first + 1; end < frames.size() && frames[end] == frames[end - 1] + 1;) ++end;
    record.push_back(frames[first]);
    if (end - first > 1) record.push_back(-frames[end - 1] - 1);
  }
  self().PutArray(DT_KEYSEL, record, SCENE, SCENE_KEYSEL, slot);
}

// Both set operations need `frames` sorted, as the stored frames are.
void SceneAccess::ChangeKeySel(const KeyChannel& channel, std::span<const int> frames, bool add) {
  int slot;
  const std::vector<int> before = FindKeySel(channel, &slot);
  std::vector<int> after;
  if (add)
    std::ranges::set_union(before, frames, std::back_inserter(after));
  else
    std::ranges::set_difference(before, frames, std::back_inserter(after));
  // Also covers removing from a channel that has no record, so the deletion below can't hit the
  // record of another channel.
  if (after == before) return;
  if (after.empty()) return self().Delete(1, SCENE, SCENE_KEYSEL, slot);
  // A new record opens at the slot found by the search, which keeps the records sorted.
  if (before.empty()) self().Insert(1, SCENE, SCENE_KEYSEL, slot);
  PutKeySel(slot, channel, after);
}

void SceneAccess::ClearKeySels() { self().Clear(SCENE, SCENE_KEYSEL); }

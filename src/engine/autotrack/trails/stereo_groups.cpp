/*
 * Joins the trails of two eyes into groups that hold trails of both. Each blip link across the
 * pair votes for the left and right trail it connects, and GroupStereoTrails merges groups
 * greedily from the most votes down, as long as no two trails of one eye share a frame. The groups
 * point into the trail lists of the two states, so those lists must stay unchanged while the
 * groups are in use.
 */
#include <algorithm>
#include <cmath>
#include <map>

#include "engine/autotrack/trails/peel_state.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/scene_db.h"

namespace {

using Members = std::vector<const PeelTrail*>;

struct StereoMatch {
  std::array<int, 2> trails;
  int votes;
};

/// For each frame and blip, the trail that passes through it; -1 for none.
std::vector<std::vector<int>> MapBlipsToTrails(const MrvI& scene, const PeelState& eye) {
  const ShotBlips blips(scene, eye.shot);
  // Indexed by the frame number itself, so both eyes' maps can be read with one number; frames
  // before the eye's first keep an empty list.
  std::vector<std::vector<int>> map(eye.last + 1);
  for (int frame = eye.first; frame <= eye.last; ++frame) map[frame].assign(blips.Frame(frame).size(), -1);
  std::vector<TrailBlip> walked;
  for (int trail = 0; trail < int(eye.trails.size()); ++trail) {
    blips.Follow(eye.trails[trail].start, eye.trails[trail].endFrame, walked);
    for (const TrailBlip& at : walked) map[at.frame][at.index] = trail;
  }
  return map;
}

// Links across the pair are mutual, so the left eye's count for both.
std::vector<StereoMatch> CountVotes(const MrvI& scene, const PeelState& left, const PeelState& right) {
  const auto leftMap = MapBlipsToTrails(scene, left), rightMap = MapBlipsToTrails(scene, right);
  std::map<std::array<int, 2>, int> votes;
  for (int frame = left.first; frame <= std::min(left.last, right.last); ++frame) {
    if (!Db(scene).Has(SHOT, left.shot, SHOT_XBINDEX, frame)) continue;
    const auto across = Db(scene).Array<int>(SHOT, left.shot, SHOT_XBINDEX, frame);
    for (size_t blip = 0; blip < std::min(across.size(), leftMap[frame].size()); ++blip) {
      // The cast turns a negative link into a huge index, so one test drops both missing links and
      // those past the end.
      if (leftMap[frame][blip] < 0 || size_t(across[blip]) >= rightMap[frame].size()) continue;
      if (const int partner = rightMap[frame][across[blip]]; partner >= 0) ++votes[{leftMap[frame][blip], partner}];
    }
  }
  std::vector<StereoMatch> matches;
  for (const auto& [trails, count] : votes) matches.push_back({trails, count});
  // The map yields pairs by left, then right trail, and the stable sort keeps that order among
  // equal votes.
  std::ranges::stable_sort(matches, std::greater(), &StereoMatch::votes);
  return matches;
}

bool Overlap(const Members& some, const Members& others) {
  for (const PeelTrail* a : some) {
    for (const PeelTrail* b : others) {
      // Both ends count: frames 1 to 10 and 10 to 20 overlap, 1 to 10 and 11 to 20 don't.
      if (a->start.frame <= b->endFrame && b->start.frame <= a->endFrame) return true;
    }
  }
  return false;
}

// A root mean square weighted by trail length: errors 0.1 over 30 cells and 0.3 over 10 give
// sqrt(1.2 / 40), about 0.17.
double GroupError(const PeelGroup& group) {
  double sum = 0, points = 0;
  for (const Members& members : group.members) {
    for (const PeelTrail* trail : members) {
      sum += trail->error * trail->error * double(trail->cells.size());
      points += double(trail->cells.size());
    }
  }
  return points > 0 ? std::sqrt(sum / points) : 0;
}

}  // namespace

std::vector<PeelGroup> GroupStereoTrails(const MrvI& scene, const PeelState& left, const PeelState& right) {
  // Every trail starts as a group of its own.
  const PeelState* eyes[] = {&left, &right};
  std::vector<PeelGroup> groups;
  std::vector<size_t> groupOf[2];
  for (int eye : {0, 1}) {
    for (const PeelTrail& trail : eyes[eye]->trails) {
      groupOf[eye].push_back(groups.size());
      groups.emplace_back().members[eye] = {&trail};
    }
  }
  for (const StereoMatch& match : CountVotes(scene, left, right)) {
    const size_t into = groupOf[0][match.trails[0]];
    auto &kept = groups[into].members, &merged = groups[groupOf[1][match.trails[1]]].members;
    // This also stops a group from merging with itself when earlier matches already joined the two
    // trails, since its left trails overlap themselves; otherwise the clear below would empty it.
    if (Overlap(kept[0], merged[0]) || Overlap(kept[1], merged[1])) continue;
    for (int eye : {0, 1}) {
      for (const PeelTrail* trail : merged[eye]) {
        groupOf[eye][trail - eyes[eye]->trails.data()] = into;
        kept[eye].push_back(trail);
      }
      // Emptied but not erased, so that the indices in groupOf stay valid until the loop is done.
      merged[eye].clear();
      std::ranges::sort(kept[eye], {}, [](const PeelTrail* trail) { return trail->start.frame; });
    }
  }
  std::erase_if(groups, [](const PeelGroup& group) { return group.members[0].empty() || group.members[1].empty(); });
  for (PeelGroup& group : groups) group.error = GroupError(group);
  return groups;
}

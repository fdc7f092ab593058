// Stereo peeling: the trails of both eyes that belong to one feature are grouped by the links across the pair, the
// groups are picked with the coverage rule of both eyes at once, and each picked group becomes a linked pair of
// trackers.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/os/assertion.h"
#include "engine/autotrack/trails/peel_state.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_db.h"
#include "scene/items/tracker_access.h"

namespace {

struct StereoMatch {
  int left, votes, right;
};

/// Most votes first.
bool CompareMatchVotes(const StereoMatch& a, const StereoMatch& b) { return a.votes > b.votes; }

/// One eye: its candidate trails by start frame, the partners each has in the other eye with their votes, and the
/// window of candidates alive at the frame being counted.
class StereoSide {
 public:
  struct Partner {
    int votes, partner;
  };
  struct VoteRecord {
    std::vector<Partner> partners;
    int currentBlip = -1, totalVotes = 0;
  };

  explicit StereoSide(PeelState& state) : state(state), blips_(state.scene, state.shot) {
    for (int trail = 0; trail < int(state.trails.size()); ++trail) candidates.push_back(&state.trails[size_t(trail)]);
    std::ranges::stable_sort(candidates,
                             [](const PeelTrail* a, const PeelTrail* b) { return ComparePeelTrails(*a, *b); });
    records.resize(candidates.size());
    groupOf.assign(candidates.size(), -1);
  }

  bool IsSkipped(int frame) const { return blips_.IsSkipped(frame); }
  bool IsDone() const { return firstActive_ >= candidates.size(); }

  /// Lets the window pass the candidates that have ended and take in those that start.
  void Advance(int frame) {
    while (firstActive_ < candidates.size() && candidates[firstActive_]->endFrame < frame) ++firstActive_;
    for (; nextToStart_ < candidates.size() && candidates[nextToStart_]->start.frame <= frame; ++nextToStart_)
      if (candidates[nextToStart_]->start.frame == frame)
        records[nextToStart_].currentBlip = candidates[nextToStart_]->start.index;
  }

  /// Which candidate passes through each blip of the frame; -1 for none.
  void MapFrameBlips(int frame) {
    blipMap.assign(blips_.Frame(frame).size(), -1);
    ForAlive(frame, [&](size_t candidate) {
      if (const int blip = records[candidate].currentBlip; blip >= 0 && size_t(blip) < blipMap.size())
        blipMap[size_t(blip)] = int(candidate);
    });
  }

  /// A vote for the partner that the frame's link across the pair leads to, for each candidate alive at the frame.
  void AddVotes(int frame, const std::vector<int>& otherMap) {
    const Scene& db = Db(state.scene);
    if (!db.Has(SHOT, state.shot, SHOT_XBINDEX, frame)) return;
    const auto across = db.Array<int>(DT_INTARR, SHOT, state.shot, SHOT_XBINDEX, frame);
    if (across.empty()) return;
    ForAlive(frame, [&](size_t candidate) {
      VoteRecord& record = records[candidate];
      if (record.currentBlip < 0 || size_t(record.currentBlip) >= across.size()) return;
      const int blip = across[size_t(record.currentBlip)];
      if (blip < 0 || size_t(blip) >= otherMap.size() || otherMap[size_t(blip)] < 0) return;
      const int partner = otherMap[size_t(blip)];
      const auto found = std::ranges::find(record.partners, partner, &Partner::partner);
      if (found == record.partners.end())
        record.partners.push_back({1, partner});
      else
        ++found->votes;
      ++record.totalVotes;
    });
  }

  /// Each candidate alive at the frame moves on to its next blip.
  void Follow(int frame) {
    const auto now = blips_.Frame(frame);
    ForAlive(frame, [&](size_t candidate) {
      int& blip = records[candidate].currentBlip;
      blip = blip >= 0 && size_t(blip) < now.size() ? now[size_t(blip)].following : -1;
    });
  }

  PeelState& state;
  std::vector<const PeelTrail*> candidates;
  std::vector<VoteRecord> records;
  std::vector<int> blipMap, groupOf;

 private:
  template <class Visit>
  void ForAlive(int frame, Visit visit) const {
    for (size_t candidate = firstActive_; candidate < nextToStart_; ++candidate)
      if (candidates[candidate]->start.frame <= frame && frame <= candidates[candidate]->endFrame) visit(candidate);
  }

  ShotBlips blips_;
  size_t firstActive_ = 0, nextToStart_ = 0;
};

/// The trails of one feature in both eyes: each list by start frame, no two of one list overlapping in time.
struct StereoGroup {
  struct Member {
    int candidate, start, end;
  };
  std::vector<Member> left, right;
  double error = 0;

  bool IsEmpty() const { return left.empty() && right.empty(); }
  /// Whether a candidate's frames meet those of a member, as closed ranges.
  static bool Overlaps(const std::vector<Member>& members, const PeelTrail& trail) {
    return std::ranges::any_of(members, [&](const Member& member) {
      return member.start <= trail.endFrame && trail.start.frame <= member.end;
    });
  }
  /// Inserts the candidate by its start frame.
  static void InsertMember(std::vector<Member>& members, const std::vector<const PeelTrail*>& candidates, int index) {
    const PeelTrail& trail = *candidates[size_t(index)];
    const auto at = std::ranges::upper_bound(members, trail.start.frame, {}, &Member::start);
    members.insert(at, {index, trail.start.frame, trail.endFrame});
  }
};

class StereoPeel;

/// Scores groups over both eyes.
class StereoPeelEvalTask final : public PeelScoringTask {
 public:
  explicit StereoPeelEvalTask(const StereoPeel& peel) : peel_(peel) {}

 private:
  void Measure(int group, double& score, double& error, bool& covering) const override;
  const StereoPeel& peel_;
};

class StereoPeel {
 public:
  StereoPeel(PeelState& left, PeelState& right) : left_(left), right_(right) {}

  void CountVotes() {
    const int first = left_.state.first, last = left_.state.last;
    StereoSide* sides[] = {&left_, &right_};
    for (int frame = first; frame <= last && !(left_.IsDone() && right_.IsDone()); ++frame) {
      for (StereoSide* side : sides)
        if (!side->IsSkipped(frame)) side->Advance(frame);
      if (!left_.IsSkipped(frame) && !right_.IsSkipped(frame)) {
        left_.MapFrameBlips(frame);
        right_.MapFrameBlips(frame);
        left_.AddVotes(frame, right_.blipMap);
        right_.AddVotes(frame, left_.blipMap);
      }
      for (StereoSide* side : sides)
        if (!side->IsSkipped(frame)) side->Follow(frame);
    }
  }

  /// Every pair with its votes, as each eye counted them.
  void BuildMatches() {
    for (size_t candidate = 0; candidate < left_.records.size(); ++candidate)
      for (const StereoSide::Partner& partner : left_.records[candidate].partners)
        matches_.push_back({int(candidate), partner.votes, partner.partner});
    for (size_t candidate = 0; candidate < right_.records.size(); ++candidate)
      for (const StereoSide::Partner& partner : right_.records[candidate].partners)
        matches_.push_back({partner.partner, partner.votes, int(candidate)});
    std::ranges::stable_sort(matches_, CompareMatchVotes);
  }

  /// Joins the candidates of each match, best matches first, unless that would put overlapping trails of one eye
  /// into one group.
  void BuildGroups() {
    for (const StereoMatch& match : matches_) {
      int& leftGroup = left_.groupOf[size_t(match.left)];
      int& rightGroup = right_.groupOf[size_t(match.right)];
      const PeelTrail &a = *left_.candidates[size_t(match.left)], &b = *right_.candidates[size_t(match.right)];
      if (leftGroup < 0 && rightGroup < 0) {
        leftGroup = rightGroup = int(groups_.size());
        StereoGroup& group = groups_.emplace_back();
        StereoGroup::InsertMember(group.left, left_.candidates, match.left);
        StereoGroup::InsertMember(group.right, right_.candidates, match.right);
      } else if (rightGroup < 0) {
        if (StereoGroup::Overlaps(groups_[size_t(leftGroup)].right, b)) continue;
        StereoGroup::InsertMember(groups_[size_t(leftGroup)].right, right_.candidates, match.right);
        rightGroup = leftGroup;
      } else if (leftGroup < 0) {
        if (StereoGroup::Overlaps(groups_[size_t(rightGroup)].left, a)) continue;
        StereoGroup::InsertMember(groups_[size_t(rightGroup)].left, left_.candidates, match.left);
        leftGroup = rightGroup;
      } else if (leftGroup != rightGroup) {
        StereoGroup &into = groups_[size_t(leftGroup)], &from = groups_[size_t(rightGroup)];
        const auto clash = [&](const std::vector<StereoGroup::Member>& mine,
                               const std::vector<StereoGroup::Member>& theirs, const StereoSide& side) {
          return std::ranges::any_of(theirs, [&](const StereoGroup::Member& member) {
            return StereoGroup::Overlaps(mine, *side.candidates[size_t(member.candidate)]);
          });
        };
        if (clash(into.left, from.left, left_) || clash(into.right, from.right, right_)) continue;
        const int merged = rightGroup, kept = leftGroup;
        for (const StereoGroup::Member& member : from.left) {
          StereoGroup::InsertMember(into.left, left_.candidates, member.candidate);
          left_.groupOf[size_t(member.candidate)] = kept;
        }
        for (const StereoGroup::Member& member : from.right) {
          StereoGroup::InsertMember(into.right, right_.candidates, member.candidate);
          right_.groupOf[size_t(member.candidate)] = kept;
        }
        groups_[size_t(merged)] = {};
      }
    }
    std::erase_if(groups_, &StereoGroup::IsEmpty);
    for (StereoGroup& group : groups_) group.error = GroupError(group);
  }

  void PeelGroups() {
    StereoPeelEvalTask scoring(*this);
    PeelState* const eyes[] = {&left_.state, &right_.state};
    for (const int group : SelectPeelCandidates(eyes, int(groups_.size()), scoring, [&](int group) {
           ForMembers(groups_[size_t(group)], [](PeelState& eye, const PeelTrail& trail) { eye.Cover(trail); });
         }))
      accepted_.push_back(group);
  }

  /// One tracker in each eye for each picked group, named as a pair; the one of the dominant eye's partner holds the
  /// link. Returns the number of pairs.
  int MakeTrackers() {
    MrvI& scene = left_.state.scene;
    Scene& db = Db(scene);
    const int linking = db.Get<int>(SHOT, left_.state.shot, SHOT_STDOMIN) % 2 == 1 ? 0 : 1;
    int number = HighestTrackerNumber(scene);
    for (const int index : accepted_) {
      const StereoGroup& group = groups_[size_t(index)];
      const int pair[] = {MakeSideTracker(left_.state.object, left_, group.left),
                          MakeSideTracker(right_.state.object, right_, group.right)};
      const std::string name = "Tracker" + std::to_string(++number);
      Trackers(scene).SetTkName(pair[0], name + "L");
      Trackers(scene).SetTkName(pair[1], name + "R");
      db.Put(pair[1 - linking], TRACKER, pair[linking], TRACKER_LINK);
      const int otherLocks = db.Get<int>(TRACKER, pair[linking], TRACKER_AXLOCK) & ~TKLOCK_ANY;
      db.Put(otherLocks | TKLOCK_XYZ | TKLOCK_PEGGED, TRACKER, pair[linking], TRACKER_AXLOCK);
    }
    return int(accepted_.size());
  }

  /// The tracker of one eye from the group's trails in that eye, the earliest first.
  int MakeSideTracker(int object, const StereoSide& side, const std::vector<StereoGroup::Member>& members) {
    if (members.empty()) AssertFailed("n > 0");
    MrvI& scene = side.state.scene;
    const PeelTrail& earliest = *side.candidates[size_t(members[0].candidate)];
    const int tracker = TrackerFromBlip(scene, object, earliest.start.frame, earliest.start.index);
    for (size_t member = 1; member < members.size(); ++member)
      ExtendTrackerWithTrail(scene, tracker, side.candidates[size_t(members[member].candidate)]->start);
    return tracker;
  }

  template <class Visit>
  void ForMembers(const StereoGroup& group, Visit visit) const {
    for (const StereoGroup::Member& member : group.left)
      visit(left_.state, *left_.candidates[size_t(member.candidate)]);
    for (const StereoGroup::Member& member : group.right)
      visit(right_.state, *right_.candidates[size_t(member.candidate)]);
  }

  const std::vector<StereoGroup>& Groups() const { return groups_; }

 private:
  /// √(Σ e² n / Σ n) over the members, e a trail's error and n its number of points.
  double GroupError(const StereoGroup& group) const {
    double sum = 0, points = 0;
    ForMembers(group, [&](const PeelState&, const PeelTrail& trail) {
      sum += double(trail.error) * trail.error * double(trail.cells.size());
      points += double(trail.cells.size());
    });
    return points > 0 ? std::sqrt(sum / points) : 0;
  }

  /// The largest n of a tracker named "Tracker<n>", n not below 0; 0 for none.
  static int HighestTrackerNumber(const MrvI& scene) {
    int highest = 0;
    for (int tracker = 0; tracker < Db(scene).Count(TRACKER); ++tracker) {
      int number = 0;
      if (std::sscanf(Trackers(scene).GetTkName(tracker).c_str(), "Tracker%9d", &number) == 1)
        highest = std::max(highest, number);
    }
    return highest;
  }

  StereoSide left_, right_;
  std::vector<StereoMatch> matches_;
  std::vector<StereoGroup> groups_;
  std::vector<int> accepted_;
};

void StereoPeelEvalTask::Measure(int group, double& score, double& error, bool& covering) const {
  score = 0;
  covering = false;
  peel_.ForMembers(peel_.Groups()[size_t(group)], [&](const PeelState& eye, const PeelTrail& trail) {
    score += eye.Score(trail);
    covering = covering || eye.IsCovering(trail);
  });
  error = peel_.Groups()[size_t(group)].error;
}

}  // namespace

int PeelState::PeelStereo(int left, int right) {
  Init(left);
  CountTrackerCoverage();
  ExtractTrails();
  linked = std::make_unique<PeelState>(scene);
  linked->Init(right);
  linked->CountTrackerCoverage();
  linked->ExtractTrails();
  StereoPeel peel(*this, *linked);
  peel.CountVotes();
  peel.BuildMatches();
  peel.BuildGroups();
  peel.PeelGroups();
  return peel.MakeTrackers();
}

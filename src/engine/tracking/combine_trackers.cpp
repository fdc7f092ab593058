/*
 * Joins, merges, splits and links the trackers of a scene, working on the scene's database through
 * its accessors. Joining ranks the selected trackers, refuses mixed classes and conflicting
 * constraints, and only then creates a tracker, fills it from the sources and deletes them.
 * Merging folds one tracker into another that stays. Both average the tracks into records indexed
 * by frame, and storing these also locks the tracker. Splitting clones a tracker and disables each
 * copy on its side of the cut. Linking ties the one selected tracker to a partner and, for a
 * stereo pair, evens out names and flags.
 */
#include "engine/tracking/combine_trackers.h"

#include <algorithm>
#include <charconv>

#include "engine/tracking/track_editing.h"
#include "engine/tracking/track_frames.h"
#include "engine/tracking/track_step.h"
#include "engine/tracking/tracking_services.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/delete_items.h"
#include "scene/items/key_track.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/tracker_access.h"
#include "scene/items/user_interface.h"

namespace {

constexpr std::string_view kTrackerPrefix = "Tracker";

int IntOf(const MrvI& scene, int tracker, int attribute) { return Db(scene).Get<int>(TRACKER, tracker, attribute); }

void CopyAttributes(MrvI& scene, int from, int to, std::initializer_list<int> attributes) {
  // The database call takes the destination before the source, the reverse of this function's
  // arguments.
  for (const int attribute : attributes)
    Db(scene).CopyNodes(1, Db(scene), {TRACKER, to, attribute}, {TRACKER, from, attribute});
}

/// Only the size pair of each default: the keys follow from all the trackers, and the rest of the default element
/// stays the new tracker's own.
void CopyDefaultSizes(MrvI& scene, int from, int to) {
  for (const int attribute : {TRACKER_SIZE, TRACKER_XSRCH}) {
    const GenKey source = Db(scene).GetListDefault<GenKey>(TRACKER, from, attribute);
    GenKey target = Db(scene).GetListDefault<GenKey>(TRACKER, to, attribute);
    target.value[0] = source.value[0];
    target.value[1] = source.value[1];
    Db(scene).SetListDefault(target, TRACKER, to, attribute);
  }
}

bool HasWeightKey(MrvI& scene, int tracker, int frame) {
  return TrackAt(scene, TRACKER, tracker, TRACKER_WEIGHT).IsKeyed(frame);
}

/// The weighted mean of several trackers' positions on one frame.
struct MeanPosition {
  void Add(const TrackerFrame& record, double weight) {
    // Flags are joined, so a key or an enabled state on one contributor is enough for the mean to
    // have it. Positions 0.2 with weight 1 and 0.5 with weight 3 sum to 1.7 and give 1.7 / 4 =
    // 0.425.
    sum.status |= record.status;
    sum.position += record.position * weight;
    sum.fom += record.fom * weight;
    total += weight;
  }
  // Needs a total above 0, which MeanTrack tests before it calls this.
  TrackerFrame Mean() const { return {-1, sum.position / total, sum.status, 0, sum.fom / total}; }

  TrackerFrame sum;
  double total = 0;
};

/// With `weighted`, the solver weights count, and doubtful positions only where there are no others.
std::vector<TrackerFrame> MeanTrack(const MrvI& scene, std::span<const int> trackers, bool weighted) {
  // The first tracker sets the frame range, so the list must not be empty. Records are indexed by
  // frame number, and those before the shot's first frame stay blank.
  const TrackFrames frames(scene, trackers[0]);
  std::vector<TrackerFrame> records(std::max(frames.last + 1, 0));
  for (int frame = frames.first; frame <= frames.last; ++frame) {
    MeanPosition plain, trusted;
    for (const int tracker : trackers) {
      const TrackerFrame record = SceneWide(scene).GetTrackerFrame(tracker, frame);
      // These bits last only on frames where no tracker has a valid position; elsewhere the mean
      // replaces the whole record.
      records[frame].status |= record.status & kStatusLost;
      if (!(record.status & TK_VALID)) continue;
      plain.Add(record, 1);
      // A negative weight counts as 0. If the trusted weights add up to 0, the plain mean is used:
      // two trackers at the frame's edge give their even average, but beside a good one with
      // weight 1 they don't count at all.
      if (weighted && !(record.status & (TK_ON_EDGE | TK_DOUBTFUL)))
        trusted.Add(record, std::max(Trackers(scene).GetTkWeight(tracker, frame), 0.0));
    }
    if (plain.total > 0) records[frame] = (trusted.total > 0 ? trusted : plain).Mean();
  }
  return records;
}

/// Makes the records the tracker's track over its shot, with the enable keys to match, and locks it.
void WriteTrack(MrvI& scene, int tracker, std::span<const TrackerFrame> records) {
  const TrackFrames frames(scene, tracker);
  // Goes frame by frame in the tracker's own direction. `records` is indexed by frame number, so
  // it must reach the tracker's last frame.
  for (int frame = frames.Entry(); frames.Contains(frame); frame += frames.step) {
    Trackers(scene).SetTkEnabled(tracker, frame, records[frame].status & TK_ENABLED);
    if (records[frame].status & TK_KEYED) Trackers(scene).SetTkKey(tracker, frame, records[frame].position);
  }
  // Stored after the keys, so that the records' positions and statuses are the last values written
  // for each frame.
  for (int frame = frames.first; frame <= frames.last; ++frame)
    Trackers(scene).SetTkPos(tracker, frame, records[frame].status, records[frame].position, false, records[frame].fom);
  PutTkDone(scene, tracker, true);
}

// Adds up tiers, so that a higher tier usually decides and the count of valid frames separates
// near equals. A tracker with a negative TRACKER_BLIP, an axis lock, a solve, the exportable flag
// and 150 valid frames gets 100000 + 10000 + 1000 + 200 + 150 = 111350. The frame count has no
// cap, so 300 more valid frames outweigh one flag worth 200.
int Rank(const MrvI& scene, int tracker) {
  const int locks = Trackers(scene).GetTkLocks(tracker);
  const auto has = [&](int attribute) { return IntOf(scene, tracker, attribute) != 0; };
  int score = 100000 * (IntOf(scene, tracker, TRACKER_BLIP) < 0);
  score +=
      10000 * (bool(locks & TKLOCK_PEGGED) + bool(locks & TKLOCK_ANY) + (IntOf(scene, tracker, TRACKER_LINK) >= 0));
  score += 1000 * (has(TRACKER_ISSOLVED) - has(TRACKER_ISZWT));
  score += 200 * (has(TRACKER_EXPORTABLE) + has(TRACKER_ISSEED) +
                  (Trackers(scene).GetTkOwnColor(tracker) != kDefaultItemColor));
  const TrackFrames frames(scene, tracker);
  for (int frame = frames.first; frame <= frames.last; ++frame)
    score += Trackers(scene).GetTkValidUV(tracker, frame).has_value();
  return score;
}

// Only trackers of equal class may be combined. The wish to be far is tested first, so it also
// wins over a per-frame solve.
int FarClass(const MrvI& scene, int tracker) {
  return IntOf(scene, tracker, TRACKER_WANTFAR)                           ? 1
         : Trackers(scene).GetTkSolveStatus(tracker) == TKSOLVE_PER_FRAME ? 2
                                                                          : 0;
}

// The constraints that the combined tracker takes from all its sources. Gather stops at the first
// conflict, and Write may only follow a Gather that returned Done.
struct JointConstraints {
  /// Best tracker first.
  CombineResult Gather(const MrvI& scene, std::span<const int> trackers) {
    for (const int tracker : trackers) {
      const int own = Trackers(scene).GetTkLocks(tracker);
      // A zero lock holds its axes at 0 whatever the seed says. The zeros go into the joint seed,
      // so the zero bit itself needn't be carried over.
      const Vector values = own & TKLOCK_ZERO ? Vector() : Db(scene).Get<Vector>(TRACKER, tracker, TRACKER_SEED);
      for (int axis = 0; axis < 3; ++axis) {
        if (!(own & 1 << axis)) continue;
        // Seeds are compared exactly and only on axes that both sides lock. X locked at 2 and Y
        // locked at 5 join into one seed with both locks; a third tracker with X locked at 3 is
        // refused.
        if (locks & 1 << axis && seed[axis] != values[axis]) return CombineResult::ConflictingLocks;
        seed[axis] = values[axis];
      }
      locks |= own & (TKLOCK_XYZ | TKLOCK_PEGGED);
      // A distance of 0 and a negative link mean that nothing is set yet, and a later tracker may
      // fill them in. Once set, they must be matched by each tracker that follows in the ranking.
      const double ownDistance = Db(scene).Get<double>(TRACKER, tracker, TRACKER_DIST);
      if (distance != 0 && distance != ownDistance) return CombineResult::ConflictingDistances;
      if (link >= 0 && link != IntOf(scene, tracker, TRACKER_LINK)) return CombineResult::ConflictingLinks;
      distance = ownDistance;
      link = IntOf(scene, tracker, TRACKER_LINK);
    }
    return CombineResult::Done;
  }

  void Write(MrvI& scene, int tracker) const {
    Scene& db = Db(scene);
    db.Put(locks, TRACKER, tracker, TRACKER_AXLOCK);
    db.Put(seed, TRACKER, tracker, TRACKER_SEED);
    db.Put(link, TRACKER, tracker, TRACKER_LINK);
    db.Put(distance, TRACKER, tracker, TRACKER_DIST);
  }

  int locks = 0, link = -1;
  Vector seed;
  double distance = 0;
};

const char* KindName(int kind) {
  switch (kind) {
    case TKTYPE_MATCH: return "Pattern Match";
    case TKTYPE_BLACK_SPOT: return "Black spot";
    case TKTYPE_WHITE_SPOT: return "White spot";
    case TKTYPE_SYMMETRIC: return "Symmetric spot";
    case TKTYPE_NEURAL: return "Neural Net";
    default: return "Unknown Tracker Type";
  }
}

/// The type of the combined tracker; nothing when the user doesn't want Tevra trackers converted.
std::optional<int> SettleKind(MrvI& scene, std::span<const int> ranked) {
  const auto isTevra = [&](int tracker) { return Trackers(scene).GetTkType(tracker) == TKTYPE_TEVRA; };
  // Without Tevra trackers nothing is asked, and the best tracker's type is used.
  if (std::ranges::none_of(ranked, isTevra)) return Trackers(scene).GetTkType(ranked[0]);
  // The best tracker that isn't planar names the type; if all are planar, it becomes a pattern
  // match.
  const auto point = std::ranges::find_if(ranked, [&](int tracker) { return !Trackers(scene).IsTkPlanar(tracker); });
  const int kind = point == ranked.end() ? TKTYPE_MATCH : Trackers(scene).GetTkType(*point);
  const int answer = Windows(scene).UserInterface().ShowMessage(
      std::string("Convert Tevra trackers to ") + KindName(kind) +
          " and combine?\n\nThe combined tracker will be locked to prevent the Tevra tracks from being replaced. The "
          "Tevra parts of the track can also be baked (set as position keys) to allow safe editing of the other "
          "parts\n\n Press [Yes] to continue with baking\n Press [No] to continue without baking",
      "Moravelle: Convert Tevra trackers", app::kYesNoCancel | app::kIconQuestion);
  // An answer other than Yes or No ends here, before anything in the scene has changed.
  if (answer != app::kAnswerYes && answer != app::kAnswerNo) return std::nullopt;
  if (point != ranked.end()) BakePlanarKeys(scene, *point);
  for (const int tracker : ranked) {
    if (answer != app::kAnswerYes || !isTevra(tracker)) continue;
    // Unlocked first so that its frames can be keyed. The keys reach the combined tracker as
    // status bits, which MeanTrack joins and WriteTrack turns back into keys.
    PutTkDone(scene, tracker, false);
    KeyAllTkFrames(scene, tracker);
  }
  return kind;
}

void CombineFlags(MrvI& scene, std::span<const int> trackers, int into) {
  const auto any = [&](int attribute) {
    int bits = 0;
    for (const int tracker : trackers) bits |= IntOf(scene, tracker, attribute);
    return bits;
  };
  for (const int flag : {TRACKER_EXPORTABLE, TRACKER_ISSEED}) Db(scene).Put(any(flag) != 0, TRACKER, into, flag);
  const int polarity = any(TRACKER_POLAR);
  // Bits four places apart exclude each other, and one such clash clears the whole value: 0x11 &
  // 0x01 is 1 and stores 0, while 0x21 & 0x02 is 0 and keeps 0x21.
  Db(scene).Put(polarity & polarity >> 4 ? 0 : polarity, TRACKER, into, TRACKER_POLAR);
  // One source that counts in the solve is enough to make the combined tracker count.
  Db(scene).Put(std::ranges::all_of(trackers, [&](int t) { return Trackers(scene).IsTkZWT(t); }), TRACKER, into,
                TRACKER_ISZWT);
}

void CombineSolves(MrvI& scene, std::span<const int> trackers, int into) {
  Vector sums[2];
  int counts[2] = {};
  for (const int tracker : trackers) {
    // Per-frame and missing solves contribute nothing. The arrays are indexed by the far flag,
    // near positions at 0 and far directions at 1, because the two can't be averaged together.
    if (Trackers(scene).GetTkSolveStatus(tracker) != TKSOLVE_STATIC) continue;
    sums[Trackers(scene).IsTkFar(tracker)] += Trackers(scene).GetTkSolved(tracker);
    ++counts[Trackers(scene).IsTkFar(tracker)];
  }
  // Reads the new tracker's TRACKER_WANTFAR, so that must have been copied from the best source
  // beforehand. If the chosen kind has no solves, the new tracker is left unsolved.
  const bool far = counts[false] == 0 || IntOf(scene, into, TRACKER_WANTFAR);
  if (counts[far] == 0) return;
  // Near points are averaged, while for far ones only the direction matters: (1, 0, 0) and (0, 1,
  // 0) give about (0.71, 0.71, 0).
  Trackers(scene).SetTkSolved(into, far ? Normalized(sums[far]) : sums[far] / counts[far], TKSOLVE_STATIC);
  Db(scene).Put(far, TRACKER, into, TRACKER_GOTFAR);
}

void CombineKeys(MrvI& scene, std::span<const int> ranked, int into) {
  for (const int attribute : {TRACKER_SIZE, TRACKER_XSRCH}) {
    GenKeyTrack track = TrackAt(scene, TRACKER, into, attribute);
    // Runs from best to worst and fills only frames that have no key yet, so on a shared frame the
    // better tracker's key stays.
    for (const int tracker : ranked) {
      for (const GenKey& key : Db(scene).List<GenKey>(TRACKER, tracker, attribute)) {
        if (!track.IsKeyed(key.frame))
          track.SetKeyType(track.SetKey2(key.frame, {key.value[0], key.value[1]}), key.keyType);
      }
    }
  }
  const TrackFrames frames(scene, into);
  for (int frame = frames.first; frame <= frames.last; ++frame) {
    double sum = 0;
    int count = 0;
    for (const int tracker : ranked) {
      // Only trackers keyed on this very frame count. Keys of 2 and -1 beside an unkeyed third
      // tracker give (2 + 0) / 2 = 1; a frame without keys gets none.
      if (!HasWeightKey(scene, tracker, frame)) continue;
      sum += std::max(Trackers(scene).GetTkWeight(tracker, frame), 0.0);
      ++count;
    }
    if (count > 0) Trackers(scene).SetTkWeightKey(into, frame, sum / count);
  }
}

void MergeSettings(MrvI& scene, int from, int into) {
  TrackerAccess& trackers = Trackers(scene);
  // The target's own settings win; the other tracker only fills in what is unset.
  for (const int attribute : {TRACKER_EXPORTABLE, TRACKER_SHOWN, TRACKER_POLAR}) {
    if (IntOf(scene, from, attribute) && !IntOf(scene, into, attribute)) CopyAttributes(scene, from, into, {attribute});
  }
  if (IntOf(scene, from, TRACKER_BLIP) < 0) ClearTkLinks(scene, into);
  for (const int color : {TRACKER_COLOR, TRACKER_ALTCOLOR}) {
    if (IntOf(scene, into, color) == kDefaultItemColor) CopyAttributes(scene, from, into, {color});
  }
  // Only a target without locks takes these over. Seed, link and distance come along, since the
  // locks mean little without the values they hold to.
  if (const int locks = trackers.GetTkLocks(from), own = trackers.GetTkLocks(into);
      locks & TKLOCK_ANY && !(own & TKLOCK_ANY)) {
    // The axes and the peg come along; the target's other lock bits are its own.
    constexpr int kTaken = TKLOCK_ANY | TKLOCK_PEGGED;
    Db(scene).Put((own & ~kTaken) | (locks & kTaken), TRACKER, into, TRACKER_AXLOCK);
    CopyAttributes(scene, from, into, {TRACKER_SEED, TRACKER_ISSEED, TRACKER_LINK, TRACKER_DIST});
  }
  // The merged tracker stays zero-weighted only if both were.
  if (!trackers.IsTkZWT(from)) Db(scene).Put(false, TRACKER, into, TRACKER_ISZWT);
  // Solves are mixed only when both are near or both are far. With x = 2 in `from` and x = 4 in
  // `into` the result is 3; a target without a static solve has share 0 and simply takes the 2.
  if (IntOf(scene, from, TRACKER_GOTFAR) == IntOf(scene, into, TRACKER_GOTFAR) &&
      trackers.GetTkSolveStatus(from) == TKSOLVE_STATIC) {
    const double ownShare = trackers.GetTkSolveStatus(into) == TKSOLVE_STATIC ? 0.5 : 0;
    trackers.SetTkSolved(into, Lerp(trackers.GetTkSolved(from), trackers.GetTkSolved(into), ownShare), TKSOLVE_STATIC);
  }
}

void MergeWeights(MrvI& scene, int from, int into) {
  const TrackFrames frames(scene, into);
  // The weights are all read before the first key is written, because a new key on the target
  // could change the weight it reports on later frames.
  std::vector<std::pair<int, double>> keys;
  for (int frame = frames.first; frame <= frames.last; ++frame) {
    // The lower weight wins, with the other tracker's raised to at least 0: 1 in the target
    // against 0.4 gives 0.4, and against -1 gives 0.
    if (HasWeightKey(scene, from, frame) || HasWeightKey(scene, into, frame))
      keys.emplace_back(frame, std::min(Trackers(scene).GetTkWeight(into, frame),
                                        std::max(Trackers(scene).GetTkWeight(from, frame), 0.0)));
  }
  for (const auto& [frame, weight] : keys) Trackers(scene).SetTkWeightKey(into, frame, weight);
}

void DisableAndRun(MrvI& scene, int tracker, int frame) {
  // A frame that is already disabled gets no further enable change, but the tracker is run there
  // all the same to bring its result up to date.
  if (Trackers(scene).TkEnabled(tracker, frame)) Trackers(scene).SetTkEnabled(tracker, frame, false);
  RunTrackerAtFrame(scene, tracker, frame);
}

std::string NextTrackerName(const MrvI& scene) {
  int highest = 0;
  for (int tracker = 0; tracker < Db(scene).Count(TRACKER); ++tracker) {
    const std::string name = Trackers(scene).GetTkName(tracker);
    // Stays 0 when no digits follow the prefix or the number doesn't fit an int. Trailing text is
    // ignored, so "Tracker12L" counts as 12.
    int number = 0;
    if (name.starts_with(kTrackerPrefix))
      std::from_chars(name.data() + kTrackerPrefix.size(), name.data() + name.size(), number);
    highest = std::max(highest, number);
  }
  // Added as a long long, so that the largest int doesn't overflow. A scene without numbered
  // trackers starts at "Tracker1".
  return std::string(kTrackerPrefix) + std::to_string(highest + 1LL);
}

void MakePairAlike(MrvI& scene, int left, int right) {
  TrackerAccess& trackers = Trackers(scene);
  std::string leftName = trackers.GetTkName(left), rightName = trackers.GetTkName(right);
  // A name given by the user beats a default one: "Tracker3" and "Nose" become "NoseL" and
  // "NoseR". Two defaults get a fresh number, and two given names are kept and differ beyond the
  // suffix.
  if (leftName.starts_with(kTrackerPrefix))
    leftName = rightName = rightName.starts_with(kTrackerPrefix) ? NextTrackerName(scene) : rightName;
  else if (rightName.starts_with(kTrackerPrefix))
    rightName = leftName;
  trackers.SetTkName(left, leftName + "L");
  trackers.SetTkName(right, rightName + "R");
  // Zero weighting spreads from either side to both, while the far wish holds only if both sides
  // have it.
  const bool zeroWeighted = trackers.IsTkZWT(left) || trackers.IsTkZWT(right);
  const bool far = IntOf(scene, left, TRACKER_WANTFAR) && IntOf(scene, right, TRACKER_WANTFAR);
  for (const int tracker : {left, right}) {
    Db(scene).Put(zeroWeighted, TRACKER, tracker, TRACKER_ISZWT);
    Db(scene).Put(far, TRACKER, tracker, TRACKER_WANTFAR);
  }
}

}  // namespace

CombineResult CombineTrackers(MrvI& scene) {
  const std::vector<int> selected = Trackers(scene).SelectedTrackers();
  if (selected.size() < 2) return CombineResult::TooFew;
  std::vector<std::pair<int, int>> scores;
  for (const int tracker : selected) {
    if (FarClass(scene, tracker) != FarClass(scene, selected[0])) return CombineResult::DifferentTypes;
    // Negated so that the ascending sort puts the best tracker first; equal scores fall back to
    // the lower tracker number.
    scores.emplace_back(-Rank(scene, tracker), tracker);
  }
  std::ranges::sort(scores);
  std::vector<int> ranked;
  for (const auto& score : scores) ranked.push_back(score.second);
  // The user is asked about Tevra trackers before their constraints are compared; a refusal after the answer is
  // undone with the rest by the caller.
  const auto kind = SettleKind(scene, ranked);
  if (!kind) return CombineResult::Cancelled;
  JointConstraints constraints;
  if (const CombineResult result = constraints.Gather(scene, ranked); result != CombineResult::Done) return result;

  // Created only after the last possible refusal, so no half-made tracker is left behind. What
  // follows fills it while the sources still exist.
  const int combined = Trackers(scene).NewTracker(Focus(scene).ActiveObject());
  CopyAttributes(scene, ranked[0], combined,
                 {TRACKER_NAME, TRACKER_BWD, TRACKER_GAIN, TRACKER_BRITE, TRACKER_MIX, TRACKER_AUTOKEY, TRACKER_COLOR,
                  TRACKER_ALTCOLOR, TRACKER_WANTFAR, TRACKER_UATTR});
  CopyDefaultSizes(scene, ranked[0], combined);
  Db(scene).Put(*kind, TRACKER, combined, TRACKER_TYPE);
  constraints.Write(scene, combined);
  CombineFlags(scene, ranked, combined);
  CombineSolves(scene, ranked, combined);
  CombineKeys(scene, ranked, combined);
  WriteTrack(scene, combined, MeanTrack(scene, ranked, true));
  // Must come after all reading from the sources. Deleting can renumber the trackers, so
  // `combined` isn't used again and the new one is selected as the last in the list.
  DeleteTrackers(scene, selected);
  Trackers(scene).SetTkSelected(Db(scene).Count(TRACKER) - 1);
  return CombineResult::Done;
}

const char* CombineResultMessage(CombineResult result) {
  switch (result) {
    // Null means that there is nothing to tell the user.
    case CombineResult::Done:
    case CombineResult::Cancelled: return nullptr;
    case CombineResult::TooFew: return "Select several trackers to be combined";
    case CombineResult::DifferentTypes: return "Trackers must be of similar types to be combined";
    case CombineResult::ConflictingLocks: return "Conflicting constraints can not be combined";
    case CombineResult::ConflictingDistances: return "Conflicting distance constraints";
    case CombineResult::ConflictingLinks: return "Conflicting links";
  }
  return "Combine could not be executed";
}

void MergeTracker(MrvI& scene, int from, int into) {
  // Taken before the target changes, and with the target first so that its shot sets the frame
  // range. The two positions count equally here, whatever their solver weights.
  const std::vector<TrackerFrame> records = MeanTrack(scene, std::array{into, from}, false);
  // Unlocked for the changes; WriteTrack locks it again at the end. The tracker merged from is
  // left in place.
  PutTkDone(scene, into, false);
  MergeSettings(scene, from, into);
  MergeWeights(scene, from, into);
  // The records include the offsets, so these must go before the records are stored.
  Trackers(scene).DeleteTkOffsetKeys(into, 0, kDeleteAllKeys);
  WriteTrack(scene, into, records);
}

int SplitTracker(MrvI& scene, int tracker, int frame) {
  TrackerAccess& trackers = Trackers(scene);
  const TrackFrames frames(scene, tracker);
  // The cut falls just before `frame` in either direction. For frame 40, a forward tracker keeps
  // 0..39 and the clone starts at 40; a backward one keeps its frames down to 40 and the clone
  // starts at 39.
  const int rest = trackers.CloneTracker(tracker, "split"), start = frames.step > 0 ? frame : frame - 1;
  // A cut outside the shot still returns the clone, as an undivided copy.
  if (!frames.Contains(start)) return rest;
  // Read before the original is disabled from here on, so that the clone starts from the position
  // tracked on this frame.
  if (const auto position = trackers.GetTkValidUV(tracker, start)) trackers.SetTkKey(rest, start, *position);
  for (int at = start; frames.Contains(at); at += frames.step) DisableAndRun(scene, tracker, at);
  // Ends because `start` was found to lie inside the range. If the cut is at the entry frame, the
  // clone has nothing to disable.
  for (int at = frames.Entry(); at != start; at += frames.step) DisableAndRun(scene, rest, at);
  // Ends the disabled stretch made by the loop above, so that the clone is active from its first
  // frame on.
  trackers.SetTkEnabled(rest, start, true);
  if (trackers.GetTkSolveStatus(tracker) == TKSOLVE_NONE) return rest;
  const bool wasZWT = trackers.IsTkZWT(tracker);
  for (const int part : {tracker, rest}) {
    // The flag is raised only around the recalculation, which gives each part a position from its
    // own frames, and then goes back to what it was before the split.
    Db(scene).Put(true, TRACKER, part, TRACKER_ISZWT);
    RecalcTrackerZWT(scene, part);
    Db(scene).Put(wasZWT, TRACKER, part, TRACKER_ISZWT);
  }
  return rest;
}

void LinkStereoPair(MrvI& scene, int partner, bool storeDistance) {
  Scene& db = Db(scene);
  TrackerAccess& trackers = Trackers(scene);
  const std::vector<int> selected = trackers.SelectedTrackers();
  // Does nothing unless exactly one tracker is selected, nor for a link to itself.
  if (selected.size() != 1 || selected[0] == partner) return;
  int tracker = selected[0];
  const int object = trackers.GetTkObject(tracker);
  // A negative partner removes the link. It is tested first, since no object can be looked up for
  // it.
  if (partner < 0 || trackers.GetTkObject(partner) == object) {
    db.Put(partner, TRACKER, tracker, TRACKER_LINK);
    const auto position = [&](int t) {
      // Any solve counts, static or per-frame; an unsolved tracker is measured from its seed.
      return Db(scene).Get<Vector>(TRACKER, t, Trackers(scene).GetTkSolveStatus(t) ? TRACKER_SOLVE : TRACKER_SEED);
    };
    if (storeDistance && partner >= 0)
      db.Put(Distance(position(tracker), position(partner)), TRACKER, tracker, TRACKER_DIST);
    return;
  }
  if (trackers.GetTkObject(partner) == Objects(scene).GetObjOpposite(object)) {
    const bool isLeft = db.Get<int>(SHOT, Objects(scene).GetObjShot(object), SHOT_STEREO) == STEREO_LEFT;
    MakePairAlike(scene, isLeft ? tracker : partner, isLeft ? partner : tracker);
    // The link is stored on the tracker of the other object and points to the one on the dominant
    // object, whichever was selected.
    if (Objects(scene).GetObjDominant(object) == object) std::swap(tracker, partner);
  }
  db.Put(partner, TRACKER, tracker, TRACKER_LINK);
  // Distance 0 with all three axes locked asks for the same place as the partner, in place of a
  // measured distance between two points.
  db.Put(0.0, TRACKER, tracker, TRACKER_DIST);
  trackers.SetTkAxisLocks(tracker, TKLOCK_XYZ);
}

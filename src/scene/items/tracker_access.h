#pragma once

#include <memory>
#include <mutex>
#include <vector>
#include "scene/items/mixin.h"

/// What tracking keeps for a tracker between frames.
class TkWorkingData {
 public:
  virtual ~TkWorkingData() = default;
};

/// Follows its tracker by id across insertions and deletions.
struct TkCacheEntry {
  Ruid id = 0;
  std::unique_ptr<TkWorkingData> data;
};

/// Trackers. Image positions and sizes run from -1 to 1 across each axis, v downwards; a status is TK_ bits.
/// `raw` bypasses the tracker's offset. A done tracker refuses, with the locked warning, changes of its 2-D track,
/// its sizes and its planar settings.
class TrackerAccess : public SceneMixin<TrackerAccess> {
 public:
  /// Held by a tracking worker around each write into the scene.
  std::recursive_mutex trackerLock;

  // Done by engine/tracking (see scene_work.h).
  /// Refills a hand-animated stretch around the frame.
  int HandInterpolate(int tracker, int frame, int mode);
  /// Solves the object's zero-weighted trackers against its path.
  void UpdateObjZWTs(int object);

  // Creation and identity.

  /// Unselected, without keys, and disabled on every frame.
  int NewTracker(int object);
  /// Every tracker carries the planar attributes, whatever its type.
  void InitPlanarTracker(int tracker);
  /// Suffix "_c" names the copies Tracker7_c, Tracker7_c1...; one that ends in "1" numbers even the first. Without
  /// `addToObject` the caller enters the copy in its object's list.
  int CloneTracker(int source, std::string_view suffix, bool addToObject = true);
  std::string GetTkName(int tracker) const;
  void SetTkName(int tracker, std::string_view text);
  Ruid GetTkUid(int tracker) const;
  int GetTkObject(int tracker) const;
  int GetTkType(int tracker) const;
  bool IsTkDone(int tracker) const;
  bool IsTkBackward(int tracker) const;
  bool IsTkZWT(int tracker) const;
  bool IsTkSelected(int tracker) const;
  int GetTkShot(int tracker) const;
  int FindTkByUid(Ruid id) const;
  int ObjTrackerCount(int object) const;
  int ObjTracker(int object, int position) const;
  /// A copy, so the scene may change during a loop over it.
  std::vector<int> ObjTrackers(int object) const;
  void RebuildObjTrackerLists();
  /// Workers may each use their own tracker's, once UpdateTkCache has run. The entry of another tracker is emptied.
  TkCacheEntry& TkCache(int tracker);
  /// After trackers were added, deleted or reordered.
  void UpdateTkCache();
  void ResetTkCache();

  // The selection: the active object's trackers whose flag is set. The flags are the truth; a list of them is kept for
  // readers and made again when a change, an undo or a redo may have moved them. Changes need a transaction.

  /// In the order of the object's list.
  std::vector<int> SelectedTrackers() const;
  /// Makes the list again from the flags; readers do so themselves when it is out of date.
  void RebuildTkSelection() const;
  /// Ends the single selection of any other kind of item.
  void SetTkSelected(int tracker, bool selected = true);
  /// Also deselects the meshes and the single selection.
  void ClearTkSelection();
  void InvertTkSelection();
  /// Makes one item that is neither a tracker nor a mesh the whole selection; the kind is a ThingKind.
  void SelectSingleItem(int thingKind, int item);
  /// For code that writes the selection flags itself: the list is made again, also after the change is undone or
  /// redone.
  void NoteSelectionChanged();
  /// The ids of the selected trackers: of up to 16, in the order in which they were selected.
  std::vector<Ruid> GetTkSelectionOrder() const;
  /// Without `restore`, stores the selection. With it, moves a selection stored while another object was active to the
  /// active object's trackers that are linked with it.
  void StoreTkSelection(std::vector<int>& stored, bool restore);

  // The 2-D track. An on/off key holds onward in the tracker's direction.

  bool TkEnabled(int tracker, int frame) const;
  bool TkHasEnableKey(int tracker, int frame) const;
  void SetTkEnabled(int tracker, int frame, bool on);
  /// Where the enable keys have the tracker on, from `first` up to but not including `end`.
  std::vector<FrameSpan> GetTkEnabledSpans(int tracker, int first, int end) const;
  /// Returns the status: the stored bits where the tracker is done or enabled, else at most TK_VALID_DISABLED.
  int GetTkPos(int tracker, int frame, MvPoint& position, double* fom = nullptr, bool raw = false) const;
  int GetTkStatus(int tracker, int frame) const;
  MvPoint GetTkUV(int tracker, int frame, bool raw = false) const;
  /// The position, where the status has TK_VALID.
  std::optional<MvPoint> GetTkValidUV(int tracker, int frame) const;
  void SetTkPos(int tracker, int frame, int status, const MvPoint& position, bool raw = false, double fom = 0);
  /// Doesn't write the tracked position. Returns what HandInterpolate does.
  int SetTkKey(int tracker, int frame, const MvPoint& position, bool raw = false);
  MvPoint GetTkKey(int tracker, int keyIndex, bool raw = false) const;
  /// The tracked position where the frame has no key.
  MvPoint GetTkKeyAt(int tracker, int frame, bool raw = false) const;
  /// `place` gets the index of the first key at or after the frame.
  int FindTkKey(int tracker, int frame, int* place = nullptr) const;
  /// Keyed and enabled.
  bool TkIsKeyed(int tracker, int frame) const;
  void DeleteTkKey(int tracker, int keyIndex);
  bool TkHandAnimated(int tracker, int frame) const;
  void SetTkHandAnimated(int tracker, int frame, bool on);

  // Offsets: where one is active, callers see the stored position plus the offset.

  bool TkOffsetActive(int tracker, int frame) const;
  void SetTkOffsetActive(int tracker, int frame, bool on);
  int FindTkOffsetActiveKey(int tracker, int frame) const;
  bool TkHasOffsetActiveKeys(int tracker) const;
  bool DeleteTkOffsetActiveKeys(int tracker, int frame, int flags);
  MvPoint GetTkOffset(int tracker, int frame) const;
  void SetTkOffsetKey(int tracker, int frame, const MvPoint& offset);
  /// When the next frame in the tracker's direction lies in its shot and the offset is active at both frames, keys the
  /// offset there with its present value, so that a change of the offset at `frame` stays at that frame.
  void PinTkOffsetNext(int tracker, int frame);
  bool DeleteTkOffsetKeys(int tracker, int frame, int flags);
  int FindTkOffsetKey(int tracker, int frame) const;

  // Sizes, weight and appearance. Size and aspect describe the pattern's width and height in square pixels.

  MvPoint GetTkPatternSize(int tracker, int frame) const;
  void SetTkPatternSizeKey(int tracker, int frame, const MvPoint& size);
  bool DeleteTkPatternSizeKeys(int tracker, int frame, int flags);
  int FindTkPatternSizeKey(int tracker, int frame) const;
  double GetTkSize(int tracker, int frame) const;
  /// 1 for a pattern without height.
  double GetTkAspect(int tracker, int frame) const;
  void SetTkSizeAspectKey(int tracker, int frame, double size, double aspect);
  void SetTkSizeKey(int tracker, int frame, double size);
  void SetTkAspectKey(int tracker, int frame, double aspect);
  MvPoint GetTkSearchSize(int tracker, int frame) const;
  void SetTkSearchSizeKey(int tracker, int frame, const MvPoint& size);
  bool DeleteTkSearchSizeKeys(int tracker, int frame, int flags);
  double GetTkWeight(int tracker, int frame) const;
  void SetTkWeightKey(int tracker, int frame, double value);
  bool DeleteTkWeightKeys(int tracker, int frame, int flags);
  /// The keys within the shot's range.
  void ScaleTkWeightKeys(int tracker, double factor);
  MvPoint GetTkCrosshair(int point, int tracker, int frame) const;
  void SetTkCrosshairKey(int point, int tracker, int frame, const MvPoint& value);
  bool DeleteTkCrosshairKeys(int point, int tracker, int frame, int flags);
  bool TkCrosshairKeyedAt(int point, int tracker, int frame) const;
  Vector GetTkIllumination(int tracker, int frame) const;
  void SetTkIlluminationKey(int tracker, int frame, const Vector& rgb);
  void ClearTkIllumination(int tracker);
  bool TkIsIlluminated(int tracker) const;
  /// The primary or alternate colour, whichever the views show; it may be kDefaultItemColor.
  PackedColor GetTkOwnColor(int tracker) const;
  void SetTkColor(int tracker, PackedColor color);
  /// The colour to draw it in.
  PackedColor GetTkColor(int tracker) const;
  void SetTkCliffhanger(int tracker, int value);

  // Planar trackers.

  /// Of either planar type.
  bool IsTkPlanar(int tracker) const;
  bool IsPlanar3D(int tracker) const;
  MvPoint GetPlanarRefPoint(int tracker) const;
  void SetPlanarRefPoint(int tracker, const MvPoint& point);
  void SetPlanarMotionType(int tracker, int motion);

  // 3-D positions, in the coordinates of the tracker's object unless the name says world.

  int GetTkSolveStatus(int tracker) const;
  Vector GetTkSolved(int tracker) const;
  double GetTkError(int tracker) const;
  int GetTkLocks(int tracker) const;
  /// As solved or, while unsolved, as asked for.
  bool IsTkFar(int tracker) const;
  /// Unless the seed stands as the position, its unlocked axes come from the solve.
  Vector GetTkSeed(int tracker) const;
  Vector GetTkSeedWorld(int tracker, int frame) const;
  void SetTkSeedWorld(int tracker, int frame, const Vector& world);
  /// Nothing while unsolved.
  std::optional<Vector> GetTkSolvedWorld(int tracker, int frame) const;
  IndividKey GetTkIndividual(int tracker, int frame) const;
  /// Interpolates the per-frame positions within the shot's range.
  void FillTkIndividual(int tracker);
  /// Where the solved position falls in the image.
  std::optional<MvPoint> GetTkPredictedUV(int tracker, int frame) const;
  bool IsSolvedPositionAnimated(int tracker) const;
  void SetTkSolved(int tracker, const Vector& position, int status);
  /// Keeps the peg.
  void SetTkAxisLocks(int tracker, int locks);
  void SetTkPegged(int tracker, bool pegged);
  /// Locks each selected tracker where its image ray meets the nearest shown mesh.
  void DropTkSeedsOntoMeshes(int object, int frame);
  /// Moves the selected trackers' seeds onto their image rays at their present distance or, without `toImage`, scales
  /// their distance from the camera by `factor`.
  void PlaceTkSeedsOnRays(int frame, bool toImage, double factor = 1);

  // Links between trackers: a target together with any lock.

  int GetTkLinkTarget(int tracker) const;
  /// The object's trackers that the given ones link to, then those that link to them; one may appear twice.
  std::vector<int> LinkedTrackers(std::span<const int> trackers, int object) const;
  /// The linked tracker of the other eye.
  int GetTkOpposite(int tracker) const;
  /// The selection as seen from an object: the active one, or its stereo partner.
  std::vector<int> GetOppositeTkSelection(int object) const;
  /// Marks, by tracker, the stereo partners of the selection: the trackers of objects other than the active one that a
  /// selected tracker links to or that link to one. Returns the number of links found.
  int MarkOppositeSelection(std::vector<char>& marks) const;
  /// Links each selected tracker to its namesake on another object. Any without one become the selection and are
  /// counted.
  int CrossLinkSelectedTrackers();
  /// For each tracker that has any, the last mesh that follows it.
  std::vector<int> GetTkChildMeshes(std::span<const int> trackers) const;

 private:
  friend class ReloadSelectionUndo;
  void EndSingleSelection();
  void RebuildSelectionLocked() const;
  void NoteSelectionListStale() const;

  std::vector<TkCacheEntry> tkCache_;
  std::vector<Ruid> selectionOrder_;
  /// The selected trackers of `selectionObject_`, good while not dirty and while the scene's edit serial is the one
  /// it was made at (every accept, undo and redo moves it).
  mutable std::mutex selectionMutex_;
  mutable std::vector<int> selection_;
  mutable bool selectionDirty_ = true;
  mutable int selectionObject_ = -1, selectionSerial_ = -1;
};

/// Fills the entries that are not keys from a natural spline through those that are; false when there are none.
bool InterpolateIndividualEntries(std::span<IndividKey> entries);

TrackerAccess& Trackers(MrvI& scene);
const TrackerAccess& Trackers(const MrvI& scene);

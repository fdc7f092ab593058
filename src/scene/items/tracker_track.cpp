/*
 * Reads and edits what a tracker holds frame by frame: its 2-D history, position keys, on/off
 * switches and animated values such as offset, size and weight. Positions are stored without the
 * offset; Shift supplies it, to be added on reading and subtracted on writing, unless the caller
 * asks for raw values. On/off switches are read in the tracker's own direction, so the same keys
 * mean different frames for a backward tracker. Many of the setters first ask Refuses and then do
 * nothing, while those for weight, crosshair, illumination and colour write without asking.
 */
#include <algorithm>
#include "core/prefs/prefs.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"

namespace {

// The question is put for TRACKER_DONE whichever attribute is about to be written, so one answer
// covers all the guarded edits.
bool Refuses(const MrvI& scene, int tracker) { return scene.RefusesEdit({TRACKER, tracker, TRACKER_DONE}); }

bool IsOn(const MrvI& scene, int tracker, int attribute, int frame) {
  const auto keys = scene.List<EnableKey>(TRACKER, tracker, attribute);
  // No keys at all means off.
  return !keys.empty() && IsOnAt(keys, frame, scene.IsTkBackward(tracker));
}

void Switch(MrvI& scene, int tracker, int attribute, int frame, bool on) {
  if (!Refuses(scene, tracker))
    BinKey(scene, {TRACKER, tracker, attribute}).SetKey(frame, on, scene.IsTkBackward(tracker));
}

int FindSwitch(const MrvI& scene, int tracker, int attribute, int frame) {
  const auto keys = scene.List<EnableKey>(TRACKER, tracker, attribute);
  // The binary search needs the keys in frame order. Only a key exactly on the frame is reported,
  // else -1.
  const auto found = std::ranges::lower_bound(keys, frame, {}, &EnableKey::Frame);
  return found != keys.end() && found->Frame() == frame ? static_cast<int>(found - keys.begin()) : -1;
}

/// What is added to the stored position.
MvPoint Shift(const MrvI& scene, int tracker, int frame, bool raw) {
  return !raw && scene.TkOffsetActive(tracker, frame) ? scene.GetTkOffset(tracker, frame) : MvPoint();
}

MvPoint PositionOf(const MrvI& scene, int tracker, int frame, const TrackerHist& entry, bool raw) {
  // The offset applies to valid entries only, so an invalid entry gives its stored numbers as they
  // are.
  return MvPoint{entry.u, entry.v} + Shift(scene, tracker, frame, raw || !entry.IsValid());
}

// A finished tracker reports its stored status untouched. Otherwise the switch decides: on adds
// TK_ENABLED to the stored bits, off gives TK_VALID_DISABLED alone for a valid entry and 0 for any
// other.
int StatusOf(const MrvI& scene, int tracker, int frame, const TrackerHist& entry) {
  if (scene.IsTkDone(tracker)) return entry.status;
  if (scene.TkEnabled(tracker, frame)) return entry.status | TK_ENABLED;
  return entry.IsValid() ? TK_VALID_DISABLED : 0;
}

void SetGuardedKey(MrvI& scene, int tracker, int attribute, int frame, const MvPoint& value) {
  if (!Refuses(scene, tracker)) scene.Track(TRACKER, tracker, attribute).SetKey2(frame, value);
}

// The lower bound for sizes and aspects, which keeps the square root and the division in
// SetTkSizeAspectKey away from zero and negative numbers.
constexpr double kLeastSize = 1e-6;

}  // namespace

bool TrackerAccess::TkEnabled(int tracker, int frame) const { return IsOn(self(), tracker, TRACKER_ENA, frame); }
bool TrackerAccess::TkHasEnableKey(int tracker, int frame) const {
  return FindSwitch(self(), tracker, TRACKER_ENA, frame) >= 0;
}
void TrackerAccess::SetTkEnabled(int tracker, int frame, bool on) { Switch(self(), tracker, TRACKER_ENA, frame, on); }

// Gives the enabled frames within `first` up to but not including `end`, as half-open spans in
// rising order.
std::vector<FrameSpan> TrackerAccess::GetTkEnabledSpans(int tracker, int first, int end) const {
  const auto keys = self().List<EnableKey>(TRACKER, tracker, TRACKER_ENA);
  const bool backward = IsTkBackward(tracker);
  std::vector<FrameSpan> spans;
  for (size_t i = 0; i < keys.size(); ++i) {
    // Forward, a key holds from its frame until the next key; backward, from its frame down to the
    // one after the previous key. On at 5 and off at 12 gives 5 to 11 forward, while off at 5 and
    // on at 12 gives 6 to 12 backward.
    FrameSpan span = backward ? FrameSpan{i > 0 ? keys[i - 1].Frame() + 1 : first, keys[i].Frame() + 1}
                              : FrameSpan{keys[i].Frame(), i + 1 < keys.size() ? keys[i + 1].Frame() : end};
    span = {std::max(span.first, first), std::min(span.end, end)};
    if (!keys[i].IsOn() || span.first >= span.end) continue;
    // Two "on" keys in a row produce touching spans, which are joined so that callers see one.
    if (!spans.empty() && spans.back().end == span.first)
      spans.back().end = span.end;
    else
      spans.push_back(span);
  }
  return spans;
}

// Returns the status and fills `position` whatever it is, so the caller must test the status
// before trusting the numbers. `fom` may be null.
int TrackerAccess::GetTkPos(int tracker, int frame, MvPoint& position, double* fom, bool raw) const {
  const auto entry = self().Get<TrackerHist>(TRACKER, tracker, TRACKER_HIST, frame);
  position = PositionOf(self(), tracker, frame, entry, raw);
  if (fom) *fom = entry.fom;
  return StatusOf(self(), tracker, frame, entry);
}

int TrackerAccess::GetTkStatus(int tracker, int frame) const {
  return StatusOf(self(), tracker, frame, self().Get<TrackerHist>(TRACKER, tracker, TRACKER_HIST, frame));
}
MvPoint TrackerAccess::GetTkUV(int tracker, int frame, bool raw) const {
  return PositionOf(self(), tracker, frame, self().Get<TrackerHist>(TRACKER, tracker, TRACKER_HIST, frame), raw);
}

std::optional<MvPoint> TrackerAccess::GetTkValidUV(int tracker, int frame) const {
  // Nothing is tracked before the first frame (a script's frame can lie there).
  if (frame < 0) return std::nullopt;
  MvPoint position;
  return GetTkPos(tracker, frame, position) & TK_VALID ? std::optional(position) : std::nullopt;
}

void TrackerAccess::SetTkPos(int tracker, int frame, int status, const MvPoint& position, bool raw, double fom) {
  if (Refuses(self(), tracker)) return;
  // Mirrors PositionOf: the offset comes off only when the status being stored is valid. With an
  // offset of 0.02, a position of 0.12 is stored as 0.10 and read back as 0.12.
  const MvPoint stored = position - Shift(self(), tracker, frame, raw || !(status & TK_VALID));
  self().Put(TrackerHist{status, static_cast<float>(stored.x), static_cast<float>(stored.y), static_cast<float>(fom)},
             TRACKER, tracker, TRACKER_HIST, frame);
}

// Stores a key, replacing one already on the frame, and returns what HandInterpolate gives, or 0
// when the edit is refused.
int TrackerAccess::SetTkKey(int tracker, int frame, const MvPoint& position, bool raw) {
  if (Refuses(self(), tracker)) return 0;
  const MvPoint stored = position - Shift(self(), tracker, frame, raw);
  int place;
  // `place` is the slot of an existing key or the one where a new key keeps the list in frame
  // order, which FindTkKey's search depends on.
  if (FindTkKey(tracker, frame, &place) < 0) self().Insert(1, TRACKER, tracker, TRACKER_KEY, place);
  self().Put(TrackerKey{frame, static_cast<float>(stored.x), static_cast<float>(stored.y)}, TRACKER, tracker,
             TRACKER_KEY, place);
  // Comes last because the new key must be in the list by then.
  return HandInterpolate(tracker, frame, 0);
}

MvPoint TrackerAccess::GetTkKey(int tracker, int keyIndex, bool raw) const {
  const auto key = self().Get<TrackerKey>(TRACKER, tracker, TRACKER_KEY, keyIndex);
  // The offset is taken at the key's own frame, not at one the caller is looking at.
  return MvPoint{key.u, key.v} + Shift(self(), tracker, key.frame, raw);
}

MvPoint TrackerAccess::GetTkKeyAt(int tracker, int frame, bool raw) const {
  const int index = FindTkKey(tracker, frame);
  return index < 0 ? GetTkUV(tracker, frame, raw) : GetTkKey(tracker, index, raw);
}

// With keys at 10 and 20, frame 20 returns 1, and frame 15 returns -1 with `place` 1. Frame 25
// also returns -1, with `place` 2, one past the last key.
int TrackerAccess::FindTkKey(int tracker, int frame, int* place) const {
  const auto keys = self().List<TrackerKey>(TRACKER, tracker, TRACKER_KEY);
  const int index = static_cast<int>(std::ranges::lower_bound(keys, frame, {}, &TrackerKey::frame) - keys.begin());
  if (place) *place = index;
  return index < std::ssize(keys) && keys[index].frame == frame ? index : -1;
}

bool TrackerAccess::TkIsKeyed(int tracker, int frame) const {
  // A key on a frame where the tracker is switched off doesn't count.
  return FindTkKey(tracker, frame) >= 0 && TkEnabled(tracker, frame);
}

// The keys after it move down by one, so a caller that deletes several goes from the highest index
// to the lowest. HandInterpolate isn't called here, as it is in SetTkKey.
void TrackerAccess::DeleteTkKey(int tracker, int keyIndex) {
  if (!Refuses(self(), tracker)) self().Delete(1, TRACKER, tracker, TRACKER_KEY, keyIndex);
}

bool TrackerAccess::TkHandAnimated(int tracker, int frame) const {
  return IsOn(self(), tracker, TRACKER_HANDANIM, frame);
}
void TrackerAccess::SetTkHandAnimated(int tracker, int frame, bool on) {
  Switch(self(), tracker, TRACKER_HANDANIM, frame, on);
}

bool TrackerAccess::TkOffsetActive(int tracker, int frame) const {
  return IsOn(self(), tracker, TRACKER_HASOFF, frame);
}
void TrackerAccess::SetTkOffsetActive(int tracker, int frame, bool on) {
  Switch(self(), tracker, TRACKER_HASOFF, frame, on);
}
int TrackerAccess::FindTkOffsetActiveKey(int tracker, int frame) const {
  return FindSwitch(self(), tracker, TRACKER_HASOFF, frame);
}
bool TrackerAccess::TkHasOffsetActiveKeys(int tracker) const {
  return self().Count(TRACKER, tracker, TRACKER_HASOFF) > 0;
}
bool TrackerAccess::DeleteTkOffsetActiveKeys(int tracker, int frame, int flags) {
  // A refused edit returns false before any key is touched.
  return !Refuses(self(), tracker) &&
         BinKey(self(), {TRACKER, tracker, TRACKER_HASOFF}).DeleteKeys(frame, flags, IsTkBackward(tracker));
}
MvPoint TrackerAccess::GetTkOffset(int tracker, int frame) const {
  return self().Track(TRACKER, tracker, TRACKER_OFFSET).Get2(frame);
}
void TrackerAccess::SetTkOffsetKey(int tracker, int frame, const MvPoint& offset) {
  SetGuardedKey(self(), tracker, TRACKER_OFFSET, frame, offset);
}
// Turns the offset that the following frame has now into a key, so that a later change at `frame`
// doesn't alter it. It must therefore run before that change. Following means in the tracker's
// direction: after 30 comes 29 when it runs backward.
void TrackerAccess::PinTkOffsetNext(int tracker, int frame) {
  const int next = frame + (IsTkBackward(tracker) ? -1 : 1), shot = GetTkShot(tracker);
  if (shot < 0 || next < self().GetShotStart(shot) || next > self().GetShotEnd(shot)) return;
  // Both frames need an active offset, else there is nothing to hold.
  if (TkOffsetActive(tracker, frame) && TkOffsetActive(tracker, next))
    SetTkOffsetKey(tracker, next, GetTkOffset(tracker, next));
}
bool TrackerAccess::DeleteTkOffsetKeys(int tracker, int frame, int flags) {
  return !Refuses(self(), tracker) && self().Track(TRACKER, tracker, TRACKER_OFFSET).DeleteKeys(frame, flags);
}
int TrackerAccess::FindTkOffsetKey(int tracker, int frame) const {
  return self().Track(TRACKER, tracker, TRACKER_OFFSET).FindKey(frame);
}

MvPoint TrackerAccess::GetTkPatternSize(int tracker, int frame) const {
  return self().Track(TRACKER, tracker, TRACKER_SIZE).Get2(frame);
}
void TrackerAccess::SetTkPatternSizeKey(int tracker, int frame, const MvPoint& size) {
  SetGuardedKey(self(), tracker, TRACKER_SIZE, frame, size);
}
bool TrackerAccess::DeleteTkPatternSizeKeys(int tracker, int frame, int flags) {
  return !Refuses(self(), tracker) && self().Track(TRACKER, tracker, TRACKER_SIZE).DeleteKeys(frame, flags);
}
int TrackerAccess::FindTkPatternSizeKey(int tracker, int frame) const {
  return self().Track(TRACKER, tracker, TRACKER_SIZE).FindKey(frame);
}

// The geometric mean of width and height once the shot's aspect is taken out: 0.1 by 0.2 in a shot
// of aspect 2 gives the root of 0.02 / 2, which is 0.1.
double TrackerAccess::GetTkSize(int tracker, int frame) const {
  const MvPoint size = GetTkPatternSize(tracker, frame);
  return std::sqrt(std::abs(size.x * size.y) / self().GetShotAspect(GetTkShot(tracker)));
}

double TrackerAccess::GetTkAspect(int tracker, int frame) const {
  const MvPoint size = GetTkPatternSize(tracker, frame);
  // A pattern of no height counts as square instead of dividing by zero. For 0.1 by 0.2 at a shot
  // aspect of 2 the result is 1.
  return size.y == 0 ? 1 : std::max(kLeastSize, size.x * self().GetShotAspect(GetTkShot(tracker)) / size.y);
}

void TrackerAccess::SetTkSizeAspectKey(int tracker, int frame, double size, double aspect) {
  // Width is multiplied and height divided by the same root, so the size survives a change of
  // aspect. Size 0.1 and aspect 4 at a shot aspect of 2 give 0.2 by 0.1, from which GetTkSize and
  // GetTkAspect recover 0.1 and 4.
  const double stretch = std::sqrt(std::max(kLeastSize, aspect));
  SetTkPatternSizeKey(tracker, frame, {size * stretch, self().GetShotAspect(GetTkShot(tracker)) * size / stretch});
}

void TrackerAccess::SetTkSizeKey(int tracker, int frame, double size) {
  // With no width yet, GetTkAspect could return its tiny lower bound and the new pattern would be
  // a sliver, so a square is used.
  SetTkSizeAspectKey(tracker, frame, std::max(kLeastSize, size),
                     GetTkPatternSize(tracker, frame).x == 0 ? 1 : GetTkAspect(tracker, frame));
}

void TrackerAccess::SetTkAspectKey(int tracker, int frame, double aspect) {
  SetTkSizeAspectKey(tracker, frame, GetTkSize(tracker, frame), aspect);
}
MvPoint TrackerAccess::GetTkSearchSize(int tracker, int frame) const {
  return self().Track(TRACKER, tracker, TRACKER_XSRCH).Get2(frame);
}
void TrackerAccess::SetTkSearchSizeKey(int tracker, int frame, const MvPoint& size) {
  SetGuardedKey(self(), tracker, TRACKER_XSRCH, frame, size);
}
bool TrackerAccess::DeleteTkSearchSizeKeys(int tracker, int frame, int flags) {
  return !Refuses(self(), tracker) && self().Track(TRACKER, tracker, TRACKER_XSRCH).DeleteKeys(frame, flags);
}
double TrackerAccess::GetTkWeight(int tracker, int frame) const {
  return self().Track(TRACKER, tracker, TRACKER_WEIGHT).Get(frame);
}
void TrackerAccess::SetTkWeightKey(int tracker, int frame, double value) {
  self().Track(TRACKER, tracker, TRACKER_WEIGHT).SetKey(frame, value);
}
bool TrackerAccess::DeleteTkWeightKeys(int tracker, int frame, int flags) {
  return self().Track(TRACKER, tracker, TRACKER_WEIGHT).DeleteKeys(frame, flags, true);
}

// Multiplies the keys inside the tracker's shot, both end frames included, and leaves keys outside
// it alone. With a factor of 0.5, a key of 0.8 becomes 0.4.
void TrackerAccess::ScaleTkWeightKeys(int tracker, double factor) {
  const int shot = GetTkShot(tracker);
  GenKeyTrack track = self().Track(TRACKER, tracker, TRACKER_WEIGHT);
  for (int i = 0; i < track.Count(); ++i) {
    // A copy, because SetKey writes to the same track while the frame and value are in use. Each
    // write lands on an existing key's frame, so the indices of the loop stay good.
    const GenKey key = track.Keys()[i];
    if (key.frame >= self().GetShotStart(shot) && key.frame <= self().GetShotEnd(shot))
      track.SetKey(key.frame, key.value[0] * factor);
  }
}

MvPoint TrackerAccess::GetTkCrosshair(int point, int tracker, int frame) const {
  // The points occupy consecutive attributes from TRACKER_CROSSHAIR on. `point` isn't checked, so
  // a value out of range would address a different attribute.
  return self().Track(TRACKER, tracker, TRACKER_CROSSHAIR + point).Get2(frame);
}
void TrackerAccess::SetTkCrosshairKey(int point, int tracker, int frame, const MvPoint& value) {
  self().Track(TRACKER, tracker, TRACKER_CROSSHAIR + point).SetKey2(frame, value);
}
bool TrackerAccess::DeleteTkCrosshairKeys(int point, int tracker, int frame, int flags) {
  return self().Track(TRACKER, tracker, TRACKER_CROSSHAIR + point).DeleteKeys(frame, flags);
}
bool TrackerAccess::TkCrosshairKeyedAt(int point, int tracker, int frame) const {
  return self().Track(TRACKER, tracker, TRACKER_CROSSHAIR + point).IsKeyed(frame);
}
Vector TrackerAccess::GetTkIllumination(int tracker, int frame) const {
  return self().GetIllumination({TRACKER, tracker, TRACKER_ILLUM}, frame);
}
void TrackerAccess::SetTkIlluminationKey(int tracker, int frame, const Vector& rgb) {
  self().SetIlluminationKey({TRACKER, tracker, TRACKER_ILLUM}, frame, rgb);
}
void TrackerAccess::ClearTkIllumination(int tracker) { self().ClearIllumination({TRACKER, tracker, TRACKER_ILLUM}); }
bool TrackerAccess::TkIsIlluminated(int tracker) const {
  return self().HasIlluminationKeys({TRACKER, tracker, TRACKER_ILLUM});
}

PackedColor TrackerAccess::GetTkOwnColor(int tracker) const {
  // The scene's flag chooses between two stored colours. SetTkColor makes the same choice, so a
  // colour set under one state isn't seen under the other.
  return self().Get<PackedColor>(TRACKER, tracker,
                                 self().taffy_flags & TAFFY_ALT_COLORS ? TRACKER_ALTCOLOR : TRACKER_COLOR);
}
void TrackerAccess::SetTkColor(int tracker, PackedColor color) {
  self().Put(color, TRACKER, tracker, self().taffy_flags & TAFFY_ALT_COLORS ? TRACKER_ALTCOLOR : TRACKER_COLOR);
}

PackedColor TrackerAccess::GetTkColor(int tracker) const {
  // The default colour stands for "none set", so giving a tracker exactly that colour returns it
  // to the preference colours below.
  if (const PackedColor own = GetTkOwnColor(tracker); own != kDefaultItemColor) return own;
  if (IsTkZWT(tracker)) return PrefColor(UiColor::CamVuZWTTrackers);
  // A negative TRACKER_BLIP selects the ordinary tracker colour, zero and above the automatic one.
  return PrefColor(self().Get<int>(TRACKER, tracker, TRACKER_BLIP) < 0 ? UiColor::CamVuTrackers
                                                                       : UiColor::CamVuAutoTrackers);
}

void TrackerAccess::SetTkCliffhanger(int tracker, int value) {
  if (!Refuses(self(), tracker)) self().Put(value, TRACKER, tracker, TRACKER_CLIFFHANGER);
}

bool TrackerAccess::IsTkPlanar(int tracker) const {
  return GetTkType(tracker) == TKTYPE_PLANAR || GetTkType(tracker) == TKTYPE_TEVRA;
}
bool TrackerAccess::IsPlanar3D(int tracker) const {
  // The motion bits count only for TKTYPE_PLANAR; a TKTYPE_TEVRA tracker gives false here although
  // IsTkPlanar accepts it.
  return GetTkType(tracker) == TKTYPE_PLANAR && self().Get<int>(TRACKER, tracker, TRACKER_PLANAR_MOTION) & PLANAR_3D;
}
MvPoint TrackerAccess::GetPlanarRefPoint(int tracker) const {
  return self().Get<MvPoint>(TRACKER, tracker, TRACKER_PLANAR_REFPOINT);
}

void TrackerAccess::SetPlanarRefPoint(int tracker, const MvPoint& point) {
  if (!Refuses(self(), tracker)) self().Put(point, TRACKER, tracker, TRACKER_PLANAR_REFPOINT);
}

void TrackerAccess::SetPlanarMotionType(int tracker, int motion) {
  // A refused edit is dropped without a sign to the caller, as in the other void setters that ask
  // Refuses.
  if (!Refuses(self(), tracker)) self().Put(motion, TRACKER, tracker, TRACKER_PLANAR_MOTION);
}

// The animated settings of a shot's image preprocessor: its filters, its colour, its region of interest and the
// stabiliser's input adjustments. All but the stabiliser's are keyed per source frame, which an interlaced shot's
// timeline counts as two fields.
#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "core/prefs/ui_colors.h"
#include "engine/preprocess/prep_settings.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/key_track.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "ui/graph/channel_node.h"
#include "ui/graph/shot_channels.h"

namespace {

// Plots and edits four groups of animated shot settings with one shared node class, driven by
// tables. A node picks its table by child number, and the reading of each row decides how a
// track's components become a shown value and how an edit is turned back into a key. Read serves
// GetCurves, while SetValue and DeleteKey go through Key and Unkey, or through the region
// functions that handle the centre and size together. Several sub-channels can share a track, so
// an edit first reads the whole value at that frame and then replaces its own part. Frames are
// shifted to source frames before a track is touched, except in the stabiliser's node, whose shift
// is 0.
constexpr double kDegrees = 57.29577951308232, kRadians = 0.017453292519943295, kLn2 = 0.6931471805599453;

/// How a sub-channel reads and writes its track.
enum class Reading {
  Plain,        ///< one component of a track, times the factor
  NonNegative,  ///< a filter: what is written is at least 0
  Levels,       ///< one of low, mid, high
  Gamma,        ///< derived from the levels
  Region,       ///< one of the centre's or the size's components
  Margin,       ///< derived from the region
};

// One row describes one sub-channel; its position in the table is the sub number.
struct PrepSub {
  const char* name;
  const char* identifier;
  UiColor color;
  int unit;
  int attribute;
  // Which part of the track's three-part value the row shows: 0 for x, 1 for y, 2 for z. Gamma and
  // Margin combine several parts and do not use it.
  int component;
  // Applied to Plain and NonNegative rows when read; WriteFactor supplies the way back for Plain
  // rows.
  double factor;
  Reading reading;
  int keyGroup;           ///< first sub-channel of the row it shares; -1 for one of its own
  const char* trackName;  ///< null: its own name
};

constexpr PrepSub kFilter[] = {
    {"Blur", "fltblur", UiColor::ChanShotfilterBlur, 39, SHOT_PREBLUR, 0, 1, Reading::NonNegative, -1, nullptr},
    {"High-Pass", "flthipass", UiColor::ChanShotfilterHipass, 39, SHOT_PREHIPASS, 0, 1, Reading::NonNegative, -1,
     nullptr},
    {"Denoise", "fltdenoise", UiColor::ChanShotlensDenoise, 39, SHOT_PREDENOISE, 0, 1, Reading::NonNegative, -1,
     nullptr},
    {"Luma Blur", "fltlublur", UiColor::ChanShotfilterLublur, 39, SHOT_PRELUMABLUR, 0, 1, Reading::NonNegative, -1,
     nullptr},
    {"Chroma Blur", "fltcrblur", UiColor::ChanShotfilterCrblur, 39, SHOT_PRECHROMABLUR, 0, 1, Reading::NonNegative, -1,
     nullptr},
};
// The key group 2 is the position of "Low", the first of the four rows on the levels track. A row
// inserted above it would need that number changed in all four.
constexpr PrepSub kColor[] = {
    {"Color", "shcolor", UiColor::ChanShotcolorColor, 15, SHOT_PRECOLOR, 0, 1, Reading::Plain, -1, nullptr},
    {"Hue", "shhue", UiColor::ChanShotcolorHue, 16, SHOT_PREHUE, 0, 1, Reading::Plain, -1, nullptr},
    {"Low", "shlow", UiColor::ChanShotcolorLow, 17, SHOT_PRELEVTRK, 0, 1, Reading::Levels, 2, "Levels"},
    {"Mid", "shmid", UiColor::ChanShotcolorMid, 17, SHOT_PRELEVTRK, 1, 1, Reading::Levels, 2, "Levels"},
    {"High", "shhigh", UiColor::ChanShotcolorHigh, 17, SHOT_PRELEVTRK, 2, 1, Reading::Levels, 2, "Levels"},
    {"Gamma", "shgamma", UiColor::ChanShotcolorGamma, 18, SHOT_PRELEVTRK, 0, 1, Reading::Gamma, 2, "Gamma"},
    {"Exposure", "shexpose", UiColor::ChanShotcolorExpose, 29, SHOT_PREEXPOSE, 0, 1, Reading::Plain, -1, nullptr},
};
// The margin names the centre's attribute but is derived from centre and size together, so it
// stays outside the key group of the four rows above it.
constexpr PrepSub kRegion[] = {
    {"U Center", "shroicx", UiColor::ChanShotroiCx, 24, SHOT_PREROICTR, 0, 1, Reading::Region, 0, "ROI"},
    {"V Center", "shroicy", UiColor::ChanShotroiCy, 24, SHOT_PREROICTR, 1, 1, Reading::Region, 0, "ROI"},
    {"U Size", "shroisx", UiColor::ChanShotroiSx, 25, SHOT_PREROISIZ, 0, 1, Reading::Region, 0, "ROI"},
    {"V Size", "shroisy", UiColor::ChanShotroiSy, 25, SHOT_PREROISIZ, 1, 1, Reading::Region, 0, "ROI"},
    {"Margin", "shroimarg", UiColor::ChanShotroiMarg, 3, SHOT_PREROICTR, 0, 1, Reading::Margin, -1, "ROI"},
};
// Delta U and Delta V are the x and y of one track and form key group 0, so a key set through one
// also holds a value for the other.
constexpr PrepSub kStabilizer[] = {
    {"Delta U", "shdx", UiColor::ChanShotstabDx, 19, SHOT_GYRO_FIXMOT, 0, kDegrees, Reading::Plain, 0, "Delta Pos"},
    {"Delta V", "shdy", UiColor::ChanShotstabDy, 19, SHOT_GYRO_FIXMOT, 1, kDegrees, Reading::Plain, 0, "Delta Pos"},
    {"Delta Rot", "shdr", UiColor::ChanShotstabDr, 20, SHOT_GYRO_FIXROT, 0, kDegrees, Reading::Plain, -1, nullptr},
    {"Delta Zoom", "shds", UiColor::ChanShotstabDs, 21, SHOT_GYRO_FIXSCL, 0, 1, Reading::Plain, -1, nullptr},
    {"Cut Frequency", "shfrq", UiColor::ChanShotstabFrq, 33, SHOT_GYRO_FREQ, 0, 1, Reading::Plain, -1, nullptr},
};

/// What a written value is multiplied by: degrees are turned back into radians by multiplying, which does not
/// always round as dividing by the read factor does.
double WriteFactor(const PrepSub& info) { return info.factor == kDegrees ? kRadians : 1 / info.factor; }

struct PrepKind {
  const char* name;
  int code;
  // Passed to SubOffsetGroup, with a different number for each of the four kinds; the lens node
  // passes 4.
  int classSlot;
  // Views one of the tables above without owning it; those tables last as long as the program.
  std::span<const PrepSub> subs;
  bool halvesFrames;
};

// Returns a reference to a static object, which lets a node keep it for its whole life. Numbers
// other than 0, 2 and 3 fall to the stabiliser, and the maker at the end of the file passes none
// but 4 there.
const PrepKind& KindOf(int child) {
  static const PrepKind kFiltering{"Filtering", 0, 20, kFilter, true};
  static const PrepKind kColors{"Color", 2, 5, kColor, true};
  static const PrepKind kRegions{"Rgn. Of Interest", 3, 6, kRegion, true};
  static const PrepKind kStab{"Stabilizer In", 4, 7, kStabilizer, false};
  switch (child) {
    case 0: return kFiltering;
    case 2: return kColors;
    case 3: return kRegions;
    default: return kStab;
  }
}

// Works on a copy, so the caller's vector and the two other components stay as they were.
Vector Component(const Vector& v, int c, double value) {
  Vector out = v;
  (c == 0 ? out.x : c == 1 ? out.y : out.z) = value;
  return out;
}
double Component(const Vector& v, int c) { return c == 0 ? v.x : c == 1 ? v.y : v.z; }

/// What the four preprocessor children of a shot share; each kind is a class of its own below.
class ChannelShotPrep : public ChannelNode {
 public:
  // The shift depends on kind_, which is declared before shift_ and so is initialised first;
  // swapping the two members would read an unset reference.
  ChannelShotPrep(Gredit& owner, int shot, int child, int fieldShift)
      : ChannelNode(owner), shot_(shot), kind_(KindOf(child)), shift_(kind_.halvesFrames ? fieldShift : 0) {}

  std::string GetName() const override { return kind_.name; }
  std::string GetPathName() const override { return (parent ? parent->GetPathName() + "/" : "") + GetName(); }
  uint32_t GetFlags() const override { return 0x5020; }
  bool GetSceneAddress(int& code, int& cls, int& item, int& attr) const override {
    code = kind_.code, cls = SHOT, item = shot_, attr = -1;
    return true;
  }
  int GetShotIndex() const override { return shot_; }
  int SubCount() const override { return int(kind_.subs.size()); }
  std::string GetSubName(int sub) const override { return Valid(sub) ? kind_.subs[sub].name : "???"; }
  int GetSubKeyGroup(int sub) const override {
    return Valid(sub) && kind_.subs[sub].reading != Reading::Margin ? kind_.subs[sub].keyGroup : -1;
  }
  // Rows that share a track can carry its name, as "Low", "Mid" and "High" carry "Levels"; a row
  // with none falls back to its own name.
  std::string GetSubTrackName(int sub) const override {
    return Valid(sub) && kind_.subs[sub].trackName ? kind_.subs[sub].trackName : GetSubName(sub);
  }
  // Gives a shared track a single row, that of the first sub-channel in its group: "Low" (2)
  // answers true, while "Mid", "High" and "Gamma" answer false.
  bool HasSubTrack(int sub) const override {
    if (!Valid(sub)) return false;
    const int group = kind_.subs[sub].keyGroup;
    if (kind_.subs[sub].reading == Reading::Margin) return false;
    return group < 0 || group == sub;
  }
  int GetSubUnit(int sub) const override { return Valid(sub) ? kind_.subs[sub].unit : 0; }
  int GetSubColorPref(int sub) const override { return Valid(sub) ? int(kind_.subs[sub].color) : 0; }
  int GetSubOffsetGroup(int sub) const override { return SubOffsetGroup(kind_.classSlot, SubCount(), sub); }

  CurveSet GetCurves(int first, int last) override {
    if (shot_ >= 0 && shot_ < Db(scene).CountOrZero(SHOT)) {
      // Keeps the curves inside the shot. If the request misses it altogether, first ends up above
      // last and no frame is sampled.
      first = std::max(first, Db(scene).Get<int>(SHOT, shot_, SHOT_START));
      last = std::min(last, Db(scene).Get<int>(SHOT, shot_, SHOT_END));
    }
    CurveSet curves(SubCount());
    for (int s = 0; s < SubCount(); ++s) {
      Curve& curve = curves[s];
      curve.serial = serial;
      curve.sub = s;
      curve.identifier = kind_.subs[s].identifier;
      curve.color = GetSubColor(s);
      curve.Reset(first, last);
      for (int f = first; f <= last; ++f) {
        double value;
        bool keyed;
        // Both fields of an interlaced frame read the same source frame, so frames 100 and 101
        // show the value at 50.
        Read(s, f >> shift_, value, keyed);
        const PrepSub& info = kind_.subs[s];
        // The second field of an interlaced frame shows a plain track's key as a value only.
        const bool secondField =
            shift_ && (f & 1) && (info.reading == Reading::Plain || info.reading == Reading::NonNegative);
        // Levels, gamma and region curves are not held back by secondField, so a levels key at
        // source frame 50 is marked on frames 100 and 101 alike.
        curve.Set(f, value, keyed && !secondField ? kKey : kValue);
      }
    }
    return curves;
  }

  void SetValue(int sub, int frame, double value) override {
    if (!IsFrameInRange(frame)) return;
    // Set before the checks below, so the sub counts as dirty even if nothing is written in the
    // end. The wrap at 32 keeps the shift in range for an invalid sub too.
    dirtySubs |= 1u << (sub & 31);
    if (!Valid(sub)) return;
    const PrepSub& info = kind_.subs[sub];
    const int k = frame >> shift_;
    switch (info.reading) {
      // A value of -3 is keyed as 0. These tracks use x alone, so there is no other component to
      // keep.
      case Reading::NonNegative: Key(info.attribute, k, Component({}, 0, std::max(0.0, value))); break;
      case Reading::Plain:
        // Reads the whole value at k first, so that keying Delta U keeps Delta V. A typed 2
        // degrees becomes about 0.0349 radians in x, with y passed on as read.
        Key(info.attribute, k, Component(Track3(info.attribute, k), info.component, value * WriteFactor(info)));
        break;
      case Reading::Levels: {
        if (info.component == 1) return;  // the mid level follows the gamma
        // Low and high replace their own component and pass the other two on. From levels (0, 0.5,
        // 1), a high of 2 hands on (0, 0.5, 2); the mid level is not moved along, so the gamma for
        // those levels is 2 instead of 1.
        Key(SHOT_PRELEVTRK, k, Component(Levels(k), info.component, value));
        break;
      }
      case Reading::Gamma: {
        const Vector l = Levels(k);
        // Places the mid level at a fraction of 2 to the power -gamma between low and high. With
        // levels from 0 to 1, a gamma of 1 gives 0.5, 2 gives 0.25, and 0 puts the mid level on
        // the high one.
        Key(SHOT_PRELEVTRK, k, {l.x, l.x + (l.z - l.x) * std::exp(-kLn2 * value), l.z});
        break;
      }
      case Reading::Region:
      case Reading::Margin: {
        // Centre and size are both read before one component is replaced, because a region key is
        // written as a whole. For the margin neither is changed: the typed value is not used, and
        // the region is keyed as it stands at k.
        Vector centre = Centre(k), size = Size(k);
        if (info.reading == Reading::Region) {
          if (info.attribute == SHOT_PREROICTR)
            centre = Component(centre, info.component, value);
          else
            size = Component(size, info.component, value);
        }
        if (HasRegion()) SetShotROIKey(scene, shot_, k, {{centre.x, centre.y}, {size.x, size.y}});
        break;
      }
    }
  }

  void DeleteKey(int sub, int frame) override {
    if (!IsFrameInRange(frame)) return;
    dirtySubs |= 1u << (sub & 31);
    if (!Valid(sub)) return;
    const PrepSub& info = kind_.subs[sub];
    const int k = frame >> shift_;
    // Deleting through one of the region's curves removes the region's key at k as a whole, since
    // the curves share it.
    if (info.reading == Reading::Region || info.reading == Reading::Margin) {
      if (HasRegion()) DeleteShotROIKeys(scene, shot_, k, 0);
    } else {
      Unkey(info.attribute, k);
    }
  }

  int GetKeyKind(int sub, int frame) override {
    if (!IsFrameInRange(frame) || !Valid(sub) || kind_.subs[sub].reading == Reading::Margin) return -1;
    const int k = frame >> shift_;
    for (const int attribute : KindTracks(sub)) {
      // Skips the -1 that fills the second place when a sub has a single track, and a track that
      // the shot lacks.
      if (attribute < 0 || !Db(scene).Has(SHOT, shot_, attribute)) continue;
      GenKeyTrack track = TrackAt(scene, SHOT, shot_, attribute);
      // The first track with a key at k gives the answer, so for a region the size is consulted
      // only when the centre has no key there.
      if (const int key = track.FindKey(k); key >= 0) return track.GetKeyType(key);
    }
    return -1;
  }
  void SetKeyKind(int sub, int frame, int kind) override {
    if (!IsFrameInRange(frame)) return;
    dirtySubs |= 1u << (sub & 31);
    if (!Valid(sub) || kind_.subs[sub].reading == Reading::Margin) return;
    const int k = frame >> shift_;
    // Goes through all of the sub's tracks without stopping at the first, unlike GetKeyKind. A
    // track with no key at k is left as it is.
    for (const int attribute : KindTracks(sub)) {
      if (attribute < 0 || !Db(scene).Has(SHOT, shot_, attribute)) continue;
      GenKeyTrack track = TrackAt(scene, SHOT, shot_, attribute);
      if (const int key = track.FindKey(k); key >= 0) track.SetKeyType(key, kind);
    }
  }

 private:
  bool Valid(int sub) const { return sub >= 0 && sub < SubCount(); }
  /// The tracks that hold a sub's key kind, the first one read first: a region key lives in both the centre and the
  /// size track, and both take a new kind together so that the four region curves agree.
  std::array<int, 2> KindTracks(int sub) const {
    if (kind_.subs[sub].reading == Reading::Region) return {SHOT_PREROICTR, SHOT_PREROISIZ};
    return {kind_.subs[sub].attribute, -1};
  }
  // The track is tested for first, so the key list is not asked for on a shot without it.
  bool Keyed(int attribute, int k) const {
    return Db(scene).Has(SHOT, shot_, attribute) &&
           GenKeyTrack::FindKey(Db(scene).List<GenKey>(SHOT, shot_, attribute), k) >= 0;
  }
  // A missing track reads as a default Vector, so a curve can still be drawn for it.
  Vector Track3(int attribute, int k) const {
    return Db(scene).Has(SHOT, shot_, attribute) ? TrackAt(scene, SHOT, shot_, attribute).Get3(k) : Vector();
  }
  Vector Levels(int k) const {
    // With no keys the levels are low 0, mid 0.5 and high 1, for which the gamma reads 1.
    return Db(scene).CountOrZero(SHOT, shot_, SHOT_PRELEVTRK) > 0 ? Track3(SHOT_PRELEVTRK, k) : Vector(0, 0.5, 1);
  }
  Vector Centre(int k) const {
    return Db(scene).CountOrZero(SHOT, shot_, SHOT_PREROICTR) > 0 ? Track3(SHOT_PREROICTR, k) : Vector();
  }
  Vector Size(int k) const {
    // The size used without region keys is 1 in both directions, which reaches from -1 to 1 around
    // a centre of 0.
    return Db(scene).CountOrZero(SHOT, shot_, SHOT_PREROICTR) > 0 ? Track3(SHOT_PREROISIZ, k) : Vector(1, 1, 0);
  }

  // Fills both outputs for one sub at k, which is already a source frame where the kind halves
  // frames. Callers pass a valid sub, as it indexes the table unchecked.
  void Read(int sub, int k, double& value, bool& keyed) const {
    const PrepSub& info = kind_.subs[sub];
    switch (info.reading) {
      case Reading::Plain:
      case Reading::NonNegative:
        value = Component(Track3(info.attribute, k), info.component) * info.factor;
        keyed = Keyed(info.attribute, k);
        return;
      case Reading::Levels:
        value = Component(Levels(k), info.component);
        // The mid level is never marked as a key, in keeping with SetValue, which refuses to write
        // it; the gamma curve shows that key instead.
        keyed = info.component != 1 && Keyed(SHOT_PRELEVTRK, k);
        return;
      case Reading::Gamma: {
        const Vector l = Levels(k);
        // The inverse of the write in SetValue: levels (0, 0.25, 1) give log(0.25) / -log(2) = 2.
        // Equal low and high levels would divide by zero, so they read as a gamma of 0.
        value = l.z == l.x ? 0 : std::log((l.y - l.x) / (l.z - l.x)) / -kLn2;
        keyed = Keyed(SHOT_PRELEVTRK, k);
        return;
      }
      case Reading::Region:
        value = Component(info.attribute == SHOT_PREROICTR ? Centre(k) : Size(k), info.component);
        // The centre track alone answers for all four curves, which therefore mark their keys on
        // the same frames.
        keyed = Keyed(SHOT_PREROICTR, k);
        return;
      case Reading::Margin: {
        const Vector c = Centre(k), s = Size(k);
        // The smallest gap between the region's edges, centre minus and plus size, and the frame's
        // edges at -1 and 1. Centre (0.2, 0) with size (0.5, 0.6) leaves 0.7, 0.3, 0.4 and 0.4, so
        // the margin is 0.3. It turns negative once the region passes an edge, and 100 caps it.
        value = std::min({1 + c.x - s.x, 1 - c.x - s.x, 1 + c.y - s.y, 1 - c.y - s.y, 100.0});
        // The margin has no keys of its own, which is also why GetKeyKind answers -1 for it.
        keyed = false;
        return;
      }
    }
  }

  // Every shot carries these tracks; one that lacks a track has nothing to key.
  bool HasRegion() const {
    // Both tracks must exist, as a region key is set or deleted in the two together.
    return Db(scene).Has(SHOT, shot_, SHOT_PREROICTR) && Db(scene).Has(SHOT, shot_, SHOT_PREROISIZ);
  }

  /// Keys the track at k through the shot's accessor for it, which knows the track's default.
  void Key(int attribute, int k, const Vector& value) {
    // Does nothing when the shot lacks the track, where the lens node would make one.
    if (!Db(scene).Has(SHOT, shot_, attribute)) return;
    ShotAccess& shots = Shots(scene);
    // Hands each accessor just the components its track uses. The region's two tracks are absent
    // because SetValue keys them through SetShotROIKey, so they would end in the default and do
    // nothing.
    switch (attribute) {
      case SHOT_PREBLUR: return SetShotBlurKey(scene, shot_, k, value.x);
      case SHOT_PREHIPASS: return SetShotHipassKey(scene, shot_, k, value.x);
      case SHOT_PREDENOISE: return SetShotDenoiseKey(scene, shot_, k, value.x);
      case SHOT_PRELUMABLUR: return SetShotLumaBlurKey(scene, shot_, k, value.x);
      case SHOT_PRECHROMABLUR: return SetShotChromaBlurKey(scene, shot_, k, value.x);
      case SHOT_PRECOLOR: return shots.SetShotColorKey(shot_, k, value.x);
      case SHOT_PREHUE: return shots.SetShotHueKey(shot_, k, value.x);
      case SHOT_PREEXPOSE: return shots.SetShotExposureKey(shot_, k, value.x);
      case SHOT_PRELEVTRK: return SetShotLevelsKey(scene, shot_, k, {value.x, value.y, value.z});
      case SHOT_GYRO_FIXMOT: return shots.SetShotStabDeltaKey(shot_, k, {value.x, value.y});
      case SHOT_GYRO_FIXROT: return shots.SetShotStabRotKey(shot_, k, value.x);
      case SHOT_GYRO_FIXSCL: return shots.SetShotStabScaleKey(shot_, k, value.x);
      case SHOT_GYRO_FREQ: return shots.SetShotStabFreqKey(shot_, k, value.x);
      default: return;
    }
  }
  /// Deletes the track's key at k alone, as the shot's accessor for it does.
  void Unkey(int attribute, int k) {
    if (!Db(scene).Has(SHOT, shot_, attribute)) return;
    ShotAccess& shots = Shots(scene);
    // Must cover the same attributes as the switch in Key: a track listed there but not here could
    // be keyed but not cleared.
    switch (attribute) {
      case SHOT_PREBLUR: DeleteShotBlurKeys(scene, shot_, k, 0); return;
      case SHOT_PREHIPASS: DeleteShotHipassKeys(scene, shot_, k, 0); return;
      case SHOT_PREDENOISE: DeleteShotDenoiseKeys(scene, shot_, k, 0); return;
      case SHOT_PRELUMABLUR: DeleteShotLumaBlurKeys(scene, shot_, k, 0); return;
      case SHOT_PRECHROMABLUR: DeleteShotChromaBlurKeys(scene, shot_, k, 0); return;
      case SHOT_PRECOLOR: shots.DeleteShotColorKeys(shot_, k, 0); return;
      case SHOT_PREHUE: shots.DeleteShotHueKeys(shot_, k, 0); return;
      case SHOT_PREEXPOSE: shots.DeleteShotExposureKeys(shot_, k, 0); return;
      case SHOT_PRELEVTRK: DeleteShotLevelsKeys(scene, shot_, k, 0); return;
      case SHOT_GYRO_FIXMOT: shots.DeleteShotStabDeltaKeys(shot_, k, 0); return;
      case SHOT_GYRO_FIXROT: shots.DeleteShotStabRotKeys(shot_, k, 0); return;
      case SHOT_GYRO_FIXSCL: shots.DeleteShotStabScaleKeys(shot_, k, 0); return;
      case SHOT_GYRO_FREQ: shots.DeleteShotStabFreqKeys(shot_, k, 0); return;
      default: return;
    }
  }

  int shot_;
  // Refers to one of KindOf's static objects, so the node neither owns nor copies its table.
  const PrepKind& kind_;
  // 1 when two timeline frames make one source frame, otherwise 0. It is always 0 for the
  // stabiliser, whatever shift the maker is given.
  int shift_;
};

/// "Filtering": blur, high-pass and the other filter tracks.
class ChannelShotFilter final : public ChannelShotPrep {
 public:
  ChannelShotFilter(Gredit& owner, int shot, int fieldShift) : ChannelShotPrep(owner, shot, 0, fieldShift) {}
};
/// "Color": the colour adjustments.
class ChannelShotColor final : public ChannelShotPrep {
 public:
  ChannelShotColor(Gredit& owner, int shot, int fieldShift) : ChannelShotPrep(owner, shot, 2, fieldShift) {}
};
/// "Rgn. Of Interest": the region's centre, size and margin.
class ChannelShotROI final : public ChannelShotPrep {
 public:
  ChannelShotROI(Gredit& owner, int shot, int fieldShift) : ChannelShotPrep(owner, shot, 3, fieldShift) {}
};
/// "Stabilizer In": the stabiliser's corrections and cut frequency.
class ChannelShotStab final : public ChannelShotPrep {
 public:
  ChannelShotStab(Gredit& owner, int shot, int fieldShift) : ChannelShotPrep(owner, shot, 4, fieldShift) {}
};

}  // namespace

// Child 1 has no case here, as the lens node has its own maker; it returns null like other
// unlisted numbers, so a caller must check the result.
std::unique_ptr<ChannelNode> MakeShotPreprocessorChannel(Gredit& owner, int shot, int child, int fieldShift) {
  switch (child) {
    case 0: return std::make_unique<ChannelShotFilter>(owner, shot, fieldShift);
    case 2: return std::make_unique<ChannelShotColor>(owner, shot, fieldShift);
    case 3: return std::make_unique<ChannelShotROI>(owner, shot, fieldShift);
    case 4: return std::make_unique<ChannelShotStab>(owner, shot, fieldShift);
    default: return nullptr;
  }
}

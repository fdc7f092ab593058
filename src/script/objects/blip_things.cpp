/*
 * Lets scripts list, create, read and change the blips of a shot's frame. A list thing follows the
 * script's frame, while a blip thing holds a fixed shot, frame and zero-based index and no data of
 * its own. Each attribute access therefore fetches the record anew through Record; a write edits
 * that copy and Store puts the whole frame's list back. Links between blips are indices into the
 * neighbouring frame's list.
 */
#include "script/objects/blip_things.h"

#include <algorithm>
#include <cmath>

#include "engine/autotrack/blips/blips.h"
#include "scene/items/tracker_access.h"
#include "script/lang/interp.h"
#include "script/objects/object_things.h"
#include "script/objects/tracker_thing.h"

namespace {

/// 16-bit record fields keep the low 16 bits of a script's number truncated to an integer.
uint16_t Low16Bits(double number) { return uint16_t(TslTruncate(number)); }

/// The blip's record; nothing, after saying so where the index is wrong, when there is none to use.
std::optional<Blip> Record(MrvBlipThing& t) {
  if (!t.Live(SHOT) || t.frame < 0) return std::nullopt;
  const std::span<const Blip> blips = FrameBlips(*t.interp.scene, t.first, t.frame);
  const bool listed = HasBlipList(*t.interp.scene, t.first, t.frame);
  // With a list of three, index 3 is reported. Without a list, index 0 quietly gives nothing and
  // just a higher index is an error.
  if ((listed && (t.second < 0 || t.second >= int(blips.size()))) || (!listed && t.second > 0)) {
    t.Error("object index out of range");
    return std::nullopt;
  }
  // A negative type marks a record as unusable. The empty test must come first, as it guards the
  // indexing.
  if (blips.empty() || blips[t.second].type < 0) return std::nullopt;
  return blips[t.second];
}

void Store(MrvBlipThing& t, const Blip& blip) {
  // The frame's blips come as a read-only view, so they are copied, changed and written back
  // whole. The index must already have passed Record.
  std::vector<Blip> blips(FrameBlips(*t.interp.scene, t.first, t.frame).begin(),
                          FrameBlips(*t.interp.scene, t.first, t.frame).end());
  blips[t.second] = blip;
  PutFrameBlips(*t.interp.scene, t.first, t.frame, blips);
}

/// A link to a blip on the neighbouring frame `step` away; false after reporting why the value doesn't fit.
bool SetLink(MrvBlipThing& t, Blip& blip, int32_t Blip::*link, int step, const TslPtr& value) {
  // Assigning null clears the link to -1.
  if (!value) {
    blip.*link = -1;
    return true;
  }
  const MrvBlipThing* other = value.As<MrvBlipThing>();
  if (!other) {
    t.Error("object not a blip");
    return false;
  }
  if (other->first != t.first) {
    t.Error("blip is on a different shot");
    return false;
  }
  // `step` is -1 for the previous link and 1 for the following one: from frame 10, just a blip on
  // 9 or 11 fits.
  if (other->frame != t.frame + step) {
    t.Error("blip is on a different frame");
    return false;
  }
  // Only this blip's link is set; the opposite link on the other blip is not touched.
  blip.*link = other->second;
  return true;
}

}  // namespace

// The script's frame is taken as it stands: a frame before the shot's first has no blips, and gets none.
int MrvBlipListThing::ElementCount() {
  if (!Scene() || !Live(SHOT) || Frame() < 0) return 0;
  return int(FrameBlips(*interp.scene, first, Frame()).size());
}

TslPtr MrvBlipListThing::Element(int index, int atLine) {
  // Scripts count from 1, the records from 0. With no scene, a dead shot or a negative frame the
  // count is 0, so any index is an error.
  if (index < 1 || index > ElementCount()) return interp.RunTimeError("blip index out of range", atLine);
  return new MrvBlipThing(interp, first, Frame(), index - 1, atLine);
}

TslPtr MrvBlipListThing::NewElement() {
  const int frame = Frame();
  if (!Scene() || !Live(SHOT) || frame < 0) return nullptr;
  Blip blip;
  // Record gives nothing for a negative type, so 0 makes the new blip usable at once.
  blip.type = 0;
  return new MrvBlipThing(interp, first, frame, AppendBlip(*interp.scene, first, frame, blip), line);
}

TslPtr MrvBlipListThing::FunEval(std::string_view name, const TslCall& call) {
  if (!Scene() || !Live(SHOT) || call.Count() != 0) return call.NoSuchMember();
  if (name == "ResetAll") {
    ClearBlips(*interp.scene, first, -1);
    return nullptr;
  }
  if (name == "Reset") {
    // The test matters: a frame of -1 passed on would be the very call that ResetAll makes.
    if (Frame() >= 0) ClearBlips(*interp.scene, first, Frame());
    return nullptr;
  }
  return call.NoSuchMember();
}

TslPtr MrvBlipThing::GetAttribute(std::string_view name, int atLine) {
  const std::optional<Blip> blip = Record(*this);
  if (!blip) return nullptr;
  const MrvI& scene = *interp.scene;
  const TslCall reply{interp, {}, atLine};
  if (name == "trk") {
    // The link is stored as the tracker's uid, with 0 for none, and looked up at each read; a uid
    // that is no longer found reads as null.
    const int tracker = blip->trk > 0 ? Trackers(scene).FindTkByUid(blip->trk) : -1;
    return tracker < 0 ? nullptr : new MrvTrkThing(interp, tracker, atLine);
  }
  if (name == "obj") return blip->obj < 0 ? nullptr : new MrvObjThing(interp, blip->obj, atLine);
  if (name == "previous" || name == "following") {
    const int link = name == "previous" ? blip->previous : blip->following;
    // The link is only an index, so the frame is rebuilt here: `previous` of a blip on frame 10 is
    // looked for on frame 9.
    return link < 0 ? nullptr : new MrvBlipThing(interp, first, frame + (name == "previous" ? -1 : 1), link, atLine);
  }
  if (name == "uv") return reply.Result(MvPoint{blip->u, blip->v});
  if (name == "type") return reply.Result(blip->type);
  if (name == "size") return reply.Result(blip->size);
  // Stored levels 0 to 65535 read as 0 to 1.
  if (name == "amplitude") return reply.Result(blip->amplitude / 65535.0);
  if (name == "number") return reply.Result(second + 1);
  if (name == "frame") return reply.Result(frame);
  return nullptr;
}

// Works on a copy, so each early return leaves the scene as it was; only the end of the method
// stores.
bool MrvBlipThing::SetAttribute(std::string_view name, const TslPtr& value, TslRef&) {
  std::optional<Blip> blip = Record(*this);
  if (!blip) return false;
  const std::optional<double> number = NumberOf(value);
  if (name == "trk") {
    const MrvTrkThing* tracker = value.As<MrvTrkThing>();
    if (value && !tracker) {
      Error("not an object");
      return false;
    }
    blip->trk = tracker ? Trackers(*interp.scene).GetTkUid(tracker->first) : 0;
  } else if (name == "obj") {
    const MrvObjThing* object = value.As<MrvObjThing>();
    if (value && !object) {
      Error("not an object");
      return false;
    }
    // Null is stored as -1, which GetAttribute reads back as null.
    blip->obj = int16_t(object ? object->first : -1);
  } else if (name == "previous" || name == "following") {
    const bool previous = name == "previous";
    // A refused link has been reported; nothing changes, and the assignment is refused.
    if (!SetLink(*this, *blip, previous ? &Blip::previous : &Blip::following, previous ? -1 : 1, value)) return false;
  } else if (name == "uv") {
    const std::optional<MvPoint> p = AsPoint(value);
    if (!p) return false;
    blip->u = float(p->x), blip->v = float(p->y);
  } else if (name == "type" && number) {
    // -1 passes through as 65535 and returns to -1. Once a negative type is stored, Record gives
    // nothing for this blip, so its attributes can no longer be read or set.
    blip->type = int16_t(Low16Bits(*number));
  } else if (name == "size" && number) {
    // 70000 is stored as 4464, its low 16 bits.
    blip->size = Low16Bits(*number);
  } else if (name == "amplitude" && number) {
    // Clamped before rounding: a level far outside 0 to 1 would not fit the rounding's integer.
    blip->amplitude = std::isnan(*number) ? 0 : uint16_t(std::lround(std::clamp(*number * 65535, 0.0, 65535.0)));
  } else {
    return false;
  }
  Store(*this, *blip);
  return true;
}

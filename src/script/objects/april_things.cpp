/*
 * Gives scripts a tag detector and the tags it finds, matching attribute names by plain string
 * comparison against a shared record. Reads and writes go straight to that record, and a clone
 * holds the same pointer, so a change made through one thing shows in its clones. The detector's
 * Analyze call runs on an image thing and wraps each tag in a result thing of its own, returned as
 * a script list. A result then answers reads, accepts a few writes, and serves the Corner and Map
 * calls.
 */
#include "script/objects/april_things.h"

#include <cmath>
#include <functional>
#include <sstream>

#include "script/lang/interp.h"
#include "script/lang/list.h"
#include "script/objects/image_thing.h"
#include "script/objects/wrapper.h"

namespace {

constexpr double kDegrees = 57.29577951308232;

// std::less gives a total order even for pointers to unrelated objects, which the built-in < does
// not promise.
template <class T>
double ByIdentity(const T* a, const T* b) {
  return std::less<const T*>()(a, b) ? -1 : a == b ? 0 : 1;
}

}  // namespace

namespace {

/// A record's address as a text stream shows a pointer.
std::string Described(std::string_view type, const void* record) {
  std::ostringstream text;
  text << type << ' ' << record;
  return text.str();
}

}  // namespace

std::string MrvAprilDetThing::Description() { return Described("MrvAprilDet", detector.get()); }
std::string MrvAprilResThing::Description() { return Described("MrvAprilRes", result.get()); }

// The cast is unchecked, so `other` must already be a detector thing. Clones compare equal because
// they share the record; two detectors with equal settings do not.
double MrvAprilDetThing::Compare(TslRef& other) {
  return ByIdentity(detector.get(), static_cast<MrvAprilDetThing&>(other).detector.get());
}

TslPtr MrvAprilDetThing::GetAttribute(std::string_view name, int atLine) {
  // A call without arguments, used here just to turn C++ values into script values.
  const TslCall reply{interp, {}, atLine};
  const AprilDetector& d = *detector;
  if (name == "threads") return reply.Result(d.threads);
  if (name == "decimate") return reply.Result(d.decimate);
  if (name == "blur") return reply.Result(d.blur);
  if (name == "sharpen") return reply.Result(d.sharpen);
  if (name == "family") return reply.Result(d.Family());
  if (name == "familyName") return reply.Result(d.FamilyName());
  if (name == "totalWidth") return reply.Result(d.TotalWidth());
  if (name == "widthAtBorder") return reply.Result(d.WidthAtBorder());
  if (name == "profile") return reply.Result(d.ProfileText());
  return TslRef::GetAttribute(name, atLine);
}

bool MrvAprilDetThing::SetAttribute(std::string_view name, const TslPtr& value, TslRef&) {
  const std::optional<double> number = NumberOf(value);
  if (!number) return false;
  AprilDetector& d = *detector;
  // At least one thread: 0 or -3 is stored as 1. The comma makes the expression yield true after
  // the assignment.
  if (name == "threads") return d.threads = std::max(1, TslInteger(*number)), true;
  if (name == "decimate") return d.decimate = float(*number), true;
  if (name == "blur") return d.blur = float(*number), true;
  if (name == "sharpen") return d.sharpen = *number, true;
  return false;
}

TslPtr MrvAprilDetThing::FunEval(std::string_view name, const TslCall& call) {
  const MrvImageThing* image = call.Count() == 1 ? call[0].As<MrvImageThing>() : nullptr;
  // Another name, another argument count or an argument that isn't an image gives null without an
  // error; an image thing that holds no image is reported.
  if (name != "Analyze" || !image) return nullptr;
  if (!image->image) return call.Error("No image to process with AprilTags");
  std::vector<TslPtr> found;
  for (AprilTagResult& tag : detector->Analyze(*image->image))
    found.push_back(new MrvAprilResThing(interp, std::make_shared<AprilTagResult>(std::move(tag)), call.line));
  return NewListFromChildren(interp, found, call.line);
}

double MrvAprilResThing::Compare(TslRef& other) {
  return ByIdentity(result.get(), static_cast<MrvAprilResThing&>(other).result.get());
}

TslPtr MrvAprilResThing::GetAttribute(std::string_view name, int atLine) {
  const TslCall reply{interp, {}, atLine};
  const AprilTagResult& r = *result;
  if (name == "which") return reply.Result(r.id);
  if (name == "errbits") return reply.Result(r.correctedBits);
  if (name == "quality") return reply.Result(r.quality);
  if (name == "center") return reply.Result(r.center);
  if (name == "imgwid") return reply.Result(r.imageWidth);
  if (name == "imghei") return reply.Result(r.imageHeight);
  // Kept in radians and shown in degrees: 0.5 reads as about 28.65. SetAttribute divides by the
  // same factor.
  if (name == "fov") return reply.Result(r.fov * kDegrees);
  if (name == "tagsize") return reply.Result(r.tagSize);
  if (name == "pose") return reply.Result(r.Pose());
  return TslRef::GetAttribute(name, atLine);
}

bool MrvAprilResThing::SetAttribute(std::string_view name, const TslPtr& value, TslRef&) {
  const std::optional<double> number = NumberOf(value);
  if (!number) return false;
  AprilTagResult& r = *result;
  if (name == "imgwid") return r.imageWidth = TslInteger(*number), true;
  if (name == "imghei") return r.imageHeight = TslInteger(*number), true;
  if (name == "fov") return r.fov = *number / kDegrees, true;
  if (name == "tagsize") return r.tagSize = *number, true;
  return false;
}

TslPtr MrvAprilResThing::FunEval(std::string_view name, const TslCall& call) {
  if (name == "Corner" && call.Matches("n")) {
    // Index 0 is the centre, and 1 to 4 map to corners[0] to corners[3], so Corner(4) reads
    // corners[3] while 5 or -1 is an error.
    const int corner = call.Int(0);
    if (corner == 0) return call.Result(result->center);
    if (corner >= 1 && corner <= 4) return call.Result(result->corners[corner - 1]);
    return call.Error("corner index out of range");
  }
  if (name == "Map" && call.Matches("p")) return call.Result(result->Map(call.PointAt(0)));
  return call.NoSuchMember();
}

/*
 * Describes the kinds of constraint, checks a constraint's lists against its kind, and puts its
 * solved result into words. A kind is a record of facts plus optional readout functions, held by
 * one constant object that is listed in kAll. A constraint stores its kind's name, and
 * FindAdvCnsDescription leads from that name to the object, whose virtual methods do the rest.
 * Checks ask a Phase about the trackers, and texts pass through a translation table built from
 * kAll. At start-up two functions are handed to the scene, which reaches the kinds through them.
 */
#include "engine/constraints/cns_description.h"

#include <cmath>
#include <iterator>
#include <utility>

#include "core/base/strings.h"
#include "core/language/language.h"
#include "core/math/handed.h"
#include "engine/constraints/cns_readouts.h"
#include "engine/phases/phase.h"
#include "scene/items/attributes/constraint.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_work.h"

namespace {

// Makes a mask with one bit for each result type, as AcceptsChildType reads it: types 2 and 5
// would give 4 + 32 = 36. Types must lie in 0 to 31 to fit.
constexpr unsigned Types(std::initializer_list<int> types) {
  unsigned bits = 0;
  for (const int t : types) bits |= 1u << t;
  return bits;
}
// IntersectsPtDesc::Check sorts these same four types by itself, so a type added here has to be
// added there too.
constexpr unsigned kLinesPlanesPoints = Types({RESTY_LINE, RESTY_PLANE, RESTY_POINT, RESTY_SPACING});
// The result types whose first result vector is a direction, which is what ConstraintDirection
// returns for them.
constexpr unsigned kDirections = Types({RESTY_LINE, RESTY_PLANE, RESTY_SPACING});

// As an upper bound this makes CountFails ask for "or more" and name no maximum.
constexpr int kMany = kCnsUnlimited;

/// Whether a kind has a panel of options of its own.
enum class Options : bool { kNone, kPanel };
/// The far code of a kind whose trackers must all be far.
constexpr int kFar = 1;

/// A kind over a list of from `least` to `most` trackers, near ones unless `farCode` says otherwise.
constexpr CnsKindFacts TrackerKind(const char* name, const char* description, const char* trackersHelp, int least,
                                   int most, int resultType, Options options, int farCode = 0) {
  // The fields about child constraints aren't named here and keep the defaults of CnsKindFacts.
  return {.name = name,
          .description = description,
          .trackersHelp = trackersHelp,
          .minTrackers = least,
          .maxTrackers = most,
          .farCode = farCode,
          .resultType = resultType,
          .optionsPanel = options == Options::kPanel};
}
/// A kind over `least` or more child constraints of the result types `childTypes`; it has no trackers of its own to
/// be near or far.
constexpr CnsKindFacts ChildKind(const char* name, const char* description, const char* childrenHelp, int least,
                                 int resultType, unsigned childTypes, Options options = Options::kNone) {
  // For a far code of -2, Check reports an undefined code instead of testing whether a tracker is
  // far.
  return {.name = name,
          .description = description,
          .childrenHelp = childrenHelp,
          .minChildren = least,
          .maxChildren = kMany,
          .farCode = -2,
          .resultType = resultType,
          .childTypes = childTypes,
          .optionsPanel = options == Options::kPanel};
}

// The kind table; its order is the kind menu's. The texts are the English keys of the kinds' text table.
constexpr CnsKindFacts kBox = TrackerKind(
    "Box", "Constrain 4-8 trackers to be the corners of a box.",
    "The trackers defining the box, in two layers (call them bottom and top), sequentially around the perimeter in "
    "the same clockwise or counter-clockwise order in each layer. Typically, all corners won't be visible; create "
    "placeholder trackers for those locations; their 3-D position will be computed and stored.",
    8, 8, RESTY_BOX, Options::kPanel);
// Shares its result type with the cylinder. Summary tells them apart by the fourth result vector,
// whose x and y are both 0 for a circle.
constexpr CnsKindFacts kCircle = TrackerKind(
    "Circle", "Constrain 3+ trackers to be on a circle.",
    "The trackers defining the circle. Their order is not important, but the first valid tracker in the list will "
    "become the zero reference for the circle's rotation around its axis.",
    3, kMany, RESTY_CYLINDER, Options::kPanel);
constexpr CnsKindFacts kCylinder =
    TrackerKind("Cylinder", "Constrain 6+ trackers to be on a cylinder.",
                "The trackers defining the cylinder. Their order is not important, but the first "
                "valid tracker in the list will become the zero reference for the cylinder's "
                "rotation around its axis, which can be important when the cylinder is textured",
                6, kMany, RESTY_CYLINDER, Options::kPanel);
// RESTY_SOLVED stands for a kind that yields no shape. None of the child masks contains it, so
// such a constraint can't be the child of another.
constexpr CnsKindFacts kDistanceRatio =
    TrackerKind("DistanceRatio", "Constrain four trackers ABCD so the distance AB = r*CD.",
                "The four trackers to be constrained, A, B, C, and D. ", 4, 4, RESTY_SOLVED, Options::kPanel);
// Its result is a step and a point it passes through, so it can serve as a line in an
// intersection, as a direction, or as a child of SameSpacing.
constexpr CnsKindFacts kEvenlySpaced = TrackerKind(
    "EvenlySpaced",
    "Constrain two or more non-far trackers to fall on a straight line, spaced an equal distance apart.",
    "The trackers to be constrained in sequential order. Use placeholder non-tracked trackers for any missing "
    "ones; their solve position will be set to the missing position.",
    2, kMany, RESTY_SPACING, Options::kPanel);
// The minimum of 4 counts placeholders too; FarSpaceDesc::Check then asks for 4 real trackers
// among them.
constexpr CnsKindFacts kFarEvenlySpaced = TrackerKind(
    "FarEvenlySpaced",
    "Constrain four or more FAR trackers to fall on a straight line, spaced an equal distance apart in 3-D (even "
    "though it's a tripod solve).",
    "The trackers to be constrained in sequential order. Use placeholder non-tracked trackers for any missing "
    "interior trackers; their solve position will be set to the missing position. The two ends must not be "
    "placeholders.",
    4, kMany, RESTY_FARSPACING, Options::kPanel, kFar);
constexpr CnsKindFacts kFarStraighten = TrackerKind(
    "FarStraighten", "Constrain three or more far trackers to fall on a straight line.",
    "The trackers to be constrained, in no particular order, though from one end to the other is recommended.", 2,
    kMany, RESTY_FARPLANE, Options::kNone, kFar);
constexpr CnsKindFacts kFlattenPlane = TrackerKind(
    "FlattenPlane", "Constrain three or more trackers to be on a flat plane.",
    "The trackers to be constrained to the plane, in no particular order.", 3, kMany, RESTY_PLANE, Options::kNone);
// The minimum is 1 because a single point child is enough. What larger sets need depends on their
// types and is left to IntersectionIsFixed.
constexpr CnsKindFacts kIntersectsAtPoint =
    ChildKind("IntersectsAtPoint", "Constrain multiple planes, lines, and/or points to intersect at the same point. ",
              "Add constraints that produce lines, planes or even points here, in any order. The number of required "
              "constraints will depend on their types. ",
              1, RESTY_POINT, kLinesPlanesPoints, Options::kPanel);
/// What an intersection's check says of children that don't fix a point; translated as the kinds' texts are.
constexpr const char* kIntersectionInsufficient =
    "Child constraints' geometry insufficient to specify a point, need at least 1 point, 2 lines, 1 line and 1 plane, "
    "or three planes. ";
// Shares its result type with the box and the rectangle; Summary recognises a mesh by a size whose
// y and z are 0.
constexpr CnsKindFacts kMeshLinked =
    TrackerKind("MeshLinked", "Constrain 3+ trackers to match links on a mesh.",
                "The trackers with links on the mesh. ", 3, kMany, RESTY_BOX, Options::kPanel);
constexpr CnsKindFacts kParallel = ChildKind(
    "Parallel", "Constrain two or more lines, planes, rectangles, or spacings to be parallel. ",
    "The lines, planes, rectangles, or spacings that should be parallel, in no particular order. Note: the normal "
    "of a rectangle's plane is constrained, but not its rotation around that normal.",
    2, RESTY_SOLVED, kDirections);
constexpr CnsKindFacts kPerpendicular = ChildKind(
    "Perpendicular",
    "Constrain the first line, plane, rectangle, or spacing to be perpendicular to the following ones. ",
    "The first line, plane, rectangle, or spacing should be perpendicular to all the following ones. Note: the "
    "normal of a rectangle's plane is constrained, but not its rotation around that normal.",
    2, RESTY_SOLVED, kDirections);
constexpr CnsKindFacts kRectangular =
    TrackerKind("Rectangular", "Constrain four trackers to be a flat rectangle.",
                "The four trackers defining the rectangle, sequentially around the perimeter "
                "in clockwise or counter-clockwise order.",
                4, 4, RESTY_BOX, Options::kPanel);
// EvenlySpaced is the one kind in the table with this result type, so the mask admits nothing
// else.
constexpr CnsKindFacts kSameSpacing = ChildKind(
    "SameSpacing", "Constrain two or more EvenlySpaced constraints to have the same spacing (direction and distance). ",
    "The EvenlySpaced constraints that should have the same result, in no particular order. ", 2, RESTY_SOLVED,
    Types({RESTY_SPACING}));
constexpr CnsKindFacts kSimple34 = TrackerKind(
    "Simple 3-4 Trackers",
    "Constrain three trackers ABC so that AB and BC are parallel or perpendicular, or "
    "four trackers ABCD so AB and CD are parallel or perpendicular.",
    "The three or four trackers to be constrained, A, B, C, and maybe D. ", 3, 4, RESTY_SOLVED, Options::kPanel);
constexpr CnsKindFacts kStraighten = TrackerKind(
    "Straighten", "Constrain three or more non-far trackers to fall on a straight line.",
    "The trackers to be constrained, in no particular order, though from one end to the other is recommended.", 2,
    kMany, RESTY_LINE, Options::kNone);

// Adds to what is there, so the caller can collect the messages of several constraints in one
// string. Strings must be passed as c_str(), since the format is in printf style.
void AppendMessage(std::string& messages, const char* format, auto... args) {
  messages += StringPrintf(format, args...);
}

std::string CnsName(const MrvI& scene, int constraint) { return Db(scene).GetS(ADVCNS, constraint, ADVCNS_NAME); }

/// What a kind says of one of its trackers or child constraints against its solved shape.
using Readout = void (*)(const MrvI& scene, int constraint, int member, std::string& out);

/// A kind whose readouts are plain functions; a null one says nothing.
class PlainDesc : public AdvCnsDescription {
 public:
  // Either readout may be null, which is how kinds with trackers only, children only or no readout
  // share this class.
  explicit constexpr PlainDesc(const CnsKindFacts& facts, Readout trackerInfo = nullptr, Readout childInfo = nullptr)
      : AdvCnsDescription(facts), trackerInfo_(trackerInfo), childInfo_(childInfo) {}
  void TrackerInfo(MrvI& scene, int constraint, int tracker, std::string& out) const override {
    if (trackerInfo_) trackerInfo_(scene, constraint, tracker, out);
  }
  void ChildInfo(MrvI& scene, int constraint, int child, std::string& out) const override {
    if (childInfo_) childInfo_(scene, constraint, child, out);
  }

 private:
  Readout trackerInfo_, childInfo_;
};

class DistanceRatioDesc final : public PlainDesc {
 public:
  using PlainDesc::PlainDesc;
  // Goes with the InitNew below, which writes a starting value into the new constraint.
  bool HasDefaults() const override { return true; }
  void InitNew(MrvI& scene, int constraint) const override { Db(scene).Put(1.0, ADVCNS, constraint, ADVCNS_ARG); }
};

// A tracker without 2-D keys stands for a missing member of the sequence.
bool IsPlaceholder(const MrvI& scene, int tracker) {
  // A negative index, a list entry whose tracker is gone, counts as a placeholder here.
  // FarSpaceDesc doesn't get that far with one, as the base Check refuses it first.
  return tracker < 0 || Db(scene).CountOrZero(TRACKER, tracker, TRACKER_KEY) == 0;
}

class FarSpaceDesc final : public PlainDesc {
 public:
  using PlainDesc::PlainDesc;
  bool Check(Phase& phase, int constraint, std::string& messages) const override {
    // The common rules come first: they settle the list's length, that each tracker exists and
    // that it is far, which the loop below builds on.
    if (!AdvCnsDescription::Check(phase, constraint, messages)) return false;
    MrvI& scene = phase.Scene();
    const int n = Db(scene).CountOrZero(ADVCNS, constraint, ADVCNS_TRACKERS);
    int placeholders = 0;
    for (int i = 0; i < n; ++i) {
      if (!IsPlaceholder(scene, AdvCns(scene).ConstraintTracker(constraint, i))) continue;
      // The ends carry the sequence, so a placeholder there fails at once; one in the interior is
      // only counted.
      if (i == 0 || i == n - 1) {
        AppendMessage(messages, "%s: No placeholders allowed at either end of the sequence. ",
                      CnsName(scene, constraint).c_str());
        return false;
      }
      ++placeholders;
    }
    // Six trackers with two placeholders leave 4 and pass; with three they leave 3 and fail.
    if (n - placeholders > 3) return true;
    AppendMessage(messages, "%s: Must be at least 4 non-placeholder trackers. ", CnsName(scene, constraint).c_str());
    return false;
  }
};

// Declared ahead because its table is built from kAll, which in turn holds an object of the class
// below.
std::string KindText(const char* english);

class IntersectsPtDesc final : public PlainDesc {
 public:
  using PlainDesc::PlainDesc;
  // Replaces the base Check instead of adding to it, because the number of children needed depends
  // on their types. AcceptsChildType isn't asked, and a child that is gone or of an unknown kind
  // is reported as having the wrong type.
  bool Check(Phase& phase, int constraint, std::string& messages) const override {
    MrvI& scene = phase.Scene();
    const std::string name = CnsName(scene, constraint);
    if (Db(scene).CountOrZero(ADVCNS, constraint, ADVCNS_TRACKERS) > 0) {
      AppendMessage(messages, "%s: Should not be any trackers on this constraint. ", name.c_str());
      return false;
    }
    int lines = 0, planes = 0, points = 0;
    const int count = Db(scene).CountOrZero(ADVCNS, constraint, ADVCNS_CHILDREN);
    for (int j = 0; j < count; ++j) {
      const int child = AdvCns(scene).ConstraintChild(constraint, j);
      const AdvCnsDescription* kind =
          child < 0 ? nullptr : FindAdvCnsDescription(Db(scene).GetS(ADVCNS, child, ADVCNS_KIND));
      const int type = kind ? kind->ResultType() : -1;
      // A spacing runs along a line through a known point, so it narrows down the intersection
      // just as a line does.
      if (type == RESTY_LINE || type == RESTY_SPACING) {
        ++lines;
      } else if (type == RESTY_PLANE) {
        ++planes;
      } else if (type == RESTY_POINT) {
        ++points;
      } else {
        AppendMessage(messages, "%s: Child constraint %s has the wrong type. ", name.c_str(),
                      child < 0 ? "?" : CnsName(scene, child).c_str());
        return false;
      }
    }
    if (IntersectionIsFixed(lines, planes, points)) return true;
    // The translated text goes in as an argument, not as the format, so a percent sign in it stays
    // plain text.
    AppendMessage(messages, "%s: %s", name.c_str(), KindText(kIntersectionInsufficient).c_str());
    return false;
  }
};
class Simple34Desc final : public PlainDesc {
 public:
  using PlainDesc::PlainDesc;
  // Goes with the InitNew below, which starts the options at 1.
  bool HasDefaults() const override { return true; }
  void InitNew(MrvI& scene, int constraint) const override { Db(scene).Put(1, ADVCNS, constraint, ADVCNS_OPTIONS); }
};

// This and PerpendicularAngles fix the bool of DirectionAngles, so that it fits the Readout
// signature.
void ParallelAngles(const MrvI& scene, int constraint, int child, std::string& out) {
  cns_readout::DirectionAngles(scene, constraint, child, false, out);
}
void PerpendicularAngles(const MrvI& scene, int constraint, int child, std::string& out) {
  cns_readout::DirectionAngles(scene, constraint, child, true, out);
}

// The kinds that are their facts and readouts alone: a class each, told apart by the facts it stands for.
template <const CnsKindFacts& kKind>
class FactsDesc final : public PlainDesc {
 public:
  // The facts are a template argument, so each kind becomes a type of its own although the code is
  // the same.
  explicit constexpr FactsDesc(Readout trackerInfo = nullptr, Readout childInfo = nullptr)
      : PlainDesc(kKind, trackerInfo, childInfo) {}
};
using BoxCnsDesc = FactsDesc<kBox>;
using CircleCnsDesc = FactsDesc<kCircle>;
using CylinderCnsDesc = FactsDesc<kCylinder>;
using EvenlySpacedDesc = FactsDesc<kEvenlySpaced>;
using FarStraightenDesc = FactsDesc<kFarStraighten>;
using FlattenPlaneDesc = FactsDesc<kFlattenPlane>;
using MeshCnsDesc = FactsDesc<kMeshLinked>;
using ParallelLinesDesc = FactsDesc<kParallel>;
using PerpendicularLinesDesc = FactsDesc<kPerpendicular>;
using RectangularDesc = FactsDesc<kRectangular>;
using SameSpacingDesc = FactsDesc<kSameSpacing>;
using StraightenDesc = FactsDesc<kStraighten>;

// An object passes only the readouts its kind has: the tracker readout first, then the child
// readout, with nullptr in the first place for kinds made of child constraints.
const BoxCnsDesc box{cns_readout::BoxCorner};
const CircleCnsDesc circle{cns_readout::CircleDistance};
const CylinderCnsDesc cylinder{cns_readout::CylinderDistance};
// Has no readout, so its TrackerInfo adds nothing; the same goes for `simple34`.
const DistanceRatioDesc distanceRatio{kDistanceRatio};
const EvenlySpacedDesc evenlySpaced{cns_readout::SpacingPlace};
const FarSpaceDesc farSpace{kFarEvenlySpaced, cns_readout::FarSpacingAngle};
const FarStraightenDesc farStraighten{cns_readout::FarLineAngle};
const FlattenPlaneDesc flattenPlane{cns_readout::PlaneDistance};
const IntersectsPtDesc intersectsPt{kIntersectsAtPoint, nullptr, cns_readout::PointDistances};
const MeshCnsDesc meshLinked{cns_readout::MeshLinkDistance};
const ParallelLinesDesc parallel{nullptr, ParallelAngles};
const PerpendicularLinesDesc perpendicular{nullptr, PerpendicularAngles};
const RectangularDesc rectangular{cns_readout::RectangleCorner};
const SameSpacingDesc sameSpacing{nullptr, cns_readout::SpacingDifferences};
const Simple34Desc simple34{kSimple34};
const StraightenDesc straighten{cns_readout::LineDistance};

// A new kind needs its object above and an entry here; lookup, menu order and the text table
// follow from this array. Names must differ, since FindAdvCnsDescription returns the first match.
const AdvCnsDescription* const kAll[] = {
    &box,          &circle,     &cylinder, &distanceRatio, &evenlySpaced, &farSpace,    &farStraighten, &flattenPlane,
    &intersectsPt, &meshLinked, &parallel, &perpendicular, &rectangular,  &sameSpacing, &simple34,      &straighten};

// Each kind takes either trackers or child constraints, and has help for that list only.
const char* ListHelp(const CnsKindFacts& facts) { return facts.trackersHelp ? facts.trackersHelp : facts.childrenHelp; }

// Every description and help text, kind by kind, and the intersection's message, so that the interface-language files
// can translate them.
template <std::size_t... I>
TipTable KindTextTable(std::index_sequence<I...>) {
  // Even indices give a kind's description and odd ones its list help: index 5 is 5 / 2 = 2, the
  // help of the cylinder. The 16 kinds make 32 texts, and the intersection's message is the 33rd.
  return TipTable{(I % 2 == 0 ? kAll[I / 2]->Facts().description : ListHelp(kAll[I / 2]->Facts()))...,
                  kIntersectionInsufficient};
}
// Must stay below kAll and the kind objects, whose facts it reads while it is being built.
const TipTable kKindTexts = KindTextTable(std::make_index_sequence<2 * std::size(kAll)>());

// A kind's text in the interface language; nothing for a text the kind doesn't have.
std::string KindText(const char* english) {
  // A kind has help for one of its two lists, so TrackerHelp or ChildHelp may well arrive here
  // with null and then adds nothing.
  if (!english) return {};
  std::string text = kKindTexts.Lookup(english);
  // Without a translation the English key itself is shown.
  return text.empty() ? std::string(english) : text;
}

// The messages for a list of the wrong length; each takes the constraint's name, then the bounds.
struct CountMessages {
  // CountFails passes the name and the minimum here, and the same to `exactly`; `none` gets the
  // name alone and `range` gets both bounds. The placeholders of each text must match that, in
  // number and order.
  const char* orMore;
  const char* none;
  const char* exactly;
  const char* range;
};
constexpr CountMessages kTrackerCountMessages{
    "%s: Should be %d or more trackers. ", "%s: Should not be any trackers on this constraint. ",
    "%s: Should be exactly %d trackers. ", "%s: Should be %d to %d trackers. "};
constexpr CountMessages kChildCountMessages{
    "%s: Should be %d or more child constraints. ", "%s: Should not be any child constraints. ",
    "%s: Should be exactly %d child constraints. ", "%s: Should be %d to %d child constraints. "};

// Returns true when the count is wrong, after adding one message. With bounds 3 to 4 and n = 5 it
// says "Should be 3 to 4 trackers".
bool CountFails(const CountMessages& say, int lo, int hi, const std::string& name, int n, std::string& messages) {
  if (n >= lo && n <= hi) return false;
  // The order of these tests matters: bounds of 0 to 0 must meet the test for none before the one
  // for equal bounds, or the text would ask for exactly 0.
  if (hi >= kCnsUnlimited) {
    AppendMessage(messages, say.orMore, name.c_str(), lo);
  } else if (hi == 0) {
    AppendMessage(messages, say.none, name.c_str());
  } else if (lo == hi) {
    AppendMessage(messages, say.exactly, name.c_str(), lo);
  } else {
    AppendMessage(messages, say.range, name.c_str(), lo, hi);
  }
  return true;
}

// Positions and directions as the user sees them under the scene's axis setting.
Vector ToAxisConvention(const Vector& v, int axes) {
  // With setting 1, (1, 2, 3) becomes (1, 3, -2); with setting 2 it becomes (1, 3, 2). Other
  // settings leave it as it is.
  if (axes == 1) return {v.x, v.z, -v.y};
  if (axes == 2) return {v.x, v.z, v.y};
  return v;
}

}  // namespace

// Goes by counts alone, not by how the shapes lie. One line and one plane are enough, while two
// planes aren't, as they share a whole line.
bool IntersectionIsFixed(int lines, int planes, int points) {
  return lines >= 2 || points >= 1 || (lines == 1 && planes >= 1) || planes >= 3;
}

// Does nothing for kinds without starting values; DistanceRatioDesc and Simple34Desc override it.
void AdvCnsDescription::InitNew(MrvI&, int) const {}

// Like the two help methods below, this appends to `out` and doesn't clear it.
void AdvCnsDescription::Description(std::string& out) const { out += KindText(facts_.description); }
void AdvCnsDescription::TrackerHelp(std::string& out) const { out += KindText(facts_.trackersHelp); }
void AdvCnsDescription::ChildHelp(std::string& out) const { out += KindText(facts_.childrenHelp); }

// Gives the same code for each place in the list. Check reads 0 as near required, 1 as far
// required and -2 as undefined.
int AdvCnsDescription::ShouldBeFar(int, int) const { return facts_.farCode; }

bool AdvCnsDescription::AcceptsChildType(int type, int, int) const {
  // The range test comes before the shift, because shifting by a negative amount or by 32 or more
  // is undefined. A type of -1, from an unknown kind, is refused here.
  return type >= 0 && type < 32 && (facts_.childTypes >> type & 1u) != 0;
}

void AdvCnsDescription::TrackerInfo(MrvI&, int, int, std::string&) const {}
void AdvCnsDescription::ChildInfo(MrvI&, int, int, std::string&) const {}

bool AdvCnsDescription::CreateHelperPhase(MrvI& scene, int constraint, std::string& messages) const {
  // Check needs a phase to ask about the trackers, so a temporary one is made that lives just for
  // this call. The call is virtual, so a kind's own rules apply too.
  LeafPhase phase(scene);
  return Check(phase, constraint, messages);
}

// Tests the tracker list and then the child list, and stops at the first failure, so a failed
// constraint adds one message. True means that both lists suit the kind; nothing in the scene is
// changed here.
bool AdvCnsDescription::Check(Phase& phase, int constraint, std::string& messages) const {
  MrvI& scene = phase.Scene();
  const std::string name = CnsName(scene, constraint);
  const int n = Db(scene).CountOrZero(ADVCNS, constraint, ADVCNS_TRACKERS);
  // The length is tested before the members, so a kind that takes no trackers doesn't look at one.
  if (CountFails(kTrackerCountMessages, MinTrackers(), MaxTrackers(), name, n, messages)) return false;
  for (int i = 0; i < n; ++i) {
    const int t = AdvCns(scene).ConstraintTracker(constraint, i);
    if (t < 0) {
      // Places in the list are shown counting from 1.
      AppendMessage(messages, "%s: Tracker %d of the list no longer exists. ", name.c_str(), i + 1);
      return false;
    }
    const std::string tracker = Db(scene).GetS(TRACKER, t, TRACKER_NAME);
    if (phase.IsTkZWT(t)) {
      AppendMessage(messages, "%s: %s is a zero-weighted tracker (ZWT), change or remove it. ", name.c_str(),
                    tracker.c_str());
      return false;
    }
    const int code = ShouldBeFar(i, n);
    if (code == -2) {
      AppendMessage(messages, "%s: undefined ShouldBeFar code. ", name.c_str());
      return false;
    }
    // Once a tracker is solved, what the solve made of it decides; before that, what was asked
    // for. An unsolved tracker that is wanted far thus counts as far.
    const bool far = phase.GetTkSolvedStatus(t) > 0 ? phase.GetTkGotFar(t) != 0 : phase.GetTkWantFar(t) != 0;
    if (far && code == 0) {
      AppendMessage(messages, "%s: Non-far trackers required, but %s is Far. ", name.c_str(), tracker.c_str());
      return false;
    }
    if (!far && code == 1) {
      AppendMessage(messages, "%s: Far trackers expected, but %s is not Far. ", name.c_str(), tracker.c_str());
      return false;
    }
    // The lowest three bits of the lock stand for the axes and must be set together: 7 passes,
    // while 5 lacks one axis and fails. This matters only while the scene's constraining is on.
    if (phase.GetTkAxisLockBit4(t) && phase.GetSceneConstrain() && (phase.GetTkAxisLock(t) & 7) != 7) {
      AppendMessage(messages, "%s: Only some axes of %s are pegged. Peg all or none for constraints. ", name.c_str(),
                    tracker.c_str());
      return false;
    }
  }
  const int c = Db(scene).CountOrZero(ADVCNS, constraint, ADVCNS_CHILDREN);
  if (CountFails(kChildCountMessages, MinChildren(), MaxChildren(), name, c, messages)) return false;
  for (int j = 0; j < c; ++j) {
    const int y = AdvCns(scene).ConstraintChild(constraint, j);
    if (y < 0) {
      AppendMessage(messages, "%s: Child constraint %d of the list no longer exists. ", name.c_str(), j + 1);
      return false;
    }
    const std::string child = CnsName(scene, y);
    // A child is judged by the result type of its kind, so it needn't be solved yet.
    const AdvCnsDescription* kind = FindAdvCnsDescription(Db(scene).GetS(ADVCNS, y, ADVCNS_KIND));
    const int type = kind ? kind->ResultType() : -1;
    // Tested apart from AcceptsChildType, which would refuse -1 as well, so that an unknown kind
    // gets a message of its own.
    if (type == -1) {
      AppendMessage(messages, "%s: Child constraint %s has missing return value type function. ", name.c_str(),
                    child.c_str());
      return false;
    }
    if (!AcceptsChildType(type, j, c)) {
      AppendMessage(messages, "%s: Child constraint %s has the wrong type. ", name.c_str(), child.c_str());
      return false;
    }
  }
  return true;
}

// Replaces `out`, unlike the other text methods, which append. Lines end in "\r".
void AdvCnsDescription::Summary(MrvI& scene, int constraint, std::string& out) const {
  Scene& db = Db(scene);
  out = StringPrintf("%s (%s)", CnsName(scene, constraint).c_str(), db.GetS(ADVCNS, constraint, ADVCNS_KIND).c_str());
  const int nt = db.CountOrZero(ADVCNS, constraint, ADVCNS_TRACKERS);
  const int nc = db.CountOrZero(ADVCNS, constraint, ADVCNS_CHILDREN);
  if (nt && nc) {
    out += StringPrintf(" on %d trackers, %d child constraints. \r", nt, nc);
  } else if (nt) {
    out += StringPrintf(" on %d trackers. \r", nt);
  } else if (nc) {
    out += StringPrintf(" on %d child constraints. \r", nc);
  } else {
    out += "\r";
  }
  out += StringPrintf("%s, %s, Weight: %g\r", db.Get<int>(ADVCNS, constraint, ADVCNS_ENABLE) ? "Enabled" : "Disabled",
                      db.Get<int>(ADVCNS, constraint, ADVCNS_FREEZE) ? "Frozen" : "Not frozen",
                      db.Get<double>(ADVCNS, constraint, ADVCNS_WEIGHT));
  const int axes = db.Get<int>(SCENE, SCENE_AXES);
  // Four consecutive vectors whose meaning depends on the solved type. A line has its axis and a
  // point, a plane its normal and, in the second x, its offset. A box or cylinder has position,
  // angles and size, and a cylinder also its two ends.
  const Vector r1 = db.Get<Vector>(ADVCNS, constraint, ADVCNS_RESULT);
  const Vector r2 = db.Get<Vector>(ADVCNS, constraint, ADVCNS_RESULT + 1);
  const Vector r3 = db.Get<Vector>(ADVCNS, constraint, ADVCNS_RESULT + 2);
  const Vector r4 = db.Get<Vector>(ADVCNS, constraint, ADVCNS_RESULT + 3);
  const Vector a = ToAxisConvention(r1, axes), b = ToAxisConvention(r2, axes);
  // A pose is shown by its position and its angles in degrees.
  Vector p, q;
  // Holds the type of the result that was stored, or 0. The vectors are read by it and not by the
  // kind's ResultType.
  const int solved = db.Get<int>(ADVCNS, constraint, ADVCNS_ISSOLVED);
  if (solved == RESTY_BOX || solved == RESTY_CYLINDER) {
    Vector angles;
    // Angles can't be changed to another axis setting by swapping components, as ToAxisConvention
    // does for vectors. The pose is therefore built whole and taken apart again under the setting.
    HandedFromTransform(PoseFromAngles(r1, r2), false, &p, &angles, static_cast<AxisMode>(axes));
    // Radians to degrees: 180 / pi.
    angles = angles * 57.29577951308232;
    // The text shows the angles in the order y, x, z.
    q = {angles.y, angles.x, angles.z};
  }
  switch (solved) {
    case 0: out += "Not solved."; break;
    case RESTY_SOLVED: out += "Solved."; break;
    case RESTY_LINE:
      // In printf formats %lg prints a double just as %g does, so the mixture makes no difference.
      out += StringPrintf("Infinite line, axis (%g, %g, %g)\rthrough (%lg, %lg, %lg).", a.x, a.y, a.z, b.x, b.y, b.z);
      break;
    case RESTY_PLANE:
      out += StringPrintf("Infinite plane, normal (%g, %g, %g)\rOffset %lg.", a.x, a.y, a.z, r2.x);
      break;
    case RESTY_FARPLANE: out += StringPrintf("Infinite Far plane, normal (%g, %g, %g).", a.x, a.y, a.z); break;
    case RESTY_POINT: out += StringPrintf("Point, position (%g,%g,%g).", a.x, a.y, a.z); break;
    case RESTY_SPACING:
      out += StringPrintf("Spacing, step by (%g, %g, %g)\rthrough (%lg, %lg, %lg).", a.x, a.y, a.z, b.x, b.y, b.z);
      break;
    case RESTY_BOX:
      // Three kinds share this result type, and the size tells them apart: (2, 1, 3) is a box, (2,
      // 1, 0) a rectangle, and (2, 0, 0) a mesh with uniform size 2.
      if (r3.z != 0) {
        // A size has no direction, so y and z change places without a change of sign: (2, 1, 3) is
        // shown as (2, 3, 1) in either of the other settings.
        const Vector s = axes == 0 ? r3 : Vector{r3.x, r3.z, r3.y};
        out += StringPrintf("Box, position (%g, %g, %g)\rrotation (%lg, %lg, %lg)\rsize (%lg,%lg,%lg)", p.x, p.y, p.z,
                            q.x, q.y, q.z, s.x, s.y, s.z);
      } else if (r3.y != 0) {
        out += StringPrintf("Rectangle, position (%g, %g, %g)\rrotation (%lg, %lg, %lg)\rsize (%lg,%lg)", p.x, p.y, p.z,
                            q.x, q.y, q.z, r3.x, r3.y);
      } else {
        out += StringPrintf("Mesh, position (%g, %g, %g)\rrotation (%lg, %lg, %lg)\runiform size %lg", p.x, p.y, p.z,
                            q.x, q.y, q.z, r3.x);
      }
      break;
    case RESTY_CYLINDER:
      // The fourth vector holds the cylinder's two ends along its axis. Ends at -1 and 3 give a
      // height of 4; both at 0 mean a circle.
      if (r4.x != 0 || r4.y != 0) {
        out += StringPrintf("Cylinder, position (%g, %g, %g)\rrotation (%lg, %lg, %lg)\rradius/height (%lg,%lg)", p.x,
                            p.y, p.z, q.x, q.y, q.z, r3.x, r4.y - r4.x);
      } else {
        out += StringPrintf("Circle, position (%g, %g, %g)\rrotation (%lg, %lg, %lg)\rradius %lg", p.x, p.y, p.z, q.x,
                            q.y, q.z, r3.x);
      }
      break;
    case RESTY_FARSPACING:
      out += StringPrintf("Far spacing, K %lg\rS (%g, %g, %g)\rR (%lg, %lg, %lg)", r3.x, a.x, a.y, a.z, b.x, b.y, b.z);
      break;
    default: out += "Unknown solve status?";
  }
  out += "\r";
  // An unsolved constraint has no error to show, so its summary ends with the status line.
  if (solved != 0) out += "Error: " + db.GetS(ADVCNS, constraint, ADVCNS_ERROR);
}

std::span<const AdvCnsDescription* const> AllAdvCnsDescriptions() { return kAll; }

// The match is exact, including case and the spaces in "Simple 3-4 Trackers". Scenes store this
// name, so changing one in the table leaves the constraints that carry the old name without a
// kind. Callers must expect null.
const AdvCnsDescription* FindAdvCnsDescription(std::string_view kind) {
  for (const AdvCnsDescription* d : kAll) {
    if (kind == d->Name()) return d;
  }
  return nullptr;
}

// Picks a row of the rotation for poses, with `axis` from 0 to 2; other types ignore `axis` and
// give their first result vector. It isn't normalised here, so a spacing returns its full step. An
// unknown kind gives the zero vector.
Vector ConstraintDirection(const MrvI& scene, int constraint, int axis) {
  const AdvCnsDescription* kind = FindAdvCnsDescription(Db(scene).GetS(ADVCNS, constraint, ADVCNS_KIND));
  if (!kind) return {};
  const int type = kind->ResultType();
  // The position is left at zero, since only the rotation matters for a direction.
  if (type == RESTY_BOX || type == RESTY_CYLINDER)
    return PoseFromAngles({}, Db(scene).Get<Vector>(ADVCNS, constraint, ADVCNS_RESULT + 1)).row[axis];
  return Db(scene).Get<Vector>(ADVCNS, constraint, ADVCNS_RESULT);
}

namespace {

// What the scene shows of a solved constraint in a tracker's description.
std::string ConstraintTrackerNote(MrvI& scene, int constraint, int tracker) {
  const AdvCnsDescription* kind = FindAdvCnsDescription(Db(scene).GetS(ADVCNS, constraint, ADVCNS_KIND));
  std::string text;
  // The text stays empty for an unknown kind or one without a tracker readout.
  if (kind) kind->TrackerInfo(scene, constraint, tracker, text);
  return text;
}

// The scene's own InitConstraintKind.
void InitConstraintKind(MrvI& scene, int constraint) {
  // The kind is looked up by the name stored in the constraint, so that name must be written
  // before this is called. An unknown name leaves the constraint as it is.
  if (const AdvCnsDescription* kind = FindAdvCnsDescription(Db(scene).GetS(ADVCNS, constraint, ADVCNS_KIND)))
    kind->InitNew(scene, constraint);
}

// The initialiser runs during start-up and is there for its two assignments; the value itself
// carries nothing. Without it the scene would have neither the tracker notes nor the starting
// values from this table.
const bool kInstalled = [] {
  InstalledSceneWork().constraintTrackerNote = ConstraintTrackerNote;
  InstalledSceneWork().initConstraintKind = InitConstraintKind;
  return true;
}();

}  // namespace

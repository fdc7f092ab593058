/*
 * Lets scripts drive the lens solvers by name: attributes read and write solver fields, and calls
 * run solver methods, both found by scanning static tables. The strait, stellar and groovy things
 * look among their own names first and hand whatever they don't take to MrvLensSolverThing, whose
 * tables serve all three. The New functions at the end of each part build a solver on the
 * interpreter's scene and give it to a thing of the matching class, which the casts below depend
 * on. Several calls need a lens model, so a script has to call SetLensType before them.
 */
#include "script/objects/lens_solver_things.h"

#include <cmath>
#include <numbers>
#include <sstream>

#include "engine/calibration/groovy.h"
#include "engine/calibration/lens_solver.h"
#include "engine/calibration/stellar.h"
#include "engine/calibration/strait.h"
#include "script/lang/host.h"
#include "script/lang/interp.h"
#include "script/objects/mesh_things.h"
#include "script/objects/wrapper.h"

namespace {

// Radians in one degree. Angle attributes such as lensfov and anarot are stored in radians but
// seen in degrees: a script's 90 is stored as about 1.5708, and dividing by this on the way out
// gives 90 again.
constexpr double kDegree = std::numbers::pi / 180;

using Thing = MrvLensSolverThing;

// An attribute read has no call behind it, so this makes one with no arguments, just to reach the
// Result conversions that the member calls use. The line is the one that read the attribute.
TslCall Reply(Thing& t, int line) { return {t.interp, {}, line}; }

// A number attribute: read as `get`, written through `set` from a number value only.
struct NumberAttribute {
  std::string_view name;
  double (*get)(const MvLensSolver& s);
  // Null makes an attribute read-only: SetAttribute passes over the entry and ends up returning
  // false. lenstype, distotype and trueFOV are of this kind.
  void (*set)(MvLensSolver& s, double value) = nullptr;
};

// Whole-number fields are widened to double for reading and converted back on writing. Most
// setters store straight into a field, but outfov goes through SetOutputFov. distotype has to test
// for the model, which may not exist yet, and answers 0 without one.
const NumberAttribute kNumbers[] = {
    {"lenstype", [](const MvLensSolver& s) { return double(s.lensType); }},
    {"distotype", [](const MvLensSolver& s) { return s.model ? double(s.model->Flags()) : 0.0; }},
    {"iter", [](const MvLensSolver& s) { return double(s.iter); },
     [](MvLensSolver& s, double v) { s.iter = TslTruncate(v); }},
    {"doLens", [](const MvLensSolver& s) { return double(s.doLens); },
     [](MvLensSolver& s, double v) { s.doLens = TslInteger(v); }},
    {"alpha", [](const MvLensSolver& s) { return s.alpha; }, [](MvLensSolver& s, double v) { s.alpha = v; }},
    {"refFrame", [](const MvLensSolver& s) { return double(s.refFrame); },
     [](MvLensSolver& s, double v) { s.refFrame = TslInteger(v); }},
    {"lensfov", [](const MvLensSolver& s) { return s.lens.fov / kDegree; },
     [](MvLensSolver& s, double v) { s.lens.fov = v * kDegree; }},
    {"lensradius", [](const MvLensSolver& s) { return s.lens.radius; },
     [](MvLensSolver& s, double v) { s.lens.radius = v; }},
    {"quadratic", [](const MvLensSolver& s) { return s.lens.quadratic; },
     [](MvLensSolver& s, double v) { s.lens.quadratic = v; }},
    {"cubic", [](const MvLensSolver& s) { return s.lens.cubic; }, [](MvLensSolver& s, double v) { s.lens.cubic = v; }},
    {"quartic", [](const MvLensSolver& s) { return s.lens.quartic; },
     [](MvLensSolver& s, double v) { s.lens.quartic = v; }},
    {"anamode", [](const MvLensSolver& s) { return double(s.anamode); },
     [](MvLensSolver& s, double v) { s.anamode = TslTruncate(v); }},
    {"anarot", [](const MvLensSolver& s) { return s.lens.anarot / kDegree; },
     [](MvLensSolver& s, double v) { s.lens.anarot = v * kDegree; }},
    {"anavsqz", [](const MvLensSolver& s) { return s.lens.anavsqz; },
     [](MvLensSolver& s, double v) { s.lens.anavsqz = v; }},
    {"anavradadj",
     [](const MvLensSolver& s) {
       // The script sees a signed square root of what is stored, and the setter stores the signed
       // square. Writing -0.5 stores -0.25, which reads back as -0.5; the sign is handled apart
       // because the root of a negative number would be NaN.
       const double v = s.lens.anavradadj;
       return v < 0 ? -std::sqrt(-v) : std::sqrt(v);
     },
     [](MvLensSolver& s, double v) { s.lens.anavradadj = v * std::abs(v); }},
    {"outfov", [](const MvLensSolver& s) { return s.outfov / kDegree; },
     [](MvLensSolver& s, double v) { s.SetOutputFov(v * kDegree); }},
    {"maxoutfov", [](const MvLensSolver& s) { return s.maxoutfov / kDegree; },
     [](MvLensSolver& s, double v) { s.maxoutfov = v * kDegree; }},
    {"outaspect", [](const MvLensSolver& s) { return s.outaspect; },
     [](MvLensSolver& s, double v) { s.outaspect = v; }},
    {"fixedadj", [](const MvLensSolver& s) { return s.fixedadj; }, [](MvLensSolver& s, double v) { s.fixedadj = v; }},
    {"padcomp", [](const MvLensSolver& s) { return s.padcomp; }, [](MvLensSolver& s, double v) { s.padcomp = v; }},
    {"overrangeOK", [](const MvLensSolver& s) { return double(s.overrangeOK); },
     [](MvLensSolver& s, double v) { s.overrangeOK = TslInteger(v); }},
    {"trueFOV", [](const MvLensSolver& s) { return s.TrueFov(); }},
};

// Here both functions are required: SetAttribute calls `set` without testing it, unlike the one in
// NumberAttribute.
struct PointAttribute {
  std::string_view name;
  MvPoint (*get)(const MvLensSolver& s);
  void (*set)(MvLensSolver& s, const MvPoint& value);
};

const PointAttribute kPoints[] = {
    {"uvCenter",
     [](const MvLensSolver& s) {
       return MvPoint{s.lens.centreU, s.lens.centreV};
     },
     [](MvLensSolver& s, const MvPoint& p) { s.lens.centreU = p.x, s.lens.centreV = p.y; }},
    {"tilt",
     [](const MvLensSolver& s) {
       return MvPoint{s.lens.tiltX, s.lens.tiltY};
     },
     [](MvLensSolver& s, const MvPoint& p) {
       s.lens.tiltX = p.x, s.lens.tiltY = p.y;
       // Any write to tilt switches it on, even one of (0, 0), and no attribute here switches it
       // off. Reading tilt leaves the switch alone.
       s.tiltEnabled = true;
     }},
    {"outaim", [](const MvLensSolver& s) { return s.outaim; },
     [](MvLensSolver& s, const MvPoint& p) { s.SetOutputAim(p); }},
};

// The searches need a lens model. A bounding search that finds no view (no roto mask, or one reaching behind the
// output camera) answers -1 radian, in degrees, for the script to test.
TslPtr SearchResult(const TslCall& call, const MvLensSolver& s, std::optional<double> radians) {
  // Tested before the result, so that a missing model gives an error rather than the answer for a
  // search that found nothing.
  if (!s.model) return call.Error("The lens solver has no lens type yet: call SetLensType first");
  // A view of about 1.0472 radians comes out as 60. The no-view answer comes out as about -57.3,
  // so a script should test for a negative number and not for -1.
  return call.Result(radians.value_or(-1) / kDegree);
}

using Member = ThingMember<Thing>;

// Each entry checks the shape of the call before it touches the solver. The pattern has one letter
// for each argument, so the pattern and the indexes read below it must change together. These are
// the last entries to be tried, so a mismatch ends in NoSuchMember instead of being passed on.
const Member kMembers[] = {
    {"SetLensType",
     [](Thing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("aa")) return call.NoSuchMember();
       t.Solver().SetLensType(call.Int(0), call.Int(1));
       return nullptr;
     }},
    {"MakeGridMesh",
     [](Thing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("aa")) return call.NoSuchMember();
       t.Solver().MakeGridMesh(call.Int(0), call.Int(1));
       return nullptr;
     }},
    {"RMSErr",
     [](Thing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("")) return call.NoSuchMember();
       return call.Result(t.Solver().RMSError());
     }},
    {"UpdateLens",
     [](Thing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("")) return call.NoSuchMember();
       t.Solver().UpdateLens();
       return nullptr;
     }},
    {"UpdateCenter",
     [](Thing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("")) return call.NoSuchMember();
       t.Solver().UpdateCenter();
       return nullptr;
     }},
    {"UpdateTilt",
     [](Thing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("")) return call.NoSuchMember();
       t.Solver().UpdateTilt();
       return nullptr;
     }},
    {"Preserve",
     [](Thing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("")) return call.NoSuchMember();
       t.Solver().Preserve();
       return nullptr;
     }},
    {"Rollback",
     [](Thing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("")) return call.NoSuchMember();
       t.Solver().Rollback();
       return nullptr;
     }},
    {"ApplyLensToTrackers",
     [](Thing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("")) return call.NoSuchMember();
       t.Solver().ApplyLensToTrackers();
       return nullptr;
     }},
    {"AssignTrackerNames",
     [](Thing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("")) return call.NoSuchMember();
       return call.Result(t.Solver().AssignTrackerNames());
     }},
    {"WriteLNI",
     [](Thing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("aa")) return call.NoSuchMember();
       const std::string name = call.Text(0), path = call.Text(1);
       // Without a model the call stops here, before permission is sought for a file that would
       // not be written.
       if (!t.Solver().model) return call.Error("The lens solver has no lens type yet: call SetLensType first");
       // A refused write returns no value, and this entry adds no error of its own; the error
       // below is for a write that was allowed and then failed.
       if (!MayWriteFile(call.interp, path)) return nullptr;
       if (!t.Solver().WriteLNI(name, path)) return call.Error("Couldn't write the lens file " + path);
       return nullptr;
     }},
    {"SaveVRMap",
     [](Thing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("aaaaa")) return call.NoSuchMember();
       const std::string path = call.Text(0);
       if (!MayWriteFile(call.interp, path)) return nullptr;
       // Any non-zero fourth argument counts as true.
       if (!t.Solver().SaveVRMap(path, call.Int(1), call.Int(2), call.Int(3) != 0, call.Text(4)))
         return call.Error("Couldn't write the map " + path);
       return nullptr;
     }},
    {"SaveLinMap",
     [](Thing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("aaaaaaaa")) return call.NoSuchMember();
       const std::string path = call.Text(0);
       if (!MayWriteFile(call.interp, path)) return nullptr;
       // The sixth argument is passed with its fraction; the sizes and other numbers around it are
       // read as integers, and the fourth is again true for any non-zero value.
       if (!t.Solver().SaveLinMap(path, call.Int(1), call.Int(2), call.Int(3) != 0, call.Text(4), call.Number(5),
                                  call.Int(6), call.Int(7)))
         return call.Error("Couldn't write the map " + path);
       return call.Result(t.Solver().outfov);
     }},
    {"MaxInscribe",
     [](Thing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("")) return call.NoSuchMember();
       MvLensSolver& s = t.Solver();
       // The search is not run without a model; the empty optional only lets SearchResult raise
       // its error. MaxInscribe gives a plain number, which is wrapped so that both branches have
       // one type.
       return SearchResult(call, s, s.model ? std::optional(s.MaxInscribe()) : std::nullopt);
     }},
    {"MaxAimedInscribe",
     [](Thing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("")) return call.NoSuchMember();
       MvLensSolver& s = t.Solver();
       return SearchResult(call, s, s.model ? std::optional(s.MaxAimedInscribe()) : std::nullopt);
     }},
    {"MinBounding",
     [](Thing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("")) return call.NoSuchMember();
       MvLensSolver& s = t.Solver();
       // MinBounding returns an optional already. Empty with a model present, it means no view was
       // found and gives the negative answer; empty for want of a model, it gives the error.
       return SearchResult(call, s, s.model ? s.MinBounding() : std::nullopt);
     }},
    {"MinAimedBounding",
     [](Thing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("")) return call.NoSuchMember();
       MvLensSolver& s = t.Solver();
       return SearchResult(call, s, s.model ? s.MinAimedBounding() : std::nullopt);
     }},
    {"Quantum",
     [](Thing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("")) return call.NoSuchMember();
       return call.Result(t.Solver().Quantum());
     }},
    {"RezRat",
     [](Thing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("")) return call.NoSuchMember();
       return call.Result(t.Solver().RezRat());
     }},
    {"HPlate",
     [](Thing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("")) return call.NoSuchMember();
       return call.Result(t.Solver().HPlate());
     }},
};

using StraitMember = ThingMember<MrvStraitThing>;

// The cast is unchecked. It holds because NewStraitThing pairs this thing with a Strait, and any
// other code that makes one must do the same.
Strait& StraitOf(MrvStraitThing& t) { return static_cast<Strait&>(t.Solver()); }

// A name found here with arguments that don't fit is passed to the base class under the same name,
// so the base could offer another form of the call, and a call that fits neither is answered
// there.
const StraitMember kStraitMembers[] = {
    {"AddPoint",
     [](MrvStraitThing& t, const TslCall& call) -> TslPtr {
       // The class name in front of FunEval matters: a plain virtual call would come back to this
       // table, find the same entry and recurse without end.
       if (!call.Matches("p")) return t.MrvLensSolverThing::FunEval("AddPoint", call);
       StraitOf(t).AddPoint(call.PointAt(0));
       return nullptr;
     }},
    {"AddLine",
     [](MrvStraitThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("")) return t.MrvLensSolverThing::FunEval("AddLine", call);
       StraitOf(t).AddLine();
       return nullptr;
     }},
    {"CullLine",
     [](MrvStraitThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("")) return t.MrvLensSolverThing::FunEval("CullLine", call);
       StraitOf(t).CullLine();
       return nullptr;
     }},
    {"LineErr",
     [](MrvStraitThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("n")) return t.MrvLensSolverThing::FunEval("LineErr", call);
       const std::optional<double> error = StraitOf(t).LineError(call.Int(0));
       // LineError gives an empty optional for a number it has no error for, and the script gets a
       // message instead of a made-up value.
       if (!error) return call.Error("object index out of range");
       return call.Result(*error);
     }},
};

// Unchecked like StraitOf, and resting on NewStellarThing building a Stellar for this thing.
Stellar& StellarOf(MrvStellarThing& t) { return static_cast<Stellar&>(t.Solver()); }

// A named setting of the solver, held as a pointer to its member. Exactly one of the two pointers
// must be set: the readers and writers take `integer` whenever `number` is null, without testing
// it.
struct StellarSetting {
  std::string_view name;
  double Stellar::*number = nullptr;
  int Stellar::*integer = nullptr;
};

// An integer setting needs the explicit nullptr to fill the `number` slot before it. A new setting
// added here can be read and written at once, with no other code to change.
const StellarSetting kStellarSettings[] = {
    {"rolloff", &Stellar::rolloff},
    {"goes360", nullptr, &Stellar::goes360},
    {"weight360", &Stellar::weight360},
    {"maxalternate", nullptr, &Stellar::maxalternate},
    {"umatchrng", &Stellar::umatchrng},
    {"vmatchrng", &Stellar::vmatchrng},
    {"umatchrngfin", &Stellar::umatchrngfin},
    {"vmatchrngfin", &Stellar::vmatchrngfin},
    {"targetframe", nullptr, &Stellar::targetframe},
    {"mapgx", nullptr, &Stellar::mapgx},
    {"mapgy", nullptr, &Stellar::mapgy},
};

using StellarMember = ThingMember<MrvStellarThing>;

// Works as the strait table does: a call that doesn't fit goes on to the base class. Names here
// are tried before the shared ones, so an entry with a shared name would take its calls first.
const StellarMember kStellarMembers[] = {
    {"Setup",
     [](MrvStellarThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("")) return t.MrvLensSolverThing::FunEval("Setup", call);
       return call.Result(StellarOf(t).Setup());
     }},
    {"Match",
     [](MrvStellarThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("nn")) return t.MrvLensSolverThing::FunEval("Match", call);
       // The match result is turned into a double, the form in which scripts hold numbers here.
       return call.Result(double(StellarOf(t).Match(call.Int(0), call.Int(1))));
     }},
    {"RemoveRolling",
     [](MrvStellarThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("n")) return t.MrvLensSolverThing::FunEval("RemoveRolling", call);
       StellarOf(t).RemoveRolling(call.Number(0));
       return nullptr;
     }},
    {"FindLoop",
     [](MrvStellarThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("")) return t.MrvLensSolverThing::FunEval("FindLoop", call);
       StellarOf(t).FindLoop();
       return nullptr;
     }},
    {"SavePath",
     [](MrvStellarThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("")) return t.MrvLensSolverThing::FunEval("SavePath", call);
       StellarOf(t).SavePath();
       return nullptr;
     }},
    {"SaveTrk",
     [](MrvStellarThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("")) return t.MrvLensSolverThing::FunEval("SaveTrk", call);
       // Saving the trackers depends on the lens model, so a script that has not called
       // SetLensType gets the error and SaveTrackers is not run.
       if (!t.Solver().model) return call.Error("The lens solver has no lens type yet: call SetLensType first");
       StellarOf(t).SaveTrackers();
       return nullptr;
     }},
};

// Rests on NewGroovyThing building a Groovy for this thing, as the cast is unchecked.
Groovy& GroovyOf(MrvGroovyThing& t) { return static_cast<Groovy&>(t.Solver()); }

using GroovyMember = ThingMember<MrvGroovyThing>;

// Found and passed on in the same way as the strait and stellar entries. RemoveRolling and SaveTrk
// share their names with stellar calls but run Groovy's own methods, since each thing searches
// only its own table and the base's.
const GroovyMember kGroovyMembers[] = {
    {"RemoveRolling",
     [](MrvGroovyThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("a")) return t.MrvLensSolverThing::FunEval("RemoveRolling", call);
       GroovyOf(t).RemoveRolling(call.Number(0));
       return nullptr;
     }},
    {"SavePath",
     [](MrvGroovyThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("")) return t.MrvLensSolverThing::FunEval("SavePath", call);
       return nullptr;
     }},
    {"GetTrackers",
     [](MrvGroovyThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("")) return t.MrvLensSolverThing::FunEval("GetTrackers", call);
       // The script gets no value back: this call has the solver read the trackers, for its other
       // methods to work on.
       GroovyOf(t).ReadTrackers();
       return nullptr;
     }},
    {"SaveTrk",
     [](MrvGroovyThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("")) return t.MrvLensSolverThing::FunEval("SaveTrk", call);
       GroovyOf(t).SaveTrackers();
       return nullptr;
     }},
    {"SetErrors",
     [](MrvGroovyThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("")) return t.MrvLensSolverThing::FunEval("SetErrors", call);
       GroovyOf(t).SetErrors();
       return nullptr;
     }},
    {"FrameErr",
     [](MrvGroovyThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("a")) return t.MrvLensSolverThing::FunEval("FrameErr", call);
       return call.Result(GroovyOf(t).FrameError(call.Int(0)));
     }},
};

}  // namespace

// The two settings that belong to Groovy alone are answered first; the rest, the lens values
// included, come from the base class. mintrackers is an integer field, so it is widened for the
// script.
TslPtr MrvGroovyThing::GetAttribute(std::string_view name, int atLine) {
  if (name == "gridaspadj") return Reply(*this, atLine).Result(GroovyOf(*this).gridaspadj);
  if (name == "mintrackers") return Reply(*this, atLine).Result(double(GroovyOf(*this).mintrackers));
  return MrvLensSolverThing::GetAttribute(name, atLine);
}

// A value that is not a number skips the block and reaches the base class, which knows neither
// name and so returns false. A number is stored here without the model update that the base class
// makes after its own writes.
bool MrvGroovyThing::SetAttribute(std::string_view name, const TslPtr& value, TslRef& owner) {
  if ((name == "gridaspadj" || name == "mintrackers") && value && value.Is(KIND_NUMBER)) {
    const double number = NumberOf(value).value_or(0);
    if (name == "gridaspadj")
      GroovyOf(*this).gridaspadj = number;
    else
      GroovyOf(*this).mintrackers = TslInteger(number);
    return true;
  }
  return MrvLensSolverThing::SetAttribute(name, value, owner);
}

TslPtr MrvGroovyThing::FunEval(std::string_view name, const TslCall& call) {
  // Once a name is found its entry has the last word, including whether to pass the call on, so
  // the line below is for names the table lacks.
  if (const GroovyMember* entry = FindThingEntry<GroovyMember>({kGroovyMembers}, name)) return entry->call(*this, call);
  return MrvLensSolverThing::FunEval(name, call);
}

TslPtr NewGroovyThing(TslInterp& interp, int object, int line) {
  // The solver is built on the scene, so with none open the script gets no value rather than an
  // error.
  if (!interp.scene) return nullptr;
  return new MrvGroovyThing(interp, std::make_shared<Groovy>(*interp.scene, object), line);
}

TslPtr MrvStellarThing::GetAttribute(std::string_view name, int atLine) {
  for (const StellarSetting& s : kStellarSettings) {
    if (s.name != name) continue;
    Stellar& stellar = StellarOf(*this);
    // Both branches must be double, so the integer setting is converted and every setting reads as
    // a number.
    return Reply(*this, atLine).Result(s.number ? stellar.*s.number : double(stellar.*s.integer));
  }
  return MrvLensSolverThing::GetAttribute(name, atLine);
}

bool MrvStellarThing::SetAttribute(std::string_view name, const TslPtr& value, TslRef& owner) {
  for (const StellarSetting& s : kStellarSettings) {
    // A matching name with a missing or non-number value is passed over too. The loop then runs
    // out and the base class, which has none of these names, refuses the write.
    if (s.name != name || !value || !value.Is(KIND_NUMBER)) continue;
    Stellar& stellar = StellarOf(*this);
    const double number = NumberOf(value).value_or(0);
    if (s.number)
      stellar.*s.number = number;
    else
      stellar.*s.integer = TslInteger(number);
    return true;
  }
  return MrvLensSolverThing::SetAttribute(name, value, owner);
}

TslPtr MrvStellarThing::FunEval(std::string_view name, const TslCall& call) {
  if (const StellarMember* entry = FindThingEntry<StellarMember>({kStellarMembers}, name))
    return entry->call(*this, call);
  return MrvLensSolverThing::FunEval(name, call);
}

TslPtr NewStellarThing(TslInterp& interp, int object, int line) {
  if (!interp.scene) return nullptr;
  return new MrvStellarThing(interp, std::make_shared<Stellar>(*interp.scene, object), line);
}

// Orders things by the address of their solver, so two things that hold the same solver compare
// equal, whatever line made them. Another kind of object counts as a null address and sorts before
// this one. The order means nothing beyond this run of the program.
double MrvLensSolverThing::Compare(TslRef& other) {
  const auto* that = dynamic_cast<MrvLensSolverThing*>(&other);
  const MvLensSolver* a = solver_.get();
  const MvLensSolver* b = that ? that->solver_.get() : nullptr;
  return a < b ? -1 : a > b ? 1 : 0;
}

std::string MrvLensSolverThing::Description() {
  std::ostringstream text;
  // Prints the solver's address and not the thing's, so things that compare equal also show the
  // same address.
  text << TypeName() << " " << static_cast<const void*>(solver_.get());
  return text.str();
}

TslPtr MrvLensSolverThing::GetAttribute(std::string_view name, int atLine) {
  // A negative gridMesh means there is no mesh, and the script gets no value. Otherwise each read
  // makes a new handle on the mesh by its number, so `mesh` is kept out of the tables, whose
  // readers return plain numbers and points.
  if (name == "mesh") return solver_->gridMesh < 0 ? nullptr : new MrvMeshThing(interp, solver_->gridMesh, atLine);
  for (const NumberAttribute& a : kNumbers)
    if (a.name == name) return Reply(*this, atLine).Result(a.get(*solver_));
  for (const PointAttribute& a : kPoints)
    if (a.name == name) return Reply(*this, atLine).Result(a.get(*solver_));
  return nullptr;
}

// Returns true only when a value was stored. An unknown name, a read-only attribute or a value of
// the wrong kind returns false with the solver unchanged.
bool MrvLensSolverThing::SetAttribute(std::string_view name, const TslPtr& value, TslRef&) {
  for (const NumberAttribute& a : kNumbers) {
    if (a.name != name || !a.set) continue;
    const std::optional<double> number = value && value.Is(KIND_NUMBER) ? NumberOf(value) : std::nullopt;
    if (!number) return false;
    a.set(*solver_, *number);
    // Done only after the store, and only when there is a model: values may be set before
    // SetLensType is called.
    if (solver_->model) solver_->model->Update();  // its tables follow the lens values
    return true;
  }
  for (const PointAttribute& a : kPoints) {
    if (a.name != name) continue;
    // A point attribute takes nothing but a point, so a single number written to `tilt` is
    // refused.
    const std::optional<MvPoint> point = value && value.Is(KIND_POINT) ? AsPoint(value) : std::nullopt;
    if (!point) return false;
    a.set(*solver_, *point);
    // uvCenter and tilt are lens values as well, so the tables must follow them. It also runs
    // after outaim, as the loop makes no distinction.
    if (solver_->model) solver_->model->Update();
    return true;
  }
  return false;
}

// The end of the search for a call: the derived things come here with names they lack and with
// arguments their own entries don't accept.
TslPtr MrvLensSolverThing::FunEval(std::string_view name, const TslCall& call) {
  return CallThingMember<Thing>(*this, {kMembers}, name, call);
}

TslPtr MrvStraitThing::FunEval(std::string_view name, const TslCall& call) {
  // The strait table goes first and the shared calls, such as SetLensType, are reached through the
  // base class.
  if (const StraitMember* entry = FindThingEntry<StraitMember>({kStraitMembers}, name)) return entry->call(*this, call);
  return MrvLensSolverThing::FunEval(name, call);
}

TslPtr NewStraitThing(TslInterp& interp, int object, int line) {
  if (!interp.scene) return nullptr;
  // Each call makes a new solver, so two things made for the same object don't share settings and
  // do not compare equal.
  return new MrvStraitThing(interp, std::make_shared<Strait>(*interp.scene, object), line);
}

// Answers about the shot, its trackers, the solve and the lens, in the units the program's panels show, and the edits
// an artist asks for by frame or by error: each reads the program's own state through the command port when asked.
// Frames are the program's frame numbers, as "go to frame" and "the current frame" use them.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "core/base/strings.h"
#include "programs/lumessa/engine/sentences.h"
#include "programs/lumessa/procs/host_verbs.h"

namespace lumessa {
namespace {

/// The axis settings of the scene, as the scene settings name them.
constexpr const char* kAxisNames[] = {"Z Up (MAX)", "Y Up (Maya)", "Y Up Left (LW)"};

std::string Plural(int count, const char* one, const char* many) {
  return StringPrintf("%d %s", count, count == 1 ? one : many);
}

/// Queues the read of a script attribute of item `index` of `type` ("SHOT", "OBJ", "TRK").
void AskAttribute(LumessaSession& session, const char* name, int32_t index, const char* type) {
  session.SendString(name);
  session.SendInt(index);
  session.SendString(type);
  session.SendWord("GETTSLATTRvar");
}

/// The answer to one queued attribute read: a number, or 0 for an attribute without a value.
double NextAttribute(LumessaSession& session) {
  const std::string tag = session.NextString();
  if (tag == "NULL") return 0;
  if (tag == "STR") {
    session.SkipValue();
    return 0;
  }
  return session.NextDouble();
}

std::string NextAttributeText(LumessaSession& session) {
  const std::string tag = session.NextString();
  if (tag != "STR") {
    if (tag != "NULL") session.SkipValue();
    return "";
  }
  return session.NextString();
}

double Attribute(LumessaSession& session, const char* name, int32_t index, const char* type) {
  AskAttribute(session, name, index, type);
  return NextAttribute(session);
}

int32_t CountOf(LumessaSession& session, const char* classWord) {
  session.SendWord(classWord);
  session.SendWord("COUNT1");
  return session.NextInt();
}

/// One attribute of every tracker, read in one exchange; at `frame` when it is not negative.
std::vector<double> TrackerAttributes(LumessaSession& session, const char* name, int32_t frame = -1) {
  const int32_t count = CountOf(session, "TRACKER");
  if (frame >= 0) session.PushFrame(frame);
  for (int32_t i = 0; i < count; ++i) AskAttribute(session, name, i, "TRK");
  std::vector<double> values;
  for (int32_t i = 0; i < count; ++i) values.push_back(NextAttribute(session));
  if (frame >= 0) session.PopFrame();
  return values;
}

std::string TrackerName(LumessaSession& session, int32_t index) {
  AskAttribute(session, "nm", index, "TRK");
  return NextAttributeText(session);
}

/// The tracker with the largest error (the first of equals), as the tracker panel shows it.
struct WorstTracker {
  int32_t index;
  double error;
  std::string name;
};

/// The `count` trackers with the largest errors, largest first (equals in the order of the trackers); none when the
/// scene has no trackers.
std::vector<WorstTracker> FindWorstTrackers(LumessaSession& session, size_t count) {
  const std::vector<double> errors = TrackerAttributes(session, "errorHpix");
  std::vector<int32_t> order(errors.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = int32_t(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](int32_t a, int32_t b) { return errors[size_t(a)] > errors[size_t(b)]; });
  order.resize(std::min(count, order.size()));
  std::vector<WorstTracker> worst;
  for (const int32_t i : order) AskAttribute(session, "nm", i, "TRK");
  for (const int32_t i : order) worst.push_back({i, errors[size_t(i)], NextAttributeText(session)});
  return worst;
}

/// None when the scene has no trackers.
std::optional<WorstTracker> FindWorstTracker(LumessaSession& session) {
  std::vector<WorstTracker> worst = FindWorstTrackers(session, 1);
  if (worst.empty()) return std::nullopt;
  return worst.front();
}

/// "T5 3.2 hpix, T3 2.5 hpix": trackers with their errors.
std::string TrackerErrors(const std::vector<WorstTracker>& trackers) {
  std::string text;
  for (const WorstTracker& t : trackers)
    text += (text.empty() ? "" : ", ") + StringPrintf("%s %.3g hpix", t.name.c_str(), t.error);
  return text;
}

/// The frame a sentence names: its last number, or the current frame for a sentence without one.
std::optional<int32_t> NamedFrame(RuleValue& call, RCLWorld& w) {
  LumessaSession& session = *w.session;
  for (int i = call.Count() - 1; i >= 0; --i) {
    RuleAtom* atom = Item(call, i);
    if (atom && (atom->In(w.Wk(WK::Number)) || atom->space == NamespaceAtom(w, "frame"))) {
      if (atom->number < 0 || atom->number > 1e7 || atom->number != std::floor(atom->number)) return std::nullopt;
      return int32_t(atom->number);
    }
  }
  session.SendWord("FRAME");
  return session.NextInt();
}

/// The camera or object a sentence names, else the active one; -1 when the scene has none.
int32_t NamedObject(RuleValue& call, RCLWorld& w) {
  LumessaSession& session = *w.session;
  for (int i = call.Count() - 1; i >= 0; --i) {
    RuleAtom* atom = Item(call, i);
    if (atom && atom->space && (atom->space == NamespaceAtom(w, "camera") || atom->space == NamespaceAtom(w, "object")))
      return session.RetrieveObject(atom, "OBJ");
  }
  session.SendWord("ACTIVEOBJ");
  return session.NextInt();
}

/// The shot of the camera or object, by its index among the shots; 0 when the scene has one shot only.
int32_t ShotOf(LumessaSession& session, int32_t object) {
  if (CountOf(session, "SHOT") <= 1 || object < 0) return 0;
  session.SendWord("OBJECT");
  session.SendInt(object);
  session.SendWord("OBJ_SHOT");
  session.SendWord("GET3");
  return std::max(0, session.NextInt());
}

int32_t ActiveShot(LumessaSession& session) {
  session.SendWord("ACTIVEOBJ");
  const int32_t object = session.NextInt();
  return ShotOf(session, object);
}

/// The count that `word` answers after the edits queued before it, whose own replies are skipped.
int32_t CountAfterEdits(LumessaSession& session, const char* word) {
  session.SendWord(word);
  session.Flush();
  while (session.Remaining() > 1) session.SkipValue();
  return session.NextInt();
}

ValuePtr Say(RCLWorld& w, const std::string& text) {
  w.session->UnlockStep();
  Respond(w, text);
  return nullptr;
}

// The shot.

/// An answer about the active shot: `answer(session, shot)` runs with the host's step locked, once there is a shot.
template <typename Answer>
ValuePtr WithShot(RCLWorld& w, Answer answer) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  session.LockStep();
  if (CountOf(session, "SHOT") == 0) return RuleValue::Error("There is no shot yet.");
  return answer(session, ActiveShot(session));
}

ValuePtr SHlength(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  return WithShot(w, [&](LumessaSession& session, int32_t shot) {
    const int32_t length = int32_t(Attribute(session, "length", shot, "SHOT"));
    return Say(w, StringPrintf("%s, 0 to %d", Plural(length, "frame", "frames").c_str(), length - 1));
  });
}

ValuePtr SHrate(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  return WithShot(w, [&](LumessaSession& session, int32_t shot) {
    return Say(w, StringPrintf("%g frames per second", Attribute(session, "rate", shot, "SHOT")));
  });
}

ValuePtr SHsize(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  return WithShot(w, [&](LumessaSession& session, int32_t shot) {
    const double width = Attribute(session, "width", shot, "SHOT");
    const double height = Attribute(session, "height", shot, "SHOT");
    return Say(w, StringPrintf("%g x %g pixels", width, height));
  });
}

ValuePtr SHcur(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  session.LockStep();
  session.SendWord("FRAME");
  return Say(w, StringPrintf("frame %d", session.NextInt()));
}

/// Goes to a frame, answering the frame the program went to.
ValuePtr GoToFrame(RCLWorld& w, int32_t frame) {
  LumessaSession& session = *w.session;
  session.UnlockStep();
  session.SendInt(frame);
  session.SendWord("SETFRAME1");
  session.SendWord("REDRAW");
  session.SendWord("FRAME");
  const int32_t now = session.NextInt();
  if (now != frame) return RuleValue::Error(StringPrintf("Moravelle stayed at frame %d", now));
  Respond(w, StringPrintf("frame %d", now));
  return nullptr;
}

/// "jump to frame 10", "take me to frame 10": the frame is the sentence's last number.
ValuePtr SHgoto(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  session.LockStep();
  const std::optional<int32_t> frame = NamedFrame(call, w);
  if (!frame) return RuleValue::Error("That is not a frame number.");
  return GoToFrame(w, *frame);
}

ValuePtr SHaspect(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  return WithShot(w, [&](LumessaSession& session, int32_t shot) {
    return Say(w, StringPrintf("aspect ratio %.6g", Attribute(session, "aspect", shot, "SHOT")));
  });
}

/// "go to the first frame", "go to the last frame": the shot's ends.
ValuePtr GoToEnd(RCLWorld& w, bool last) {
  return WithShot(w, [&](LumessaSession& session, int32_t shot) {
    const int32_t length = int32_t(Attribute(session, "length", shot, "SHOT"));
    return GoToFrame(w, last ? std::max(0, length - 1) : 0);
  });
}
ValuePtr SHfirst(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) { return GoToEnd(w, false); }
ValuePtr SHlast(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) { return GoToEnd(w, true); }

// Trackers.

ValuePtr TKonframe(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  session.LockStep();
  const std::optional<int32_t> frame = NamedFrame(call, w);
  if (!frame) return RuleValue::Error("That is not a frame number.");
  const std::vector<double> valid = TrackerAttributes(session, "valid", *frame);
  const int on = int(std::count_if(valid.begin(), valid.end(), [](double v) { return v != 0; }));
  return Say(w, StringPrintf("%s on frame %d", Plural(on, "tracker", "trackers").c_str(), *frame));
}

ValuePtr TKcount(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  session.LockStep();
  session.SendWord("NUMTRACKER");
  return Say(w, Plural(session.NextInt(), "tracker", "trackers"));
}

ValuePtr TKsolvedcnt(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  session.LockStep();
  const std::vector<double> solved = TrackerAttributes(session, "isSolved");
  const int yes = int(std::count_if(solved.begin(), solved.end(), [](double v) { return v != 0; }));
  // The sentence that asks for the unsolved ones has "not" or "unsolved" in it.
  bool unsolved = false;
  for (int i = 0; i < call.Count(); ++i)
    if (RuleAtom* atom = Item(call, i); atom && (atom->name == "not" || atom->name == "unsolved")) unsolved = true;
  const int n = unsolved ? int(solved.size()) - yes : yes;
  return Say(w, StringPrintf("%s %s of %d", Plural(n, "tracker", "trackers").c_str(),
                             unsolved ? "not solved" : "solved", int(solved.size())));
}

ValuePtr TKselcnt(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  session.LockStep();
  session.SendWord("NUMSELTRK");
  const int32_t selected = session.NextInt();
  return Say(w, StringPrintf("%s selected", Plural(selected, "tracker", "trackers").c_str()));
}

ValuePtr TKworst(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  session.LockStep();
  const std::optional<WorstTracker> worst = FindWorstTracker(session);
  if (!worst) return RuleValue::Error("There are no trackers.");
  return Say(w, StringPrintf("%s: %.6g hpix", worst->name.c_str(), worst->error));
}

/// "which trackers are worst": the five with the largest errors.
ValuePtr TKworstmany(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  session.LockStep();
  const std::vector<WorstTracker> worst = FindWorstTrackers(session, 5);
  if (worst.empty()) return RuleValue::Error("There are no trackers.");
  return Say(w, "The worst trackers: " + TrackerErrors(worst));
}

/// The mean error of the solved trackers, as the tracker panel shows each one.
ValuePtr TKaverage(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  session.LockStep();
  const std::vector<double> errors = TrackerAttributes(session, "errorHpix");
  if (errors.empty()) return RuleValue::Error("There are no trackers.");
  double sum = 0;
  for (double e : errors) sum += e;
  return Say(w, StringPrintf("%.6g hpix", sum / double(errors.size())));
}

/// Selects the tracker with the largest error, alone.
ValuePtr TKselworst(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  session.LockStep();
  const std::optional<WorstTracker> worst = FindWorstTracker(session);
  if (!worst) return RuleValue::Error("There are no trackers.");
  session.UnlockStep();
  session.ReloadingBeginStep();
  session.SendWord("CLEARSELECTION");
  session.SendDouble(1);
  session.SendString("DBL");
  session.SendString("isSelected");
  session.SendInt(worst->index);
  session.SendString("TRK");
  session.SendWord("SETTSLATTRvar");
  const int32_t selected = CountAfterEdits(session, "NUMSELTRK");
  session.AddOperation("Select trackers");
  if (selected != 1) return RuleValue::Error(StringPrintf("%d trackers are selected", selected));
  Respond(w, StringPrintf("%s selected: %.6g hpix", worst->name.c_str(), worst->error));
  return nullptr;
}

/// "what is the error of tracker 3": the tracker's error as the tracker panel shows it.
ValuePtr TKerr(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  RuleAtom* tracker = nullptr;
  for (int i = call.Count() - 1; i >= 0 && !tracker; --i)
    if (RuleAtom* atom = Item(call, i); atom && atom->space == NamespaceAtom(w, "tracker")) tracker = atom;
  if (!tracker) return RuleValue::Error("Which tracker?");
  session.LockStep();
  const int32_t index = session.RetrieveObject(tracker, "TRK");
  if (index < 0) return RuleValue::Error("can't find this tracker");
  const double error = Attribute(session, "errorHpix", index, "TRK");
  const bool solved = Attribute(session, "isSolved", index, "TRK") != 0;
  const std::string name = TrackerName(session, index);
  // An unsolved tracker has no error to speak of; one with an error has been solved, whatever its flag says.
  if (!solved && error <= 0) return RuleValue::Error(name + " is not solved.");
  return Say(w, StringPrintf("%s: %.6g hpix", name.c_str(), error));
}

/// Selects or deletes the trackers that have a tracked position on the frame a sentence names.
ValuePtr OnFrameEdit(RuleValue& call, RCLWorld& w, bool remove) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  session.LockStep();
  const std::optional<int32_t> frame = NamedFrame(call, w);
  if (!frame) return RuleValue::Error("That is not a frame number.");
  const std::vector<double> valid = TrackerAttributes(session, "valid", *frame);
  std::vector<int32_t> chosen;
  for (size_t i = 0; i < valid.size(); ++i)
    if (valid[i] != 0) chosen.push_back(int32_t(i));
  session.UnlockStep();
  session.ReloadingBeginStep();
  if (remove) {
    // From the last, so that each index still names the tracker it was read for.
    for (auto i = chosen.rbegin(); i != chosen.rend(); ++i) {
      session.SendInt(*i);
      session.SendWord("DELETETRACKER1");
    }
    const int32_t left = CountAfterEdits(session, "NUMTRACKER");
    session.AddOperation(StringPrintf("Delete trackers on frame %d", *frame));
    Respond(w, StringPrintf("%s deleted, %d left", Plural(int(chosen.size()), "tracker", "trackers").c_str(), left));
    return nullptr;
  }
  session.SendWord("CLEARSELECTION");
  for (int32_t i : chosen) {
    session.SendDouble(1);
    session.SendString("DBL");
    session.SendString("isSelected");
    session.SendInt(i);
    session.SendString("TRK");
    session.SendWord("SETTSLATTRvar");
  }
  const int32_t selected = CountAfterEdits(session, "NUMSELTRK");
  session.AddOperation("Select trackers");
  Respond(w, StringPrintf("%s selected", Plural(selected, "tracker", "trackers").c_str()));
  return nullptr;
}
ValuePtr TKselframe(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return OnFrameEdit(call, w, false); }
ValuePtr TKdelframe(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return OnFrameEdit(call, w, true); }

/// "delete the trackers with error over 2 pixels": every tracker of the list in one transaction.
ValuePtr TKdelmany(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  std::vector<RuleAtom*> trackers;
  if (RuleValue* list = call.Child(call.Count() - 1); list && list->type == ValueType::List)
    for (const ValuePtr& element : list->children)
      if (element && element->head) trackers.push_back(element->head.get());
  LumessaSession& session = *w.session;
  session.ReloadingBeginStep();
  for (RuleAtom* tracker : trackers) {
    if (!session.SendObject(tracker)) return RuleValue::Error("No tessel string for this object type");
    session.SendWord("DELETETSL2");
  }
  const int32_t left = CountAfterEdits(session, "NUMTRACKER");
  session.AddOperation("Delete trackers");
  Respond(w, StringPrintf("%s deleted, %d left", Plural(int(trackers.size()), "tracker", "trackers").c_str(), left));
  return nullptr;
}

// The solve and the lens of a camera: the one the sentence names, else the active one.

struct Camera {
  int32_t index = -1;
  std::string name;
  bool solved = false;
};

std::optional<Camera> ReadCamera(RuleValue& call, RCLWorld& w) {
  LumessaSession& session = *w.session;
  session.LockStep();
  Camera camera;
  camera.index = NamedObject(call, w);
  if (camera.index < 0) return std::nullopt;
  AskAttribute(session, "nm", camera.index, "OBJ");
  camera.name = NextAttributeText(session);
  camera.solved = Attribute(session, "isSolved", camera.index, "OBJ") != 0;
  return camera;
}

ValuePtr OBsolverr(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  const std::optional<Camera> camera = ReadCamera(call, w);
  if (!camera) return RuleValue::Error("There is no camera or object yet.");
  const double error = Attribute(session, "rmserr", camera->index, "OBJ");
  session.UnlockStep();
  if (!camera->solved || error <= 0) return RuleValue::Error(camera->name + " is not solved.");
  return Say(w, StringPrintf("%s: %.6g hpix", camera->name.c_str(), error));
}

/// The frames of the camera's shot that have no solved camera position.
ValuePtr OBunsolved(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  const std::optional<Camera> camera = ReadCamera(call, w);
  if (!camera) return RuleValue::Error("There is no camera or object yet.");
  const int32_t length = int32_t(Attribute(session, "length", ShotOf(session, camera->index), "SHOT"));
  for (int32_t frame = 0; frame < length; ++frame) {
    session.PushFrame(frame);
    AskAttribute(session, "solvetransIsValid", camera->index, "OBJ");
    session.PopFrame();
  }
  std::vector<int32_t> unsolved;
  for (int32_t frame = 0; frame < length; ++frame)
    if (NextAttribute(session) == 0) unsolved.push_back(frame);
  session.UnlockStep();
  if (unsolved.empty())
    return Say(w, StringPrintf("%s solved all %s", camera->name.c_str(), Plural(length, "frame", "frames").c_str()));
  // Runs of frames are said as ranges: "0-4, 9".
  std::string frames;
  for (size_t i = 0; i < unsolved.size();) {
    size_t j = i;
    while (j + 1 < unsolved.size() && unsolved[j + 1] == unsolved[j] + 1) ++j;
    frames += (frames.empty() ? "" : ", ") +
              (i == j ? StringPrintf("%d", unsolved[i]) : StringPrintf("%d-%d", unsolved[i], unsolved[j]));
    i = j + 1;
  }
  return Say(w, StringPrintf("%s of %d not solved: %s", Plural(int(unsolved.size()), "frame", "frames").c_str(), length,
                             frames.c_str()));
}

/// Reads a lens value of the camera at the current frame, as the lens panel shows it.
ValuePtr LensValue(RuleValue& call, RCLWorld& w, const char* attribute, const char* format) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  const std::optional<Camera> camera = ReadCamera(call, w);
  if (!camera) return RuleValue::Error("There is no camera yet.");
  session.SendWord("FRAME");
  session.PushFrame(std::max(0, session.NextInt()));
  const double value = Attribute(session, attribute, camera->index, "OBJ");
  session.PopFrame();
  return Say(w, camera->name + ": " + StringPrintf(format, value));
}
ValuePtr LNfocal(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return LensValue(call, w, "fl", "%.6g mm"); }
ValuePtr LNfov(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return LensValue(call, w, "fov", "%.6g degrees"); }
ValuePtr LNvfov(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return LensValue(call, w, "vfov", "%.6g degrees vertical");
}
ValuePtr LNdistort(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return LensValue(call, w, "distortion", "distortion %.6g");
}

/// The focal length in pixels of the image width: half the shot's width over the tangent of half the field of view.
ValuePtr LNflpix(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  const std::optional<Camera> camera = ReadCamera(call, w);
  if (!camera) return RuleValue::Error("There is no camera yet.");
  const double width = Attribute(session, "width", ShotOf(session, camera->index), "SHOT");
  session.SendWord("FRAME");
  session.PushFrame(std::max(0, session.NextInt()));
  const double fov = Attribute(session, "fov", camera->index, "OBJ");
  session.PopFrame();
  if (!(fov > 0 && fov < 180) || width <= 0) return Say(w, camera->name + " has no field of view to measure.");
  const double pixels = width / 2 / std::tan(fov * std::numbers::pi / 360);
  return Say(w, StringPrintf("%s: %.6g pixels, over the image's %g pixels width (%.6g degrees field of view)",
                             camera->name.c_str(), pixels, width, fov));
}

/// The camera's height above the ground plane (the XY plane of the scene) at the current frame, in scene units.
ValuePtr OBheight(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  const std::optional<Camera> camera = ReadCamera(call, w);
  if (!camera) return RuleValue::Error("There is no camera yet.");
  if (!camera->solved) return Say(w, camera->name + " is not solved yet: its height comes from the solve.");
  session.SendWord("FRAME");
  const int32_t frame = std::max(0, session.NextInt());
  session.PushFrame(frame);
  const double height = Attribute(session, "Z", camera->index, "OBJ");
  session.PopFrame();
  return Say(w, StringPrintf("%s is %.4g units %s the ground plane at frame %d", camera->name.c_str(),
                             std::fabs(height), height < 0 ? "below" : "above", frame));
}

// What a new user asks first: how to do a thing, what a figure means, and whether the solve is good.

/// The solve's error of the active camera, or nothing when it is not solved.
std::optional<double> SolveError(RuleValue& call, RCLWorld& w, Camera& camera) {
  const std::optional<Camera> read = ReadCamera(call, w);
  if (!read) return std::nullopt;
  camera = *read;
  const double error = Attribute(*w.session, "rmserr", camera.index, "OBJ");
  if (!camera.solved || error <= 0) return std::nullopt;
  return error;
}

/// How a solve's error is judged: under 1 hpix a solve is good for most work, under 3 it is usable, more needs work.
const char* Judgement(double error) {
  if (error < 1) return "good: under 1 hpix, the trackers sit on their features within a pixel";
  if (error < 3) return "usable, but not tight: a good solve is under 1 hpix";
  return "not good: a good solve is under 1 hpix";
}

ValuePtr OBjudge(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  Camera camera;
  const std::optional<double> error = SolveError(call, w, camera);
  if (camera.index < 0) return RuleValue::Error("There is no camera or object yet.");
  if (!error) return Say(w, camera.name + " is not solved yet: press AUTO on the toolbar to track and solve the shot.");
  const std::vector<WorstTracker> worst = FindWorstTrackers(session, 3);
  std::string text = StringPrintf("%s: %.3g hpix, %s.", camera.name.c_str(), *error, Judgement(*error));
  if (!worst.empty()) text += " The worst trackers: " + TrackerErrors(worst) + ".";
  return Say(w, text);
}

ValuePtr OBwhyerr(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  Camera camera;
  const std::optional<double> error = SolveError(call, w, camera);
  if (camera.index < 0) return RuleValue::Error("There is no camera or object yet.");
  if (!error) return Say(w, camera.name + " is not solved yet, so it has no error.");
  const std::vector<WorstTracker> worst = FindWorstTrackers(session, 3);
  std::string text = StringPrintf("%s: %.3g hpix", camera.name.c_str(), *error);
  text += *error < 1 ? " is low already; a good solve is under 1 hpix." : "; a good solve is under 1 hpix.";
  if (!worst.empty())
    text += " The trackers with the largest errors: " + TrackerErrors(worst) +
            ". A few bad trackers raise the whole error: delete them or fix their bad frames (say \"select the worst "
            "tracker\"), then solve again.";
  text +=
      " Error also comes from lens distortion the solve didn't take (set the lens to solve for distortion), "
      "trackers on things that move, and a wrong lens or shot setting.";
  return Say(w, text);
}

/// The selected tracker, else the one with the largest error.
std::optional<WorstTracker> ThisTracker(LumessaSession& session) {
  const std::vector<double> selected = TrackerAttributes(session, "isSelected");
  const auto chosen = std::find_if(selected.begin(), selected.end(), [](double v) { return v != 0; });
  if (chosen == selected.end()) return FindWorstTracker(session);
  const int32_t index = int32_t(chosen - selected.begin());
  return WorstTracker{index, Attribute(session, "errorHpix", index, "TRK"), TrackerName(session, index)};
}

ValuePtr TKjump(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  session.LockStep();
  const std::optional<WorstTracker> tracker = ThisTracker(session);
  if (!tracker) return RuleValue::Error("There are no trackers.");
  Camera camera;
  const std::optional<double> error = SolveError(call, w, camera);
  std::string text = StringPrintf("%s: %.3g hpix", tracker->name.c_str(), tracker->error);
  if (error) text += StringPrintf(", against %.3g hpix for the solve", *error);
  text +=
      ". A tracker jumps where it slips off its feature onto another one: at a blur, an edge, a reflection, or "
      "where something passes in front. Step through its frames in the camera view and correct it where it "
      "jumps, untrack those frames, or give it a larger search area; or delete it and solve again.";
  return Say(w, text);
}

/// What hpix means, with the size of a hpix of the active shot.
ValuePtr MVhpix(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  std::string text =
      "hpix are horizontal pixels of the shot's image: an error measured across the image width (-1 to 1) times half "
      "the width in pixels, so that 1 hpix is one pixel of the image. The solve's error and every tracker's error are "
      "in hpix: how far, as a root mean square, the solved points land from where their trackers were tracked.";
  if (HostOpen(w)) {
    LumessaSession& session = *w.session;
    session.LockStep();
    if (CountOf(session, "SHOT") > 0)
      text += StringPrintf(" This shot is %g pixels wide.", Attribute(session, "width", ActiveShot(session), "SHOT"));
    session.UnlockStep();
  }
  Respond(w, text);
  return nullptr;
}

/// "how do I make a planar tracker": the steps, named by the rule's word.
ValuePtr MVhowto(Rule* rule, RuleValue&, ValuePtr*, RCLWorld& w) {
  const RuleValue* topic = rule ? rule->auxdata.get() : nullptr;
  const std::string word = topic && topic->head ? topic->head->name : "";
  static const std::pair<const char*, const char*> kSteps[] = {
      {"planar",
       "Click the Planar tab, go to the first frame with the panel's << button, click Create (the panel's first "
       "button), then click the surface's four corners in the camera view: top-left, top-right, bottom-right, "
       "bottom-left. Step forward with > or Play and the tracker follows the surface."},
      {"ground",
       "After a solve, AUTO with \"Run auto-place\" ticked (or Place on the Summary panel) makes the plane most "
       "trackers lie on the ground. To choose it yourself, click Coords on the Summary panel, then click three "
       "trackers on the ground: the origin, a point on the X axis and a point on the ground."},
      {"blender",
       "Solve the shot first. Then File > Export > Exporters > Blender (Python): choose the file, check the settings "
       "and press OK. In Blender, run the script with blender --python FILE, or open it in the Text Editor and press "
       "Run Script."},
  };
  for (const auto& [name, steps] : kSteps)
    if (word == name) {
      Respond(w, steps);
      return nullptr;
    }
  return RuleValue::Error("I don't know how to do that yet.");
}

// The scene.

ValuePtr SCaxes(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  session.LockStep();
  session.SendWord("AXISMODE");
  const int32_t mode = session.NextInt();
  const bool known = mode >= 0 && mode < int32_t(std::size(kAxisNames));
  return Say(w, known ? std::string(kAxisNames[mode]) : StringPrintf("axis setting %d", mode));
}

ValuePtr MEcount(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  session.LockStep();
  return Say(w, Plural(CountOf(session, "MESH"), "mesh", "meshes"));
}

/// Undo and redo name the change they took back or made again, as the Edit menu does.
ValuePtr UndoOrRedo(RCLWorld& w, bool redo) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  session.UnlockStep();
  session.SendWord(redo ? "REDOCOUNT" : "UNDOCOUNT");
  if (session.NextInt() <= 0) return RuleValue::Error(redo ? "There is nothing to redo." : "There is nothing to undo.");
  session.SendWord(redo ? "TOPREDONAME" : "TOPUNDONAME");
  const std::string name = session.NextString();
  session.SendWord(redo ? "REDO" : "UNDO");
  session.SendWord("REDRAW");
  session.SendWord(redo ? "REDOCOUNT" : "UNDOCOUNT");
  session.Flush();
  while (session.Remaining() > 1) session.SkipValue();
  session.SkipValue();
  Respond(w, (redo ? "redid " : "undid ") + (name.empty() ? std::string("the last change") : name));
  return nullptr;
}
ValuePtr MVundo(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) { return UndoOrRedo(w, false); }
ValuePtr MVredo(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) { return UndoOrRedo(w, true); }

constexpr ProcEntry kProcs[] = {
    {"SHlength", SHlength},
    {"SHrate", SHrate},
    {"SHsize", SHsize},
    {"SHfirst", SHfirst},
    {"SHlast", SHlast},
    {"TKonframe", TKonframe},
    {"TKsolvedcnt", TKsolvedcnt},
    {"TKselcnt", TKselcnt},
    {"TKworst", TKworst},
    {"TKerr", TKerr},
    {"TKselframe", TKselframe},
    {"TKdelframe", TKdelframe},
    {"TKdelmany", TKdelmany},
    {"OBsolverr", OBsolverr},
    {"OBunsolved", OBunsolved},
    {"LNfocal", LNfocal},
    {"LNfov", LNfov},
    {"LNvfov", LNvfov},
    {"LNdistort", LNdistort},
    {"SCaxes", SCaxes},
    {"MEcount", MEcount},
    {"SHcur", SHcur},
    {"SHaspect", SHaspect},
    {"TKaverage", TKaverage},
    {"TKselworst", TKselworst},
    {"SHgoto", SHgoto},
    {"TKcount", TKcount},
    {"MVundo", MVundo},
    {"MVredo", MVredo},
    {"LNflpix", LNflpix},
    {"OBheight", OBheight},
    {"OBjudge", OBjudge},
    {"OBwhyerr", OBwhyerr},
    {"TKjump", TKjump},
    {"MVhpix", MVhpix},
    {"MVhowto", MVhowto},
    {"TKworstmany", TKworstmany},
};

}  // namespace

ProcTopic ShotAnswerProcs() { return {kProcs}; }

}  // namespace lumessa

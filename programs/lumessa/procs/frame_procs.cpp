// Frames of the main program's shot: frame values, lists and ranges, the current frame, going to a frame, and
// running a sentence at a frame or once for each frame of a list.
#include <cmath>

#include "core/base/strings.h"
#include "programs/lumessa/engine/eval.h"
#include "programs/lumessa/engine/scopes.h"
#include "programs/lumessa/procs/host_verbs.h"

namespace lumessa {
namespace {

constexpr const char* kBadFrame = "Frame numbers must be non-negative integers";

double NearestInt(double x) { return std::nearbyint(x); }
bool IsFrameNumber(double x) { return x >= 0 && NearestInt(x) == x && x <= 2147483647.0; }
double ArgNumber(RuleValue& call, int position) {
  RuleAtom* atom = ArgAtom(call, position);
  return atom ? atom->number : NAN;
}
ValuePtr Frame(RCLWorld& w, double n) { return RuleValue::Word(FrameAtom(w, n)); }

ValuePtr FRMnum(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const double n = ArgNumber(call, 2);
  return IsFrameNumber(n) ? Frame(w, n) : RuleValue::Error(kBadFrame);
}

ValuePtr FRMnumlis(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  ValuePtr list = RuleValue::List();
  RuleValue* numbers = Arg(call, 2);
  if (!numbers || numbers->children.empty()) return list;
  int rejected = 0;
  for (const ValuePtr& element : numbers->children) {
    const double n = element && element->head ? element->head->number : NAN;
    if (IsFrameNumber(n))
      list->Push(Frame(w, n));
    else
      ++rejected;
  }
  if (rejected == numbers->Count()) return RuleValue::Error(kBadFrame);
  if (rejected) return RuleValue::Error("Some negative or non-integer frame numbers were ignored");
  return list;
}

ValuePtr FRMfrmrng(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const double first = NearestInt(ArgNumber(call, 1)), last = NearestInt(ArgNumber(call, 3));
  if (!(first >= 0) || !(last >= 0) || last > 2147483647.0) return RuleValue::Error(kBadFrame);
  // Far more frames than a shot holds; a larger range would only fill the memory before any loop could be halted.
  constexpr double kMostFrames = 1000000;
  if (last - first + 1 > kMostFrames) return RuleValue::Error("a frame range can hold at most 1000000 frames");
  ValuePtr list = RuleValue::List();
  for (double n = first; n <= last; ++n) list->Push(Frame(w, n));
  return list;
}

ValuePtr FRMcur(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  const int32_t frame = w.session->CurrentFrame();
  // A link that closed during the question read as frame 0.
  if (!HostOpen(w)) return NoHost();
  return Frame(w, frame);
}

ValuePtr FRMgoto(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const double n = ArgNumber(call, 3);
  if (!IsFrameNumber(n)) return RuleValue::Error(kBadFrame);
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  session.UnlockStep();
  session.SendInt(int32_t(n));
  session.SendWord("SETFRAME1");
  session.SendWord("REDRAW");
  // The program keeps its frame within the shot: the answer is the frame it went to, so that a frame it did not go to
  // is reported as a failure rather than as success.
  session.SendWord("FRAME");
  if (session.PeekType() != ReplyValue::kInteger)
    return HostOpen(w) ? RuleValue::Error("no frame came back") : NoHost();
  const int32_t now = session.NextInt();
  if (now != int32_t(n)) return RuleValue::Error(StringPrintf("Moravelle stayed at frame %d", now));
  return nullptr;
}

ValuePtr FRMtonum(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return RuleValue::Word(NumberAtom(w, ArgNumber(call, 1)));
}

ValuePtr FRMsay(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const std::string text = StringPrintf("frame %g", ArgNumber(call, 2));
  w.showList.Add(text);
  if (w.speechOn) w.sayList.Add(text);
  return nullptr;
}

/// The frame and the statement children of the "$" frame forms: with four children the 2nd and the 4th, else the
/// 3rd and the 1st.
void FrameAndStatement(RuleValue& call, RuleValue*& frame, RuleValue*& statement) {
  frame = call.Count() == 4 ? Arg(call, 2) : Arg(call, 3);
  statement = call.Count() == 4 ? Arg(call, 4) : Arg(call, 1);
}

/// Runs a statement with the main program's script frame set to the value of a frame expression.
ValuePtr AtFrame(RuleValue& call, ValuePtr* subject, RCLWorld& w, bool sentenceForm) {
  if (!HostOpen(w)) return NoHost();
  RuleValue *frameNode = nullptr, *statement = nullptr;
  if (sentenceForm) {
    FrameAndStatement(call, frameNode, statement);
  } else {
    frameNode = Arg(call, 3);
    statement = Arg(call, 1);
  }
  ValuePtr frame;
  {
    ScopeCopy scope(w);
    frame = frameNode ? EvalXtree(frameNode, subject, w) : nullptr;
  }
  if (frame && frame->type == ValueType::Error) return frame;
  const int32_t n = int32_t(NearestInt(frame && frame->head ? frame->head->number : 0));
  LumessaSession& session = *w.session;
  RuleAtom* frameKind = NonterminalAtom(w, "frame");
  session.PushFrame(n);
  if (sentenceForm) w.resolver->Store(frameKind, Frame(w, n), 0, 0);
  ValuePtr result = statement ? EvalXtree(statement, subject, w) : nullptr;
  session.PopFrame();
  if (!sentenceForm) w.resolver->Store(frameKind, Frame(w, n), 0, 0);
  return result;
}

ValuePtr FRMget(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) { return AtFrame(call, subject, w, false); }
ValuePtr FRMsent1(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) { return AtFrame(call, subject, w, true); }

/// An adjective phrase's value at a frame: the frame is evaluated in the current scope and nothing is bound. With
/// four children the frame is the 4th and the phrase the 2nd, else the 3rd and the 1st.
ValuePtr FRMadj1(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  RuleValue* frameNode = call.Count() == 4 ? Arg(call, 4) : Arg(call, 3);
  RuleValue* phrase = call.Count() == 4 ? Arg(call, 2) : Arg(call, 1);
  ValuePtr frame = frameNode ? EvalXtree(frameNode, subject, w) : nullptr;
  if (frame && frame->type == ValueType::Error) return frame;
  const int32_t n = int32_t(NearestInt(frame && frame->head ? frame->head->number : 0));
  frame.reset();
  LumessaSession& session = *w.session;
  session.PushFrame(n);
  ValuePtr result = phrase ? EvalXtree(phrase, subject, w) : nullptr;
  session.PopFrame();
  return result;
}

ValuePtr FRMsent2(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  RuleValue *framesNode = nullptr, *statement = nullptr;
  FrameAndStatement(call, framesNode, statement);
  ValuePtr frames;
  {
    ScopeCopy scope(w);
    frames = framesNode ? EvalXtree(framesNode, subject, w) : nullptr;
  }
  if (frames && frames->type == ValueType::Error) return frames;
  // No value is no frames. A single frame, or anything else that is not a list, has no elements: nothing runs, and it
  // is bound as the frames.
  if (!frames) frames = RuleValue::List();
  static const std::vector<ValuePtr> kNoFrames;
  LumessaSession& session = *w.session;
  for (const ValuePtr& element : frames->type == ValueType::List ? frames->children : kNoFrames) {
    if (!w.running) return RuleValue::Error("frames loop canceled due to exit");
    if (w.haltRequested.exchange(0)) return RuleValue::Error("frames loop canceled by request");
    if (!element || !element->head) continue;
    ValuePtr result;
    {
      ScopeCopy scope(w);
      session.PushFrame(int32_t(NearestInt(element->head->number)));
      w.resolver->Store(NonterminalAtom(w, "frame"), RuleValue::Word(element->head.get()), kResolverFront, 0);
      result = statement ? EvalXtree(statement, subject, w) : nullptr;
      session.PopFrame();
    }
    if (result && result->type == ValueType::Error) return result;
  }
  session.Flush();
  w.resolver->Store(NonterminalAtom(w, "frames"), std::move(frames), 0, 0);
  return nullptr;
}

ValuePtr FRMstartplay(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const std::string direction = ArgCount(call) >= 3 ? ArgWord(call, 3).substr(0, 1) : "";
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  session.UnlockStep();
  if (direction == "f" || direction == "b") {
    session.SendWord("PBRATE");
    const double rate = session.NextDouble();
    if ((direction == "b" && rate > 0) || (direction == "f" && rate < 0)) {
      session.SendDouble(-rate);
      session.SendWord("SETPBRATE1");
      session.SendWord("REDRAW");
    }
  }
  session.SendWord("PLAY");
  session.SendWord("REDRAW");
  session.Flush();
  return nullptr;
}

ValuePtr FRMstopplay(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  session.UnlockStep();
  session.SendWord("STOP");
  session.SendWord("REDRAW");
  session.Flush();
  return nullptr;
}

ValuePtr Playing(RCLWorld& w, int answer) {
  if (!HostOpen(w)) return NoHost();
  w.session->SendWord("ISPLAYING");
  const int32_t playing = w.session->NextInt();
  // A link that closed during the question read as 0; that is no answer.
  if (!HostOpen(w)) return NoHost();
  return Yes(w, playing == answer);
}
ValuePtr FRMplaying(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) { return Playing(w, 1); }
ValuePtr FRMstopped(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) { return Playing(w, 0); }

ValuePtr FRMplayrate(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  w.session->SendWord("PBRATE");
  const double rate = w.session->NextDouble();
  if (!HostOpen(w)) return NoHost();
  return RuleValue::Word(NumberAtom(w, rate));
}

ValuePtr FRMsetplayrate(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  session.UnlockStep();
  session.SendDouble(ArgNumber(call, ArgCount(call)));
  session.SendWord("SETPBRATE1");
  session.Flush();
  return nullptr;
}

constexpr ProcEntry kProcs[] = {
    {"FRMnum", FRMnum},
    {"FRMnumlis", FRMnumlis},
    {"FRMfrmrng", FRMfrmrng},
    {"FRMcur", FRMcur},
    {"FRMgoto", FRMgoto},
    {"FRMtonum", FRMtonum},
    {"FRMsay", FRMsay},
    {"$FRMget", FRMget},
    {"$FRMsent1", FRMsent1},
    {"$FRMadj1", FRMadj1},
    {"$FRMsent2", FRMsent2},
    {"FRMstartplay", FRMstartplay},
    {"FRMstopplay", FRMstopplay},
    {"FRMplaying", FRMplaying},
    {"FRMstopped", FRMstopped},
    {"FRMplayrate", FRMplayrate},
    {"FRMsetplayrate", FRMsetplayrate},
};

}  // namespace

ProcTopic FrameProcs() { return {kProcs}; }

}  // namespace lumessa

// Picking meta-objects by position and rank ("first 3 trackers", "the 2 trackers with the largest error"), and
// summaries of one attribute over many objects or over the frames of one object (average, median, minimum,
// maximum), component by component for points and vectors.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "core/base/strings.h"
#include "programs/lumessa/engine/eval.h"
#include "programs/lumessa/engine/kinds.h"
#include "programs/lumessa/engine/meta_objects.h"
#include "programs/lumessa/engine/rule.h"
#include "programs/lumessa/engine/scopes.h"
#include "programs/lumessa/procs/host_verbs.h"

namespace lumessa {
namespace {

bool IsError(const ValuePtr& value) { return value && value->type == ValueType::Error; }

const RuleValue* SubjectList(ValuePtr* subject) {
  return subject && *subject && (*subject)->type == ValueType::List ? subject->get() : nullptr;
}

/// The count of part 2, truncated toward zero; 1 without one.
int CountPart(RuleValue& call) {
  if (ArgCount(call) < 2) return 1;
  RuleAtom* atom = ArgAtom(call, 2);
  const double n = atom ? std::trunc(atom->number) : 0;
  return n > 1e9 ? 1000000000 : n < 0 ? 0 : int(n);
}

ValuePtr CopyRange(const RuleValue* list, int from, int count) {
  ValuePtr kept = RuleValue::List();
  for (int i = from; i < from + count; ++i) kept->Push(RuleValue::Copy(list->Child(i)));
  return kept;
}

ValuePtr AJfirst(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld&) {
  const RuleValue* list = SubjectList(subject);
  if (!list) return RuleValue::Error("bad adjective test list");
  return CopyRange(list, 0, std::min(CountPart(call), list->Count()));
}

ValuePtr AJlast(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld&) {
  const RuleValue* list = SubjectList(subject);
  if (!list) return RuleValue::Error("bad adjective test list");
  const int n = std::min(CountPart(call), list->Count());
  return CopyRange(list, list->Count() - n, n);
}

/// One element by its position in the subject, counted from 0 (the ordinal words of the rules give 0 for "first").
ValuePtr AJordin(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld&) {
  const RuleValue* list = SubjectList(subject);
  RuleAtom* atom = ArgAtom(call, 1);
  const double i = atom ? std::trunc(atom->number) : -1;
  if (!list || !(i >= 0) || i >= list->Count()) return RuleValue::Error("there isn't an nth object like that");
  ValuePtr one = RuleValue::List();
  one->Push(RuleValue::Copy(list->Child(int(i))));
  return one;
}

// Ranking: the parts of the phrase are found by the nonterminals of the invoking rule's pattern.
struct SortParts {
  RuleValue *cardinal = nullptr, *compound = nullptr, *adjective = nullptr, *spec = nullptr;
  std::string kindName;
};

ValuePtr FindSortParts(Rule& rule, RuleValue& call, ValuePtr* subject, RCLWorld& w, SortParts& parts) {
  RuleAtom *cardinal = NonterminalAtom(w, "cardinal"), *compound = NonterminalAtom(w, "compoundadjective"),
           *adjective = NonterminalAtom(w, "cadjphrase"), *spec = NonterminalAtom(w, "sortspec");
  for (int i = 0; i < rule.pattern.Count() && i < call.Count(); ++i) {
    RuleAtom* item = rule.pattern[i];
    RuleValue* part = call.Child(i);
    if (item == cardinal) parts.cardinal = part;
    if (item == compound) parts.compound = part;
    if (item == adjective) parts.adjective = part;
    if (item == spec) parts.spec = part;
    if (item == w.Wk(WK::ntMetaobjectName) || item == w.Wk(WK::ntMetaobjectsName)) {
      ValuePtr name = part ? EvalXtree(part, subject, w) : nullptr;
      if (IsError(name)) return name;
      if (!name || !name->head) return RuleValue::Error("can't find plural form");
      if (item == w.Wk(WK::ntMetaobjectsName)) {
        parts.kindName = name->head->name;
        continue;
      }
      RuleAtom* plural = PluralOf(w, NonterminalAtom(w, BareText(w, *name->head)));
      if (!plural) return RuleValue::Error("can't find plural form");
      parts.kindName = BareText(w, *plural);
    }
  }
  return nullptr;
}

ValuePtr Narrow(RuleValue* phrase, ValuePtr& candidates, RCLWorld& w) {
  if (!phrase) return nullptr;
  ValuePtr narrowed = EvalXtree(phrase, &candidates, w);
  if (IsError(narrowed)) return narrowed;
  if (narrowed && narrowed->type == ValueType::List) candidates = std::move(narrowed);
  return nullptr;
}

/// Keeps the best `keep` candidates by the attribute, best first; equal values keep the candidates' order.
ValuePtr Rank(RCLWorld& w, const RuleValue& candidates, RuleAtom* attribute, bool descending, int keep) {
  struct Entry {
    ValuePtr object, value;
  };
  std::vector<Entry> table;
  const int kind = int(descending ? CompareKind::Greater : CompareKind::Less);
  for (const ValuePtr& candidate : candidates.children) {
    if (!candidate || !candidate->head) continue;
    ValuePtr value = MetaGetAttribute(w, candidate->head.get(), attribute);
    if (IsError(value)) return value;
    if (!value || !value->head) continue;  // an object without the attribute has no rank
    size_t at = table.size();
    for (size_t p = 0; p < table.size(); ++p) {
      ValuePtr beats = CompareAtoms(w, value->head.get(), table[p].value->head.get(), kind);
      if (IsError(beats)) return beats;
      if (beats && beats->head.get() == w.Wk(WK::yes)) {
        at = p;
        break;
      }
    }
    if (at == table.size() && int(table.size()) >= keep) continue;
    table.insert(table.begin() + ptrdiff_t(at), Entry{candidate->Copy(), std::move(value)});
    if (int(table.size()) > keep) table.pop_back();
  }
  ValuePtr kept = RuleValue::List();
  for (Entry& entry : table) kept->Push(std::move(entry.object));
  return kept;
}

ValuePtr AJsort(Rule* rule, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  if (!rule) return RuleValue::Error("bad rule");
  SortParts parts;
  if (ValuePtr failed = FindSortParts(*rule, call, subject, w, parts)) return failed;
  int keep = 1;
  const bool singular = !parts.cardinal;
  if (parts.cardinal) {
    ValuePtr n = EvalXtree(parts.cardinal, subject, w);
    if (IsError(n)) return n;
    const double r = n && n->head ? std::nearbyint(n->head->number) : 0;
    keep = r > 1e9 ? 1000000000 : r < 0 ? 0 : int(r);
  }
  ValuePtr candidates = AllOfKind(w, parts.kindName, subject);
  if (IsError(candidates)) return candidates;
  if (!candidates || candidates->type != ValueType::List) candidates = RuleValue::List();
  if (ValuePtr failed = Narrow(parts.adjective, candidates, w)) return failed;
  if (ValuePtr failed = Narrow(parts.compound, candidates, w)) return failed;
  if (!parts.spec) return RuleValue::Error("no sort spec?");
  ValuePtr direction = parts.spec->Child(2) ? EvalXtree(parts.spec->Child(2), subject, w) : nullptr;
  ValuePtr attribute = parts.spec->Child(3) ? EvalXtree(parts.spec->Child(3), subject, w) : nullptr;
  if (IsError(direction) || IsError(attribute) || !attribute || !attribute->head) {
    if (singular) return RuleValue::Error("no such objects");
    return IsError(direction) ? std::move(direction) : IsError(attribute) ? std::move(attribute) : RuleValue::List();
  }
  const bool descending = direction && direction->head && direction->head->number != 0;
  ValuePtr kept = Rank(w, *candidates, attribute->head.get(), descending, keep);
  if (IsError(kept) || !singular) return kept;
  if (kept->Count() == 0) return RuleValue::Error("no such objects");
  return kept->Child(0)->Copy();
}

// Summaries. A sample is a number (x), a point (x, y) or a vector (x, y, z).
struct Sample {
  double x = 0, y = 0, z = 0;
};
enum : int { kFromPoint = 1, kFromVector = 2 };

bool ReadSample(RCLWorld& w, const RuleAtom& atom, Sample& sample, int& shape) {
  if (atom.In(w.Wk(WK::Number))) {
    sample = {atom.number, 0, 0};
    return true;
  }
  if (atom.In(NamespaceAtom(w, "point"))) {
    std::sscanf(atom.name.c_str(), "[%lg,%lg]", &sample.x, &sample.y);
    shape |= kFromPoint;
    return true;
  }
  if (atom.In(NamespaceAtom(w, "vector"))) {
    std::sscanf(atom.name.c_str(), "[%lg,%lg,%lg]", &sample.x, &sample.y, &sample.z);
    shape |= kFromVector;
    return true;
  }
  return false;
}

/// One attribute reading as a sample, or the error that ends the summary.
ValuePtr SampleOf(RCLWorld& w, ValuePtr reading, std::vector<Sample>& samples, int& shape) {
  if (!reading) return RuleValue::Error("no result from attribute");
  if (IsError(reading)) return reading;
  if (reading->type != ValueType::Word || !reading->head)
    return RuleValue::Error("something other than a single value from attribute");
  Sample sample;
  if (!ReadSample(w, *reading->head, sample, shape))
    return RuleValue::Error("attribute isn't a number, point, or vector");
  samples.push_back(sample);
  return nullptr;
}

/// -1 when the first sample's component is smaller, 1 when it is larger, 0 otherwise. A NaN comes after every
/// number and equals another NaN, so that the order is one a sort can rely on.
int CompareComponent(const Sample& a, const Sample& b, double Sample::*component) {
  const double u = a.*component, v = b.*component;
  if (std::isnan(u) || std::isnan(v)) return int(std::isnan(u)) - int(std::isnan(v));
  return u < v ? -1 : u > v ? 1 : 0;
}
int CompareFirstComponent(const Sample& a, const Sample& b) { return CompareComponent(a, b, &Sample::x); }
int CompareSecondComponent(const Sample& a, const Sample& b) { return CompareComponent(a, b, &Sample::y); }
int CompareThirdComponent(const Sample& a, const Sample& b) { return CompareComponent(a, b, &Sample::z); }

/// The component of the sample at index n / 2 in that component's order: for an even count, the upper middle one.
double Median(std::vector<Sample> samples, int (*compare)(const Sample&, const Sample&), double Sample::*component) {
  std::sort(samples.begin(), samples.end(), [compare](const Sample& a, const Sample& b) { return compare(a, b) < 0; });
  return samples[samples.size() / 2].*component;
}

/// The smallest (or largest) component; NaN readings are passed over, and none left gives NaN. The search starts
/// from the first reading rather than from a bound of 1e10 (or -1e10): a bound would report itself as the extreme of
/// values beyond it, and as the extreme of no readings at all.
double Extreme(const std::vector<Sample>& samples, double Sample::*component, bool largest) {
  double best = std::numeric_limits<double>::quiet_NaN();
  for (const Sample& sample : samples) {
    const double v = sample.*component;
    if (std::isnan(v)) continue;
    if (std::isnan(best) || (largest ? v > best : v < best)) best = v;
  }
  return best;
}

ValuePtr Summary(RCLWorld& w, RuleAtom* method, const std::vector<Sample>& samples, int shape) {
  Sample result;
  const std::string word = method ? method->name : "";
  if (!samples.empty()) {
    if (word == "average") {
      for (const Sample& s : samples) result.x += s.x, result.y += s.y, result.z += s.z;
      const double scale = 1.0 / double(samples.size());
      result = {result.x * scale, result.y * scale, result.z * scale};
    } else if (word == "median") {
      result.x = Median(samples, CompareFirstComponent, &Sample::x);
      if (shape) result.y = Median(samples, CompareSecondComponent, &Sample::y);
      if (shape & kFromVector) result.z = Median(samples, CompareThirdComponent, &Sample::z);
    } else if (word == "minimum" || word == "maximum") {
      const bool largest = word == "maximum";
      result = {Extreme(samples, &Sample::x, largest), Extreme(samples, &Sample::y, largest),
                Extreme(samples, &Sample::z, largest)};
    } else {
      return RuleValue::Error("unknown averaging method");
    }
  }
  if (shape & kFromVector)
    return RuleValue::Word(WordAtom(w, StringPrintf("[%22.16le,%22.16le,%22.16le]", result.x, result.y, result.z),
                                    NamespaceAtom(w, "vector")));
  if (shape & kFromPoint)
    return RuleValue::Word(
        WordAtom(w, StringPrintf("[%22.16le,%22.16le]", result.x, result.y), NamespaceAtom(w, "point")));
  return RuleValue::Word(NumberAtom(w, result.x));
}

ValuePtr StopCheck(RCLWorld& w) {
  if (!w.running) return RuleValue::Error("for loop canceled due to exit");
  if (w.haltRequested.exchange(0)) return RuleValue::Error("for loop canceled by request");
  return nullptr;
}

/// A summary over a list of objects. The invoking rule's pattern holds the plural kind at `objectsAt` (from 0; when
/// that token is `_metaobjects`, the kind of the value there instead), the method and the attribute three and two
/// places before it, and the objects last. `singularOut` gets the objects' kind.
ValuePtr SummaryOfObjects(Rule* rule, RuleValue& call, RCLWorld& w, int objectsAt, RuleAtom** singularOut) {
  RuleAtom* kind = rule && rule->pattern.Count() > objectsAt ? rule->pattern[objectsAt] : nullptr;
  if (kind == w.Wk(WK::ntMetaobjects)) kind = Arg(call, objectsAt + 1) ? Arg(call, objectsAt + 1)->kind.get() : nullptr;
  RuleAtom* singular = kind ? SingularOf(w, kind) : nullptr;
  if (!singular) return RuleValue::Error("no singular version of this type");
  *singularOut = singular;
  RuleAtom* plural = PluralOf(w, singular);
  RuleValue* objects = Arg(call, ArgCount(call));
  RuleAtom* attribute = ArgAtom(call, objectsAt - 1);
  std::vector<Sample> samples;
  int shape = 0;
  const ReadAheadScope readAhead(w, attribute, objects);
  if (objects)
    for (const ValuePtr& object : objects->children) {
      if (ValuePtr stopped = StopCheck(w)) return stopped;
      if (!object || object->type != ValueType::Word || !object->head)
        return RuleValue::Error("something isn't a plain object to take the attribute of");
      if (ValuePtr failed = SampleOf(w, MetaGetAttribute(w, object->head.get(), attribute), samples, shape))
        return failed;
    }
  ValuePtr summary = Summary(w, ArgAtom(call, objectsAt - 2), samples, shape);
  if (IsError(summary)) return summary;
  if (plural) {
    ValuePtr listed = objects ? objects->Copy() : RuleValue::List();
    listed->SetKind(plural);
    w.resolver->Store(plural, std::move(listed), 0, MetaKindOf(w, plural));
  }
  return summary;
}

/// A summary over the frames of one object: the object at `objectAt` (from 1, as `Arg` counts), the method and the
/// attribute three and four places after it, and the frames last when the call has more than `objectAt + 4` parts.
ValuePtr SummaryOverFrames(RuleValue& call, ValuePtr* subject, RCLWorld& w, int objectAt) {
  if (!HostOpen(w)) return NoHost();
  ValuePtr frames =
      ArgCount(call) > objectAt + 4 ? RuleValue::Copy(Arg(call, ArgCount(call))) : AllOfKind(w, "frames", subject);
  if (IsError(frames)) return frames;
  RuleAtom *object = ArgAtom(call, objectAt), *attribute = ArgAtom(call, objectAt + 4);
  std::vector<Sample> samples;
  int shape = 0;
  LumessaSession& session = *w.session;
  if (frames)
    for (const ValuePtr& frame : frames->children) {
      if (ValuePtr stopped = StopCheck(w)) return stopped;
      session.PushFrame(int32_t(std::nearbyint(frame && frame->head ? frame->head->number : 0)));
      ValuePtr reading = MetaGetAttribute(w, object, attribute);
      session.PopFrame();
      if (ValuePtr failed = SampleOf(w, std::move(reading), samples, shape)) return failed;
    }
  ValuePtr summary = Summary(w, ArgAtom(call, objectAt + 3), samples, shape);
  if (IsError(summary)) return summary;
  w.resolver->Store(NonterminalAtom(w, "frames"), frames ? std::move(frames) : RuleValue::List(), 0, 0);
  return summary;
}

ValuePtr AVGofmobs(Rule* rule, RuleValue& call, ValuePtr*, RCLWorld& w) {
  RuleAtom* singular = nullptr;
  return SummaryOfObjects(rule, call, w, 3, &singular);
}

ValuePtr AVGattribs(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  return SummaryOverFrames(call, subject, w, 1);
}

/// A number summed up is said with the unit its attribute declares; anything else is said as any value is. The
/// summary stays a bare number where a sentence computes with it: only the question that asks for it says the unit.
ValuePtr WithUnit(RCLWorld& w, ValuePtr summary, const std::string& unit) {
  if (IsError(summary) || unit.empty() || !summary || !summary->head || !summary->head->In(w.Wk(WK::Number)))
    return summary;
  const std::string text = StringPrintf("%g %s", summary->head->number, unit.c_str());
  w.showList.Add(text);
  if (w.speechOn) w.sayList.Add(text);
  return nullptr;
}

/// "what is the average error of all trackers": elements 2 to 5 are those of `AVGofmobs`.
ValuePtr AVGsay(Rule* rule, RuleValue& call, ValuePtr*, RCLWorld& w) {
  RuleAtom* singular = nullptr;
  ValuePtr summary = SummaryOfObjects(rule, call, w, 5, &singular);
  if (IsError(summary)) return summary;
  return WithUnit(w, std::move(summary), AttributeUnit(w, singular, ArgAtom(call, 4)));
}

/// "what is camera 1 's average solve error over frames 1 to 10": elements 2 on are those of `AVGattribs`.
ValuePtr AVGsayfr(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  ValuePtr summary = SummaryOverFrames(call, subject, w, 3);
  if (IsError(summary)) return summary;
  return WithUnit(w, std::move(summary), AttributeUnit(w, KindOfAtom(w, ArgAtom(call, 3)), ArgAtom(call, 7)));
}

constexpr ProcEntry kProcs[] = {
    {"AJfirst", AJfirst},     {"AJlast", AJlast},         {"AJordin", AJordin}, {"$AJsort", AJsort},
    {"AVGofmobs", AVGofmobs}, {"AVGattribs", AVGattribs}, {"AVGsay", AVGsay},   {"AVGsayfr", AVGsayfr},
};

}  // namespace

ProcTopic RankingProcs() { return {kProcs}; }

}  // namespace lumessa

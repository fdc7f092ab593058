// The phase clipboard document. Positions are written relative to the mean of the written phases' positions, on a
// 0.05 grid, so that a paste puts the group around the paste position.
#include "engine/phases/phase_clipboard.h"

#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "core/base/files.h"
#include "core/base/xml.h"
#include "engine/phases/phase.h"
#include "engine/phases/phase_records.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/key_track.h"
#include "scene/items/scene_db.h"
#include "scene/items/tracker_access.h"

namespace {

// Turns phases of a scene into XML text and builds new phases from such text, with file versions
// that wrap the two text functions. Writing gathers the phase numbers once, measures positions
// from their centre, writes an element per phase and then one Connections element that refers to
// phases by their place in that list. Reading creates the phases in document order, remembers
// their unique ids in the same order, and wires them through those ids when it reaches
// Connections. The helpers treat a missing or unreadable attribute as no value, so a partly
// damaged document still yields what can be read.
constexpr double kGrid = 0.05;

// More inputs than any phase is given by hand. A wire numbered past it comes from a damaged document: filling the
// inputs before it would write the scene (and the undo history) once for each.
constexpr int kMostPastedInputs = 256;

// The order of this list matters beyond the loop that writes the elements: a phase's index here is
// the number by which the Connect elements name it. Negative entries of the selection and records
// whose unique id is 0 are left out, the latter because 0 stands for no source in a wire.
std::vector<int> WrittenPhases(const MrvI& scene, bool selectedOnly) {
  std::vector<int> phases;
  if (selectedOnly) {
    for (int n = 0; n < SelectedPhaseCount(scene); ++n) {
      if (const int phase = GetSelectedPhase(scene, n); phase >= 0) phases.push_back(phase);
    }
  } else {
    for (int phase = 0; phase < Db(scene).CountOrZero(PHASE); ++phase) {
      if (GetPhaseUniqueId(scene, phase) != 0) phases.push_back(phase);
    }
  }
  return phases;
}

// The mean position on the grid; a half goes to the even neighbour.
MvPoint Centre(const MrvI& scene, const std::vector<int>& phases) {
  // Without this an empty list would divide zero by zero below.
  if (phases.empty()) return {0, 0};
  MvPoint sum{0, 0};
  for (const int phase : phases) {
    const MvPoint at = GetPhasePosition(scene, phase);
    sum.x += at.x;
    sum.y += at.y;
  }
  const double n = double(phases.size());
  // Worked example: x positions 1.00 and 1.13 have the mean 1.065, which is 21.3 grid steps and
  // rounds to 21, so the centre is 1.05. The phases are then written at -0.05 and 0.08, and a
  // paste at 10 puts them at 9.95 and 10.08. Just the centre is rounded, so distances between
  // phases are kept exactly.
  return {std::nearbyint(sum.x / n / kGrid) * kGrid, std::nearbyint(sum.y / n / kGrid) * kGrid};
}

void WriteParam(XmlNode& element, const MrvI& scene, const Phase& phase, int n) {
  const Scene& db = Db(scene);
  const Address at(PHASE, phase.Number(), A_PHASE_PARAM0 + n);
  // The type comes from what the record's slot holds at the moment, not from the kind's parameter
  // table. It decides which value attribute is written, and the reader picks its branch by the
  // same number.
  const DataType type = db.ProbeType(at);
  auto param = std::make_shared<XmlNode>();
  param->name = "Param";
  param->AddAttributeInt("pno", n);
  param->AddAttributeInt("type", int(type));
  param->AddAttribute("name", phase.ParamName(n));
  switch (type) {
    case DT_LIS: {
      int k = 0;
      for (const GenKey& key : db.List<GenKey>(at)) {
        const XmlNodePtr child = param->NewChild("Key");
        child->AddAttributeInt("kno", k++);
        child->AddAttributeInt("frame", key.frame);
        // Of a key's values just the first is carried, along with its frame and key type.
        child->AddAttributeDouble("value", key.value[0]);
        child->AddAttributeInt("keyt", key.keyType);
      }
      break;
    }
    case DT_INT: param->AddAttributeInt("ival", db.Get<int>(at)); break;
    case DT_DBL: param->AddAttributeDouble("dval", db.Get<double>(at)); break;
    case DT_STR: param->AddAttribute("sval", db.GetS(at)); break;
    case DT_RUID: param->AddAttribute("idval", std::to_string(db.Get<Ruid>(at))); break;
    // For other types the element carries no value, and the reader's default branch leaves the new
    // phase's parameter as it was created.
    default: break;
  }
  element.AddChild(param);
}

std::optional<std::string> Attribute(const XmlNode& node, std::string_view name) { return node.GetAttribute(name); }
std::optional<double> Number(const XmlNode& node, std::string_view name) {
  const auto text = node.GetAttribute(name);
  if (!text) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text->c_str(), &end);
  // No digits were consumed, as with empty text or a word. Text after a valid number is ignored,
  // so "12abc" reads as 12.
  if (end == text->c_str()) return std::nullopt;
  return value;
}
std::optional<int> Integer(const XmlNode& node, std::string_view name) {
  const auto value = Number(node, name);
  // The limit of 2e9 lies below the largest 32-bit int, 2147483647, so the conversion after
  // rounding cannot overflow. Infinities and NaN are refused first, since lround has no meaningful
  // result for them. A fraction is accepted and rounded, halves away from zero: "2.5" gives 3.
  if (!value || !std::isfinite(*value) || std::abs(*value) > 2e9) return std::nullopt;
  return int(std::lround(*value));
}

bool NameTaken(const MrvI& scene, std::string_view name) {
  auto lower = [](std::string_view text) {
    std::string out(text);
    // The cast is needed because tolower is undefined for negative values other than EOF, which a
    // plain char of non-ASCII text can have.
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  const std::string wanted = lower(name);
  for (int phase = 0; phase < Db(scene).CountOrZero(PHASE); ++phase) {
    if (lower(GetPhaseName(scene, phase)) == wanted) return true;
  }
  return false;
}

void ReadParam(MrvI& scene, Phase& phase, const XmlNode& param) {
  Scene& db = Db(scene);
  const auto type = Integer(param, "type");
  const auto n = Integer(param, "pno");
  // Parameters stay numbered without gaps: one the kind doesn't have is passed over.
  if (!type || !n || *n < 0 || *n >= phase.ParamCount()) return;
  switch (*type) {
    case DT_LIS: {
      // The parameter is made animated before the track is opened on its slot, with its present
      // value passed along. The track is then emptied, so that the keys left are those of the
      // document.
      phase.MakeParamAnimated(*n, phase.GetParamDouble(*n));
      GenKeyTrack track(db, Address(PHASE, phase.Number(), A_PHASE_PARAM0 + *n));
      track.DeleteKeys(0, kDeleteAllKeys);
      for (const XmlNodePtr& key : param.children) {
        if (key->name != "Key") continue;
        const auto frame = Integer(*key, "frame");
        const auto value = Number(*key, "value");
        // A key needs its frame, value and "kno" to count, though the number in "kno" is not used:
        // the frame decides where the key goes. A missing "keyt" gives key type 0.
        if (!frame || !value || !Integer(*key, "kno")) continue;
        const int index = track.SetKey(*frame, *value);
        track.SetKeyType(index, Integer(*key, "keyt").value_or(0));
      }
      break;
    }
    case DT_INT:
      if (const auto value = Integer(param, "ival")) phase.SetParamInt(*n, *value);
      break;
    case DT_DBL:
      if (const auto value = Number(param, "dval")) phase.SetParamDouble(*n, *value);
      break;
    case DT_STR:
      if (const auto value = Attribute(param, "sval")) phase.SetParamString(*n, *value);
      break;
    case DT_RUID:
      if (const auto value = Attribute(param, "idval")) {
        const Address at(PHASE, phase.Number(), A_PHASE_PARAM0 + *n);
        // A slot holding a value of another type is emptied before the id is put there. The id
        // itself is parsed as a 64-bit integer, not through Number, because a double cannot
        // represent every integer above 2^53.
        if (db.ProbeType(at) != DT_RUID && db.Has(at)) db.EmptySlot(at);
        db.Put(Ruid(std::strtoll(value->c_str(), nullptr, 10)), at);
      }
      break;
    default: break;
  }
}

}  // namespace

std::string WritePhaseClipboardText(MrvI& scene, bool selectedOnly) {
  Scene& db = Db(scene);
  const std::vector<int> phases = WrittenPhases(scene, selectedOnly);
  const MvPoint centre = Centre(scene, phases);
  XmlNode root;
  root.name = "PhaseClipboard";
  // Runs parallel to `phases`: written[k] is the unique id of phases[k]. It must be complete
  // before the connections are written, because a phase may take its input from one that comes
  // later in the list.
  std::vector<Ruid> written;
  for (const int number : phases) {
    const std::unique_ptr<Phase> phase = GetPhase(scene, number);
    auto element = std::make_shared<XmlNode>();
    element->name = "Phase";
    element->AddAttributeInt("phno", int(written.size()));
    element->AddAttributeInt("kind", GetPhaseKind(scene, number));
    // A record for which no phase object can be had is still written with its kind, name and
    // layout, but with an empty "kname", no parameters and no tracker set.
    element->AddAttribute("kname", phase ? phase->KindName() : "");
    element->AddAttribute("name", GetPhaseName(scene, number));
    element->AddAttribute("note", db.GetS(PHASE, number, A_PHASE_NOTE));
    element->AddAttributeInt("isRoot", GetRootPhase(scene) == number ? 1 : 0);
    const MvPoint at = GetPhasePosition(scene, number), size = GetPhaseSize(scene, number);
    element->AddAttributeDouble("px", at.x - centre.x);
    element->AddAttributeDouble("py", at.y - centre.y);
    element->AddAttributeDouble("sx", size.x);
    element->AddAttributeDouble("sy", size.y);
    element->AddAttributeInt("color", db.GetOr(kPhaseDefaultColor, PHASE, number, A_PHASE_COLOR));
    if (phase) {
      for (int n = 0; n < phase->ParamCount(); ++n) WriteParam(*element, scene, *phase, n);
      if (phase->ParamTkSelCount() > 0) {
        const XmlNodePtr set = element->NewChild("TrkSelection");
        for (const Ruid id : db.List<Ruid>(PHASE, number, A_PHASE_TKSEL)) {
          const XmlNodePtr selected = set->NewChild("Selected");
          const int tk = Trackers(scene).FindTkByUid(id);
          // A tracker id that finds nothing in the scene is still written, with an empty name. The
          // reader goes by "idval" alone.
          selected->AddAttribute("name", tk >= 0 ? db.GetS(TRACKER, tk, TRACKER_NAME) : "");
          selected->AddAttribute("idval", std::to_string(id));
        }
      }
    }
    root.AddChild(element);
    written.push_back(GetPhaseUniqueId(scene, number));
  }
  const XmlNodePtr connections = root.NewChild("Connections");
  for (size_t e = 0; e < phases.size(); ++e) {
    for (int n = 0; n < PhaseInputCount(scene, phases[e]); ++n) {
      const Ruid source = db.GetOr(Ruid{0}, PHASE, phases[e], A_PHASE_INPUTS, n);
      int number = -1;
      // With written ids 40, 41 and 57, an input fed by 57 gets source 2, while one fed by 99,
      // outside the document, gets -1. An unconnected input has source 0, skips the search and
      // also gets -1. Such inputs still get a Connect element, so that the input count and
      // numbering survive the paste.
      for (size_t k = 0; source != 0 && k < written.size(); ++k) {
        if (written[k] == source) number = int(k);
      }
      const XmlNodePtr connect = connections->NewChild("Connect");
      connect->AddAttributeInt("iphase", int(e));
      connect->AddAttributeInt("input", n);
      connect->AddAttributeInt("source", number);
    }
  }
  return root.ToText();
}

bool ReadPhaseClipboardText(MrvI& scene, std::string_view text, MvPoint position) {
  XmlNode root;
  // Both checks come before the first change to the scene, which keeps it untouched when false is
  // returned.
  if (!root.Parse(text) || root.name != "PhaseClipboard") return false;
  ClearPhaseSelection(scene);
  // Unique ids of the new phases in creation order. Connect elements index this list, so it must
  // be filled before Connections is read; the writer puts that element last for this reason.
  std::vector<Ruid> made;
  for (const XmlNodePtr& child : root.children) {
    if (child->name == "Phase") {
      const auto kind = Integer(*child, "kind");
      const int number = kind ? CreatePhase(scene, *kind) : -1;
      if (number < 0) continue;
      SetPhaseSelected(scene, number, true);
      made.push_back(GetPhaseUniqueId(scene, number));
      // A name already in use, compared without regard to case, is not taken over, and the phase
      // keeps the name it was created with.
      if (const auto name = Attribute(*child, "name"); name && !NameTaken(scene, *name))
        SetPhaseName(scene, number, *name);
      if (const auto note = Attribute(*child, "note")) Db(scene).PutS(*note, PHASE, number, A_PHASE_NOTE);
      // The root flag counts just while the scene has no root phase, so a paste never replaces an
      // existing root.
      if (Integer(*child, "isRoot").value_or(0) && GetRootPhase(scene) < 0) SetRootPhase(scene, number);
      SetPhasePosition(scene, number,
                       {position.x + Number(*child, "px").value_or(0), position.y + Number(*child, "py").value_or(0)});
      Db(scene).Put(MvPoint{Number(*child, "sx").value_or(2), Number(*child, "sy").value_or(1)}, PHASE, number,
                    A_PHASE_SIZE);
      if (const auto color = Integer(*child, "color")) Db(scene).Put(*color, PHASE, number, A_PHASE_COLOR);
      const std::unique_ptr<Phase> phase = GetPhase(scene, number);
      for (const XmlNodePtr& part : child->children) {
        if (part->name == "Param" && phase) ReadParam(scene, *phase, *part);
        if (part->name != "TrkSelection" || !phase) continue;
        for (const XmlNodePtr& selected : part->children) {
          const auto id = Attribute(*selected, "idval");
          // Trackers are matched by id in the receiving scene, and ids that it does not have are
          // dropped.
          const int tk = id ? Trackers(scene).FindTkByUid(Ruid(std::strtoll(id->c_str(), nullptr, 10))) : -1;
          if (selected->name == "Selected" && tk >= 0) phase->SetParamTkSelected(tk, true);
        }
      }
    } else if (child->name == "Connections") {
      for (const XmlNodePtr& connect : child->children) {
        const auto target = Integer(*connect, "iphase");
        const auto input = Integer(*connect, "input");
        const auto source = Integer(*connect, "source");
        const int count = int(made.size());
        if (connect->name != "Connect" || !target || !input || !source) continue;
        // A negative source is let through, as it means unconnected, whereas a negative target or
        // input is refused. The upper bounds keep both lookups in `made` within the list.
        if (*target < 0 || *target >= count || *source >= count || *input < 0 || *input >= kMostPastedInputs) continue;
        const int phase = FindPhase(scene, made[*target]);
        // Inputs are numbered without gaps: a wire past the end fills the inputs before it unconnected.
        while (PhaseInputCount(scene, phase) < *input)
          ConnectPhaseInput(scene, phase, PhaseInputCount(scene, phase), 0);
        // For example, a wire to input 2 of a phase without inputs first adds inputs 0 and 1
        // unconnected, then connects input 2.
        ConnectPhaseInput(scene, phase, *input, *source < 0 ? Ruid{0} : made[*source]);
      }
    }
  }
  return true;
}

bool WritePhaseClipboard(MrvI& scene, const std::string& path, bool selectedOnly) {
  XmlNode root;
  // The text is parsed back into a tree because writing to a file is done by the node. A failure
  // of either step gives false.
  return root.Parse(WritePhaseClipboardText(scene, selectedOnly)) && root.WriteFile(path);
}

bool ReadPhaseClipboard(MrvI& scene, const std::string& path, MvPoint position) {
  const std::optional<std::string> text = ReadFileText(path);
  // When the file cannot be read, the second operand is not evaluated, so neither the scene nor
  // its selection changes.
  return text && ReadPhaseClipboardText(scene, *text, position);
}

// A document too large for memory is one that cannot be read, not a reason to stop the program.
std::optional<std::string> ReadFileText(const std::string& path) {
  try {
    // Just running out of memory is turned into an empty result here; any other exception would
    // pass on to the caller.
    return ReadWholeFile(path);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

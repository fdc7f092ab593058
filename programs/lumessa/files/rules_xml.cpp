/*
 * Turns the rule base into an XML document and back. Writing builds the whole tree in memory, rule
 * by rule, with a recursive walk for the value trees, and then replaces the file in one step.
 * Reading checks that the text is whole and the root is acceptable before it adds the first rule,
 * so a false answer leaves the rule base as it was. The two directions share attribute names and
 * must change together.
 */
#include "programs/lumessa/files/rules_xml.h"

#include <cmath>
#include <cstdlib>

#include "core/base/files.h"
#include "core/base/strings.h"
#include "programs/lumessa/engine/world.h"

namespace lumessa {
namespace {

// A zero is not written; ReadAtom leaves the atom's number alone when the attribute is missing.
bool Writes64(double number) { return number != 0 || std::isnan(number); }

void AddAtomNumbers(XmlNode& node, const RuleAtom& atom, const RCLWorld& world) {
  // Atoms of the Number and LongInt namespaces go without their own attribute, because ReadAtom
  // works the value out from their text: "2.5" gives 2.5 again. Sixteen digits after the point
  // make 17 significant ones, enough for a double to come back exactly.
  if (Writes64(atom.number) && !atom.In(world.Wk(WK::Number)))
    node.AddAttribute("wdbl", StringPrintf("%22.16le", atom.number));
  if (atom.integer != 0 && !atom.In(world.Wk(WK::LongInt)))
    node.AddAttribute("wi64", StringPrintf("%lld", static_cast<long long>(atom.integer)));
}

/// A token atom from its text and namespace, with the numbers that the namespace or the attributes give it.
RuleAtom* ReadAtom(RCLWorld& world, const std::string& value, const std::string& space, const XmlNode& element) {
  RuleAtom* spaceAtom = NamespaceAtom(world, space);
  // Interning gives the one atom for this text and namespace, so the numbers set below are seen by
  // everything that holds it.
  RuleAtom* atom = world.dict->Intern(value, spaceAtom);
  if (spaceAtom == world.Wk(WK::Number)) atom->number = std::atof(value.c_str());
  if (spaceAtom == world.Wk(WK::LongInt)) atom->integer = std::atoll(value.c_str());
  // The attributes come after the text, so they win where both give a number.
  if (auto wdbl = element.GetAttribute("wdbl")) atom->number = std::atof(wdbl->c_str());
  if (auto wi64 = element.GetAttribute("wi64")) atom->integer = std::atoll(wi64->c_str());
  return atom;
}

/// The document as the writer lays it out; a complete one ends with the root's end tag.
bool EndsWithRoot(const std::string& text) {
  // Blank space after the last tag doesn't count, and a text of nothing else is not a document.
  size_t end = text.find_last_not_of(" \t\r\n");
  if (end == std::string::npos) return false;
  std::string_view body(text.data(), end + 1);
  // A root without content may close itself, as in <RCLWorld rules_version="2"/>. The ending "/>"
  // alone proves nothing, since a file cut just after a Token ends that way too; there the "<Rule"
  // before it gives the cut away.
  return body.ends_with("</RCLWorld>") || (body.ends_with("/>") && body.rfind("<RCLWorld") != std::string_view::npos &&
                                           body.find("<Rule") == std::string_view::npos);
}

}  // namespace

// A null node still gets an element, with species -1 and nothing else.
void WriteXTreeXml(RCLWorld& world, XmlNode& parent, const RuleValue* node) {
  XmlNodePtr element = parent.NewChild("XTree");
  if (!node) {
    element->AddAttribute("species", "-1");
    return;
  }
  element->AddAttribute("species", std::to_string(int(node->type)));
  if (node->head) {
    element->AddAttribute("namespace", node->head->SpaceText());
    // The head's text goes under an attribute that depends on the type, and ReadXTreeXml tells
    // words, rule calls and procedure calls apart by which of the three it finds, not by the
    // species.
    switch (node->type) {
      case ValueType::Word:
        element->AddAttribute("terminal", node->head->name);
        AddAtomNumbers(*element, *node->head, world);
        break;
      case ValueType::RuleCall: element->AddAttribute("rule", node->head->name); break;
      case ValueType::ProcCall: element->AddAttribute("proc", node->head->name); break;
      default: break;
    }
  }
  if (node->type == ValueType::Error) element->AddAttribute("error", node->text);
  if (node->kind) element->AddAttribute("nonterm", node->kind->name);
  for (const ValuePtr& child : node->children) WriteXTreeXml(world, *element, child.get());
}

// Optional parts are written only when the rule has them, while the name, ruid and creator are
// always there. Tokens keep the order of the pattern, which the reader rebuilds by appending them
// as they come.
XmlNodePtr RuleToXml(RCLWorld& world, const Rule& rule) {
  auto element = std::make_shared<XmlNode>();
  element->name = "Rule";
  element->AddAttribute("name", rule.NameText());
  if (rule.nonterm) element->AddAttribute("nonterm", rule.nonterm->name);
  if (rule.proc) element->AddAttribute("proc", rule.proc->name);
  if (rule.precond) element->AddAttribute("precond", rule.precond->name);
  if (rule.precedence) {
    // Tag and value go out as a pair; the reader ignores one without the other.
    element->AddAttribute("prtag", rule.precedence->tag->name);
    element->AddAttribute("prval", StringPrintf("%.10lg", rule.precedence->value));
  }
  if (rule.selectOver) {
    element->AddAttribute("sotag", rule.selectOver->tag->name);
    element->AddAttribute("soval", StringPrintf("%.10lg", rule.selectOver->value));
  }
  element->AddAttribute("ruid", StringPrintf("%lld", static_cast<long long>(rule.ruid)));
  element->AddAttribute("creator", StringPrintf("%lld", static_cast<long long>(rule.creator)));
  for (RuleAtom* atom : rule.pattern) {
    XmlNodePtr token = element->NewChild("Token");
    token->AddAttribute("namespace", atom->SpaceText());
    token->AddAttribute("value", atom->name);
    AddAtomNumbers(*token, *atom, world);
  }
  for (RuleAtom* mark : rule.marks) element->NewChild("Mark")->AddAttribute("name", mark->name);
  if (rule.ctxdata) WriteXTreeXml(world, *element->NewChild("Context"), rule.ctxdata.get());
  if (rule.auxdata) WriteXTreeXml(world, *element->NewChild("Aux"), rule.auxdata.get());
  return element;
}

bool WriteRulesXml(RCLWorld& world, const std::string& path) {
  XmlNode document;
  document.name = "xml";
  document.AddAttribute("version", "1.0");
  document.AddAttribute("encoding", "UTF-8");
  XmlNodePtr root = document.NewChild("RCLWorld");
  root->AddAttribute("lumessa_build", std::to_string(kLumessaBuild));
  root->AddAttribute("rules_version", StringPrintf("%.10lg", world.rulesVersion));
  root->AddAttribute("groundTime", StringPrintf("%lld", static_cast<long long>(world.groundStamp)));
  // ScanRulesHeader reads a missing stamp as 0, so leaving out a zero changes nothing in the
  // comparison at the next start.
  if (world.houseSystemStamp)
    root->AddAttribute("houseSTime", StringPrintf("%lld", static_cast<long long>(world.houseSystemStamp)));
  if (world.houseUserStamp)
    root->AddAttribute("houseUTime", StringPrintf("%lld", static_cast<long long>(world.houseUserStamp)));
  XmlNodePtr rules = root->NewChild("Rules");
  for (Rule* rule : world.ruleBase->AllRules()) rules->AddChild(RuleToXml(world, *rule));

  const std::string text = document.ToText();
  // Written beside the old file, read back and compared, and only then put in its place: a full disk or a crash
  // leaves the old file whole.
  const bool written = WriteFileSafely(path, [&text](const std::string& temporaryPath) {
    // Binary mode keeps line ends as they are, so that the bytes on disk can match the text
    // exactly.
    FilePtr file = OpenFile(temporaryPath, "wb");
    if (!file) return false;
    const bool all = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    // The file is closed even when the write fell short, and before it is read back: buffered
    // bytes may reach the disk only at the close, which can fail as well.
    if (!CloseFile(std::move(file)) || !all) return false;
    const std::optional<std::string> back = ReadWholeFile(temporaryPath);
    return back && *back == text;
  });
  // After a failure worldFile keeps its earlier path.
  if (written) world.worldFile = path;
  return written;
}

// Builds a node and its children from an element, choosing the type by the first attribute found
// in the order below. What it can't read gives null, and a parent leaves such a child out.
ValuePtr ReadXTreeXml(RCLWorld& world, const XmlNode& element) {
  if (element.name != "XTree") return nullptr;
  ValuePtr node;
  if (auto terminal = element.GetAttribute("terminal")) {
    node = RuleValue::Make(ValueType::Word);
    // A word without a namespace stays without a head, since an atom is known by text and
    // namespace together.
    if (auto space = element.GetAttribute("namespace")) node->head.Reset(ReadAtom(world, *terminal, *space, element));
  } else if (auto rule = element.GetAttribute("rule")) {
    node = RuleValue::Make(ValueType::RuleCall, world.Intern(*rule, WK::RuleName));
  } else if (auto proc = element.GetAttribute("proc")) {
    node = RuleValue::Make(ValueType::ProcCall, world.Intern(*proc, WK::Proc));
  } else if (auto species = element.GetAttribute("species")) {
    // Of the nodes known by species alone, only a list is accepted.
    if (std::atoi(species->c_str()) != int(ValueType::List)) return nullptr;
    node = RuleValue::List();
  } else if (auto error = element.GetAttribute("error")) {
    node = RuleValue::Error(*error);
  } else {
    return nullptr;
  }
  if (auto nonterm = element.GetAttribute("nonterm")) node->SetKind(NonterminalAtom(world, *nonterm));
  for (const XmlNodePtr& child : element.children)
    if (child->name == "XTree")
      if (ValuePtr value = ReadXTreeXml(world, *child)) node->Push(std::move(value));
  return node;
}

bool ReadRulesXml(RCLWorld& world, const std::string& path) {
  const std::optional<std::string> text = ReadWholeFile(path);
  if (!text) return false;
  // A file cut short can still parse as far as it goes; only a whole one counts.
  if (!EndsWithRoot(*text)) return false;
  XmlNode document;
  if (!document.Parse(*text)) return false;
  // This happens for the ground rules too; LoadRulesAtStart points worldFile back at the user's
  // world file afterwards, so that a save doesn't go to the ground rules.
  world.worldFile = path;
  // The root is the first child when the parser gives an "xml" node on top, as the writer builds
  // it, and otherwise the document itself.
  const XmlNode* root =
      document.name == "xml" ? (document.children.empty() ? nullptr : document.children[0].get()) : &document;
  if (!root || root->name != "RCLWorld") return false;
  // A file from a later build is refused; one from the same or an earlier build, or without a
  // build number, is read.
  if (auto build = root->GetAttribute("lumessa_build"); build && std::atoi(build->c_str()) > kLumessaBuild)
    return false;
  if (auto version = root->GetAttribute("rules_version")) {
    world.rulesVersion = std::atof(version->c_str());
    world.cloudLog->SetRulesVersion(world.rulesVersion);
  }
  const XmlNode* rules = root->Child("Rules");
  // A root without a Rules element is a successful read that adds nothing.
  if (!rules) return true;
  for (const XmlNodePtr& element : rules->children) {
    if (element->name != "Rule") continue;
    const auto name = element->GetAttribute("name");
    const auto nonterm = element->GetAttribute("nonterm");
    const auto proc = element->GetAttribute("proc");
    const auto precond = element->GetAttribute("precond");
    const auto ruid = element->GetAttribute("ruid");
    const auto creator = element->GetAttribute("creator");
    AtomList pattern;
    std::vector<std::string> marks;
    ValuePtr context, aux;
    for (const XmlNodePtr& child : element->children) {
      if (child->name == "Mark") {
        if (auto markName = child->GetAttribute("name")) marks.push_back(*markName);
      } else if (child->name == "Token") {
        auto value = child->GetAttribute("value");
        auto space = child->GetAttribute("namespace");
        if (value && space) pattern.Append(ReadAtom(world, *value, *space, *child));
      }
    }
    if (const XmlNode* c = element->Child("Context"); c && !c->children.empty())
      context = ReadXTreeXml(world, *c->children.front());
    if (const XmlNode* a = element->Child("Aux"); a && !a->children.empty())
      aux = ReadXTreeXml(world, *a->children.front());
    // A rule needs a nonterminal, a procedure and at least one token; one that lacks any of them
    // is skipped and the reading goes on.
    if (!nonterm || !proc || pattern.Empty()) continue;

    auto rule = std::make_unique<Rule>(world.Intern(*nonterm, WK::Nonterminal), pattern, world.Intern(*proc, WK::Proc));
    // A rule without a name gets one from the base's counter: the number 12 makes "rule12".
    RuleAtom* nameAtom = name ? world.Intern(*name, WK::RuleName)
                              : world.Intern("rule" + std::to_string(world.ruleBase->FreshNumber()), WK::RuleName);
    rule->SetName(nameAtom, -1);
    if (precond) rule->precond.Reset(world.Intern(*precond, WK::Precond));
    rule->ctxdata = std::move(context);
    rule->auxdata = std::move(aux);
    if (auto tag = element->GetAttribute("prtag"), value = element->GetAttribute("prval"); tag && value)
      rule->SetPrecedence(world.Intern(*tag, WK::String), std::atof(value->c_str()));
    if (auto tag = element->GetAttribute("sotag"), value = element->GetAttribute("soval"); tag && value)
      rule->SetSelectOver(world.Intern(*tag, WK::String), std::atof(value->c_str()));
    for (const std::string& mark : marks) {
      RuleAtom* atom = world.Intern(mark, WK::String);
      // A mark listed twice is kept once.
      if (!rule->marks.Contains(atom)) rule->marks.Append(atom);
    }
    // With a missing or zero ruid the rule keeps the id it was made with.
    if (const int64_t id = ruid ? std::atoll(ruid->c_str()) : 0) rule->ruid = id;
    // Without a creator the rule counts as the user's own, so SaveRules also writes it to the
    // user's rules text.
    rule->creator = creator ? std::atoll(creator->c_str()) : world.UserToken();
    // The base takes ownership here, so only the returned pointer may be used from now on, and it
    // can be null.
    Rule* added = world.ruleBase->Add(std::move(rule));
    if (added && added->ctxdata) ApplyContext(world, added);
  }
  return true;
}

}  // namespace lumessa

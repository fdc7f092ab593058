#include "programs/lumessa/engine/well_known_atoms.h"

#include "programs/lumessa/engine/proc_table.h"
#include "programs/lumessa/engine/world.h"

namespace lumessa {
namespace {

struct Slot {
  WK slot;
  const char* text;
  WK space;  // WK::Count for none
};

// Namespaces first: every later slot's namespace is already in the table when it is interned.
constexpr Slot kSlots[] = {
    {WK::Namespace, "$namespace", WK::Count},
    {WK::Word, "@word", WK::Namespace},
    {WK::Number, "@number", WK::Namespace},
    {WK::String, "@string", WK::Namespace},
    {WK::Nonterminal, "@nonterminal", WK::Namespace},
    {WK::Proc, "@proc", WK::Namespace},
    {WK::Precond, "@precond", WK::Namespace},
    {WK::RuleName, "@rule", WK::Namespace},
    {WK::LongInt, "@longint", WK::Namespace},
    {WK::Ambiguous, "@ambiguous", WK::Namespace},
    {WK::Null, "@null", WK::Namespace},
    {WK::Window, "@window", WK::Namespace},
    {WK::File, "@file", WK::Namespace},
    {WK::Folder, "@folder", WK::Namespace},
    {WK::Command, "@command", WK::Namespace},
    {WK::Step, "@step", WK::Namespace},
    {WK::WildCard, "wild_card", WK::Word},
    {WK::AnyWord, "any_word", WK::Word},
    {WK::AnyNumber, "any_number", WK::Word},
    {WK::AnyString, "any_string", WK::Word},
    {WK::yes, "yes", WK::Word},
    {WK::no, "no", WK::Word},
    {WK::a, "a", WK::Word},
    {WK::an, "an", WK::Word},
    {WK::any, "any", WK::Word},
    {WK::some, "some", WK::Word},
    {WK::s, "s", WK::Word},
    {WK::the, "the", WK::Word},
    {WK::of, "of", WK::Word},
    {WK::DoubleQuote, "\"", WK::Word},
    {WK::Apostrophe, "'", WK::Word},
    {WK::Period, ".", WK::Word},
    {WK::Comma, ",", WK::Word},
    {WK::Question, "?", WK::Word},
    {WK::Exclamation, "!", WK::Word},
    {WK::Colon, ":", WK::Word},
    {WK::Semicolon, ";", WK::Word},
    {WK::ntNonterminal, "nonterminal", WK::Nonterminal},
    {WK::ntCondition, "condition", WK::Nonterminal},
    {WK::ntOutcome, "outcome", WK::Nonterminal},
    {WK::ntSentence, "sentence", WK::Nonterminal},
    {WK::ntCompoundSentence, "compoundsentence", WK::Nonterminal},
    {WK::ntMetavalue, "metavalue", WK::Nonterminal},
    {WK::ntMetaobject, "metaobject", WK::Nonterminal},
    {WK::ntMetaobjects, "metaobjects", WK::Nonterminal},
    {WK::ntMetaobjectName, "metaobjectname", WK::Nonterminal},
    {WK::ntMetaobjectsName, "metaobjectsname", WK::Nonterminal},
    {WK::ntMetaattribute, "metaattribute", WK::Nonterminal},
    {WK::ntPunct, "punct", WK::Nonterminal},
    {WK::nothing, "nothing", WK::Null},
    {WK::HWND0, "HWND0", WK::Window},
    {WK::TopLevelRule, "TopLevelRule", WK::String},
    {WK::NothingRule, "NothingRule", WK::String},
    {WK::AmbigRule, "AmbigRule", WK::String},
    {WK::Transparent, "Transparent", WK::String},
    {WK::UseRTType, "UseRTType", WK::String},
    {WK::RTTUnstored, "RTTUnstored", WK::String},
    {WK::RTNotToResolver, "RTNotToResolver", WK::String},
    {WK::ToValue, "ToValue", WK::String},
    {WK::ToMetaObject, "ToMetaObject", WK::String},
    {WK::HasMetaObjectName, "HasMetaObjectName", WK::String},
    {WK::SkipMetaThe, "SkipMetaThe", WK::String},
    {WK::NamedString, "NamedString", WK::String},
    {WK::ValidateShot, "ValidateShot", WK::String},
    {WK::ValidateToRead, "ValidateToRead", WK::String},
    {WK::RunDuringRecord, "RunDuringRecord", WK::String},
    {WK::PreEvaluate, "PreEvaluate", WK::String},
    {WK::Private, "Private", WK::String},
    {WK::NoEval1, "NoEval1", WK::String},
    {WK::NoEval2, "NoEval2", WK::String},
    {WK::NoEval3, "NoEval3", WK::String},
    {WK::NoEval4, "NoEval4", WK::String},
    {WK::NoEval5, "NoEval5", WK::String},
    {WK::NoEval6, "NoEval6", WK::String},
    {WK::NoEval7, "NoEval7", WK::String},
    {WK::NoEval8, "NoEval8", WK::String},
    {WK::NoEval9, "NoEval9", WK::String},
    {WK::NoEval10, "NoEval10", WK::String},
    {WK::NoEval11, "NoEval11", WK::String},
    {WK::NoEval12, "NoEval12", WK::String},
    {WK::NoEval13, "NoEval13", WK::String},
    {WK::NoEval14, "NoEval14", WK::String},
    {WK::NoEval15, "NoEval15", WK::String},
    {WK::NoEval16, "NoEval16", WK::String},
};

struct ProcSlot {
  WK slot;
  const char* name;
};
constexpr ProcSlot kProcSlots[] = {
    {WK::LLmyrul, "LLmyrul"},    {WK::LLarg1, "LLarg1"},       {WK::LLarg2, "LLarg2"},       {WK::LLarg3, "LLarg3"},
    {WK::LLgetval, "LLgetval"},  {WK::LLgetnmv, "LLgetnmv"},   {WK::LLambnmv, "LLambnmv"},   {WK::AJmval, "$AJmval"},
    {WK::AJpass1, "$AJpass1"},   {WK::AJpass2, "$AJpass2"},    {WK::AJpass3, "$AJpass3"},    {WK::MetaGet1, "MetaGet1"},
    {WK::MetaGet2, "MetaGet2"},  {WK::rdMeans, "$rdMeans"},    {WK::EXmeans, "$EXmeans"},    {WK::RESchk, "RESchk"},
    {WK::CTLblock, "$CTLblock"}, {WK::CTLfinish, "CTLfinish"}, {WK::CTLreturn, "CTLreturn"}, {WK::STEPnum, "STEPnum"},
};

}  // namespace

void BuildWellKnownAtoms(RCLWorld& world) {
  world.wellKnown.fill(nullptr);
  for (const Slot& slot : kSlots) {
    RuleAtom* space = slot.space == WK::Count ? nullptr : world.Wk(slot.space);
    RuleAtom* atom =
        slot.space == WK::Nonterminal ? NonterminalAtom(world, slot.text) : world.dict->Intern(slot.text, space);
    world.keptAtoms.emplace_back(atom);
    world.wellKnown[size_t(slot.slot)] = atom;
  }
}

void RegisterProcTable(RCLWorld& world) {
  for (const ProcTopic& topic : ProcTopics()) {
    for (const ProcEntry& entry : topic.procs) {
      RuleAtom* atom = world.Intern(entry.name, WK::Proc);
      atom->proc = entry.proc;
      world.keptAtoms.emplace_back(atom);
    }
    for (const PrecondEntry& entry : topic.preconditions) {
      RuleAtom* atom = world.Intern(entry.name, WK::Precond);
      atom->precondition = entry.check;
      world.keptAtoms.emplace_back(atom);
    }
  }
  // Procedure slots of procedures that no topic has yet still get their atoms, which the world then holds.
  for (const ProcSlot& slot : kProcSlots) {
    RuleAtom* atom = world.Intern(slot.name, WK::Proc);
    if (!atom->proc) world.keptAtoms.emplace_back(atom);
    world.wellKnown[size_t(slot.slot)] = atom;
  }
}

}  // namespace lumessa

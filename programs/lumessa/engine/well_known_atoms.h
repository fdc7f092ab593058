// The atoms every part of the engine compares against: namespaces, pattern wildcards, small words and punctuation,
// the nonterminals the engine builds or tests, the rule marks, and the procedures it calls or recognises by identity.
#pragma once

#include <array>

#include "programs/lumessa/engine/atoms.h"

namespace lumessa {

/// The slots of the table, in their fixed order.
enum class WK : int {
  // namespaces
  Namespace,
  Word,
  Number,
  String,
  Nonterminal,
  Proc,
  Precond,
  RuleName,
  LongInt,
  Ambiguous,
  Null,
  Window,
  File,
  Folder,
  Command,
  Step,
  // pattern wildcards
  WildCard,
  AnyWord,
  AnyNumber,
  AnyString,
  // words
  yes,
  no,
  a,
  an,
  any,
  some,
  s,
  the,
  of,
  DoubleQuote,
  Apostrophe,
  Period,
  Comma,
  Question,
  Exclamation,
  Colon,
  Semicolon,
  // nonterminals
  ntNonterminal,
  ntCondition,
  ntOutcome,
  ntSentence,
  ntCompoundSentence,
  ntMetavalue,
  ntMetaobject,
  ntMetaobjects,
  ntMetaobjectName,
  ntMetaobjectsName,
  ntMetaattribute,
  ntPunct,
  nothing,
  HWND0,
  // rule marks
  TopLevelRule,
  NothingRule,
  AmbigRule,
  Transparent,
  UseRTType,
  RTTUnstored,
  RTNotToResolver,
  ToValue,
  ToMetaObject,
  HasMetaObjectName,
  SkipMetaThe,
  NamedString,
  ValidateShot,
  ValidateToRead,
  RunDuringRecord,
  PreEvaluate,
  Private,
  NoEval1,
  NoEval2,
  NoEval3,
  NoEval4,
  NoEval5,
  NoEval6,
  NoEval7,
  NoEval8,
  NoEval9,
  NoEval10,
  NoEval11,
  NoEval12,
  NoEval13,
  NoEval14,
  NoEval15,
  NoEval16,
  // procedures
  LLmyrul,
  LLarg1,
  LLarg2,
  LLarg3,
  LLgetval,
  LLgetnmv,
  LLambnmv,
  AJmval,
  AJpass1,
  AJpass2,
  AJpass3,
  MetaGet1,
  MetaGet2,
  rdMeans,
  EXmeans,
  RESchk,
  CTLblock,
  CTLfinish,
  CTLreturn,
  STEPnum,
  Count
};

using WellKnownAtoms = std::array<RuleAtom*, size_t(WK::Count)>;

/// Interns slots up to the procedures and takes one reference on each.
void BuildWellKnownAtoms(RCLWorld& world);
/// Binds every procedure and precondition of the procedure table to its atom, then fills the procedure slots.
void RegisterProcTable(RCLWorld& world);

}  // namespace lumessa

// The built-in procedures and preconditions of the rules language, by name. Each topic file of procs/ keeps its own
// table of rows and answers it from one function; `ProcTopics` lists those functions. A new family of built-ins is a
// new topic file and one line in `ProcTopics` (proc_table.cpp), never a change to the evaluator.
//
// Names: a procedure whose name begins with '$' receives its call node unevaluated; precondition names end in "PC".
// A name occurs once over all topics.
#pragma once

#include <span>
#include <vector>

#include "programs/lumessa/engine/rule_value.h"

namespace lumessa {

struct ProcEntry {
  const char* name;
  BuiltinProc proc;
};
struct PrecondEntry {
  const char* name;
  PreconditionProc check;
};
struct ProcTopic {
  std::span<const ProcEntry> procs;
  std::span<const PrecondEntry> preconditions = {};
};

/// Every topic's table, in registration order.
std::vector<ProcTopic> ProcTopics();

// The topics of the engine itself (one per file of procs/).
ProcTopic DefinitionProcs();      // rule definition built-ins
ProcTopic RuleQueryProcs();       // realization queries and rule reports
ProcTopic PhraseProcs();          // phrases and replies
ProcTopic ContextProcs();         // contexts and rule sets
ProcTopic BuilderProcs();         // builders of rule text
ProcTopic SayProcs();             // saying results
ProcTopic ArchiveProcs();         // rule archives
ProcTopic DateProcs();            // dates and times of day
ProcTopic TimerProcs();           // timers and the tick that fires them
ProcTopic MetaProcs();            // meta-object kinds, adjective tests and counts
ProcTopic BooleanProcs();         // yes and no, comparisons
ProcTopic FrameProcs();           // frames of the shot and playback
ProcTopic ControlFormProcs();     // repeat, if and else, for each, succeeds
ProcTopic ProcedureProcs();       // recorded procedures
ProcTopic StringProcs();          // strings: length, cutting, joining, tests
ProcTopic ArithmeticProcs();      // numbers: operations, functions, rounding, bits, random numbers
ProcTopic KindProcs();            // meta-object kinds, attribute names and the kind checks of phrases
ProcTopic RankingProcs();         // first and last, ranking by an attribute, averages over objects and frames
ProcTopic HistoryProcs();         // the command history: naming, showing and running earlier commands
ProcTopic ColorProcs();           // colors: made, named, taken apart and described
ProcTopic WaitProcs();            // short pauses that keep the engine answering
ProcTopic MetaVerbProcs();        // verbs defined at run time and applied to things of any kind
ProcTopic DisambiguationProcs();  // references in part: it, them, the n-th or last of a kind, earlier results
ProcTopic MeaningProcs();         // phrases defined to mean a statement
ProcTopic StepProcs();            // the steps of a procedure: named, listed, said, forgotten, their references changed
ProcTopic ResultProcs();          // the results of earlier commands and steps, taken as a wanted kind
ProcTopic CategoryProcs();        // context categories, their items and the one being worked on
ProcTopic EventProcs();           // the event being handled, the last ones seen, waiting for one, start-up rules
ProcTopic PathProcs();            // files and folders as values: paths, sequences, listings, sizes and times
ProcTopic VectorProcs();          // vectors and points: made, said, compared, taken apart and combined
ProcTopic TransformProcs();       // transforms: built, said, composed, inverted, rotated and taken apart
ProcTopic MetaAttributeProcs();   // attributes of meta-objects read, set and swapped; bit-field attributes
ProcTopic ConditionProcs();       // conditions over meta-objects and adjectives defined by the user
ProcTopic MetaListProcs();        // lists of meta-objects and values, and named values

// The host verbs and the shell's own verbs (one per file of procs/).
ProcTopic ControlProcs();        // the assistant's control: launch, quit, halt, speech, console
ProcTopic EngageProcs();         // engage words
ProcTopic HostAttributeProcs();  // scene item attributes, method calls and preferences
ProcTopic HostFileProcs();       // projects, recent files, shots and mesh imports
ProcTopic HostAppProcs();        // menus, solving, panels, rooms and views
ProcTopic HostItemProcs();       // scene item lookup, lists and deletion
ProcTopic HostObjectProcs();     // active object, transforms, tracker sets, phases, selection, creation
ProcTopic HostWindowProcs();     // windows and controls
ProcTopic ShotAnswerProcs();     // the shot, trackers, solve and lens answered in the panels' units; edits by frame

// Reading arguments. Positions count from 1, as the procedures' own descriptions do.
/// The argument at a 1-based position, or null.
inline RuleValue* Arg(RuleValue& call, int position) { return call.Child(position - 1); }
inline RuleAtom* ArgAtom(RuleValue& call, int position) {
  RuleValue* value = Arg(call, position);
  return value ? value->head.get() : nullptr;
}
/// The head atom's text, or "".
const std::string& ArgWord(RuleValue& call, int position);
/// The head atoms of the argument's children (or of the argument itself when it has none and has a head).
AtomList ArgTokens(RuleValue& call, int position);
inline int ArgCount(RuleValue& call) { return call.Count(); }

}  // namespace lumessa

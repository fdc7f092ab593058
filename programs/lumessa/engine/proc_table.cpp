#include "programs/lumessa/engine/proc_table.h"

namespace lumessa {

std::vector<ProcTopic> ProcTopics() {
  return {
      DefinitionProcs(), RuleQueryProcs(),      PhraseProcs(),    ContextProcs(),    BuilderProcs(),
      SayProcs(),        ArchiveProcs(),        ControlProcs(),   EngageProcs(),     HostAttributeProcs(),
      HostFileProcs(),   HostAppProcs(),        HostItemProcs(),  HostObjectProcs(), HostWindowProcs(),
      ShotAnswerProcs(), DateProcs(),           TimerProcs(),     MetaProcs(),       BooleanProcs(),
      FrameProcs(),      ControlFormProcs(),    ProcedureProcs(), ArithmeticProcs(), StringProcs(),
      KindProcs(),       DisambiguationProcs(), RankingProcs(),   MetaVerbProcs(),   WaitProcs(),
      ColorProcs(),      HistoryProcs(),        VectorProcs(),    TransformProcs(),  MetaAttributeProcs(),
      ConditionProcs(),  MetaListProcs(),       PathProcs(),      StepProcs(),       ResultProcs(),
      CategoryProcs(),   MeaningProcs(),        EventProcs(),
  };
}

const std::string& ArgWord(RuleValue& call, int position) {
  static const std::string kNone;
  RuleAtom* atom = ArgAtom(call, position);
  return atom ? atom->name : kNone;
}

AtomList ArgTokens(RuleValue& call, int position) {
  AtomList tokens;
  if (RuleValue* value = Arg(call, position))
    for (const ValuePtr& child : value->children)
      if (child && child->head) tokens.Append(child->head.get());
  return tokens;
}

}  // namespace lumessa

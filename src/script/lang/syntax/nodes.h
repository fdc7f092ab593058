// The nodes of a parsed script. The parser makes them, and Resolve runs them.
#pragma once

#include <vector>

#include "script/lang/interp.h"
#include "script/lang/list.h"

using TslNodes = std::vector<TslPtr>;

/// A node that names no type of its own is an operator node.
class SyntaxNode : public TslRef {
 public:
  using TslRef::TslRef;
  const char* TypeName() const override { return "Node"; }
  TslKind ValueKind() const override { return KIND_OPERATOR; }
};

/// A copy of a node for a cloned value: the same kind of node over copies of its children; a missing child stays
/// missing. A variable that the node names stays the script's variable, so a copied function still reads and writes
/// the variables of the script.
inline TslPtr CloneNode(const TslPtr& node) {
  if (!node || dynamic_cast<ContainerObThing*>(node.Get())) return node;
  return node->Clone();
}
inline TslNodes CloneNodes(const TslNodes& nodes) {
  TslNodes copies;
  copies.reserve(nodes.size());
  for (const TslPtr& node : nodes) copies.push_back(CloneNode(node));
  return copies;
}

/// Where a node is made.
struct TslSite {
  TslInterp& interp;
  int line;
};

// Operators. `code` is the operator's character, or the token code of a two-character operator; `||` and `&&` have
// '|' and '&', a plain assignment ':' and a compound one its operator's character, and the increments ++x, --x, x++
// and x-- the codes 0 to 3 with the texts "+.", "-.", ".+" and ".-".
TslPtr NewBinryOpThing(TslSite site, TslPtr left, int code, std::string text, TslPtr right);
TslPtr NewCompareOpThing(TslSite site, TslPtr left, int code, std::string text, TslPtr right);
TslPtr NewCondOpThing(TslSite site, TslPtr left, int code, TslPtr right);
TslPtr NewUnryOpThing(TslSite site, int code, TslPtr operand);
TslPtr NewConcatThing(TslSite site, TslPtr left, TslPtr right);
TslPtr NewAssgnOpThing(TslSite site, TslPtr target, int code, TslPtr value);
TslPtr NewIncrOpThing(TslSite site, int code, std::string text, TslPtr target);
TslPtr NewQuesComThing(TslSite site, TslPtr condition, TslPtr ifTrue, TslPtr ifFalse);

// Access.
TslPtr NewEvalThing(TslSite site, TslPtr place);
/// The variable, element or attribute that an expression reads, if that is all it does.
TslRef* PlaceReadBy(const TslPtr& expression);
TslPtr NewIndirNameThing(TslSite site, TslPtr name);
TslPtr NewListCountThing(TslSite site, TslPtr operand);
TslPtr NewListLiteralThing(TslSite site, std::vector<KeyedList::Entry> items);
TslPtr NewOperatorNewThing(TslSite site, TslPtr operand);
TslPtr NewOperatorDeleteThing(TslSite site, TslPtr operand);

// Statements and functions. Parts that the script leaves out are null.
TslPtr NewStmtListThing(TslSite site, TslNodes statements);
TslPtr NewOutputterThing(TslSite site, TslPtr expression);
TslPtr NewForLoopThing(TslSite site, TslPtr start, TslPtr condition, TslPtr step, TslPtr body);
TslPtr NewForEachLoopThing(TslSite site, TslPtr variable, TslPtr collection, TslPtr body);
TslPtr NewCtlFlowThing(TslSite site, TslFlow flow, TslPtr value);
/// `branches` alternates conditions and bodies.
TslPtr NewIfElseThing(TslSite site, TslNodes branches, TslPtr otherwise);
/// `names` is a statement list of IdentThings.
TslPtr NewLocalDefThing(TslSite site, TslPtr names);
/// `parameters` are IdentThings.
TslPtr NewFunctionDefThing(TslSite site, TslNodes parameters, TslPtr body);
TslPtr NewFunctionCallThing(TslSite site, TslPtr object, std::string name, TslNodes arguments);

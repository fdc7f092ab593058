// Extra points: free 3-D points of the scene, shown as helpers.
#pragma once

#include "script/objects/wrapper.h"

class MrvExtraPtThing;

/// `Extra`: every extra point; `new` adds one.
class MrvExtraPtListThing : public MrvIndexedListThing<MrvExtraPtListThing, MrvExtraPtThing> {
 public:
  using MrvIndexedListThing::MrvIndexedListThing;
  const char* TypeName() const override { return "MrvExtraPtList"; }
  int ElementCount() override;
  TslPtr LookupKey(std::string_view key, int line) override;
  TslPtr NewElement() override;
  TslPtr FunEval(std::string_view name, const TslCall& call) override;
};

/// `first` is its index in the EXTRA table.
class MrvExtraPtThing : public MrvIndexedThing<MrvExtraPtThing> {
 public:
  using MrvIndexedThing::MrvIndexedThing;
  const char* TypeName() const override { return "MrvExtraPt"; }
  MV_TSL_OWN_MEMBERS;
  bool MarkForDelete() override;
  bool IsMarkedForDelete() override;
};

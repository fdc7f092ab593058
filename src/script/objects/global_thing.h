// `Global`: named values that outlive a script run, for later runs of the same or other scripts.
#pragma once

#include "script/lang/value.h"

/// The store keeps its own copies, not the script's values, since those belong to the run that made them. Numbers,
/// texts, points, vectors, transforms and scene items (the scene, a tracker, an object, a mesh ...) can be kept, and
/// lists, mutable lists and dictionaries of them (with their keys); a read gives a fresh value of the reading run, a
/// scene item naming the same item of that run's scene.
class MrvGlobalThing : public TslRef {
 public:
  using TslRef::TslRef;
  const char* TypeName() const override { return "MrvGlobal"; }
  double Compare(TslRef&) override { return 0; }
  TslPtr GetAttribute(std::string_view name, int line) override;
  bool SetAttribute(std::string_view name, const TslPtr& value, TslRef& owner) override;
  int ElementCount() override;
  TslPtr Element(int index, int line) override;
  TslPtr LookupKey(std::string_view key, int line) override;
  bool SetKey(std::string_view key, const TslPtr& value, TslRef& owner) override;
  TslPtr FunEval(std::string_view name, const TslCall& call) override;
};

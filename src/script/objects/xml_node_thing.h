// An element of an XML tree, for scripts that read and write XML files.
#pragma once

#include "core/base/xml.h"
#include "script/lang/value.h"

/// A handle on a shared node: a change through one handle is seen through every other, and through its parents.
class MrvXMLNodeThing : public TslRef {
 public:
  MrvXMLNodeThing(TslInterp& interp, XmlNodePtr node, int line = 0) : TslRef(interp, line), node(std::move(node)) {}
  const char* TypeName() const override { return "MrvXMLNode"; }
  TslPtr Clone() override { return new MrvXMLNodeThing(interp, node, line); }
  double Compare(TslRef& other) override;
  std::string Description() override { return "MrvXMLNode " + node->name; }
  MV_TSL_OWN_MEMBERS;

  const XmlNodePtr node;
};

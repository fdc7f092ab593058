/*
 * Gives scripts a handle on a shared XML node, through which they read and change the tree in
 * place. Plain member access goes to GetAttribute and SetAttribute, which try three reserved
 * names, then the node's attributes, then its children; method calls go to FunEval, which picks a
 * branch by name and argument count. Script positions count from 1 and become 0-based indexes
 * before they reach the lists. Whatever attaches an existing node goes through RefusesCycle first,
 * and the handle's node must not be null, since it is dereferenced unchecked.
 */
#include "script/objects/xml_node_thing.h"

#include <functional>

#include "script/lang/host.h"
#include "script/lang/interp.h"

namespace {

// FunEval uses a null result as a type test: a non-node argument fails the branch's condition and
// ends in NoSuchMember.
XmlNodePtr NodeOf(const TslPtr& value) {
  const MrvXMLNodeThing* handle = value.As<MrvXMLNodeThing>();
  return handle ? handle->node : nullptr;
}

/// Whether `inside` lies anywhere in the tree of `root`, itself included.
bool Contains(const XmlNode& root, const XmlNode* inside) {
  // Nodes are matched by identity, not by name or content. The recursion ends only because the
  // tree has no cycle, which RefusesCycle preserves.
  if (&root == inside) return true;
  for (const XmlNodePtr& child : root.children) {
    if (Contains(*child, inside)) return true;
  }
  return false;
}

/// A node may not become its own descendant: such a tree could be neither written nor freed.
bool RefusesCycle(const TslCall& call, const XmlNode& parent, const XmlNode& child) {
  // The search runs down from the child. If a holds b and b holds c, putting a into c finds c
  // below a and is refused; putting c directly into a as well is allowed, so one node can sit in
  // several places.
  if (!Contains(child, &parent)) return false;
  call.Error("An XML node can't be put inside itself");
  return true;
}

XmlNodePtr DeepCopy(const XmlNode& source) {
  auto copy = std::make_shared<XmlNode>();
  copy->CopyFrom(source);
  return copy;
}

}  // namespace

double MrvXMLNodeThing::Compare(TslRef& other) {
  const XmlNode* a = node.get();
  const XmlNode* b = static_cast<MrvXMLNodeThing&>(other).node.get();
  // std::less orders pointers to unrelated objects consistently, which a plain < does not promise.
  // Two handles on the same node compare as 0, whatever its content.
  return std::less<const XmlNode*>()(a, b) ? -1 : a == b ? 0 : 1;
}

TslPtr MrvXMLNodeThing::GetAttribute(std::string_view name, int atLine) {
  const TslCall reply{interp, {}, atLine};
  // The reserved names come first, so an attribute called "tag" can't be read this way, only by
  // position with AttribValue.
  if (name == "tag") return reply.Result(node->name);
  if (name == "value") return reply.Result(node->text);
  if (name == "doctype") return reply.Result(node->declarations);
  if (std::optional<std::string> value = node->GetAttribute(name)) return reply.Result(*value);
  const int child = node->FindChild(name);
  return child < 0 ? nullptr : new MrvXMLNodeThing(interp, node->children[child], atLine);
}

bool MrvXMLNodeThing::SetAttribute(std::string_view name, const TslPtr& value, TslRef&) {
  if (!value) {
    Error("Setting XML attribute to null?");
    return false;
  }
  if (name == "tag") return node->name = value->ToString(), true;
  if (name == "value") return node->text = value->ToString(), true;
  if (name == "doctype") return node->declarations = value->ToString(), true;
  // Only an existing attribute is changed here; a new one takes AddAttrib. An attribute also wins
  // over a child of the same name, so a node assigned to that name is stored as its text.
  if (const int attribute = node->FindAttribute(name); attribute >= 0) {
    node->attributes[attribute].value = value->ToString();
    return true;
  }
  const XmlNodePtr replacement = NodeOf(value);
  const int child = node->FindChild(name);
  if (!replacement || child < 0) return false;
  const TslCall call{interp, {}, line};
  if (RefusesCycle(call, *node, *replacement)) return false;
  node->SetChild(child, replacement);
  return true;
}

TslPtr MrvXMLNodeThing::FunEval(std::string_view name, const TslCall& call) {
  XmlNode& self = *node;
  const int n = call.Count();
  // These counts are taken once per call. That holds because a branch that changes a list returns
  // straight away.
  const int attributes = int(self.attributes.size()), children = int(self.children.size());
  // Positions count from 1; outside the list a call does nothing and gives nothing.
  const auto attribute = [&]() -> XmlAttribute* {
    const int i = call.Int(0);
    return i >= 1 && i <= attributes ? &self.attributes[i - 1] : nullptr;
  };
  const auto childAt = [&](int i) { return i >= 1 && i <= children ? i - 1 : -1; };

  if (name == "NAttrib" && n == 0) return call.Result(attributes);
  if (name == "AttribName" && n == 1) return attribute() ? call.Result(attribute()->name) : nullptr;
  if (name == "AttribValue" && n == 1) return attribute() ? call.Result(attribute()->value) : nullptr;
  if (name == "SetAttribName" && n == 2) {
    if (XmlAttribute* a = attribute()) a->name = call.Text(1);
    return nullptr;
  }
  if (name == "SetAttribValue" && n == 2) {
    if (XmlAttribute* a = attribute()) a->value = call.Text(1);
    return nullptr;
  }
  if (name == "AddAttrib" && n == 2) return self.AddAttribute(call.Text(0), call.Text(1)), nullptr;
  if (name == "InsertAttrib" && n == 3) {
    const int i = call.Int(0);
    // One position past the end is allowed, to append: with 3 attributes, 1 to 4 are accepted and
    // 4 inserts at index 3.
    if (i >= 1 && i <= attributes + 1) self.InsertAttribute(i - 1, call.Text(1), call.Text(2));
    return nullptr;
  }
  if (name == "DeleteAttrib" && n == 1) {
    if (attribute()) self.RemoveAttribute(call.Int(0) - 1);
    return nullptr;
  }
  // Index 0 becomes position 1, and a miss of -1 becomes 0.
  if (name == "FindAttrib" && n == 1) return call.Result(self.FindAttribute(call.Text(0)) + 1);
  if (name == "NChild" && n == 0) return call.Result(children);
  if (name == "Child" && n == 1) {
    const int i = childAt(call.Int(0));
    return i < 0 ? nullptr : new MrvXMLNodeThing(interp, self.children[i], call.line);
  }
  if (name == "ChildName" && n == 1 && call[0].Is(KIND_NUMBER)) {
    const int i = childAt(call.Int(0));
    return i < 0 ? nullptr : call.Result(self.children[i]->name);
  }
  if (name == "SetChild" && n == 2 && NodeOf(call[1])) {
    const int i = childAt(call.Int(0));
    if (i >= 0 && !RefusesCycle(call, self, *NodeOf(call[1]))) self.SetChild(i, NodeOf(call[1]));
    return nullptr;
  }
  if (name == "AddChild" && n == 1 && NodeOf(call[0])) {
    if (!RefusesCycle(call, self, *NodeOf(call[0]))) self.AddChild(NodeOf(call[0]));
    return nullptr;
  }
  if (name == "AddChild" && n == 2)
    return new MrvXMLNodeThing(interp, self.NewChild(call.Text(0), call.Text(1)), call.line);
  if (name == "InsertChild" && n == 2 && NodeOf(call[1])) {
    const int i = call.Int(0);
    if (i >= 1 && i <= children + 1 && !RefusesCycle(call, self, *NodeOf(call[1])))
      self.children.insert(self.children.begin() + (i - 1), NodeOf(call[1]));
    return nullptr;
  }
  if (name == "DeleteChild" && n == 1) {
    if (const int i = childAt(call.Int(0)); i >= 0) self.RemoveChild(i);
    return nullptr;
  }
  if (name == "FindChild" && n == 1) return call.Result(self.FindChild(call.Text(0)) + 1);
  if (name == "ReadFile" && n == 1) return call.Result(self.ReadFile(call.Text(0)) ? 1 : 0);
  // The permission check runs first and short-circuits: on refusal nothing is written, and the
  // script gets the same 0 as for a failed write.
  if (name == "WriteFile" && n == 1)
    return call.Result(MayWriteFile(interp, call.Text(0)) && self.WriteFile(call.Text(0)) ? 1 : 0);
  // This gives the script a separate node, whereas the handle's own Clone method returns another
  // handle on the same one.
  if (name == "Clone" && n == 0) return new MrvXMLNodeThing(interp, DeepCopy(self), call.line);
  return call.NoSuchMember();
}

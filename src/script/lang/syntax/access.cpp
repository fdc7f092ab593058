// Subscripts, attributes and the other ways of reaching into a value. A write passes its own expression to the
// container as the owner, so that a changed copy of a list or vector travels back up to where it is kept.

#include <string>

#include "script/lang/syntax/nodes.h"

namespace {

/// Names of attributes and variables reached through text are kept to their first 255 bytes, as the scripts written
/// for the program expect.
std::string NameOf(std::string text) {
  constexpr size_t kLongestName = 255;
  if (text.size() > kLongestName) text.resize(kLongestName);
  return text;
}

class Access : public SyntaxNode {
 public:
  Access(TslSite site, TslPtr object) : SyntaxNode(site.interp, site.line), operand(std::move(object)) {}

  // The operand may be null, as several of the nodes below allow, so a walker over the children
  // must expect a null entry.
  std::vector<TslPtr> ChildNodes() const override { return {operand}; }

  const TslPtr operand;

 protected:
  TslSite Site() const { return {interp, line}; }
};

class SubscriptThing final : public Access {
 public:
  SubscriptThing(TslSite site, TslPtr container, TslPtr index)
      : Access(site, std::move(container)), index_(std::move(index)) {}
  const char* TypeName() const override { return "Subscript"; }
  TslPtr Clone() override { return new SubscriptThing(Site(), CloneNode(operand), CloneNode(index_)); }
  std::vector<TslPtr> ChildNodes() const override { return {operand, index_}; }

  // The index is resolved before the container, so side effects in the index expression come
  // first. Assign keeps the same order.
  TslPtr Resolve() override {
    const TslPtr index = index_->Resolve(), container = operand->Resolve();
    if (!container) return Error("can't subscript null object");
    if (index.Is(KIND_NUMBER)) return container->Element(TslInteger(index->ToDouble()), line);
    // A key that is neither number nor text is refused here, so no list's LookupKey is ever asked with a bad key.
    return index.Is(KIND_STRING) ? container->LookupKey(index->ToString(), line) : Error("improper index type");
  }

  // Only the container decides whether the write succeeds. It gets the operand as its owner,
  // because the container resolved here may be a copy whose change must be stored back.
  bool Assign(const TslPtr& value) override {
    const TslPtr index = index_->Resolve();
    TslPtr container = operand->Resolve();
    // Writing into a place that holds nothing starts a new list there. The list is held only by
    // this local, so it lasts only if SetElement or SetKey stores it through the owner.
    if (!container) container = new ListThing(interp, line);
    if (index.Is(KIND_NUMBER)) return container->SetElement(TslInteger(index->ToDouble()), value, *operand);
    if (index.Is(KIND_STRING)) return container->SetKey(index->ToString(), value, *operand);
    // The false result tells the assigning node that nothing was stored.
    Error("improper index type");
    return false;
  }

 private:
  const TslPtr index_;
};

class AttribThing final : public Access {
 public:
  /// `kind` is '.' for `object.name` and '$' for `object.$name`, whose name is the text of the global `name`.
  AttribThing(TslSite site, TslPtr object, std::string name, int kind)
      : Access(site, std::move(object)), name_(std::move(name)), kind_(kind) {}
  const char* TypeName() const override { return "Attrib"; }
  std::string Description() override { return std::string("Attrib ") + char(kind_); }
  TslPtr Clone() override { return new AttribThing(Site(), CloneNode(operand), name_, kind_); }

  TslPtr Resolve() override {
    if (!operand) return Error("Attempt to take attribute of nothing");
    const TslPtr object = operand->Resolve();
    // An object that resolves to null gives null without an error. Only a missing operand node is
    // reported.
    return object ? object->GetAttribute(Name(), line) : nullptr;
  }

  bool Assign(const TslPtr& value) override {
    const TslPtr object = operand ? operand->Resolve() : nullptr;
    // A missing operand leaves `object` null, so the && stops before `*operand` is reached.
    return object && object->SetAttribute(Name(), value, *operand);
  }

 private:
  // With the global `field` holding "origin", `object.$field` reaches the attribute `origin`. The
  // global is looked up at each access, so a later change of `field` changes the attribute
  // reached. Both the global's name and its text are cut to the longest name.
  std::string Name() const { return kind_ == '$' ? NameOf(interp.GetGlobal(NameOf(name_)).ToString()) : NameOf(name_); }

  const std::string name_;
  const int kind_;
};

// Reads a place in two steps: the operand resolves to what is held there, and that is resolved in
// turn to give the value. PlaceReadBy relies on this node being the wrapper of a read, and takes
// the operand back out of it.
class EvalThing final : public Access {
 public:
  using Access::Access;
  const char* TypeName() const override { return "Eval"; }
  TslPtr Clone() override { return new EvalThing(Site(), CloneNode(operand)); }
  TslPtr Resolve() override {
    const TslPtr held = operand ? operand->Resolve() : nullptr;
    return held ? held->Resolve() : nullptr;
  }
};

// Turns text into a variable. The result is the global itself and not its value, so a reader has
// to resolve it once more. The name is worked out afresh each time, so one node can reach
// different variables.
class IndirNameThing final : public Access {
 public:
  using Access::Access;
  const char* TypeName() const override { return "IndirName"; }
  TslPtr Clone() override { return new IndirNameThing(Site(), CloneNode(operand)); }
  TslPtr Resolve() override { return operand ? &interp.GetGlobal(NameOf(operand->ToString())) : nullptr; }
};

class ListCountThing final : public Access {
 public:
  using Access::Access;
  const char* TypeName() const override { return "ListCount"; }
  TslPtr Clone() override { return new ListCountThing(Site(), CloneNode(operand)); }
  TslPtr Resolve() override {
    if (!operand) return nullptr;
    const TslPtr list = operand->Resolve();
    // A null value counts as 0 elements and still gives a number. Only a missing operand gives
    // null.
    return NewDoubleThing(interp, list ? list->ElementCount() : 0, line);
  }
};

// Asks the resolved value to make a new element of itself; a null value gives null. The operand
// node must be present, since it is used without a test.
class OperatorNewThing final : public Access {
 public:
  using Access::Access;
  const char* TypeName() const override { return "OperatorNew"; }
  TslPtr Clone() override { return new OperatorNewThing(Site(), CloneNode(operand)); }
  TslPtr Resolve() override {
    const TslPtr list = operand->Resolve();
    return list ? list->NewElement() : nullptr;
  }
};

// Deletes by marking: the item is asked to mark itself, and only a refusal is an error. A null
// item passes silently, so deleting something already absent does no harm to the script. The
// operand node must be present.
class OperatorDeleteThing final : public Access {
 public:
  using Access::Access;
  const char* TypeName() const override { return "OperatorDelete"; }
  TslPtr Clone() override { return new OperatorDeleteThing(Site(), CloneNode(operand)); }
  TslPtr Resolve() override {
    const TslPtr item = operand->Resolve();
    return item && !item->MarkForDelete() ? Error("Can't delete this type of object") : nullptr;
  }
};

class ListLiteralThing final : public SyntaxNode {
 public:
  ListLiteralThing(TslSite site, std::vector<KeyedList::Entry> items)
      : SyntaxNode(site.interp, site.line), items_(std::move(items)) {}

  std::vector<TslPtr> ChildNodes() const override {
    std::vector<TslPtr> children;
    // The entries hold expression nodes, not finished values, so the children are these nodes; the
    // keys are plain data and are left out.
    for (const KeyedList::Entry& item : items_) children.push_back(item.value);
    return children;
  }

  TslPtr Resolve() override {
    // A new list is made on each run, so a literal inside a loop yields a separate list on each
    // pass.
    auto* list = new ListThing(interp, line);
    // The expressions run in the order of the entries, and each result is added before the next
    // expression runs. Each entry must have an expression node, though that node may resolve to
    // null.
    for (const auto& [key, expression] : items_) list->AddNamed(key, expression->Resolve());
    return list;
  }

 private:
  const std::vector<KeyedList::Entry> items_;
};

}  // namespace

TslPtr NewSubscriptThing(TslInterp& interp, TslPtr container, TslPtr index, int line) {
  return new SubscriptThing({interp, line}, container, index);
}

TslPtr NewAttribThing(TslInterp& interp, TslPtr object, std::string name, int line, bool indirect) {
  // The kind is fixed here, and AttribThing::Name tests only for '$'.
  return new AttribThing({interp, line}, object, std::move(name), indirect ? '$' : '.');
}

TslPtr NewEvalThing(TslSite site, TslPtr place) { return new EvalThing(site, place); }

// Gives a borrowed pointer to the operand of an EvalThing, valid only while the expression keeps
// that node alive. Any other kind of node gives null, which callers must expect, as they must for
// an EvalThing without an operand.
TslRef* PlaceReadBy(const TslPtr& expression) {
  const auto* read = expression.As<EvalThing>();
  return read ? read->operand.Get() : nullptr;
}

TslPtr NewIndirNameThing(TslSite site, TslPtr name) { return new IndirNameThing(site, name); }

TslPtr NewListCountThing(TslSite site, TslPtr operand) { return new ListCountThing(site, operand); }

TslPtr NewListLiteralThing(TslSite site, std::vector<KeyedList::Entry> items) {
  return new ListLiteralThing(site, std::move(items));
}

TslPtr NewOperatorNewThing(TslSite site, TslPtr operand) { return new OperatorNewThing(site, operand); }

TslPtr NewOperatorDeleteThing(TslSite site, TslPtr operand) { return new OperatorDeleteThing(site, operand); }

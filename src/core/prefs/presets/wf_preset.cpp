/*
 * Changes, searches, links and clones a tree of presets. Apart from SetValueTooltip, an edit
 * builds a record from WFPresetRecords and hands it to WFPreset::Apply, which runs its Redo and
 * then passes it to the store, if there is one. Children enter and leave through Put and Take,
 * which keep parent_, store_ and the store's uid map in step for the whole subtree. Links are
 * resolved through that same map, by uid first and then by path or name.
 */
#include "core/prefs/wf_preset.h"

#include <algorithm>
#include <set>

#include "core/base/undo_record.h"
#include "core/base/unique_id.h"
#include "core/os/assertion.h"
#include "core/prefs/preset_store.h"

// The change records of preset edits, one class for each kind of edit. An edit is made by redoing its record, so
// that doing and redoing cannot differ.
struct WFPresetRecords {
  // Holds its preset by reference, so the preset must outlive the record. A child taken out stays
  // valid for older records about it as long as the record that keeps it lives.
  template <typename Derived>
  class Record : public IUndo {
   public:
    explicit Record(WFPreset& target) : preset(target) {}
    std::string Description() const override { return Derived::kDescription; }
    int64_t MemoryUse() const override { return sizeof(Derived); }

   protected:
    WFPreset& preset;
  };

  // Holds the field's other state: the new one until the edit is made, then the one that each undo or redo
  // replaced.
  template <typename Derived, typename T, T WFPreset::*kField>
  class Field : public Record<Derived> {
   public:
    Field(WFPreset& target, T value) : Record<Derived>(target), other_(std::move(value)) {}
    void Undo() override { Redo(); }
    // One swap serves both directions: for a lock going from false to true, other_ starts as true,
    // holds false after the edit and true after an undo.
    void Redo() override { std::swap(this->preset.*kField, other_); }

   private:
    T other_;
  };

  class WFPUndoName final : public Field<WFPUndoName, std::string, &WFPreset::name_> {
   public:
    static constexpr char kDescription[] = "PresetName";
    using Field::Field;
  };

  class WFPUndoType final : public Field<WFPUndoType, std::string, &WFPreset::type_> {
   public:
    static constexpr char kDescription[] = "PresetType";
    using Field::Field;
  };

  class WFPUndoDescription final : public Field<WFPUndoDescription, std::string, &WFPreset::description_> {
   public:
    static constexpr char kDescription[] = "PresetDescription";
    using Field::Field;
  };

  class WFPUndoLocked final : public Field<WFPUndoLocked, bool, &WFPreset::locked_> {
   public:
    static constexpr char kDescription[] = "PresetLocked";
    using Field::Field;
  };

  class WFPUndoLink final : public Field<WFPUndoLink, WFLink, &WFPreset::link_> {
   public:
    static constexpr char kDescription[] = "PresetLink";
    using Field::Field;
  };

  // Keeps a child while it is out of the list.
  template <typename Derived>
  class KeptChild : public Record<Derived> {
   protected:
    KeptChild(WFPreset& target, int index, WFPresetPtr kid)
        : Record<Derived>(target), index_(index), kept_(std::move(kid)) {}
    void PutBack() { Put(this->preset, index_, std::move(kept_)); }
    void TakeOut() { kept_ = Take(this->preset, index_); }

   private:
    // Needs no updating as long as records are undone and redone in strict order, which brings the
    // list back to the state this index was taken from.
    int index_;
    WFPresetPtr kept_;
  };

  class WFPUndoAddChild final : public KeptChild<WFPUndoAddChild> {
   public:
    static constexpr char kDescription[] = "PresetAddChild";
    WFPUndoAddChild(WFPreset& target, int index, WFPresetPtr kid) : KeptChild(target, index, std::move(kid)) {}
    void Undo() override { TakeOut(); }
    void Redo() override { PutBack(); }
  };

  class WFPUndoRemoveChild final : public KeptChild<WFPUndoRemoveChild> {
   public:
    static constexpr char kDescription[] = "PresetRemoveChild";
    WFPUndoRemoveChild(WFPreset& target, int index) : KeptChild(target, index, nullptr) {}
    void Undo() override { PutBack(); }
    void Redo() override { TakeOut(); }
  };

  // Keeps the replacement until the edit is made, then whichever child is out of the list.
  class WFPUndoReplaceChild final : public Record<WFPUndoReplaceChild> {
   public:
    static constexpr char kDescription[] = "PresetReplaceChild";
    WFPUndoReplaceChild(WFPreset& target, int index, WFPresetPtr kid)
        : Record(target), index_(index), kept_(std::move(kid)) {}
    void Undo() override { Redo(); }
    // Take runs first so that the outgoing child gives up its uid before the incoming one
    // registers; otherwise a replacement with the same uid would be given a new one. The exchange
    // then passes the old kept_ to Put and keeps the child just taken.
    void Redo() override {
      WFPresetPtr taken = Take(preset, index_);
      Put(preset, index_, std::exchange(kept_, std::move(taken)));
    }

   private:
    int index_;
    WFPresetPtr kept_;
  };

  // `to` is a gap of the list before the move: the child lands before the one that was there.
  class WFPUndoMoveChild final : public Record<WFPUndoMoveChild> {
   public:
    static constexpr char kDescription[] = "PresetMoveChild";
    WFPUndoMoveChild(WFPreset& target, int from, int to) : Record(target), from_(from), to_(to) {}
    void Undo() override { Move(Landing(), from_); }
    // In A B C D, moving 0 to gap 3 erases A and inserts it at 2, which gives B C A D. Undo moves
    // it from 2 to 0.
    void Redo() override { Move(from_, Landing()); }

   private:
    // Taking the child out shifts all later places down by one, so a gap behind it loses one.
    int Landing() const { return from_ < to_ ? to_ - 1 : to_; }
    // Counts from in the full list, but to in the list without the child. Parent and store stay
    // untouched, so the uid does too.
    void Move(int from, int to) {
      WFPresetPtr kid = std::move(preset.children_[from]);
      preset.children_.erase(preset.children_.begin() + from);
      preset.children_.insert(preset.children_.begin() + to, std::move(kid));
    }
    int from_, to_;
  };

  // Keeps a value while it is out of the list.
  template <typename Derived>
  class KeptValue : public Record<Derived> {
   protected:
    KeptValue(WFPreset& target, int index, std::unique_ptr<WFValue> value)
        : Record<Derived>(target), index_(index), kept_(std::move(value)) {}
    void PutBack() {
      // The temporary from std::exchange keeps the value alive until the insert is over; kept_ is
      // null afterwards.
      this->preset.values_.insert(this->preset.values_.begin() + index_, std::move(*std::exchange(kept_, nullptr)));
    }
    void TakeOut() {
      const auto at = this->preset.values_.begin() + index_;
      kept_ = std::make_unique<WFValue>(std::move(*at));
      this->preset.values_.erase(at);
    }

   private:
    int index_;
    std::unique_ptr<WFValue> kept_;
  };

  class WFPUndoAddValue final : public KeptValue<WFPUndoAddValue> {
   public:
    static constexpr char kDescription[] = "PresetAddValue";
    WFPUndoAddValue(WFPreset& target, int index, WFValue value)
        : KeptValue(target, index, std::make_unique<WFValue>(std::move(value))) {}
    void Undo() override { TakeOut(); }
    void Redo() override { PutBack(); }
  };

  class WFPUndoDeleteValue final : public KeptValue<WFPUndoDeleteValue> {
   public:
    static constexpr char kDescription[] = "PresetDeleteValue";
    WFPUndoDeleteValue(WFPreset& target, int index) : KeptValue(target, index, nullptr) {}
    void Undo() override { PutBack(); }
    void Redo() override { TakeOut(); }
  };

  // Clearing parent_ and store_ lets the destructor's checks pass when the record that keeps the
  // child is dropped. SetStore also takes everything below the child out of the uid map.
  static WFPresetPtr Take(WFPreset& parent, int index) {
    WFPresetPtr kid = std::move(parent.children_[index]);
    parent.children_.erase(parent.children_.begin() + index);
    kid->parent_ = nullptr;
    kid->SetStore(nullptr);
    return kid;
  }

  static void Put(WFPreset& parent, int index, WFPresetPtr kid) {
    kid->parent_ = &parent;
    kid->SetStore(parent.store_);
    parent.children_.insert(parent.children_.begin() + index, std::move(kid));
  }

  template <typename Edit, typename... Arguments>
  static void Make(WFPreset& preset, Arguments&&... arguments) {
    preset.Apply(std::make_unique<Edit>(preset, std::forward<Arguments>(arguments)...));
  }
};

namespace {

using Records = WFPresetRecords;

WFValue WithTooltip(WFValue value, std::string_view tooltip) {
  value.tooltip = tooltip;
  return value;
}

/// From the source down to the preset.
std::vector<const WFPreset*> ChainOf(const WFPreset* preset) {
  std::vector<const WFPreset*> chain;
  for (; preset && !preset->IsRoot(); preset = preset->Parent()) chain.insert(chain.begin(), preset);
  return chain;
}

}  // namespace

WFPreset::WFPreset(std::string_view name, std::string_view type, int64_t uid)
    : uid_(uid ? uid : NewUniqueId()), name_(name), type_(type) {}

// A preset may be destroyed only once it is out of its parent and its store. The children are
// destroyed after this body, so their parent_ is cleared here to let them pass the same check.
WFPreset::~WFPreset() {
  if (parent_) AssertFailed("!parent");
  if (store_) AssertFailed("!store");
  for (const auto& kid : children_) kid->parent_ = nullptr;
}

// Moves the preset and everything below it to another uid map, or just out of the old one for
// null. A uid that the new store already holds is replaced, so uid_ may change here.
void WFPreset::SetStore(WFPresetStore* store) {
  // Relies on a subtree sharing one store: if the store is the same, the children are not visited.
  if (store_ == store) return;
  if (store_) store_->preset_.erase(uid_);
  store_ = store;
  while (store && !store->preset_.emplace(uid_, this).second) uid_ = NewUniqueId();
  for (const auto& kid : children_) kid->SetStore(store);
}

void WFPreset::Apply(std::unique_ptr<IUndo> change) {
  if (store_ && !store_->CanEdit()) AssertFailed("holding");
  // Redo must come first, because the record is given away below. Without a store it is destroyed
  // on return, so edits of a detached preset cannot be undone.
  change->Redo();
  if (store_) store_->AddUndo(std::move(change));
}

void WFPreset::SetName(std::string_view name) { Records::Make<Records::WFPUndoName>(*this, std::string(name)); }
void WFPreset::SetType(std::string_view type) { Records::Make<Records::WFPUndoType>(*this, std::string(type)); }

void WFPreset::SetDescription(std::string_view description) {
  Records::Make<Records::WFPUndoDescription>(*this, std::string(description));
}

bool WFPreset::SetLocked(bool locked) {
  const bool was = locked_;
  Records::Make<Records::WFPUndoLocked>(*this, locked);
  return was;
}

// A lock on the preset or on an ancestor below the root counts. The root's own lock counts only
// for the root itself.
bool WFPreset::IsLocked() const {
  if (IsRoot()) return locked_;
  for (const WFPreset* step = this; step && !step->IsRoot(); step = step->parent_)
    if (step->locked_) return true;
  return false;
}

// Escaping keeps a slash in a name apart from a separator: C inside a source named A/B gives
// /A\/B/C. The root gives a single slash.
std::string WFPreset::GetPath() const {
  std::string path;
  for (const WFPreset* step : ChainOf(this)) path += "/" + EscapePresetName(step->name_);
  return path.empty() ? "/" : path;
}

int WFPreset::IndexInParent() const {
  return parent_ ? int(std::ranges::find(parent_->children_, this, &WFPresetPtr::get) - parent_->children_.begin())
                 : -1;
}

int WFPreset::SourceIndex() const {
  if (!store_) return -1;
  return IsRoot() ? 0 : ChainOf(this).front()->IndexInParent();
}

bool WFPreset::IsLiveSetting() const {
  if (IsRoot()) return true;
  // Only a preset below the root has a depth to judge by.
  if (!store_) AssertFailed("depth >= 2");
  if (SourceIndex() >= WFSRC_OTHER) return false;
  const auto chain = ChainOf(this);
  if (chain.size() <= 1) return true;
  // The second link of the chain must be the current complete preset. It and its direct children
  // are then live; anything deeper is live only if the third link is of the preferences type.
  return chain[1]->name_ == kCurrentPresetName && chain[1]->type_ == kCompletePresetType &&
         (chain.size() <= 3 || chain[2]->type_ == kPreferencesPresetType);
}

int WFPreset::FindChildByName(std::string_view name) const {
  const auto found = std::ranges::find(children_, name, &WFPreset::name_);
  return found == children_.end() ? -1 : int(found - children_.begin());
}

// Runs down from the last child, so the index ends at -1 when no type fits or there are no
// children.
int WFPreset::FindLastChildOfType(std::string_view type) const {
  int index = ChildCount() - 1;
  while (index >= 0 && children_[index]->type_ != type) --index;
  return index;
}

void WFPreset::CollectOfType(std::string_view type, std::vector<WFPreset*>& found) {
  if (type_ == type) found.push_back(this);
  for (const auto& kid : children_) kid->CollectOfType(type, found);
}

WFPreset& WFPreset::AddChild(WFPresetPtr kid, int index) {
  if (!kid) AssertFailed("kid");
  if (index < 0) index = ChildCount();
  MV_ASSERT(index <= ChildCount());
  Records::Make<Records::WFPUndoAddChild>(*this, index, std::move(kid));
  return Child(index);
}

WFPreset& WFPreset::NewChild(std::string_view name, std::string_view type) {
  return AddChild(std::make_unique<WFPreset>(name, type));
}

// An index outside the list is ignored, so the -1 of a failed search does no harm.
void WFPreset::RemoveChild(int index) {
  if (index >= 0 && index < ChildCount()) Records::Make<Records::WFPUndoRemoveChild>(*this, index);
}

void WFPreset::RemoveAllChildren() {
  while (!children_.empty()) RemoveChild(ChildCount() - 1);
}

void WFPreset::ReplaceChild(int index, WFPresetPtr kid) {
  if (index < 0) AssertFailed("idxFrom >= 0");
  MV_ASSERT(kid && index < ChildCount());
  Records::Make<Records::WFPUndoReplaceChild>(*this, index, std::move(kid));
}

void WFPreset::MoveChild(int from, int to) {
  // A move to the gap right behind the child, from + 1, also keeps the order, but it passes this
  // test and makes a record.
  if (from == to) return;
  MV_ASSERT(from >= 0 && from < ChildCount() && to >= 0 && to <= ChildCount());
  Records::Make<Records::WFPUndoMoveChild>(*this, from, to);
}

// Appends the copies. With keep set and the preset itself as other, A B becomes A B A B.
void WFPreset::CopyChildrenFrom(const WFPreset& other, CloneMode mode, bool keep) {
  // Clone first: the other preset may be this one, or lie inside it.
  WFPresetList copies;
  for (const auto& kid : other.children_) copies.push_back(kid->Clone(mode));
  if (!keep) RemoveAllChildren();
  for (auto& copy : copies) AddChild(std::move(copy));
}

int WFPreset::FindValue(std::string_view name) const {
  const WFValue* value = GetValue(name);
  return value ? int(value - values_.data()) : -1;
}

// The result points into values_, so it must not be used after values are added or deleted. The
// first of several equal names wins.
const WFValue* WFPreset::GetValue(std::string_view name) const {
  const auto found = std::ranges::find(values_, name, &WFValue::name);
  return found == values_.end() ? nullptr : &*found;
}

// An index equal to the count appends. Unlike SetValue, this does not look for an equal name.
void WFPreset::InsertValue(int index, WFValue value) {
  if (index < 0) AssertFailed("vidx >= 0");
  MV_ASSERT(index <= ValueCount());
  Records::Make<Records::WFPUndoAddValue>(*this, index, std::move(value));
}

void WFPreset::DeleteValue(int index) {
  MV_ASSERT(index >= 0 && index < ValueCount());
  Records::Make<Records::WFPUndoDeleteValue>(*this, index);
}

void WFPreset::DeleteAllValues() {
  while (!values_.empty()) DeleteValue(ValueCount() - 1);
}

void WFPreset::ReplaceValue(int index, WFValue value) {
  if (index < 0 || index >= ValueCount()) AssertFailed("vidx >= 0 && vidx < value.Count()");
  // Makes two records, a deletion and an insertion. Replacing the last of three values leaves two,
  // and InsertValue then accepts index 2 as the end.
  DeleteValue(index);
  InsertValue(index, std::move(value));
}

// Writes the tooltip in place, without Apply and so without a record.
void WFPreset::SetValueTooltip(int index, std::string_view tooltip) {
  if (index < 0 || index >= ValueCount()) AssertFailed("vidx >= 0 && vidx < value.Count()");
  values_[index].tooltip = tooltip;
}

void WFPreset::SetValue(WFValue value) {
  const int index = FindValue(value.name);
  index < 0 ? AddValue(std::move(value)) : ReplaceValue(index, std::move(value));
}

std::optional<int> WFPreset::GetIntValue(std::string_view name) const {
  const WFValue* value = GetValue(name);
  return value ? value->AsInt() : std::nullopt;
}

std::optional<double> WFPreset::GetDoubleValue(std::string_view name) const {
  const WFValue* value = GetValue(name);
  return value ? value->AsDouble() : std::nullopt;
}

std::optional<int64_t> WFPreset::GetI64Value(std::string_view name) const {
  const WFValue* value = GetValue(name);
  return value ? value->AsInt64() : std::nullopt;
}

std::optional<std::string> WFPreset::GetStringValue(std::string_view name) const {
  const WFValue* value = GetValue(name);
  return value ? value->AsText() : std::nullopt;
}

void WFPreset::SetIntValue(std::string_view name, int number, std::string_view tooltip) {
  SetDoubleValue(name, number, tooltip);
}

void WFPreset::SetDoubleValue(std::string_view name, double number, std::string_view tooltip) {
  SetValue(WithTooltip(WFValue::Number(name, number), tooltip));
}

void WFPreset::SetI64Value(std::string_view name, int64_t number, std::string_view tooltip) {
  SetValue(WithTooltip(WFValue::Int64(name, number), tooltip));
}

void WFPreset::SetStringValue(std::string_view name, std::string_view text, std::string_view tooltip) {
  SetValue(WithTooltip(WFValue::String(name, text), tooltip));
}

// Null clears the link. Path and type are stored as they are now and do not follow a later rename
// or move.
void WFPreset::SetLink(const WFPreset* target) {
  SetLinkFields(target ? WFLink{target->uid_, target->GetPath(), target->type_} : WFLink{});
}

void WFPreset::SetLinkFields(WFLink link) { Records::Make<Records::WFPUndoLink>(*this, std::move(link)); }

WFPresetPtr WFPreset::MakeLink(const WFPreset& target) {
  auto link = std::make_unique<WFPreset>(target.name_, target.type_);
  link->description_ = target.description_;
  link->SetLink(&target);
  return link;
}

// An equal uid decides alone, whatever the name or type. Otherwise the types must be equal, and
// then the full path is a strong match and the last name a weak one: a link to /A/B/C matches /X/C
// weakly.
LinkMatchKind WFPreset::LinkMatch(const WFPreset* candidate) const {
  if (!candidate) return LinkMatchKind::None;
  if (link_.linkID != 0 && candidate->uid_ == link_.linkID) return LinkMatchKind::Strong;
  if (candidate->type_ != link_.linkPresetType) return LinkMatchKind::None;
  if (candidate->GetPath() == link_.linkPathName) return LinkMatchKind::Strong;
  const auto names = SplitPresetPath(link_.linkPathName);
  return candidate->name_ == (names.empty() ? "" : names.back()) ? LinkMatchKind::Weak : LinkMatchKind::None;
}

WFPreset* WFPreset::ResolveLink() const {
  if (!store_ || !IsLink()) return nullptr;
  if (WFPreset* target = store_->FindByUid(link_.linkID)) return target;
  std::vector<WFPreset*> weak;
  for (const auto& [uid, candidate] : store_->preset_) {
    // A preset from MakeLink has its target's name and type, so it would match itself weakly if it
    // were not left out.
    const LinkMatchKind match = candidate == this ? LinkMatchKind::None : LinkMatch(candidate);
    if (match == LinkMatchKind::Strong) return candidate;
    if (match == LinkMatchKind::Weak) weak.push_back(candidate);
  }
  // Two or more weak matches are ambiguous and resolve to nothing.
  return weak.size() == 1 ? weak.front() : nullptr;
}

// The copy has no parent or store, and it takes over neither the uid nor the lock.
WFPresetPtr WFPreset::Clone(CloneMode mode) const {
  const WFPreset* from = this;
  if (mode == CloneMode::FollowLinks) {
    // A cycle of links ends at the first one that is met again.
    std::set<const WFPreset*> seen;
    while (seen.insert(from).second) {
      // Without a target, from stays the same, so the next insert fails and ends the loop.
      if (const WFPreset* target = from->ResolveLink()) from = target;
    }
  }
  auto copy = std::make_unique<WFPreset>(from->name_, from->type_);
  copy->description_ = from->description_;
  copy->link_ = from->link_;
  copy->values_ = from->values_;
  // The mode is not passed on: children are cloned in the default mode of CopyChildrenFrom. The
  // copy has no store, so this leaves no records.
  if (mode != CloneMode::NoChildren) copy->CopyChildrenFrom(*from);
  return copy;
}

std::string EscapePresetName(std::string_view name) {
  std::string escaped;
  for (char c : name) {
    if (c == '/' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::vector<std::string> SplitPresetPath(std::string_view path) {
  std::vector<std::string> names(1);
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '/') {
      names.emplace_back();
      continue;
    }
    // A backslash is an escape only before a slash or another backslash; elsewhere it is kept as
    // it is. /A\/B/C gives A/B and C.
    if (path[i] == '\\' && i + 1 < path.size() && (path[i + 1] == '/' || path[i + 1] == '\\')) ++i;
    names.back() += path[i];
  }
  // Drops what leading, trailing and doubled slashes leave behind, so a single slash gives no
  // names.
  std::erase(names, "");
  return names;
}

// Starts at from even if the path begins with a slash, and returns from if the path holds no
// names. Follows the first child of each name and never goes back to try a later namesake.
WFPreset* FindPresetByPath(WFPreset& from, std::string_view path) {
  WFPreset* preset = &from;
  for (const std::string& name : SplitPresetPath(path)) {
    const int index = preset->FindChildByName(name);
    if (index < 0) return nullptr;
    preset = &preset->Child(index);
  }
  return preset;
}

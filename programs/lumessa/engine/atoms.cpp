/*
 * Keeps one shared atom for each pair of name and namespace, so that lists can compare atoms by
 * pointer. The dictionary takes no reference of its own: it registers as a holder, and the last
 * Release tells it to drop the entry.
 */
#include "programs/lumessa/engine/atoms.h"

#include <algorithm>

namespace lumessa {

RuleAtom::RuleAtom(std::string_view text, RuleAtom* nameSpace) : name(text), space(nameSpace) {
  if (space) space->AddRef();
}

RuleAtom::~RuleAtom() { Release(space); }

void RuleAtom::Release(RuleAtom* atom) {
  if (!atom) return;
  // A count of 2 falls to 1 and the atom stays; a count of 1 falls to 0 and it goes.
  if (atom->references-- > 1) return;
  // Copied first: a holder may remove itself while it is told.
  const std::vector<WeakAtomHolder*> holders = atom->holders;
  // Holders are told before the delete, because KeyOrder still reads the atom's name and
  // namespace.
  for (WeakAtomHolder* holder : holders) holder->ForgetAtom(*atom);
  delete atom;
}

void RuleAtom::RemoveHolder(WeakAtomHolder* holder) {
  auto it = std::find(holders.begin(), holders.end(), holder);
  if (it == holders.end()) return;
  *it = holders.back();
  // The last holder fills the gap, so the order of holders isn't kept.
  holders.pop_back();
}

const std::string& RuleAtom::SpaceText() const {
  static const std::string kNone;
  return space ? space->name : kNone;
}

bool AtomList::Contains(const RuleAtom* atom) const {
  return std::any_of(items_.begin(), items_.end(), [atom](const AtomRef& item) { return item.get() == atom; });
}

// Order counts: the same atoms in another sequence are unequal.
bool AtomList::operator==(const AtomList& other) const {
  if (Count() != other.Count()) return false;
  for (int i = 0; i < Count(); ++i)
    if (items_[i].get() != other.items_[i].get()) return false;
  return true;
}

RCLDict::RCLDict() : index_(&RCLDict::KeyOrder, true) {}

RCLDict::~RCLDict() {
  // The atoms outlive the dictionary as long as something holds them; they no longer tell it when they go.
  index_.ForEach(
      [](void* item, void* self) { static_cast<RuleAtom*>(item)->RemoveHolder(static_cast<RCLDict*>(self)); }, this);
  index_.Clear();
}

// Names decide first; the namespace's address only separates equal names and gives no meaningful
// order.
int RCLDict::KeyOrder(const void* a, const void* b) {
  const RuleAtom& x = *static_cast<const RuleAtom*>(a);
  const RuleAtom& y = *static_cast<const RuleAtom*>(b);
  const int c = x.name.compare(y.name);
  if (c != 0) return c < 0 ? -1 : 1;
  return x.space < y.space ? -1 : x.space > y.space ? 1 : 0;
}

RuleAtom* RCLDict::Intern(std::string_view name, RuleAtom* nameSpace) {
  if (RuleAtom* found = Find(name, nameSpace)) return found;
  RuleAtom* atom = new RuleAtom(name, nameSpace);
  atom->holders.push_back(this);
  index_.miss = false;
  index_.blocking = nullptr;
  index_.Insert(atom);
  return atom;
}

RuleAtom* RCLDict::Find(std::string_view name, RuleAtom* nameSpace) const {
  RuleAtom probe(name, nullptr);
  probe.space = nameSpace;
  OrderedIndexNode* node = index_.Find(&probe, IndexMode::FirstEqual);
  // The probe borrowed the namespace without AddRef, so it must be cleared before the destructor
  // releases it.
  probe.space = nullptr;
  return node ? static_cast<RuleAtom*>(node->item) : nullptr;
}

void RCLDict::ForgetAtom(RuleAtom& atom) {
  index_.miss = false;
  index_.Remove(&atom);
}

}  // namespace lumessa

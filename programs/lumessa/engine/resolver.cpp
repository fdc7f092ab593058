/*
 * Keeps values under atom keys in one ordered list, where position and flags decide which entry a
 * lookup finds. Store keeps front entries before the plain ones and at most one plain entry per
 * key; Lookup relies on that order. CarryOver builds the resolver of the next step from copies, so
 * the old one stays unchanged.
 */
#include "programs/lumessa/engine/resolver.h"

#include "programs/lumessa/engine/eval.h"

namespace lumessa {
namespace {
bool IsPlain(uint32_t flags) { return !(flags & (kResolverFront | kResolverMulti)); }
}  // namespace

std::unique_ptr<Resolver> Resolver::CarryOver(const Resolver& from, bool nextSentence) {
  auto to = std::make_unique<Resolver>(*from.world_);
  // The shift moves the bits 0x10 and 0x20 down to 1 and 2, where they tell of the previous
  // sentence. A second shift clears them.
  to->condState = nextSentence ? from.condState >> 4 : 0;
  for (const Entry& entry : from.entries_) {
    // A plain entry gets the carried flag on its first pass and is left out on the second. Front
    // and multi entries pass unmarked, so they are never dropped here.
    if (IsPlain(entry.flags) && (entry.flags & kResolverCarried)) continue;
    const uint32_t flags = IsPlain(entry.flags) ? entry.flags | kResolverCarried : entry.flags;
    to->entries_.push_back({entry.key, RuleValue::Copy(entry.value.get()), flags});
  }
  return to;
}

void Resolver::Store(RuleAtom* key, ValuePtr value, uint32_t flags, int kind) {
  Entry entry{AtomRef(key), std::move(value), flags | (kind ? kResolverMetaKind : 0u)};
  if (flags & kResolverMulti) {
    entries_.push_back(std::move(entry));
    return;
  }
  if (flags & kResolverFront) {
    // Goes in after the front entries already there. As Lookup takes the last front entry of a
    // key, an inner loop variable hides an outer one of the same name.
    auto it = entries_.begin();
    while (it != entries_.end() && !IsPlain(it->flags)) ++it;
    entries_.insert(it, std::move(entry));
    return;
  }
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (IsPlain(it->flags) && it->key.get() == key) {
      // A reverse iterator's base is one past its element, hence the step on before base(). The
      // new value is appended, which makes it the most recent.
      entries_.erase(std::next(it).base());
      break;
    }
  }
  entries_.push_back(std::move(entry));
}

ValuePtr Resolver::Lookup(const RuleAtom* key, ValuePtr* subject, int n) const {
  const Entry* chosen = nullptr;
  if (n > 0) {
    int seen = 0;
    for (const Entry& entry : entries_)
      if (entry.key.get() == key && (entry.flags & kResolverMulti) && ++seen == n) {
        chosen = &entry;
        break;
      }
  } else if (n == -1) {
    for (const Entry& entry : entries_)
      if (entry.key.get() == key && (entry.flags & kResolverMulti)) chosen = &entry;
  } else {
    const Entry *front = nullptr, *multi = nullptr, *last = nullptr;
    int multis = 0;
    for (const Entry& entry : entries_) {
      if (entry.key.get() != key) continue;
      if (entry.flags & kResolverFront) front = &entry;
      if (entry.flags & kResolverMulti) {
        multi = &entry;
        ++multis;
      }
      last = &entry;
    }
    chosen = front ? front : multis == 1 ? multi : last;
  }
  if (!chosen) return nullptr;
  if (chosen->flags & kResolverLazy) return EvalXtree(chosen->value.get(), subject, *world_);
  return RuleValue::Copy(chosen->value.get());
}

}  // namespace lumessa

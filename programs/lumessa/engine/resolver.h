// The engine's memory of recent values, keyed by atoms: what the last sentences produced under each nonterminal (for
// pronouns and phrases such as "the object"), the variables of loops and blocks, candidate values, and the state of an
// if / else chain that spans sentences.
#pragma once

#include <cstdint>
#include <vector>

#include "programs/lumessa/engine/rule_value.h"

namespace lumessa {

enum ResolverFlags : uint32_t {
  kResolverFront = 1,       // ahead of every plain entry, preferred by a plain lookup (loop and frame variables)
  kResolverMulti = 2,       // several under one key, looked up by ordinal
  kResolverLazy = 4,        // an XTree evaluated anew at each lookup
  kResolverMetaKind = 8,    // the key is a metaobject kind: a candidate for a pronoun
  kResolverCarried = 0x10,  // carried over from the previous sentence
};

class Resolver {
 public:
  struct Entry {
    AtomRef key;
    ValuePtr value;
    uint32_t flags = 0;
  };

  explicit Resolver(RCLWorld& world) : world_(&world) {}
  /// A plain value survives one carry-over, front and multi entries all of them. `nextSentence` shifts the
  /// conditional state on.
  static std::unique_ptr<Resolver> CarryOver(const Resolver& from, bool nextSentence);

  void Store(RuleAtom* key, ValuePtr value, uint32_t flags, int kind);
  /// n > 0: the n-th multi entry; -1: the last multi entry; otherwise the last front entry, else the only multi
  /// entry, else the last entry of the key.
  ValuePtr Lookup(const RuleAtom* key, ValuePtr* subject, int n) const;
  const std::vector<Entry>& Entries() const { return entries_; }

  /// Bit 0x10: a condition failed in this sentence; 0x20: one held.
  int32_t condState = 0;

 private:
  RCLWorld* world_;
  std::vector<Entry> entries_;
};

}  // namespace lumessa

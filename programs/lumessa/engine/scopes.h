// Scope copies for loops and frame-bound evaluation: each pass runs with a copy of the current resolver that is
// dropped on every way out, so that its bindings vanish with it.
#pragma once

#include "programs/lumessa/engine/kinds.h"
#include "programs/lumessa/engine/resolver.h"
#include "programs/lumessa/engine/world.h"

namespace lumessa {

class ScopeCopy {
 public:
  explicit ScopeCopy(RCLWorld& world) : world_(world) {
    world.savedResolvers.push_back(std::move(world.resolver));
    world.resolver = Resolver::CarryOver(*world.savedResolvers.back(), false);
  }
  ~ScopeCopy() {
    world_.resolver = std::move(world_.savedResolvers.back());
    world_.savedResolvers.pop_back();
  }
  ScopeCopy(const ScopeCopy&) = delete;
  ScopeCopy& operator=(const ScopeCopy&) = delete;

 private:
  RCLWorld& world_;
};

}  // namespace lumessa

// Making the phase object of a phase record by its kind. The kinds define it, so that this folder knows none of them.
#pragma once

#include <memory>

class MrvI;
class Phase;

/// The phase object of record `index`, of kind `kind` (A_PHASE_KIND); null when no such kind is known.
std::unique_ptr<Phase> MakePhase(int kind, MrvI& scene, int index);

/// A phase of kind `kind` without a record, which answers only identity questions (KindName, Category, Kind,
/// Description, ParamTable); null when no such kind is known.
std::unique_ptr<Phase> MakeUnboundPhase(int kind);

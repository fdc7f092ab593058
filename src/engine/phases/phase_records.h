// The phase graph as records of class PHASE: creating, copying, deleting, selecting and wiring phases, and the
// catalogue of kinds. Records stand in ascending order of their unique ids, so every reference between phases (inputs,
// the selection, the root) is an id and every lookup a bisection. Nothing here opens a transaction: the caller holds
// one around a user's action, and whoever connects inputs checks HasPhaseCycle afterwards and cancels on a cycle.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/math/vector.h"
#include "scene/db/values.h"

class MrvI;
class Phase;

inline constexpr int kPhaseKindCount = 52;
/// The default rim colour, 0x00BBGGRR; it draws in the "Phase normal rim" preference's colour.
inline constexpr int kPhaseDefaultColor = 0x818283;

/// Appends a record of kind `kind` with the default attributes and the kind's defaults; -1 for no kind.
int CreatePhase(MrvI& scene, int kind);
/// The phase object of record `phase`; null for a negative index or an unknown kind.
std::unique_ptr<Phase> GetPhase(MrvI& scene, int phase);
/// A deep copy of the record under a new name and id.
int DuplicatePhase(MrvI& scene, int phase);
/// Removes the record, its selection and root, and disconnects every input that named it.
void DeletePhase(MrvI& scene, int phase);

/// The record whose id is `id`; -1 for 0 or no record.
int FindPhase(const MrvI& scene, Ruid id);
Ruid GetPhaseUniqueId(const MrvI& scene, int phase);
int GetPhaseKind(const MrvI& scene, int phase);
std::string GetPhaseName(const MrvI& scene, int phase);
void SetPhaseName(MrvI& scene, int phase, std::string_view name);
MvPoint GetPhasePosition(const MrvI& scene, int phase);
void SetPhasePosition(MrvI& scene, int phase, MvPoint position);
MvPoint GetPhaseSize(const MrvI& scene, int phase);

/// Writes the done flag only when its truth changes.
void SetPhaseDone(MrvI& scene, int phase, bool done);
/// The phase's done flag and that of every phase upstream of it. A cycle counts as not done.
bool IsPhaseDone(const MrvI& scene, int phase);

int GetRootPhase(const MrvI& scene);
/// A negative index clears the root.
void SetRootPhase(MrvI& scene, int phase);
/// The phase is the root or feeds it through inputs.
bool FeedsRootPhase(const MrvI& scene, int phase);

void SetPhaseSelected(MrvI& scene, int phase, bool on);
bool IsPhaseSelected(const MrvI& scene, int phase);
int SelectedPhaseCount(const MrvI& scene);
/// The phase of entry n of the selection; -1 when no phase has that id.
int GetSelectedPhase(const MrvI& scene, int n);
void ClearPhaseSelection(MrvI& scene);

int PhaseInputCount(const MrvI& scene, int phase);
/// Stores `source` as input n (n at most the input count; n equal to it adds an input) and clears the done flag; an id
/// of 0 disconnects the input.
void ConnectPhaseInput(MrvI& scene, int phase, int n, Ruid source);
/// Deletes input n: the later inputs move down.
void RemovePhaseInput(MrvI& scene, int phase, int n);
/// The phase on input n; -1 when it is not connected.
int GetInputPhaseIndex(const MrvI& scene, int phase, int n);
/// The phase object on input n, a LeafPhase over the regular scene when it is not connected.
std::unique_ptr<Phase> MakeInputPhase(MrvI& scene, int phase, int n);
bool HasPhaseCycle(const MrvI& scene);
/// The first phase other than `skip` whose box meets the given one (touching counts); -1 when none.
int FindOverlappingPhase(const MrvI& scene, MvPoint position, MvPoint size, int skip);

/// The camera at the top of the object's chain of parents.
int TopParentObject(const MrvI& scene, int obj);

struct PhaseKindEntry {
  std::string name, category;
  int kind = 0;
};
/// Orders kinds by category and, within one, by name, both by character code: negative, 0 or positive.
int CompareKindEntries(const PhaseKindEntry& a, const PhaseKindEntry& b);
/// Empties the catalogue and fills it again with every kind that has a name, sorted by CompareKindEntries.
void BuildPhaseKindCatalogue();
/// The catalogue as last built: empty before the first build. Main thread only.
const std::vector<PhaseKindEntry>& PhaseKindCatalogue();
/// The kind whose name is `name`; 0 when none.
int FindPhaseKind(std::string_view name);

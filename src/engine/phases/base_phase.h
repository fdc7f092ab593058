// The phase of a record of class PHASE. It keeps the results of its operation in its own record, filed by the index of
// the shot, object, tracker or constraint they belong to, and answers every query from a stored value where it has one
// and from its input where it has none: a phase changes exactly what it stored, and everything else shows through from
// upstream. Every kind derives from it and overrides its identity, its parameters, Validate, and the queries whose
// answers it changes.
//
// Stored entries are tied to their items by guard tables that hold, per item index, the unique id of the item whose
// results sit there. Values read from a project file can be damaged; a stored entry that belongs to another item, a
// path written as anything but solved, or a lens model out of range is then an error of the run (DamageReport), not a
// fatal check.
#pragma once

#include <memory>
#include <string>

#include "engine/phases/phase.h"

class BasePhase : public ForwardingPhase {
 public:
  /// With a record (`number` >= 0) the input is the phase on input 0, or a LeafPhase when there is none; without one
  /// there is no input and only identity questions may be asked.
  BasePhase(MrvI& scene, int number);

  std::string Name() const override;
  Ruid UniqueId() const override;
  bool IsRoot() const override;
  std::span<const PhaseParamDesc> ParamTable(int axisMode) const override;

  int InputCount() const override;
  std::unique_ptr<Phase> InputPhase(int n) const override;
  /// Runs the inputs in order, then clears the results and runs Validate; a phase that is done runs nothing.
  bool Run() override;
  bool IsDone() const override;
  bool Validate() override { return true; }
  bool SolveOption(int code) const override { return code < 100; }

  /// Why stored values could not be used or kept, empty when they could; set by writers and queries that met values
  /// that no program writes (a damaged file), reported and cleared by Run.
  const std::string& DamageReport() const { return damage_; }

#define MV_OVERRIDE_QUERY(Result, Name, Params, Args) Result Name Params const override;
#define MV_OVERRIDE_WRITER(Result, Name, Params, Args) Result Name Params override;
  MV_PHASE_STORED_QUERIES(MV_OVERRIDE_QUERY)
  MV_PHASE_WRITERS(MV_OVERRIDE_WRITER)
  MV_PHASE_RESULT_WRITERS(MV_OVERRIDE_WRITER)
#undef MV_OVERRIDE_QUERY
#undef MV_OVERRIDE_WRITER

 protected:
  /// Records a damaged stored value; the first reason is kept.
  void NoteDamage(std::string reason) const;

 private:
  /// Ties the item's entries of a result group to the item; false (and damage noted) when they belong to another.
  bool Guard(int guardAttribute, int item, Ruid id);
  bool GuardShot(int shot);
  bool GuardObject(int obj);
  bool GuardTracker(int tk);
  bool GuardConstraint(int cns);
  Address At(int attribute, int item) const { return Address(PHASE, Number(), attribute, item); }
  /// Makes every tracker-result table and its slots for all the scene's trackers, so that writes made under the
  /// tracker-result lock while other workers read never move a table.
  void ReserveTrackerResults();

  mutable std::string damage_;
};

/// What Phase::SolveZWT, SolveZWT360 and SolveZWTStereo run. The solver installs them, so that phases re-solve
/// trackers without this folder knowing the solver; without them the trackers stay as they are.
struct ZeroWeightedSolvers {
  void (*solve)(Phase& phase, int tracker) = nullptr;
  void (*solve360)(Phase& phase, int tracker) = nullptr;
  void (*solveStereo)(Phase& phase, int tracker) = nullptr;
};
void InstallZeroWeightedSolvers(const ZeroWeightedSolvers& solvers);
/// What Phase::FilterObjPath and FilterObjFOV run, which the solver installs; without them nothing is filtered.
struct PhasePathFilters {
  void (*path)(Phase& phase, int obj, int first, int last) = nullptr;
  void (*fov)(Phase& phase, int obj, int first, int last) = nullptr;
};
void InstallPhasePathFilters(const PhasePathFilters& filters);
/// Where Run reports its progress ("Working on ...") and damage: the solver output, which the solver installs.
using PhaseLog = void (*)(MrvI& scene, std::string_view line);
/// Returns the log it replaces.
PhaseLog InstallPhaseLog(PhaseLog log);
/// Writes a line where the installed log sends it; nowhere when none is installed.
void WritePhaseLog(MrvI& scene, std::string_view line);

// The solver's side of a geometric constraint: one trace per enabled constraint of an object in the solve. A trace
// decides whether its constraint is in force, puts its equations into the adjuster's rows, takes the adjuster's steps
// into its result, and writes the result back through the output phase.
//
// Positions are in the object's frame (world for a camera), in scene units; position unknowns are in units of the
// object's world size, as the tracker columns are.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/math/matrix3.h"
#include "engine/bundle/bundle_constraint.h"
#include "engine/constraints/cns_description.h"

struct CrankModel;
struct CrankObject;
struct CrankTracker;
class ConstraintRows;
class Phase;

/// What a trace is built from: the constraint as the phase presents it, or a test's own values.
struct CnsTraceSetup {
  CrankObject* object = nullptr;
  int constraint = -1;
  std::string name, kind;
  bool frozen = false;
  double weight = 1;  ///< constraint, object and overall weights multiplied
  std::array<double, 4> args{};
  int options = 0;
  std::array<Vector, 4> geom{};
  int previouslySolved = 0;
  std::vector<int> trackers;  ///< scene indices per position, -1 for an id that matches none
  std::vector<int> children;  ///< constraint indices
  /// Per tracker position, where its links put it on the linked mesh, in the mesh's own frame.
  std::vector<std::optional<Vector>> meshLinks;
};
CnsTraceSetup ReadTraceSetup(Phase& phase, CrankObject& object, int constraint);
/// Per tracker, the mean place of its vertex and triangle links on the mesh, in the mesh's own frame; none without.
std::vector<std::optional<Vector>> GatherMeshLinks(const MrvI& scene, int mesh, const std::vector<int>& trackers);

class CnsTrace : public BundleConstraint {
 public:
  explicit CnsTrace(const CnsTraceSetup& setup);
  ~CnsTrace() override = default;

  virtual int MinValidTrackers() const = 0;
  virtual int MinActiveChildren() const = 0;
  virtual int UnknownCount() const = 0;
  virtual int SolvedType() const = 0;
  /// A starting result from the trackers' present positions and the children; false when there is none.
  virtual bool InitialFit(bool refine) = 0;
  /// The text stored in the constraint's error attribute.
  virtual std::string ErrorText() const = 0;

  void ResolveChildren();
  bool UpdateActive(bool refine) override;
  bool IsActive() const override { return active; }
  virtual bool CanActivate(bool refine);
  int AssignUnknowns(int firstColumn) override;
  void ApplyUpdate(std::span<const double> step) override;
  void SaveGeometry() override { savedGeom = geom; }
  void RestoreGeometry() override { geom = savedGeom; }
  /// Writes status and result through the phase in the output frame `output`, leaving the trace's own values alone,
  /// then places the kind's placeholder trackers. A kind that measures its result from the trackers' final places does
  /// so first.
  virtual void StoreResults(Phase& phase, const Transform& output);
  /// The result as StoreResults writes it: in the output frame.
  std::array<Vector, 4> OutputGeometry(const Transform& output);
  /// What a kind writes after the common result, in the output frame: the places of its placeholders (trackers with
  /// no position in this solve and at most one weighted frame, or none for a far kind), or its output tracker.
  virtual void StoreOwnResults(Phase&, const Transform&) {}
  /// A tracker position that is a placeholder: in the solve, without a position, seen on at most `mostFrames`.
  bool IsPlaceholder(size_t position, int mostFrames) const;
  void TransformGeometry(const Transform& m, double scale);
  void MoveWithSolution(const Transform& change, double scale) override { TransformGeometry(change, scale); }
  bool HasPose() const { return resty == RESTY_BOX || resty == RESTY_CYLINDER; }
  /// A result's direction as a parent constraint relates it: with a pose, its axis `axis` (2, the third), which the
  /// rotation's columns turn; else a line's axis or a plane's normal (of unit length, renormalised after each step), or
  /// a spacing's step made unit. Gives the first of the columns it moves with (-1 when fixed), the direction e and its
  /// derivative J by those columns (row = component of e).
  void AxisAndJacobian(int* column, Vector* e, Matrix3* J, int axis = 2) const;

  /// The trackers that count in this pass, with their far codes agreeing.
  std::vector<const CrankTracker*> ValidTrackers() const;
  /// Whether the tracker at this list position is one of them.
  bool IsUsableAt(size_t position) const;
  double WorldSize() const;

  int cnsIndex = -1;
  std::string name, kindName;
  CrankObject* objRec = nullptr;
  std::vector<CrankTracker*> trackerRecs;  ///< per position of the constraint's trackers; null when not in the solve
  std::vector<int> farCodes;
  std::vector<CnsTrace*> childTraces;
  std::vector<int> childIndices;
  bool active = false, frozen = false;
  double weight = 0;
  std::array<double, 4> args{};
  int firstUnknown = -1;
  int usableTrackerCount = 0, validTrackerCount = 0, activeChildCount = 0;
  int resty = -1;
  std::array<Vector, 4> geom{}, savedGeom{};
  int previouslySolved = 0;
  int options = 0;

  /// The weight of one tracker's rows: the trace's, times the root of how firmly the observations hold its trackers
  /// (their mean over the trackers and over directions), so that at weight 1 a constraint holds its trackers about as
  /// firmly as their observations do and takes them at least halfway to its shape, however many trackers it has and
  /// however long the shot. Measured once a solve, at the first use after the trace is activated; 0 without usable
  /// trackers.
  double PerTrackerWeight() const;
  mutable double trackerWeight = -1;  ///< PerTrackerWeight's measure; below 0 until it is taken
};

/// Builds the traces of an object's constraints, when constraints are enabled and weighted, after its trackers.
void BuildObjectCnsTraces(CrankObject& object, Phase& phase);
/// Checks every trace of the object as the phase presents the scene; appends each failure's message.
bool CheckObjectConstraints(CrankModel& model, int object, std::string& messages);
/// Writes every trace's result through the phase in the output frame.
void StoreObjectConstraintResults(CrankObject& object, Phase& phase, const Transform& output);
/// Writes the error text of every trace, when the object was solved (else an empty one), and an empty text for each
/// of the object's constraints that took no part (disabled, or weighted below 0).
void WriteCnsStatus(const CrankObject& object, Phase& phase, bool solved);
/// A trace of the named kind, or null for an unknown kind.
std::unique_ptr<CnsTrace> MakeCnsTrace(const CnsTraceSetup& setup);

#pragma once

#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "engine/bundle/bundle_system.h"

/// Where constraints put their equations. A constraint is written once and serves twice: to measure the error, and
/// to build a step.
///
/// A row holds some quantity at a target. Give the quantity's derivatives as terms, then end the row with the residual,
/// target - quantity. Derivatives by positions are per worldSize. Terms of unknowns that do not exist are dropped.
class ConstraintRows {
 public:
  /// A finished row as End passes it on: its terms, its residual and its weight, neither multiplied by the weight.
  struct Row {
    std::span<const BundleTerm> terms;
    double residual, weight;
    bool hold;      ///< from EndHold: it measures no quantity, so its terms are not the derivatives of its residual
    bool steering;  ///< from EndSteering: its terms steer the step and are not the derivatives of its residual
  };
  using Recorder = std::function<void(const Row& row)>;

  /// Without a system it only adds up the error. With a share, the rows' part of the reduced system is set aside
  /// there, so that rows of different blocks can be built at once.
  explicit ConstraintRows(BundleSystem* system = nullptr, SolveWideShare* share = nullptr)
      : system_(system), share_(share) {}
  /// Builds every row as for a system, but hands it to `record`: for looking at the rows themselves.
  explicit ConstraintRows(Recorder record) : record_(std::move(record)) {}

  bool Building() const { return system_ || record_; }
  /// The system the rows go to; null while measuring or recording.
  BundleSystem* System() const { return system_; }
  void Term(const BundleUnknown& unknown, double slope) {
    if (Building() && unknown.Exists()) terms_.push_back({unknown, slope});
  }
  /// Three columns in a row, such as a tracker's from pCol.
  void Columns(int first, const Vector& slopes);
  /// The rotation or position unknowns of a frame.
  void Turn(const CrankObject& object, int frame, const Vector& slopes);
  void Move(const CrankObject& object, int frame, const Vector& slopes);
  /// A whole row on one tracker's three columns (`col1`) and, unless `col2` is -1, another's: J1 and J2 are its slopes
  /// by each, r its residual. Into a system it goes through AddConstraintRow. A `steering` row is ended as by
  /// EndSteering.
  void TrackerRow(int col1, const Vector& J1, int col2, const Vector& J2, double r, bool steering = false);
  /// A whole row on groups of three columns of the reduced system, each from cols[a] with slopes grads[a], and
  /// residual r, to hold at `weight`. Into a system it goes through AddConstraintGradient.
  void Gradient(std::span<const int> cols, std::span<const Vector> grads, double r, double weight);
  /// Three such rows sharing their groups: jacs[a] holds group a's slopes, a row for each residual of r. Into a
  /// system they go through AddConstraintBlock.
  void Block(std::span<const int> cols, std::span<const Matrix3> jacs, const Vector& r, double weight);
  /// `weight` multiplies both the terms and the residual.
  void End(double residual, double weight = 1);
  /// Ends a row that only asks the step to leave its unknowns where they are, such as the pin of a gauge: its residual
  /// is 0 wherever they are.
  void EndHold(double weight = 1);
  /// Ends a row whose terms are chosen to steer the step rather than to be the derivatives of its residual.
  void EndSteering(double residual, double weight = 1);

  double sumSquares = 0;  ///< of the weighted residuals
  double sumWeights = 0;  ///< of the squared weights

 private:
  void Finish(double residual, double weight, bool hold, bool steering = false);
  /// Straight into the reduced system, with the sums kept here.
  bool Direct() const { return system_ && !share_ && !record_; }

  BundleSystem* system_ = nullptr;
  SolveWideShare* share_ = nullptr;
  Recorder record_;
  std::vector<BundleTerm> terms_;
};

/// Adds one row on the three columns of a tracker, col1, and, unless col2 is -1, of another, col2, to the reduced
/// system. The columns must be the trackers' own in matD and differ; the caller lays them out so.
void AddConstraintRow(BundleSystem& system, int col1, const Vector& J1, int col2, const Vector& J2, double r);

/// One row, already weighted, whose residual r is shared by k groups of three columns of the reduced system: group a
/// starts at cols[a] and has the slopes grads[a]. Adds the lower triangle of each group's diagonal block, the cross
/// blocks between groups at the larger column, and each group's right-hand side. Columns of two trackers below colL
/// that a tiled matD must keep apart are a failed check.
void AddConstraintGradient(BundleSystem& system, std::span<const int> cols, std::span<const Vector> grads, double r);
/// R weighted rows sharing their groups: jacs holds R rows for each group in turn (group a's from a * R), res the R
/// residuals. Adds what the R rows of AddConstraintGradient would, in the same order.
void AddConstraintBlock(BundleSystem& system, std::span<const int> cols, std::span<const Vector> jacs,
                        std::span<const double> res);

/// The rows of every lock, link, distance, geometric constraint and stereo pair; when building, of the gauges too.
void AddAllConstraints(CrankModel& model, ConstraintRows& rows);
/// The objects' own rows (temporary gauge rows, frame distance, tracker locks, links and far trackers) of every
/// active object that is solved: with `object` -1 of all of them, built into the model's system; with an object's
/// index only measured, for that one. Adds the squares of the weighted residuals to `sumSq` and the squared weights to
/// `sumW` (each when given) and answers sqrt(squares / weights) of this call.
double AddObjectConstraints(CrankModel& model, int object, double* sumSq, double* sumW);
/// What AddAllConstraints adds beyond the objects' own rows: the soft and distance locks, the constraint kinds and
/// the stereo rows.
void AddSharedConstraints(CrankModel& model, ConstraintRows& rows);
/// The equations of every active geometric-constraint trace of every object: built into the normal equations, or, while
/// `rows` only measures, their weighted squared residuals and squared weights added to its sums.
void AddConstraintTerms(CrankModel& model, ConstraintRows& rows);

/// The soft locks of the objects' paths (when the model constrains) and of the zooming lenses' fields of view. When
/// `rows` only measures, answers its weight and error totals after them; otherwise zeros.
std::pair<double, double> AddSoftLocks(const CrankModel& model, ConstraintRows& rows);
/// Each constraining object's per-frame distance from the origin, or for an object placed in the world from its
/// camera.
void AddDistanceLocks(const CrankModel& model, ConstraintRows& rows);

// Fitting the joints of a GeoH hierarchy to one frame.
//
// JeoVarMet is a bounded quasi-Newton minimiser whose objective values belong to evaluation states: the samples that
// count change as the joints move (they leave the image or become hidden), so two states are made to count the same
// samples before their values are compared. JeoSolver puts the tree's free joint parameters into it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/geoh/geoh_patch.h"

class ImgBuffer;
class JeoComputeFOMTask;
class JeoVarMet;
class MrvI;
struct JeoNode;

/// The per-sample (error, weight) pairs of one node in one evaluation state.
struct JeoNodeEval {
  std::vector<std::array<double, 2>> pairs;
  std::vector<uint64_t> mask;
  int contributing = -1;  ///< -1 until counted
  double distanceError = 0;
  std::array<double, 2> cachedSum{};
  bool cached = false;

  void Reset(int samples);
  void Count();
  /// (error sum, weight sum) by pairwise summation, with the distance term; the pairs are added in `scratch`, which
  /// the solver keeps for the purpose.
  std::array<double, 2> Sum(std::vector<std::array<double, 2>>& scratch);
  std::array<double, 2> Sum();
  /// Makes both count the same samples. Bit 0: `a` lost samples; bit 1: `b` did.
  static int Equalize(JeoNodeEval& a, JeoNodeEval& b);
};

struct JeoEvalState {
  /// A fresh record for each solved node of the solver, sized to its samples; the objective is not known yet.
  void Build(const JeoVarMet& solver);
  void Clear();

  std::vector<JeoNodeEval> nodes;
  double objective = 0;
  bool valid = false;
};

class JeoVarMet {
 public:
  virtual ~JeoVarMet() = default;

  virtual double LowerLimit(int i) const = 0;
  virtual double UpperLimit(int i) const = 0;
  /// Puts x into the model and recomputes the state's records.
  virtual void SetVariables(JeoEvalState& state) = 0;
  virtual double Objective(JeoEvalState& state) = 0;
  /// The sample count of each record of a state.
  virtual std::vector<int> StateShape() const = 0;

  virtual int MaxIterations() const { return 60; }
  virtual int MaxRestarts() const { return 3; }
  virtual double Tolerance() const { return 3e-8; }
  virtual double StepTolerance() const { return 4 * Tolerance(); }
  virtual double MaxStep() const { return 0.01; }
  virtual double DecreaseFactor() const { return 1e-4; }
  virtual double MinStep() const { return 1e-7; }
  virtual double GradientTolerance() const { return 1e-5; }
  virtual double DiffStep() const { return 4e-5; }

  void Init(int n);
  /// True when converged; x is left at the best accepted point and the model at x.
  bool Minimize();

  std::vector<double> x;
  double finalObjective = 0;
  int iteration = 0, restarts = 0;

 protected:
  int n_ = 0;

 private:
  std::vector<double> ToX(const std::vector<double>& p) const;
  void Gradient(const std::vector<double>& p);
  bool MinimizeScaled(std::vector<double>& p);

  std::vector<double> hessian_, dg_, g_, hdg_, pnew_, xi_, halfRange_, centre_;
  double maxStep_ = 0;
  JeoEvalState current_, old_, trial_, previous_, plus_, minus_;
};

/// The applied values of an object's last GeoH evaluation, kept beside it in the scene.
std::optional<std::array<double, 6>> CachedGeoValues(const MrvI& scene, int object);
void CacheGeoValues(const MrvI& scene, int object, const std::array<double, 6>& values);

/// How samples are hidden by a frame's alpha: the shot's alpha setting when the frame carries an alpha plane, else 0
/// (a frame without one reads as opaque everywhere).
int GeoAlphaMode(const ImgBuffer& frame, int shotSetting);

class JeoSolver final : public JeoVarMet {
 public:
  /// `direction` > 0 tracks forward: references lie before the frame.
  JeoSolver(JeoNode& node, int frame, int direction, bool interpolate);
  ~JeoSolver() override;

  /// One frame: tracking mode writes paths, errors and trackers; evaluation mode only caches the solved values.
  bool Solve(bool evaluation, int angleReference);

  double LowerLimit(int i) const override { return lower_[i]; }
  double UpperLimit(int i) const override { return upper_[i]; }
  void SetVariables(JeoEvalState& state) override;
  double Objective(JeoEvalState& state) override;
  std::vector<int> StateShape() const override;
  double DiffStep() const override { return 2e-6; }

  /// The last key frame before the frame (forward) or the first after it; -1 when none.
  int ReferenceKeyFrame(int object) const;
  void AddKeyFrame(JeoNode& node);

  int VariableCount() const { return int(owners_.size()); }
  const std::vector<JeoNode*>& Nodes() const { return nodes_; }
  int FirstSolved() const { return firstSolved_; }
  /// How the frame's alpha hides samples: 0 not at all, 1 where it is below half, 2 where it is half or more.
  int AlphaMode() const { return alphaMode_; }
  /// The frame whose alpha that reads; null without one.
  const ImgBuffer* AlphaImage() const { return frameImage_.get(); }
  /// The comparison task and the frame region it samples; null outside an image-based solve.
  JeoComputeFOMTask* FomTask() const { return fomTask_.get(); }
  const ZFloatImage* SampleImage() const { return sampleImage_ ? &*sampleImage_ : nullptr; }

 private:
  void AddSolvedNode(JeoNode& node);
  /// The usage report of a tracking solve.
  std::vector<std::pair<std::string, std::string>> Report(const JeoNode& first) const;
  bool Fail();
  void FillRecord(JeoNode& node, JeoNodeEval& record);
  /// Under a garbage spline.
  bool Hidden(const JeoNode& node, size_t sample) const;

  MrvI& scene_;
  int shot_ = -1, frame_, direction_;
  bool interpolate_;
  int firstSolved_ = 0;
  std::vector<JeoNode*> nodes_, owners_;
  std::vector<int> params_;
  std::vector<double> lower_, upper_;
  std::shared_ptr<const ImgBuffer> frameImage_;
  std::optional<ZFloatImage> sampleImage_;
  std::unique_ptr<JeoComputeFOMTask> fomTask_;
  int alphaMode_ = 0;
  std::array<double, 4> box_{1e30, 1e30, -1e30, -1e30};
  /// For each garbage spline, for each row, the covered intervals.
  std::vector<std::vector<std::vector<std::pair<double, double>>>> garbage_;
  int effort_ = 12;
  std::vector<std::array<double, 2>> sumScratch_;
};

/// For each garbage spline of the shot enabled at the frame, for each row of a width x height raster, the intervals
/// it covers.
std::vector<std::vector<std::vector<std::pair<double, double>>>> GarbageSpanTables(const MrvI& scene, int shot,
                                                                                   int frame, int width, int height);

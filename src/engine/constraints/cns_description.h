// What each of the sixteen kinds of geometric constraint is, without a solve: its name, how many trackers and child
// constraints it takes, which results it accepts of its children, what it produces, and its validity check.
#pragma once

#include <span>
#include <string>

#include "core/math/shape_pose.h"
#include "core/math/transform.h"
#include "scene/items/attributes/constraint.h"

class AdvCnsDrawCallback;
class MrvI;
class Phase;

/// A count without a limit.
inline constexpr int kCnsUnlimited = 1000000;

/// The fixed facts of a kind, one row of the kind table.
/// A row names what differs from the defaults: no trackers or children, near trackers, any child type, no options.
struct CnsKindFacts {
  const char* name;
  const char* description;
  const char* trackersHelp = nullptr;  ///< null for a kind without trackers
  const char* childrenHelp = nullptr;  ///< null for a kind without child constraints
  int minTrackers = 0, maxTrackers = 0;
  int minChildren = 0, maxChildren = 0;
  int farCode = 0;  ///< 0 near, 1 far, -1 either, -2 undefined
  int resultType;
  unsigned childTypes = ~0u;  ///< bit per accepted child result type; ~0 for any
  bool optionsPanel = false;
};

/// One static object per kind; none owns data.
class AdvCnsDescription {
 public:
  explicit constexpr AdvCnsDescription(const CnsKindFacts& facts) : facts_(facts) {}
  AdvCnsDescription(const AdvCnsDescription&) = delete;

  const char* Name() const { return facts_.name; }
  /// The texts append to `out`, in the interface language.
  virtual void Description(std::string& out) const;
  virtual bool HasDefaults() const { return false; }
  virtual bool HasOptionsPanel() const { return facts_.optionsPanel; }
  /// Writes the kind's defaults into a fresh constraint, inside the caller's transaction.
  virtual void InitNew(MrvI& scene, int constraint) const;
  virtual int MinTrackers() const { return facts_.minTrackers; }
  virtual int MaxTrackers() const { return facts_.maxTrackers; }
  virtual void TrackerHelp(std::string& out) const;
  virtual int ShouldBeFar(int position, int count) const;
  virtual int MinChildren() const { return facts_.minChildren; }
  virtual int MaxChildren() const { return facts_.maxChildren; }
  /// Asked of a parent: may a child of `type` stand at `position` of `count` children.
  virtual bool AcceptsChildType(int type, int position, int count) const;
  virtual void ChildHelp(std::string& out) const;
  virtual int ResultType() const { return facts_.resultType; }
  /// Check against the scene itself.
  bool CreateHelperPhase(MrvI& scene, int constraint, std::string& messages) const;
  /// Appends one message ("name: text. ") and answers false at the first fault; changes nothing.
  virtual bool Check(Phase& phase, int constraint, std::string& messages) const;
  /// The tip shown for the constraint under the pointer; lines are separated by "\r".
  void Summary(MrvI& scene, int constraint, std::string& out) const;
  /// Draws, or tests for a hit, the constraint's solved shape through the callback; its answer.
  int Draw(int constraint, AdvCnsDrawCallback& callback) const;
  /// The error of one of its trackers against the solved shape; empty when it has nothing to say.
  virtual void TrackerInfo(MrvI& scene, int constraint, int tracker, std::string& out) const;
  virtual void ChildInfo(MrvI& scene, int constraint, int child, std::string& out) const;

  const CnsKindFacts& Facts() const { return facts_; }

 protected:
  ~AdvCnsDescription() = default;

 private:
  const CnsKindFacts& facts_;
};

/// The sixteen, in the order of the kind menu.
std::span<const AdvCnsDescription* const> AllAdvCnsDescriptions();
/// Exact, byte-wise match of the kind name; null when none.
const AdvCnsDescription* FindAdvCnsDescription(std::string_view kind);

/// Whether lines, planes and points in these numbers fix one point.
bool IntersectionIsFixed(int lines, int planes, int points);
/// The direction a line-based parent reads from a child: axis k of a pose, else result1.
Vector ConstraintDirection(const MrvI& scene, int constraint, int axis);

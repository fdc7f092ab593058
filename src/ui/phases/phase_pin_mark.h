// The triangle drawn at each pin of a phase box, pointing along the flow.
#pragma once

#include "widgets/paint/dingbat.h"

/// Bit 0 of the kind: the flow runs top to bottom, so the mark points down (else right). Bit 1: the phase does not
/// feed the root, and the mark takes the unreachable colour.
class PhaPinMark final : public Dingbat {
 public:
  enum Kind { kVertical = 1, kUnreachable = 2 };

  explicit PhaPinMark(int kind) : kind(kind) {}
  /// One mark of each kind, made on first use and kept for the run, so that its image is reused.
  static PhaPinMark& OfKind(int kind);

  int HitTest(double x, double y) const override;
  /// "Phase unreachable pin" for a phase that does not feed the root, else "Phase pin".
  std::vector<UiColor> GetColor() const override;
  void Build() override;

  int kind;
  /// Half the mark's extent along the flow, in pixels.
  double half = 0;
};

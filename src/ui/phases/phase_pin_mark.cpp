#include "ui/phases/phase_pin_mark.h"

#include <array>
#include <cmath>
#include <memory>

#include "widgets/paint/painter.h"

PhaPinMark& PhaPinMark::OfKind(int kind) {
  static std::array<std::unique_ptr<PhaPinMark>, 4> marks;
  std::unique_ptr<PhaPinMark>& mark = marks.at(kind);
  if (!mark) mark = std::make_unique<PhaPinMark>(kind);
  return *mark;
}

void PhaPinMark::Build() { half = (kind & kVertical ? height : width) / 2.0; }

// The apex lies at the middle of the edge the flow points to, the base along the opposite edge.
int PhaPinMark::HitTest(double x, double y) const {
  if (kind & kVertical) return y >= std::abs(x) - half ? 0 : -1;
  return std::abs(y) <= half - x ? 0 : -1;
}

std::vector<UiColor> PhaPinMark::GetColor() const {
  return {kind & kUnreachable ? UiColor::PhaseUnreachablePin : UiColor::PhasePin};
}

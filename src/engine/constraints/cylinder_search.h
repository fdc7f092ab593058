// The starting cylinder of a Cylinder constraint. No construction gives a cylinder from points, so it is searched for:
// 1000 starting cylinders about 100 axis directions over the upper hemisphere, each refined by a bounded quasi-Newton
// minimisation on the parallel server, the best kept.
#pragma once

#include <optional>
#include <span>

#include "core/math/vector.h"

struct CylinderEstimate {
  Vector point;   ///< on the axis, at the reference point's foot
  Vector angles;  ///< of the cylinder frame, whose third axis is the axis
  double radius = 0;
};

/// For the points in list order, the first being the reference point. All zeros when no candidate converged.
CylinderEstimate SearchCylinder(std::span<const Vector> points);

/// The angles of the cylinder frame with axis `axis` through `point`: its local y is axis x (point - reference) made
/// unit, its local x is y x axis, so that the reference lies on the negative local x side. None when the reference is
/// on the axis.
std::optional<Vector> CylinderFrameAngles(const Vector& axis, const Vector& point, const Vector& reference);

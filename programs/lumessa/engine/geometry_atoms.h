// Vectors, points and transforms as words of the rules language. A value of these kinds is a word whose atom's name
// carries the numbers, each written as a number atom's name is ("%22.16le"), in a namespace of its own: "@vector"
// holds "[x,y,z]", "@point" holds "[x,y]" and "@transform" holds "[[m00,m01,m02],[m10,m11,m12],[m20,m21,m22],[px,py,
// pz]]". Equal numbers, bit for bit and with the sign of zero, are therefore one atom, and two values are equal exactly
// when their atoms are. The atom's own number is not set.
//
// Transforms use row vectors, as the main program does: v is carried to v * M + p, so the rows of M are the images of
// the x, y and z axes, and composing "first A, then B" gives M = MA * MB and p = pA * MB + pB.
//
// Reading a name back scans it with "[%lg,%lg,%lg]" (and the like) into zeros: a text of another form reads as zeros
// from its first mismatch on, so a word or a number where a vector is expected is the zero vector.
#pragma once

#include <array>

#include "core/math/transform.h"
#include "programs/lumessa/engine/rule_value.h"

namespace lumessa {

/// The atom of the vector, interned in "@vector"; no reference is added.
RuleAtom* MakeVectorAtom(RCLWorld& world, double x, double y, double z);
/// The atom of the point, interned in "@point"; no reference is added.
RuleAtom* MakePointAtom(RCLWorld& world, double x, double y);
RuleAtom* MakeTransformAtom(RCLWorld& world, const Transform& transform);

/// The numbers of an atom's name; zeros for what does not read, and for no atom.
Vector ReadVectorAtom(const RuleAtom* atom);
std::array<double, 2> ReadPointAtom(RCLWorld& world, const RuleAtom* atom);
Transform ReadTransformAtom(RCLWorld& world, const RuleAtom* atom);

}  // namespace lumessa

/*
 * Turns vectors, points and transforms into interned atoms by printing their numbers into the
 * name, and reads them back by scanning that name. The print and scan formats of a kind must
 * change together: seventeen significant digits bring a finite double back unchanged, and a scan
 * stops without a sign at the first character that differs.
 */
#include "programs/lumessa/engine/geometry_atoms.h"

#include <cstdio>

#include "core/base/strings.h"
#include "programs/lumessa/engine/world.h"

namespace lumessa {
namespace {

// A null atom gives an empty text, so the readers scan nothing and keep their zeros.
const char* NameOf(const RuleAtom* atom) { return atom ? atom->name.c_str() : ""; }

}  // namespace

RuleAtom* MakeVectorAtom(RCLWorld& world, double x, double y, double z) {
  return world.dict->Intern(StringPrintf("[%22.16le,%22.16le,%22.16le]", x, y, z), NamespaceAtom(world, "vector"));
}

RuleAtom* MakePointAtom(RCLWorld& world, double x, double y) {
  return world.dict->Intern(StringPrintf("[%22.16le,%22.16le]", x, y), NamespaceAtom(world, "point"));
}

RuleAtom* MakeTransformAtom(RCLWorld& world, const Transform& t) {
  std::string name = "[";
  for (int row = 0; row < 4; ++row)
    name += StringPrintf("[%22.16le,%22.16le,%22.16le]%s", t[row].x, t[row].y, t[row].z, row < 3 ? "," : "]");
  return world.dict->Intern(name, NamespaceAtom(world, "transform"));
}

Vector ReadVectorAtom(const RuleAtom* atom) {
  Vector v{0, 0, 0};
  std::sscanf(NameOf(atom), "[%lg,%lg,%lg]", &v.x, &v.y, &v.z);
  return v;
}

std::array<double, 2> ReadPointAtom(RCLWorld&, const RuleAtom* atom) {
  std::array<double, 2> p{0, 0};
  std::sscanf(NameOf(atom), "[%lg,%lg]", &p[0], &p[1]);
  return p;
}

Transform ReadTransformAtom(RCLWorld&, const RuleAtom* atom) {
  Transform t;
  double m[12] = {};
  // A blank in a scan format also matches no blank at all, so this reads the "],[" that
  // MakeTransformAtom writes.
  std::sscanf(NameOf(atom), "[[%lg,%lg,%lg], [%lg,%lg,%lg], [%lg,%lg,%lg], [%lg,%lg,%lg]]", &m[0], &m[1], &m[2], &m[3],
              &m[4], &m[5], &m[6], &m[7], &m[8], &m[9], &m[10], &m[11]);
  // Row 3, the position, comes from m[9] to m[11].
  for (int row = 0; row < 4; ++row) t[row] = Vector{m[3 * row], m[3 * row + 1], m[3 * row + 2]};
  return t;
}

}  // namespace lumessa

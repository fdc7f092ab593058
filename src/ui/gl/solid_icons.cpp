#include "ui/gl/solid_icons.h"

#include <GL/gl.h>

#include <cmath>
#include <vector>

#include "core/math/transform.h"
#include "ui/gl/gl_mesh_view.h"

namespace {

using IconFace = std::array<int, 4>;

struct IconTables {
  std::vector<Vector> vertices;
  std::vector<IconFace> faces;
};

// The reel's rims: eleven points on a circle around its hub, each side of the body's middle.
constexpr int kReelPoints = 11;
constexpr double kHubY = 0.445, kHubZ = 0.247, kReelRadius = 0.185, kReelSide = 0.1;

IconTables MakeCamera() {
  IconTables t;
  // 0-3 the box's front square at z = 0, 4-7 its back at 0.5; 8 the lens's apex, 9-12 its square at -0.5.
  for (const double z : {0.0, 0.5})
    t.vertices.insert(t.vertices.end(), {{-0.25, -0.25, z}, {0.25, -0.25, z}, {0.25, 0.25, z}, {-0.25, 0.25, z}});
  t.vertices.push_back({0, 0, 0});
  t.vertices.insert(t.vertices.end(),
                    {{-0.25, -0.25, -0.5}, {0.25, -0.25, -0.5}, {0.25, 0.25, -0.5}, {-0.25, 0.25, -0.5}});
  const auto add = [&](int a, int b, int c) { t.faces.push_back({0, a, b, c}); };
  const auto quad = [&](int a, int b, int c, int d) {
    add(a, b, c);
    add(a, c, d);
  };
  quad(0, 3, 2, 1);
  quad(4, 5, 6, 7);
  for (int i = 0; i < 4; ++i) quad(i, (i + 1) % 4, 4 + (i + 1) % 4, 4 + i);
  for (int i = 0; i < 4; ++i) add(8, 9 + i, 9 + (i + 1) % 4);
  quad(9, 12, 11, 10);
  // 13 and 25 the hubs at x = 0.1 and -0.1, each followed by its rim.
  int hub[2];
  for (int side = 0; side < 2; ++side) {
    const double x = side == 0 ? kReelSide : -kReelSide;
    hub[side] = int(t.vertices.size());
    t.vertices.push_back({x, kHubY, kHubZ});
    for (int i = 0; i < kReelPoints; ++i) {
      const double angle = 2 * kPi * i / kReelPoints;
      t.vertices.push_back({x, kHubY + kReelRadius * std::cos(angle), kHubZ + kReelRadius * std::sin(angle)});
    }
  }
  const auto rim = [&](int side, int i) { return hub[side] + 1 + i % kReelPoints; };
  for (int i = 0; i < kReelPoints; ++i) {
    add(hub[0], rim(0, i), rim(0, i + 1));
    add(hub[1], rim(1, i + 1), rim(1, i));
    add(rim(0, i), rim(1, i), rim(0, i + 1));
    add(rim(1, i), rim(1, i + 1), rim(0, i + 1));
  }
  return t;
}

IconTables MakeObject() {
  IconTables t;
  t.vertices = {{0, 0, 0.5}, {0.5, 0, 0}, {0, 0.5, 0}, {-0.5, 0, 0}, {0, -0.5, 0}, {0, 0, -0.5}, {0, 0, 0}};
  t.faces = {{0, 0, 6, 1}, {0, 0, 1, 2}, {0, 0, 2, 6}, {0, 1, 6, 2}, {0, 0, 4, 6}, {0, 0, 3, 4},
             {0, 0, 6, 3}, {0, 4, 3, 6}, {0, 1, 6, 4}, {0, 1, 4, 5}, {0, 4, 6, 5}, {0, 1, 5, 6},
             {0, 6, 2, 3}, {0, 6, 3, 5}, {0, 6, 5, 2}, {0, 3, 2, 5}};
  return t;
}

}  // namespace

const SolidIcon& CameraSolidIcon() {
  static const IconTables tables = MakeCamera();
  static const SolidIcon icon{tables.vertices, tables.faces};
  return icon;
}

const SolidIcon& ObjectSolidIcon() {
  static const IconTables tables = MakeObject();
  static const SolidIcon icon{tables.vertices, tables.faces};
  return icon;
}

void DrawLitTrianglesGL(GLEyeScope& scope, std::span<const Vector> corners, std::span<const Vector> normals,
                        const Color& color) {
  scope.Place(Transform{});
  glEnable(GL_LIGHTING);
  glEnable(GL_COLOR_MATERIAL);
  glColor4f(color.r, color.g, color.b, color.a);
  glBegin(GL_TRIANGLES);
  for (size_t i = 0; i + 2 < corners.size() && i / 3 < normals.size(); i += 3) {
    const Vector& n = normals[i / 3];
    glNormal3d(n.x, n.y, n.z);
    for (size_t k = i; k < i + 3; ++k) glVertex3d(corners[k].x, corners[k].y, corners[k].z);
  }
  glEnd();
  glDisable(GL_COLOR_MATERIAL);
  glDisable(GL_LIGHTING);
}

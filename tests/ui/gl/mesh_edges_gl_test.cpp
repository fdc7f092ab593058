// A mesh's edges as OpenGL draws them: unculled, every face's shown edges, so that an edge two faces share is drawn
// twice; culled, only the edges of the faces turned to the eye.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_cache.h"
#include "engine/mesh/mesh_geometry.h"
#include "offscreen_gl_target.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/scene_access.h"
#include "support/scene/test_scene.h"
#include "ui/gl/gl_mesh_view.h"

namespace {

using Segment = std::pair<std::pair<int, int>, std::pair<int, int>>;

class MeshEdgesGLTest : public SceneTest {
 protected:
  void SetUp() override { ASSERT_TRUE(gl_.Make(100, 100)); }

  /// The window-space ends of every line segment drawn, each segment's ends in order, in the order drawn.
  std::vector<Segment> DrawnSegments(int mesh, bool cull, const Vector& eye) {
    GMCacheMesh* cached = GMCache::GetMesh(scene, mesh, 0);
    const std::span<const Vector3f> positions = cached->PositionsF();
    std::vector<GLfloat> feedback(4096);
    glFeedbackBuffer(GLsizei(feedback.size()), GL_2D, feedback.data());
    glRenderMode(GL_FEEDBACK);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, positions.data());
    DrawMeshEdgesGL(scene, mesh, 0, cull, eye);
    glDisableClientState(GL_VERTEX_ARRAY);
    const GLint size = glRenderMode(GL_RENDER);
    std::vector<Segment> segments;
    for (GLint i = 0; i < size;) {
      const GLfloat token = feedback[i++];
      EXPECT_TRUE(token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) << token;
      const auto end = [&](GLint k) { return std::pair{int(feedback[k] + 0.5f), int(feedback[k + 1] + 0.5f)}; };
      segments.emplace_back(end(i), end(i + 2));
      i += 4;
    }
    return segments;
  }

  OffscreenGLTarget gl_;
};

// Two triangles sharing the edge 1-2 of a unit square, facing +z: the corners (-0.5, -0.5), (0.5, -0.5),
// (-0.5, 0.5) and (0.5, 0.5) land at window pixels (25, 25), (75, 25), (25, 75) and (75, 75).
TEST_F(MeshEdgesGLTest, SharedEdgesAreDrawnOnceForEachFaceThatShowsThem) {
  const int mesh = NewMesh(scene);
  scene.PutList(std::vector<Vector>{{-0.5, -0.5, 0}, {0.5, -0.5, 0}, {-0.5, 0.5, 0}, {0.5, 0.5, 0}}, MESH, mesh,
                MESH_VTX);
  scene.PutList(std::vector<Face>{{kAllEdges, {0, 1, 2}}, {kAllEdges, {2, 1, 3}}}, MESH, mesh, MESH_FACE);
  ASSERT_TRUE(GMCache::GetMesh(scene, mesh, 0)->GetEdges().IsNarrow());

  const std::pair a{25, 25}, b{75, 25}, c{25, 75}, d{75, 75};
  // Unculled: the first face's 0-1, 1-2, 2-0, then the second's 2-1, 1-3, 3-2; the diagonal comes twice.
  const std::vector<Segment> both{{a, b}, {b, c}, {c, a}, {c, b}, {b, d}, {d, c}};
  EXPECT_EQ(DrawnSegments(mesh, false, {0, 0, 5}), both);
  // From behind as well: nothing is culled.
  EXPECT_EQ(DrawnSegments(mesh, false, {0, 0, -5}), both);

  // Culled, from the front both faces face the eye, and the diagonal still comes twice; from behind, neither does.
  std::vector<Segment> culled = DrawnSegments(mesh, true, {0, 0, 5});
  const auto diagonal = [&](const Segment& s) { return s == Segment{b, c} || s == Segment{c, b}; };
  EXPECT_EQ(culled.size(), 6u);
  EXPECT_EQ(std::count_if(culled.begin(), culled.end(), diagonal), 2);
  EXPECT_TRUE(DrawnSegments(mesh, true, {0, 0, -5}).empty());

  // An edge a face doesn't show is left out of that face's edges only: 1-2 hidden on the second face is drawn once.
  scene.PutList(std::vector<Face>{{kAllEdges, {0, 1, 2}}, {kAllEdges & ~1, {2, 1, 3}}}, MESH, mesh, MESH_FACE);
  GMCache::DropMesh(Db(scene), mesh);
  EXPECT_EQ(DrawnSegments(mesh, false, {0, 0, 5}), (std::vector<Segment>{{a, b}, {b, c}, {c, a}, {b, d}, {d, c}}));
}

}  // namespace

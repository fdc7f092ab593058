// A textured mesh in the perspective view shows its texture.

#include <gtest/gtest.h>

#include <cmath>

#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_geometry.h"
#include "scene/items/attributes/mesh.h"
#include "support/app/app_test.h"
#include "support/windows/window_driver.h"
#include "ui/perspective/perspect.h"

namespace {

// Draws a two-texel quad in a solid perspective window and reads back one screen pixel per half,
// so the texture data, the texture coordinates and the projection must all agree for it to pass.
class PerspectTextureTest : public AppTest {};

TEST_F(PerspectTextureTest, ASolidTexturedMeshShowsItsTextureAndNotItsColour) {
  scene().Begin();
  const int mesh = NewMesh(scene());
  MeshGeometry geometry;
  geometry.vertices = {{-20, 0, -10}, {20, 0, -10}, {20, 0, 20}, {-20, 0, 20}};
  // One coordinate per vertex, in the same order: u runs 0 to 1 as x runs -20 to 20, so the texel
  // boundary falls at x = 0.
  geometry.texCos = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  geometry.faces = {Face{kAllEdges, {0, 1, 2}}, Face{kAllEdges, {0, 2, 3}}};
  SetMeshGeometry(scene(), mesh, geometry);
  scene().Put(1, MESH, mesh, MESH_BACKF);
  // Left half red, right half blue, all opaque.
  scene().Put(2, MESH, mesh, MESH_TXTR_XRES);
  scene().Put(1, MESH, mesh, MESH_TXTR_YRES);
  scene().PutArray(DT_TEXTURE, std::vector<float>{1, 0, 0, 1, 0, 0, 1, 1}, MESH, mesh, MESH_TXTR_DATA);
  scene().Accept("Textured quad");
  Send(IDM_LAUNCH_PERSP);
  const HWND window = drive::FindTopLevel("Perspective Window");
  ASSERT_TRUE(window);
  Perspect& view = *Perspect::Of(window);
  view.display.solid = true;
  view.SetupView(view.Frame());
  scene().RedrawAll();
  // RDW_UPDATENOW paints before the call returns, so the pixels read below come from the solid
  // display.
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  drive::Settle();
  drive::Screenshot(window, "perspect_texture");
  const auto colour = [&](const Vector& world) {
    const std::optional<MvPoint> at = view.ToWindow(world);
    EXPECT_TRUE(at);
    // A point that doesn't project gives black, which also fails the bright-channel checks.
    return at ? drive::PixelAt(window, {int(std::lround(at->x)), int(std::lround(at->y))}) : COLORREF(0);
  };
  // x = -10 gives u = 0.25 and x = 10 gives u = 0.75, the texel centres; the points also lie on
  // different triangles.
  const COLORREF left = colour({-10, 0, 5}), right = colour({10, 0, 5});
  EXPECT_GT(GetRValue(left), 200) << std::hex << left;
  EXPECT_LT(GetBValue(left), 60) << std::hex << left;
  EXPECT_GT(GetBValue(right), 200) << std::hex << right;
  EXPECT_LT(GetRValue(right), 60) << std::hex << right;
}

}  // namespace

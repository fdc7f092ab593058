#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>

#include "core/base/parallel.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/ids/mesh_pref_ids.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_cache.h"
#include "engine/mesh/mesh_edit.h"
#include "engine/mesh/mesh_geometry.h"
#include "engine/raster/mesh_render.h"
#include "engine/raster/persp_hit.h"
#include "engine/raster/projected_mesh.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/lens_types.h"
#include "support/core/damaged_files.h"
#include "support/core/scoped_pref.h"
#include "support/scene/test_scene.h"

namespace {

struct Raster : SceneTest {
  /// A shape whose base is centred at a point of the camera's coordinates, and whose top is turned to the camera.
  int Shape(MeshKind kind, const Vector& place, double size, PackedColor color) {
    const int mesh = NewShapeMesh(scene, kind);
    SetMeshScale(scene, mesh, {size, size, size});
    SetMeshTransform(scene, mesh, 0, scene.GetObjTransformValue(0, 0) * Transform::Translation(place));
    scene.Put(color, MESH, mesh, MESH_COLOR);
    return mesh;
  }

  ParallelServer server{4};
  Map3DShotView map{scene, 0, {160, 90}};
  FragBuffer buffer;
};

TEST_F(Raster, MappingsPutPointsWhereTheCameraSeesThem) {
  const Transform camera = scene.GetObjTransformValue(0, 0);
  Map3DCamView view(scene, -1, {10, 20}, {100, 50}, {2, 2});
  view.Setup(camera);
  const Vector topRight(std::tan(scene.GetObjFOV(0, 0) / 2),
                        std::tan(scene.GetObjFOV(0, 0) / 2) / scene.GetShotAspect(0), -1);
  EXPECT_EQ(view.Project(topRight * 7).Pixel(), (IPoint{210, 20}));
  EXPECT_EQ(view.ProjectDirection(topRight).Pixel(), (IPoint{210, 20}));
  EXPECT_FALSE(view.Project(-topRight).visible);

  scene.Put(1, SHOT, 0, SHOT_VRMODE);
  Map3DCamView panorama(scene, -1, {10, 20}, {100, 50}, {2, 2});
  panorama.Setup(camera);
  EXPECT_EQ(panorama.Project({1, 1, 0}).Pixel(), (IPoint{160, 45}));
  EXPECT_EQ(Map3DVpt({}, {1, 1}, 10, {100, 80}).Project({2, 3, 4}).Pixel(), (IPoint{60, 20}));
  // A viewport's pixel is zoom (X - pan) rounded, halves to even, plus half the size rounded down; so a half pixel
  // from an odd centre is not rounded up with it. By hand: 0.5 rounds to 0, 1.5 to 2, -0.5 to 0.
  const struct {
    MvPoint pan;
    double zoom;
    IPoint size;
    Vector point;
    IPoint pixel;
  } cases[] = {
      {{0, 0}, 1, {6, 10}, {0.5, -0.5, 0}, {3, 5}},  // centre (3, 5): 3 + 0, 5 + 0
      {{0, 0}, 1, {7, 11}, {1.5, 0.5, 0}, {5, 5}},   // centre (3, 5): 3 + 2, 5 + 0 (-0.5 rounds to 0)
      {{0.25, 0.25},
       2,
       {10, 6},
       {0.5, 1.0, 0},
       {5, 1}},  // centre (5, 3): 2 (0.25) = 0.5 -> 0, 2 (0.25 - 1) = -1.5 -> -2
  };
  for (const auto& c : cases)
    EXPECT_EQ(Map3DVpt({}, c.pan, c.zoom, c.size).Project(c.point).Pixel(), c.pixel) << c.size.x << " " << c.zoom;
}

// Each kind reports the image it maps into: the camera view its window placement, the shot view its own pixels and
// the zoom it was given (which its projections leave out), the normalised kind no pixels at all.
TEST_F(Raster, MappingsReportTheirImageZoomAndCamera) {
  const IPoint own{Shots(scene).GetShotImageSize(0).width, Shots(scene).GetShotImageSize(0).height};
  Map3DCamView view(scene, -1, {10, 20}, {100, 50}, {2, 3});
  view.Setup();
  EXPECT_EQ(std::tuple(view.ViewImageWidth(), view.ViewImageHeight(), view.ZoomX(), view.ZoomY(), view.OffsetX(),
                       view.OffsetY(), view.Camera(), view.Width(), view.Height()),
            std::tuple(100, 50, 2.0, 3.0, 10.0, 20.0, -1, 0, 0));
  EXPECT_EQ(view.NearClip(), NearClipDistance(scene, 0));

  Map3DShotView zoomed(scene, 0, 2.5), plain(scene, 0);
  zoomed.Setup();
  plain.Setup();
  EXPECT_EQ(std::tuple(zoomed.Width(), zoomed.Height(), zoomed.ViewImageWidth(), zoomed.ViewImageHeight()),
            std::tuple(own.x, own.y, own.x, own.y));
  EXPECT_EQ(std::tuple(zoomed.ZoomX(), zoomed.ZoomY(), zoomed.OffsetX(), zoomed.OffsetY(), zoomed.Camera()),
            std::tuple(2.5, 2.5, 0.0, 0.0, 0));
  const Vector ahead = TransformPoint({0.1, 0.05, -3}, scene.GetObjTransformValue(0, 0));
  EXPECT_EQ(zoomed.Project(ahead).Pixel(), plain.Project(ahead).Pixel());

  Map3DUV uv(scene, 0);
  uv.Setup();
  EXPECT_EQ(std::tuple(uv.NearClip(), uv.Camera(), uv.ViewImageWidth(), uv.ZoomX(), uv.OffsetX(), uv.Width()),
            std::tuple(1.0, -1, 0, 1.0, 0.0, 0));
  EXPECT_TRUE(uv.IsCameraMap() && uv.ProjectNormalized(ahead).visible);
  const Map3DVpt viewport({}, {0, 0}, 10, {100, 80});
  EXPECT_EQ(std::tuple(viewport.IsCameraMap(), viewport.Camera(), viewport.ViewImageWidth(), viewport.ZoomX(),
                       viewport.OffsetY()),
            std::tuple(false, -1, 0, 1.0, 0.0));
}

// The shot view clips at the world size of the object it was made for, a moving object's own rather than its
// camera's, and knows whether its shot is a panorama before it is set up.
TEST_F(Raster, ShotViewClipsAtItsObjectsSizeAndKnowsAPanoramaAtOnce) {
  const int object = scene.NewObject();
  scene.Put(0, OBJECT, object, OBJ_PARENT);
  scene.Put(10.0, OBJECT, 0, OBJ_WLDSZ);
  scene.Put(2.0, OBJECT, object, OBJ_WLDSZ);
  const ScopedPref relative(Pref::relNearClip, 0.25);
  Map3DShotView moving(scene, object), camera(scene, 0);
  moving.Setup();
  camera.Setup();
  EXPECT_EQ(moving.NearClip(), 0.5);
  EXPECT_EQ(camera.NearClip(), 2.5);
  Map3DCamView view(scene, object, {0, 0}, {100, 50}, {1, 1});
  view.Setup();
  EXPECT_EQ(view.NearClip(), 2.5);

  EXPECT_FALSE(Map3DShotView(scene, object).Is360());
  scene.Put(1, SHOT, 0, SHOT_VRMODE);
  EXPECT_TRUE(Map3DShotView(scene, object).Is360());
  EXPECT_TRUE((Map3DShotView{scene, 0, IPoint{160, 90}}.Is360()));
}

// A mapping tells its caller which camera it set up for; screen positions of the normalised kind, and a panorama
// after a lens on one mapping, are the program's own errors.
TEST_F(Raster, SetupNamesTheCameraAndMisusesAreFailedChecks) {
  const int object = scene.NewObject();
  scene.Put(0, OBJECT, object, OBJ_PARENT);
  int camera = object;
  Map3DCamView view(scene, -1, {0, 0}, {100, 50}, {1, 1});
  view.Setup({}, 0, camera);
  EXPECT_EQ(camera, 0);
  camera = Map3D::kOwnCamera;
  Map3DShotView(scene, object).Setup({}, 0, camera);
  EXPECT_EQ(camera, 0);

  const damage::ChecksThrow checks;
  Map3DUV uv(scene, 0);
  uv.Setup();
  IPoint pixel;
  for (const auto& misuse : std::vector<std::function<void()>>{[&] {
                                                                 uv.ToScreen({0, 0, -1}, pixel);
                                                               },
                                                               [&] {
                                                                 uv.DirToScreen({0, 0, -1}, pixel);
                                                               },
                                                               [&] {
                                                                 uv.CamToScreen({0, 0, -1}, pixel);
                                                               }})
    EXPECT_EQ(damage::FailedCheckText(misuse), "0");
  scene.Put(1, SHOT, 0, SHOT_VRMODE);
  EXPECT_EQ(damage::FailedCheckText([&] { view.Setup(); }), "!engin");
  Map3DCamView fresh(scene, -1, {0, 0}, {100, 50}, {1, 1});
  fresh.Setup();
  EXPECT_TRUE(fresh.Is360());
}

// A viewport's software wireframe shows the edited mesh's selected vertices as big dots; a camera's wireframe doesn't.
TEST_F(Raster, AViewportsSoftwareWireframeMarksTheEditedMeshsSelectedVertices) {
  const int mesh = NewMesh(scene);
  scene.PutList(std::vector<Vector>{{-2, -2, 0}, {2, -2, 0}, {0, 2, 0}}, MESH, mesh, MESH_VTX);
  scene.PutList(std::vector<Face>{{kAllEdges, {0, 1, 2}}}, MESH, mesh, MESH_FACE);
  scene.Put(true, MESH, mesh, MESH_BACKF);
  scene.Put(PackColor(0, 0, 255), MESH, mesh, MESH_COLOR);
  scene.SetMeshEdit(mesh);
  SetVtxSelect(scene, mesh, 2, true);
  // The apex lies at pixel (50, 20); the pixel above it is on no edge.
  Map3DVpt viewport({}, {0, 0}, 10, {100, 80});
  const uint32_t selected = PrefColor(UiColor::SelectedMesh) | kOpaqueBits;
  buffer.Clear(100, 80);
  RenderMeshVptWire(scene, mesh, 0, viewport, buffer);
  buffer.Render();
  EXPECT_EQ(buffer.Pixels()[19 * 100 + 50], selected);
  EXPECT_EQ(buffer.Pixels()[60 * 100 + 40], 0xFFFF0000);  // the bottom edge, in the mesh's colour
  // The viewport's pick finds the edge it drew, and nothing far from the box.
  ComputeVtxBounds(scene, mesh);
  EXPECT_TRUE(HitTestMeshVpt(scene, mesh, 0, {40, 60}, viewport));
  EXPECT_FALSE(HitTestMeshVpt(scene, mesh, 0, {3, 3}, viewport));
  buffer.Clear(100, 80);
  RenderMeshWire(scene, mesh, 0, viewport, buffer);
  buffer.Render();
  EXPECT_EQ(buffer.Pixels()[19 * 100 + 50], 0u);
  EXPECT_EQ(buffer.Pixels()[60 * 100 + 40], 0xFFFF0000);
}

// A viewport has no near plane and sees along parallel rays: a face is drawn when its winding in the view turns it to
// the viewer, the other way round with reversed normals, and always on a two-sided mesh.
TEST_F(Raster, AViewportDrawsTheFacesTurnedToItAndEveryVertexBehindItsEyeToo) {
  const int mesh = NewMesh(scene);
  // Far behind the viewport's plane: a camera's near plane would hide all of it.
  scene.PutList(std::vector<Vector>{{-2, -2, 500}, {2, -2, 500}, {0, 2, 500}}, MESH, mesh, MESH_VTX);
  Map3DVpt viewport({}, {0, 0}, 10, {100, 80});
  const struct {
    int corners[3];
    bool reversed, twoSided, drawn;
  } cases[] = {{{0, 1, 2}, false, false, true},
               {{0, 2, 1}, false, false, false},
               {{0, 1, 2}, true, false, false},
               {{0, 2, 1}, true, false, true},
               {{0, 2, 1}, false, true, true}};
  for (const auto& c : cases) {
    scene.PutList(std::vector<Face>{{kAllEdges, {c.corners[0], c.corners[1], c.corners[2]}}}, MESH, mesh, MESH_FACE);
    scene.Put(c.reversed, MESH, mesh, MESH_NORI);
    scene.Put(c.twoSided, MESH, mesh, MESH_BACKF);
    const ProjectedMesh seen(scene, mesh, 0, viewport);
    EXPECT_TRUE(std::ranges::all_of(seen.visible, [](uint8_t v) { return v != 0; }));
    EXPECT_EQ(seen.drawn[0] != 0, c.drawn) << c.corners[1] << c.reversed << c.twoSided;
    ComputeVtxBounds(scene, mesh);
    EXPECT_EQ(HitTestMeshVpt(scene, mesh, 0, {40, 60}, viewport), c.drawn) << c.corners[1] << c.reversed << c.twoSided;
  }
}

// Zoomed in on a large mesh, a viewport still draws and picks the edges whose corners lie far off the view, from
// single-precision positions and, for far-off models, double-precision ones.
TEST_F(Raster, AViewportCloseUpOnALargeMeshDrawsAndPicksItsEdges) {
  const int mesh = NewMesh(scene);
  // The bottom edge runs along the view's row 50 from 100000 pixels left of it to 100000 right.
  scene.PutList(std::vector<Vector>{{-1000, -0.1, 0}, {1000, -0.1, 0}, {0, 1000, 0}}, MESH, mesh, MESH_VTX);
  scene.PutList(std::vector<Face>{{kAllEdges, {0, 1, 2}}}, MESH, mesh, MESH_FACE);
  scene.Put(PackColor(0, 0, 255), MESH, mesh, MESH_COLOR);
  ComputeVtxBounds(scene, mesh);
  Map3DVpt viewport({}, {0, 0}, 100, {100, 80});
  for (const int doubles : {0, 1}) {
    const ScopedPref precision(Pref::citymodels, doubles);
    GMCache::DropAll(scene);
    buffer.Clear(100, 80);
    RenderMeshVptWire(scene, mesh, 0, viewport, buffer);
    buffer.Render();
    EXPECT_EQ(buffer.Pixels()[50 * 100 + 50], 0xFFFF0000) << doubles;
    EXPECT_TRUE(HitTestMeshVpt(scene, mesh, 0, {50, 50}, viewport)) << doubles;
    EXPECT_FALSE(HitTestMeshVpt(scene, mesh, 0, {50, 20}, viewport)) << doubles;
  }
}

// The pick's first test takes the whole pixels of the box's corners, widened by the pick tolerance (6 pixels at
// least): a click that near the box goes on to the edges, one as far right of it doesn't.
TEST_F(Raster, AViewportPickTestsClicksWithinTheToleranceOfTheRoundedBox) {
  const int mesh = NewMesh(scene);
  // The left edge lies at x = 50.4, drawn at 50; the right corner at 70.
  scene.PutList(std::vector<Vector>{{0.04, -1, 0}, {0.04, 1, 0}, {2, 0, 0}}, MESH, mesh, MESH_VTX);
  scene.PutList(std::vector<Face>{{kAllEdges, {0, 1, 2}}}, MESH, mesh, MESH_FACE);
  scene.Put(true, MESH, mesh, MESH_BACKF);
  ComputeVtxBounds(scene, mesh);
  Map3DVpt viewport({}, {0, 0}, 10, {100, 80});
  struct Case {
    int tolerance, x;
    bool hit;
  };
  const Case cases[] = {{8, 43, true},  {8, 42, true},  {8, 41, false},  {8, 77, true},  {8, 78, false},
                        {10, 41, true}, {10, 40, true}, {10, 39, false}, {10, 79, true}, {10, 80, false}};
  for (const Case& c : cases) {
    const ScopedPref tolerance(Pref::hitlineTOL, c.tolerance);
    EXPECT_EQ(HitTestMeshVpt(scene, mesh, 0, {c.x, 40}, viewport), c.hit) << c.tolerance << " " << c.x;
  }
}

// A mesh that is not animated is first tested against its stored box, as in a viewport: what lies outside that box
// is not picked, and a mesh whose stored box is empty is not picked at all.
TEST_F(Raster, ACameraViewPickTestsTheStoredBoxOfAMeshThatIsNotAnimated) {
  const int box = Shape(MeshKind::Box, {0, 0, -60}, 15, PackColor(0, 0, 255));
  scene.Put(1, MESH, box, MESH_SHOW);
  ASSERT_TRUE(HitTestMeshes(scene, 0, {80, 45}, map, MeshDisplay::Wire));
  const Vector low = scene.Get<Vector>(MESH, box, MESH_BBLO), high = scene.Get<Vector>(MESH, box, MESH_BBHI);
  scene.Put(Vector{high.x + 10, low.y, low.z}, MESH, box, MESH_BBLO);
  scene.Put(Vector{high.x + 11, high.y, high.z}, MESH, box, MESH_BBHI);
  EXPECT_FALSE(HitTestMeshes(scene, 0, {80, 45}, map, MeshDisplay::Wire));
  scene.Put(high, MESH, box, MESH_BBLO);
  scene.Put(low, MESH, box, MESH_BBHI);
  EXPECT_FALSE(HitTestMeshes(scene, 0, {80, 45}, map, MeshDisplay::Wire));
}

// A camera view picks only the meshes whose show setting is exactly 1; a viewport any that are shown at all.
TEST_F(Raster, ACameraViewPicksOnlyMeshesShownAsOne) {
  const int box = Shape(MeshKind::Box, {0, 0, -60}, 15, PackColor(0, 0, 255));
  const int triangle = NewMesh(scene);
  scene.PutList(std::vector<Vector>{{-2, -2, 0}, {2, -2, 0}, {0, 2, 0}}, MESH, triangle, MESH_VTX);
  scene.PutList(std::vector<Face>{{kAllEdges, {0, 1, 2}}}, MESH, triangle, MESH_FACE);
  SetMeshTransform(scene, triangle, 0, Transform::Translation({1000, 0, 0}));
  ComputeVtxBounds(scene, triangle);
  Map3DVpt viewport({}, {1000, 0}, 10, {100, 80});
  for (const int show : {0, 1, 2}) {
    scene.Put(show, MESH, box, MESH_SHOW);
    scene.Put(show, MESH, triangle, MESH_SHOW);
    EXPECT_EQ(HitTestMeshes(scene, 0, {80, 45}, map, MeshDisplay::Wire).has_value(), show == 1) << show;
    EXPECT_EQ(HitTestMeshes(scene, 0, {40, 60}, viewport, MeshDisplay::Wire, true),
              show != 0 ? std::optional(triangle) : std::nullopt)
        << show;
  }
}

TEST_F(Raster, WhatIsDrawnInFrontIsWhatAClickPicks) {
  Shape(MeshKind::Sphere, {4, 0, -60}, 18, PackColor(0, 255, 0));
  // It runs off the image, where its spans are clipped.
  const int plane = Shape(MeshKind::Plane, {0, 0, -47}, 200, PackColor(255, 0, 0));
  SetMeshTransform(scene, plane, 0, GetMeshTransform(scene, plane, 0) * RotationY(0.3));
  buffer.Clear(160, 90);
  for (const int mesh : {0, 1}) RenderMeshSolid(scene, mesh, 0, map, buffer);
  int green = 0, disagreements = 0;
  for (int y = 0; y < 90; y += 3) {
    for (int x = 0; x < 160; x += 3) {
      const uint32_t pixel = buffer.Pixels()[y * 160 + x];
      ASSERT_NE(pixel, 0u);
      green += PackedGreen(pixel) > 0;
      disagreements += HitTestMeshes(scene, 0, {x, y}, map, MeshDisplay::Solid) != (PackedGreen(pixel) ? 0 : 1);
    }
  }
  EXPECT_GT(green, 100);
  EXPECT_LT(disagreements, green / 10);
}

TEST_F(Raster, WiresAndOutlinesShowOnlyTheSideTurnedToTheEye) {
  const int box = Shape(MeshKind::Box, {0, 0, -60}, 15, PackColor(0, 0, 255));
  const ProjectedMesh seen(scene, box, 0, map);
  EXPECT_EQ(std::ranges::count(seen.drawn, 1), 8 * 4 * 2);
  EXPECT_EQ(seen.ComputeToonSegments().size(), 2u * 2 * (8 + 4));

  buffer.Clear(160, 90);
  RenderMeshWire(scene, box, 0, map, buffer);
  const auto [first, last] = buffer.DrawnBox();
  EXPECT_EQ(buffer.Pixels()[first.y * 160 + first.x], 0xFFFF0000);
  EXPECT_NEAR(first.x + last.x, 159, 1);
  EXPECT_TRUE(HitTestMeshes(scene, 0, {80, 45}, map, MeshDisplay::Wire));
  EXPECT_FALSE(HitTestMeshes(scene, 0, {80, 45}, map, MeshDisplay::Toon));
  EXPECT_TRUE(HitTestMeshes(scene, 0, {first.x - 2, 45}, map, MeshDisplay::Toon));
}

// The painter sorts faces by how far their centres lie from the eye: off the view's axis that is more than the depth.
TEST_F(Raster, AFacesEyeDistanceIsThatOfItsCameraSpaceCentre) {
  const Vector place{30, 0, -40};
  constexpr double kSize = 10;
  const int box = Shape(MeshKind::Box, place, kSize, PackColor(0, 0, 255));
  const ProjectedMesh seen(scene, box, 0, map);
  const std::span<const Vector> vertices = scene.List<Vector>(MESH, box, MESH_VTX);
  int checked = 0;
  for (int face = 0; face < int(seen.faces.size()); ++face) {
    if (!seen.drawn[face]) continue;
    const auto& v = seen.faces[face].v;
    const Vector centre = place + (vertices[v[0]] + vertices[v[1]] + vertices[v[2]]) * (kSize / 3);
    EXPECT_NEAR(seen.EyeDistance(face), Length(centre), 1e-4) << face;
    EXPECT_GT(seen.EyeDistance(face), std::abs(centre.z) + 5) << face;
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

// The vertices go through lanes of 64 at a time; their pairs line up with the screen places across the batches.
TEST_F(Raster, ProjectedVerticesArePackedAsFloatAndWholePixelPairs) {
  const int sphere = Shape(MeshKind::Sphere, {30, 0, -40}, 25, PackColor(0, 255, 0));
  const ProjectedMesh seen(scene, sphere, 0, map);
  ASSERT_GT(seen.screen.size(), 2u * 64);
  ASSERT_EQ(seen.points.size(), 2 * seen.screen.size());
  int shown = 0;
  for (size_t v = 0; v < seen.screen.size(); ++v) {
    const Vector3f at = seen.visible[v] ? seen.screen[v] : Vector3f{};
    EXPECT_EQ(seen.screen[v], at) << v;
    EXPECT_EQ(seen.points[2 * v], at.x) << v;
    EXPECT_EQ(seen.points[2 * v + 1], at.y) << v;
    EXPECT_EQ(seen.Pixel(int(v)), (IPoint{int(std::nearbyint(at.x)), int(std::nearbyint(at.y))})) << v;
    shown += seen.visible[v];
  }
  EXPECT_GT(shown, 64);
}

// Four workers split the vertices on whole blocks and agree with one. In a 360-degree shot no vertex is hidden, not
// even behind the camera.
TEST_F(Raster, VerticesProjectAlikeOnAnyWorkersAndA360ShotHidesNone) {
  const int sphere = Shape(MeshKind::Sphere, {30, 0, -40}, 25, PackColor(0, 255, 0));
  const ProjectedMesh spread(scene, sphere, 0, map);
  {
    const ParallelServer one(1);
    const ProjectedMesh alone(scene, sphere, 0, map);
    EXPECT_EQ(alone.screen, spread.screen);
    EXPECT_EQ(alone.visible, spread.visible);
  }
  const int behind = Shape(MeshKind::Sphere, {0, 0, 40}, 25, PackColor(0, 255, 0));
  EXPECT_FALSE(std::ranges::any_of(ProjectedMesh(scene, behind, 0, map).visible, [](uint8_t v) { return v != 0; }));
  scene.Put(1, SHOT, 0, SHOT_VRMODE);
  Map3DShotView panorama{scene, 0, {160, 90}};
  EXPECT_TRUE(std::ranges::all_of(ProjectedMesh(scene, behind, 0, panorama).visible, [](uint8_t v) { return v != 0; }));
}

TEST_F(Raster, FacesNamingVerticesTheMeshLacksAreNotDrawnNorHit) {
  const int box = Shape(MeshKind::Box, {0, 0, -60}, 15, PackColor(0, 0, 255));
  // As a damaged file or an older script could leave them, past the checks where faces come in.
  std::vector<Face> faces(scene.List<Face>(MESH, box, MESH_FACE).begin(), scene.List<Face>(MESH, box, MESH_FACE).end());
  for (const Face bad : {Face{7, {-6, 1, 2}}, Face{7, {0, 98, 2}}, Face{7, {0, 1, 2147483646}}}) faces.push_back(bad);
  scene.PutList(faces, MESH, box, MESH_FACE);
  const ProjectedMesh seen(scene, box, 0, map);
  EXPECT_EQ(std::ranges::count(seen.drawn, 1), 8 * 4 * 2);
  seen.ComputeToonSegments();
  for (const bool outlined : {false, true}) {
    buffer.Clear(160, 90);
    RenderMeshSolid(scene, box, 0, map, buffer, outlined);
  }
  buffer.Clear(160, 90);
  RenderMeshWire(scene, box, 0, map, buffer);
  RenderMeshDepth(scene, box, 0, map, buffer);
  for (const MeshDisplay display : {MeshDisplay::Wire, MeshDisplay::Toon})
    HitTestMeshes(scene, 0, {80, 45}, map, display);
  EXPECT_TRUE(HitTestMeshSolid(scene, box, 0, {80, 45}, map));
  // The perspective view's picking, culled and two-sided, by faces and by edges with the vertices.
  for (const bool twoSided : {false, true}) {
    scene.Put(twoSided, MESH, box, MESH_BACKF);
    for (const int mode : {kPerspHitFaces, kPerspHitDrawnEdges, kPerspHitAllEdges}) {
      PerspHit hit;
      EXPECT_TRUE(PerspHitMesh(scene, box, 0, map, mode, true, 1000, 1000, {80, 45}, hit)) << mode;
      EXPECT_LT(hit.index, hit.kind == 4 ? int(faces.size()) - 3 : int(seen.screen.size())) << mode;
    }
  }
}

// A mesh edge whose ends meet is tested at that point; a drawn line of no length never counts.
TEST_F(Raster, AMeshEdgeOfNoLengthIsHitAtItsPointButALineOfNoLengthNever) {
  const int box = Shape(MeshKind::Box, {0, 0, -60}, 15, PackColor(0, 0, 255));
  std::vector<Vector> vertices(scene.List<Vector>(MESH, box, MESH_VTX).begin(),
                               scene.List<Vector>(MESH, box, MESH_VTX).end());
  vertices[1] = vertices[0];
  scene.PutList(vertices, MESH, box, MESH_VTX);
  // Only the first edge, from vertex 0 to its double, is drawn.
  scene.PutList(std::vector<Face>{Face{1, {0, 1, 2}}}, MESH, box, MESH_FACE);
  scene.Put(true, MESH, box, MESH_BACKF);
  MvPoint at;
  {
    const ProjectedMesh seen(scene, box, 0, map);
    ASSERT_TRUE(seen.visible[0]);
    at = {seen.screen[0].x, seen.screen[0].y};
  }
  for (const auto& [offset, counts] : {std::pair{1.5, true}, {2.0, false}}) {
    PerspHit hit;
    EXPECT_EQ(PerspHitMesh(scene, box, 0, map, kPerspHitDrawnEdges, false, 0, 2, at + MvPoint{offset, 0}, hit), counts)
        << offset;
    EXPECT_EQ(hit.index, counts ? 0 : -1);
  }
  map.Setup();
  const Vector point{0, 0, -60};
  const MvPoint seenAt = map.Project(point).position;
  for (const auto& [end, counts] : {std::pair{point, false}, {Vector{1, 0, -60}, true}}) {
    PerspHit hit;
    const Vector ends[] = {point, end};
    EXPECT_EQ(PerspHitPrims(map, PrimMode::Lines, ends, 1, 0, 0, 0, 1, 2, seenAt, hit), counts);
  }
}

// A picked line counts only while both its ends lie within 30000 pixels of the window's origin, as a mesh's edges do.
// One unit is one pixel here, the origin at (50, 40): an end at x 29000 lies at pixel 29050, one at 40000 at 40050.
TEST_F(Raster, APickedLineWithAnEndFarOffTheWindowDoesNotCount) {
  const Map3DVpt viewport({}, {0, 0}, 1, {100, 80});
  const struct {
    Vector end;
    MvPoint mouse;
    bool counts;
  } cases[] = {
      {{29000, 0, 0}, {60, 40}, true},                                       // pixel 29050
      {{29960, 0, 0}, {60, 40}, false},                                      // pixel 30010
      {{40000, 0, 0}, {60, 40}, false},  {{0, -29000, 0}, {50, 50}, true},   // pixel y 29040
      {{0, -40000, 0}, {50, 50}, false}, {{-40000, 0, 0}, {40, 40}, false},  // pixel -39950
  };
  for (const auto& c : cases) {
    PerspHit hit;
    const Vector ends[] = {{0, 0, 0}, c.end};
    EXPECT_EQ(PerspHitPrims(viewport, PrimMode::Lines, ends, 1, 0, 0, 0, 1, 2, c.mouse, hit), c.counts)
        << c.end.x << ", " << c.end.y;
  }
}

TEST_F(Raster, ATransparentMeshIsLaidOverWhatLiesBehindItAndHidesNothingDrawnLater) {
  const int wall = Shape(MeshKind::Plane, {0, 0, -80}, 300, PackColor(0, 255, 0));
  const int glass = Shape(MeshKind::Plane, {0, 0, -40}, 300, PackColor(255, 0, 0));
  const int far = Shape(MeshKind::Sphere, {0, 0, -120}, 10, PackColor(0, 0, 255));
  buffer.Clear(160, 90);
  RenderMeshSolid(scene, wall, 0, map, buffer);
  RenderMeshSolid(scene, glass, 0, map, buffer, false, 128u << 24, true);
  const uint32_t mixed = buffer.Pixels()[45 * 160 + 80];
  EXPECT_EQ(mixed >> 24, 255u);
  EXPECT_GT(PackedRed(mixed), 40);
  EXPECT_GT(PackedGreen(mixed), 40);
  // Where nothing lay behind it the glass keeps its own opacity, for the footage to show through, even along the
  // edges between its faces, which both faces cover.
  buffer.Clear(160, 90);
  RenderMeshSolid(scene, glass, 0, map, buffer, false, 128u << 24, true);
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 160; ++x) ASSERT_EQ(buffer.Pixels()[y * 160 + x] >> 24, 128u) << x << ", " << y;
  // It left the depths alone: the sphere behind it is still drawn.
  RenderMeshSolid(scene, far, 0, map, buffer);
  EXPECT_GT(PackedBlue(buffer.Pixels()[45 * 160 + 80]), 200);
}

TEST_F(Raster, ATexturedMeshShowsItsTextureAndItsTransparentTexelsLeaveThePictureBehind) {
  const int plane = Shape(MeshKind::Plane, {0, 0, -40}, 300, PackColor(0, 0, 255));
  ASSERT_EQ(scene.CountOrZero(MESH, plane, MESH_TEXC), scene.Count(MESH, plane, MESH_VTX));
  // Red and opaque on the left half of the texture, green and transparent on the right.
  scene.Put(2, MESH, plane, MESH_TXTR_XRES);
  scene.Put(1, MESH, plane, MESH_TXTR_YRES);
  scene.PutArray(DT_TEXTURE, std::vector<float>{1, 0, 0, 1, 0, 1, 0, 0}, MESH, plane, MESH_TXTR_DATA);
  buffer.Clear(160, 90);
  RenderMeshSolid(scene, plane, 0, map, buffer);
  int red = 0, empty = 0, other = 0;
  for (const uint32_t pixel : buffer.Pixels()) {
    if (pixel == 0)
      ++empty;
    else if (pixel == (PackColor(255, 0, 0) | kOpaqueBits))
      ++red;
    else
      ++other;
  }
  EXPECT_GT(red, 160 * 90 / 4);
  EXPECT_GT(empty, 160 * 90 / 4);
  EXPECT_EQ(other, 0);
}

}  // namespace

TEST_F(Raster, AnAnamorphicLensHidesVerticesWhoseVerticalCentreLeavesThemInsideTheNearPlane) {
  scene.Put(5.0, SCENE, SCENE_PNEAR);
  scene.SetObjAnaDistKey(0, 0, -3);
  // Depth 6 is beyond the near plane at 5, but only 3 from the vertical centre; depth 10 is 7 from it.
  const int nearer = Shape(MeshKind::Plane, {0, 0, -6}, 0.5, PackColor(255, 0, 0));
  const int farther = Shape(MeshKind::Plane, {0, 0, -10}, 0.5, PackColor(255, 0, 0));
  EXPECT_EQ(std::ranges::count(ProjectedMesh(scene, nearer, 0, map).visible, 1), 0);
  const ProjectedMesh seen(scene, farther, 0, map);
  EXPECT_EQ(std::ranges::count(seen.visible, 1), std::ssize(seen.visible));

  // Worked by hand: the horizontal divides by the depth, the vertical by the depth less 3.
  const double focal = 1 / std::tan(scene.GetObjFOV(0, 0) / 2), aspect = scene.GetShotAspect(0);
  map.Setup(scene.GetObjTransformValue(0, 0));
  const Projected point = map.Project({1, 1, -10});
  EXPECT_NEAR(point.position.x, -0.5 + (focal / 10 + 1) * 80, 1e-9);
  EXPECT_NEAR(point.position.y, -0.5 + (1 - focal * aspect / 7) * 45, 1e-9);
}

// A lens that bends only by its quadratic term is applied inline, in single precision; it puts and hides the vertices
// as the lens evaluator does: beyond the fold of barrel distortion, behind the near plane and far off screen.
TEST_F(Raster, APlainLensProjectsVerticesAsTheLensEvaluatorDoes) {
  const LensParams plain;
  EXPECT_TRUE(IsPlainLens(plain));
  for (const auto& bend : std::initializer_list<std::function<void(LensParams&)>>{
           [](LensParams& l) { l.advLensType = kLensRadial4; }, [](LensParams& l) { l.cubic = 0.1; },
           [](LensParams& l) { l.quartic = 0.1; }, [](LensParams& l) { l.centerU = 0.01; },
           [](LensParams& l) { l.centerV = -0.01; }, [](LensParams& l) { l.eccentricity = 0.9; },
           [](LensParams& l) { l.squashSlope = 0.5; }}) {
    LensParams lens = plain;
    bend(lens);
    EXPECT_FALSE(IsPlainLens(lens));
  }

  scene.Put(2.0, SCENE, SCENE_PNEAR);
  scene.Put(kLensClassic, OBJECT, 0, OBJ_LENSTYPE);
  const int sphere = Shape(MeshKind::Sphere, {0, 0, -30}, 40, PackColor(0, 255, 0));
  const std::span<const Vector> positions = GMCache::GetMesh(scene, sphere, 0)->Positions();
  const auto agree = [&](const std::string& lens) {
    const ProjectedMesh seen(scene, sphere, 0, map);
    ASSERT_TRUE(map.PlainLens()) << lens;
    int shown = 0, hidden = 0;
    for (size_t v = 0; v < positions.size(); ++v) {
      const Projected expected = map.Project(positions[v]);
      const bool visible = expected.visible && map.BeyondNearClip(expected.depth) &&
                           std::abs(expected.position.x) <= 30000 && std::abs(expected.position.y) <= 30000;
      ASSERT_EQ(bool(seen.visible[v]), visible) << lens << v;
      (visible ? shown : hidden)++;
      if (!visible) continue;
      // Single precision: a few thousandths of a pixel near the image, relatively as little far off it.
      EXPECT_NEAR(seen.screen[v].x, expected.position.x, 2e-3 + 1e-6 * std::abs(expected.position.x)) << lens << v;
      EXPECT_NEAR(seen.screen[v].y, expected.position.y, 2e-3 + 1e-6 * std::abs(expected.position.y)) << lens << v;
      EXPECT_NEAR(seen.screen[v].z, expected.depth, 1e-4) << lens << v;
    }
    EXPECT_GT(shown, 0) << lens;
    EXPECT_GT(hidden, 0) << lens;
  };
  agree("undistorted, vertex ");
  scene.Put(-0.15, OBJECT, 0, OBJ_DISTORT);
  agree("barrel, vertex ");
  scene.Put(0.08, OBJECT, 0, OBJ_DISTORT);
  agree("pincushion, vertex ");
  scene.Put(-0.3, OBJECT, 0, OBJ_DISTORT);
  scene.Put(int(LENSCALC_ZOOM_AFFECTS), OBJECT, 0, OBJ_CALCLD);
  agree("barrel, radii over the focal factor, vertex ");
  scene.SetObjAnaDistKey(0, 0, -1);
  agree("anamorphic barrel, vertex ");

  scene.Put(0.05, OBJECT, 0, OBJ_CUBIC);
  map.Setup();
  EXPECT_FALSE(map.PlainLens());
}

TEST_F(Raster, FacesAreLitByTheLightsOnTheirSeenSideShared) {
  const int plane = Shape(MeshKind::Plane, {0, 0, -60}, 2, PackColor(200, 100, 0));
  const auto shades = [&] {
    const ProjectedMesh seen(scene, plane, 0, map);
    std::vector<PackedColor> drawn;
    const std::vector<PackedColor> colors = seen.ShadeFaces();
    for (size_t i = 0; i < colors.size(); ++i)
      if (seen.drawn[i]) drawn.push_back(colors[i]);
    return drawn;
  };
  // The plane's faces lie a little off the axis, so they turn from the lamps by a fraction of a degree.
  const auto near = [](PackedColor color, int red, int green) {
    return std::abs(PackedRed(color) - red) <= 1 && std::abs(PackedGreen(color) - green) <= 1 && !PackedBlue(color);
  };
  // Without lights, a lamp at the eye: a face looking straight at it takes the whole colour.
  for (const PackedColor color : shades()) EXPECT_PRED3(near, color, 200, 100);
  EXPECT_FALSE(shades().empty());
  // The float colours for OpenGL are the same shading, not rounded to bytes.
  {
    const ProjectedMesh seen(scene, plane, 0, map);
    const std::vector<PackedColor> bytes = seen.ShadeFaces();
    const std::vector<std::array<float, 4>> floats = seen.ShadeFacesFloat();
    bool unrounded = false;
    for (size_t i = 0; i < floats.size(); ++i) {
      if (!seen.drawn[i]) continue;
      EXPECT_NEAR(floats[i][0] * 255, PackedRed(bytes[i]), 0.5);
      EXPECT_NEAR(floats[i][1] * 255, PackedGreen(bytes[i]), 0.5);
      unrounded |= floats[i][0] * 255 != float(PackedRed(bytes[i]));
    }
    EXPECT_TRUE(unrounded);
  }

  // Of two lamps on either side of it, only the one before it lights it, at half.
  for (const double depth : {-50.0, -70.0}) {
    const int light = scene.NewLight();
    scene.Put(int(LITE_KIND_OMNI), LITE, light, LITE_KIND);
    scene.Put(1, LITE, light, LITE_SHOW);
    scene.Put(TransformPoint({0, 0, depth}, scene.GetObjTransformValue(0, 0)), LITE, light, LITE_POS);
    scene.Put(int(LITE_TIMODE_LOCK), LITE, light, LITE_TIMODE);
  }
  for (const PackedColor color : shades()) EXPECT_PRED3(near, color, 100, 50);

  // The other winding is the front: a one-sided mesh seen from behind draws nothing, a two-sided one is lit alike.
  scene.Put(1, MESH, plane, MESH_NORI);
  EXPECT_TRUE(shades().empty());
  scene.Put(1, MESH, plane, MESH_BACKF);
  for (const PackedColor color : shades()) EXPECT_PRED3(near, color, 100, 50);
  EXPECT_FALSE(shades().empty());
}

TEST_F(Raster, SpansClipToTheBufferAndShapesCoverTheirPixels) {
  const auto drawn = [&] {
    buffer.Render();
    return std::ranges::count_if(buffer.Pixels(), [](uint32_t pixel) { return pixel != 0; });
  };
  const FragPen pen{0xFF0000FF, FRAG_NORMAL, 0};
  buffer.Clear(16, 8);
  // From depth 0 at x -4 to 8 at x 4: clipped at 0, it keeps the depths of its own line.
  buffer.AddSpan(1, -4, 0, 4, 8, pen);
  buffer.AddSpan(2, 3, 5, 3, 2, pen);
  buffer.AddSpan(3, -9, 1, -1, 1, pen);
  buffer.AddSpan(-1, 0, 1, 4, 1, pen);
  EXPECT_EQ(drawn(), 6);
  EXPECT_FLOAT_EQ(buffer.DepthAt(0, 1), 4);
  EXPECT_FLOAT_EQ(buffer.DepthAt(4, 1), 8);
  EXPECT_FLOAT_EQ(buffer.DepthAt(3, 2), 2);

  struct Case {
    const char* what;
    std::function<void()> add;
    int pixels;
  };
  const Case cases[] = {
      {"a triangle on one row spans its outer corners",
       [&] {
         buffer.AddTriangle({2, 3, 1}, {9, 3, 1}, {5, 3, 1}, pen);
       },
       8},
      {"a point of size 2 is a plus",
       [&] {
         buffer.AddPoint({5, 5, 1}, 2, pen);
       },
       5},
      {"a point of size 1 is a pixel",
       [&] {
         buffer.AddPoint({5, 5, 1}, 1, pen);
       },
       1},
      {"a steep line has a pixel a row",
       [&] {
         buffer.AddLine({1, 0, 1}, {4, 7, 1}, pen);
       },
       8},
      {"a shallow line has a pixel a column",
       [&] {
         buffer.AddLine({0, 1, 1}, {15, 4, 1}, pen);
       },
       16},
      // Two halves of the rectangle 0..15 by 0..7 that share its diagonal leave no pixel out.
      {"triangles sharing an edge leave no gap",
       [&] {
         buffer.AddTriangle({0, 0, 1}, {15, 0, 1}, {15, 7, 1}, pen);
         buffer.AddTriangle({0, 0, 1}, {15, 7, 1}, {0, 7, 1}, pen);
       },
       16 * 8},
  };
  for (const Case& test : cases) {
    buffer.Clear(16, 8);
    test.add();
    EXPECT_EQ(drawn(), test.pixels) << test.what;
  }
}

TEST_F(Raster, SpansResolveByTheirModeAndTheFirstOfEqualDepthsKeepsThePixel) {
  buffer.Clear(4, 1);
  // Columns: 0 two equal normal spans; 1 depth only, then a not-farther span at that depth; 2 a not-farther span
  // behind what is there; 3 an overlay behind what is there. Workers resolve in order, each list as added. A process
  // allowed one processor has one worker, whose list then holds both equal spans.
  const int second = std::min(1, ParallelSlotCount() - 1);
  buffer.AddSpan(0, 0, 1, 0, 1, {1, FRAG_NORMAL, 0});
  buffer.AddSpan(0, 0, 1, 0, 1, {2, FRAG_NORMAL, second});
  buffer.AddSpan(0, 1, 1, 3, 1, {3, FRAG_ZONLY, 0});
  buffer.AddSpan(0, 1, 1, 1, 1, {4, FRAG_ZTEST, 0});
  buffer.AddSpan(0, 2, 2, 2, 2, {5, FRAG_ZTEST, 0});
  buffer.AddSpan(0, 3, 2, 3, 2, {6, FRAG_FILL, 0});
  buffer.Render();
  EXPECT_EQ(std::vector<uint32_t>(buffer.Pixels().begin(), buffer.Pixels().end()), (std::vector<uint32_t>{1, 4, 0, 6}));
  EXPECT_FLOAT_EQ(buffer.DepthAt(3, 0), 1);
}

TEST_F(Raster, InA360DegreeShotFilledFacesMaySpanMoreOfTheWidthThanWiresBeforeTheyAreTakenToWrap) {
  scene.Put(1, SHOT, 0, SHOT_VRMODE);
  const int mesh = NewMesh(scene);
  scene.Put(true, MESH, mesh, MESH_BACKF);
  SetMeshTransform(scene, mesh, 0, scene.GetObjTransformValue(0, 0));
  // Two corners at longitudes of -140 and +140 degrees lie 280/360 of the width apart: more than three quarters of
  // it, less than four fifths.
  const double side = 140 * kPi / 180;
  const std::vector<Vector> corners = {
      {-std::sin(side), 0, -std::cos(side)}, {0, 0.5, -1}, {std::sin(side), 0, -std::cos(side)}};
  scene.PutList(corners, MESH, mesh, MESH_VTX);
  scene.PutList(std::vector<Face>{{7, {0, 1, 2}}}, MESH, mesh, MESH_FACE);

  EXPECT_TRUE(ProjectedMesh(scene, mesh, 0, map, true).drawn[0]);
  EXPECT_FALSE(ProjectedMesh(scene, mesh, 0, map).drawn[0]);
  buffer.Clear(160, 90);
  RenderMeshSolid(scene, mesh, 0, map, buffer);
  EXPECT_GT(std::ranges::count_if(buffer.Pixels(), [](uint32_t pixel) { return pixel != 0; }), 100);
  buffer.Clear(160, 90);
  RenderMeshWire(scene, mesh, 0, map, buffer);
  EXPECT_EQ(std::ranges::count_if(buffer.Pixels(), [](uint32_t pixel) { return pixel != 0; }), 0);
}

namespace {

Projected Seen(double x, double y, double depth, bool visible = true) {
  Projected p;
  p.position = {x, y};
  p.depth = depth;
  p.inFront = p.visible = visible;
  return p;
}

}  // namespace

TEST(PickTriangle, TakesTheInterpolatedDepthInsideAndNeverADegenerateOrHiddenTriangle) {
  struct Case {
    const char* what;
    std::vector<Projected> seen;
    MvPoint mouse;
    double depth;  ///< the hit's depth, or 0 for no hit
  };
  const Case cases[] = {
      {"inside", {Seen(0, 0, 10), Seen(10, 0, 20), Seen(0, 10, 30)}, {2, 3}, 10 + 0.2 * 10 + 0.3 * 20},
      {"on an edge", {Seen(0, 0, 10), Seen(10, 0, 20), Seen(0, 10, 30)}, {5, 0}, 15},
      {"outside", {Seen(0, 0, 10), Seen(10, 0, 20), Seen(0, 10, 30)}, {6, 6}, 0},
      {"collinear corners", {Seen(0, 0, 10), Seen(5, 5, 20), Seen(10, 10, 30)}, {5, 5}, 0},
      {"a corner hidden", {Seen(0, 0, 10), Seen(10, 0, 20, false), Seen(0, 10, 30)}, {2, 3}, 0},
  };
  for (const Case& c : cases) {
    PerspHit hit;
    PickTriangle({c.seen, c.mouse, hit, 4, 7, 2, 0}, 0, 1, 2);
    EXPECT_EQ(hit.Hit(), c.depth != 0) << c.what;
    if (c.depth != 0) {
      EXPECT_NEAR(hit.depth, c.depth, 1e-9) << c.what;
      EXPECT_EQ(hit.item, 7) << c.what;
    }
  }
  // A later triangle takes the record only when strictly nearer; with ids the hit names its first corner's.
  const std::vector<Projected> two = {Seen(0, 0, 10), Seen(10, 0, 10), Seen(0, 10, 10), Seen(10, 10, 10)};
  const int ids[] = {40, 41, 42, 43};
  PerspHit hit;
  const PickContext context{two, {5, 5}, hit, 4, -999999, 0, 0, ids};
  PickTriangle(context, 0, 1, 2);
  PickTriangle(context, 3, 2, 1);
  EXPECT_EQ(hit.item, 40);
}

/*
 * Paints brush strokes into the alpha channel of a mesh's texture and checks single texels against
 * values worked out by hand. The fixture lays out an empty 41 by 41 texture, AddStroke appends to
 * the mesh's stroke lists, and then either the whole alpha is recomputed or just the last stroke
 * is painted. A stroke has to be appended before the call that paints it. A separate test covers
 * the curve that turns a deviation into alpha.
 */
#include "engine/texture/texture_alpha.h"

#include <gtest/gtest.h>

#include "engine/mesh/mesh_access.h"
#include "scene/items/attributes/mesh.h"
#include "support/scene/test_scene.h"

namespace {

constexpr int kSize = 41;

class TextureStrokes : public SceneTest {
 protected:
  TextureStrokes() : mesh(NewMesh(scene)) {
    scene.Put(kSize, MESH, mesh, MESH_TXTR_XRES);
    scene.Put(kSize, MESH, mesh, MESH_TXTR_YRES);
    scene.Put(0, MESH, mesh, MESH_TXTR_WANTALPHA);
    scene.PutArray(DT_TEXTURE, std::vector<float>(kSize * kSize * 4, 0.0f), MESH, mesh, MESH_TXTR_DATA);
    scene.PutArray(DT_ALPHAS, std::vector<float>(kSize * kSize, 0.0f), MESH, mesh, MESH_TXTR_ALPHA);
  }

  /// Texel positions, in 0 .. kSize - 1.
  void AddStroke(float strength, float hardness, int kind, std::vector<MvPoint> texels, float radius = 10) {
    StrokeHeader header;
    header.density = strength, header.size = radius / kSize, header.sharpness = hardness;
    // The start index is the number of points stored so far, so it has to be read before this
    // stroke's points are appended. It is 0 while the list does not exist yet.
    header.start = scene.CountOrZero(MESH, mesh, MESH_STROKEPOS), header.count = int(texels.size());
    header.keyType = kind;
    if (!scene.Has(MESH, mesh, MESH_STROKEHDR)) {
      scene.NewList(StrokeHeader{}, MESH, mesh, MESH_STROKEHDR);
      scene.NewList(MvPoint{}, MESH, mesh, MESH_STROKEPOS);
    }
    scene.Append(header, MESH, mesh, MESH_STROKEHDR);
    for (const MvPoint& p : texels)
      scene.Append(MvPoint{p.x / (kSize - 1), p.y / (kSize - 1)}, MESH, mesh, MESH_STROKEPOS);
  }

  float Alpha(int i, int j) const {
    return scene.Array<float>(DT_TEXTURE, MESH, mesh, MESH_TXTR_DATA)[(j * kSize + i) * 4 + 3];
  }

  int mesh;
};

TEST_F(TextureStrokes, ABrushFallsOffPastItsHardnessAndAClosedStrokeFillsItsInside) {
  AddStroke(1, 0.5f, KEY_LINEAR, {{20, 20}});
  ASSERT_TRUE(UpdateTextureAlpha(scene, mesh));
  EXPECT_FLOAT_EQ(Alpha(20, 20), 1);
  EXPECT_NEAR(Alpha(27, 20), 0.6, 1e-6);  // q = 0.7: m = 0.3 / 0.5
  EXPECT_FLOAT_EQ(Alpha(32, 20), 0);

  // A closed ring 30 texels wide, painted with a brush of radius 2.
  AddStroke(1, 1, KEY_LINEAR, {{5, 5}, {35, 5}, {35, 35}, {5, 35}, {5, 5}}, 2);
  // Texel (12, 28) lies 7 texels from the nearest side of the ring, past the brush radius of 2,
  // and about 11.3 from the first brush's centre, past its radius of 10, so only the fill can make
  // it opaque.
  ASSERT_TRUE(PaintLastTextureStroke(scene, mesh));
  EXPECT_FLOAT_EQ(Alpha(12, 28), 1) << "inside, far from the outline";
  EXPECT_FLOAT_EQ(Alpha(4, 20), 1) << "within the radius of the outline";
  EXPECT_FLOAT_EQ(Alpha(2, 20), 0) << "outside the ring and beyond the brush";

  // A negative stroke takes alpha away again; recomputing gives the same as painting stroke by stroke.
  AddStroke(-1, 1, KEY_LINEAR, {{20, 20}});
  ASSERT_TRUE(PaintLastTextureStroke(scene, mesh));
  // This has to be a copy, because the recomputation below writes to the same array.
  const std::vector<float> painted(scene.Array<float>(DT_TEXTURE, MESH, mesh, MESH_TXTR_DATA).begin(),
                                   scene.Array<float>(DT_TEXTURE, MESH, mesh, MESH_TXTR_DATA).end());
  EXPECT_FLOAT_EQ(Alpha(20, 20), 0);
  ASSERT_TRUE(UpdateTextureAlpha(scene, mesh));
  const std::span<const float> recomputed = scene.Array<float>(DT_TEXTURE, MESH, mesh, MESH_TXTR_DATA);
  EXPECT_TRUE(std::equal(painted.begin(), painted.end(), recomputed.begin(), recomputed.end()));
}

TEST_F(TextureStrokes, ATextureOfAnotherSizeIsNotRepainted) {
  scene.Put(20, MESH, mesh, MESH_TXTR_XRES);
  EXPECT_FALSE(UpdateTextureAlpha(scene, mesh));
  EXPECT_FALSE(PaintLastTextureStroke(scene, mesh));
}

TEST(TextureAlphaCurve, DeviationBelowLowIsOpaqueAndAboveHighTransparent) {
  EXPECT_EQ(ShapeTextureAlpha(0.01f, 0.02, 1, 0.1), 1);
  EXPECT_EQ(ShapeTextureAlpha(0.2f, 0.02, 1, 0.1), 0);
  // (0.06 - 0.02) / (0.1 - 0.02) is 0.5, and 1 - 0.5 * 0.5 is 0.75: the third argument acts as an
  // exponent.
  EXPECT_NEAR(ShapeTextureAlpha(0.06f, 0.02, 2, 0.1), 0.75, 1e-6);
}

}  // namespace

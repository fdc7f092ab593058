// Which of a view's mesh buffers a drop lets go of. Records that never had an OpenGL name release without a context.
#include <gtest/gtest.h>

#include <memory>

#include "ui/gl/gl_mesh_buffers.h"
#include "ui/gl/gl_shadows.h"
#include "ui/gl/mesh_texture.h"

namespace {

// One mesh's drop leaves the other meshes' buffers and textures and the shadow maps. A mesh added since the view last
// drew, which has no slot yet, drops every mesh's buffer but no texture and no shadow map; -1 drops everything.
TEST(GMCacheDropVBOs, AMeshDropsItsOwnBuffersAloneAndMinusOneDropsAll) {
  MeshBuffers view;
  const auto fill = [&] {
    view.meshVBOs.clear();
    for (int mesh = 0; mesh < 2; ++mesh) view.meshVBOs.push_back(std::make_unique<GMCacheVBO>());
  };
  fill();
  for (int mesh = 0; mesh < 2; ++mesh) view.meshTextures.push_back(std::make_unique<MeshTexture>());
  view.shadowMaps = std::make_shared<ShadowMaps>();

  GMCache::DropVBOs(view, 1);
  ASSERT_EQ(view.meshVBOs.size(), 2u);
  EXPECT_TRUE(view.meshVBOs[0] && view.meshTextures[0]);
  EXPECT_FALSE(view.meshVBOs[1] || view.meshTextures[1]);
  EXPECT_TRUE(view.shadowMaps);

  fill();
  GMCache::DropVBOs(view, 5);
  EXPECT_TRUE(view.meshVBOs.empty());
  ASSERT_EQ(view.meshTextures.size(), 2u);
  EXPECT_TRUE(view.meshTextures[0]);
  EXPECT_TRUE(view.shadowMaps);

  fill();
  GMCache::DropVBOs(view, -1);
  EXPECT_TRUE(view.meshVBOs.empty() && view.meshTextures.empty());
  EXPECT_FALSE(view.shadowMaps);
}

}  // namespace

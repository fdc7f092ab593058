#include "engine/texture/shadow_texture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <new>

#include "engine/interchange/point_cache.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_geometry.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/mesh.h"
#include "scene/project/project_hooks.h"
#include "support/core/damaged_files.h"
#include "support/core/test_folders.h"
#include "support/scene/test_scene.h"

namespace {

constexpr uint32_t kShade = 0x00402010;

class ShadowTexture : public SceneTest {
 protected:
  int Quad(double z, double half, bool casts) {
    MeshGeometry geometry;
    geometry.vertices = {{-half, -half, z}, {half, -half, z}, {half, half, z}, {-half, half, z}};
    geometry.faces = {{kAllEdges, {0, 1, 2}}, {kAllEdges, {0, 2, 3}}};
    const int mesh = NewMesh(scene);
    SetMeshGeometry(scene, mesh, geometry);
    scene.Put(casts ? 2 : 0, MESH, mesh, MESH_SHADOW);
    return mesh;
  }
  /// A light of `kind` at `at`, locked in place.
  int Light(int kind, const Vector& at) {
    const int light = scene.NewLight();
    scene.Put(kind, LITE, light, LITE_KIND);
    scene.Put(LITE_TIMODE_LOCK, LITE, light, LITE_TIMODE);
    scene.Put(at, LITE, light, LITE_POS);
    return light;
  }
  using UsageRecords = std::vector<std::pair<std::string, ProjectHooks::Properties>>;
  /// The shadow texture of `size` texels across, with the usage records written while it was made.
  ShadowTextureResult CreateRecorded(int light, int ground, int size, UsageRecords& records) {
    GetProjectHooks().writeUsageRecord = [&](const std::string& name, const ProjectHooks::Properties& properties) {
      records.emplace_back(name, properties);
    };
    const ShadowTextureResult made = CreateShadowTexture(scene, light, ground, 0, size, kShade);
    GetProjectHooks().writeUsageRecord = nullptr;
    return made;
  }
  /// The texel that a point of the ground shows, from the ground's corners' coordinates (the projection is affine).
  uint32_t TexelAt(int ground, double x, double y) {
    const std::span<const MvPoint> uv = scene.List<MvPoint>(MESH, ground, MESH_TEXC);
    const double fx = (x + 5) / 10, fy = (y + 5) / 10;
    const MvPoint at = uv[0] + (uv[1] - uv[0]) * fx + (uv[3] - uv[0]) * fy;
    const int width = scene.Get<int>(MESH, ground, MESH_TXTR_XRES),
              height = scene.Get<int>(MESH, ground, MESH_TXTR_YRES);
    const std::span<const uint32_t> texels = scene.Array<uint32_t>(DT_TEXTURE, MESH, ground, MESH_TXTR_COMPACT);
    const int i = std::clamp(int(at.x * width), 0, width - 1), j = std::clamp(int(at.y * height), 0, height - 1);
    return texels[size_t(j) * width + i];
  }
};

TEST_F(ShadowTexture, AFarLightCastsACastersShadowOntoTheReceiversTexture) {
  const int ground = Quad(0, 5, false);
  Quad(2, 1, true);
  const int light = Light(LITE_KIND_DIRECTIONAL, Vector(2, 1, 10));

  UsageRecords records;
  const ShadowTextureResult made = CreateRecorded(light, ground, 64, records);
  ASSERT_TRUE(made.made);
  EXPECT_EQ(made.casters, 1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].first, "ShadowMap");
  ASSERT_EQ(records[0].second.size(), 5u);
  EXPECT_EQ(records[0].second[2], (std::pair<std::string, std::string>("FarLight", "yes")));
  EXPECT_EQ(records[0].second[3], (std::pair<std::string, std::string>("ShadowCasters", "1")));
  EXPECT_EQ(std::min(made.width, made.height), 64);
  EXPECT_EQ(made.width % 4 + made.height % 4, 0);
  EXPECT_EQ(scene.Array<uint32_t>(DT_TEXTURE, MESH, ground, MESH_TXTR_COMPACT).size(),
            size_t(made.width) * made.height);
  // The caster's centre falls along the light's direction, away from the light.
  const Vector away = Vector(2, 1, 10) * (-1 / Length(Vector(2, 1, 10)));
  const Vector shadow = Vector(0, 0, 2) + away * (2 / -away.z);
  EXPECT_EQ(TexelAt(ground, shadow.x, shadow.y), kShade | 0xFF000000u);
  EXPECT_EQ(TexelAt(ground, -4, 4), 0u);
  EXPECT_EQ(TexelAt(ground, 0, 0) == 0u, Length(MvPoint{shadow.x, shadow.y}) > 1.5);
}

TEST_F(ShadowTexture, ACasterMovedByItsVertexCacheShadowsWhereItStandsAtTheFrame) {
  TempFolder folder;
  const int ground = Quad(0, 5, false);
  const int caster = Quad(2, 1, true);
  const std::vector<Vector> stored(scene.List<Vector>(MESH, caster, MESH_VTX).begin(),
                                   scene.List<Vector>(MESH, caster, MESH_VTX).end());
  const std::string path = folder.File("moved.pc2");
  ASSERT_EQ(WritePc2Cache(path, 0, 1,
                          [&](int) {
                            std::vector<Vector> moved = stored;
                            for (Vector& p : moved) p.x += 3;
                            return moved;
                          }),
            CacheWrite::kWritten);
  scene.PutS(path, MESH, caster, MESH_VTXCACHE_FILE);
  scene.Put(0, MESH, caster, MESH_VTXCACHE_AXES);  // the file is Z-up, as the scene
  const int light = Light(LITE_KIND_DIRECTIONAL, Vector(0, 0, 10));
  ASSERT_TRUE(CreateShadowTexture(scene, light, ground, 0, 64, kShade).made);
  EXPECT_EQ(TexelAt(ground, 3, 0), kShade | 0xFF000000u);
  EXPECT_EQ(TexelAt(ground, 0, 0), 0u) << "nothing stands over the middle at this frame";
}

TEST_F(ShadowTexture, APointLightShadowsWhatLiesBetweenButNotWhatLiesBeyond) {
  const int ground = Quad(0, 5, false);
  Quad(-2, 1, true);
  const int light = Light(LITE_KIND_OMNI, Vector(0.5, 0.2, 8));
  const ShadowTextureResult made = CreateShadowTexture(scene, light, ground, 0, 32, kShade);
  ASSERT_TRUE(made.made);
  for (const uint32_t texel : scene.Array<uint32_t>(DT_TEXTURE, MESH, ground, MESH_TXTR_COMPACT)) ASSERT_EQ(texel, 0u);

  // Raised between them, it shadows the ground around where the ray through its centre lands.
  scene.Put(0, MESH, 1, MESH_SHOW);
  Quad(2, 1, true);
  ASSERT_TRUE(CreateShadowTexture(scene, light, ground, 0, 32, kShade).made);
  const Vector l(0.5, 0.2, 8), c(0, 0, 2);
  const Vector landed = l + (c - l) * (8.0 / 6);
  EXPECT_EQ(TexelAt(ground, landed.x, landed.y), kShade | 0xFF000000u);
  EXPECT_EQ(TexelAt(ground, 4, -4), 0u);
}

// A shadow map bigger than a texture can be writes nothing and says why, in the usage record too.
TEST_F(ShadowTexture, AMapTooBigToMakeIsReportedAndWritesNothing) {
  const int ground = Quad(0, 5, false);
  Quad(2, 1, true);
  const int light = Light(LITE_KIND_DIRECTIONAL, Vector(2, 1, 10));
  UsageRecords records;
  const ShadowTextureResult made = CreateRecorded(light, ground, 40000, records);
  EXPECT_FALSE(made.made);
  EXPECT_EQ(scene.CountOrZero(MESH, ground, MESH_TXTR_COMPACT), 0);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].first, "CreateShadowTexture");
  ASSERT_EQ(records[0].second.size(), 1u);
  EXPECT_EQ(records[0].second[0].first, "Error");
  const std::string& message = records[0].second[0].second;
  EXPECT_EQ(message.rfind("CreateShadowTexture: could not create ", 0), 0u) << message;
  EXPECT_NE(message.find(" x "), std::string::npos) << message;
  EXPECT_EQ(message.substr(message.size() - 11), " shadowmap.") << message;
}

// A picture that the memory can't hold is refused before the allocation retry is asked, which would end the run.
TEST_F(ShadowTexture, AMapTheMemoryCannotHoldIsRefusedWithoutTheAllocationRetry) {
  if (!damage::CanLimitMemory()) GTEST_SKIP() << "the address space can't be limited here";
  const int ground = Quad(0, 5, false);
  Quad(2, 1, true);
  const int light = Light(LITE_KIND_DIRECTIONAL, Vector(2, 1, 10));
  const auto make = [&] {
    std::set_new_handler([] { _exit(3); });
    if (CreateShadowTexture(scene, light, ground, 0, 8000, kShade).made) _exit(4);
  };
  // 8000 pixels square in 32-bit blocks need far more than 64 MB.
  EXPECT_EQ(damage::ReadWithinMemory(64 << 20, make), damage::Ending::Returned);
}

// A light straight overhead, the commonest set-up, shadows the ground right under the caster.
TEST_F(ShadowTexture, ALightStraightAboveShadowsTheGroundUnderTheCaster) {
  const int ground = Quad(0, 5, false);
  Quad(2, 1, true);
  for (const int kind : {LITE_KIND_DIRECTIONAL, LITE_KIND_OMNI}) {
    SCOPED_TRACE(kind);
    const int light = Light(kind, Vector(0, 0, 10));
    ASSERT_TRUE(CreateShadowTexture(scene, light, ground, 0, 64, kShade).made);
    EXPECT_EQ(TexelAt(ground, 0, 0), kShade | 0xFF000000u);
    EXPECT_EQ(TexelAt(ground, 0.5, -0.5), kShade | 0xFF000000u);
    EXPECT_EQ(TexelAt(ground, 4, 4), 0u);
    // Overhead a far light's z axis points down and its x along world -x, a point light's z up and its x along
    // world x, both with y along world y. A far light's picture runs against its x and y, a point light's along them;
    // the stored rows go up the picture, and v with them.
    const MvPoint corner = scene.List<MvPoint>(MESH, ground, MESH_TEXC)[1];  // at (5, -5)
    EXPECT_GT(corner.x, 0.5);
    EXPECT_EQ(corner.y > 0.5, kind == LITE_KIND_DIRECTIONAL);
  }
}

}  // namespace

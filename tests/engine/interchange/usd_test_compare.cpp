/*
 * Compares USD layers and imported scenes for the tests, and builds small inputs for them. A layer
 * comparison goes from the layer metadata to the pseudo-root, then prim by prim down to properties
 * and values, and lengthens the `where` text on the way so that a failure names its spot. Scenes
 * are first flattened into a list of names and a list of numbers, which are then compared in
 * order. GoogleTest's ASSERT macros leave just the function they stand in, so after a mismatch in
 * one value the callers go on with its siblings.
 */
#include "usd_test_compare.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/base/paths.h"
#include "engine/interchange/usd_point_cache.h"
#include "engine/interchange/usd_scene_import.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_geometry.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"

// String and Token are interchangeable because the test crate writer stores metadata strings other
// than documentation and comments as tokens. Kinds outside the two groups below have to match
// exactly.
void ExpectSameValue(const UsdValue& a, const UsdValue& b, const std::string& where) {
  using K = UsdValue::Kind;
  const auto text = [](K k) { return k == K::String || k == K::Token; };
  const auto numeric = [](K k) { return k == K::Number || k == K::Bool; };
  // The tolerance is absolute up to 1 and relative above it: 0.5 may be off by 0.000001, 2000 by
  // 0.002.
  if (numeric(a.kind) && numeric(b.kind)) {
    // Single-precision values come back as the nearest float.
    EXPECT_NEAR(a.number, b.number, 1e-6 * std::max(1.0, std::abs(a.number))) << where;
    return;
  }
  if (text(a.kind) && text(b.kind)) {
    EXPECT_EQ(a.text, b.text) << where;
    return;
  }
  ASSERT_EQ(int(a.kind), int(b.kind)) << where;
  EXPECT_EQ(a.text, b.text) << where;
  // This has to be fatal, since the loop indexes b.items by the size of a.items.
  ASSERT_EQ(a.items.size(), b.items.size()) << where;
  for (size_t i = 0; i < a.items.size(); ++i)
    ExpectSameValue(a.items[i], b.items[i], where + "[" + std::to_string(i) + "]");
  // Equal sizes and every key of a found in b together make the key sets equal, so no pass in the
  // other direction is needed.
  ASSERT_EQ(a.entries.size(), b.entries.size()) << where;
  for (const auto& [key, value] : a.entries) {
    ASSERT_TRUE(b.entries.contains(key)) << where << key;
    ExpectSameValue(value, b.entries.at(key), where + "." + key);
  }
}

void ExpectSameMetadata(const std::map<std::string, UsdValue>& a, const std::map<std::string, UsdValue>& b,
                        const std::string& where) {
  ASSERT_EQ(a.size(), b.size()) << where;
  for (const auto& [key, value] : a) {
    ASSERT_TRUE(b.contains(key)) << where << " " << key;
    ExpectSameValue(value, b.at(key), where + " " + key);
  }
}

void ExpectSamePrim(const UsdPrim& a, const UsdPrim& b, const std::string& where) {
  EXPECT_EQ(a.name, b.name) << where;
  EXPECT_EQ(a.typeName, b.typeName) << where;
  EXPECT_EQ(a.specifier, b.specifier) << where;
  ExpectSameMetadata(a.metadata, b.metadata, where);
  // Readers may list properties in another order, and leave out those that declare a type and hold nothing.
  const auto holding = [](const UsdPrim& prim) {
    // The pointers lead into prim.properties and hold as long as the prim is not changed. A
    // relationship stays in the list even without targets, while an attribute without a value,
    // samples or connections drops out.
    std::vector<const UsdProperty*> out;
    for (const UsdProperty& p : prim.properties) {
      if (p.defaultValue || !p.timeSamples.empty() || !p.targets.empty() || p.IsRelationship()) out.push_back(&p);
    }
    return out;
  };
  ASSERT_EQ(holding(a).size(), holding(b).size()) << where;
  for (const UsdProperty* held : holding(a)) {
    const UsdProperty& p = *held;
    const std::string at = where + "." + p.name;
    // The lookup goes by name over all properties of b, so order does not matter. A null result
    // must end the function, because the next line dereferences it.
    ASSERT_NE(b.Property(p.name), nullptr) << at;
    const UsdProperty& q = *b.Property(p.name);
    EXPECT_EQ(p.typeName, q.typeName) << at;
    EXPECT_EQ(p.custom, q.custom) << at;
    EXPECT_EQ(p.uniform, q.uniform) << at;
    EXPECT_EQ(p.targets, q.targets) << at;
    ASSERT_EQ(p.defaultValue.has_value(), q.defaultValue.has_value()) << at;
    if (p.defaultValue) ExpectSameValue(*p.defaultValue, *q.defaultValue, at);
    ASSERT_EQ(p.timeSamples.size(), q.timeSamples.size()) << at;
    for (const auto& [time, value] : p.timeSamples) {
      // Sample times have to match as exact doubles; the tolerance applies to the values under
      // them.
      ASSERT_TRUE(q.timeSamples.contains(time)) << at << time;
      ExpectSameValue(value, q.timeSamples.at(time), at + "@" + std::to_string(time));
    }
    ExpectSameMetadata(p.metadata, q.metadata, at);
  }
  // Children are paired by position, unlike properties, so a changed order shows up as differing
  // names in the nested calls.
  ASSERT_EQ(a.children.size(), b.children.size()) << where;
  for (size_t i = 0; i < a.children.size(); ++i)
    ExpectSamePrim(*a.children[i], *b.children[i], where + "/" + a.children[i]->name);
}

// The identifiers of the two layers are left out, which lets a text layer match its crate twin.
void ExpectSameLayer(const UsdLayer& a, const UsdLayer& b, const std::string& where) {
  ExpectSameMetadata(a.metadata, b.metadata, where);
  ExpectSamePrim(a.pseudoRoot, b.pseudoRoot, where);
}

// The order of the numbers is the contract between two summaries: objects first, frame by frame,
// then meshes. A camera whose shot runs from 1 to 10 adds 10 times 13 numbers, twelve for the
// transform and one for the field of view.
ImportSummary Summarize(MrvI& scene) {
  ImportSummary summary;
  for (int object = 0; object < scene.Count(OBJECT); ++object) {
    summary.names.push_back(scene.GetObjName(object) + (scene.IsCamera(object) ? " camera" : " object") + " parent " +
                            std::to_string(scene.GetGeoParent(object)));
    const int shot = scene.GetObjShot(object);
    // The end frame is included, so a shot with equal start and end still gives one frame.
    for (int frame = scene.Get<int>(SHOT, shot, SHOT_START); frame <= scene.Get<int>(SHOT, shot, SHOT_END); ++frame) {
      Transform xf;
      scene.GetObjSeedTransform(object, frame, xf);
      for (int r = 0; r < 4; ++r) summary.numbers.insert(summary.numbers.end(), {xf[r].x, xf[r].y, xf[r].z});
      if (scene.IsCamera(object)) summary.numbers.push_back(scene.GetObjSeedFOV(object, frame));
    }
  }
  for (int mesh = 0; mesh < scene.Count(MESH); ++mesh) {
    const MeshGeometry geometry = GetMeshGeometry(scene, mesh);
    // Just the name part of the cache path goes in, so imports whose caches lie in different
    // folders can still compare equal.
    summary.names.push_back(scene.GetS(MESH, mesh, MESH_NAME) + " host " +
                            std::to_string(scene.Get<int>(MESH, mesh, MESH_PARENT)) + " cache " +
                            SplitPath(scene.GetS(MESH, mesh, MESH_VTXCACHE_FILE)).name);
    // Faces enter by count alone, while vertices and texture coordinates enter with their values.
    summary.numbers.push_back(double(geometry.faces.size()));
    for (const Vector& v : geometry.vertices) summary.numbers.insert(summary.numbers.end(), {v.x, v.y, v.z});
    for (const MvPoint& uv : geometry.texCos) summary.numbers.insert(summary.numbers.end(), {uv.x, uv.y});
  }
  return summary;
}

void ExpectSameImport(const ImportSummary& a, const ImportSummary& b, const std::string& where) {
  EXPECT_EQ(a.names, b.names) << where;
  // The sizes are checked fatally before the lists are indexed in step; differing names above do
  // not stop the comparison of the numbers.
  ASSERT_EQ(a.numbers.size(), b.numbers.size()) << where;
  for (size_t i = 0; i < a.numbers.size(); ++i)
    EXPECT_NEAR(a.numbers[i], b.numbers[i], 1e-6 * std::max(1.0, std::abs(a.numbers[i]))) << where << " number " << i;
  // Two imports that made nothing would match in everything above, so an empty result is a failure
  // of its own.
  EXPECT_FALSE(a.names.empty()) << where;
}

ImportSummary ImportIntoNewScene(const std::string& path, const std::string& options) {
  MrvI scene;
  NewScene(scene);
  scene.Begin();
  // GoogleTest's fatal macros need a function that returns void, so a failed import is recorded
  // here and the summary is still taken, before Cancel.
  EXPECT_EQ(USDImport(scene, path, options), 1) << path;
  ImportSummary summary = Summarize(scene);
  scene.Cancel();
  return summary;
}

bool WriteThreePointCache(const std::string& path, int endFrame, std::string& error) {
  USDPointCacheParams params;
  params.primName = "blob";
  params.documentation = "three points";
  params.startFrame = 1;
  params.endFrame = endFrame;
  params.writeNormals = true;
  // The frame callback fills both vectors anew on each call, and has to allow for a null
  // `normals`.
  const auto frame = [](int f, std::vector<Vector3f>& points, std::vector<Vector3f>* normals) {
    points = {{0.125f * f, 1.5f, -2.25f}, {3, 1e-7f, 4}, {-1, -1, float(f)}};
    if (normals) *normals = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}};
  };
  return WriteUSDPointCache(path, params, frame, error);
}

std::string StoredZipForTest(const std::vector<std::pair<std::string, std::string>>& members) {
  // Writes the low `bytes` bytes of v, lowest first: le(20, 2) gives 0x14 0x00.
  const auto le = [](uint32_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += char(v >> (8 * i) & 0xFF);
    return out;
  };
  const auto crc32 = [](const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
      // Without the cast a char above 0x7F could be sign-extended and flip the upper bits of the
      // checksum.
      crc ^= static_cast<unsigned char>(c);
      // The subtraction gives a mask of all ones when the low bit is set and zero otherwise, so
      // the polynomial is applied without a branch.
      for (int k = 0; k < 8; ++k) crc = crc >> 1 ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
  };
  std::string zip, directory;
  for (const auto& [name, bytes] : members) {
    // The offset is taken before the member is appended, so it points at the member's local
    // header, as the directory entry needs.
    const uint32_t offset = uint32_t(zip.size()), crc = crc32(bytes), size = uint32_t(bytes.size());
    // These 24 bytes are the same in the local header and the directory entry. Both sizes are
    // equal because the members are stored uncompressed. With the signature and the extra-field
    // length a local header takes 30 bytes, so the contents of "scene.usdc" as first member begin
    // at byte 40.
    const std::string common = le(20, 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(crc, 4) + le(size, 4) +
                               le(size, 4) + le(uint32_t(name.size()), 2);
    zip += std::string("PK\3\4", 4) + common + le(0, 2) + name + bytes;
    directory += std::string("PK\1\2", 4) + le(20, 2) + common + le(0, 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(0, 4) +
                 le(offset, 4) + name;
  }
  // The end record needs the directory's start, which is the size of the members before the
  // directory is joined on.
  const uint32_t start = uint32_t(zip.size()), count = uint32_t(members.size());
  return zip + directory + std::string("PK\5\6", 4) + le(0, 2) + le(0, 2) + le(count, 2) + le(count, 2) +
         le(uint32_t(directory.size()), 4) + le(start, 4) + le(0, 2);
}

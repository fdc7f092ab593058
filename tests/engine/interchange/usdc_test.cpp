#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/base/paths.h"
#include "engine/interchange/usd/usd_layer.h"
#include "engine/interchange/usd_scene_import.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_geometry.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/core/test_folders.h"
#include "usd_fixtures.h"
#include "usdc_test_writer.h"

namespace {

const std::vector<std::pair<std::string, const char*>> kFixtures{
    {"rig", kUsdRigStage}, {"skin", kUsdSkinStage}, {"anim", kUsdAnimatedStage}, {"looks", kUsdMaterialStage}};

void ExpectSameValue(const UsdValue& a, const UsdValue& b, const std::string& where) {
  using K = UsdValue::Kind;
  const auto text = [](K k) { return k == K::String || k == K::Token; };
  const auto numeric = [](K k) { return k == K::Number || k == K::Bool; };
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
  ASSERT_EQ(a.items.size(), b.items.size()) << where;
  for (size_t i = 0; i < a.items.size(); ++i)
    ExpectSameValue(a.items[i], b.items[i], where + "[" + std::to_string(i) + "]");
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
  ASSERT_EQ(a.properties.size(), b.properties.size()) << where;
  for (size_t i = 0; i < a.properties.size(); ++i) {
    const UsdProperty &p = a.properties[i], &q = b.properties[i];
    const std::string at = where + "." + p.name;
    EXPECT_EQ(p.name, q.name) << at;
    EXPECT_EQ(p.typeName, q.typeName) << at;
    EXPECT_EQ(p.custom, q.custom) << at;
    EXPECT_EQ(p.uniform, q.uniform) << at;
    EXPECT_EQ(p.targets, q.targets) << at;
    ASSERT_EQ(p.defaultValue.has_value(), q.defaultValue.has_value()) << at;
    if (p.defaultValue) ExpectSameValue(*p.defaultValue, *q.defaultValue, at);
    ASSERT_EQ(p.timeSamples.size(), q.timeSamples.size()) << at;
    for (const auto& [time, value] : p.timeSamples) {
      ASSERT_TRUE(q.timeSamples.contains(time)) << at << time;
      ExpectSameValue(value, q.timeSamples.at(time), at + "@" + std::to_string(time));
    }
    ExpectSameMetadata(p.metadata, q.metadata, at);
  }
  ASSERT_EQ(a.children.size(), b.children.size()) << where;
  for (size_t i = 0; i < a.children.size(); ++i)
    ExpectSamePrim(*a.children[i], *b.children[i], where + "/" + a.children[i]->name);
}

TEST(UsdcReader, TwinsOfTheTextFixturesReadTheSame) {
  for (const auto& [name, text] : kFixtures) {
    const UsdLayer source = ReadUsdaLayer(text, name + ".usda");
    const UsdLayer twin = ReadUsdcLayer(WriteUsdcForTest(source), name + ".usdc");
    EXPECT_EQ(twin.identifier, name + ".usdc");
    ExpectSameMetadata(source.metadata, twin.metadata, name);
    ExpectSamePrim(source.pseudoRoot, twin.pseudoRoot, name);
  }
}

TEST(UsdcReader, DamageIsAnErrorNamingTheFile) {
  const std::string good = WriteUsdcForTest(ReadUsdaLayer(kUsdRigStage, "rig.usda"));
  const auto expectRefusedOrRead = [](const std::string& bytes, const std::string& what) {
    try {
      ReadUsdcLayer(bytes, "/shots/damaged.usdc");
    } catch (const UsdReadError& error) {
      EXPECT_NE(std::string(error.what()).find("/shots/damaged.usdc"), std::string::npos) << what << error.what();
    } catch (const std::exception& error) {
      ADD_FAILURE() << what << ": " << error.what();
    }
  };
  const auto expectRefused = [&](const std::string& bytes, const std::string& what) {
    EXPECT_THROW(ReadUsdcLayer(bytes, "/shots/damaged.usdc"), UsdReadError) << what;
    expectRefusedOrRead(bytes, what);
  };
  for (size_t cut = 0; cut < good.size(); cut += 3) expectRefused(good.substr(0, cut), "cut at " + std::to_string(cut));

  const auto patched = [&](size_t at, auto value) {
    std::string bytes = good;
    std::memcpy(bytes.data() + at, &value, sizeof value);
    return bytes;
  };
  const UsdcLayoutForTest layout = UsdcLayoutOf(good);
  expectRefused(patched(16, uint64_t(good.size() + 8)), "contents past the end");
  expectRefused(patched(16, uint64_t(-1)), "contents at a huge offset");
  expectRefused(patched(layout.tocOffset, uint64_t(1) << 40), "a huge section count");
  expectRefused(patched(8, uint8_t(0)).replace(9, 1, 1, '\3'), "version 0.3.0");
  // Every section's start and size pushed past the file.
  for (size_t record = 0; record < 6; ++record) {
    const size_t at = layout.tocOffset + 8 + 32 * record + 16;
    expectRefused(patched(at, int64_t(good.size())), "section start " + std::to_string(record));
    expectRefused(patched(at + 8, int64_t(1) << 50), "section size " + std::to_string(record));
  }
  // A dictionary whose entry's jump leads back to the dictionary's own field: a value that contains itself.
  size_t dictionaryRep = std::string::npos;
  for (size_t at = 88; at + 8 <= good.size(); ++at) {
    uint64_t bits;
    std::memcpy(&bits, good.data() + at, 8);
    if ((bits >> 48) == 31 && (bits & 0xFFFFFFFFFFFFull) >= 88 && (bits & 0xFFFFFFFFFFFFull) < good.size())
      dictionaryRep = at;
  }
  ASSERT_NE(dictionaryRep, std::string::npos);
  uint64_t dictionary;
  std::memcpy(&dictionary, good.data() + dictionaryRep, 8);
  dictionary &= 0xFFFFFFFFFFFFull;
  const size_t jumpAt = dictionary + 8 + 4;  // past the entry count and the first key
  expectRefused(patched(jumpAt, int64_t(dictionaryRep) - int64_t(jumpAt)), "a dictionary inside itself");

  // Bits flipped anywhere, and every byte of the path tree changed: refused or read, never outside the file.
  uint32_t seed = 12345;
  const auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int i = 0; i < 3000; ++i) {
    std::string bytes = good;
    const size_t at = next() % bytes.size();
    bytes[at] = char(bytes[at] ^ (1 << (next() % 8)));
    expectRefusedOrRead(bytes, "bit flip at " + std::to_string(at));
  }
  for (size_t at = layout.pathsStart; at < layout.pathsStart + layout.pathsSize; ++at) {
    for (const char value : {'\0', '\x7F', '\xFF', '\xFE'}) {
      std::string bytes = good;
      bytes[at] = value;
      expectRefusedOrRead(bytes, "path byte " + std::to_string(at));
    }
  }
}

/// What an import made: names, kinds, paths and fields of view on every frame, mesh shapes and their hosts.
struct ImportSummary {
  std::vector<std::string> names;
  std::vector<double> numbers;
};

ImportSummary Summarize(MrvI& scene) {
  ImportSummary summary;
  for (int object = 0; object < scene.Count(OBJECT); ++object) {
    summary.names.push_back(scene.GetObjName(object) + (scene.IsCamera(object) ? " camera" : " object") + " parent " +
                            std::to_string(scene.GetGeoParent(object)));
    const int shot = scene.GetObjShot(object);
    for (int frame = scene.Get<int>(SHOT, shot, SHOT_START); frame <= scene.Get<int>(SHOT, shot, SHOT_END); ++frame) {
      Transform xf;
      scene.GetObjSeedTransform(object, frame, xf);
      for (int r = 0; r < 4; ++r) summary.numbers.insert(summary.numbers.end(), {xf[r].x, xf[r].y, xf[r].z});
      if (scene.IsCamera(object)) summary.numbers.push_back(scene.GetObjSeedFOV(object, frame));
    }
  }
  for (int mesh = 0; mesh < scene.Count(MESH); ++mesh) {
    const MeshGeometry geometry = GetMeshGeometry(scene, mesh);
    summary.names.push_back(scene.GetS(MESH, mesh, MESH_NAME) + " host " +
                            std::to_string(scene.Get<int>(MESH, mesh, MESH_PARENT)) + " cache " +
                            SplitPath(scene.GetS(MESH, mesh, MESH_VTXCACHE_FILE)).name);
    summary.numbers.push_back(double(geometry.faces.size()));
    for (const Vector& v : geometry.vertices) summary.numbers.insert(summary.numbers.end(), {v.x, v.y, v.z});
    for (const MvPoint& uv : geometry.texCos) summary.numbers.insert(summary.numbers.end(), {uv.x, uv.y});
  }
  return summary;
}

struct UsdcImport : testing::Test {
  UsdcImport() { setenv("MORAVELLE_USER_FOLDER", folder.Path().c_str(), 1); }
  ~UsdcImport() override { unsetenv("MORAVELLE_USER_FOLDER"); }
  std::string Log() const { return ReadWholeFile(MakePath(LogsFolder(), "sceneimplog.txt")).value_or(""); }

  ImportSummary Import(const std::string& path, const std::string& options) {
    MrvI scene;
    NewScene(scene);
    scene.Begin();
    EXPECT_EQ(USDImport(scene, path, options), 1) << path << Log();
    ImportSummary summary = Summarize(scene);
    scene.Cancel();
    return summary;
  }
  TempFolder folder;
};

TEST_F(UsdcImport, TwinsImportIdentically) {
  for (const auto& [name, text] : kFixtures) {
    // The same stem, so that object names and cache files match.
    const std::string crate = WriteUsdcForTest(ReadUsdaLayer(text, name + ".usda"));
    const ImportSummary fromText = Import(folder.Write("text/" + name + ".usda", text), "$127;w");
    const ImportSummary fromCrate = Import(folder.Write("crate/" + name + ".usdc", crate), "$127;w");
    EXPECT_EQ(fromText.names, fromCrate.names) << name;
    ASSERT_EQ(fromText.numbers.size(), fromCrate.numbers.size()) << name;
    for (size_t i = 0; i < fromText.numbers.size(); ++i)
      EXPECT_NEAR(fromText.numbers[i], fromCrate.numbers[i], 1e-6 * std::max(1.0, std::abs(fromText.numbers[i])))
          << name << " number " << i;
    EXPECT_FALSE(fromText.names.empty()) << name;
  }
}

TEST_F(UsdcImport, PackageWithACrateRootLayerImports) {
  const std::string member = "scene.usdc", crate = WriteUsdcForTest(ReadUsdaLayer(kUsdRigStage, "rig.usda"));
  const auto le = [](uint32_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += char(v >> (8 * i) & 0xFF);
    return out;
  };
  const int extra = 64 - 30 - int(member.size());
  const std::string zip = std::string("PK\3\4", 4) + le(20, 2) + le(0, 2) + le(0, 2) + le(0, 4) + le(0, 4) +
                          le(uint32_t(crate.size()), 4) + le(uint32_t(crate.size()), 4) +
                          le(uint32_t(member.size()), 2) + le(uint32_t(extra), 2) + member +
                          std::string(size_t(extra), '\0') + crate;
  const ImportSummary fromPackage = Import(folder.Write("rig.usdz", zip), "$127;w");
  const ImportSummary fromText = Import(folder.Write("rig.usda", kUsdRigStage), "$127;w");
  EXPECT_EQ(fromPackage.names, fromText.names);
}

}  // namespace

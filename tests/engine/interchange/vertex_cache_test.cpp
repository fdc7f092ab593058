/*
 * Checks reading of PC2, MDD and MCX vertex caches against files put together byte by byte in a
 * temporary folder. Shape supplies the positions for the builders and for the expected values, so
 * a fetched vertex can be traced back to its frame and number. Most cases go through OpenBytes,
 * which reports what a reader says about a file, while the fetch tests keep the reader open. Later
 * tests cover the shared VertexCacheList and the mesh settings that name a cache. That list
 * outlives a test, so the tests that count its entries clear it first.
 */
#include "engine/interchange/vertex_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/interchange/point_cache.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_geometry.h"
#include "scene/db/scene.h"
#include "scene/items/attributes/mesh.h"
#include "support/core/test_folders.h"
#include "support/scene/test_scene.h"

using namespace std::string_literals;

namespace {

// Copies the value's bytes in the machine's own order, which is little-endian only on a
// little-endian machine. The type sets the field's width, which is why callers spell out int32_t
// or uint64_t.
template <class T>
std::string Little(T value) {
  return {reinterpret_cast<const char*>(&value), sizeof value};
}

// Reverses the bytes from Little, so it rests on the same assumption about the machine's byte
// order.
template <class T>
std::string Big(T value) {
  std::string bytes = Little(value);
  std::ranges::reverse(bytes);
  return bytes;
}

// Gives each frame and vertex a different position, made of quarters and halves that single
// precision holds exactly at these sizes. Vertex 1 of frame 2 is (1 + 0.5, 2 - 2, 0.5 + 1) = (1.5,
// 0, 1.5).
std::vector<Vector> Shape(int frame, int vertices = 3) {
  std::vector<Vector> points;
  for (int v = 0; v < vertices; ++v) points.push_back({v + 0.25 * frame, 2.0 * v - frame, 0.5 + v});
  return points;
}

// The s suffix keeps the zero that ends the signature, making it 12 bytes; five 4-byte fields
// bring the header to 32. Samples follow one after another at 12 bytes a vertex, so 3 vertices and
// 4 samples make 32 + 144 = 176 bytes. Another version number gives a file that should be refused.
std::string Pc2(int vertices, float start, int samples, int version = 1) {
  std::string bytes = "POINTCACHE2\0"s + Little<int32_t>(version) + Little<int32_t>(vertices) + Little(start) +
                      Little(24.0f) + Little<int32_t>(samples);
  for (int k = 0; k < samples; ++k)
    for (const Vector& p : Shape(k, vertices))
      for (int axis = 0; axis < 3; ++axis) bytes += Little(float(p[axis]));
  return bytes;
}

// Big-endian throughout: both counts, then all the times, then all the positions. The size is 8 +
// times * (4 + 12 * vertices) bytes.
std::string Mdd(const std::vector<float>& times, int vertices) {
  std::string bytes = Big<int32_t>(int32_t(times.size())) + Big<int32_t>(vertices);
  for (const float t : times) bytes += Big(t);
  for (size_t k = 0; k < times.size(); ++k)
    for (const Vector& p : Shape(int(k), vertices))
      for (int axis = 0; axis < 3; ++axis) bytes += Big(float(p[axis]));
  return bytes;
}

// The 64-bit interchange layout, built here from its description rather than by the program's own writer.
std::string Chunk(const std::string& tag, const std::string& data) {
  // The size field holds the unpadded length. Negating the unsigned length and taking it modulo 8
  // gives the zeros needed to reach a multiple of 8: 5 bytes get 3, 12 get 4 and 8 get none.
  return tag + "\0\0\0\0"s + Big<uint64_t>(data.size()) + data + std::string(-data.size() % 8, '\0');
}
// The size counts everything after the 16-byte header, including the four-letter type that opens
// the contents.
std::string Group(const std::string& contents) { return "FOR8\0\0\0\0"s + Big<uint64_t>(contents.size()) + contents; }
std::string Points(int frame, int vertices) {
  std::string bytes;
  for (const Vector& p : Shape(frame, vertices))
    for (int axis = 0; axis < 3; ++axis) bytes += Big(float(p[axis]));
  return bytes;
}
// Writes a header group and then one group per time, with the frame's vectors in FVCA. The times
// must not be empty, because the header takes the first one. More than one vector channel repeats
// the same points, which makes a file the reader should refuse.
std::string Mcx(const std::vector<int32_t>& times, int vertices, int vectorChannels = 1) {
  std::string bytes =
      Group("CACH" + Chunk("VRSN", "0.1\0"s) + Chunk("STIM", Big<int32_t>(times.front()) + "\0\0\0\0"s));
  for (size_t k = 0; k < times.size(); ++k) {
    std::string frame = "MYCH" + Chunk("TIME", Big<int32_t>(times[k])) + Chunk("CHNM", "mesh\0"s) +
                        Chunk("SIZE", Big<int32_t>(vertices));
    for (int c = 0; c < vectorChannels; ++c) frame += Chunk("FVCA", Points(int(k), vertices));
    bytes += Group(frame);
  }
  return bytes;
}

// The reader's answers, copied out so that they can be checked after the reader itself is gone.
struct Opened {
  bool usable;
  int first, frames, vertices;
};

Opened OpenBytes(const TempFolder& folder, const std::string& name, const std::string& bytes) {
  VertexCache cache;
  const bool usable = cache.Open(folder.Write(name, bytes));
  return {usable, cache.FirstFrame(), cache.FrameCount(), cache.VertexCount()};
}

// The times place the first frame: 0.5 at a spacing of 0.25 is frame 2 for the MDD file, and 250
// at a spacing of 250 is frame 1 for the MCX file. The PC2 file states its start, and 5 to 9
// inclusive is five frames.
TEST(VertexCache, EachFormatReadsItsFramesExactly) {
  const TempFolder folder;
  const std::string pc2 = folder.File("written.pc2");
  ASSERT_EQ(WritePc2Cache(pc2, 5, 9, [](int frame) { return Shape(frame, 4); }), CacheWrite::kWritten);
  const std::string mdd = folder.Write("shape.mdd", Mdd({0.5f, 0.75f, 1.0f}, 4));
  const std::string mcx = folder.Write("shape.mcx", Mcx({250, 500, 750}, 4));
  for (const auto& [path, first, frames] : {std::tuple{pc2, 5, 5}, {mdd, 2, 3}, {mcx, 1, 3}}) {
    SCOPED_TRACE(path);
    VertexCache cache;
    ASSERT_TRUE(cache.Open(path));
    EXPECT_EQ(cache.FirstFrame(), first);
    EXPECT_EQ(cache.FrameCount(), frames);
    EXPECT_EQ(cache.VertexCount(), 4);
    for (int k = 0; k < frames; ++k) {
      std::vector<Vector> out(4);
      cache.GetVerticesDouble(first + k, "", out, {}, {1, 1, 1}, false);
      // The pc2 writer wrote the scene frame's shape, the hand-built files their sample's.
      const std::vector<Vector> expected = Shape(path == pc2 ? first + k : k, 4);
      // The files store single precision, so the expected number is narrowed the same way before
      // an exact comparison.
      for (int v = 0; v < 4; ++v)
        for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(out[v][axis], double(float(expected[v][axis])));
    }
  }
}

TEST(VertexCache, RefusesFilesThatFailTheirChecks) {
  const TempFolder folder;
  const std::string good = Pc2(3, 0, 4);
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The name matters as much as the bytes, since the extension picks the format: the good PC2
  // bytes are refused without an extension or as .obj. A size one byte off either way is refused
  // too. One time, or equal times, leaves no spacing from which to work out a first frame.
  const Case cases[] = {
      {"long.pc2", good + "x"},
      {"short.pc2", good.substr(0, good.size() - 1)},
      {"version2.pc2", Pc2(3, 0, 4, 2)},
      {"novertices.pc2", Pc2(0, 0, 4)},
      {"oneframe.mdd", Mdd({1.0f}, 3)},
      {"sametimes.mdd", Mdd({2.0f, 2.0f, 2.0f}, 3)},
      {"mddlong.mdd", Mdd({0, 1}, 3) + "x"},
      {"oneframe.mcx", Mcx({250}, 3)},
      {"twochannels.mcx", Mcx({250, 500}, 3, 2)},
      {"sametimes.mcx", Mcx({250, 250}, 3)},
      {"noextension", good},
      {"other.obj", good},
      {"tiny.pc2", "POINT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(OpenBytes(folder, c.name, c.bytes).usable);
  }
  // The extension is matched whatever its case.
  EXPECT_TRUE(OpenBytes(folder, "upper.PC2", good).usable);
  VertexCache missing;
  EXPECT_FALSE(missing.Open(folder.File("missing.pc2")));
  EXPECT_FALSE(missing.Open(""));
}

TEST(VertexCache, CountsWhoseSizeWrapsAroundSixtyFourBitsAreRefused) {
  const TempFolder folder;
  // 32 + 12 * 842443544 * 1824726041 and 8 + 1263665316 * (4 + 12 * 1216484027) are the file sizes modulo 2^64.
  const std::string pc2 = "POINTCACHE2\0"s + Little<int32_t>(1) + Little<int32_t>(842443544) + Little(0.0f) +
                          Little(24.0f) + Little<int32_t>(1824726041) + std::string(32, '\0');
  const std::string mdd =
      Big<int32_t>(1263665316) + Big<int32_t>(1216484027) + Big(0.0f) + Big(1.0f) + std::string(24, '\0');
  ASSERT_EQ(pc2.size(), 64u);
  ASSERT_EQ(mdd.size(), 40u);
  // A chunk size that wraps the position back to its own tag once read whatever it is.
  const std::string backwards = "XTRA\0\0\0\0"s + Big<uint64_t>(~uint64_t{15});
  // Cuts off the header group, so that a damaged one can be put in front of good frames. The 24
  // bytes are the STIM chunk: a 16-byte chunk header and 8 bytes of data.
  const std::string frames = Mcx({250, 500}, 3).substr(Group("CACH" + Chunk("VRSN", "0.1\0"s)).size() + 24);
  std::string inGroup = Mcx({250, 500}, 3);
  // The chunk claims 2^64 - 16 bytes. Added to its own 16-byte header that wraps to 0, so a reader
  // adding without a check would land on the same tag again and loop forever.
  inGroup.insert(inGroup.find("FVCA"), backwards);
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"wrap.pc2", pc2},
      {"wrap.mdd", mdd},
      {"header.mcx", Group("CACH" + Chunk("VRSN", "0.1\0"s) + backwards + std::string(16, '\0')) + frames},
      {"group.mcx", inGroup},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Opened opened = OpenBytes(folder, c.name, c.bytes);
    EXPECT_FALSE(opened.usable);
    // A refused file must also report no frames, so that a loop over its frames does nothing.
    EXPECT_EQ(opened.frames, 0);
  }
}

// PC2 rounds its start with halves going to the even number, so 10.5 gives 10 and 11.5 gives 12.
// The other two divide the first time by the spacing: 2.5 / 0.25 = 10, and -300 / 250 = -1.2,
// which becomes -1.
TEST(VertexCache, FirstFrameFollowsEachFormatsRule) {
  const TempFolder folder;
  EXPECT_EQ(OpenBytes(folder, "a.pc2", Pc2(2, 10.5f, 2)).first, 10);
  EXPECT_EQ(OpenBytes(folder, "b.pc2", Pc2(2, 11.5f, 2)).first, 12);
  EXPECT_EQ(OpenBytes(folder, "c.mdd", Mdd({2.5f, 2.75f}, 2)).first, 10);
  EXPECT_EQ(OpenBytes(folder, "d.mcx", Mcx({250, 500}, 2)).first, 1);
  EXPECT_EQ(OpenBytes(folder, "e.mcx", Mcx({-500, -250}, 2)).first, -2);
  EXPECT_EQ(OpenBytes(folder, "f.mcx", Mcx({-300, -50}, 2)).first, -1);
}

TEST(VertexCache, MisalignedVertexDataIsRefused) {
  const TempFolder folder;
  // A header chunk of 2 bytes leaves everything after it 2 modulo 4... once padding is taken away by hand.
  std::string bytes = Mcx({250, 500}, 2);
  const size_t fvca = bytes.find("FVCA");
  ASSERT_NE(fvca, std::string::npos);
  // An unknown 2-byte chunk placed before the frame's vector chunk shifts its data by 2 (no padding after it).
  const std::string shim = "XTRA\0\0\0\0"s + Big<uint64_t>(2) + "zz";
  // Until here every chunk starts at a multiple of 4, since groups add 16 + 4 bytes and chunks
  // multiples of 8. The shim is 16 + 2 = 18 bytes long, which moves the floats off that alignment.
  bytes.insert(fvca, shim);
  // The frame group grew by the shim's length.
  const size_t group = bytes.rfind("FOR8", fvca);
  // The size is a big-endian 64-bit number 8 bytes into the group header. The group starts before
  // the insertion point, so its position still holds after the insert.
  uint64_t size = 0;
  for (int i = 0; i < 8; ++i) size = size << 8 | uint8_t(bytes[group + 8 + i]);
  const std::string grown = Big<uint64_t>(size + shim.size());
  bytes.replace(group + 8, 8, grown);
  EXPECT_FALSE(OpenBytes(folder, "shifted.mcx", bytes).usable);
}

// No position is compared, because a damaged file may still open with wrong numbers. What counts
// is that opening and fetching come to an end without touching memory outside the file, which a
// crash or a memory checker would show.
TEST(VertexCache, TruncatedAndDamagedFilesNeverReadPastTheirEnd) {
  const TempFolder folder;
  const std::string files[] = {Mcx({250, 500, 750}, 5), Pc2(5, 1, 3), Mdd({0, 1, 2}, 5)};
  const char* names[] = {"t.mcx", "t.pc2", "t.mdd"};
  for (int f = 0; f < 3; ++f) {
    const std::string& whole = files[f];
    for (size_t length = 8; length < whole.size(); length += 3) {
      VertexCache cache;
      if (cache.Open(folder.Write(names[f], whole.substr(0, length)))) {
        std::vector<Vector> out(5);
        // The last frame lies nearest the end of the file, where a cut would first be felt.
        cache.GetVerticesDouble(cache.FirstFrame() + cache.FrameCount() - 1, "", out, {}, {1, 1, 1}, false);
      }
    }
    // A step of 7 shares no factor with 4 or 8, so over a long run the damage reaches each byte
    // position within a field. The XOR flips four bits, so the byte does change.
    for (size_t at = 0; at < whole.size(); at += 7) {
      std::string damaged = whole;
      damaged[at] = char(damaged[at] ^ 0x5A);
      VertexCache cache;
      if (cache.Open(folder.Write(names[f], damaged))) {
        std::vector<Vector> out(5);
        for (int k = 0; k < cache.FrameCount(); ++k)
          cache.GetVerticesDouble(cache.FirstFrame() + k, "", out, {}, {1, 1, 1}, false);
      }
    }
  }
}

// The file covers frames 4 to 6. Frame -1 is held to 4, sample 0, and frame 12 to 6, sample 2,
// whose vertex 1 is (1.5, 0, 1.5).
TEST(VertexCache, FetchClampsMapsSwapsAndScales) {
  const TempFolder folder;
  VertexCache cache;
  ASSERT_TRUE(cache.Open(folder.Write("fetch.pc2", Pc2(3, 4, 3))));
  std::vector<Vector> out(3);
  cache.GetVerticesDouble(4 - 5, "", out, {}, {1, 1, 1}, false);
  EXPECT_EQ(out[1], Vector(1, 2, 1.5));  // sample 0
  cache.GetVerticesDouble(4 + 3 + 5, "", out, {}, {1, 1, 1}, false);
  EXPECT_EQ(out[1], Vector(1.5, 0, 1.5));  // the last sample
  // Vertex 1 of sample 0 is (1, 2, 1.5): swapped (1, -1.5, 2), then scaled.
  const std::vector<int> map = {1, -1, 7};
  // Filled with nines so that the zeros expected below must have been written by the fetch. Map
  // entry 1 picks cache vertex 1, while -1 and 7 name no vertex of the three and give zero.
  std::vector<Vector3f> single(3, Vector3f{9, 9, 9});
  cache.GetVertices(4, "", single, map, {2, 2, 2}, true);
  EXPECT_EQ(single[0], (Vector3f{2, -3, 4}));
  EXPECT_EQ(single[1], (Vector3f{0, 0, 0}));
  EXPECT_EQ(single[2], (Vector3f{0, 0, 0}));  // past the sample's vertices
  cache.GetVerticesDouble(4, "", out, map, {1, 1, 1}, true);
  EXPECT_EQ(out[0], Vector(1, -1.5, 2));
  // More outputs than the file has vertices: the rest are zero, nothing is read past the sample.
  std::vector<Vector3f> wide(5, Vector3f{9, 9, 9});
  cache.GetVertices(4, "", wide, {}, {1, 1, 1}, false);
  EXPECT_EQ(wide[2], (Vector3f{2, 4, 2.5f}));
  EXPECT_EQ(wide[4], (Vector3f{0, 0, 0}));
}

TEST(VertexCacheList, MeshesShareReadersUntilNoneNamesThem) {
  const TempFolder folder;
  const std::string path = folder.Write("shared.pc2", Pc2(3, 0, 2));
  const std::string broken = folder.Write("broken.pc2", "POINTCACHE2\0 not a cache"s);
  Scene scene;
  VertexCacheList& list = VertexCacheList::Instance();
  // The instance is shared by the whole test program, so entries left by another test would upset
  // the counts below.
  list.Clear();
  VertexCache* first = list.Get(scene, path);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(list.Get(scene, path), first);
  EXPECT_EQ(list.Get(scene, broken), nullptr);
  // The failed file has an entry of its own, which is how the list remembers not to try it again.
  EXPECT_EQ(list.Size(), 2u);
  // A failed file is not tried again, even once it is mended, until it is dropped.
  folder.Write("broken.pc2", Pc2(3, 0, 2));
  EXPECT_EQ(list.Get(scene, broken), nullptr);
  // This empties the list, so the pointer taken above isn't used any more.
  list.Prune(scene);  // no mesh names either
  EXPECT_EQ(list.Size(), 0u);
  EXPECT_NE(list.Get(scene, broken), nullptr);
  EXPECT_EQ(list.Get(scene, ""), nullptr);
  list.Clear();
}

using VertexCacheSettings = SceneTest;

// Undo and redo put the file name back, rebuild the mesh's drawing data and let go of the readers no mesh names.
TEST_F(VertexCacheSettings, UndoAndRedoDropTheMeshsDataAndUnusedReaders) {
  const TempFolder folder;
  const std::string path = folder.Write("moving.pc2", Pc2(3, 0, 2));
  VertexCacheList& list = VertexCacheList::Instance();
  list.Clear();
  const int mesh = NewMesh(scene);
  // Closes the mesh's creation as a step of its own, so the undo below takes back the cache
  // settings and leaves the mesh.
  scene.Accept("Add mesh");
  scene.Begin();
  SetVertexCache(scene, mesh, path, 1, 4);
  scene.Accept("Set vertex cache");
  // Asking for the reader loads it, which gives the undo something to drop.
  ASSERT_NE(list.Get(scene, path), nullptr);
  int64_t stamp = MeshGeometryStamp(scene, mesh);

  scene.Undo();
  EXPECT_EQ(scene.GetS(MESH, mesh, MESH_VTXCACHE_FILE), "");
  EXPECT_EQ(list.Size(), 0u);
  EXPECT_NE(MeshGeometryStamp(scene, mesh), stamp);
  // Taken afresh, so that the check after the redo shows a change made by the redo and not by the
  // undo.
  stamp = MeshGeometryStamp(scene, mesh);

  ASSERT_EQ(list.Get(scene, path) != nullptr, true);  // a reader no mesh names, until the next prune
  scene.Redo();
  EXPECT_EQ(scene.GetS(MESH, mesh, MESH_VTXCACHE_FILE), path);
  EXPECT_EQ(scene.Get<int>(MESH, mesh, MESH_VTXCACHE_OFFSET), 4);
  EXPECT_EQ(list.Size(), 1u);  // named again, so kept
  EXPECT_NE(MeshGeometryStamp(scene, mesh), stamp);

  // Clearing the file lets its reader go at once.
  scene.Begin();
  // An explicit empty string clears the name, whereas std::nullopt would leave it alone.
  SetVertexCache(scene, mesh, std::string());
  EXPECT_EQ(list.Size(), 0u);
  list.Clear();
}

// A negative axis mode and the smallest offset leave their settings, as an absent value does; the mesh's drawing
// data is dropped all the same.
TEST_F(VertexCacheSettings, LeaveValuesKeepTheirSettings) {
  const int mesh = NewMesh(scene);
  SetVertexCache(scene, mesh, "/caches/a.pc2", 1, 4);
  int64_t stamp = MeshGeometryStamp(scene, mesh);
  SetVertexCache(scene, mesh, std::nullopt, -1, kLeaveFrameOffset);
  EXPECT_EQ(scene.GetS(MESH, mesh, MESH_VTXCACHE_FILE), "/caches/a.pc2");
  EXPECT_EQ(scene.Get<int>(MESH, mesh, MESH_VTXCACHE_AXES), 1);
  EXPECT_EQ(scene.Get<int>(MESH, mesh, MESH_VTXCACHE_OFFSET), 4);
  EXPECT_NE(MeshGeometryStamp(scene, mesh), stamp);

  stamp = MeshGeometryStamp(scene, mesh);
  // Any negative axis mode means leave, but a negative offset is a real one: -7 is stored, since
  // just the value kLeaveFrameOffset stands for leave.
  SetVertexCache(scene, mesh, std::nullopt, -5, -7);
  EXPECT_EQ(scene.GetS(MESH, mesh, MESH_VTXCACHE_FILE), "/caches/a.pc2");
  EXPECT_EQ(scene.Get<int>(MESH, mesh, MESH_VTXCACHE_AXES), 1);
  EXPECT_EQ(scene.Get<int>(MESH, mesh, MESH_VTXCACHE_OFFSET), -7);
  EXPECT_NE(MeshGeometryStamp(scene, mesh), stamp);

  // The edges of both rules: 0 is a real axis mode, and the offset one above the reserved value is
  // stored as given.
  SetVertexCache(scene, mesh, std::nullopt, 0, kLeaveFrameOffset + 1);
  EXPECT_EQ(scene.Get<int>(MESH, mesh, MESH_VTXCACHE_AXES), 0);
  EXPECT_EQ(scene.Get<int>(MESH, mesh, MESH_VTXCACHE_OFFSET), kLeaveFrameOffset + 1);
  VertexCacheList::Instance().Clear();
}

}  // namespace

namespace {

// An axis mode of -1 asks for a choice by extension, 0 for PC2 in either case and 1 for MDD. A
// mode of 0 or 1 is kept whatever the extension.
TEST(VertexCache, NewCachesGetTheirAxisModeAndOffset) {
  EXPECT_EQ(InitialVertexCacheAxisMode(-1, "/a/B.PC2"), 0);
  EXPECT_EQ(InitialVertexCacheAxisMode(-1, "/a/b.mdd"), 1);
  EXPECT_EQ(InitialVertexCacheAxisMode(1, "/a/b.pc2"), 1);
  EXPECT_EQ(InitialVertexCacheAxisMode(0, "/a/b.abc"), 0);
  // 100 cache frames from frame 1: on media of 100 frames, and on frames 10-109 of longer media.
  EXPECT_EQ(InitialVertexCacheOffset(1, 100, 100, 0, 99), 1);
  // Frames 10 to 109 are 100 frames, as many as the cache has, so the offset lines up their
  // starts: 1 - 10 = -9.
  EXPECT_EQ(InitialVertexCacheOffset(1, 100, 300, 10, 109), -9);
  // 500 cache frames match neither the 300 of the media nor the 100 of the range, so the offset is
  // simply the cache's first frame.
  EXPECT_EQ(InitialVertexCacheOffset(7, 500, 300, 10, 109), 7);
}

}  // namespace

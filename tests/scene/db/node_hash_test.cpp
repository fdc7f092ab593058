#include "scene/db/node_hash.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/base/hash.h"
#include "scene/db/scene.h"

namespace {

uint64_t Digest(const NodeHdr* node) {
  StreamHash64 hash;
  HashNodeContents(hash, node);
  return hash.Digest();
}

/// A table holding a value in slot 0 and a list of three in slot `listSlot`.
void Fill(Scene& scene, int listSlot, int value = 7) {
  scene.Begin();
  scene.NewNodeTab(SCENE);
  scene.Put(value, SCENE, 0);
  scene.NewList(-1, SCENE, listSlot);
  scene.PutList(std::vector{10, 11, 12}, SCENE, listSlot);
  scene.Accept("Set up");
}

TEST(NodeHash, EqualContentsAgreeAndEveryByteOrSlotCounts) {
  Scene a, b, moved, other;
  Fill(a, 1);
  Fill(b, 1);
  Fill(moved, 2);
  Fill(other, 1, 8);
  const uint64_t base = Digest(a.Lookup(SCENE));
  EXPECT_EQ(Digest(b.Lookup(SCENE)), base);
  EXPECT_NE(Digest(moved.Lookup(SCENE)), base) << "the same list in another slot";
  EXPECT_NE(Digest(other.Lookup(SCENE)), base) << "another value";
  // A change patched in place makes no undo record, and still changes the digest.
  b.PatchList<int>(SCENE, 1)[2] = 13;
  EXPECT_NE(Digest(b.Lookup(SCENE)), base);
  EXPECT_NE(Digest(nullptr), Digest(a.Lookup(SCENE, 0)));
}

}  // namespace

#include "tevra/opencl/matte_keys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "tevra/opencl/errors.h"

namespace {

class Provider : public ZT::MatteProvider {
 public:
  uint64_t proxyScaleValue(int32_t proxyScale, const Prm::Context&) const override {
    ++calls;
    return value + static_cast<uint64_t>(proxyScale);
  }
  std::string name() const override { return label; }
  std::string label = "Hair";
  bool isActive(const Prm::Context&) const override { return true; }
  void addToDigest(Dlm::HashSHA1&, const Prm::Context&, int, ZT::TrackCache*) const override {}
  void forEachForeground(const std::function<bool(const ZT::MatteProvider&)>&) const override {}
  bool rendersAsMask() const override { return false; }
  uint64_t value = 0;
  mutable int calls = 0;
};

ZT::GarbageMatteKey Key(double time, int32_t mode, uint64_t value = 0, int32_t layer = 0) {
  Provider provider;
  provider.value = value;
  return ZT::GarbageMatteKey(provider, Prm::Context{time, 7, 1}, layer, mode);
}

bool Equivalent(const ZT::GarbageMatteKey& a, const ZT::GarbageMatteKey& b) { return !(a < b) && !(b < a); }

TEST(GarbageMatteKeyTest, ModeTakesPartOnlyThroughBitsZeroAndTwo) {
  EXPECT_TRUE(Equivalent(Key(12, 0), Key(12, 2)));
  EXPECT_FALSE(Equivalent(Key(12, 0), Key(12, 6)));
  EXPECT_TRUE(Key(12, 2) < Key(12, 6));

  std::map<ZT::GarbageMatteKey, int> cache;
  cache[Key(12, 0)] = 1;
  cache[Key(12, 2)] = 2;  // the same entry
  cache[Key(12, 6)] = 3;
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.at(Key(12, 0)), 2);
}

TEST(GarbageMatteKeyTest, FieldsOrderTheKeysInTurn) {
  // Layer before time, time before the provider value, the value's low half before its high half.
  EXPECT_TRUE(Key(50, 0, 0, 0) < Key(1, 0, 0, 1));
  EXPECT_TRUE(Key(1, 0, 9) < Key(2, 0, 0));
  EXPECT_TRUE(Key(1, 0, uint64_t{5} << 32 | 1) < Key(1, 0, 2));
  EXPECT_TRUE(Key(1, 0, uint64_t{1} << 32) < Key(1, 0, uint64_t{2} << 32));
  // The low half compares signed: 0xffffffff is -1.
  EXPECT_TRUE(Key(1, 0, 0xffffffffu) < Key(1, 0, 0));
  // A NaN time decides at once, whatever follows.
  EXPECT_FALSE(Key(NAN, 0, 0) < Key(1, 0, 9));
  EXPECT_FALSE(Key(1, 0, 0) < Key(NAN, 0, 9));
}

TEST(GarbageMatteKeyTest, ProxyScaleThreeFailsAfterTheProviderIsAsked) {
  Provider provider;
  try {
    ZT::GarbageMatteKey(provider, Prm::Context{1.0, 0, 3}, 0, 0);
    FAIL() << "proxy scale 3 accepted";
  } catch (const ZT_OperationFailed& failure) {
    EXPECT_STREQ(failure.what(), "GarbageMatteKey: invalid proxy scale");
    EXPECT_EQ(failure.context(), "GarbageMatteKey: invalid proxy scale");
  }
  EXPECT_EQ(provider.calls, 1);

  const ZT::GarbageMatteKey key(provider, Prm::Context{2.5, -4, 2}, 0, 6);
  EXPECT_EQ(key.time, 2.5);
  EXPECT_EQ(key.contextValue, -4);
  EXPECT_EQ(key.proxyScale, 2);
  EXPECT_EQ(key.providerValue, 2u);
  EXPECT_EQ(key.mode, 6);
}

TEST(MatteSupportTest, DumpNameAndFrameIndices) {
  Provider provider;
  EXPECT_EQ(ZT::matteDumpName("BM_CL", provider, Prm::Context{12, 0, 0}), "BM_CL - Matte 'Hair', F 12");
  EXPECT_EQ(ZT::matteDumpName("FG", provider, Prm::Context{0.125, 0, 0}), "FG - Matte 'Hair', F 0.125");
  // Markers in a matte's name are part of the name.
  provider.label = "Wipe %2 %3";
  EXPECT_EQ(ZT::matteDumpName("STM_matte", provider, Prm::Context{7, 0, 0}), "STM_matte - Matte 'Wipe %2 %3', F 7");

  struct Case {
    uint32_t in;
    int unsignedOut;
    int intOut;
  };
  for (const Case& c : {Case{0, 0, 0}, Case{41, 41, 41}, Case{2147483646u, 2147483646, 2147483646},
                        Case{2147483647u, -1, -1}, Case{4294967295u, -1, -1}}) {
    EXPECT_EQ(GPU::frameIndexFromUnsigned(c.in), c.unsignedOut) << c.in;
    EXPECT_EQ(GPU::frameIndexFromInt(static_cast<int>(c.in)), c.intOut) << c.in;
  }
}

TEST(MatteSupportTest, HostImageIsProducedOnceAndHashNamesTheImageObject) {
  Kyr_Image a{};
  Kyr_Image b{};
  int made = 0;
  ZT::RenderedMatte record([&] {
    ++made;
    return Dlm::KyrImagePtr(&a, [](Kyr_Image*) {});
  });
  EXPECT_EQ(record.hostImage().get(), &a);
  EXPECT_EQ(record.hostImage().get(), &a);
  EXPECT_EQ(made, 1);
  EXPECT_FALSE(ZT::RenderedMatte().hostImage());

  const Dlm::KyrImagePtr pa(&a, [](Kyr_Image*) {});
  const Dlm::KyrImagePtr pb(&b, [](Kyr_Image*) {});
  const GPU::HashedImage ha(pa), ha2(pa), hb(pb);
  EXPECT_EQ(ha.image.get(), &a);
  EXPECT_TRUE(ha.hash == ha2.hash);
  EXPECT_FALSE(ha.hash == hb.hash);
  Dlm::HashSHA1 expected;
  const Kyr_Image* address = &a;
  expected.addData(&address, sizeof address);
  EXPECT_TRUE(ha.hash == expected);

  GPU::HashedImage moved(pa);
  moved.set(pb, hb.hash);
  EXPECT_EQ(moved.image.get(), &b);
  EXPECT_TRUE(moved.hash == hb.hash);
}

}  // namespace

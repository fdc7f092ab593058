#include "tevra/opencl/matte_keys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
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
  // The name goes in first, so that the time and the label fill the markers it holds; its own %1 stays.
  provider.label = "Wipe %1 %2 %3";
  EXPECT_EQ(ZT::matteDumpName("STM_matte", provider, Prm::Context{7, 0, 0}),
            "STM_matte - Matte 'Wipe %1 7 STM_matte', F 7");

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

TEST(MatteSupportTest, HostImageIsProducedOnceAndAHashedImageCanBeReplaced) {
  Kyr_Image a{};
  Kyr_Image b{};
  int made = 0;
  ZT::RenderedMatte record([&] {
    ++made;
    return Dlm::KyrImagePtr(&a, Dlm::KyrImage::dontDelete);
  });
  EXPECT_EQ(record.hostImage().get(), &a);
  EXPECT_EQ(record.hostImage().get(), &a);
  EXPECT_EQ(made, 1);
  EXPECT_FALSE(ZT::RenderedMatte().hostImage());

  const Dlm::KyrImagePtr pa(&a, Dlm::KyrImage::dontDelete);
  const Dlm::KyrImagePtr pb(&b, Dlm::KyrImage::dontDelete);
  const GPU::HashedImage ha(pa), hb(pb);
  EXPECT_EQ(ha.image.get(), &a);
  EXPECT_FALSE(GPU::HashedImage().hash.hasData());

  GPU::HashedImage moved(pa);
  moved.set(pb, hb.hash);
  EXPECT_EQ(moved.image.get(), &b);
  EXPECT_TRUE(moved.hash == hb.hash);
}

// A hashed image's digest names its pixels: a 3 x 2 grey image's digest is SHA-1 of its width, height, format and
// type as four 64-bit words, then its rows without their padding. A record refilled with other pixels gets another
// digest, as does the same pixels read as another size; another record of the same pixels shares it.
TEST(MatteSupportTest, AHashedImagesDigestNamesItsPixelsNotItsRecord) {
  const auto make = [](uint64_t rows, uint64_t columns) {
    Kyr_Image* image =
        kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_UCHAR, rows, columns, 8, 1, nullptr, 0, nullptr, 0);
    for (uint64_t y = 0; y < rows; ++y) std::memset(kyr_image_row(image, y), 0xEE, 8);
    return Dlm::KyrImagePtr(image, [](Kyr_Image* i) { kyr_image_free_va(i, nullptr); });
  };
  const Dlm::KyrImagePtr a = make(2, 3), b = make(2, 3), c = make(3, 2);
  const uint8_t pixels[6] = {1, 2, 3, 4, 5, 6};
  for (const Dlm::KyrImagePtr* image : {&a, &b})
    for (uint64_t y = 0; y < 2; ++y) std::memcpy(kyr_image_row(image->get(), y), pixels + 3 * y, 3);
  for (uint64_t y = 0; y < 3; ++y) std::memcpy(kyr_image_row(c.get(), y), pixels + 2 * y, 2);

  Dlm::HashSHA1 expected;
  const uint64_t layout[4] = {3, 2, KYR_FORMAT_GREY, KYR_UCHAR};
  expected.addData(layout, sizeof layout).addData(pixels, 6);
  const GPU::HashedImage first(a);
  EXPECT_TRUE(first.hash == expected);
  EXPECT_TRUE(GPU::HashedImage(b).hash == expected);
  EXPECT_FALSE(GPU::HashedImage(c).hash == expected);
  kyr_image_row(a.get(), 1)[2] = 7;
  EXPECT_FALSE(GPU::HashedImage(a).hash == first.hash);
  // The padding past each row is not part of it.
  kyr_image_row(b.get(), 0)[5] = 0;
  EXPECT_TRUE(GPU::HashedImage(b).hash == expected);
}

}  // namespace

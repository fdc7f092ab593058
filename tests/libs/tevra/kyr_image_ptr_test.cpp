#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "kyrrel/image/image.h"
#include "tevra/base/kyr_image_ptr.h"
#include "tevra/opencl/tracker/gpu_tracker.h"

namespace {

// Counts the releases of images whose own release operation it replaced, and then releases them as they would.
int releases = 0;
void (*ownRelease)(Kyr_Image*) = nullptr;
void CountingRelease(Kyr_Image* image) {
  ++releases;
  ownRelease(image);
}

/// A fresh 4 x 3 grey image (count 0) whose release operation is counted.
Kyr_Image* FreshImage() {
  Kyr_Image* image =
      kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_UCHAR, 3, 4,
                         kyr_image_min_stride(KYR_FORMAT_GREY, KYR_UCHAR, 4, 1), 1, nullptr, 0, nullptr, 0);
  releases = 0;
  ownRelease = image->free_func;
  image->free_func = CountingRelease;
  return image;
}

int32_t CountOf(const Kyr_Image* image) { return static_cast<int32_t>(image->reserved[0]); }

}  // namespace

TEST(KyrImagePtr, ABorrowingHandleLeavesTheImageToItsOwner) {
  Kyr_Image* image = FreshImage();
  ASSERT_EQ(CountOf(image), 0);
  {
    const Dlm::KyrImagePtr handle(image, Dlm::KyrImage::dontDelete);
    EXPECT_EQ(handle.useCount(), 1);
    const Dlm::KyrImagePtr copy = handle;
    const Dlm::KyrImageCPtr readOnly(copy);
    EXPECT_EQ(CountOf(image), 3);
  }
  EXPECT_EQ(CountOf(image), 0);
  EXPECT_EQ(releases, 0);
  // Still the owner's to use and to free.
  kyr_image_row(image, 2)[3] = 7;
  EXPECT_EQ(kyr_image_row(image, 2)[3], 7);
  kyr_image_free_va(image, nullptr);
  EXPECT_EQ(releases, 1);
}

TEST(KyrImagePtr, WithoutADeleterTheLastHandleUsesTheImagesOwnRelease) {
  Kyr_Image* image = FreshImage();
  std::vector<Dlm::KyrImagePtr> handles(3, Dlm::KyrImagePtr(image, {}));
  handles.pop_back();
  handles.pop_back();
  EXPECT_EQ(releases, 0);
  int deleted = 0;
  {
    // A handle made on its own for the same image shares its count.
    const Dlm::KyrImagePtr other(image, [&](Kyr_Image*) { ++deleted; });
    EXPECT_EQ(CountOf(image), 2);
  }
  EXPECT_EQ(deleted, 0);
  handles.clear();
  EXPECT_EQ(releases, 1);
  EXPECT_FALSE(Dlm::KyrImagePtr());
  EXPECT_EQ(Dlm::KyrImagePtr().useCount(), 0);
}

TEST(KyrImagePtr, TheObserverHearsTheCountPassBetweenOneAndTwo) {
  Kyr_Image* image = FreshImage();
  std::vector<std::pair<int64_t, int64_t>> heard;
  int deleted = 0;
  auto* first = new Dlm::KyrImagePtr(image, [&](Kyr_Image* i) {
    ++deleted;
    kyr_image_free_va(i, nullptr);
  });
  first->setObserver([&](int64_t before, int64_t after) { heard.emplace_back(before, after); });
  auto* second = new Dlm::KyrImagePtr(*first);
  auto* third = new Dlm::KyrImagePtr(*second);
  EXPECT_EQ(heard, (std::vector<std::pair<int64_t, int64_t>>{{1, 2}}));
  delete third;
  delete second;
  EXPECT_EQ(heard, (std::vector<std::pair<int64_t, int64_t>>{{1, 2}, {2, 1}}));
  EXPECT_EQ(deleted, 0);
  delete first;
  EXPECT_EQ(heard.size(), 2u);
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(releases, 1);
}

TEST(KyrImagePtr, AReadOnlyHandleFromAWritableOneIsCountedSilently) {
  Kyr_Image* image = FreshImage();
  std::vector<std::pair<int64_t, int64_t>> heard;
  {
    Dlm::KyrImagePtr writable(image, {});
    writable.setObserver([&](int64_t before, int64_t after) { heard.emplace_back(before, after); });
    {
      const Dlm::KyrImageCPtr readOnly(writable);
      EXPECT_EQ(readOnly.useCount(), 2);
      EXPECT_TRUE(heard.empty());
    }
    // It took the observer along, which hears it let go.
    EXPECT_EQ(heard, (std::vector<std::pair<int64_t, int64_t>>{{2, 1}}));
    // Assignment exchanges the fields: the old value is let go at once.
    writable = Dlm::KyrImagePtr();
    EXPECT_EQ(releases, 1);
  }
  EXPECT_EQ(releases, 1);
}

// The single-view tracker's scratch set lets its handles go from the last to the first.
TEST(KyrImagePtr, TheScratchSetReleasesFromItsLastHandleToItsFirst) {
  std::vector<Kyr_Image> images(17);
  std::vector<int> released;
  {
    MVT::ScratchImageSet set;
    for (int i = 0; i < 17; ++i)
      set[i] = Dlm::KyrImagePtr(&images[i], [&released, &images](Kyr_Image* image) {
        released.push_back(static_cast<int>(image - images.data()));
      });
  }
  std::vector<int> expected;
  for (int i = 16; i >= 0; --i) expected.push_back(i);
  EXPECT_EQ(released, expected);
}

// Device buffers on the processor's OpenCL device: host copies and their round trips, shared buffers reached by
// mapping, image rows with and without stride padding, device copies, and the refusals of bad types, modes and
// sizes, and the buffers of device records.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <numeric>
#include <string>
#include <vector>

#include "gpu_fixture.h"
#include "tevra/base/settings.h"
#include "tevra/opencl/buffer.h"
#include "tevra/opencl/errors.h"
#include "tevra/opencl/image2d.h"
#include "tevra/opencl/structure_buffers.h"

namespace {

using GPU::CLBuffer;
using tevra_test::ProcessorContext;

using Image = std::unique_ptr<Kyr_Image, void (*)(Kyr_Image*)>;

/// A grey byte image whose rows are `stride` bytes apart, pixel (x, y) = 3x + 7y + 1, padding 0xEE.
Image PaddedImage(int width, int height, uint64_t stride) {
  Image image(kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_UCHAR, height, width, stride, 1, nullptr, 0, nullptr, 0),
              [](Kyr_Image* i) { kyr_image_free_va(i, nullptr); });
  std::memset(image->pix_data, 0xEE, stride * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image->pix_data[y * stride + x] = static_cast<uint8_t>(3 * x + 7 * y + 1);
  return image;
}

template <typename T>
std::vector<T> HostCopy(GPU::CLBufferBase& buffer) {
  const T* host = static_cast<const T*>(buffer.hostPointer());
  return host ? std::vector<T>(host, host + buffer.bytes() / sizeof(T)) : std::vector<T>{};
}

TEST(TevraClBuffer, ElementSizesAndMemoryFlagsFollowTheirTablesAndRefuseOtherValues) {
  const uint32_t sizes[] = {1, 4, 1, 2, 2, 4, 4, 8, 16, 4, 8, 16, 16, 8};
  for (int type = 0; type < 14; ++type) EXPECT_EQ(GPU::clTypeSizeBytes(GPU::CL_Type(type)), sizes[type]) << type;
  EXPECT_EQ(GPU::clTypeSizeBytes(GPU::CL_TYPE_FLOAT3), 16u);

  struct Refusal {
    std::function<void()> call;
    const char* detail;
  };
  const Refusal refusals[] = {
      {[] { GPU::clTypeSizeBytes(GPU::CL_Type(14)); }, "Invalid buffer type"},
      {[] { GPU::clTypeSizeBytes(GPU::CL_Type(-1)); }, "Invalid buffer type"},
      {[] { GPU::toClMemFlags(CLBuffer::BUF_NOT_SHARED, CLBuffer::BufMode(3)); }, "Invalid memory flags"},
      {[] { CLBuffer(4, GPU::CL_Type(20), CLBuffer::BUF_READ_WRITE, nullptr); }, "Invalid buffer type"},
  };
  for (const Refusal& refusal : refusals) {
    try {
      refusal.call();
      ADD_FAILURE() << "accepted: " << refusal.detail;
    } catch (const GPU::Exception& e) {
      EXPECT_EQ(e.message(), "Buffer operation error");
      EXPECT_EQ(e.context(), refusal.detail);
      EXPECT_EQ(e.kind(), GPU::kOperationError);
    }
  }

  // OpenCL makes no buffer of no bytes, whatever its type and sharing.
  const GPU::GPUContextPtr context = ProcessorContext();
  for (CLBuffer::BufShare share : {CLBuffer::BUF_NOT_SHARED, CLBuffer::BUF_SHARED}) {
    try {
      CLBuffer(0, GPU::CL_TYPE_FLOAT4, CLBuffer::BUF_READ_WRITE, share, context);
      ADD_FAILURE() << "an empty buffer was made";
    } catch (const GPU::CLException& e) {
      EXPECT_STREQ(e.what(), "Cannot create buffer");
      EXPECT_EQ(e.context(), "Cannot create buffer");
      EXPECT_EQ(e.code(), CL_INVALID_BUFFER_SIZE);
    }
  }
  EXPECT_EQ(CLBuffer(0, GPU::CL_TYPE_FLOAT, CLBuffer::BUF_READ_WRITE, nullptr).bytes(), 0u);

  using F = cl_mem_flags;
  EXPECT_EQ(GPU::toClMemFlags(CLBuffer::BUF_NOT_SHARED, CLBuffer::BUF_READ_ONLY), F(0x4));
  EXPECT_EQ(GPU::toClMemFlags(CLBuffer::BUF_NOT_SHARED, CLBuffer::BUF_WRITE_ONLY), F(0x2));
  EXPECT_EQ(GPU::toClMemFlags(CLBuffer::BUF_NOT_SHARED, CLBuffer::BUF_READ_WRITE), F(0x1));
  EXPECT_EQ(GPU::toClMemFlags(CLBuffer::BUF_SHARED, CLBuffer::BUF_READ_ONLY), F(0x14));
  EXPECT_EQ(GPU::toClMemFlags(CLBuffer::BUF_SHARED, CLBuffer::BUF_WRITE_ONLY), F(0x12));
  EXPECT_EQ(GPU::toClMemFlags(CLBuffer::BUF_SHARED, CLBuffer::BUF_READ_WRITE), F(0x11));
}

TEST(TevraClBuffer, AHostCopyGoesToTheDeviceAndComesBack) {
  std::vector<float> values(37);
  std::iota(values.begin(), values.end(), -3.5f);
  CLBuffer buffer(values.size(), GPU::CL_TYPE_FLOAT, CLBuffer::BUF_READ_WRITE, ProcessorContext());
  EXPECT_EQ(buffer.hostPointer(), nullptr);  // allocated on first use only

  const auto* zeroed = static_cast<const float*>(buffer.hostData(true));
  ASSERT_NE(zeroed, nullptr);
  EXPECT_TRUE(std::all_of(zeroed, zeroed + values.size(), [](float v) { return v == 0; }));
  EXPECT_EQ(buffer.hostData(false), zeroed);  // kept, not made again

  buffer.setHostData(values.data());
  ASSERT_EQ(buffer.upload(), CL_SUCCESS);
  std::memset(buffer.hostPointer(), 0, buffer.bytes());
  ASSERT_EQ(buffer.download(), CL_SUCCESS);
  EXPECT_EQ(HostCopy<float>(buffer), values);
  EXPECT_EQ(buffer.read<float>(), values);
}

TEST(TevraClBuffer, ASharedBufferIsReachedOnlyWhileMapped) {
  CLBuffer shared(16, GPU::CL_TYPE_INT, CLBuffer::BUF_READ_WRITE, CLBuffer::BUF_SHARED, ProcessorContext());
  EXPECT_EQ(shared.hostData(), nullptr);
  EXPECT_EQ(shared.upload(), CL_INVALID_MEM_OBJECT);  // nothing mapped to send

  ASSERT_EQ(shared.map(), CL_SUCCESS);
  auto* mapped = static_cast<int32_t*>(shared.hostPointer());
  ASSERT_NE(mapped, nullptr);
  for (int i = 0; i < 16; ++i) mapped[i] = i * i - 40;
  EXPECT_EQ(shared.upload(), CL_SUCCESS);
  shared.unmap();
  EXPECT_EQ(shared.hostPointer(), nullptr);

  std::vector<int32_t> expected(16);
  for (int i = 0; i < 16; ++i) expected[i] = i * i - 40;
  EXPECT_EQ(shared.read<int32_t>(), expected);

  // A buffer with its own host copy is not mapped over it.
  CLBuffer plain(4, GPU::CL_TYPE_INT, CLBuffer::BUF_READ_WRITE, ProcessorContext());
  EXPECT_NE(plain.map(), CL_SUCCESS);
}

TEST(TevraClBuffer, ImageRowsGoToTheDevicePackedAndComeBackInTheImagesStride) {
  for (const uint64_t stride : {uint64_t(5), uint64_t(8)}) {  // no padding, then three bytes of it
    const Image image = PaddedImage(5, 3, stride);
    CLBuffer packed(15, GPU::CL_TYPE_UCHAR, CLBuffer::BUF_READ_WRITE, ProcessorContext());
    ASSERT_EQ(packed.uploadImage(*image), CL_SUCCESS);
    std::vector<uint8_t> expected;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) expected.push_back(static_cast<uint8_t>(3 * x + 7 * y + 1));
    EXPECT_EQ(packed.read<uint8_t>(), expected) << stride;
  }

  // A buffer holding the rows in the image's stride reads them back whole.
  const Image source = PaddedImage(5, 3, 8);
  CLBuffer strided(24, GPU::CL_TYPE_UCHAR, CLBuffer::BUF_READ_WRITE, ProcessorContext());
  ASSERT_EQ(strided.upload(source->pix_data), CL_SUCCESS);
  Image back = PaddedImage(5, 3, 8);
  std::memset(back->pix_data, 0, 24);
  ASSERT_EQ(strided.downloadImage(*back), CL_SUCCESS);
  EXPECT_EQ(std::memcmp(back->pix_data, source->pix_data, 24), 0);

  // Buffers too small for the image are refused before anything is written or read.
  CLBuffer small(14, GPU::CL_TYPE_UCHAR, CLBuffer::BUF_READ_WRITE, ProcessorContext());
  EXPECT_NE(small.uploadImage(*source), CL_SUCCESS);
  EXPECT_NE(small.downloadImage(*back), CL_SUCCESS);
}

TEST(TevraClBuffer, DeviceCopiesNeedEqualByteSizes) {
  std::vector<float> values(100);
  std::iota(values.begin(), values.end(), 1.25f);
  CLBuffer floats(100, GPU::CL_TYPE_FLOAT, CLBuffer::BUF_READ_WRITE, ProcessorContext());
  ASSERT_EQ(floats.upload(values.data()), CL_SUCCESS);
  CLBuffer bytes(400, GPU::CL_TYPE_UCHAR, CLBuffer::BUF_READ_WRITE, ProcessorContext());
  ASSERT_EQ(bytes.copyFromGPUBuffer(floats), CL_SUCCESS);
  std::vector<float> back(100);
  const std::vector<uint8_t> raw = bytes.read<uint8_t>();
  ASSERT_EQ(raw.size(), 400u);
  std::memcpy(back.data(), raw.data(), 400);
  EXPECT_EQ(back, values);

  CLBuffer fewBytes(100, GPU::CL_TYPE_UCHAR, CLBuffer::BUF_READ_WRITE, ProcessorContext());
  try {
    fewBytes.copyFromGPUBuffer(floats);
    ADD_FAILURE() << "copied between unequal sizes";
  } catch (const GPU::Exception& e) {
    EXPECT_EQ(e.message(), "Buffer copy operation error");
    EXPECT_EQ(e.context(), "Buffer sizes unequal");
  }
}

TEST(TevraClBuffer, ABufferWithoutAContextIsAHostRecordOnly) {
  CLBuffer record(6, GPU::CL_TYPE_SHORT, CLBuffer::BUF_READ_ONLY, nullptr);
  EXPECT_EQ(record.memory(), nullptr);
  const int16_t values[6] = {1, -2, 3, -4, 5, -6};
  record.setHostData(values);
  EXPECT_EQ(HostCopy<int16_t>(record), std::vector<int16_t>(values, values + 6));
  EXPECT_NE(record.upload(), CL_SUCCESS);
  EXPECT_NE(record.download(), CL_SUCCESS);
  EXPECT_NE(record.map(), CL_SUCCESS);
}

// Under an address-space limit that refuses a host copy until a reserve is freed, the copy is had and the handler
// asked once; exits 0 when so.
[[noreturn]] void HostCopyUnderALimit() {
  constexpr size_t kReserve = size_t(256) << 20, kWanted = size_t(128) << 20;
  static void* reserve = std::malloc(kReserve);
  static int asked = 0;
  long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (size_t(64) << 20);
  const rlimit bound{limit, limit};
  if (!reserve || pages == 0 || setrlimit(RLIMIT_AS, &bound) != 0) _exit(9);
  if (std::malloc(kWanted) != nullptr) _exit(10);  // the limit must refuse the copy at first
  std::set_new_handler([] {
    ++asked;
    std::free(reserve);
    reserve = nullptr;
  });
  CLBuffer copy(kWanted, GPU::CL_TYPE_UCHAR, CLBuffer::BUF_READ_WRITE, nullptr);
  const auto* bytes = static_cast<const unsigned char*>(copy.hostData(true));
  _exit(bytes && bytes[kWanted - 1] == 0 && asked == 1 ? 0 : 11);
}

// A host copy that cannot be had asks the out-of-memory handler to free memory and tries again while the handler
// returns: under an address-space limit the copy is had once the handler lets go of a reserve, and a request no memory
// can meet is refused once the handler gives up, or at once without a handler.
TEST(TevraClBuffer, AFailedHostCopyAsksTheOutOfMemoryHandlerBeforeItIsRefused) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(HostCopyUnderALimit(), testing::ExitedWithCode(0), "");

  static int calls = 0;
  const auto refusedAfter = [](std::new_handler handler) {
    calls = 0;
    const std::new_handler before = std::set_new_handler(handler);
    CLBuffer huge(SIZE_MAX / 4, GPU::CL_TYPE_UCHAR, CLBuffer::BUF_READ_WRITE, nullptr);
    std::string refusal;
    try {
      huge.hostData();
    } catch (const GPU::CLException& error) {
      refusal = error.what();
    }
    std::set_new_handler(before);
    return refusal;
  };
  EXPECT_NE(refusedAfter([] {
              if (++calls == 3) throw std::bad_alloc();
            }).find("Failed to allocate host buffer"),
            std::string::npos);
  EXPECT_EQ(calls, 3);
  EXPECT_NE(refusedAfter(nullptr).find("Failed to allocate host buffer"), std::string::npos);
  EXPECT_EQ(calls, 0);
}

// An image without OpenCL memory, whose copy OpenCL refuses.
struct NoImage final : GPU::Image2DBase {
  using Image2DBase::Image2DBase;
  cl_mem handle() override { return nullptr; }
  cl_mem handle() const override { return nullptr; }
  uint32_t kyrType() const override { return KYR_FLOAT; }
  uint32_t kyrFormat() const override { return KYR_FORMAT_RGBA; }
};

TEST(TevraClBuffer, AnImageBecomesAFloat4BufferOfItsRowsAndColumns) {
  const GPU::GPUContextPtr context = ProcessorContext();
  // Three columns, two rows of four floats each.
  std::vector<float> texels(3 * 2 * 4);
  std::iota(texels.begin(), texels.end(), 0.5f);
  GPU::Image2DCL image(*context, Kyr_ImageWindow{0, 0, 3, 2}, cl_image_format{CL_RGBA, CL_FLOAT},
                       CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, texels.data());
  const GPU::CLBuffer2D buffer(image, context);
  EXPECT_EQ(buffer.rows(), 2u);
  EXPECT_EQ(buffer.columns(), 3u);
  EXPECT_EQ(buffer.count(), 6u);
  EXPECT_EQ(buffer.type(), GPU::CL_TYPE_FLOAT4);
  EXPECT_EQ(buffer.mode(), CLBuffer::BUF_READ_WRITE);
  EXPECT_EQ(buffer.share(), CLBuffer::BUF_NOT_SHARED);
  EXPECT_EQ(buffer.read<float>(), texels);
  try {
    GPU::CLBuffer2D refused(NoImage(GPU::CL_TYPE_FLOAT4, Kyr_ImageWindow{0, 0, 3, 2}), context);
    ADD_FAILURE();
  } catch (const GPU::CLException& exception) {
    EXPECT_EQ(exception.function(), "enqueue_copy_image_to_buffer");
    EXPECT_NE(exception.code(), CL_SUCCESS);
  }

  // A mask is a byte a pixel.
  const GPU::CLBuffer2DMask mask(4, 5, CLBuffer::BUF_READ_WRITE, context);
  EXPECT_EQ(mask.type(), GPU::CL_TYPE_UCHAR);
  EXPECT_EQ(mask.count(), 20u);
  EXPECT_EQ(mask.bytes(), 20u);
}

TEST(TevraClBuffer, StructureBuffersHoldOneRecordEachInListOrderAndRefuseAnEmptyList) {
  const GPU::GPUContextPtr context = ProcessorContext();
  const Kyr_ImageWindow first{5, 7, 10, 4}, a{1, 2, 3, 4}, b{-5, 6, 7, 8}, c{9, 10, 11, 12};
  const std::vector<int32_t> one = GPU::CL::clWindowBuffer({}, &first, context)->read<int32_t>();
  EXPECT_EQ(one, (std::vector<int32_t>{5, 7, 10, 4}));
  const std::vector<int32_t> three = GPU::CL::clWindowBuffer({a, b, c}, nullptr, context)->read<int32_t>();
  EXPECT_EQ(three, (std::vector<int32_t>{1, 2, 3, 4, -5, 6, 7, 8, 9, 10, 11, 12}));
  const std::vector<int32_t> both = GPU::CL::clWindowBuffer({a}, &first, context)->read<int32_t>();
  EXPECT_EQ(both, (std::vector<int32_t>{5, 7, 10, 4, 1, 2, 3, 4}));

  // One element a record: 16 bytes a window, 48 a matrix, 272 a camera.
  const auto windows = GPU::CL::clWindowBuffer({a, b, c}, &first, context);
  EXPECT_EQ(windows->count(), 4u);
  EXPECT_EQ(windows->elementSizeBytes(), 16u);
  const auto single = GPU::CL::clWindowBuffer(&b, context);
  EXPECT_EQ(single->count(), 1u);
  EXPECT_EQ(single->read<int32_t>(), (std::vector<int32_t>{-5, 6, 7, 8}));
  const auto matrices = GPU::CL::clHomographyBuffer(
      std::vector<Kyr_Matrix33>{{1, 0, 0, 0, 1, 0, 0, 0, 1}, {2, 0, 0, 0, 2, 0, 0, 0, 1}}, context);
  EXPECT_EQ(matrices->count(), 2u);
  EXPECT_EQ(matrices->elementSizeBytes(), 48u);
  Kyr_Camera camera{};
  camera.type = KYR_LINEAR_CAMERA;
  camera.fx = 300, camera.fy = 310, camera.x0 = 160, camera.y0 = 120, camera.zh = 1;
  const auto oneCamera = GPU::CL::clCameraBuffer(camera, nullptr, context);
  EXPECT_EQ(oneCamera->count(), 1u);
  EXPECT_EQ(oneCamera->elementSizeBytes(), 272u);
  EXPECT_EQ(oneCamera->read<uint8_t>(),
            GPU::CL::clCameraBuffer(std::vector<Kyr_Camera>{camera}, nullptr, context)->read<uint8_t>());
  // A camera without both its ST-map windows is refused at the line that finds it.
  const std::vector<Kyr_ImageWindow> lone{a};
  try {
    GPU::CL::clCameraBuffer(camera, &lone, context);
    ADD_FAILURE();
  } catch (const GPU::CLException& exception) {
    EXPECT_EQ(exception.context(), "Too few ST-map windows");
    EXPECT_NE(exception.line(), 0u);
  }

  const std::vector<float> identity =
      GPU::CL::clHomographyBuffer({Kyr_Matrix33{1, 0, 0, 0, 1, 0, 0, 0, 1}}, context)->read<float>();
  ASSERT_EQ(identity.size(), 12u);
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column) EXPECT_EQ(identity[4 * row + column], row == column ? 1.f : 0.f);

  const auto refused = [](const std::function<void()>& make) {
    try {
      make();
    } catch (const GPU::CLException& exception) {
      return std::string(exception.what()) == "Cannot create buffer" && exception.code() != 0;
    }
    return false;
  };
  EXPECT_TRUE(refused([&] { GPU::CL::clWindowBuffer({}, nullptr, context); }));
  EXPECT_TRUE(refused([&] { GPU::CL::clHomographyBuffer(std::vector<Kyr_Matrix33>{}, context); }));
  EXPECT_TRUE(refused([&] { GPU::CL::clCameraBuffer(std::vector<Kyr_Camera>{}, nullptr, context); }));
}

}  // namespace

namespace {

// The device's bytes of a packed 5 x 3 image.
std::vector<uint8_t> Device(const CLBuffer& buffer) { return buffer.read<uint8_t>(); }

}  // namespace

// A hashed image is sent once while the buffer keeps it; any other write or a download forgets the hash, and so
// does a failed upload. The hash names the pixels: the same record refilled is sent again, while another record
// of the same pixels is not.
TEST(TevraClBuffer, AHashedImageIsUploadedOnlyWhenTheBufferDoesNotHoldIt) {
  Kyr_Image* raw = kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_UCHAR, 3, 5, 5, 1, nullptr, 0, nullptr, 0);
  const Dlm::KyrImagePtr image(raw, [](Kyr_Image* i) { kyr_image_free_va(i, nullptr); });
  std::memset(raw->pix_data, 1, 15);
  const GPU::HashedImage hashed(image);
  CLBuffer buffer(15, GPU::CL_TYPE_UCHAR, CLBuffer::BUF_READ_WRITE, ProcessorContext());
  EXPECT_FALSE(buffer.imageHash().hasData());
  ASSERT_EQ(buffer.uploadIfChanged(hashed), CL_SUCCESS);
  EXPECT_TRUE(buffer.imageHash() == hashed.hash);
  // The same hashed image again: nothing is sent, so the device keeps the pixels it was hashed with.
  std::memset(raw->pix_data, 2, 15);
  ASSERT_EQ(buffer.uploadIfChanged(hashed), CL_SUCCESS);
  EXPECT_EQ(Device(buffer), std::vector<uint8_t>(15, 1));
  // The record refilled and hashed anew is another image, and is sent.
  ASSERT_EQ(buffer.uploadIfChanged(GPU::HashedImage(image)), CL_SUCCESS);
  EXPECT_EQ(Device(buffer), std::vector<uint8_t>(15, 2));
  // Another record of the pixels the device holds is not sent: its first row, changed after hashing, stays here.
  Kyr_Image* twin = kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_UCHAR, 3, 5, 8, 1, nullptr, 0, nullptr, 0);
  const Dlm::KyrImagePtr copy(twin, [](Kyr_Image* i) { kyr_image_free_va(i, nullptr); });
  for (int y = 0; y < 3; ++y) std::memset(kyr_image_row(twin, y), 2, 5);
  GPU::HashedImage same(copy);
  EXPECT_TRUE(same.hash == buffer.imageHash());
  std::memset(kyr_image_row(twin, 0), 9, 5);
  ASSERT_EQ(buffer.uploadIfChanged(same), CL_SUCCESS);
  EXPECT_EQ(Device(buffer), std::vector<uint8_t>(15, 2));
  std::memset(raw->pix_data, 1, 15);
  // Each of these forgets the hash, so the next call sends the present pixels.
  const std::vector<uint8_t> zeros(15, 0);
  const std::function<void()> forgetting[] = {
      [&] { ASSERT_EQ(buffer.download(), CL_SUCCESS); },
      [&] { ASSERT_EQ(buffer.upload(zeros.data()), CL_SUCCESS); },
      [&] { buffer.setHostData(zeros.data()); },
      [&] { ASSERT_EQ(buffer.fill(0), CL_SUCCESS); },
  };
  uint8_t value = 3;
  for (const auto& forget : forgetting) {
    ASSERT_EQ(buffer.uploadIfChanged(hashed), CL_SUCCESS);
    forget();
    EXPECT_FALSE(buffer.imageHash().hasData());
    std::memset(raw->pix_data, value, 15);
    ASSERT_EQ(buffer.uploadIfChanged(hashed), CL_SUCCESS);
    EXPECT_EQ(Device(buffer), std::vector<uint8_t>(15, value));
    ++value;
  }
  // Reading into an image keeps the hash.
  Image back = PaddedImage(5, 3, 5);
  ASSERT_EQ(buffer.readImage(*back), CL_SUCCESS);
  EXPECT_TRUE(buffer.imageHash() == hashed.hash);
  // An upload that fails leaves no hash behind.
  CLBuffer small(14, GPU::CL_TYPE_UCHAR, CLBuffer::BUF_READ_WRITE, ProcessorContext());
  EXPECT_NE(small.uploadIfChanged(hashed), CL_SUCCESS);
  EXPECT_FALSE(small.imageHash().hasData());
}

/// Answers each call with the next status of its list, the last one once the list runs out, and notes the byte
/// counts that the releaser is asked for.
struct MemoryShortage : GPU::MemoryReleaser {
  bool freeMemory(uint64_t bytes) override {
    asked.push_back(bytes);
    return true;
  }
  std::vector<uint64_t> asked;
};

// An operation that runs out of device memory asks the context's releaser for the bytes it needs and tries again,
// then for everything it can give and tries a last time; a request of no bytes gets one retry only, and any status
// other than a shortage, or a context without a releaser, ends it at once.
TEST(TevraClBuffer, AShortageOfDeviceMemoryIsRetriedAfterAskingTheReleaserFirstForTheBytesThenForAll) {
  Settings::setAllowUnsupportedGpuDevices(true, true);
  const auto releaser = std::make_shared<MemoryShortage>();
  const auto context = std::make_shared<GPU::Context>(0, -1, -1, releaser);
  const GPU::Context &withReleaser = *context, &without = *ProcessorContext();
  struct Case {
    const GPU::Context& context;
    uint64_t bytes;
    std::vector<int> statuses;
    int answer, attempts;
    std::vector<uint64_t> asked;
  } cases[] = {
      {withReleaser, 400, {CL_SUCCESS}, CL_SUCCESS, 1, {}},
      {withReleaser, 400, {CL_MEM_OBJECT_ALLOCATION_FAILURE, CL_SUCCESS}, CL_SUCCESS, 2, {400}},
      {withReleaser, 400, {CL_OUT_OF_RESOURCES, CL_OUT_OF_HOST_MEMORY, CL_SUCCESS}, CL_SUCCESS, 3, {400, 0}},
      {withReleaser, 400, {CL_OUT_OF_HOST_MEMORY}, CL_OUT_OF_HOST_MEMORY, 3, {400, 0}},
      {withReleaser, 400, {CL_OUT_OF_RESOURCES, CL_INVALID_VALUE}, CL_INVALID_VALUE, 2, {400}},
      {withReleaser, 0, {CL_MEM_OBJECT_ALLOCATION_FAILURE}, CL_MEM_OBJECT_ALLOCATION_FAILURE, 2, {0}},
      {withReleaser, 400, {CL_INVALID_BUFFER_SIZE}, CL_INVALID_BUFFER_SIZE, 1, {}},
      {without, 400, {CL_MEM_OBJECT_ALLOCATION_FAILURE}, CL_MEM_OBJECT_ALLOCATION_FAILURE, 1, {}},
  };
  for (const Case& c : cases) {
    releaser->asked.clear();
    size_t attempts = 0;
    const int answer = GPU::retryOnOutOfMemory(c.context, c.bytes,
                                               [&] { return c.statuses[std::min(attempts++, c.statuses.size() - 1)]; });
    const std::string which = std::to_string(c.statuses.front()) + " of " + std::to_string(c.bytes) + " bytes";
    EXPECT_EQ(answer, c.answer) << which;
    EXPECT_EQ(int(attempts), c.attempts) << which;
    EXPECT_EQ(releaser->asked, c.asked) << which;
  }
  // The device has the memory: buffers are made, written and read without asking for any.
  releaser->asked.clear();
  std::vector<float> values(64, 2.5f);
  CLBuffer buffer(values.size(), GPU::CL_TYPE_FLOAT, CLBuffer::BUF_READ_WRITE, context);
  buffer.setHostData(values.data());
  EXPECT_EQ(buffer.upload(), CL_SUCCESS);
  EXPECT_EQ(buffer.download(), CL_SUCCESS);
  EXPECT_EQ(HostCopy<float>(buffer), values);
  EXPECT_TRUE(releaser->asked.empty());
}

// The buffer utilities against C versions of their kernels, written in the kernels' order of operations: on the
// processor's OpenCL driver, with contraction off, the results agree bit for bit.
#include "tevra/opencl/buffer_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "gpu_fixture.h"
#include "tevra/base/settings.h"
#include "tevra/opencl/errors.h"

namespace {

using GPU::CL_ReduceOperation;
using tevra_test::ProcessorContext;

// Built on the first call and then shared by the tests and the reference functions, so the
// work-group limits the references ask for come from the kernels under test.
GPU::BufferUtils& Utils() {
  static GPU::BufferUtils utils(ProcessorContext(), ":/GPU/Common/CL");
  return utils;
}

template <typename T>
std::shared_ptr<GPU::CLBuffer2D> Upload(const std::vector<T>& values, size_t rows, GPU::CL_Type type) {
  // Counts device elements, not T's, as the two sizes may differ. `count` must divide evenly by
  // `rows`: 2100 floats in 7 rows give 300 columns.
  const size_t count = values.size() * sizeof(T) / GPU::clTypeSizeBytes(type);
  auto buffer =
      std::make_shared<GPU::CLBuffer2D>(rows, count / rows, type, GPU::CLBuffer::BUF_READ_WRITE, ProcessorContext());
  // EXPECT rather than ASSERT, since ASSERT returns without a value and would not compile in a
  // function that returns the buffer.
  EXPECT_EQ(buffer->upload(values.data()), CL_SUCCESS);
  return buffer;
}

// Compares bytes, so 0.0 and -0.0 differ and a NaN matches its own bit pattern. The sizes are
// checked first to keep memcmp within both vectors.
template <typename T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

struct F2 {
  float x, y;
};
struct I2 {
  int32_t x, y;
};

// Vector types recurse into their components. A tie in MIN or MAX keeps `a`, which shows in the
// bits for 0.0 against -0.0; any other operation adds.
template <typename T>
T Combine(CL_ReduceOperation op, T a, T b) {
  if constexpr (std::is_same_v<T, F2> || std::is_same_v<T, I2>) {
    return {Combine(op, a.x, b.x), Combine(op, a.y, b.y)};
  } else {
    switch (op) {
      case GPU::CL_REDUCE_MIN: return b < a ? b : a;
      case GPU::CL_REDUCE_MAX: return a < b ? b : a;
      default: return a + b;
    }
  }
}

// F2 is judged whole and I2 by component: {0, 3} gives {1, 1} as F2 but {0, 1} as I2. The flags
// are numbers so that summing them counts.
template <typename Out, typename In>
Out NonZero(In v) {
  if constexpr (std::is_same_v<In, F2>)
    return (v.x != 0.0f || v.y != 0.0f) ? Out{1.0f, 1.0f} : Out{0.0f, 0.0f};
  else if constexpr (std::is_same_v<In, I2>)
    return Out{v.x != 0 ? 1 : 0, v.y != 0 ? 1 : 0};
  else
    return v != In(0) ? Out(1) : Out(0);
}

// One pass of reduceBufferOp: a tree over each work group of `local` slots.
template <typename Out, typename In>
std::vector<Out> ReducePass(const std::vector<In>& in, size_t local, CL_ReduceOperation op) {
  // Rounds up, so a cut last group still gets a result: 1000 values in groups of 256 make 4.
  // `local` must be a power of two, or the tree below leaves slots out.
  const size_t n = in.size(), groups = (n + local - 1) / local;
  std::vector<Out> out(groups);
  for (size_t g = 0; g < groups; ++g) {
    std::vector<Out> slot(local);
    for (size_t i = 0; i < local && g * local + i < n; ++i) {
      const In v = in[g * local + i];
      if (op == GPU::CL_REDUCE_NON_ZERO)
        slot[i] = NonZero<Out>(v);
      else if constexpr (std::is_convertible_v<In, Out>)
        slot[i] = static_cast<Out>(v);
    }
    // The last group may be short, 232 of 256 for 1000 values. Pairs whose right slot lies past it
    // are skipped, so the zeros in unused slots never enter a MIN or MAX. Five values in a group
    // of 8 combine, by slot number, as ((0+1)+(2+3))+4.
    const size_t groupSize = std::min(local, n - g * local);
    for (size_t offset = 2; offset <= local; offset *= 2)
      for (size_t lid = 0; lid + offset / 2 < groupSize; lid += offset)
        slot[lid] = Combine(op == GPU::CL_REDUCE_NON_ZERO ? GPU::CL_REDUCE_SUM : op, slot[lid], slot[lid + offset / 2]);
    out[g] = slot[0];
  }
  return out;
}

template <typename Out, typename In>
Out ReferenceReduce(const std::vector<In>& in, CL_ReduceOperation op, GPU::CL_Type inType, GPU::CL_Type outType) {
  // The rounding of a float sum depends on the tree's shape, so the group size comes from
  // GPU::reductionWorkSize with the kernel's own limit, anew for each pass's type and length. `in`
  // must not be empty: no values give a group size of 0, by which ReducePass divides.
  const auto localOf = [&](GPU::CL_Type type, size_t n) {
    size_t global = 0, local = 0;
    GPU::reductionWorkSize(Utils().getKernel("reduceBufferOp", type)->workGroupSize(), n, sizeof(Out),
                           Utils().localMemoryBytes(), global, local);
    return local;
  };
  std::vector<Out> out = ReducePass<Out>(in, localOf(inType, in.size()), op);
  // Later passes add the counts of the first. Testing for non-zero again would turn partial counts
  // of 3 and 5 into 1 and 1, giving 2 instead of 8. The loop ends because a group size of at least
  // 2 shortens the list in each pass.
  if (op == GPU::CL_REDUCE_NON_ZERO) op = GPU::CL_REDUCE_SUM;
  while (out.size() > 1) out = ReducePass<Out>(out, localOf(outType, out.size()), op);
  return out[0];
}

template <typename T>
std::vector<T> ReferenceRowSums(const std::vector<T>& in, size_t rows, size_t columns) {
  const size_t c = sizeof(T);
  // The smallest of three limits, not necessarily a power of two: with a kernel limit of 256 and
  // 32768 bytes of local memory, 300 float columns give min(256, 8192, 300) = 256, and 5 columns
  // give 5.
  const size_t local =
      std::min<size_t>({static_cast<size_t>(Utils().getKernel("buffer2DSumRow", GPU::CL_TYPE_FLOAT)->workGroupSize()),
                        GPU::floorPow2Items(Utils().localMemoryBytes(), c), columns});
  return tevra_test::RowSumsInKernelOrder(in, rows, columns, local);
}

// Mixed signs and fractions make the sums sensitive to the order of addition, and the fixed seed
// repeats the same values from run to run with a given standard library.
std::vector<float> Noise(size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> value(-50.0f, 50.0f);
  std::vector<float> values(count);
  for (float& v : values) v = value(random);
  return values;
}

TEST(BufferUtilsTest, WorkSizesArePowersOfTwoBoundedByKernelDataAndLocalMemory) {
  EXPECT_EQ(GPU::floorPow2Items(32768, 8), 4096u);
  EXPECT_EQ(GPU::floorPow2Items(7, 2), 2u);
  EXPECT_EQ(GPU::floorPow2Items(1, 4), 0u);
  EXPECT_EQ(GPU::floorPow2Items(9, 0), 8u);
  size_t global = 0, local = 0;
  // The result is the local memory in bytes: 256 slots of 8, twice the 4-byte item. The global
  // size is the data rounded up to whole groups, 4 * 256 = 1024.
  EXPECT_EQ(GPU::reductionWorkSize(256, 1000, 4, 32768, global, local), 2048u);
  EXPECT_EQ(local, 256u);
  EXPECT_EQ(global, 1024u);
  GPU::reductionWorkSize(256, 1, 4, 32768, global, local);
  EXPECT_EQ(local, 2u);
  EXPECT_EQ(global, 2u);
  GPU::reductionWorkSize(256, 100, 4, 32768, global, local);  // the smallest power of two above the data
  EXPECT_EQ(local, 128u);
  GPU::reductionWorkSize(256, 1000, 4, 64, global, local);  // local memory for 8 items of 8 bytes
  EXPECT_EQ(local, 8u);
  EXPECT_EQ(global, 1000u);
  GPU::reductionWorkSize(256, 0, 4, 32768, global, local);
  EXPECT_EQ(local, 0u);
  EXPECT_EQ(global, 0u);
  GPU::reductionWorkSize(768, 5000, 4, 32768, global, local);  // a device limit that is no power of two
  EXPECT_EQ(local, 512u);
  EXPECT_EQ(global, 5120u);
  // The correlation's groups (20 and 8 bytes an item) alike: a limit of 192 gives 128, local memory bounding it too.
  EXPECT_EQ(GPU::powerOfTwoWorkGroup(192, 65536, 20), 128u);
  EXPECT_EQ(GPU::powerOfTwoWorkGroup(192, 65536, 8), 128u);
  // 1600 / 20 leaves room for 80 items, so 64; below, 10 bytes hold no 20-byte item and the result
  // is 0.
  EXPECT_EQ(GPU::powerOfTwoWorkGroup(1024, 1600, 20), 64u);
  EXPECT_EQ(GPU::powerOfTwoWorkGroup(192, 10, 20), 0u);
}

TEST(BufferUtilsTest, ReductionsAgreeBitForBitWithTheirCVersion) {
  // Enough values for more than one work group, so that a second pass reduces the partial results.
  const size_t groupSize = Utils().getKernel("reduceBufferOp", GPU::CL_TYPE_FLOAT)->workGroupSize();
  // A limit of 256 gives 1000 values, a limit of 4096 gives 8269. The float pairs further down
  // read the first 666, so they rely on the minimum of 1000 too.
  const std::vector<float> values = Noise(std::max<size_t>(1000, 2 * groupSize + 77), 7);
  const auto floats = Upload(values, 1, GPU::CL_TYPE_FLOAT);
  size_t global = 0, local = 0;
  GPU::reductionWorkSize(groupSize, values.size(), 4, Utils().localMemoryBytes(), global, local);
  EXPECT_GT(global / local, 1u);
  for (CL_ReduceOperation op : {GPU::CL_REDUCE_MIN, GPU::CL_REDUCE_MAX, GPU::CL_REDUCE_SUM}) {
    const GPU::CLBufferPtr result = Utils().reduce(*floats, op);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->count(), 1u);
    const float expected = ReferenceReduce<float>(values, op, GPU::CL_TYPE_FLOAT, GPU::CL_TYPE_FLOAT);
    EXPECT_TRUE(SameBits(result->read<float>(), {expected})) << op << " " << result->read<float>()[0];
  }
  const GPU::CLBufferPtr most = Utils().reduce(*floats, GPU::CL_REDUCE_MAX);
  EXPECT_EQ(most->read<float>()[0], *std::max_element(values.begin(), values.end()));
  // The one value is the host's to map.
  ASSERT_EQ(most->map(), CL_SUCCESS);
  EXPECT_EQ(*static_cast<const float*>(most->hostPointer()), *std::max_element(values.begin(), values.end()));
  most->unmap();

  // Vector types through the interface path, component by component.
  std::vector<I2> pairs(777);
  // 37 and 1001 share no factor, so the x values are distinct and 0 just once, at i = 257, while y
  // is 0 at 60 multiples of 13. NON_ZERO therefore gives {776, 717}, which tells the components
  // apart.
  for (size_t i = 0; i < pairs.size(); ++i)
    pairs[i] = {static_cast<int32_t>(i * 37 % 1001) - 500, static_cast<int32_t>(i % 13)};
  const auto ints = Upload(pairs, 1, GPU::CL_TYPE_INT2);
  for (CL_ReduceOperation op : {GPU::CL_REDUCE_MIN, GPU::CL_REDUCE_MAX, GPU::CL_REDUCE_SUM, GPU::CL_REDUCE_NON_ZERO}) {
    const GPU::IBufferPtr result = Utils().reduce(*Utils().toIBuffer(*ints), op);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->count(), 1u);
    const auto map = Utils().mapToHost(*result);
    const I2 expected = ReferenceReduce<I2>(pairs, op, GPU::CL_TYPE_INT2, GPU::CL_TYPE_INT2);
    EXPECT_EQ(std::memcmp(map->data(), &expected, sizeof expected), 0) << op;
  }
  std::vector<F2> points(333);
  for (size_t i = 0; i < points.size(); ++i) points[i] = {values[i], values[i + 333]};
  const auto vectors = Upload(points, 1, GPU::CL_TYPE_FLOAT2);
  const F2 expected = ReferenceReduce<F2>(points, GPU::CL_REDUCE_SUM, GPU::CL_TYPE_FLOAT2, GPU::CL_TYPE_FLOAT2);
  const auto sum = Utils().reduce(*vectors, GPU::CL_REDUCE_SUM)->read<F2>();
  EXPECT_EQ(std::memcmp(sum.data(), &expected, sizeof expected), 0);
}

TEST(BufferUtilsTest, NonZeroCountsOnTheDeviceAndOnTheHost) {
  std::vector<uint8_t> mask(1000, 0);
  // 7919 and 1000 share no factor, so the 300 positions are distinct, and 1 + i % 255 stays within
  // 1 to 255, never wrapping to 0. The count is exactly 300 and the sum 33675.
  for (size_t i = 0; i < 300; ++i) mask[(i * 7919) % 1000] = static_cast<uint8_t>(1 + i % 255);
  const auto bytes = Upload(mask, 1, GPU::CL_TYPE_UCHAR);
  EXPECT_EQ(Utils().countNonZero(*Utils().toIBuffer(*bytes)), 300u);
  // Byte data reduces into ints: a sum past 255 is kept.
  const auto sum = Utils().reduce(*bytes, GPU::CL_REDUCE_SUM);
  ASSERT_TRUE(sum);
  EXPECT_EQ(sum->type(), GPU::CL_TYPE_INT);
  EXPECT_EQ(sum->read<int32_t>()[0],
            ReferenceReduce<int32_t>(mask, GPU::CL_REDUCE_SUM, GPU::CL_TYPE_UCHAR, GPU::CL_TYPE_INT));

  // Floats are counted on the host, element by element (a -0.0 has a set byte but is not counted as zero).
  std::vector<float> sparse(1000, 0.0f);
  for (size_t i = 0; i < 300; ++i) sparse[(i * 7919) % 1000] = 0.5f + static_cast<float>(i);
  EXPECT_EQ(Utils().countNonZero(*Utils().toIBuffer(*Upload(sparse, 1, GPU::CL_TYPE_FLOAT))), 300u);
}

TEST(BufferUtilsTest, RowSumsAgreeBitForBitWithTheirCVersion) {
  struct Case {
    size_t rows, columns;
  };
  for (const Case c : {Case{3, 5}, Case{7, 300}, Case{2, 1}}) {
    const std::vector<float> values = Noise(c.rows * c.columns, 11);
    const auto src = Upload(values, c.rows, GPU::CL_TYPE_FLOAT);
    GPU::CLBuffer dst(c.rows, GPU::CL_TYPE_FLOAT, GPU::CLBuffer::BUF_READ_WRITE, ProcessorContext());
    Utils().sumBuffer2DRow(src.get(), &dst);
    EXPECT_TRUE(SameBits(dst.read<float>(), ReferenceRowSums(values, c.rows, c.columns))) << c.columns;
  }
  // Byte sums stay bytes and wrap.
  const auto bytes = Upload(std::vector<uint8_t>(2 * 10, 200), 2, GPU::CL_TYPE_UCHAR);
  GPU::CLBuffer byteSums(2, GPU::CL_TYPE_UCHAR, GPU::CLBuffer::BUF_READ_WRITE, ProcessorContext());
  Utils().sumBuffer2DRow(bytes.get(), &byteSums);
  // Each row adds to 10 * 200 = 2000, and 2000 - 7 * 256 leaves 208.
  EXPECT_EQ(byteSums.read<uint8_t>(), (std::vector<uint8_t>{static_cast<uint8_t>(2000 % 256), 2000 % 256}));
}

// cumulativeSumPartial over blocks of `local`, then cumulativeSumPartialBlock with runs of `local` joined by one
// group of `groups` items: the inclusive prefix sum of the whole, when groups * local covers it.
template <typename Launch>
void LaunchScan(const GPU::Kernel& kernel, size_t global, size_t local, Launch setArguments) {
  setArguments(kernel.kernel());
  // The arguments must be set by now, as the enqueue captures their values, and `global` must be a
  // multiple of `local`. A failed ASSERT leaves only this helper; the calling test goes on to its
  // comparisons.
  ASSERT_EQ(clEnqueueNDRangeKernel(ProcessorContext()->queue(), kernel.kernel(), 1, nullptr, &global, &local, 0,
                                   nullptr, nullptr),
            CL_SUCCESS);
  ASSERT_EQ(clFinish(ProcessorContext()->queue()), CL_SUCCESS);
}

TEST(BufferUtilsTest, ScanKernelsGiveThePrefixSum) {
  // 117 values make seven full blocks of 16 and one of 5. groups * local = 128 covers them, as the
  // joining pass needs.
  const size_t local = 16, groups = 8, n = 16 * 7 + 5;  // the last block and the last run are cut
  std::vector<int32_t> values(n);
  for (size_t i = 0; i < n; ++i) values[i] = static_cast<int32_t>((i * 7919) % 97) - 40;
  const auto a = Upload(values, 1, GPU::CL_TYPE_INT);
  GPU::CLBuffer last(1, GPU::CL_TYPE_INT, GPU::CLBuffer::BUF_READ_WRITE, ProcessorContext());
  const cl_mem aMemory = a->memory(), lastMemory = last.memory(), none = nullptr;
  const cl_int size = static_cast<cl_int>(n), blockSize = static_cast<cl_int>(local);

  const GPU::KernelPtr partial = Utils().getKernel("cumulativeSumPartial", GPU::CL_TYPE_INT);
  ASSERT_TRUE(partial);
  LaunchScan(*partial, (n + local - 1) / local * local, local, [&](cl_kernel k) {
    clSetKernelArg(k, 0, sizeof aMemory, &aMemory);
    clSetKernelArg(k, 1, sizeof size, &size);
    // A null value with a size reserves local memory, here 64 bytes for one block of 16 ints.
    clSetKernelArg(k, 2, local * sizeof(int32_t), nullptr);
    clSetKernelArg(k, 3, sizeof none, &none);
  });
  std::vector<int32_t> expected = values;
  for (size_t i = 1; i < n; ++i)
    if (i % local) expected[i] += expected[i - 1];
  EXPECT_EQ(a->read<int32_t>(), expected);

  const GPU::KernelPtr join = Utils().getKernel("cumulativeSumPartialBlock", GPU::CL_TYPE_INT);
  ASSERT_TRUE(join);
  // One work group of 8 items joins the 8 runs. It works on the partial sums the first launch left
  // in `a`, so the two launches cannot be swapped.
  LaunchScan(*join, groups, groups, [&](cl_kernel k) {
    clSetKernelArg(k, 0, sizeof aMemory, &aMemory);
    clSetKernelArg(k, 1, sizeof size, &size);
    clSetKernelArg(k, 2, sizeof blockSize, &blockSize);
    clSetKernelArg(k, 3, sizeof lastMemory, &lastMemory);
  });
  for (size_t i = 1; i < n; ++i) expected[i] = values[i] + expected[i - 1];
  expected[0] = values[0];
  EXPECT_EQ(a->read<int32_t>(), expected);
  EXPECT_EQ(last.read<int32_t>()[0], expected.back());
}

TEST(BufferUtilsTest, RowSumsRefuseMismatchedUnsupportedAndShortBuffers) {
  const auto expectFailure = [](GPU::CLBuffer2D& src, GPU::CLBuffer& dst, const std::string& detail) {
    try {
      Utils().sumBuffer2DRow(&src, &dst);
      // Reached only when nothing was thrown. The specific reason is expected in context(), while
      // what() stays general.
      ADD_FAILURE() << detail;
    } catch (const GPU::Exception& failure) {
      EXPECT_EQ(failure.context(), detail);
      EXPECT_STREQ(failure.what(), "Calculation error");
      EXPECT_EQ(failure.kind(), GPU::kTrackingError);
    }
  };
  GPU::CLBuffer2D pairs(2, 4, GPU::CL_TYPE_INT2, GPU::CLBuffer::BUF_READ_WRITE, ProcessorContext());
  GPU::CLBuffer pairSums(2, GPU::CL_TYPE_INT2, GPU::CLBuffer::BUF_READ_WRITE, ProcessorContext());
  expectFailure(pairs, pairSums, "Unsupported buffer type");
  GPU::CLBuffer floatSums(2, GPU::CL_TYPE_FLOAT, GPU::CLBuffer::BUF_READ_WRITE, ProcessorContext());
  // INT2 is unsupported as well, yet the mismatch is what gets reported: the types are compared
  // before support is checked.
  expectFailure(pairs, floatSums, "Buffer types are not compatible");
  GPU::CLBuffer2D floats(3, 4, GPU::CL_TYPE_FLOAT, GPU::CLBuffer::BUF_READ_WRITE, ProcessorContext());
  expectFailure(floats, floatSums, "The row sums do not fit the buffer");

  EXPECT_TRUE(Utils().getKernel("reduceBuffer", GPU::CL_TYPE_FLOAT2));
  // getKernel gives an empty pointer for a type the kernel is not offered in, so its result has to
  // be tested before use.
  EXPECT_FALSE(Utils().getKernel("reduceBuffer", GPU::CL_TYPE_INT));
  EXPECT_FALSE(Utils().getKernel("reduceBufferOp", GPU::CL_TYPE_FLOAT4));
  const bool fp64 =
      ProcessorContext()->hasDeviceExtension("cl_khr_fp64") && ProcessorContext()->hasPlatformExtension("cl_khr_fp64");
  EXPECT_EQ(static_cast<bool>(Utils().getKernel("reduceBufferOp", GPU::CL_TYPE_DOUBLE)), fp64);
}

}  // namespace

namespace {

TEST(UtilsBaseTest, UtilitiesShareTheContextAndItsLocalMemory) {
  GPU::BufferUtils second(ProcessorContext(), ":/GPU/Common/CL");
  EXPECT_EQ(second.localMemoryBytes(), Utils().localMemoryBytes());
  EXPECT_GT(second.localMemoryBytes(), 0u);
  try {
    // The constructor itself throws, so a null context is refused before any kernel is asked for.
    GPU::BufferUtils none(nullptr, ":/GPU/Common/CL");
    ADD_FAILURE() << "made without a context";
  } catch (const GPU::CLException& failure) {
    EXPECT_EQ(failure.context(), "No local memory available");
    EXPECT_STREQ(failure.what(), "GPU initialization error");
    EXPECT_EQ(failure.kind(), GPU::kOpenCLError);
  }
}

}  // namespace

// The buffers that keep their pixels in one block of memory, and the factories that choose among them.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <utility>

#include "core/image/half_buffers.h"
#include "core/image/img_buffer.h"
#include "core/image/pixel_conversion.h"
#include "core/image/placeholder_buffers.h"
#include "core/os/large_block.h"
#include "core/os/sync.h"

namespace {

constexpr int kDepthHalfSynonym = 100;
constexpr int kWidestImage = 1 << 24;  // keeps a row's byte count within an int

/// Keeps the last freed pixel block, so that a stream of equal frames does not fault in new pages for each one. A
/// large block is mapped on its own, in huge pages where the system has them. A block is recorded with the size that
/// the allocator really gave it (a mapped block's is the size asked for), and taken again only for exactly that size.
class SpareBlock {
 public:
  /// A block of std::malloc that a caller hands over: it comes here too when its buffer dies.
  std::shared_ptr<void> Adopt(void* block) {
    return {block, [this](void* dying) { Free(Exchange({dying, UsableBlockSize(dying), 0, false})); }};
  }

  /// Null when there is no memory. The block is asked for once, without the new-handler: a frame that can't be had
  /// becomes an empty image, where the handler would evict the cached frames, drop the undo history and then halt.
  std::shared_ptr<void> Allocate(size_t size) {
    size = std::max<size_t>(size, 1);
    void* block = Take(size);
    const bool large = size >= kLargeBlockBytes;
    if (!block) block = large ? AllocateLargeBlock(size) : std::malloc(size);
    if (!block) return nullptr;
    return {block, [this, size, large](void* dying) {
              Free(Exchange({dying, large ? size : UsableBlockSize(dying), size, large}));
            }};
  }

 private:
  struct Kept {
    void* block = nullptr;
    size_t recorded = 0, asked = 0;
    bool large = false;
  };

  static void Free(const Kept& kept) {
    if (!kept.block) return;
    if (kept.large)
      FreeLargeBlock(kept.block, kept.asked);
    else
      std::free(kept.block);
  }

  void* Take(size_t size) {
    const std::lock_guard lock(lock_);
    if (!kept_.block || kept_.recorded != size) return nullptr;
    return std::exchange(kept_, {}).block;
  }

  /// The block kept before.
  Kept Exchange(Kept block) {
    const std::lock_guard lock(lock_);
    return std::exchange(kept_, block);
  }

  SpinLock lock_;
  Kept kept_;
};

// The half-float buffers keep a spare block of their own.
SpareBlock spareBlock, halfSpareBlock;

/// Everything about a stored image that does not depend on converting its samples.
class ImageBufferStorage : public ImgBuffer {
 public:
  ImageBufferStorage(int width, int height, int depth, int channels, int sampleBytes)
      : ImgBuffer(width, height),
        depth_(depth),
        channels_(channels),
        sampleBytes_(sampleBytes),
        rowBytes_(((width * channels + 3) & ~3) * sampleBytes) {}

  bool Allocate() {
    std::shared_ptr<void> block = Spare().Allocate(BlockSize());
    if (!block) return false;
    Borrow(block.get(), block);
    ownsPixels_ = true;
    return true;
  }

  void Borrow(void* pixels, std::shared_ptr<void> owner) {
    pixels_ = static_cast<uint8_t*>(pixels);
    block_ = std::move(owner);
  }

  std::shared_ptr<ImageBufferStorage> SharePixels() const;
  /// A half buffer's 8-bit value of each half bit pattern, at its float scale.
  const uint8_t* HalfTo8() const { return table_; }
  SpareBlock& Spare() const { return depth_ == kDepthHalf ? halfSpareBlock : spareBlock; }

  int Depth() const final { return depth_; }
  bool IsMono() const final { return channels_ == 1; }
  float FloatScale() const final { return scale_; }
  void SetFloatScale(float scale) final {
    scale_ = FloatKind() ? scale : 1;
    if (depth_ != kDepthHalf) return;
    // Half samples read as 8 bits by one lookup each; a scale of its own brings a table of its own.
    ownTable_.reset();
    if (scale_ != 1) ownTable_ = MakeHalfTo8Table(scale_);
    table_ = scale_ == 1 ? HalfTo8Table() : ownTable_.get();
  }
  int64_t MemoryUse() const final { return IsMono() ? BlockSize() : int64_t(Width()) * Height() * 3 * sampleBytes_; }
  int64_t DataSize() const final { return pixels_ ? int64_t(Width()) * Height() * channels_ * sampleBytes_ : 0; }
  uint8_t* DibBits() const final { return IsBottomUp() ? pixels_ : nullptr; }
  void* RowData(int y) const final { return pixels_ + ptrdiff_t(IsBottomUp() ? Height() - 1 - y : y) * rowBytes_; }

  bool GetDescriptor(ImgDescriptor* descriptor, void** pixels, uint8_t** alpha) const final {
    const bool hasAlpha = AlphaData();
    if (descriptor) {
      *descriptor = {depth_, sampleBytes_, channels_, Width(), Height(), rowBytes_, hasAlpha, hasAlpha ? Width() : 0};
    }
    if (pixels) *pixels = pixels_;
    if (alpha) *alpha = AlphaData();
    return true;
  }

  void MakeOwnCopy() final {
    MakeAlphaOwnCopy();
    if (ownsPixels_) return;
    const uint8_t* borrowed = pixels_;
    const std::shared_ptr<void> owner = block_;
    if (!Allocate()) throw std::bad_alloc();
    std::memcpy(pixels_, borrowed, BlockSize());
    // A half buffer keeps its source until it is given another.
    if (depth_ != kDepthHalf) SetSource(nullptr);
  }

  /// Takes pixels (a block of std::malloc) that the buffer frees with itself, by way of the spare block.
  void Adopt(void* pixels) {
    Borrow(pixels, Spare().Adopt(pixels));
    ownsPixels_ = true;
  }

  ImgPtr Clone() const final {
    const ImgPtr clone = SharePixels();
    clone->SetFloatScale(scale_);
    clone->SetAlphaData(AlphaData());
    clone->MakeOwnCopy();
    return FinishClone(clone);
  }

 private:
  bool IsBottomUp() const { return depth_ == kDepth8 && channels_ == 3; }
  size_t BlockSize() const { return size_t(rowBytes_) * Height(); }

  const int depth_, channels_, sampleBytes_, rowBytes_;
  float scale_ = 1;
  std::unique_ptr<uint8_t[]> ownTable_;
  const uint8_t* table_ = depth_ == kDepthHalf ? HalfTo8Table() : nullptr;
  uint8_t* pixels_ = nullptr;
  std::shared_ptr<void> block_;
  bool ownsPixels_ = false;
};

using Row8 = PixelLayout<uint8_t, 3, true>;
using Row16 = PixelLayout<uint16_t, 4>;
using RowFloat = PixelLayout<float, 3>;
using Row48 = PixelLayout<uint16_t, 3, true>;
using RowHalf = PixelLayout<Half, 3>;
template <typename Sample>
using Grey = PixelLayout<Sample, 1>;

template <typename Stored, int DepthCode>
class StoredBuffer final : public ImageBufferStorage {
 public:
  StoredBuffer(int width, int height) : ImageBufferStorage(width, height, DepthCode, Stored::kLanes, sizeof(Sample)) {}

  /// A buffer over `pixels` (freed with it when `owns`), or over a block of its own (the spare block when it has
  /// exactly the size) when null; an EmptyImgBuffer when no block can be had. The float kinds take `scale`.
  static ImgPtr Create(int width, int height, void* pixels, bool owns, float scale = 1) {
    if (width < 0 || height < 0 || width > kWidestImage)
      return EmptyImgBuffer::Create(std::max(width, 0), std::max(height, 0));
    const auto buffer = std::make_shared<StoredBuffer>(width, height);
    if (!pixels) {
      if (!buffer->Allocate()) return EmptyImgBuffer::Create(width, height);
    } else if (owns) {
      buffer->Adopt(pixels);
    } else {
      buffer->Borrow(pixels, nullptr);
    }
    buffer->SetFloatScale(scale);
    return buffer;
  }

  void GetRow8(int x, int y, int n, uint8_t* out) const override { Get<Row8>(x, y, n, out); }
  void PutRow8(int x, int y, int n, const uint8_t* in) override {
    Put<std::conditional_t<kStores<Grey<uint8_t>>, Stored, Row8>>(x, y, n, in);
  }
  void GetRow16(int x, int y, int n, uint16_t* out) const override { Get<Row16>(x, y, n, out); }
  void PutRow16(int x, int y, int n, const uint16_t* in) override { Put<Row16>(x, y, n, in); }
  void GetRowFloat(int x, int y, int n, float* out) const override { Get<RowFloat>(x, y, n, out); }
  void PutRowFloat(int x, int y, int n, const float* in) override { Put<RowFloat>(x, y, n, in); }

  bool GetRowLuma(int x, int y, int n, float* out) const override {
    if (!GetGrey(x, y, n, out)) ColorToLuma(Pixel(x, y), out, n);
    return true;
  }

  uint8_t GetChannel8(int channel, double x, double y) const override {
    if (kStores<Grey<uint8_t>>) channel = 0;
    if (!Stored::kMono && FloatKind() && (channel < 0 || channel > 2)) {
      throw std::logic_error("channelIndex(): invalid parameter");
    }
    return ImgBuffer::GetChannel8(channel, x, y);
  }

  void GetRow48(int x, int y, int n, uint16_t* out) const override {
    if constexpr (kStores<Row48>) return Get<Row48>(x, y, n, out);
    ImgBuffer::GetRow48(x, y, n, out);
  }
  void PutRow48(int x, int y, int n, const uint16_t* in) override {
    if constexpr (kStores<Row48>) return Put<Row48>(x, y, n, in);
    ImgBuffer::PutRow48(x, y, n, in);
  }
  void GetRowHalf(int x, int y, int n, Half* out) const override {
    if constexpr (kStores<RowHalf>) return Get<RowHalf>(x, y, n, out);
    ImgBuffer::GetRowHalf(x, y, n, out);
  }
  void PutRowHalf(int x, int y, int n, const Half* in) override {
    if constexpr (kStores<RowHalf>) return Put<RowHalf>(x, y, n, in);
    ImgBuffer::PutRowHalf(x, y, n, in);
  }

  bool GetMonoRow8(int x, int y, int n, uint8_t* out) const override { return GetGrey(x, y, n, out); }
  bool PutMonoRow8(int x, int y, int n, const uint8_t* in) override { return PutGrey(x, y, n, in); }
  bool GetMonoRow16(int x, int y, int n, uint16_t* out) const override { return GetGrey(x, y, n, out); }
  bool PutMonoRow16(int x, int y, int n, const uint16_t* in) override { return PutGrey(x, y, n, in); }
  bool PutMonoRowFloat(int x, int y, int n, const float* in) override { return PutGrey(x, y, n, in); }

 private:
  using Sample = typename Stored::Sample;
  template <typename Layout>
  static constexpr bool kStores = std::is_same_v<Layout, Stored>;

  Sample* Pixel(int x, int y) const { return static_cast<Sample*>(RowData(y)) + Stored::kLanes * x; }

  template <typename Row>
  void Get(int x, int y, int n, typename Row::Sample* out) const {
    if constexpr (std::is_same_v<Sample, Half> && std::is_same_v<typename Row::Sample, uint8_t>) {
      const Sample* in = Pixel(x, y);
      const uint8_t* table = HalfTo8();
      for (int i = 0; i < n; ++i) {
        for (int c = Row::kMono ? 1 : 0; c <= (Row::kMono ? 1 : 2); ++c) {
          out[Row::kLanes * i + Row::Lane(c)] = table[in[Stored::kLanes * i + Stored::Lane(c)].bits];
        }
      }
    } else {
      ConvertPixels<Stored, Row>(Pixel(x, y), out, n, FloatScale());
    }
  }

  template <typename Row>
  void Put(int x, int y, int n, const typename Row::Sample* in) {
    ConvertPixels<Row, Stored>(in, Pixel(x, y), n, FloatScale());
  }

  template <typename T>
  bool GetGrey([[maybe_unused]] int x, [[maybe_unused]] int y, [[maybe_unused]] int n, [[maybe_unused]] T* out) const {
    if constexpr (Stored::kMono) Get<Grey<T>>(x, y, n, out);
    return Stored::kMono;
  }

  template <typename T>
  bool PutGrey([[maybe_unused]] int x, [[maybe_unused]] int y, [[maybe_unused]] int n, [[maybe_unused]] const T* in) {
    if constexpr (Stored::kMono) Put<Grey<T>>(x, y, n, in);
    return Stored::kMono;
  }
};

using Generic24 = StoredBuffer<Row8, kDepth8>;
using Generic48 = StoredBuffer<Row48, kDepth16>;
using GenericHalf = StoredBuffer<RowHalf, kDepthHalf>;
using GenericFloat = StoredBuffer<RowFloat, kDepthFloat>;
using Mono24 = StoredBuffer<Grey<uint8_t>, kDepth8>;
using Mono48 = StoredBuffer<Grey<uint16_t>, kDepth16>;
using MonoHalf = StoredBuffer<Grey<Half>, kDepthHalf>;
using MonoFloat = StoredBuffer<Grey<float>, kDepthFloat>;

template <typename Color, typename Mono>
std::shared_ptr<ImageBufferStorage> MakeEither(int width, int height, bool mono) {
  if (mono) return std::make_shared<Mono>(width, height);
  return std::make_shared<Color>(width, height);
}

std::shared_ptr<ImageBufferStorage> MakeWithoutPixels(int width, int height, int depth, bool mono) {
  switch (depth) {
    case kDepth16: return MakeEither<Generic48, Mono48>(width, height, mono);
    case kDepthHalf:
    case kDepthHalfSynonym: return MakeEither<GenericHalf, MonoHalf>(width, height, mono);
    case kDepthFloat: return MakeEither<GenericFloat, MonoFloat>(width, height, mono);
    default: return MakeEither<Generic24, Mono24>(width, height, mono);
  }
}

template <typename Color, typename Mono>
ImgPtr CreateEither(int width, int height, bool mono, float scale) {
  return mono ? Mono::Create(width, height, nullptr, true, scale) : Color::Create(width, height, nullptr, true, scale);
}

ImgPtr MakeStored(int width, int height, int depth, bool mono, float scale = 1) {
  switch (depth) {
    case kDepth16: return CreateEither<Generic48, Mono48>(width, height, mono, scale);
    case kDepthHalf:
    case kDepthHalfSynonym: return (mono ? NewMonoHalf : NewGenericHalf)(width, height, nullptr, 1, scale);
    case kDepthFloat: return CreateEither<GenericFloat, MonoFloat>(width, height, mono, scale);
    default: return CreateEither<Generic24, Mono24>(width, height, mono, scale);
  }
}

std::shared_ptr<ImageBufferStorage> ImageBufferStorage::SharePixels() const {
  auto twin = MakeWithoutPixels(Width(), Height(), depth_, IsMono());
  twin->Borrow(pixels_, block_);
  return twin;
}

void FillHalfTo8Table(uint8_t* table, float scale) {
  const float factor = scale * 255;
  for (uint32_t bits = 0; bits <= 0xFFFF; ++bits) {
    table[bits] = ConvertSample<uint8_t>(HalfToFloat(Half{uint16_t(bits)}), factor);
  }
}

}  // namespace

const uint8_t* HalfTo8Table() {
  static const std::unique_ptr<uint8_t[]> table = MakeHalfTo8Table(1);
  return table.get();
}

std::unique_ptr<uint8_t[]> MakeHalfTo8Table(float scale) {
  auto table = std::make_unique_for_overwrite<uint8_t[]>(0x10000);
  FillHalfTo8Table(table.get(), scale);
  return table;
}

ImgPtr NewGenericHalf(int width, int height, Half* pixels, int owns, float scale) {
  return GenericHalf::Create(width, height, pixels, owns != 0, scale);
}

ImgPtr NewMonoHalf(int width, int height, Half* pixels, int owns, float scale) {
  return MonoHalf::Create(width, height, pixels, owns != 0, scale);
}

ImgPtr ImgBuffer::Create(int width, int height, int depth, int sourceDepth) {
  ImgPtr buffer = MakeStored(width, height, depth == kDepthOfSource ? sourceDepth : depth, false);
  buffer->SetSourceDepth(sourceDepth);
  return buffer;
}

ImgPtr ImgBuffer::CreateMono(int width, int height, int depth) { return MakeStored(width, height, depth, true); }

ImgPtr ImgBuffer::CreateLike(int width, int height, const ImgBuffer& prototype) {
  ImgPtr buffer = MakeStored(width, height, prototype.Depth(), prototype.IsMono(), prototype.FloatScale());
  buffer->SetFloatScale(prototype.FloatScale());
  buffer->CopyMetaFrom(prototype);
  return buffer;
}

ImgPtr ImgBuffer::Wrap(int width, int height, int depth, int channels, void* pixels, std::shared_ptr<void> owner) {
  const auto buffer = MakeWithoutPixels(width, height, depth, channels == 1);
  buffer->Borrow(pixels, std::move(owner));
  return buffer;
}

ImgPtr ImgBuffer::MakeView(const ImgPtr& buffer) {
  const auto* stored = dynamic_cast<const ImageBufferStorage*>(buffer.get());
  if (!stored) return nullptr;
  ImgPtr view = stored->SharePixels();
  view->SetSourceDepth(buffer->Depth());
  view->CopyMetaFrom(*buffer);
  view->SetSource(buffer);
  view->SetAlphaData(buffer->alpha_);
  view->alphaBlock_ = buffer->alphaBlock_;
  return view;
}

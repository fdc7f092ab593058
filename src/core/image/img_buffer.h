// The one in-memory image type.
//
// Whatever a buffer stores, it reads and writes spans of `n` pixels from (x, y), y counted from the top, as
//   8-bit rows:   3 bytes a pixel: blue, green, red
//   16-bit rows:  4 values a pixel: red, green, blue and a lane that reads leave alone and writes ignore
//   float rows:   3 floats a pixel: red, green, blue
// A span must lie inside the buffer; n <= 0 does nothing. A float f stands for the 8-bit value f * FloatScale() * 255,
// clamped and rounded. Threads may read at once, and write distinct rows at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/image/half.h"
#include "core/image/meta_dict.h"

class EasyDIB;
class ImgBuffer;
using ImgPtr = std::shared_ptr<ImgBuffer>;

/// Depth codes, as projects and frame hosts store them.
enum ImgDepth : int { kDepthOfSource = -1, kDepth8 = 0, kDepth16 = 1, kDepthHalf = 2, kDepthFloat = 3 };
/// Answers of FloatKind.
enum ImgFloatKind : int { kFloatKindNone = 0, kFloatKindHalf = 1, kFloatKindFloat = 2 };
/// Alpha kinds. Only kAlphaPresent means that there is a plane.
enum ImgAlphaKind : int { kAlphaRemoved = -1, kAlphaNone = 0, kAlphaPresent = 1, kAlphaMissing = 255 };

/// The layout of a pixel block. Integer colour samples are stored blue, green, red; half and float ones red, green,
/// blue. Rows are padded to a multiple of four samples, and stored top-down except in 8-bit colour buffers.
struct ImgDescriptor {
  int depth = 0;
  int bytesPerChannel = 0;
  int channels = 0;  // 3 or 1
  int width = 0, height = 0;
  int rowBytes = 0;
  int hasAlpha = 0;
  int alphaRowBytes = 0;
};

struct ImgRect {
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom are exclusive
  bool operator==(const ImgRect&) const = default;
};

class ImgBuffer {
 public:
  // New pixels are not initialised. When they cannot be allocated the result is an EmptyImgBuffer, never null.

  /// A colour buffer. Depth kDepthOfSource takes `sourceDepth`; an unknown code gives 8 bits.
  static ImgPtr Create(int width, int height, int depth, int sourceDepth = kDepthOfSource);
  static ImgPtr CreateMono(int width, int height, int depth);
  /// The prototype's layout, float scale and metadata at another size.
  static ImgPtr CreateLike(int width, int height, const ImgBuffer& prototype);
  /// A buffer over `pixels`, laid out as ImgDescriptor says. It holds `owner` for as long as it uses them; with a null
  /// owner the caller keeps them alive.
  static ImgPtr Wrap(int width, int height, int depth, int channels, void* pixels, std::shared_ptr<void> owner = {});
  /// A second buffer that shares the pixels and alpha of `buffer` and keeps it alive. Null when it has no pixel block.
  static ImgPtr MakeView(const ImgPtr& buffer);

  ImgBuffer(const ImgBuffer&) = delete;
  ImgBuffer& operator=(const ImgBuffer&) = delete;
  virtual ~ImgBuffer();

  int Width() const { return width_; }
  int Height() const { return height_; }
  /// Where the image data lies: everywhere, except in a capsule or field view.
  virtual ImgRect GetRect() const { return {0, 0, width_, height_}; }
  int Frame() const { return frame_; }
  void SetFrame(int frame) { frame_ = frame; }
  /// The depth of the data at its origin, or -1.
  int SourceDepth() const { return sourceDepth_; }
  void SetSourceDepth(int depth) { sourceDepth_ = depth; }

  virtual int Depth() const { return kDepth8; }
  int FloatKind() const { return Depth() >= kDepthHalf ? Depth() - 1 : kFloatKindNone; }
  bool Is16Bit() const { return Depth() == kDepth16; }
  virtual bool IsMono() const { return false; }
  virtual float FloatScale() const { return 1; }
  /// Only half and float buffers have a scale.
  virtual void SetFloatScale(float /*scale*/) {}
  /// Bytes of pixel storage.
  virtual int64_t MemoryUse() const = 0;
  /// Bytes of the buffer's own pixel block: width x height x bytes per pixel for the stored kinds, 0 for a buffer
  /// that has none (one-colour placeholders, capsule and field views).
  virtual int64_t DataSize() const { return 0; }

  /// An independent copy with the same pixels, alpha, frame, source depth and metadata.
  virtual ImgPtr Clone() const = 0;
  /// Copies borrowed pixels and alpha, so that writes reach no other buffer.
  virtual void MakeOwnCopy() {}
  /// A buffer that this one keeps alive because it shares data with it.
  const ImgPtr& Source() const { return source_; }
  void SetSource(ImgPtr source) { source_ = std::move(source); }

  virtual void GetRow8(int x, int y, int n, uint8_t* out) const = 0;
  /// An 8-bit mono buffer takes one byte a pixel here, not three.
  virtual void PutRow8(int x, int y, int n, const uint8_t* in) = 0;
  virtual void GetRow16(int x, int y, int n, uint16_t* out) const = 0;
  virtual void PutRow16(int x, int y, int n, const uint16_t* in) = 0;
  virtual void GetRowFloat(int x, int y, int n, float* out) const = 0;
  virtual void PutRowFloat(int x, int y, int n, const float* in) = 0;
  /// (R + 2G + B) / 4, one float a pixel.
  virtual bool GetRowLuma(int x, int y, int n, float* out) const = 0;
  /// Channel 0 is red, 1 green, 2 blue; the position is truncated.
  virtual uint8_t GetChannel8(int channel, double x, double y) const;

  // Stored samples, three a pixel. A fatal check on anything but a 16-bit or a half colour buffer respectively.
  virtual void GetRow48(int x, int y, int n, uint16_t* out) const;
  virtual void PutRow48(int x, int y, int n, const uint16_t* in);
  virtual void GetRowHalf(int x, int y, int n, Half* out) const;
  virtual void PutRowHalf(int x, int y, int n, const Half* in);

  // One sample a pixel. Colour buffers answer false and do nothing.
  virtual bool GetMonoRow8(int x, int y, int n, uint8_t* out) const;
  virtual bool PutMonoRow8(int x, int y, int n, const uint8_t* in);
  virtual bool GetMonoRow16(int x, int y, int n, uint16_t* out) const;
  virtual bool PutMonoRow16(int x, int y, int n, const uint16_t* in);
  virtual bool PutMonoRowFloat(int x, int y, int n, const float* in);

  /// False when there is no plain pixel block. Each output may be null.
  virtual bool GetDescriptor(ImgDescriptor* descriptor, void** pixels = nullptr, uint8_t** alpha = nullptr) const;
  /// The stored samples of row y, counted from the top; null when there is no plain pixel block.
  virtual void* RowData(int /*y*/) const { return nullptr; }
  /// The block of an 8-bit colour buffer, which is a bottom-up 24-bit bitmap; else null.
  virtual uint8_t* DibBits() const { return nullptr; }

  // The alpha plane: width * height bytes, top-down and unpadded. A buffer without one reads as opaque (255).
  virtual int AlphaKind() const { return alphaKind_; }
  bool HasAlpha() const { return AlphaKind() == kAlphaPresent; }
  /// Drops the old plane; kAlphaPresent makes a new, uninitialised one.
  virtual void AllocateAlpha(int kind = kAlphaPresent);
  /// Null without a plane, and for views, whose plane is their inner buffer's.
  uint8_t* AlphaData() const { return alpha_; }
  int64_t AlphaSize() const { return alpha_ ? int64_t(width_) * height_ : 0; }
  /// Borrows a plane, which must outlive its use here. Null removes the plane.
  void SetAlphaData(uint8_t* plane);
  /// Takes a plane over.
  void AdoptAlphaData(std::unique_ptr<uint8_t[]> plane);
  void MakeAlphaOwnCopy();
  virtual void ReadAlphaSpan(int x, int y, int n, uint8_t* out) const;
  virtual void WriteAlphaSpan(int x, int y, int n, const uint8_t* in);
  /// Writes the low byte of each element.
  void WriteAlphaRow32(int x, int y, int n, const uint32_t* in);
  /// 0 to 1 at the nearest pixel; 0 outside the image.
  virtual double AlphaAt(double x, double y) const;
  /// The plane as a grey bitmap.
  void AlphaToDib(EasyDIB& bitmap) const;

  // Capsule and field views.
  virtual bool IsValid() const { return true; }
  virtual ImgBuffer* Inner() const { return nullptr; }
  /// Hands the inner buffer over and forgets it.
  virtual ImgPtr ReleaseInner() { return nullptr; }

  const MetaDict& Meta() const { return meta_; }
  int MetaCount() const { return meta_.Count(); }
  /// Empty for an index out of range.
  const std::string& MetaName(int index) const;
  const std::string& MetaValue(int index) const;
  /// Empty when absent.
  const std::string& FindMeta(std::string_view name) const { return meta_.Find(name); }
  bool HasMeta(std::string_view name) const { return meta_.IndexOf(name) >= 0; }
  void SetMeta(std::string_view name, std::string_view value) { meta_.Set(name, value); }
  void MergeMeta(const MetaDict& other) { meta_.MergeFrom(other); }
  void CopyMetaFrom(const ImgBuffer& other) { meta_.MergeFrom(other.meta_); }

 protected:
  ImgBuffer(int width, int height) : width_(width), height_(height) {}
  /// Gives a clone this buffer's frame, source depth and metadata, and returns it.
  ImgPtr FinishClone(ImgPtr clone) const;

 private:
  int width_, height_;
  int frame_ = 0;
  int sourceDepth_ = kDepthOfSource;
  ImgPtr source_;
  uint8_t* alpha_ = nullptr;
  std::shared_ptr<uint8_t[]> alphaBlock_;  // keeps `alpha_` alive, unless that is borrowed from a caller
  bool ownsAlpha_ = true;
  int alphaKind_ = kAlphaNone;
  MetaDict meta_;
};

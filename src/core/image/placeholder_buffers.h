// Image buffers without a pixel block of their own.
#pragma once

#include <cstdint>

#include "core/image/img_buffer.h"

/// An image of one colour that ignores writes. It stands in for frames that are missing or could not be made.
class EmptyImgBuffer : public ImgBuffer {
 public:
  /// `rgb` is 0x00RRGGBB.
  EmptyImgBuffer(int width, int height, uint32_t rgb) : ImgBuffer(width, height), rgb_(rgb) {}
  /// In the theme's colour for empty images.
  static ImgPtr Create(int width, int height);
  /// Installs what answers that colour, as 0x00BBGGRR. Until then it is a dark grey.
  static void SetThemeColorSource(uint32_t (*source)());

  ImgPtr Clone() const override;
  int64_t MemoryUse() const override { return 72; }
  int AlphaKind() const override { return kAlphaRemoved; }
  void GetRow8(int x, int y, int n, uint8_t* out) const override;
  void GetRow16(int x, int y, int n, uint16_t* out) const override;
  void GetRowFloat(int x, int y, int n, float* out) const override;
  bool GetRowLuma(int x, int y, int n, float* out) const override;
  void PutRow8(int, int, int, const uint8_t*) override {}
  void PutRow16(int, int, int, const uint16_t*) override {}
  void PutRowFloat(int, int, int, const float*) override {}

 private:
  uint32_t rgb_;
};

/// Black and fully transparent.
class BlackImgBuffer : public EmptyImgBuffer {
 public:
  BlackImgBuffer(int width, int height) : EmptyImgBuffer(width, height, 0) {}

  ImgPtr Clone() const override;
  int AlphaKind() const override { return kind_; }
  void AllocateAlpha(int kind = kAlphaPresent) override { kind_ = kind; }
  void ReadAlphaSpan(int x, int y, int n, uint8_t* out) const override;

 private:
  int kind_ = kAlphaNone;
};

/// Shows an inner buffer at other coordinates. Depth, scale and alpha are the inner buffer's.
class ImgView : public ImgBuffer {
 public:
  bool IsValid() const override { return inner_ != nullptr; }
  ImgBuffer* Inner() const override { return inner_.get(); }
  ImgPtr ReleaseInner() override { return std::move(inner_); }
  ImgRect GetRect() const override { return roi; }

  int Depth() const override { return inner_ ? inner_->Depth() : kDepth8; }
  bool IsMono() const override { return inner_ && inner_->IsMono(); }
  float FloatScale() const override { return inner_ ? inner_->FloatScale() : 1; }
  int64_t MemoryUse() const override { return inner_ ? inner_->MemoryUse() : 0; }
  int AlphaKind() const override { return inner_ ? inner_->AlphaKind() : kAlphaRemoved; }
  void SetFloatScale(float scale) override;
  void MakeOwnCopy() override;
  void AllocateAlpha(int kind = kAlphaPresent) override;

  void GetRow8(int x, int y, int n, uint8_t* out) const override;
  void PutRow8(int x, int y, int n, const uint8_t* in) override;
  void GetRow16(int x, int y, int n, uint16_t* out) const override;
  void PutRow16(int x, int y, int n, const uint16_t* in) override;
  void GetRowFloat(int x, int y, int n, float* out) const override;
  void PutRowFloat(int x, int y, int n, const float* in) override;
  bool GetRowLuma(int x, int y, int n, float* out) const override;
  bool GetMonoRow8(int x, int y, int n, uint8_t* out) const override;
  bool PutMonoRow8(int x, int y, int n, const uint8_t* in) override;
  bool GetMonoRow16(int x, int y, int n, uint16_t* out) const override;
  bool PutMonoRow16(int x, int y, int n, const uint16_t* in) override;
  bool PutMonoRowFloat(int x, int y, int n, const float* in) override;
  /// Leaves the part of `out` that lies outside the inner buffer untouched.
  void ReadAlphaSpan(int x, int y, int n, uint8_t* out) const override;
  void WriteAlphaSpan(int x, int y, int n, const uint8_t* in) override;

 protected:
  /// The part of a span that the inner buffer holds, in its coordinates, and how many pixels come before it.
  struct InnerSpan {
    int x = 0, y = 0, n = 0, skipped = 0;
  };
  ImgView(ImgPtr inner, int width, int height);
  virtual InnerSpan MapSpan(int x, int y, int n) const = 0;

  ImgPtr inner_;
  ImgRect roi;

 private:
  template <typename Sample, typename Read>
  bool ReadSpan(int x, int y, int n, Sample* out, int lanes, Read read) const;
  template <typename Sample, typename Write>
  bool WriteSpan(int x, int y, int n, const Sample* in, int lanes, Write write);
};

/// A larger image with `inner`, which must fit, at (x0, y0); the rest reads as black. Spans may stick out anywhere.
class ImgCapsule : public ImgView {
 public:
  ImgCapsule(ImgPtr inner, int width, int height, int x0, int y0);
  ImgPtr Clone() const override;
  double AlphaAt(double x, double y) const override;

 private:
  InnerSpan MapSpan(int x, int y, int n) const override;
};

/// A full-height image of one video field: each line of `inner` shows twice, one line lower for parity 1.
class FieldBuffer : public ImgView {
 public:
  FieldBuffer(ImgPtr inner, int parity, int width, int height);
  int Parity() const { return parity_; }
  ImgPtr Clone() const override;
  double AlphaAt(double x, double y) const override;

 private:
  InnerSpan MapSpan(int x, int y, int n) const override;
  int parity_;
};

// Where every user of a shot's pixels gets them:
//
//   const ImgPtr image = GetShotCache(scene, shot).GetImage(frame);
//
// Frames are shot frames, so fields in an interlaced shot. The getters are safe on any thread while nobody changes the
// shot's settings; they wait for a frame that isn't in memory. To read ahead, see prefetch.h.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/image/img_buffer.h"
#include "core/math/rect.h"
#include "engine/formats/alpha_sequence.h"
#include "engine/frames/frame_region.h"
#include "scene/items/shot_images.h"

class EasyDIB32;
class FrameFetcher;
class Reader;

/// 16-bit grey, top row first. The stride is a multiple of 8, and 8 spare values follow the last row.
struct BWImage {
  int width = 0, height = 0, stride = 0;
  std::vector<uint16_t> values;

  const uint16_t* Row(int y) const { return values.data() + ptrdiff_t(y) * stride; }
  uint16_t* Row(int y) { return values.data() + ptrdiff_t(y) * stride; }
};

/// One shot's reader, separate alpha and fetcher. Made, opened and destroyed on the main thread.
class ShotCache final : public ShotImages {
 public:
  ShotCache(MrvI& scene, int shot);
  ~ShotCache() override;

  void Open(const std::string& imageName, const std::string& alphaName);
  /// Whether it still serves the files that the shot names, as they are on disk.
  bool IsCurrent() const;

  /// Preprocessed, and shared with others: Clone it before changing it. Never null: a blank stands in.
  /// `parallel` matters only with raw caching, whose late stage it spreads over the parallel server.
  ImgPtr GetImage(int frame, bool parallel = false) const;
  /// Doesn't wait: when the frame isn't in memory it is queued, and the answer is null.
  ImgPtr TryGetImage(int frame) const;
  bool IsFrameCached(int frame) const;
  /// A frame of the source (never a field) straight from the reader; null on failure.
  ImgPtr ReadFrame(int sourceFrame, bool withAlpha) const;

  // These fill in the other field's rows from their neighbours. What lies outside the image is black.
  /// An `out` that already has another size keeps it, and is zeroed.
  void GetBWImage(int frame, BWImage& out) const;
  void GetRGBImage(int frame, std::optional<ImgRect> rect, RGBImage& out) const;
  void GetRGB16Image(int frame, std::optional<ImgRect> rect, ShotRegion16& out) const;

  /// The centres of the first and last pixels that hold picture, in image coordinates.
  MvRectD GetNormROI(int frame) const;
  /// 0 to 1, at image coordinates.
  double GetAlphaAt(int frame, const MvPoint& point) const;
  ShotImageSize GetImageSize() const;
  /// The parity of the rows that the frame really has; nothing in a progressive shot.
  std::optional<int> FieldParity(int frame) const;

  MrvI& GetScene() const { return scene_; }
  int Shot() const { return shot_; }
  /// Both null until it is opened.
  Reader* GetReader() const { return reader_.get(); }
  FrameFetcher* Fetcher() const { return fetcher_.get(); }

  std::optional<Source> DescribeSource() const override;
  std::string SourceFileName(int sourceFrame) const override;
  std::string SourceAlphaFileName(int sourceFrame) const override;
  ShotImageSize ProcessedSize() const override { return GetImageSize(); }
  std::shared_ptr<const ImgBuffer> ProcessedImage(int frame) override { return GetImage(frame); }

 private:
  friend void RebuildShotCaches(MrvI& scene);

  ImgPtr FinishImage(ImgPtr cached, int frame, bool parallel, bool rawCache) const;
  void ReportMismatch(int frame, const BWImage& given, const ImgBuffer& image) const;
  /// The disk cache's size and fill, or nothing for another reader.
  std::string DiskCacheMessage() const;

  MrvI& scene_;
  int shot_;
  Ruid uniqueId_;
  std::string imageName_, alphaName_;
  bool fileMissing_ = false;
  std::shared_ptr<Reader> reader_;
  AlphaSequenceLoader alpha_;
  std::unique_ptr<FrameFetcher> fetcher_;
  friend void GetDIB32(const ShotCache&, int, EasyDIB32&, int, int*);
  /// Receives roto masks for the bitmaps; kept while the frame size stays.
  mutable ImgPtr rotoAlpha_;
};

/// Null for a shot that has no cache.
ShotCache* FindShotCache(const MrvI& scene, int shot);
/// Rebuilds the caches when the shot has none yet, which only the main thread may cause.
ShotCache& GetShotCache(MrvI& scene, int shot);
/// Brings the scene's `shotCaches` in line with its shots, keeping the caches whose shots remain. The scene's own
/// RebuildShotCaches() comes here.
void RebuildShotCaches(MrvI& scene);

// Serves the frames of a movie file, in any order, with the pixel layout that each response states.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

/// One fetched frame. The pixels stay valid as long as the response, which holds their owner.
struct ABResp {
  static constexpr int kSamples8 = 8, kSamples16LittleEndian = 16, kSamples16BigEndian = 17;

  const uint8_t* pixels = nullptr;
  double seconds = 0;  ///< the frame's presentation time
  /// 8 with `bitsPerPixel` 32 is bytes A, R, G, B and with 24 bytes R, G, B; 16 is little-endian R, G, B, A samples;
  /// 17 big-endian A, R, G, B samples.
  int bitsPerSample = kSamples8;
  int bitsPerPixel = 32;
  ptrdiff_t rowBytes = 0;
  int channels = 0;      ///< 4 when the alpha samples are usable, 3 when not, 0 when the fetcher can't tell
  std::string timecode;  ///< empty when the movie has none
  std::shared_ptr<const void> owner;
  /// The frame went into the rows that the caller lent (see ABRows), and `pixels` is null.
  bool inLentRows = false;
};

/// Rows that a caller lends a fetcher for an 8-bit frame: bytes B, G, R a pixel, the first row at `first` and each
/// next one `rowBytes` further (negative for an image stored bottom-up).
struct ABRows {
  uint8_t* first = nullptr;
  ptrdiff_t rowBytes = 0;
};

/// A movie frame fetcher. Operations that a fetcher doesn't provide answer 0 or false.
class ABfetch {
 public:
  static constexpr int kDepth8 = 0, kDepth16LittleEndian = 1, kDepth16BigEndian = 2;
  static constexpr int kNotProRes = 0, kProRes422 = 1, kProRes4444 = 2;

  virtual ~ABfetch() = default;

  /// True when frames can be served. A fetcher is opened once.
  virtual bool Open(const std::string& path) = 0;
  /// Abandons decoding in progress and drops the frames decoded ahead; the current frame stays.
  virtual bool Flush() = 0;
  /// Whether a frame-time index file may be written beside the movie after scanning it.
  virtual void SetWriteIndex(bool allowed) = 0;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual int FrameCount() const = 0;
  /// Of the whole picture, with the shape of its pixels; 1 when the height is 0.
  virtual double Aspect() const = 0;
  virtual double FrameRate() const = 0;
  /// `kDepth8`, `kDepth16LittleEndian` or `kDepth16BigEndian`.
  virtual int DepthCode() const { return kDepth8; }
  virtual bool HardwareDecode() const { return false; }
  virtual bool HasAlpha() const { return false; }
  virtual int IsProRes() const { return kNotProRes; }
  /// The track's preferred affine transform a, b, c, d, tx, ty.
  virtual std::array<double, 6> Transform() const { return {1, 0, 0, 1, 0, 0}; }
  /// True with a new response; `hint` is not used by the fetchers.
  virtual bool GetFrame(int index, bool hint, std::unique_ptr<ABResp>& response) = 0;
  /// As GetFrame, but a fetcher that can writes an 8-bit frame's colour straight into `rows`, Width() by Height(), and
  /// says so in the response; the others answer as GetFrame does. `decoded` is called once on the calling thread when
  /// the frame is decoded and what follows can go on beside another call; a call that fails may not call it.
  virtual bool GetFrameInto(int index, const ABRows& rows, std::unique_ptr<ABResp>& response,
                            const std::function<void()>& decoded) {
    (void)rows;
    const bool fetched = GetFrame(index, false, response);
    if (fetched) decoded();
    return fetched;
  }
  virtual int MetaCount() const { return 0; }
  virtual std::string MetaName(int /*index*/) const { return {}; }
  virtual std::string MetaValue(int /*index*/) const { return {}; }

  /// Why the last `Open` or `GetFrame` failed.
  const std::string& Error() const { return error_; }

 protected:
  bool Fail(std::string reason) {
    error_ = std::move(reason);
    return false;
  }

  std::string error_;
};

/// Walks the video track's samples and decodes them itself, keeping the frames it decodes on the way. Fails to open
/// a track whose samples carry no presentation times. Calls from several threads take turns.
class BVfetch : public ABfetch {
 public:
  /// The decode modes' units digit chooses the depth of ProRes frames: 2 or 3 for 16 bits, otherwise 8.
  explicit BVfetch(int decodeModes = 23);
  ~BVfetch() override;

  bool Open(const std::string& path) override;
  bool Flush() override;
  void SetWriteIndex(bool allowed) override { writeIndex_ = allowed; }
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  int FrameCount() const override { return frameCount_; }
  double Aspect() const override { return aspect_; }
  double FrameRate() const override { return frameRate_; }
  int DepthCode() const override { return depth_; }
  bool HasAlpha() const override { return hasAlpha_; }
  int IsProRes() const override { return proRes_; }
  std::array<double, 6> Transform() const override { return transform_; }
  bool GetFrame(int index, bool hint, std::unique_ptr<ABResp>& response) override;
  bool GetFrameInto(int index, const ABRows& rows, std::unique_ptr<ABResp>& response,
                    const std::function<void()>& decoded) override;
  int MetaCount() const override { return int(metadata_.size()); }
  std::string MetaName(int index) const override;
  std::string MetaValue(int index) const override;

 private:
  struct State;

  /// Into the lent rows when they are given and the frame is 8-bit, converted outside the decoder's lock once
  /// `onDecoded` has been called; else into pixels of the response's own.
  bool Fetch(int index, const ABRows* rows, std::unique_ptr<ABResp>& response, const std::function<void()>* onDecoded);

  std::unique_ptr<State> state_;
  int decodeModes_;
  bool writeIndex_ = true;
  int width_ = 0, height_ = 0, frameCount_ = 0;
  double aspect_ = 1, frameRate_ = 0;
  int depth_ = kDepth8;
  bool hasAlpha_ = false;
  int proRes_ = kNotProRes;
  std::array<double, 6> transform_ = {1, 0, 0, 1, 0, 0};
  std::vector<std::pair<std::string, std::string>> metadata_;
};

/// The fallback fetcher: asks an image generator for whole 8-bit frames at exact times, in batches ahead of the frame
/// being read, and keeps the images that arrive early. It serves tracks whose samples carry no presentation times.
class AVfetch : public ABfetch {
 public:
  AVfetch();
  ~AVfetch() override;

  bool Open(const std::string& path) override;
  bool Flush() override;
  void SetWriteIndex(bool allowed) override { writeIndex_ = allowed; }
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  int FrameCount() const override;
  double Aspect() const override { return aspect_; }
  double FrameRate() const override { return frameRate_; }
  bool GetFrame(int index, bool hint, std::unique_ptr<ABResp>& response) override;

 private:
  struct Record;

  bool ReadFrameTimes(const std::string& path);

  std::unique_ptr<Record> record_;
  bool writeIndex_ = true;
  int width_ = 0, height_ = 0;
  double aspect_ = 1, frameRate_ = 0;
};

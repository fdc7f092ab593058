// Turns a frame as read into the image that trackers, views and exports see. The input is never changed; it is itself
// the result when the settings are neutral. `passFlags` are the bits below, and `parallel` spreads the rows over the
// parallel server. Null gives null.
#pragma once

#include <memory>

#include "engine/preprocess/fetch_request.h"

class PrepMapper;

/// Bits of a preprocessing pass: geometry alone (no colour or filter stage, and no subsampling); the padded frame kept
/// whole, uncropped; and a stop right after the colour correction.
using PrepPassFlags = unsigned;
inline constexpr PrepPassFlags kPassGeometryOnly = 1, kPassPaddedFrame = 2, kPassBeforeRivada = 4;

/// Frames through one request's settings, which it keeps a copy of. Each pass makes the mapper of its field or frame
/// and lets it go before it returns.
class PrepPipeline {
 public:
  explicit PrepPipeline(const FetchRequest& settings);
  ~PrepPipeline();
  PrepPipeline(const PrepPipeline&) = delete;
  PrepPipeline& operator=(const PrepPipeline&) = delete;

  /// The frame, or each of its fields as the interlace setting says, through one pass.
  ImgPtr Run(bool parallel, ImgPtr image, PrepPassFlags passFlags = 0);

 private:
  ImgPtr RunPass(ImgPtr image, int field, bool parallel, PrepPassFlags passFlags);
  ImgPtr RunRemove(ImgPtr image, bool parallel, PrepPassFlags passFlags);
  ImgPtr RunApply(ImgPtr image, bool parallel, PrepPassFlags passFlags);

  const FetchRequest settings_;
  std::unique_ptr<PrepMapper> mapper_;  ///< the pass under way's, else null
};

/// A pipeline over a copy of the request.

ImgPtr PreprocessWithRequest(const FetchRequest& request, ImgPtr image, bool parallel, PrepPassFlags passFlags = 0);
/// With all of a shot's settings at a frame.
ImgPtr PreprocessImage(MrvI& scene, int shot, int frame, ImgPtr image, bool parallel, PrepPassFlags passFlags = 0);
/// Whether the request leaves an image of that depth as it is.
bool IsNeutralRequest(const FetchRequest& request, int depth);

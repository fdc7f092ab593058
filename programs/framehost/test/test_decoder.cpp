/*
 * Serves generated pattern frames and DNG files through the decoder interface, so that the frame
 * host can run without a camera maker's kit. Configure makes the task queue, and no clip opens
 * before that. An opened clip shares the queue and adds one task for each frame request; the task
 * sends its frame straight to the server under the slot it was asked on. Stills skip the queue and
 * are answered before ReadStill returns. Every refusal is a reply too, with a null clip or null
 * pixels and the reason as text.
 */
#include "programs/framehost/test/test_decoder.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/base/task_queue.h"
#include "core/image/half.h"
#include "programs/framehost/server.h"
#include "programs/framehost/test/dng_decode.h"
#include "programs/framehost/test/pattern.h"

namespace {

constexpr int kMaxSide = 32768;

struct PatternSpec {
  int width = 0, height = 0, frames = 0;
  bool alpha = false;
};

// The field count tells the forms apart: "pattern:64x32:10" fills three fields,
// "pattern:64x32:10:alpha" four, with ":alpha" in `rest`. Any other ending is refused, as are
// sizes or frame counts of zero or less and sides above kMaxSide. The scan takes at most 15
// characters, which leaves room in `rest` for the terminator.
std::optional<PatternSpec> ParsePatternPath(const std::string& path) {
  PatternSpec spec;
  char rest[16] = {};
  const int fields = std::sscanf(path.c_str(), "pattern:%dx%d:%d%15s", &spec.width, &spec.height, &spec.frames, rest);
  if (fields < 3 || spec.width <= 0 || spec.height <= 0 || spec.frames <= 0 || spec.width > kMaxSide ||
      spec.height > kMaxSide)
    return std::nullopt;
  if (fields == 4) {
    if (std::strcmp(rest, ":alpha") != 0) return std::nullopt;
    spec.alpha = true;
  }
  return spec;
}

/// Decodes one frame in the layout that the depth asks for and sends it.
void DecodePatternFrame(AdvNetServer* server, int slot, int clipId, const PatternSpec& spec, int frame,
                        const FrameRequestParams& params) {
  // Frames count from 0, so a clip of 10 frames serves 0 to 9. The range is checked here and not
  // in GetFrame, so an invalid number is also answered from the task.
  if (frame < 0 || frame >= spec.frames) {
    server->SendFrame(slot, clipId, 0, 0, 0, nullptr, 0, 0, nullptr, 0, nullptr, "invalid frame number");
    return;
  }
  const int width = spec.width, height = spec.height;
  int pixelType = kPixelRgbFloat, bytes = 12;
  // The depth picks the sample layout and its bytes a pixel, which must agree with the offsets
  // written below. At width 1920, depth 1 gives rows of 11520 bytes; a depth other than 0, 1 or 2
  // gives floats and 23040.
  switch (params.depth) {
    case 0: pixelType = kPixelBgr8, bytes = 3; break;
    case 1: pixelType = kPixelRgb16, bytes = 6; break;
    case 2: pixelType = kPixelRgbaHalf, bytes = 8; break;
    default: break;
  }
  const size_t rowBytes = size_t(width) * size_t(bytes);
  std::vector<uint8_t> pixels(rowBytes * size_t(height));
  for (int y = 0; y < height; ++y) {
    uint8_t* row = pixels.data() + size_t(y) * rowBytes;
    for (int x = 0; x < width; ++x) {
      switch (pixelType) {
        case kPixelBgr8:
          // Channel 0 is red, and 2 - c puts it last: blue lands at byte 0 of the pixel, green at
          // 1 and red at 2.
          for (int c = 0; c < 3; ++c) row[x * 3 + 2 - c] = testhost::Pattern8(frame, x, y, c);
          break;
        case kPixelRgb16: {
          const uint16_t rgb[3] = {testhost::Pattern16(frame, x, y, 0), testhost::Pattern16(frame, x, y, 1),
                                   testhost::Pattern16(frame, x, y, 2)};
          std::memcpy(row + x * 6, rgb, 6);
          break;
        }
        case kPixelRgbaHalf: {
          // The fourth half is a constant 1 that fills the layout; the pattern's own alpha travels
          // as a separate plane.
          const Half rgba[4] = {FloatToHalf(testhost::PatternHalfValue(frame, x, y, 0)),
                                FloatToHalf(testhost::PatternHalfValue(frame, x, y, 1)),
                                FloatToHalf(testhost::PatternHalfValue(frame, x, y, 2)), FloatToHalf(1)};
          std::memcpy(row + x * 8, rgba, 8);
          break;
        }
        default: {
          const float rgb[3] = {testhost::PatternFloat(frame, x, y, 0), testhost::PatternFloat(frame, x, y, 1),
                                testhost::PatternFloat(frame, x, y, 2)};
          std::memcpy(row + x * 12, rgb, 12);
        }
      }
    }
  }
  std::vector<uint8_t> alpha;
  // Alpha needs both a clip opened with ":alpha" and a request with a nonzero readMode. Otherwise
  // the vector stays empty, and the reply gets a null plane with a row size of 0.
  if (spec.alpha && params.readMode) {
    alpha.resize(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        alpha[size_t(y) * size_t(width) + size_t(x)] = testhost::PatternAlpha(frame, x, y);
  }
  MetaDict metadata;
  metadata.Set("frame", std::to_string(frame));
  metadata.Set("pattern", "test host");
  metadata.Set("empty", "");
  // The pixel, alpha and metadata buffers are locals of this function, so the pointers passed here
  // are good only until it returns.
  server->SendFrame(slot, clipId, width, height, params.depth, pixels.data(), std::ptrdiff_t(rowBytes), pixelType,
                    alpha.empty() ? nullptr : alpha.data(), alpha.empty() ? 0 : width, &metadata, "");
}

// A clip that holds no pixels: its spec is enough to compute any frame when it is asked for.
class PatternClip final : public AdvNetClip {
 public:
  PatternClip(AdvNetServer* server, std::shared_ptr<TaskQueue> queue, const PatternSpec& spec)
      : AdvNetClip(server), queue_(std::move(queue)) {
    spec_ = spec;
    width = spec.width;
    height = spec.height;
    frameCount = spec.frames;
    imageAspect = double(spec.width) / spec.height;
    frameRate = 24;
  }

  void GetFrame(int slot, int frame, const FrameRequestParams& params) override {
    // The task keeps copies of all it needs, so that the clip may close while its frames are still decoding.
    AdvNetServer* const to = server;
    const int id = clipId;
    const PatternSpec spec = spec_;
    // The lambda must not capture `this`: Close has the server destroy the clip, perhaps before
    // the task runs. The reply therefore names the clip by the id copied here.
    queue_->Add([to, slot, id, spec, frame, params](int) { DecodePatternFrame(to, slot, id, spec, frame, params); });
  }
  // The server destroys this clip inside the call, so nothing may touch a member afterwards.
  void Close(int slot) override { server->SendCloseReply(slot, this, ""); }

 private:
  // Shared with the decoder: settings sent again make a new queue for later clips, while this one still decodes
  // what it was asked for.
  std::shared_ptr<TaskQueue> queue_;
  PatternSpec spec_;
};

/// A DNG file as a clip of one frame, decoded once when it opens.
class DngClip final : public AdvNetClip {
 public:
  // The size is read from image_, because the parameter has already been moved from when the body
  // runs.
  DngClip(AdvNetServer* server, std::shared_ptr<TaskQueue> queue, DecodedDng image)
      : AdvNetClip(server), queue_(std::move(queue)), image_(std::make_shared<DecodedDng>(std::move(image))) {
    width = image_->width;
    height = image_->height;
    frameCount = 1;
    imageAspect = double(width) / height;
    frameRate = 24;
  }

  // Static, so that a queued task and ReadStill can both send an image without a clip object. The
  // samples go out as kPixelRgb16 at any depth, with rows of width × 6 bytes; the depth asked for
  // is only passed along.
  static void Send(AdvNetServer* server, int slot, int clipId, const DecodedDng& image, int frame,
                   const FrameRequestParams& params) {
    if (frame != 0)
      return server->SendFrame(slot, clipId, 0, 0, 0, nullptr, 0, 0, nullptr, 0, nullptr, "invalid frame number");
    server->SendFrame(slot, clipId, image.width, image.height, params.depth, image.rgb.data(), image.width * 6,
                      kPixelRgb16, nullptr, 0, nullptr, "");
  }
  void GetFrame(int slot, int frame, const FrameRequestParams& params) override {
    AdvNetServer* const to = server;
    const int id = clipId;
    // The task takes a share of the image, not a copy of its pixels, and so keeps it alive if the
    // clip closes first.
    std::shared_ptr<const DecodedDng> image = image_;
    queue_->Add([to, slot, id, image, frame, params](int) { Send(to, slot, id, *image, frame, params); });
  }
  void Close(int slot) override { server->SendCloseReply(slot, this, ""); }

 private:
  std::shared_ptr<TaskQueue> queue_;
  std::shared_ptr<const DecodedDng> image_;
};

// Compares the last four characters without regard to case, so "A.DNG" passes. The length must
// exceed 4, which keeps the pointer inside the string and refuses a bare ".dng".
bool IsDngPath(const std::string& path) {
  return path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".dng") == 0;
}

class TestDecoder final : public AdvNetImpBase {
 public:
  using AdvNetImpBase::AdvNetImpBase;
  // Clips hold shares of the queue, so dropping the decoder's own share need not end it; hence the
  // explicit Discard. The queue is null when no Configure has succeeded.
  ~TestDecoder() override {
    if (queue_) queue_->Discard();
  }

  int Init() override { return 1; }
  // Empty text keeps the 4 workers, "8" makes 8, and "0", "65" or a word is refused. On refusal
  // `text` is overwritten with the reason and an earlier queue stays in use.
  int Configure(std::string& text) override {
    int workers = 4;
    if (!text.empty() && (std::sscanf(text.c_str(), "%d", &workers) != 1 || workers < 1 || workers > 64)) {
      text = "the test host's settings are its worker count, 1 to 64";
      return 0;
    }
    queue_ = std::make_shared<TaskQueue>(0, workers);
    return 1;
  }
  void OpenClip(int slot, const std::string& path) override {
    const std::optional<PatternSpec> spec = ParsePatternPath(path);
    // Comes before either kind of path is tried, since both clip types would call GetFrame on a
    // null queue.
    if (!queue_) return server->SendOpenReply(slot, nullptr, "the test host has not been configured");
    if (IsDngPath(path)) {
      auto decoded = DecodeDngFile(path);
      if (auto* error = std::get_if<std::string>(&decoded)) return server->SendOpenReply(slot, nullptr, *error);
      auto clip = std::make_unique<DngClip>(server, queue_, std::move(std::get<DecodedDng>(decoded)));
      // The id must be set before SendOpenReply, which hands the clip to the server; release()
      // gives up ownership in the same call.
      clip->clipId = NextClipId();
      return server->SendOpenReply(slot, clip.release(), "");
    }
    if (!spec) return server->SendOpenReply(slot, nullptr, "not a pattern clip: " + path);
    auto clip = std::make_unique<PatternClip>(server, queue_, *spec);
    clip->clipId = NextClipId();
    server->SendOpenReply(slot, clip.release(), "");
  }
  /// A DNG file, or the first frame of a pattern, decoded on the receive thread itself.
  void ReadStill(int slot, const std::string& path, const FrameRequestParams& params) override {
    // Neither branch uses the queue, so stills work before Configure as well. There is no clip to
    // own the image: it lives in `decoded` until Send returns.
    if (IsDngPath(path)) {
      auto decoded = DecodeDngFile(path);
      if (auto* error = std::get_if<std::string>(&decoded))
        return server->SendFrame(slot, -1, 0, 0, 0, nullptr, 0, 0, nullptr, 0, nullptr, *error);
      return DngClip::Send(server, slot, -1, std::get<DecodedDng>(decoded), 0, params);
    }
    const std::optional<PatternSpec> spec = ParsePatternPath(path);
    if (!spec)
      return server->SendFrame(slot, -1, 0, 0, 0, nullptr, 0, 0, nullptr, 0, nullptr, "not a pattern: " + path);
    DecodePatternFrame(server, slot, 0, *spec, 0, params);
  }

 private:
  std::shared_ptr<TaskQueue> queue_;
};

}  // namespace

std::unique_ptr<AdvNetImpBase> MakeTestDecoder(AdvNetServer* server) { return std::make_unique<TestDecoder>(server); }

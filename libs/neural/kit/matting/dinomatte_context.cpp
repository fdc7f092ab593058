/*
 * Renders one frame's matte by bringing each sequence window's hidden state up to that frame,
 * decoding it, refining soft areas in full-resolution crops and blending the windows by weight. A
 * render first fills in missing focused regions, then warms up the windows in turn, encodes the
 * current frame at most once, decodes it per window and passes host copies in Request to the
 * refinement. One kept set of tensors serves the windows one after another, so results are copied
 * out before the next window overwrites them. A mutex keeps renders apart, while the backend lock
 * is released for loading input pixels.
 */
#include "neural/kit/image_tensor_converter.h"
#include "neural/kit/matting/dinomatte.h"
#include "neural/kit/util.h"

#include <algorithm>
#include <cstring>

namespace Dinomatte {

namespace {

const ML::ModelRegistration<Context> registration("dinomatte");

using ML::Image;

// Stands for the layout of a tensor in conversions: planar 8-bit pixels of the given size and
// channels, matching the tensor passed beside it.
ML::Ptr<Image> description(int width, int height, Image::ChannelFormat format) {
  return ML::Ptr<Image>(
      new ML::ImageImp(ML::ImageImp::kDescription, {0, 0, width, height}, format, Image::CHW, ML::DataType::U8));
}

ML::Ptr<Image> viewOf(const ML::Ptr<Image>& image, const Image::Rect& rect) {
  // Null passes through, so an output that wasn't requested stays null as a view and can be tested
  // later.
  return image ? ML::ImageImp::makeNewImageView(image, rect) : nullptr;
}

/// The bytes of a cached record, which must hold at least `size`.
const uint8_t* recordData(const ML::Ptr<ML::Buffer>& buffer, uint64_t size) {
  if (!buffer || buffer->size() < size) ML::Util::fail("a cached record is shorter than its layout");
  return static_cast<const uint8_t*>(buffer->getData());
}

/// Copies tensors back to back into `out`, or sets them from `in`.
void getTensors(const std::vector<std::shared_ptr<ML::BackendTensor>>& tensors, uint8_t* out) {
  for (const auto& tensor : tensors) {
    tensor->get(out);
    out += tensor->byteSize();
  }
}
void setTensors(const std::vector<std::shared_ptr<ML::BackendTensor>>& tensors, const uint8_t* in) {
  for (const auto& tensor : tensors) {
    tensor->set(in);
    in += tensor->byteSize();
  }
}

}  // namespace

struct Context::Request {
  RenderState& state;
  std::shared_ptr<TempState> temp;
  ML::BackendLock& lock;
  /// Each window's hidden states after its warm-up, and its decoder outputs and focused region, laid out as their
  /// cache entries.
  std::vector<std::vector<uint8_t>> seqStates, seqDecOutputs;
  /// Each window's images over the focused region of `regionWidth` × `regionHeight`, and the windows' weights.
  std::vector<SeqImages> seqImages;
  int regionWidth = 0, regionHeight = 0;
  std::shared_ptr<ML::BackendTensor> weightsTensor;
};

Image::Rect Context::getFocusedRoi(const ML::Ptr<Image>& mask, const Image::Rect& roi) {
  const Image::Rect rect = mask->getRect();
  const int W = rect.width(), H = rect.height(), RW = roi.width(), RH = roi.height();
  if (W <= 0 || H <= 0) return roi;
  // Pixels are indexed by width alone, so the mask must be packed, one byte per pixel. Any
  // non-zero value counts as masked.
  const auto* pixels = static_cast<const uint8_t*>(static_cast<const Image&>(*mask).getData());
  int c0 = W, c1 = -1, r0 = H, r1 = -1;
  for (int r = 0; r < H; ++r)
    for (int c = 0; c < W; ++c)
      if (pixels[size_t(r) * size_t(W) + size_t(c)] != 0) {
        c0 = std::min(c0, c), c1 = std::max(c1, c);
        r0 = std::min(r0, r), r1 = std::max(r1, r);
      }
  // An empty mask gives no box to focus on, so the whole region is used.
  if (c1 < 0) return roi;
  // The box goes from mask pixels to region pixels, with c1 + 1 as the exclusive right edge. For a
  // mask 100 wide over a region from 0 to 1920, columns 50 to 59 give 960 to 1152, and 896 to 1216
  // with the margin.
  int left = std::max(roi.left + (c0 * RW) / W - 64, roi.left);
  int top = std::max(roi.top + (r0 * RH) / H - 64, roi.top);
  int right = std::min(roi.left + ((c1 + 1) * RW) / W + 64, roi.right);
  int bottom = std::min(roi.top + ((r1 + 1) * RH) / H + 64, roi.bottom);
  if (right - left <= 639) {
    // Half of the shortfall goes to each side, rounded so that 640 is reached: a width of 320
    // grows by 160 on both sides, and 639 grows by 1 to 641. Growth cut off at the region's edge
    // isn't made up on the other side, so a box there can stay smaller.
    const int g = (641 - (right - left)) / 2;
    left = std::max(left - g, roi.left), right = std::min(right + g, roi.right);
  }
  if (bottom - top <= 447) {
    const int g = (449 - (bottom - top)) / 2;
    top = std::max(top - g, roi.top), bottom = std::min(bottom + g, roi.bottom);
  }
  // Only the width is adjusted: a box taller than wide is widened, while a wide one keeps its
  // shape. As above, the region's edge can stop it short of square.
  if (const int d = (bottom - top) - (right - left); d > 0) {
    const int g = (d + 1) / 2;
    left = std::max(left - g, roi.left), right = std::min(right + g, roi.right);
  }
  return {left, top, right, bottom};
}

std::vector<std::pair<int, int>> Context::computeTiles(int regionWidth, int regionHeight, int alphaWidth,
                                                       int alphaHeight, int tileWidth, int tileHeight,
                                                       const std::shared_ptr<ML::BackendTensor>& alpha) {
  // Whole cells only: up to 7 pixels at the right and bottom edges belong to no cell and can't
  // start a tile.
  const int cols = regionWidth / 8, rows = regionHeight / 8;
  std::vector<std::pair<int, int>> tiles;
  if (regionWidth < 8 || regionHeight < 8) return tiles;
  const int tr = tileHeight / 8, tc = tileWidth / 8;
  // The loops below advance by tr and tc, so a zero step would keep them at the same cell forever.
  if (tr < 1 || tc < 1) ML::Util::fail("refinement tiles must be at least 8 pixels on each side");
  const OwnedImage cells = OwnedImage::make(cols, rows, Image::R, ML::DataType::U8);
  modelCommon->tensorToImage(description(alphaWidth, alphaHeight, Image::R), alpha, cells.image);
  const auto* cell = static_cast<const uint8_t*>(cells.data);
  std::vector<uint8_t> marks(size_t(cols) * size_t(rows), 0);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const uint8_t v = cell[size_t(r) * size_t(cols) + size_t(c)];
      // 0 and 255 are settled background and foreground; only values between them ask for
      // refinement. Each such cell marks the 7 × 7 cells around it, cut at the grid's edges, so
      // crops reach 24 pixels past the soft area.
      if (v < 1 || v > 254) continue;
      for (int y = std::max(r - 3, 0); y <= std::min(r + 3, rows - 1); ++y)
        for (int x = std::max(c - 3, 0); x <= std::min(c + 3, cols - 1); ++x) marks[size_t(y) * cols + x] = 255;
    }
  const auto marked = [&](int r0, int r1, int c) {
    for (int r = r0; r < r1; ++r)
      if (marks[size_t(r) * size_t(cols) + size_t(c)]) return true;
    return false;
  };
  // Greedy cover: a band starts at the next row holding a mark, and within it each tile starts at
  // the next marked column. With 64 × 64 tiles, a single soft cell at row 10, column 20 marks rows
  // 7 to 13 and columns 17 to 23; the band starts at row 7, and one tile at (136, 56) covers them
  // all.
  for (int s = 0; s < rows;) {
    int r = s;
    while (r < rows && std::none_of(marks.begin() + ptrdiff_t(r) * cols, marks.begin() + ptrdiff_t(r + 1) * cols,
                                    [](uint8_t m) { return m != 0; }))
      ++r;
    if (r >= rows) break;
    const int bandEnd = std::min(r + tr, rows);
    for (int k = 0; k < cols;) {
      int c = k;
      while (c < cols && !marked(r, bandEnd, c)) ++c;
      if (c >= cols) break;
      tiles.emplace_back(8 * c, 8 * r);
      k = c + tc;
    }
    // The next search starts below this band, whose marked cells are now covered by its tiles.
    s = r + tr;
  }
  return tiles;
}

std::shared_ptr<TempState> Context::getTempState(RenderState& state) {
  return tempStates.getOrCreate(state.modelInfo.modelId, state.host, state.handle,
                                [&] { return std::make_shared<TempState>(modelContext, state); });
}

void Context::prepareFrameInputs(Request& request, int frame) {
  ML::Ptr<Image> color, mask;
  // Loading pixels can take long, so getData is called here, with the backend lock released, and
  // not later during the conversion.
  ML::withoutBackendLock(request.lock, [&] {
    color = request.state.fetchImage(frame);
    mask = request.state.fetchMask(frame);
    if (color) color->getData();
    if (mask) mask->getData();
  });
  TempState& temp = *request.temp;
  // Image and mask are cut with the same rectangle, so they stay aligned in the encoder's input.
  // The region needs the neighbouring frames' boxes, which render gathers before any frame is run.
  temp.focusRoi = request.state.getSmoothedFocusedRoi(frame);
  modelCommon->imageToTensor(viewOf(color, temp.focusRoi), temp.imageConversion, temp.encoderImageInput);
  modelCommon->imageToTensor(viewOf(mask, temp.focusRoi), temp.maskConversion, temp.encoderMaskInput);
}

void Context::runEncoder(Request& request, int frame) {
  prepareFrameInputs(request, frame);
  TempState& temp = *request.temp;
  temp.encoderModel->run({temp.encoderImageInput, temp.encoderMaskInput}, temp.encoderOutputs());
}

void Context::runRecurrentStep(Request& request, int frame) {
  runEncoder(request, frame);
  runDecoder(request);
}

// Expects the encoder's outputs for the frame and the window's hidden states to be in the kept
// tensors already. Afterwards h1Tensor, h2Tensor and h4Tensor are read as the state after that
// frame.
void Context::runDecoder(Request& request) {
  TempState& temp = *request.temp;
  temp.decoderModel->run(temp.decoderInputs(), temp.decoderOutputs());
}

Image::Rect Context::computeMaskBbox(Request& request, int frame) {
  const Image::Rect rect = ML::Util::mapAt(request.state.rois, frame);
  ML::Ptr<Image> mask;
  ML::withoutBackendLock(request.lock, [&] {
    mask = request.state.fetchMask(frame);
    mask->getData();
  });
  TempState& temp = *request.temp;
  // The encoder's mask input serves as scratch here, so this must not run between preparing a
  // frame's inputs and encoding them.
  modelCommon->imageToTensor(viewOf(mask, rect), temp.maskConversion, temp.encoderMaskInput);
  temp.encoderMaskInput->get(temp.maskBytes.data());
  return getFocusedRoi(temp.maskConversion, rect);
}

void Context::clearOverRoi(const Image::Rect& rect, const ML::Ptr<Image>& image) {
  if (image) ML::Util::clearImage(viewOf(image, rect));
}

ML::Ptr<Image> Context::fetchCurrentImage(Request& request) {
  ML::Ptr<Image> color;
  ML::withoutBackendLock(request.lock, [&] {
    color = request.state.fetchImage(request.state.frame);
    if (color) color->getData();
  });
  return color;
}

void Context::blendSequences(Request& request, OwnedImage SeqImages::*select, int channels,
                             const std::shared_ptr<ML::BackendModel>& model,
                             const std::shared_ptr<ML::BackendTensor>& out) {
  const std::vector<SeqImages>& windows = request.seqImages;
  const size_t n = windows.size();
  // A single window has the full weight, so copying gives the blend without a model run. If it has
  // no pixels, `out` keeps its old contents.
  if (n == 1) {
    if ((windows[0].*select).data) out->set((windows[0].*select).data);
    return;
  }
  const int rows = request.regionHeight, cols = request.regionWidth;
  const size_t bytes = size_t(rows) * size_t(channels) * size_t(cols);
  // Windows are stacked along the first dimension in the order of the weights. A window without
  // pixels stays zero in the stack but still counts with its weight.
  std::vector<uint8_t> stacked(n * bytes, 0);
  for (size_t i = 0; i < n; ++i)
    if ((windows[i].*select).data) std::memcpy(stacked.data() + i * bytes, (windows[i].*select).data, bytes);
  const auto stack = request.temp->stackTensors->getTensor({int64_t(n), channels, rows, cols}, ML::DataType::U8);
  stack->set(stacked.data());
  model->run({stack, request.weightsTensor}, {out});
}

void Context::storeSequenceState(Request& request, size_t window, const ML::Ptr<ML::Buffer>& buffer) {
  const std::vector<uint8_t>& state = request.seqStates.at(window);
  std::memcpy(buffer->getData(), state.data(), request.temp->stateBytes());
}

void Context::storeCurrentState(Request& request, const ML::Ptr<ML::Buffer>& buffer) {
  const TempState& temp = *request.temp;
  getTensors({temp.h1Tensor, temp.h2Tensor, temp.h4Tensor}, static_cast<uint8_t*>(buffer->getData()));
}

void Context::storeDecoderOutput(Request& request, size_t window, const ML::Ptr<ML::Buffer>& buffer) {
  const std::vector<uint8_t>& output = request.seqDecOutputs.at(window);
  std::memcpy(buffer->getData(), output.data(), request.temp->decoderOutputBytes());
}

void Context::render(ML::Plugin::Host& host, void* handle, bool prefetchOnly, const ModelInfo& modelInfo,
                     ML::Plugin::Target target) {
  // The kept tensors hold one request's working data, and the backend lock is given up while
  // pixels load, so this mutex has to cover the whole render.
  std::lock_guard serial(renderMutex);
  RenderState state(host, handle, modelInfo, target, prefetchOnly);
  if (prefetchOnly) return;
  state.validate();
  Matting::throwIfCancelled(host, handle);
  ML::BackendLock lock(modelContext->backendMutex());
  // Waiting for the backend lock may have taken long enough for the request to be cancelled
  // meanwhile.
  Matting::throwIfCancelled(host, handle);
  Request request{state, getTempState(state), lock, {}};
  TempState& temp = *request.temp;

  const std::vector<int32_t> missing(state.missingMaskBboxes.begin(), state.missingMaskBboxes.end());
  for (const int f : missing) {
    const auto record = ML::Util::getResultOrThrow(ML::getCachedOrCompute(
        host, handle, state.makeMaskBboxCacheKey(f), sizeof(Image::Rect), [&](ML::Ptr<ML::Buffer> buffer) {
          const Image::Rect rect = computeMaskBbox(request, f);
          std::memcpy(buffer->getData(), &rect, sizeof rect);
        }));
    // The box is read from the returned record, so a cached entry and a freshly computed one take
    // the same path.
    Image::Rect rect;
    std::memcpy(&rect, recordData(record, sizeof rect), sizeof rect);
    state.maskBboxes.emplace(f, rect);
  }

  const size_t n = state.seqs.size();
  const std::vector<std::shared_ptr<ML::BackendTensor>> hidden{temp.h1Tensor, temp.h2Tensor, temp.h4Tensor};
  std::vector<std::vector<uint8_t>>& seqStates = request.seqStates;
  seqStates.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const SeqInfo& seq = state.seqs[i];
    seqStates[i].resize(temp.stateBytes());
    // A cached decoder output makes the warm-up needless; the window's state bytes are then left
    // unused.
    if (seq.decOutput) continue;
    if (seq.stateFrame == -1)
      temp.zeroHiddenStates();
    else
      setTensors(hidden, recordData(seq.state, temp.stateBytes()));
    for (const int f : seq.frames) {
      runRecurrentStep(request, f);
      Matting::throwIfCancelled(host, handle);
    }
    // The next window overwrites the hidden tensors, so this window's state is parked in host
    // memory until its decoder run.
    getTensors(hidden, seqStates[i].data());
    // With no frames run, the state is just the resumed or zeroed one, and there is nothing new to
    // cache.
    if (seq.frames.empty()) continue;
    ML::Util::getResultOrThrow(
        ML::getCachedOrCompute(host, handle, state.makeStateCacheKey(seq.frames.back(), seq.start), temp.stateBytes(),
                               [&](ML::Ptr<ML::Buffer> buffer) { storeSequenceState(request, i, buffer); }));
  }
  // The encoder sees only image and mask, not the hidden state, so one run serves every window
  // that still has to be decoded. It comes after all warm-ups because each of their frames
  // overwrites the encoder's outputs.
  if (std::any_of(state.seqs.begin(), state.seqs.end(), [](const SeqInfo& seq) { return !seq.decOutput; })) {
    runEncoder(request, state.frame);
    Matting::throwIfCancelled(host, handle);
  }

  const std::vector<std::shared_ptr<ML::BackendTensor>> decoded{temp.lowResOutputTensor, temp.dgfFeatureTensor,
                                                                temp.coarseAlphaTensor};
  request.seqDecOutputs.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const SeqInfo& seq = state.seqs[i];
    std::vector<uint8_t>& out = request.seqDecOutputs[i];
    out.resize(temp.decoderOutputBytes());
    if (seq.decOutput) {
      std::memcpy(out.data(), recordData(seq.decOutput, out.size()), out.size());
      continue;
    }
    setTensors(hidden, seqStates[i].data());
    runDecoder(request);
    temp.focusRoi = state.getSmoothedFocusedRoi(state.frame);
    getTensors(decoded, out.data());
    // The focused region fills the record's last 16 bytes, behind the three tensors;
    // refineAndWrite reads it from the same place.
    std::memcpy(out.data() + out.size() - sizeof(Image::Rect), &temp.focusRoi, sizeof(Image::Rect));
    // On a cache miss the callback copies straight from the hidden tensors, so this must come
    // before the next window's state is loaded.
    ML::Util::getResultOrThrow(
        ML::getCachedOrCompute(host, handle, state.makeStateCacheKey(state.frame, seq.start), temp.stateBytes(),
                               [&](ML::Ptr<ML::Buffer> buffer) { storeCurrentState(request, buffer); }));
    ML::Util::getResultOrThrow(
        ML::getCachedOrCompute(host, handle, state.makeDecOutputCacheKey(state.frame, seq.start), out.size(),
                               [&](ML::Ptr<ML::Buffer> buffer) { storeDecoderOutput(request, i, buffer); }));
  }
  Matting::throwIfCancelled(host, handle);
  refineAndWrite(request);
}

void Context::refineAndWrite(Request& request) {
  RenderState& state = request.state;
  TempState& temp = *request.temp;
  const Image::Rect focusedRegion = state.getSmoothedFocusedRoi(state.frame);
  const int w = focusedRegion.width(), h = focusedRegion.height();
  const Image::Rect& roi = state.rois.at(state.frame);
  // Only the focused region is written below, so the rest of the frame's region of interest must
  // be zeroed first.
  for (const auto& output : {state.alphaOutput, state.trimapOutput, state.foregroundOutput, state.colorizedOutput})
    clearOverRoi(roi, output);

  const ML::Ptr<Image> color = fetchCurrentImage(request);
  const ML::Ptr<Image> alphaView = viewOf(state.alphaOutput, focusedRegion),
                       trimapView = viewOf(state.trimapOutput, focusedRegion);
  const ML::Ptr<Image> foregroundView = viewOf(state.foregroundOutput, focusedRegion);
  const ML::Ptr<Image> colorizedView = viewOf(state.colorizedOutput, focusedRegion);
  const ML::Ptr<Image> rgbConversion = description(w, h, Image::RGB), rConversion = description(w, h, Image::R);
  const ML::Ptr<Image> rgbaConversion = description(w, h, Image::RGBA);
  const auto roiImageTensor = temp.roiImageTensors->getTensor({1, 3, h, w}, ML::DataType::U8);
  modelCommon->imageToTensor(viewOf(color, focusedRegion), rgbConversion, roiImageTensor);

  const bool wantTrimap = bool(state.trimapOutput), wantForeground = bool(state.foregroundOutput);
  const OwnedImage alphaCrop = OwnedImage::make(state.cropW, state.cropH, Image::R, ML::DataType::U8);
  const OwnedImage trimapCrop =
      wantTrimap ? OwnedImage::make(state.cropW, state.cropH, Image::R, ML::DataType::U8) : OwnedImage{};
  const OwnedImage foregroundCrop =
      wantForeground ? OwnedImage::make(state.cropW, state.cropH, Image::RGBA, ML::DataType::U8) : OwnedImage{};
  const auto roiAlphaTensor = temp.roiAlphaTensors->getTensor({1, 1, h, w}, ML::DataType::U8);
  // Tiles are planned at the crop's size less its padding, so that neighbouring kept areas meet
  // while each crop still sees a margin around its own.
  const int innerW = state.cropW - 2 * state.cropPad, innerH = state.cropH - 2 * state.cropPad;
  const size_t n = state.seqs.size();
  request.seqImages.assign(n, SeqImages{});
  request.regionWidth = w, request.regionHeight = h;
  std::vector<SeqImages>& seqImages = request.seqImages;
  const std::vector<std::shared_ptr<ML::BackendTensor>> decoded{temp.lowResOutputTensor, temp.dgfFeatureTensor,
                                                                temp.coarseAlphaTensor};

  for (size_t j = 0; j < n; ++j) {
    const std::vector<uint8_t>& record = request.seqDecOutputs[j];
    setTensors(decoded, record.data());
    std::memcpy(&temp.focusRoi, record.data() + record.size() - sizeof(Image::Rect), sizeof(Image::Rect));
    std::vector<std::pair<int, int>> tiles =
        computeTiles(w, h, state.mainW, state.mainH, innerW, innerH, temp.coarseAlphaTensor);
    SeqImages& images = seqImages[j];
    images.alpha = OwnedImage::make(w, h, Image::R, ML::DataType::U8);
    // The coarse alpha, scaled to the region, is the base that refined tiles overwrite. Trimap and
    // foreground likewise start from it, so pixels outside the tiles keep a coarse result.
    modelCommon->tensorToImage(temp.coarseAlphaConversion, temp.coarseAlphaTensor, images.alpha.image);
    const size_t plane = size_t(w) * size_t(h);
    if (wantTrimap) {
      images.trimap = OwnedImage::make(w, h, Image::R, ML::DataType::U8);
      std::memcpy(images.trimap.data, images.alpha.data, plane);
    }
    if (wantForeground) {
      images.foreground = OwnedImage::make(w, h, Image::RGBA, ML::DataType::U8);
      const auto foregroundTensor = temp.foregroundTensors->getTensor({1, 4, h, w}, ML::DataType::U8);
      // roiAlphaTensor is borrowed for this window's coarse alpha; the blended alpha replaces it
      // after the loop.
      roiAlphaTensor->set(images.alpha.data);
      temp.fgaInitModel->run({roiImageTensor, roiAlphaTensor}, {foregroundTensor});
      foregroundTensor->get(images.foreground.data);
    }
    for (const auto& [tx, ty] : tiles) {
      const int left = std::max(tx - state.cropPad, 0), top = std::max(ty - state.cropPad, 0);
      // The crop starts one padding before the tile and is shifted back inside the region at its
      // edges. With a crop of 512, padding 32 and tile x 136, it starts at 104; in a region 600
      // wide, 104 + 512 is too far, so it starts at 88.
      const int x0 = left + state.cropW <= w ? left : w - state.cropW;
      const int y0 = top + state.cropH <= h ? top : h - state.cropH;
      // A region narrower or lower than a refinement crop cannot hold one.
      if (x0 < 0 || y0 < 0) ML::Util::fail("TODO: handle small images (< crop size!)");
      // The box's right and bottom are inclusive: a crop of 512 from 104 ends at 615.
      const float box[4] = {float(x0), float(y0), float(x0 + state.cropW - 1), float(y0 + state.cropH - 1)};
      temp.cropBoxTensor->set(box);
      temp.dgfModel->run({roiImageTensor, temp.lowResOutputTensor, temp.dgfFeatureTensor, temp.cropBoxTensor},
                         {temp.alphaCropTensor, temp.trimapCropTensor, temp.foregroundCropTensor});
      // Only the tile's inner part is copied, with `source` the same area in crop coordinates. In
      // the example above, columns 136 to 584 are kept, read from 32 to 480, or from 48 to 496
      // when the crop was shifted.
      const Image::Rect kept{tx, ty, std::min(w, tx + innerW), std::min(h, ty + innerH)};
      const Image::Rect source{kept.left - x0, kept.top - y0, kept.right - x0, kept.bottom - y0};
      modelCommon->tensorToImage(temp.alphaCropConversion, temp.alphaCropTensor, alphaCrop.image);
      ML::Util::copyImageSlice(alphaCrop.image, images.alpha.image, source, kept);
      if (wantTrimap) {
        modelCommon->tensorToImage(temp.trimapCropConversion, temp.trimapCropTensor, trimapCrop.image);
        ML::Util::copyImageSlice(trimapCrop.image, images.trimap.image, source, kept);
      }
      if (wantForeground) {
        modelCommon->tensorToImage(temp.foregroundCropConversion, temp.foregroundCropTensor, foregroundCrop.image);
        ML::Util::copyImageSlice(foregroundCrop.image, images.foreground.image, source, kept);
      }
    }
  }

  request.weightsTensor = temp.weightsTensors->getTensor({int64_t(n)}, ML::DataType::F32);
  std::vector<float> weights;
  for (const SeqInfo& seq : state.seqs) weights.push_back(seq.weight);
  request.weightsTensor->set(weights.data());
  // Alpha is blended even when no alpha output is requested, because the colorized preview reads
  // roiAlphaTensor.
  blendSequences(request, &SeqImages::alpha, 1, temp.blend1Model, roiAlphaTensor);
  if (alphaView) modelCommon->tensorToImage(rConversion, roiAlphaTensor, alphaView);
  if (wantTrimap) {
    const auto trimapTensor = temp.trimapTensors->getTensor({1, 1, h, w}, ML::DataType::U8);
    blendSequences(request, &SeqImages::trimap, 1, temp.blend1Model, trimapTensor);
    modelCommon->tensorToImage(rConversion, trimapTensor, trimapView);
  }
  std::shared_ptr<ML::BackendTensor> foregroundTensor;
  if (wantForeground) {
    foregroundTensor = temp.foregroundTensors->getTensor({1, 4, h, w}, ML::DataType::U8);
    blendSequences(request, &SeqImages::foreground, 4, temp.blend4Model, foregroundTensor);
    modelCommon->tensorToImage(rgbaConversion, foregroundTensor, foregroundView);
  }
  if (colorizedView) {
    const auto colorizedTensor = temp.colorizedTensors->getTensor({1, 3, h, w}, ML::DataType::U8);
    if (foregroundTensor) {
      const OwnedImage blended = OwnedImage::make(w, h, Image::RGBA, ML::DataType::U8);
      foregroundTensor->get(blended.data);
      // The preview uses the blended foreground's colours if there are any, else the input's. This
      // overwrites the region's colour image, so it must stay behind the refinement models that
      // read it.
      modelCommon->imageToTensor(blended.image, rgbConversion, roiImageTensor);
    }
    temp.colorizeModel->run({roiImageTensor, roiAlphaTensor}, {colorizedTensor});
    modelCommon->tensorToImage(rgbConversion, colorizedTensor, colorizedView);
  }
}

}  // namespace Dinomatte

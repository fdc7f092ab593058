#include "neural/kit/image_tensor_converter.h"
#include "neural/kit/matting/ofmd.h"
#include "neural/kit/util.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

namespace OFMD {

namespace {

const ML::ModelRegistration<Context> registration("ofmd");

using ML::Image;
using Tile = std::pair<int32_t, int32_t>;

// The softness thresholds of an active tile, as 32-bit floats.
constexpr float kSoftLow = 2.0f / 255.0f, kSoftHigh = 253.0f / 255.0f;

/// The pixel format of the tiles cut from one kind of input.
struct TileFormat {
  Image::ChannelFormat format;
  Image::MemoryLayout layout;
  ML::DataType type;
  size_t bytes;  ///< of one T × T tile

  static TileFormat of(const ML::Ptr<Image>& image, int side) {
    return {image->getChannelFormat(), image->getMemoryLayout(), image->getDataType(),
            size_t(ML::Util::getNumChannels(image->getChannelFormat())) * size_t(side) * size_t(side) *
                ML::Util::dataTypeSize(image->getDataType())};
  }
  ML::Ptr<Image> over(std::vector<uint8_t>& buffer, size_t slot, int side) const {
    return ML::Ptr<Image>(
        new ML::ImageImp({0, 0, side, side}, format, layout, type, buffer.data() + slot * bytes, 0, 0));
  }
};

/// Cuts `rect` of `image` into slot `slot` of `buffer`, in the tile format.
void copyTile(const ML::Ptr<Image>& image, const Image::Rect& rect, std::vector<uint8_t>& buffer, size_t slot,
              const TileFormat& format, int side) {
  ML::Util::copyImageSlice(ML::ImageImp::makeNewImageView(image, rect), format.over(buffer, slot, side), rect,
                           {0, 0, side, side});
}

const uint8_t* recordData(const ML::Ptr<ML::Buffer>& buffer, uint64_t size) {
  if (!buffer || buffer->size() < size) ML::Util::fail("a cached record is shorter than its layout");
  return static_cast<const uint8_t*>(buffer->getData());
}

/// Bilinear sample of a G × G plane at (x, y), both already clamped into the plane.
float sample(const float* plane, int G, float x, float y) {
  const int i0 = int(std::floor(y)), j0 = int(std::floor(x));
  const int i1 = std::min(i0 + 1, G - 1), j1 = std::min(j0 + 1, G - 1);
  const float fy = y - float(i0), fx = x - float(j0);
  const auto at = [&](int i, int j) { return plane[size_t(i) * size_t(G) + size_t(j)]; };
  return ((1 - fx) * at(i1, j0) + fx * at(i1, j1)) * fy + (at(i0, j0) * (1 - fx) + at(i0, j1) * fx) * (1 - fy);
}

/// The feather of a window along one axis: ramps of 2 × pad across the borders between tiles, none at the region's
/// edges.
void featherWeights(std::vector<float>& weights, int start, int index, int count, int tileSize, int pad) {
  for (size_t r = 0; r < weights.size(); ++r) {
    const float p = float(start) + float(r) + 0.5f;
    if (count == 1) {
      weights[r] = 1;
    } else if (pad >= 1) {
      const float lower = std::clamp((float(pad - index * tileSize) + p) / float(2 * pad), 0.0f, 1.0f);
      const float upper = std::clamp((float((index + 1) * tileSize + pad) - p) / float(2 * pad), 0.0f, 1.0f);
      weights[r] = (index == 0 ? 1 : lower) * (index == count - 1 ? 1 : upper);
    } else {
      const bool afterStart = index == 0 || float(index * tileSize) <= p;
      const bool beforeEnd = index == count - 1 || p < float((index + 1) * tileSize);
      weights[r] = afterStart && beforeEnd ? 1.0f : 0.0f;
    }
  }
}

}  // namespace

struct Context::Request {
  RenderState& state;
  TempState& temp;
  int width = 0, height = 0, tileRows = 0, tileCols = 0;
  TileFormat color{}, matte{};
  std::vector<uint8_t> colorTiles, pairColorTiles, matteTiles, neighborMatteTiles, neighborColorTiles;
  std::unordered_map<int32_t, NeighborFlowInfo> neighborInfos;
  std::vector<float> alphaSum, weightSum;
};

Image::Rect Context::tileWindow(const RenderState& state, int row, int col) {
  const int T = state.paddedTileSize;
  const auto start = [&](int index, int extent) {
    const int s = std::max(0, index * state.tileSize - state.pad);
    return s + T <= extent ? s : extent - T;
  };
  const int xs = start(col, state.roi.width()), ys = start(row, state.roi.height());
  return {xs + state.roi.left, ys + state.roi.top, xs + T + state.roi.left, ys + T + state.roi.top};
}

std::vector<Tile> Context::intersectActiveTiles(const ActiveTilesInfo& a, const ActiveTilesInfo& b) {
  const std::set<Tile> inB(b.tiles.begin(), b.tiles.end());
  std::vector<Tile> common;
  for (const Tile& tile : a.tiles)
    if (inB.count(tile)) common.push_back(tile);
  std::sort(common.begin(), common.end());
  return common;
}

TempState& Context::getTempState(RenderState& state) {
  // A request of other sizes or models than the kept state's gets a state of its own.
  if (!tempState || tempState->madeFor != TempState::madeForKey(state)) {
    tempState.reset();
    tempState = std::make_unique<TempState>(modelContext, state);
  }
  return *tempState;
}

ActiveTilesInfo Context::computeActiveTiles(Request& request, int frame) {
  const RenderState& state = request.state;
  const ML::Ptr<Image> view = ML::ImageImp::makeNewImageView(ML::Util::mapAt(state.matteInputs, frame), state.roi);
  const int w = request.width, h = request.height;
  const ML::Ptr<Image> conversion(
      new ML::ImageImp(ML::ImageImp::kDescription, {0, 0, w, h}, Image::R, Image::CHW, request.temp.dataType));
  const auto tensor = request.temp.scratch->getTensor({1, 1, h, w}, request.temp.dataType);
  modelCommon->imageToTensor(view, conversion, tensor);
  std::vector<float> v(size_t(w) * size_t(h));
  tensor->get(v.data());
  ActiveTilesInfo info{state.roi, request.tileRows, request.tileCols, {}};
  for (int row = 0; row < request.tileRows; ++row)
    for (int col = 0; col < request.tileCols; ++col) {
      bool soft = false;
      for (int y = row * state.tileSize; y < std::min((row + 1) * state.tileSize, h) && !soft; ++y)
        for (int x = col * state.tileSize; x < std::min((col + 1) * state.tileSize, w) && !soft; ++x) {
          const float value = v[size_t(y) * size_t(w) + size_t(x)];
          soft = kSoftLow < value && value < kSoftHigh;
        }
      if (soft) info.tiles.emplace_back(row, col);
    }
  return info;
}

void Context::writeActiveTiles(Request& request, int frame, ML::Ptr<ML::Buffer> record) {
  const ActiveTilesInfo info = computeActiveTiles(request, frame);
  std::vector<int32_t> words{info.roi.left,
                             info.roi.top,
                             info.roi.right,
                             info.roi.bottom,
                             info.tileRows,
                             info.tileCols,
                             int32_t(info.tiles.size())};
  for (const Tile& tile : info.tiles) words.insert(words.end(), {tile.first, tile.second});
  std::memcpy(record->getData(), words.data(), words.size() * 4);
}

ActiveTilesInfo Context::getActiveTiles(Request& request, int frame) {
  const RenderState& state = request.state;
  const uint64_t size = uint64_t(request.tileRows) * uint64_t(request.tileCols) * 8 + 28;
  const auto record = ML::Util::getResultOrThrow(
      ML::getCachedOrCompute(state.host, state.handle, state.makeActiveTilesCacheKey(frame), size,
                             [&](ML::Ptr<ML::Buffer> buffer) { writeActiveTiles(request, frame, buffer); }));
  const auto* words = reinterpret_cast<const int32_t*>(recordData(record, 28));
  ActiveTilesInfo info{{words[0], words[1], words[2], words[3]}, words[4], words[5], {}};
  const int32_t n = words[6];
  if (n < 0 || info.tileRows != request.tileRows || info.tileCols != request.tileCols)
    ML::Util::fail("a cached active-tiles record does not match this region's tiles");
  words = reinterpret_cast<const int32_t*>(recordData(record, 28 + 8 * uint64_t(n))) + 7;
  for (int32_t i = 0; i < n; ++i) info.tiles.emplace_back(words[2 * i], words[2 * i + 1]);
  return info;
}

void Context::computeSmallFrame(Request& request, int frame, ML::Ptr<ML::Buffer> record) {
  RenderState& state = request.state;
  TempState& temp = request.temp;
  const ML::Ptr<Image> view = ML::ImageImp::makeNewImageView(ML::Util::mapAt(state.colorInputs, frame), state.roi);
  modelCommon->imageToTensor(view, temp.smallFrameStageImage, temp.smallFrameStageTensor);
  modelCommon->resizeImageTensor(temp.smallFrameStageImage, temp.smallFrameStageTensor, temp.smallFrameImage,
                                 temp.globalFrameTensor0);
  temp.globalFrameTensor0->get(record->getData());
}

ML::Ptr<ML::Buffer> Context::getSmallFrame(Request& request, int frame) {
  RenderState& state = request.state;
  const uint64_t G = uint64_t(state.globalFlowSize);
  return ML::Util::getResultOrThrow(
      ML::getCachedOrCompute(state.host, state.handle, state.makeSmallFrameCacheKey(frame), G * G * 12,
                             [&](ML::Ptr<ML::Buffer> buffer) { computeSmallFrame(request, frame, buffer); }));
}

void Context::computeGlobalFlow(Request& request, const ML::Ptr<ML::Buffer>& earlier, const ML::Ptr<ML::Buffer>& later,
                                int lo, int hi, ML::Ptr<ML::Buffer> record) {
  TempState& temp = request.temp;
  const int G = request.state.globalFlowSize;
  const uint64_t plane = uint64_t(G) * uint64_t(G);
  temp.globalFrameTensor0->set(recordData(earlier, plane * 12));
  temp.globalFrameTensor1->set(recordData(later, plane * 12));
  const float scaleX = float(request.width) / float(G), scaleY = float(request.height) / float(G);
  const float scale[2] = {scaleX, scaleY}, inverse[2] = {1 / scaleX, 1 / scaleY}, gap = float(hi - lo);
  temp.globalScaleTensor->set(scale);
  temp.globalInvScaleTensor->set(inverse);
  temp.globalFrameGapTensor->set(&gap);
  temp.globalFlowModel->run(
      {temp.globalFrameTensor0, temp.globalFrameTensor1, temp.globalFlowInitTensor, temp.globalScaleTensor},
      {temp.globalFlowTensor0, temp.globalFlowTensor1});
  temp.globalGateModel->run(
      {temp.globalFlowTensor0, temp.globalFlowTensor1, temp.globalInvScaleTensor, temp.globalFrameGapTensor},
      {temp.globalGateTensor});
  auto* out = static_cast<float*>(record->getData());
  temp.globalGateTensor->get(out);
  temp.globalFlowTensor0->get(out + 2 * plane);
  temp.globalFlowTensor1->get(out + 4 * plane);
}

ML::Ptr<ML::Buffer> Context::getGlobalFlow(Request& request, int a, int b) {
  RenderState& state = request.state;
  const int lo = std::min(a, b), hi = std::max(a, b);
  const auto key = state.makeGlobalCacheKey(lo, hi);
  if (auto cached = ML::Util::getResultOrThrow(state.host.getCached(state.handle, key))) return cached;
  const int G = state.globalFlowSize;
  const auto earlier = getSmallFrame(request, lo), later = getSmallFrame(request, hi);
  return ML::Util::getResultOrThrow(ML::getCachedOrCompute(
      state.host, state.handle, key, uint64_t(G) * uint64_t(G) * 24,
      [&](ML::Ptr<ML::Buffer> buffer) { computeGlobalFlow(request, earlier, later, lo, hi, buffer); }));
}

void Context::computeFlowPair(Request& request, int earlier, int later, const std::vector<Tile>& tiles,
                              const float* global, uint8_t* record) {
  const RenderState& state = request.state;
  TempState& temp = request.temp;
  const int B = state.batchSize, T = state.paddedTileSize, F = state.flowTileSize, G = state.globalFlowSize;
  const size_t cells = size_t(F / 8) * size_t(F / 8);
  std::vector<float> initial(size_t(B) * 4 * cells, 0.0f);
  std::vector<uint8_t> output(size_t(B) * temp.flowBytes, 0);
  const float c = 8.0f * float(T) / float(F);
  const size_t n = tiles.size(), plane = size_t(G) * size_t(G);
  const auto clampToGrid = [&](float v) { return std::clamp(v, 0.0f, float(G - 1)); };
  for (size_t s = 0; s < n; s += size_t(B)) {
    const size_t m = std::min(n - s, size_t(B));
    for (size_t j = 0; j < m; ++j) {
      const Image::Rect rect = tileWindow(state, tiles[s + j].first, tiles[s + j].second);
      copyTile(ML::Util::mapAt(state.colorInputs, earlier), rect, request.colorTiles, j, request.color, T);
      copyTile(ML::Util::mapAt(state.colorInputs, later), rect, request.pairColorTiles, j, request.color, T);
      if (F < 8) continue;
      for (int ch = 0; ch < 4; ++ch)
        for (int r = 0; r < F / 8; ++r)
          for (int k = 0; k < F / 8; ++k) {
            const float py = clampToGrid(((float(r) + 0.5f) * c + float(rect.top - state.roi.top) - 0.5f + 0.5f) *
                                             float(G) / float(request.height) -
                                         0.5f);
            const float px = clampToGrid(((float(k) + 0.5f) * c + float(rect.left - state.roi.left) - 0.5f + 0.5f) *
                                             float(G) / float(request.width) -
                                         0.5f);
            initial[(j * 4 + size_t(ch)) * cells + size_t(r) * size_t(F / 8) + size_t(k)] =
                sample(global + (2 + size_t(ch)) * plane, G, px, py) / c;
          }
    }
    modelCommon->imageToTensor(request.color.over(request.colorTiles, 0, T), temp.flowTileImage, temp.flowFrameTensor0);
    modelCommon->imageToTensor(request.color.over(request.pairColorTiles, 0, T), temp.flowTileImage,
                               temp.flowFrameTensor1);
    temp.flowInitTensor->set(initial.data());
    temp.flowModel->run({temp.flowFrameTensor0, temp.flowFrameTensor1, temp.flowInitTensor, temp.flowScaleTensor},
                        {temp.flowTensor0, temp.flowTensor1});
    temp.flowTensor0->get(output.data());
    std::memcpy(record + s * temp.flowBytes, output.data(), m * temp.flowBytes);
    temp.flowTensor1->get(output.data());
    std::memcpy(record + (n + s) * temp.flowBytes, output.data(), m * temp.flowBytes);
  }
}

FlowPairResult Context::getFlowPair(Request& request, int neighbour, const ActiveTilesInfo& current,
                                    const ActiveTilesInfo& other, const float* globalData) {
  const RenderState& state = request.state;
  FlowPairResult info;
  info.tiles = intersectActiveTiles(current, other);
  if (info.tiles.empty()) return info;
  info.tileCount = int64_t(info.tiles.size());
  const uint64_t size = 2 * uint64_t(info.tileCount) * request.temp.flowBytes;
  const int earlier = std::min(state.frame, neighbour), later = std::max(state.frame, neighbour);
  info.flowPairs = ML::Util::getResultOrThrow(ML::getCachedOrCompute(
      state.host, state.handle, state.makeFlowPairCacheKey(state.frame, neighbour), size,
      [&](ML::Ptr<ML::Buffer> buffer) {
        computeFlowPair(request, earlier, later, info.tiles, globalData, static_cast<uint8_t*>(buffer->getData()));
      }));
  recordData(info.flowPairs, size);
  return info;
}

void Context::refineTiles(Request& request, const ActiveTilesInfo& current) {
  RenderState& state = request.state;
  TempState& temp = request.temp;
  const int B = state.batchSize, T = state.paddedTileSize, F = state.flowTileSize, G = state.globalFlowSize;
  const int P = state.gatePatchSize, W = state.neighborCount, R = state.temporalRange;
  std::vector<int> offsets;
  for (int k = -R; k <= R; ++k)
    if (k != 0) offsets.push_back(k);
  const size_t N = current.tiles.size(), flowFloats = size_t(2) * size_t(F) * size_t(F);
  std::vector<float> alphaTiles(size_t(B) * size_t(T) * size_t(T));
  std::vector<float> rowWeights(static_cast<size_t>(T)), colWeights(static_cast<size_t>(T));
  for (size_t s = 0; s < N; s += size_t(B)) {
    Matting::throwIfCancelled(state.host, state.handle);
    const size_t n = std::min(size_t(B), N - s);
    for (size_t i = 0; i < n; ++i) {
      const Image::Rect rect = tileWindow(state, current.tiles[s + i].first, current.tiles[s + i].second);
      copyTile(ML::Util::mapAt(state.matteInputs, state.frame), rect, request.matteTiles, i, request.matte, T);
      copyTile(ML::Util::mapAt(state.colorInputs, state.frame), rect, request.colorTiles, i, request.color, T);
    }
    modelCommon->imageToTensor(request.matte.over(request.matteTiles, 0, T), temp.tileMatteImage, temp.matteTensor);
    modelCommon->imageToTensor(request.color.over(request.colorTiles, 0, T), temp.tileColorImage, temp.colorTensor);

    std::vector<float> flows0(size_t(B) * size_t(W) * flowFloats, 0.0f), flows1(flows0.size(), 0.0f);
    std::vector<float> valid(size_t(B) * size_t(W), 0.0f);
    std::vector<float> gates(size_t(B) * size_t(W) * size_t(P) * size_t(P), 1.0f);
    std::fill(request.neighborMatteTiles.begin(), request.neighborMatteTiles.end(), uint8_t(0));
    std::fill(request.neighborColorTiles.begin(), request.neighborColorTiles.end(), uint8_t(0));
    for (size_t i = 0; i < n; ++i) {
      const Tile& tile = current.tiles[s + i];
      const Image::Rect rect = tileWindow(state, tile.first, tile.second);
      const int xs = rect.left - state.roi.left, ys = rect.top - state.roi.top;
      for (size_t j = 0; j < size_t(W); ++j) {
        const size_t q = i * size_t(W) + j;
        const int f = state.frame + offsets[j];
        const auto found = request.neighborInfos.find(f);
        const NeighborFlowInfo* info = found == request.neighborInfos.end() ? nullptr : &found->second;
        // The tile's place among the tiles the neighbour shares, or −1.
        const int64_t place = [&]() -> int64_t {
          if (!info) return -1;
          const auto at = std::lower_bound(info->tiles.begin(), info->tiles.end(), tile);
          return at != info->tiles.end() && *at == tile ? at - info->tiles.begin() : -1;
        }();
        if (place < 0) {
          std::memcpy(request.neighborMatteTiles.data() + q * request.matte.bytes,
                      request.matteTiles.data() + i * request.matte.bytes, request.matte.bytes);
          std::memcpy(request.neighborColorTiles.data() + q * request.color.bytes,
                      request.colorTiles.data() + i * request.color.bytes, request.color.bytes);
          continue;
        }
        const uint64_t k = uint64_t(place), c = uint64_t(info->tileCount), b = temp.flowBytes;
        const auto* d = static_cast<const uint8_t*>(info->flowPairs->getData());
        std::memcpy(flows0.data() + q * flowFloats, d + (f < state.frame ? c * b : 0) + k * b, b);
        std::memcpy(flows1.data() + q * flowFloats, d + (state.frame < f ? c * b : 0) + k * b, b);
        copyTile(ML::Util::mapAt(state.matteInputs, f), rect, request.neighborMatteTiles, q, request.matte, T);
        copyTile(ML::Util::mapAt(state.colorInputs, f), rect, request.neighborColorTiles, q, request.color, T);
        if (P > 0) {
          const float step = float(T - 1) / float(P - 1);
          const auto grid = [&](int u, int origin, int extent) {
            const float g = ((float(u) * step + float(origin) + 0.5f) * float(G)) / float(extent) - 0.5f;
            return g < 0 ? 0.0f : std::min(g, float(G - 1));
          };
          for (int v = 0; v < P; ++v)
            for (int u = 0; u < P; ++u)
              gates[q * size_t(P) * size_t(P) + size_t(v) * size_t(P) + size_t(u)] =
                  sample(info->gate, G, grid(u, xs, request.width), grid(v, ys, request.height));
        }
        valid[q] = 1.0f;
      }
    }
    modelCommon->imageToTensor(request.matte.over(request.neighborMatteTiles, 0, T), temp.tileMatteImage,
                               temp.neighborMatteView);
    modelCommon->imageToTensor(request.color.over(request.neighborColorTiles, 0, T), temp.tileColorImage,
                               temp.neighborColorView);
    temp.neighborFlowTensor0->set(flows0.data());
    temp.neighborFlowTensor1->set(flows1.data());
    temp.neighborValidTensor->set(valid.data());
    if (P > 0) temp.gatePatchTensor->set(gates.data());
    temp.deflickerModel->run(
        {temp.matteTensor, temp.neighborMatteTensor, temp.neighborFlowTensor0, temp.neighborFlowTensor1,
         temp.neighborValidTensor, temp.colorTensor, temp.neighborColorTensor, temp.gatePatchTensor},
        {temp.alphaTensor});
    temp.alphaTensor->get(alphaTiles.data());

    for (size_t i = 0; i < n; ++i) {
      const Tile& tile = current.tiles[s + i];
      const Image::Rect rect = tileWindow(state, tile.first, tile.second);
      const int xs = rect.left - state.roi.left, ys = rect.top - state.roi.top;
      featherWeights(rowWeights, ys, tile.first, request.tileRows, state.tileSize, state.pad);
      featherWeights(colWeights, xs, tile.second, request.tileCols, state.tileSize, state.pad);
      const float* refined = alphaTiles.data() + i * size_t(T) * size_t(T);
      for (int r = 0; r < T; ++r) {
        if (rowWeights[size_t(r)] == 0) continue;
        for (int c = 0; c < T; ++c) {
          const float w = colWeights[size_t(c)] * rowWeights[size_t(r)];
          const size_t p = size_t(ys + r) * size_t(request.width) + size_t(xs + c);
          request.alphaSum[p] += refined[size_t(r) * size_t(T) + size_t(c)] * w;
          request.weightSum[p] += w;
        }
      }
    }
  }
}

void Context::render(ML::Plugin::Host& host, void* handle, bool prefetchOnly, const ModelInfo& modelInfo,
                     ML::Plugin::Target target) {
  std::lock_guard serial(renderMutex);
  RenderState state(host, handle, modelInfo, target);
  if (prefetchOnly) return;
  state.validate();
  Matting::throwIfCancelled(host, handle);
  for (auto& [frame, image] : state.colorInputs) image->getData();
  for (auto& [frame, image] : state.matteInputs) image->getData();
  ML::BackendLock lock(modelContext->backendMutex());

  Request request{state, getTempState(state)};
  const int T = state.paddedTileSize, B = state.batchSize, W = state.neighborCount;
  request.width = state.roi.width();
  request.height = state.roi.height();
  request.tileRows = (request.height + state.tileSize - 1) / state.tileSize;
  request.tileCols = (request.width + state.tileSize - 1) / state.tileSize;
  request.color = TileFormat::of(ML::Util::mapAt(state.colorInputs, state.frame), T);
  request.matte = TileFormat::of(ML::Util::mapAt(state.matteInputs, state.frame), T);
  request.colorTiles.assign(size_t(B) * request.color.bytes, 0);
  request.pairColorTiles.assign(size_t(B) * request.color.bytes, 0);
  request.matteTiles.assign(size_t(B) * request.matte.bytes, 0);

  const ActiveTilesInfo current = getActiveTiles(request, state.frame);
  const ML::Ptr<Image>& matte = ML::Util::mapAt(state.matteInputs, state.frame);
  ML::Util::copyImageSlice(matte, state.alphaOutput, state.roi, state.roi);
  const ML::Ptr<Image> outputView = ML::ImageImp::makeNewImageView(state.alphaOutput, state.roi);
  if (current.tiles.empty()) return;

  for (int k = 1; k <= state.temporalRange; ++k)
    for (const int f : {state.frame - k, state.frame + k}) {
      Matting::throwIfCancelled(host, handle);
      const ActiveTilesInfo other = getActiveTiles(request, f);
      if (intersectActiveTiles(current, other).empty()) continue;
      const ML::Ptr<ML::Buffer> global = getGlobalFlow(request, state.frame, f);
      const uint64_t plane = uint64_t(state.globalFlowSize) * uint64_t(state.globalFlowSize);
      const auto* data = reinterpret_cast<const float*>(recordData(global, plane * 24));
      FlowPairResult pair = getFlowPair(request, f, current, other, data);
      request.neighborInfos[f] = {.tiles = std::move(pair.tiles),
                                  .flowPairs = std::move(pair.flowPairs),
                                  .tileCount = pair.tileCount,
                                  .globalFlow = global,
                                  .gate = data + (state.frame < f ? 0 : plane)};
    }

  request.neighborMatteTiles.assign(size_t(B) * size_t(W) * request.matte.bytes, 0);
  request.neighborColorTiles.assign(size_t(B) * size_t(W) * request.color.bytes, 0);
  request.alphaSum.assign(size_t(request.width) * size_t(request.height), 0.0f);
  request.weightSum.assign(request.alphaSum.size(), 0.0f);
  refineTiles(request, current);

  TempState& temp = request.temp;
  const ML::Ptr<Image> conversion(new ML::ImageImp(ML::ImageImp::kDescription, {0, 0, request.width, request.height},
                                                   Image::R, Image::CHW, temp.dataType));
  const auto tensor = temp.scratch->getTensor({1, 1, request.height, request.width}, temp.dataType);
  modelCommon->imageToTensor(ML::ImageImp::makeNewImageView(matte, state.roi), conversion, tensor);
  std::vector<float> m(request.alphaSum.size());
  tensor->get(m.data());
  for (size_t i = 0; i < m.size(); ++i) m[i] = m[i] * (1 - request.weightSum[i]) + request.alphaSum[i];
  tensor->set(m.data());
  modelCommon->tensorToImage(conversion, tensor, outputView);
}

}  // namespace OFMD

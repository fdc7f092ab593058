/*
 * Works out what a render request needs before any model runs. The RenderState constructor reads
 * parameters and points, builds the cache key stems from them and then plans the passes, so that
 * order has to be kept. Planning goes from the last pass back to the base pass: each RenderData
 * looks its pieces up in the host's cache, and what it lacks decides which blocks the pass before
 * it must supply. Beyond planning, RenderData defines buffer sizes, keys and the point layout that
 * the compute stages rely on. A 64-bit hash lets point data take part in the keys.
 */
#include "neural/backend/api/ml_exception.h"
#include "neural/kit/ct3/ct3.h"
#include "neural/kit/util.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace CT3 {

namespace {

constexpr float kFullPassArea = 2073600.0f;  // 1440 × 1440
constexpr int kMainLayer = 0;
constexpr int kOutputImageLayer = 1;

// Halves go away from zero, so 2.5 gives 3 and -2.5 gives -3.
int roundHalfAway(float v) { return int(std::lround(v)); }

ML::Ptr<ML::String> keyText(const std::string& text) { return ML::MakeString(text); }

}  // namespace

namespace {

// CityHash64 (version 1.1) over a byte string, read as little-endian words.
constexpr uint64_t kCity0 = 0xc3a5c85c97cb3127ull, kCity1 = 0xb492b66fbe98f273ull, kCity2 = 0x9ae16a3b2f90404full;

// Assembles the word byte by byte, which gives the same value on any byte order and needs no
// alignment of p.
uint64_t fetch64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

uint32_t fetch32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// A shift of 0 is handled apart because shifting a 64-bit value by 64 is undefined.
uint64_t rotate(uint64_t v, int shift) { return shift == 0 ? v : ((v >> shift) | (v << (64 - shift))); }

uint64_t shiftMix(uint64_t v) { return v ^ (v >> 47); }

uint64_t byteSwap(uint64_t v) {
  uint64_t r = 0;
  for (int i = 0; i < 8; ++i, v >>= 8) r = (r << 8) | (v & 0xff);
  return r;
}

uint64_t hashLen16(uint64_t u, uint64_t v, uint64_t mul) {
  uint64_t a = (u ^ v) * mul;
  a ^= a >> 47;
  uint64_t b = (v ^ a) * mul;
  b ^= b >> 47;
  return b * mul;
}

uint64_t hashLen16(uint64_t u, uint64_t v) { return hashLen16(u, v, 0x9ddfea08eb382d69ull); }

// Splits by length so that the reads stay inside the string. From 8 bytes up, two 8-byte reads may
// overlap: for 10 bytes they cover 0 to 7 and 2 to 9. From 4 bytes up the same is done with 4-byte
// reads.
uint64_t hashLen0to16(const uint8_t* s, size_t len) {
  if (len >= 8) {
    const uint64_t mul = kCity2 + len * 2;
    const uint64_t a = fetch64(s) + kCity2, b = fetch64(s + len - 8);
    const uint64_t c = rotate(b, 37) * mul + a, d = (rotate(a, 25) + b) * mul;
    return hashLen16(c, d, mul);
  }
  if (len >= 4) {
    const uint64_t mul = kCity2 + len * 2;
    const uint64_t a = fetch32(s);
    return hashLen16(len + (a << 3), fetch32(s + len - 4), mul);
  }
  if (len > 0) {
    // For 1 to 3 bytes the first, middle and last byte are used, which coincide when the length is
    // 1.
    const uint32_t y = uint32_t(s[0]) + (uint32_t(s[len >> 1]) << 8);
    const uint32_t z = uint32_t(len) + (uint32_t(s[len - 1]) << 2);
    return shiftMix(y * kCity2 ^ z * kCity0) * kCity2;
  }
  // Length 0 returns without touching s, so a null pointer is fine there.
  return kCity2;
}

// Reads the first and the last 16 bytes, which overlap below 32: for 20 bytes they are 0 to 15 and
// 4 to 19. The caller guarantees more than 16 bytes.
uint64_t hashLen17to32(const uint8_t* s, size_t len) {
  const uint64_t mul = kCity2 + len * 2;
  const uint64_t a = fetch64(s) * kCity1, b = fetch64(s + 8);
  const uint64_t c = fetch64(s + len - 8) * mul, d = fetch64(s + len - 16) * kCity2;
  return hashLen16(rotate(a + b, 43) + rotate(c, 30) + d, a + rotate(b + kCity2, 18) + c, mul);
}

// Mixes 32 bytes into a pair of running seeds; the long-string loop calls it twice for each
// 64-byte block.
std::pair<uint64_t, uint64_t> weakHashLen32WithSeeds(const uint8_t* s, uint64_t a, uint64_t b) {
  const uint64_t w = fetch64(s), x = fetch64(s + 8), y = fetch64(s + 16), z = fetch64(s + 24);
  a += w;
  b = rotate(b + a + z, 21);
  const uint64_t c = a;
  a += x;
  a += y;
  b += rotate(a, 44);
  return {a + z, b + c};
}

// Reads the first and the last 32 bytes, so it needs at least 32 and covers strings of up to 64
// without a gap.
uint64_t hashLen33to64(const uint8_t* s, size_t len) {
  const uint64_t mul = kCity2 + len * 2;
  uint64_t a = fetch64(s) * kCity2, b = fetch64(s + 8);
  const uint64_t c = fetch64(s + len - 24), d = fetch64(s + len - 32);
  const uint64_t e = fetch64(s + 16) * kCity2, f = fetch64(s + 24) * 9;
  const uint64_t g = fetch64(s + len - 8), h = fetch64(s + len - 16) * mul;
  const uint64_t u = rotate(a + g, 43) + (rotate(b, 30) + c) * 9;
  const uint64_t v = ((a + g) ^ d) + f + 1;
  const uint64_t w = byteSwap((u + v) * mul) + h;
  const uint64_t x = rotate(e + f, 42) + c;
  const uint64_t y = (byteSwap((v + w) * mul) + g) * mul;
  const uint64_t z = e + f + c;
  a = byteSwap((x + z) * mul + y) + b;
  b = shiftMix((z + a) * mul + d + h) * mul;
  return b + x;
}

}  // namespace

uint64_t cityHash64(const void* data, size_t len) {
  const auto* s = static_cast<const uint8_t*>(data);
  if (len <= 16) return hashLen0to16(s, len);
  if (len <= 32) return hashLen17to32(s, len);
  if (len <= 64) return hashLen33to64(s, len);
  // Longer strings: the last 64 bytes seed the state, then every 64-byte block from the start.
  uint64_t x = fetch64(s + len - 40);
  uint64_t y = fetch64(s + len - 16) + fetch64(s + len - 56);
  uint64_t z = hashLen16(fetch64(s + len - 48) + len, fetch64(s + len - 24));
  std::pair<uint64_t, uint64_t> v = weakHashLen32WithSeeds(s + len - 64, len, z);
  std::pair<uint64_t, uint64_t> w = weakHashLen32WithSeeds(s + len - 32, y + kCity1, x);
  x = x * kCity1 + fetch64(s);
  // Rounds down to whole blocks, but an exact multiple loses one: 200 becomes 192 and 128 becomes
  // 64. The bytes left out are part of the last 64, which have already gone into the seeds. The
  // result is at least 64 here, so the loop ends at exactly 0.
  len = (len - 1) & ~size_t(63);
  do {
    x = rotate(x + y + v.first + fetch64(s + 8), 37) * kCity1;
    y = rotate(y + v.second + fetch64(s + 48), 42) * kCity1;
    x ^= w.second;
    y += v.first + fetch64(s + 40);
    z = rotate(z + w.first, 33) * kCity1;
    v = weakHashLen32WithSeeds(s, v.second * kCity1, x + w.first);
    w = weakHashLen32WithSeeds(s + 32, z + w.second, y + fetch64(s + 16));
    std::swap(z, x);
    s += 64;
    len -= 64;
  } while (len != 0);
  return hashLen16(hashLen16(v.first, w.first) + shiftMix(y) * kCity1 + z, hashLen16(v.second, w.second) + x);
}

uint64_t hashBytes(const void* data, size_t size) { return cityHash64(data, size); }

// Gathers the request's inputs, checks them and plans the work, in query mode as well as for a
// real render. Bad input ends in an exception, so a constructed state has at least one point and a
// point total within maxNumPoints.
RenderState::RenderState(ML::Plugin::Host& host, void* request, const ModelInfo& info, bool query)
    : host(host), request(request), modelInfo(info), query(query) {
  const auto key = [&](const char* name) { return info.params.at(name).get<int32_t>(); };
  execH = key("execH");
  execW = key("execW");
  windowLength = key("windowLength");
  stride = key("stride");
  corrRadius = key("corrRadius");
  corrLevels = key("corrLevels");
  latentDim = key("latentDim");

  currentFrameIdx = host.getCurrentFrameIdx(request);
  // The lambda captures this, so the state must stay at its address for as long as frames may load
  // something.
  frames.loader = [this](int frame) { return fetchFrame(frame); };
  frames.keptIndex = currentFrameIdx;
  queryFrameIdx = host.getIntParam(request, PARAM_QUERY_FRAME, 0);
  passMode = host.getIntParam(request, PARAM_PASS_MODE, 0);
  numIterations = 6;
  // Both rects are needed early: computeFullExecSize() looks up the one of the query frame and
  // does not fetch it.
  fetchRect(currentFrameIdx);
  fetchRect(queryFrameIdx);
  // Has to run before the key stems are built, since they contain the full exec size.
  if (passMode == 2) computeFullExecSize();

  outputPoints = ML::Util::getResultOrThrow(host.getOutputBuffer(request, currentFrameIdx, BUFFER_OUTPUT_POINTS));
  if (!outputPoints) ML::Util::fail("Output points required!");
  inputPoints = ML::Util::getResultOrThrow(host.getInputBuffer(request, queryFrameIdx, BUFFER_INPUT_POINTS));
  if (!inputPoints) ML::Util::fail("Input points to track are required!");
  outputImage = ML::Util::getResultOrThrow(host.getOutputImage(request, currentFrameIdx, kOutputImageLayer));
  if (outputImage) fetchInputImage(currentFrameIdx);

  const uint64_t pointBytes = inputPoints->size();
  if (pointBytes == 0) ML::Util::fail("Input points buffer empty!");
  // A point is two floats, so 24 bytes are 3 points.
  if (pointBytes % 8 != 0) ML::Util::fail("Input points buffer size must be divisible by 8 (2 floats)");
  // Compared in 64 bits, before the count is narrowed to int32.
  if (pointBytes / 8 > uint64_t(maxNumPoints))
    ML::Util::fail("Max num points is " + std::to_string(maxNumPoints) + " . host returned " +
                   std::to_string(pointBytes / 8) + " points.");
  numPoints = int32_t(pointBytes / 8);

  inputSupportPoints = ML::Util::getResultOrThrow(host.getInputBuffer(request, queryFrameIdx, BUFFER_SUPPORT_POINTS));
  if (inputSupportPoints) {
    if (inputSupportPoints->size() % 8 != 0)
      ML::Util::fail("inputSupportPoints buffer size must be divisible by 8 (2 floats)");
    numSupportPoints = int32_t(inputSupportPoints->size() / 8);
  }

  supportGrid_perPoint = host.getIntParam(request, PARAM_SUPPORT_GRID_PER_POINT, 0);
  // A grid needs two nodes per side to have a spacing, so smaller values switch it off. Storing 0
  // also gives them one common cache key.
  if (supportGrid_perPoint < 2) {
    supportGrid_perPoint = 0;
  } else {
    supportGrid_perPoint_edgeLength = host.getFloatParam(request, PARAM_SUPPORT_GRID_EDGE_LENGTH, 0);
    // Written as a negation so that NaN is rejected too.
    if (!(supportGrid_perPoint_edgeLength > 0))
      ML::Util::fail("supportGrid_perPoint_edgeLength must be > 0. Host returned: " +
                     std::to_string(supportGrid_perPoint_edgeLength));
  }
  supportGrid_global = host.getIntParam(request, PARAM_SUPPORT_GRID_GLOBAL, 0);
  if (supportGrid_global < 2) supportGrid_global = 0;

  // Names frame encodings by model, query frame, sizes and pixel type. The query frame belongs in
  // it because blocks are counted from there; the points do not, so moving a point can reuse the
  // encodings of the base and full passes.
  encodingKeyStem = modelInfo.modelId + "_s" + std::to_string(queryFrameIdx) + "_" + std::to_string(execW) + "x" +
                    std::to_string(execH) + "_" + std::to_string(fullExecW) + "x" + std::to_string(fullExecH) + "_" +
                    ML::Util::pixelTypeFormatString(pixelType) + "_";
  const uint64_t pointsHash = hashBytes(inputPoints->getData(), size_t(inputPoints->size()));
  const uint64_t supportHash = inputSupportPoints
                                   ? hashBytes(inputSupportPoints->getData(), size_t(inputSupportPoints->size()))
                                   : hashBytes(nullptr, 0);
  // Adds what the tracks depend on beyond the frames: point counts, grids, iterations and hashes
  // of the coordinates. A new setting that changes the tracks has to be added here, or stale
  // results would be found.
  trackKeyStem = encodingKeyStem + "p" + std::to_string(numPoints) + "_sp" + std::to_string(numSupportPoints) + "_g" +
                 std::to_string(supportGrid_perPoint) + "," + std::to_string(supportGrid_perPoint_edgeLength) + "," +
                 std::to_string(supportGrid_global) + "_it" + std::to_string(numIterations) + "_" +
                 std::to_string(pointsHash) + "_" + std::to_string(supportHash) + "_";

  // Summed in 64 bits to avoid overflow. Ten points with a 3x3 grid and 5 host support points,
  // without a global grid, make 10 * 9 + 5 = 95.
  const int64_t total = int64_t(numPoints) * pointsPerQuery() + numSupportPoints + globalGridPoints();
  if (total > maxNumPoints)
    ML::Util::fail("After adding support points, too many points to track! (" + std::to_string(total) + ", max is " +
                   std::to_string(maxNumPoints) + ")");

  outputFrameIdxs = {currentFrameIdx};
  outputBlocks = {blockOf(currentFrameIdx)};
  for (int frame : outputFrameIdxs) fetchRect(frame);
  // Comes last because the passes read the point counts, key stems and output blocks set above.
  planPasses();
}

// Counts a query with its own grid. With an odd edge the middle node is the query itself, so 3
// gives 9; with an even edge no node falls on it, so 4 gives 16 + 1 = 17. getWithSupportPoints()
// must produce the same number.
int RenderState::pointsPerQuery() const {
  const int g = supportGrid_perPoint;
  if (g < 2) return 1;
  return g % 2 ? g * g : g * g + 1;
}

// Chooses a size of about kFullPassArea pixels in the query rect's aspect ratio, with sides cut
// down to multiples of 64. For 3840x2160 the ideal is 1920x1080, and the height drops to 16 * 64 =
// 1024.
void RenderState::computeFullExecSize() {
  const ML::Image::Rect& r = ML::Util::mapAt(frameRects, queryFrameIdx);
  const float w = float(r.right - r.left), h = float(r.bottom - r.top);
  const float a = h / w;
  float width = std::sqrt(kFullPassArea / a), height = a * width;
  // Capping at the rect's own size keeps a small image from being enlarged.
  width = std::min(width, w);
  height = std::min(height, h);
  int W = std::max(64, int(width / 64) * 64), H = std::max(64, int(height / 64) * 64);
  if (float(W) * float(H) > kFullPassArea) {
    const float s = std::sqrt(kFullPassArea / (float(W) * float(H)));
    W = int(float(W) * s / 64) * 64;
    H = int(float(H) * s / 64) * 64;
  }
  fullExecW = W;
  fullExecH = H;
}

// Blocks are half a window long and counted by distance from the query frame in either direction.
// With a window of 16 and query frame 100, frame 119 is 19 away: block 19 / 8 = 2, offset 3.
// Windows shorter than 2 give 0, which avoids a division by zero.
int RenderState::blockOf(int frame) const {
  const int half = windowLength / 2;
  return half > 0 ? std::abs(frame - queryFrameIdx) / half : 0;
}

int RenderState::offsetInBlock(int frame) const {
  const int half = windowLength / 2;
  return half > 0 ? std::abs(frame - queryFrameIdx) % half : 0;
}

// Lists frames in order of growing distance from the query. For query frame 100, half 8 and block
// 2 that is 116 to 123 forward, or 84 down to 77 backward. Entry i matches offsetInBlock() = i.
std::vector<int> RenderState::getFrameIdxesForBlock(int block) const {
  std::vector<int> list;
  if (windowLength < 2) return list;
  const int half = windowLength / 2;
  for (int i = 0; i < half; ++i)
    list.push_back(backward() ? queryFrameIdx - (block * half + i) : queryFrameIdx + (block * half + i));
  return list;
}

void RenderState::fetchRect(int frame) {
  if (frameRects.count(frame)) return;
  frameRects[frame] = ML::Util::getResultOrThrow(host.getROI(request, frame));
}

void RenderState::fetchInputImage(int frame) {
  fetchRect(frame);
  // The insert tells whether the frame is new, so it is requested once. In a query the fetch
  // serves to make the request and its image is dropped; in a render the image is loaded when
  // frames first needs it.
  if (declaredFrames.insert(frame).second && query) fetchFrame(frame);
}

// Never returns null; a missing image throws. Being const, it asks the host for an unknown rect
// without storing it in frameRects.
ML::Ptr<ML::Image> RenderState::fetchFrame(int frame) const {
  const auto known = frameRects.find(frame);
  const ML::Image::Rect rect =
      known != frameRects.end() ? known->second : ML::Util::getResultOrThrow(host.getROI(request, frame));
  ML::Ptr<ML::Image> image = ML::Util::getResultOrThrow(host.getInputImage(request, frame, rect, kMainLayer));
  if (!image) ML::Util::fail("Input image is required at frame " + std::to_string(frame));
  return image;
}

// Places a span of n pixels around v and slides it inside lo to hi without changing its length.
// With n = 64 and limits 0 to 1000, v = 100.4 gives 68 to 132, v = 5 gives 0 to 64 and v = 990
// gives 936 to 1000. An image shorter than n ends in the failure below.
std::pair<int, int> RenderState::getRefinePerPointROI_dim(float v, int lo, int hi, int n) const {
  int start = std::max(roundHalfAway(v) - n / 2, lo);
  int end = start + n;
  if (end > hi) {
    start = hi - n;
    if (start < lo) ML::Util::fail("Cannot run per-point refine on image that is smaller than model exec shape");
    end = hi;
  }
  return {start, end};
}

// ---- Planning ----

void RenderState::planPasses() {
  std::set<int> blocks = outputBlocks;
  // The pass before must supply the same blocks and one more: block d also needs base results of d
  // + 1, for the late half of a full window or for the crops behind a refine encoding. Missing {2,
  // 3} asks for {2, 3, 4}. back() is the largest block because the list is sorted, and callers
  // return first if it is empty.
  const auto widen = [&](const RenderData& pass) {
    blocks = {pass.missingBlockResults.begin(), pass.missingBlockResults.end()};
    blocks.insert(pass.missingBlockResults.back() + 1);
  };
  if (passMode == 1) {
    refineData = std::make_shared<RenderData>(*this, true, false);
    probe(*refineData, blocks);
    // With each result cached there is nothing to derive from the base pass, so baseData stays
    // null.
    if (refineData->missingBlockResults.empty()) return;
    widen(*refineData);
  }
  if (passMode == 2) {
    fullData = std::make_shared<RenderData>(*this, false, true);
    probe(*fullData, blocks);
    if (fullData->missingBlockResults.empty()) return;
    widen(*fullData);
  }
  baseData = std::make_shared<RenderData>(*this, false, false);
  probe(*baseData, blocks);
}

// The order is fixed: missing results determine which encodings are needed, and so does a missing
// query encoding. Frames are requested just for encodings that have to be computed.
void RenderState::probe(RenderData& pass, const std::set<int>& blocks) {
  pass.fetchBlockResultsOrRecordMissing(blocks);
  if (pass.missingBlockResults.empty()) return;
  pass.fetchQueryEncoding();
  pass.fetchBlockEncodingsOrRecordMissing();
  for (int block : pass.missingBlockEncodings)
    for (int frame : getFrameIdxesForBlock(block)) fetchInputImage(frame);
}

// ---- Passes ----

RenderState::RenderData::RenderData(RenderState& owner, bool refine, bool full)
    : owner(owner), refine(refine), full(full) {
  // Refine tracks each query point in crops of its own, so it has one group per point; the other
  // passes track the points together.
  numGroups = refine ? owner.numPoints : 1;
  // With 10 points, 3x3 grids and 5 host support points but no global grid, refine has 10 groups
  // of 9 and the others one group of 95. Host support points are absent from the refine count
  // because that pass rejects them.
  pointsPerGroup = refine
                       ? owner.pointsPerQuery() + owner.globalGridPoints()
                       : owner.numPoints * owner.pointsPerQuery() + owner.globalGridPoints() + owner.numSupportPoints;
  // A radius r covers 2r + 1 positions per axis, so a radius of 3 gives 7 and a patch of 49.
  const int64_t side = 2 * owner.corrRadius + 1;
  queryEncodingShape = {1, owner.corrLevels, side * side, pointsPerGroup, owner.latentDim};
  blockResultsShape = {1, owner.windowLength, pointsPerGroup, 4};
}

// The direction is part of the name because block n holds different frames forward and backward.
std::string RenderState::RenderData::cacheKey_id() const {
  return std::string(full ? "full_" : refine ? "rfn_" : "") + (owner.backward() ? "bwd_" : "fwd_");
}

ML::Ptr<ML::String> RenderState::RenderData::getLocalBlockImageEncoding_cacheKey_i(int block) const {
  // The refine pass encodes crops around the points, so its encodings are named after the points as well.
  return keyText("pt_track_f_enc_" + (refine ? owner.trackKeyStem : owner.encodingKeyStem) + cacheKey_id() +
                 std::to_string(block));
}
// Carries no direction: the query encoder reads just the first frame of block 0, which is the
// query frame either way.
ML::Ptr<ML::String> RenderState::RenderData::getQueryEncoding_cacheKey() const {
  return keyText("pt_track_q_enc_" + owner.trackKeyStem + (refine ? "_rfn" : full ? "_full" : ""));
}
ML::Ptr<ML::String> RenderState::RenderData::getLocalBlockResults_cacheKey_i(int block) const {
  return keyText("pt_track_block_" + owner.trackKeyStem + cacheKey_id() + std::to_string(block));
}
// Leaves out the pass name, so crops stored while the base pass runs are found by the refine pass.
ML::Ptr<ML::String> RenderState::RenderData::getLocalBlockROIs_cacheKey_i(int block) const {
  return keyText("pt_track_rois_" + owner.trackKeyStem + (owner.backward() ? "bwd_" : "fwd_") + std::to_string(block));
}

// Must equal what computeBlockImageEmbeddings() writes. With latentDim 128, half 8, 512x384 and
// 2-byte values, a group takes 128 * 8 * 96 * 128 * 2 = 25165824 bytes.
uint64_t RenderState::RenderData::getLocalBlockImageEncoding_cacheSize() const {
  const uint64_t half = uint64_t(owner.windowLength / 2);
  return uint64_t(owner.latentDim) * half * uint64_t(execHeight() / 4) * uint64_t(execWidth() / 4) *
         uint64_t(numGroups) * ML::Util::dataTypeSize(owner.pixelType);
}
uint64_t RenderState::RenderData::queryEncodingSz() const {
  uint64_t product = 1;
  for (int64_t d : queryEncodingShape) product *= uint64_t(d);
  return uint64_t(numGroups) * ML::Util::dataTypeSize(owner.pixelType) * product;
}
// Four 4-byte floats per point and frame over the whole window: one group of 95 points and 16
// frames takes 24320 bytes.
uint64_t RenderState::RenderData::localBlockResultsSz() const {
  return uint64_t(numGroups) * 4 * uint64_t(owner.windowLength) * uint64_t(pointsPerGroup) * 4;
}
uint64_t RenderState::RenderData::localBlockROIs_sz() const {
  return uint64_t(owner.windowLength / 2) * uint64_t(owner.numPoints) * 16;
}

// An empty result means the piece is not cached; an error from the host throws instead.
ML::Ptr<ML::Buffer> RenderState::RenderData::getCached(const ML::Ptr<ML::String>& key) const {
  return ML::Util::getResultOrThrow(owner.host.getCached(owner.request, key));
}

namespace {

/// Files a found buffer under its block, or records the block as missing.
bool fileOrRecordMissing(std::unordered_map<int, ML::Ptr<ML::Buffer>>& found, std::vector<int>& missing, int block,
                         ML::Ptr<ML::Buffer> buffer) {
  if (!buffer) {
    missing.push_back(block);
    return false;
  }
  // emplace keeps an entry that is already there, so filing a block twice does no harm.
  found.emplace(block, std::move(buffer));
  return true;
}

}  // namespace

bool RenderState::RenderData::addBlockResultOrRecordMissing(int block, ML::Ptr<ML::Buffer> buffer) {
  return fileOrRecordMissing(blockResults, missingBlockResults, block, std::move(buffer));
}

bool RenderState::RenderData::addBlockEncodingOrRecordMissing(int block, ML::Ptr<ML::Buffer> buffer) {
  return fileOrRecordMissing(blockEncodings, missingBlockEncodings, block, std::move(buffer));
}

// Besides the requested blocks, this walks back to the nearest cached result, because a block
// continues from the one before it. If block 5 is wanted and just block 3 is cached, 5 and 4 are
// recorded as missing and 3 is loaded as the start. With nothing cached the walk ends at block 0.
void RenderState::RenderData::fetchBlockResultsOrRecordMissing(const std::set<int>& blocks) {
  const auto lookRois = [&](int block) {
    if (auto found = getCached(getLocalBlockROIs_cacheKey_i(block))) rois.emplace(block, found);
  };
  for (int block : blocks) {
    addBlockResultOrRecordMissing(block, getCached(getLocalBlockResults_cacheKey_i(block)));
    lookRois(block);
  }
  if (!missingBlockResults.empty()) {
    const int smallest = *std::min_element(missingBlockResults.begin(), missingBlockResults.end());
    for (int n = smallest - 1; n >= 0; --n) {
      // Crops are looked up even for the block that ends the walk, before the break can skip it.
      lookRois(n);
      if (addBlockResultOrRecordMissing(n, getCached(getLocalBlockResults_cacheKey_i(n)))) break;
    }
  }
  // render() computes the blocks in this order and widen() takes the last as the largest, so the
  // list has to be ascending.
  std::sort(missingBlockResults.begin(), missingBlockResults.end());
  missingBlockResults.erase(std::unique(missingBlockResults.begin(), missingBlockResults.end()),
                            missingBlockResults.end());
}

void RenderState::RenderData::fetchQueryEncoding() { queryEncoding = getCached(getQueryEncoding_cacheKey()); }

// A window reads the encodings of its block and the next one, so missing results {4, 5} need
// encodings 4, 5 and 6. Block 0 joins them when the query encoder still has to run.
void RenderState::RenderData::fetchBlockEncodingsOrRecordMissing() {
  std::set<int> needed;
  for (int block : missingBlockResults) needed.insert({block, block + 1});
  if (!queryEncoding) needed.insert(0);
  for (int block : needed)
    addBlockEncodingOrRecordMissing(block, getCached(getLocalBlockImageEncoding_cacheKey_i(block)));
}

// Returns the crops as list[frame offset in the block][point]. The size must match exactly, which
// keeps the reads below within the buffer.
std::vector<std::vector<ML::Image::Rect>> RenderState::RenderData::parseROIs(const ML::Ptr<ML::Buffer>& buffer) const {
  if (!buffer) ML::Util::fail("???");
  const size_t half = size_t(owner.windowLength / 2), points = size_t(owner.numPoints);
  if (buffer->size() != half * points * 16) ML::Util::fail("??2");
  const auto* values = static_cast<const int32_t*>(buffer->getData());
  std::vector<std::vector<ML::Image::Rect>> list(half);
  for (size_t i = 0; i < half; ++i)
    for (size_t j = 0; j < points; ++j) {
      const int32_t* v = values + (i * points + j) * 4;
      list[i].push_back({v[0], v[1], v[2], v[3]});
    }
  return list;
}

// Returns x, y pairs in exec pixels: the queries first, then their grids query by query, then the
// global grid. Readers of the results count on the queries coming first. The grids are laid out in
// frame pixels and r maps the lot at the end.
std::vector<float> RenderState::RenderData::getWithSupportPoints(std::vector<float> points, ML::Image::Rect r) const {
  if (points.size() % 2) ML::Util::fail("must be even number of points");
  if (points.empty()) ML::Util::fail("Must have some points");
  std::vector<float> xs, ys;
  for (size_t i = 0; i < points.size(); i += 2) xs.push_back(points[i]), ys.push_back(points[i + 1]);
  const size_t queries = xs.size();
  const int g = owner.supportGrid_perPoint;
  if (g >= 2) {
    // With an edge length of 50 and g = 3 the step is 25, so a query at 100 gets nodes at 75, 100
    // and 125 on each axis.
    const float step = owner.supportGrid_perPoint_edgeLength / float(g - 1);
    const float halfWidth = owner.supportGrid_perPoint_edgeLength * 0.5f;
    for (size_t q = 0; q < queries; ++q) {
      const float sx0 = float(roundHalfAway(xs[q] - halfWidth)), sy0 = float(roundHalfAway(ys[q] - halfWidth));
      for (int row = 0; row < g; ++row)
        for (int column = 0; column < g; ++column) {
          // The middle node of an odd grid stands for the query, which is already in the list;
          // pointsPerQuery() counts on it being left out.
          if (g % 2 && row == g / 2 && column == g / 2) continue;
          xs.push_back(sx0 + float(row) * step);
          ys.push_back(sy0 + float(column) * step);
        }
    }
  }
  const int G = owner.supportGrid_global;
  if (G >= 2) {
    const float dx = float(r.right - r.left) / float(G + 1), dy = float(r.bottom - r.top) / float(G + 1);
    const float ox = float(r.left) + dx * 0.5f, oy = float(r.top) + dy * 0.5f;
    for (int w = 0; w < G; ++w)
      for (int j = 0; j < G; ++j) xs.push_back(ox + float(w) * dx), ys.push_back(oy + float(j) * dy);
  }
  // Inverse of the mapping in writeOutput(): for a rect from 100 to 1124 and an exec width of 512,
  // x = 612 becomes (612 - 100) * 0.5 = 256.
  const float ax = float(execWidth()) / float(r.right - r.left), ay = float(execHeight()) / float(r.bottom - r.top);
  std::vector<float> mapped;
  mapped.reserve(xs.size() * 2);
  for (size_t i = 0; i < xs.size(); ++i)
    mapped.push_back((xs[i] - float(r.left)) * ax), mapped.push_back((ys[i] - float(r.top)) * ay);
  return mapped;
}

// Returns one list of x, y pairs per group, each with pointsPerGroup points, ready to be set on
// the query tensor. Refine needs one rect per point, while the other passes use the query frame's
// rect and accept none.
std::vector<std::vector<float>> RenderState::RenderData::getNormalizedQueryPoints(
    const RenderState& state, const std::vector<ML::Image::Rect>& rects) const {
  std::vector<float> points(size_t(state.numPoints) * 2);
  std::memcpy(points.data(), state.inputPoints->getData(), points.size() * sizeof(float));
  std::vector<std::vector<float>> lists;
  if (refine) {
    if (state.numSupportPoints > 0)
      ML::Util::fail("Host support points (inputSupportPoints) are not supported when running per-point refinement");
    if (rects.size() != size_t(state.numPoints)) ML::Util::fail("must pass ROI for each point!");
    for (size_t i = 0; i < size_t(state.numPoints); ++i)
      lists.push_back(getWithSupportPoints({points[2 * i], points[2 * i + 1]}, rects[i]));
    return lists;
  }
  if (!rects.empty()) ML::Util::fail("cannot pass ROIs to global pass");
  const ML::Image::Rect& r = ML::Util::mapAt(state.frameRects, state.queryFrameIdx);
  std::vector<float> list = getWithSupportPoints(points, r);
  // Host support points are mapped and appended here, not passed to getWithSupportPoints(), which
  // would put a grid around each of them. At the end of the list they leave the queries' positions
  // unchanged.
  if (state.inputSupportPoints) {
    const auto* support = static_cast<const float*>(state.inputSupportPoints->getData());
    const float ax = float(execWidth()) / float(r.right - r.left), ay = float(execHeight()) / float(r.bottom - r.top);
    for (int i = 0; i < state.numSupportPoints; ++i) {
      list.push_back((support[2 * i] - float(r.left)) * ax);
      list.push_back((support[2 * i + 1] - float(r.top)) * ay);
    }
  }
  lists.push_back(std::move(list));
  return lists;
}

}  // namespace CT3

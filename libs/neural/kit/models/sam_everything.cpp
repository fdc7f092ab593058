// Every part of the object in a box: the box is decoded on an encoding of its surroundings into the region, the
// region is carried into the letterbox of the box itself, and a grid of single points inside it is decoded in
// chunks by the batched decoder. Part masks that score well are freed of duplicates and small islands, compared with
// the region, and written out largest first after the region's own entry.
#include "neural/backend/api/ml_exception.h"
#include "neural/kit/half.h"
#include "neural/kit/image_imp.h"
#include "neural/kit/image_tensor_converter.h"
#include "neural/kit/models/sam.h"
#include "neural/kit/util.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace SAM {

namespace {

using ML::Util::fail;

// Declared without a body, so that only the two element types given below link. The value is what
// the filters write into a cell they rule out, and every later `> 0` test then reads that cell as
// outside.
template <class T>
T Outside();
template <>
float Outside<float>() {
  return -10.0f;
}
template <>
half Outside<half>() {
  return half(-10.0f);
}

// Grid masks travel as raw bytes, so T has to be the element type the bytes were written with. The
// cell count is mask.size() / sizeof(T), not mask.size().
template <class T>
const T* Cells(const std::vector<char>& mask) {
  return reinterpret_cast<const T*>(mask.data());
}

/// The tight box of the cells whose logit is above 0; false when there is none.
template <class T>
bool TightBox(const T* mask, int rows, int cols, int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1) {
  // The box starts inverted, so the first inside cell sets all four edges. The right and bottom
  // edges are exclusive: a single cell at column 3, row 2 gives 3, 2, 4, 3. Since x1 is then at
  // least 1, x1 > 0 also tells whether a cell was found; when it returns false the box is still
  // the inverted one.
  x0 = cols, y0 = rows, x1 = 0, y1 = 0;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      if (ElementValue(mask[size_t(r) * cols + c]) > 0) {
        x0 = std::min(x0, c), y0 = std::min(y0, r), x1 = std::max(x1, c + 1), y1 = std::max(y1, r + 1);
      }
  return x1 > 0;
}

// The area of the tight box in grid cells, not the number of inside cells in the mask.
int32_t BoxArea(const Context::GridCandidate& c) { return (c.x1 - c.x0) * (c.y1 - c.y0); }

ML::Ptr<ML::Image> Describe(int width, int height, ML::DataType type) {
  return ML::Ptr<ML::Image>(
      new ML::ImageImp(ML::ImageImp::kDescription, {0, 0, width, height}, ML::Image::R, ML::Image::CHW, type));
}

/// The frame rectangle of a box of mask-grid cells of the box's letterbox, widened by a pixel and kept inside it.
ML::Image::Rect ImageBox(const ML::Image::Rect& b, const Context::Letterbox& lb, int cx0, int cy0, int cx1, int cy1) {
  // A grid cell covers 4 canvas pixels, and sx, sy are frame pixels per canvas pixel. For a box
  // from 100 to 612 on a content 1024 wide, sx is 0.5, so cells 10 to 20 give 40 * 0.5 + 100 - 1 =
  // 119 and 80 * 0.5 + 100 + 1 = 141. The clamp is needed because of the extra pixel, and because
  // the last cell may reach past the content.
  const float sx = float(b.right - b.left) / float(lb.contentW), sy = float(b.bottom - b.top) / float(lb.contentH);
  return {std::max(b.left, int(std::floor(float(4 * cx0) * sx + float(b.left) - 1))),
          std::max(b.top, int(std::floor(float(4 * cy0) * sy + float(b.top) - 1))),
          std::min(b.right, int(std::ceil(float(4 * cx1) * sx + float(b.left) + 1))),
          std::min(b.bottom, int(std::ceil(float(4 * cy1) * sy + float(b.top) + 1)))};
}

}  // namespace

// ---- Letterbox and logits between the mask grid and the host ----

Context::Letterbox Context::makeLetterbox(ML::Image::Rect rect, const TempState& state) const {
  // execShape holds the height first and the width second.
  const int W = state.execShape.second, H = state.execShape.first;
  const int longer = std::max(rect.width(), rect.height());
  if (longer <= 0) fail("cannot letterbox an empty rectangle");
  // The longer side is scaled to the canvas width. On a 1024 by 1024 canvas a 200 by 50 box gets
  // the scale 5.12 and a content of 1024 by 256.
  const double scale = double(W) / double(longer);
  Letterbox lb;
  // A box much longer than it is wide still keeps one canvas pixel across.
  lb.contentW = std::max(1, int(scale * rect.width() + 0.5));
  lb.contentH = std::max(1, int(scale * rect.height() + 0.5));
  // The content follows the canvas width; a canvas lower than it is wide could not hold a tall box.
  if (lb.contentH > H) fail("the execution canvas is too low for the letterbox of the box");
  lb.i_exec = Describe(W, H, dataType);
  lb.i_content = Describe(lb.contentW, lb.contentH, dataType);
  // The tensors are made anew for each letterbox, so the one of the surroundings and the one of
  // the box can be held at the same time.
  lb.t_exec = modelContext->createTensor({1, 1, H, W}, dataType);
  lb.t_content = modelContext->createTensor({1, 1, lb.contentH, lb.contentW}, dataType);
  return lb;
}

void Context::resizeOrCopy(ML::Ptr<ML::Image> srcImage, std::shared_ptr<ML::BackendTensor> src,
                           ML::Ptr<ML::Image> dstImage, std::shared_ptr<ML::BackendTensor> dst) {
  const auto a = srcImage->getRect(), b = dstImage->getRect();
  // Only the sizes count, not the positions, so a rectangle somewhere in the frame can match a
  // description that starts at 0, 0.
  if (a.width() == b.width() && a.height() == b.height()) {
    // The copy goes through host memory and is sized by the source, so both tensors must have the
    // same element type as well as the same width and height.
    std::vector<uint8_t> bytes(src->byteSize(), 0);
    src->get(bytes.data());
    dst->set(bytes.data());
    return;
  }
  modelCommon->resizeImageTensor(srcImage, src, dstImage, dst);
}

// Goes from the grid up to the whole canvas, cuts out the content and resizes that to the host
// rectangle. On the way it overwrites t_logits4, the letterbox's tensors and the host state's
// t_logits and b_logits, so whatever is still wanted from them must be read before the call.
void Context::logits4ToHost(const char* data, TempState& state, const Letterbox& lb, TempState_Host& hostState) {
  const size_t e = ML::Util::dataTypeSize(dataType);
  const int W = state.execShape.second, H = state.execShape.first;
  state.t_logits4->set(data);
  resizeOrCopy(state.i_logits4, state.t_logits4, lb.i_exec, lb.t_exec);
  // The cut is made at canvas resolution because the content's edge need not fall on a cell edge:
  // a content height of 254 ends in the middle of a cell.
  std::vector<uint8_t> canvas(size_t(W) * H * e), content(size_t(lb.contentW) * lb.contentH * e);
  lb.t_exec->get(canvas.data());
  // Rows are copied one at a time because the strides differ: W elements in the canvas, contentW
  // in the content.
  for (int r = 0; r < lb.contentH; ++r)
    std::memcpy(content.data() + size_t(r) * lb.contentW * e, canvas.data() + size_t(r) * W * e, lb.contentW * e);
  lb.t_content->set(content.data());
  resizeOrCopy(lb.i_content, lb.t_content, hostState.i_mask, hostState.t_logits);
  hostState.t_logits->get(hostState.b_logits.data());
}

// Leaves its result in t_logits4, replacing the logits of the last decode there, and uses the host
// state's b_logits as its input.
void Context::hostToLogits4(TempState_Host& hostState, const Letterbox& lb, TempState& state) {
  const size_t e = ML::Util::dataTypeSize(dataType);
  const int W = state.execShape.second, H = state.execShape.first;
  hostState.t_logits->set(hostState.b_logits.data());
  resizeOrCopy(hostState.i_mask, hostState.t_logits, lb.i_content, lb.t_content);
  std::vector<uint8_t> content(size_t(lb.contentW) * lb.contentH * e), canvas(size_t(W) * H * e);
  lb.t_content->get(content.data());
  // The fill must come before the copy, which only overwrites the top-left corner that the content
  // takes up.
  clearLogits(canvas.data(), W * H);
  for (int r = 0; r < lb.contentH; ++r)
    std::memcpy(canvas.data() + size_t(r) * W * e, content.data() + size_t(r) * lb.contentW * e, lb.contentW * e);
  lb.t_exec->set(canvas.data());
  resizeOrCopy(lb.i_exec, lb.t_exec, state.i_logits4, state.t_logits4);
}

// ---- The automatic pass ----

void Context::loadGridPointsChunkToTensors(const std::vector<std::pair<float, float>>& points, TempState& state,
                                           int batchSize) {
  // The lambda's argument serves only to pick T; its value is not used.
  WithElementType(dataType, [&]<class T>(T) { loadGridPointsChunkToTensors_<T>(points, state, batchSize); });
}

template <class T>
void Context::loadGridPointsChunkToTensors_(const std::vector<std::pair<float, float>>& points, TempState& state,
                                            int batchSize) {
  // The batch has a fixed size, so a short last chunk leaves its remaining slots at 0, 0. Those
  // queries are decoded too, but CandidatesOfChunk reads only the results of real points.
  // Coordinates are stored as x, y pairs, and points past batchSize are left out.
  std::vector<T> coords(2 * size_t(batchSize), ToElement<T>(0));
  for (size_t i = 0; i < points.size() && i < size_t(batchSize); ++i) {
    coords[2 * i] = ToElement<T>(points[i].first);
    coords[2 * i + 1] = ToElement<T>(points[i].second);
  }
  state.t_batch_coords->set(coords.data());
}

template void Context::loadGridPointsChunkToTensors_<half>(const std::vector<std::pair<float, float>>&, TempState&,
                                                           int);
template void Context::loadGridPointsChunkToTensors_<float>(const std::vector<std::pair<float, float>>&, TempState&,
                                                            int);

// Reads the host copies of the last decoder run, so they must have been fetched for this very
// chunk. Each point owns M consecutive masks and scores.
template <class T>
static std::vector<Context::GridCandidate> CandidatesOfChunk(const TempState& state, const RenderState& request,
                                                             const std::vector<std::pair<float, float>>& chunk,
                                                             const std::vector<bool>& region, bool fullGrid,
                                                             const Context::Letterbox& lb) {
  const int rows = state.execShape.first / 4, cols = state.execShape.second / 4, M = state.batchMasksPerPoint;
  const size_t cells = size_t(rows) * cols, bytes = cells * sizeof(T);
  // Rounded up, so a cell that the content covers only in part still counts: a content height of
  // 253 gives 64 rows.
  const int contentRows = (lb.contentH + 3) / 4, contentCols = (lb.contentW + 3) / 4;
  const auto* masks = static_cast<const char*>(state.b_batch_masks->getData());
  const auto* iou = static_cast<const T*>(state.b_batch_iou->getData());
  const auto* stability = static_cast<const T*>(state.b_batch_stability->getData());
  std::vector<Context::GridCandidate> found;
  // The bound uses the chunk's length, not the batch size, which skips the results of the padded
  // slots.
  for (size_t o = 0; o < size_t(M) * chunk.size(); ++o) {
    const float predicted = ElementValue(iou[o]), stable = ElementValue(stability[o]);
    // Written as negated comparisons so that a NaN score is dropped as well. A score equal to its
    // threshold does not pass.
    if (!(predicted > request.predIouThreshold) || !(stable > request.stabilityThreshold)) continue;
    Context::GridCandidate candidate;
    candidate.mask.assign(masks + o * bytes, masks + (o + 1) * bytes);
    T* mask = reinterpret_cast<T*>(candidate.mask.data());
    // Cells in the padding are cleared before the box is taken; otherwise stray logits there would
    // widen it beyond the image content.
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c)
        if (r >= contentRows || c >= contentCols) mask[size_t(r) * cols + c] = Outside<T>();
    // Without the full grid a part is cut to the region. The scores stay those of the uncut mask.
    if (!fullGrid)
      for (size_t i = 0; i < cells; ++i)
        if (!region[i]) mask[i] = Outside<T>();
    // The cuts above may leave nothing inside, and such a candidate is dropped here.
    if (!TightBox(mask, rows, cols, candidate.x0, candidate.y0, candidate.x1, candidate.y1)) continue;
    candidate.predictedIou = predicted;
    candidate.stabilityScore = stable;
    // With M = 3, output 7 belongs to point 7 / 3 = 2 of the chunk.
    candidate.point = chunk[o / size_t(M)];
    found.push_back(std::move(candidate));
  }
  return found;
}

// Expects the encoding of the same letterbox to be restored in the state already, since every
// chunk is decoded against those embeddings.
std::vector<Context::GridCandidate> Context::runGridPass(const RenderState& request, const ModelInfo& info,
                                                         TempState& state, const std::vector<bool>& region,
                                                         bool fullGrid, const Letterbox& lb) {
  const auto decoder = getDecoder(info, true);
  const int rows = state.execShape.first / 4, cols = state.execShape.second / 4;
  const int n = std::max(request.pointsPerSide, 2);
  // Splitting the aspect ratio over both axes keeps the spacing even and the total near n * n. A
  // content of 1024 by 256 gives s = 2, so n = 32 becomes 64 columns by 16 rows, again 1024
  // points.
  const double s = std::sqrt(double(lb.contentW) / double(lb.contentH));
  const int nx = std::max(2, int(std::lround(s * n))), ny = std::max(2, int(std::lround(n / s)));
  std::vector<std::pair<float, float>> points;
  points.reserve(size_t(nx) * ny);
  for (int i = 0; i < ny; ++i) {
    // Points sit at the centres of equal strips, never on the edge: with 16 rows over a height of
    // 256 the first is at 8.
    const float y = float(lb.contentH) * ((float(i) + 0.5f) / float(ny));
    for (int j = 0; j < nx; ++j) {
      const float x = float(lb.contentW) * ((float(j) + 0.5f) / float(nx));
      if (!fullGrid) {
        // A quarter of the canvas position is the grid cell, so y = 8 looks at row 2. Points whose
        // cell lies outside the region are not decoded at all.
        const int r = std::clamp(int(y * 0.25f), 0, rows - 1), c = std::clamp(int(x * 0.25f), 0, cols - 1);
        if (!region[size_t(r) * cols + c]) continue;
      }
      points.emplace_back(x, y);
    }
  }
  std::vector<GridCandidate> candidates;
  // The step is the full batch size even though the last chunk may be shorter. With no points the
  // loop is skipped and the list comes back empty.
  const size_t B = size_t(state.batchSz);
  for (size_t start = 0; start < points.size(); start += B) {
    const std::vector<std::pair<float, float>> chunk(points.begin() + long(start),
                                                     points.begin() + long(std::min(points.size(), start + B)));
    loadGridPointsChunkToTensors(chunk, state, int(B));
    decoder->run(
        {state.t_image_embeddings, state.t_interm_stack, state.t_batch_coords, state.t_batch_labels,
         state.t_batch_valid, state.t_batch_mask_in, state.t_batch_has_mask},
        {state.t_batch_masks, state.t_batch_iou, state.t_batch_stability, state.t_batch_cols, state.t_batch_rows});
    // The outputs are fetched before the next chunk, whose run writes into the same tensors.
    state.t_batch_masks->get(state.b_batch_masks->getData());
    state.t_batch_iou->get(state.b_batch_iou->getData());
    state.t_batch_stability->get(state.b_batch_stability->getData());
    auto found = dataType == ML::DataType::F16 ? CandidatesOfChunk<half>(state, request, chunk, region, fullGrid, lb)
                                               : CandidatesOfChunk<float>(state, request, chunk, region, fullGrid, lb);
    std::move(found.begin(), found.end(), std::back_inserter(candidates));
  }
  return candidates;
}

template <class T>
std::vector<int> Context::boxNms(const std::vector<GridCandidate>& candidates, float threshold) {
  std::vector<int> order(candidates.size());
  std::iota(order.begin(), order.end(), 0);
  // The sort is not stable, so the order of candidates with equal scores is not defined.
  std::sort(order.begin(), order.end(),
            [&](int a, int b) { return candidates[size_t(a)].predictedIou > candidates[size_t(b)].predictedIou; });
  std::vector<bool> suppressed(candidates.size(), false);
  std::vector<int> kept;
  for (size_t k = 0; k < order.size(); ++k) {
    const int i = order[k];
    // A suppressed candidate no longer suppresses others. If A overlaps B and B overlaps C, but A
    // does not overlap C, then B goes and C stays.
    if (suppressed[size_t(i)]) continue;
    kept.push_back(i);
    const GridCandidate& a = candidates[size_t(i)];
    for (size_t l = k + 1; l < order.size(); ++l) {
      const int c = order[l];
      if (suppressed[size_t(c)]) continue;
      const GridCandidate& b = candidates[size_t(c)];
      // Clamping at 0 makes disjoint boxes overlap by nothing instead of giving a product of
      // negative lengths.
      const int64_t w = std::max(0, std::min(a.x1, b.x1) - std::max(a.x0, b.x0));
      const int64_t h = std::max(0, std::min(a.y1, b.y1) - std::max(a.y0, b.y0));
      const int64_t overlap = w * h, both = int64_t(BoxArea(a)) + BoxArea(b) - overlap;
      // Two 10 by 10 boxes shifted by 2 columns share 80 of 120 cells, an IoU of 0.67, which stays
      // below a threshold of 0.7.
      const float boxIou = both >= 1 ? float(overlap) / float(both) : 0.0f;
      // The cheap box test spares most pairs the walk over all cells. Passing it is not enough to
      // suppress: a ring and the disc inside it may have similar boxes but share no cells, and
      // both are kept.
      if (!(boxIou > threshold)) continue;
      const size_t cells = a.mask.size() / sizeof(T);
      const T* ma = Cells<T>(a.mask);
      const T* mb = Cells<T>(b.mask);
      int64_t inBoth = 0, inEither = 0;
      for (size_t cell = 0; cell < cells && cell < b.mask.size() / sizeof(T); ++cell) {
        const bool x = ElementValue(ma[cell]) > 0, y = ElementValue(mb[cell]) > 0;
        inBoth += x && y;
        inEither += x || y;
      }
      // Two empty masks have no IoU; the separate case avoids dividing 0 by 0.
      const bool overlaps = inEither == 0 ? threshold < 0 : float(inBoth) / float(inEither) > threshold;
      if (overlaps) suppressed[size_t(c)] = true;
    }
  }
  return kept;
}

// Labels each piece by a flood fill, then clears the small ones in place. A tight box taken before
// the call may be too large afterwards, so the caller has to compute it again.
template <class T>
void Context::dropIslands(T* mask, int rows, int cols, int minArea) {
  if (rows <= 0 || cols <= 0) return;
  const size_t cells = size_t(rows) * cols;
  // -1 marks a cell that is outside or not reached yet.
  std::vector<int> label(cells, -1);
  std::vector<size_t> sizes;
  std::vector<size_t> stack;
  for (size_t start = 0; start < cells; ++start) {
    if (label[start] >= 0 || !(ElementValue(mask[start]) > 0)) continue;
    const int id = int(sizes.size());
    size_t size = 0;
    // Cells are labelled when they are pushed, not when they are popped, so none enters the stack
    // twice.
    label[start] = id;
    stack.push_back(start);
    while (!stack.empty()) {
      const size_t cell = stack.back();
      stack.pop_back();
      ++size;
      const int r = int(cell / size_t(cols)), c = int(cell % size_t(cols));
      // The loops cover the cell and its neighbours, diagonals included, clamped to the grid. The
      // cell itself is passed over because it already has a label.
      for (int rr = std::max(r - 1, 0); rr <= std::min(r + 1, rows - 1); ++rr)
        for (int cc = std::max(c - 1, 0); cc <= std::min(c + 1, cols - 1); ++cc) {
          const size_t next = size_t(rr) * cols + cc;
          if (label[next] < 0 && ElementValue(mask[next]) > 0) {
            label[next] = id;
            stack.push_back(next);
          }
        }
    }
    // Pushed once per piece after its fill, which keeps a label equal to its index in sizes.
    sizes.push_back(size);
  }
  if (sizes.empty()) return;
  std::vector<bool> keep(sizes.size());
  bool any = false;
  // Assigns keep[i] and gathers it into `any` in one expression. A minArea of 0 or less keeps
  // every piece.
  for (size_t i = 0; i < sizes.size(); ++i) any |= keep[i] = sizes[i] >= size_t(std::max(minArea, 0));
  // With pieces of 3, 5 and 2 cells and a minArea of 10, the piece of 5 stays, so a mask that had
  // inside cells never ends up empty. On a tie the first piece wins.
  if (!any) keep[size_t(std::max_element(sizes.begin(), sizes.end()) - sizes.begin())] = true;
  for (size_t cell = 0; cell < cells; ++cell)
    if (label[cell] >= 0 && !keep[size_t(label[cell])]) mask[cell] = Outside<T>();
}

// Unlike boxNms it compares whole masks without a box test first. Earlier entries of `order` win,
// so the caller passes the best scores first.
template <class T>
std::vector<int> Context::maskNms(const std::vector<GridCandidate>& candidates, const std::vector<int>& order,
                                  const std::vector<bool>& region, float threshold) {
  const size_t R = region.size();
  if (R == 0) return order;
  // The region is the first accepted mask, so a part that nearly repeats it is rejected. It has no
  // index and never appears in the result.
  std::vector<std::vector<uint8_t>> accepted{std::vector<uint8_t>(region.begin(), region.end())};
  std::vector<int> result;
  for (int i : order) {
    const T* mask = Cells<T>(candidates[size_t(i)].mask);
    // If a mask is shorter than the region, its absent cells count as outside.
    const size_t cells = std::min(R, candidates[size_t(i)].mask.size() / sizeof(T));
    std::vector<uint8_t> b(R, 0);
    for (size_t k = 0; k < cells; ++k) b[k] = ElementValue(mask[k]) > 0;
    bool rejected = false;
    for (const auto& a : accepted) {
      int64_t inBoth = 0, inEither = 0;
      for (size_t k = 0; k < R; ++k) inBoth += b[k] && a[k], inEither += b[k] || a[k];
      if (inEither > 0 && float(inBoth) / float(inEither) > threshold) {
        rejected = true;
        break;
      }
    }
    if (rejected) continue;
    result.push_back(i);
    accepted.push_back(std::move(b));
  }
  return result;
}

// The templates are defined in this source file and only declared in the header, so these
// instantiations are what other sources link against.
template std::vector<int> Context::boxNms<float>(const std::vector<GridCandidate>&, float);
template std::vector<int> Context::boxNms<half>(const std::vector<GridCandidate>&, float);
template void Context::dropIslands<float>(float*, int, int, int);
template void Context::dropIslands<half>(half*, int, int, int);
template std::vector<int> Context::maskNms<float>(const std::vector<GridCandidate>&, const std::vector<int>&,
                                                  const std::vector<bool>&, float);
template std::vector<int> Context::maskNms<half>(const std::vector<GridCandidate>&, const std::vector<int>&,
                                                 const std::vector<bool>&, float);

namespace {

/// Island removal, suppressions and the order by box area, for one element type.
template <class T>
std::vector<int> FilterCandidates(std::vector<Context::GridCandidate>& candidates, const std::vector<bool>& region,
                                  int rows, int cols, int minArea, float threshold) {
  // Suppression runs twice: first on the raw masks, which saves cleaning duplicates, then on the
  // cleaned ones, because removing islands changes boxes and masks and can make two parts alike
  // that were not before.
  std::vector<Context::GridCandidate> cleaned;
  for (int index : Context::boxNms<T>(candidates, threshold)) {
    Context::GridCandidate& c = candidates[size_t(index)];
    T* mask = reinterpret_cast<T*>(c.mask.data());
    Context::dropIslands<T>(mask, rows, cols, minArea);
    // Recomputes the box from the cleaned mask and drops an empty one. Moving out of the list is
    // possible because boxNms returns each index at most once.
    if (TightBox(mask, rows, cols, c.x0, c.y0, c.x1, c.y1)) cleaned.push_back(std::move(c));
  }
  // From here on the indices, including the returned ones, refer to the cleaned list and no longer
  // to the caller's earlier one.
  candidates = std::move(cleaned);
  std::vector<int> order =
      Context::maskNms<T>(candidates, Context::boxNms<T>(candidates, threshold), region, threshold);
  // Sorting by area comes last: the suppressions need score order, and the area decides only the
  // order of output.
  std::sort(order.begin(), order.end(),
            [&](int a, int b) { return BoxArea(candidates[size_t(a)]) > BoxArea(candidates[size_t(b)]); });
  return order;
}

}  // namespace

// ---- The request ----

void Context::renderEverythingInBbox(ML::Plugin::Host& host, void* ctx, const RenderState& request,
                                     const ModelInfo& info, const std::shared_ptr<TempState>& state) {
  if (state->archKind != 1)
    fail(
        "'everything in bbox' mode requires a SAM1 model (the batched decoder's predicted-IoU/stability outputs are "
        "only exported for SAM1)");
  const size_t e = ML::Util::dataTypeSize(dataType);
  const int rows = state->execShape.first / 4, cols = state->execShape.second / 4;
  const size_t cells = size_t(rows) * cols;
  const ML::Image::Rect B = request.bboxRect, O = request.outputRect;
  // The box is decoded with some of its surroundings, 15 % of its size on every side.
  const int mx = int(double(B.width()) * 0.15), my = int(double(B.height()) * 0.15);
  // A box from 100 to 305 gets a margin of int(30.75) = 30, so with an output rectangle ending at
  // 320 the surroundings run from 70 to 320.
  const ML::Image::Rect K{std::max(B.left - mx, O.left), std::max(B.top - my, O.top), std::min(B.right + mx, O.right),
                          std::min(B.bottom + my, O.bottom)};
  const ML::Ptr<ML::Image> frame = ML::ImageImp::makeNewImageView(request.inputImage, O);
  const auto key = [&](const char* name, const ML::Image::Rect& rect) {
    return encodingKey(name, request.currentFrame, rect, info.modelId, state->encShape.first, state->encShape.second,
                       state->dataType);
  };

  const Letterbox LK = makeLetterbox(K, *state);
  ensureEncoding(host, ctx, info, state, key("enc_everything_ctx", K), ML::ImageImp::makeNewImageView(frame, K),
                 LK.contentW, LK.contentH);
  getDecoder(info, false);
  // Canvas pixels per frame pixel, measured from the corner of the surroundings. With 250 pixels
  // scaled to 1024, kx is 4.096, and a box edge 30 pixels in lands at 122.88.
  const float kx = float(LK.contentW) / float(K.width()), ky = float(LK.contentH) / float(K.height());
  loadBoxPromptToTensors(*state, float(B.left - K.left) * kx, float(B.top - K.top) * ky, float(B.right - K.left) * kx,
                         float(B.bottom - K.top) * ky);
  decodeSingle(info, *state);
  // The scores of the box decode are read here and kept for the region's own entry at the end.
  const float regionIou = readScalarTensor(state->t_iou), regionStability = readScalarTensor(state->t_stability);
  const std::shared_ptr<TempState_Host> HK = getHostTmp(K);
  std::vector<char> logits(cells * e, 0);
  // The logits are fetched to the host first because logits4ToHost takes its input from there and
  // writes t_logits4 itself.
  state->t_logits4->get(logits.data());
  logits4ToHost(logits.data(), *state, LK, *HK);

  // The region on the grid of the box's own letterbox, where the parts are looked for.
  const Letterbox LB = makeLetterbox(B, *state);
  // This replaces the encoding of the surroundings in the state, so the box decode has to be
  // finished by now. The grid pass below relies on this second encoding.
  ensureEncoding(host, ctx, info, state, key("enc_everything_lb", B), ML::ImageImp::makeNewImageView(frame, B),
                 LB.contentW, LB.contentH);
  const std::shared_ptr<TempState_Host> HB = getHostTmp(B);
  // Both images are described by their place in the frame, so the rectangle B picks out the same
  // pixels in the two buffers.
  ML::Util::copyImageSlice(
      ML::Ptr<ML::Image>(new ML::ImageImp(K, ML::Image::R, ML::Image::CHW, dataType, HK->b_logits.data(), 0, 0)),
      ML::Ptr<ML::Image>(new ML::ImageImp(B, ML::Image::R, ML::Image::CHW, dataType, HB->b_logits.data(), 0, 0)), B, B);
  hostToLogits4(*HB, LB, *state);
  std::vector<char> regionLogits(cells * e, 0);
  state->t_logits4->get(regionLogits.data());
  std::vector<bool> region(cells);
  bool anyInside = false;
  for (size_t i = 0; i < cells; ++i) {
    region[i] = dataType == ML::DataType::F16 ? ElementValue(Cells<half>(regionLogits)[i]) > 0
                                              : ElementValue(Cells<float>(regionLogits)[i]) > 0;
    anyInside |= region[i];
  }

  // An empty region would reject every grid point, so in that case the full grid is used and the
  // parts are not cut to the region.
  std::vector<GridCandidate> candidates =
      runGridPass(request, info, *state, region, !anyInside || request.fullGrid, LB);
  // 64 cells for a full canvas, scaled by the share that the content fills. On a 1024 by 1024
  // canvas, a content of 1024 by 256 gives 16 cells.
  const int minArea =
      std::max(1, int(std::lround(double(LB.contentH) * (LB.contentW * 64.0) / double(rows * 4 * cols * 4))));
  const std::vector<int> order =
      dataType == ML::DataType::F16
          ? FilterCandidates<half>(candidates, region, rows, cols, minArea, request.nmsIouThreshold)
          : FilterCandidates<float>(candidates, region, rows, cols, minArea, request.nmsIouThreshold);

  nlohmann::json masks = nlohmann::json::array();
  std::vector<ML::Ptr<ML::Buffer>> boxMasks;
  std::vector<uint8_t> tileScratch;
  uint64_t offset = 0;
  // Every entry reuses the host logits of the box, so each mask must be finished before the next
  // is loaded. The offset is noted before it grows: masks of 500 and 300 bytes start at 0 and 500.
  const auto addMask = [&](const std::vector<char>& grid, const ML::Image::Rect& box, nlohmann::json entry) {
    entry["buffer_offset"] = offset;
    logits4ToHost(grid.data(), *state, LB, *HB);
    boxMasks.push_back(antialiasToBoxMask(*state, *HB, box, tileScratch));
    offset += boxMasks.back()->size();
    masks.push_back(std::move(entry));
  };
  int32_t x0, y0, x1, y1;
  const bool regionBox = dataType == ML::DataType::F16
                             ? TightBox(Cells<half>(regionLogits), rows, cols, x0, y0, x1, y1)
                             : TightBox(Cells<float>(regionLogits), rows, cols, x0, y0, x1, y1);
  // When the region is empty it gets no entry, and the list starts with the parts.
  if (regionBox) {
    const ML::Image::Rect box = ImageBox(B, LB, x0, y0, x1, y1);
    addMask(regionLogits, box,
            {{"bbox", {box.left, box.top, box.right, box.bottom}},
             {"predicted_iou", regionIou},
             {"stability_score", regionStability},
             {"source", "shadeform"},
             {"inside_frac", 1.0},
             {"shadeform_iou", 1.0}});
  }
  for (int index : order) {
    const GridCandidate& c = candidates[size_t(index)];
    int64_t count = 0, both = 0, either = 0;
    for (size_t i = 0; i < cells; ++i) {
      const bool inside = dataType == ML::DataType::F16 ? ElementValue(Cells<half>(c.mask)[i]) > 0
                                                        : ElementValue(Cells<float>(c.mask)[i]) > 0;
      // A part of 40 cells lying wholly in a region of 100 gets an inside_frac of 1.0 and an IoU
      // of 0.4. Parts cut to the region always have an inside_frac of 1.0; only a full grid can
      // give less.
      count += inside, both += inside && region[i], either += inside || region[i];
    }
    const ML::Image::Rect box = ImageBox(B, LB, c.x0, c.y0, c.x1, c.y1);
    // Maps the query point from canvas pixels back to the frame: x = 512 on a content 1024 wide,
    // for a box at 100 that is 205 wide, gives 202.5.
    const float px = float(B.left) + float(B.width()) * (c.point.first / float(LB.contentW));
    const float py = float(B.top) + float(B.height()) * (c.point.second / float(LB.contentH));
    addMask(c.mask, box,
            {{"bbox", {box.left, box.top, box.right, box.bottom}},
             {"predicted_iou", c.predictedIou},
             {"stability_score", c.stabilityScore},
             {"point_coords", {px, py}},
             {"inside_frac", count ? float(both) / float(count) : 0.0f},
             {"shadeform_iou", either ? float(both) / float(either) : 0.0f}});
  }
  // Called even when nothing was found, with an empty list.
  writeMaskList(request, masks, boxMasks);
}

}  // namespace SAM

/*
 * Keeps a homography in step with the host copy of its device buffer while a refinement adds
 * increments to it. The current model decides how many parameters an increment has and which
 * matrix entries they change. Each successful change rewrites the host copy, and the caller
 * uploads it afterwards.
 */
#include "tevra/opencl/homography_buffer.h"

#include <cstring>

namespace GPU {

BufferHomography::BufferHomography(const GPUContextPtr& context)
    : CLBuffer(9, CL_TYPE_FLOAT, CLBuffer::BUF_READ_ONLY, context) {}

int BufferHomography::parameterCount(int model) {
  switch (model) {
    case kAffine: return 6;
    case kProjective: return 9;
    case kTranslation: return 2;
    case kTranslationScale: return 3;
    case kTranslationRotationScale: return 4;
    default: return 0;
  }
}

// The two numberings swap 3 and 4; the other codes pass through unchanged.
int BufferHomography::modelFromTrackModel(int trackModel) {
  if (trackModel == 3) return kTranslationRotationScale;
  if (trackModel == 4) return kTranslationScale;
  return trackModel;
}

void BufferHomography::copyToHost() {
  const float columns[9] = {H_.xx, H_.yx, H_.zx, H_.xy, H_.yy, H_.zy, H_.xz, H_.yz, H_.zz};
  setHostData(columns);
}

// After a projective step this returns the undivided sum, so it can differ from matrix() by a
// common factor.
std::array<float, 9> BufferHomography::hostCopy() {
  if (!hostPointer()) copyToHost();
  std::array<float, 9> values{};
  std::memcpy(values.data(), hostPointer(), sizeof values);
  return values;
}

void BufferHomography::setMatrix(const Kyr_Matrix33_f& h) {
  H_ = h;
  copyToHost();
}

bool BufferHomography::update(const std::vector<float>& d) {
  const int n = parameterCount(model_);
  if (n == 0 || static_cast<int>(d.size()) != n) return false;
  Kyr_Matrix33_f& h = H_;
  switch (model_) {
    case kAffine: h.xx += d[0], h.yx += d[1], h.xy += d[2], h.yy += d[3], h.xz += d[4], h.yz += d[5]; break;
    case kProjective: {
      float* columns[9] = {&h.xx, &h.yx, &h.zx, &h.xy, &h.yy, &h.zy, &h.xz, &h.yz, &h.zz};
      for (int i = 0; i < 9; ++i) *columns[i] += d[i];
      // The copy must precede the division to keep the sum. If h22 was 1 and d[8] is 1, the host
      // copy holds 2 there, while H is halved and holds 1.
      copyToHost();
      // H is normalised; the device copy keeps the sum, the same transformation.
      const float scale = h.zz;
      for (float* e : columns) *e /= scale;
      return true;
    }
    case kTranslation: h.xz += d[0], h.yz += d[1]; break;
    case kTranslationScale: h.xx += d[0], h.yy += d[0], h.xz += d[1], h.yz += d[2]; break;
    // Only translation-rotation-scale gets here, since unknown models have a count of 0 and were
    // turned away above.
    default: h.xx += d[0], h.yy += d[0], h.yx += d[1], h.xy -= d[1], h.xz += d[2], h.yz += d[3]; break;
  }
  copyToHost();
  return true;
}

bool BufferHomography::update(const CLBuffer& delta) {
  if (delta.type() != CL_TYPE_FLOAT || static_cast<int>(delta.count()) != parameterCount(model_)) return false;
  const auto* host = static_cast<const float*>(delta.hostPointer());
  if (!host) return false;
  return update(std::vector<float>(host, host + delta.count()));
}

bool BufferHomography::getParameters(std::vector<double>& p) const {
  const int n = parameterCount(model_);
  if (n == 0 || static_cast<int>(p.size()) != n) return false;
  const Kyr_Matrix33_f& h = H_;
  switch (model_) {
    case kAffine: p = {h.xx, h.yx, h.xy, h.yy, h.xz, h.yz}; break;
    case kProjective: p = {h.xx, h.yx, h.zx, h.xy, h.yy, h.zy, h.xz, h.yz, h.zz}; break;
    case kTranslation: p = {h.xz, h.yz}; break;
    case kTranslationScale: p = {(h.xx + h.yy) * 0.5, h.xz, h.yz}; break;
    // With h10 = 0.1 and h01 = -0.3, b is (0.1 + 0.3) * 0.5 = 0.2.
    default: p = {(h.xx + h.yy) * 0.5, (h.yx - h.xy) * 0.5, h.xz, h.yz}; break;
  }
  return true;
}

}  // namespace GPU

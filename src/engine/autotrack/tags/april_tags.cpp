/*
 * Detects AprilTags by turning the image to grey on the parallel workers and handing that grey
 * plane to the apriltag library. A detector object owns one library detector and one tag family
 * for its whole life, while threads, decimation, blur and sharpening are passed on afresh at each
 * run. Detections are copied into plain results before the library's memory is released, so
 * results outlive both the run and the detector. From the homography in a result, the tag's plane
 * can then be mapped into the image or turned into a pose.
 */
#include "engine/autotrack/tags/april_tags.h"

#include <apriltag/apriltag.h>
#include <apriltag/common/image_u8.h>
#include <apriltag/tag16h5.h>
#include <apriltag/tag25h9.h>
#include <apriltag/tag36h11.h>
#include <apriltag/tagCircle21h7.h>
#include <apriltag/tagCircle49h12.h>
#include <apriltag/tagCustom48h12.h>
#include <apriltag/tagStandard41h12.h>
#include <apriltag/tagStandard52h13.h>

#include <cmath>

#include "core/base/parallel.h"
#include "core/base/strings.h"
#include "core/image/img_buffer.h"
#include "core/math/matrix.h"

namespace {

/// Turns colour rows into the detector's grey: (first + 2 × second + third) / 4, truncated.
class APTDetMonoTask final : public ParallelTask {
 public:
  // Each worker slot gets its own row buffer, so no two workers write to the same one. The size
  // leaves at least 64 spare bytes after the pixels: a width of 100 needs 300 bytes and gets 384.
  APTDetMonoTask(const ImgBuffer& source, image_u8_t& grey)
      : source_(source),
        grey_(grey.buf),
        stride_(grey.stride),
        width_(grey.width),
        rows_(size_t(ParallelSlotCount()), std::vector<uint8_t>(size_t((3 * width_ + 127) & ~63))) {}

  void Run(int first, int count, int worker) override {
    uint8_t* row = rows_[size_t(worker)].data();
    for (int y = first; y < first + count; ++y) {
      source_.GetRow8(0, y, width_, row);
      uint8_t* out = grey_ + ptrdiff_t(y) * stride_;
      // The sum reaches at most 1020, so it is formed as int and fits a byte again after the
      // division: 10, 20, 31 give 81 / 4 = 20.
      for (int x = 0; x < width_; ++x) out[x] = uint8_t((row[3 * x] + 2 * row[3 * x + 1] + row[3 * x + 2]) / 4);
    }
  }

 private:
  const ImgBuffer& source_;
  uint8_t* grey_;
  // width_ has to stay declared before rows_, whose initialiser reads it.
  int stride_, width_;
  std::vector<std::vector<uint8_t>> rows_;
};

struct FamilyKind {
  apriltag_family_t* (*create)();
  void (*destroy)(apriltag_family_t*);
};

// By family number less one; unknown numbers take tagStandard41h12.
constexpr FamilyKind kFamilies[] = {
    {tag16h5_create, tag16h5_destroy},
    {tag25h9_create, tag25h9_destroy},
    {tag36h11_create, tag36h11_destroy},
    {tagCircle21h7_create, tagCircle21h7_destroy},
    {tagCircle49h12_create, tagCircle49h12_destroy},
    {tagCustom48h12_create, tagCustom48h12_destroy},
    {tagStandard41h12_create, tagStandard41h12_destroy},
    {tagStandard52h13_create, tagStandard52h13_destroy},
};
constexpr int kDefaultFamily = 6;
constexpr int kCorrectableBits = 2;

// Family 3 gives index 2, tag36h11; 0, 9 or a negative number gives index 6. The reference stays
// valid because the table is static.
const FamilyKind& KindOf(int family) {
  return kFamilies[family >= 1 && family <= int(std::size(kFamilies)) ? family - 1 : kDefaultFamily];
}

}  // namespace

struct AprilDetector::Library {
  const FamilyKind& kind;
  apriltag_family_t* family;
  apriltag_detector_t* detector;

  explicit Library(const FamilyKind& k) : kind(k), family(k.create()), detector(apriltag_detector_create()) {
    apriltag_detector_add_family_bits(detector, family, kCorrectableBits);
  }
  // The detector goes first, because destroying it also releases the decoding data it attached to
  // the family.
  ~Library() {
    apriltag_detector_destroy(detector);
    kind.destroy(family);
  }
};

// A projective map: the third row gives the divisor w, which varies over the tag when it is seen
// at an angle.
MvPoint AprilTagResult::Map(const MvPoint& point) const {
  const auto& h = homography;
  const double w = h[6] * point.x + h[7] * point.y + h[8];
  return {(h[0] * point.x + h[1] * point.y + h[2]) / w, (h[3] * point.x + h[4] * point.y + h[5]) / w};
}

// The homography maps the tag's plane, z = 0 in its own frame, through a pinhole camera with focal lengths fx and fy
// and principal point (cx, cy): up to scale, H = K [r0 r1 t]. Removing K leaves two rotation columns and the
// translation; their common scale makes the columns unit length, and its sign puts the tag in front of a camera that
// looks along -z. The rotation is then made orthonormal through its singular value decomposition.
Transform AprilTagResult::Pose() const {
  // The field of view is horizontal: 90 degrees across 1920 pixels gives f = 960. fx is negative
  // because visible points have negative z, so dividing by z would otherwise mirror x; image y
  // runs downwards, so fy keeps its sign.
  const double f = imageWidth / 2.0 / std::tan(fov / 2);
  const double fx = -f, fy = f, cx = imageWidth / 2.0, cy = imageHeight / 2.0;
  const auto& h = homography;
  Matrix r(3, 3);
  Vector t((h[2] - cx * h[8]) / fx, (h[5] - cy * h[8]) / fy, h[8]);
  for (int c = 0; c < 2; ++c) {
    r(2, c) = h[6 + c];
    r(0, c) = (h[c] - cx * r(2, c)) / fx;
    r(1, c) = (h[3 + c] - cy * r(2, c)) / fy;
  }
  const auto columnLength = [&](int c) { return std::sqrt(r(0, c) * r(0, c) + r(1, c) * r(1, c) + r(2, c) * r(2, c)); };
  // One factor serves both columns, the geometric mean of their lengths: lengths 4 and 9 give 1/6.
  // The translation must take the same factor, sign included, or it would no longer fit the
  // rotation.
  double scale = 1 / std::sqrt(columnLength(0) * columnLength(1));
  if (t.z > 0) scale = -scale;
  for (int i = 0; i < 3; ++i) {
    for (int c = 0; c < 2; ++c) r(i, c) *= scale;
  }
  t = t * scale;
  // The third axis is the cross product of the first two, so the determinant is positive and the
  // orthonormal matrix found below is a rotation, not a reflection.
  r(0, 2) = r(1, 0) * r(2, 1) - r(2, 0) * r(1, 1);
  r(1, 2) = r(2, 0) * r(0, 1) - r(0, 0) * r(2, 1);
  r(2, 2) = r(0, 0) * r(1, 1) - r(1, 0) * r(0, 1);
  Matrix u, d, v;
  // Leaving out the singular values gives the nearest rotation, U times V transposed. If the
  // factoring fails, the scaled columns are used as they are.
  if (r.SvdFactor(u, d, v) == kSvdSuccess) {
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) r(i, j) = u(i, 0) * v(j, 0) + u(i, 1) * v(j, 1) + u(i, 2) * v(j, 2);
    }
  }
  // The transform holds the rotation by rows of the tag's axes as seen from the camera.
  return Transform::FromRows({r(0, 0), r(1, 0), r(2, 0)}, {r(0, 1), r(1, 1), r(2, 1)}, {r(0, 2), r(1, 2), r(2, 2)},
                             t * (tagSize / 2));
}

AprilDetector::AprilDetector(int family) : family_(family), library_(std::make_unique<Library>(KindOf(family))) {}

// Defined here because the unique_ptr needs the complete Library type to delete it.
AprilDetector::~AprilDetector() = default;

std::string AprilDetector::FamilyName() const { return library_->family->name; }
int AprilDetector::TotalWidth() const { return library_->family->total_width; }
int AprilDetector::WidthAtBorder() const { return library_->family->width_at_border; }

std::string AprilDetector::ProfileText() const {
  const timeprofile_t* profile = library_->detector->tp;
  std::string text;
  if (!profile) return text;
  // Library times are microseconds, so the columns are milliseconds since the start and since the
  // previous stage: stamps at 1500 and 4000 print 1.5 and 1.5, then 4.0 and 2.5.
  int64_t previous = profile->utime;
  for (int i = 0; i < zarray_size(profile->stamps); ++i) {
    timeprofile_entry* stamp = nullptr;
    zarray_get_volatile(profile->stamps, i, &stamp);
    AppendPrintf(text, "%2d %9.3lf %9.3lf %s\n", i, (stamp->utime - profile->utime) / 1000.0,
                 (stamp->utime - previous) / 1000.0, stamp->name);
    previous = stamp->utime;
  }
  return text;
}

std::vector<AprilTagResult> AprilDetector::Analyze(const ImgBuffer& image) {
  const int width = image.Width(), height = image.Height();
  std::vector<AprilTagResult> results;
  if (width <= 0 || height <= 0) return results;
  image_u8_t* grey = image_u8_create_stride(unsigned(width), unsigned(height), unsigned((width + 3) & ~3));
  APTDetMonoTask mono(image, *grey);
  if (ParallelServer* server = GetParallelServer()) {
    const int workers = server->WorkerCount();
    // The last argument is half a worker's share of the rows, rounded up: 1080 rows and 8 workers
    // give 68.
    server->Run(&mono, 0, height, (height + 2 * workers - 1) / (2 * workers));
  } else {
    mono.Run(0, height, 0);
  }

  apriltag_detector_t* detector = library_->detector;
  detector->nthreads = std::max(threads, 1);
  detector->quad_decimate = decimate;
  detector->quad_sigma = blur;
  detector->decode_sharpening = sharpen;
  zarray_t* detections = apriltag_detector_detect(detector, grey);
  for (int i = 0; i < zarray_size(detections); ++i) {
    apriltag_detection_t* found = nullptr;
    zarray_get(detections, i, &found);
    AprilTagResult& result = results.emplace_back();
    result.id = found->id;
    result.correctedBits = found->hamming;
    result.quality = found->decision_margin / 255.0;
    result.center = {found->c[0], found->c[1]};
    for (int c = 0; c < 4; ++c) result.corners[c] = {found->p[c][0], found->p[c][1]};
    for (int e = 0; e < 9; ++e) result.homography[e] = found->H->data[e];
    result.imageWidth = width;
    result.imageHeight = height;
  }
  // This frees each detection with its homography, so everything needed must have been copied by
  // now.
  apriltag_detections_destroy(detections);
  image_u8_destroy(grey);
  return results;
}

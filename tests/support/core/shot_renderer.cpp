/*
 * Ray traces a walled courtyard of textured boxes, with an optional moving and hinged object, and
 * answers exact questions about where its points appear. The constructor places the boxes from the
 * seed; for a moment in time, ViewAt gathers poses, focal length and candidate boxes, RayThrough
 * turns a pixel into a ray and Trace finds the nearest surface. Shade colours that surface,
 * Exposed smooths edges, and Render adds motion blur, exposure and noise. Pick, Project and
 * Visible use the same geometry, so their answers agree with the images. Rows are shared among
 * threads, which read common data and write separate pixels.
 */
#include "support/core/shot_renderer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <thread>

namespace synth {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kFramesPerSecond = 24;
// The texture is 2^11 = 2048 texels a side; a power of two lets Index wrap by masking.
constexpr int kTextureBits = 11;
// The constructor puts these boxes first in the list, and Shade tells them from the outer ring by
// their number.
constexpr int kInnerBoxes = 6;
// Every camera path stays between 7 and 10 m from the middle, where no box stands.
constexpr double kPathRadius = 8;
constexpr Vec3 kCourtyardLow{-17, 0, -17}, kCourtyardHigh{17, 14, 17};
constexpr Vec3 kCrateHalfSize{0.55, 0.45, 0.5};
// Moments a frame's open shutter is seen at; odd, so that one is the frame's own.
constexpr int kShutterSamples = 9;

Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double Length(Vec3 a) { return std::sqrt(Dot(a, a)); }
double Along(Vec3 a, int axis) { return axis == 0 ? a.x : axis == 1 ? a.y : a.z; }

/// The standard distributions differ between libraries; this doesn't.
double Uniform(std::mt19937& random, double low, double high) { return low + (high - low) * (random() / 4294967296.0); }

/// Pan turns left, tilt turns up; radians.
Pose MakePose(Vec3 position, double pan, double tilt, double roll) {
  // With all angles 0 the axes are those of the world and the view is along -z. A pan of 90
  // degrees gives level = (0, 0, -1) and behind = (1, 0, 0), so the view is along -x.
  const Vec3 level{std::cos(pan), 0, -std::sin(pan)}, behind{std::sin(pan), 0, std::cos(pan)}, sky{0, 1, 0};
  const Vec3 up = sky * std::cos(tilt) + behind * std::sin(tilt);
  return {position, level * std::cos(roll) + up * std::sin(roll), up * std::cos(roll) - level * std::sin(roll),
          behind * std::cos(tilt) - sky * std::sin(tilt)};
}

Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

/// Turns `v` about the unit `axis` by `angle` radians, counter-clockwise seen from the axis' tip.
Vec3 Turn(Vec3 v, Vec3 axis, double angle) {
  // Rodrigues' rotation formula; an axis that isn't of unit length would scale the result.
  return v * std::cos(angle) + Cross(axis, v) * std::sin(angle) + axis * (Dot(axis, v) * (1 - std::cos(angle)));
}

/// Irregular motion of about unit size, different for each channel.
double Shake(double seconds, int channel) {
  // The weights add up to 1, so the result stays within -1 to 1. It depends on nothing but time
  // and channel, so a frame can be rendered again, or out of order, with the same pose.
  return 0.6 * std::sin((2.3 + 0.37 * channel) * seconds + channel) +
         0.3 * std::sin((6.1 + 0.71 * channel) * seconds + 2 * channel) +
         0.1 * std::sin((14.3 + 1.3 * channel) * seconds + 3 * channel);
}

/// Overlapping discs and rectangles of all sizes, which have corners and spots at any distance, with their reductions.
class Texture {
 public:
  Texture() {
    levels_[0].assign(1 << 2 * kTextureBits, {110, 105, 100});
    // A fixed seed, apart from the shot's own, gives all shots the same texture; Shade uses the
    // shot's seed to pick other parts of it.
    std::mt19937 random(7);
    for (int radius = 96; radius >= 3; radius /= 2) {
      // Radii run 96, 48, 24, 12, 6, 3, from 75 shapes of the largest to 12222 of the smallest.
      // Large ones go first, since later shapes paint over earlier ones and would bury the small
      // detail.
      const int count = (radius > 40 ? 700'000 : 110'000) / (radius * radius);
      for (int i = 0; i < count; ++i) Scatter(random, radius);
    }
    // In rising order, because a level is averaged from the one before it.
    for (int level = 1; level < kLevels; ++level) Reduce(level);
  }

  /// The colour at a place in texels, averaged over about `footprint` texels.
  Vec3 Sample(double u, double v, double footprint) const {
    // A footprint of 6 texels gives log2 = 2.58, so level 2 is blended 58% of the way to level 3.
    // Footprints below 1 are held at level 0, and the upper limit of 8.999 keeps level + 1 at 9,
    // the last level there is.
    const float detail = std::clamp(std::log2(float(footprint)), 0.f, kLevels - 1.001f);
    const int level = int(detail);
    const Vec3 fine = Bilinear(level, u, v);
    return detail == 0 ? fine : fine + (Bilinear(level + 1, u, v) - fine) * (detail - level);
  }

 private:
  using Texel = std::array<uint8_t, 3>;
  // Ten levels, from 2048 texels a side down to 4.
  static constexpr int kLevels = kTextureBits - 1;

  // Masking makes the texture repeat in both directions, for negative places too: at level 9,
  // which is 4 texels wide, x = 5 and y = -1 become 1 and 3, index 13.
  static int Index(int level, int x, int y) {
    const int bits = kTextureBits - level, mask = (1 << bits) - 1;
    return (y & mask) << bits | (x & mask);
  }

  void Scatter(std::mt19937& random, int radius) {
    // The shift leaves 24 bits, which fit an int with room for the shape's extent; Index brings
    // the place back into the texture, so shapes cross its edges without a seam.
    const int centreX = int(random() >> 8), centreY = int(random() >> 8);
    const double halfWidth = radius * Uniform(random, 0.6, 1.3), halfHeight = radius * Uniform(random, 0.6, 1.3);
    const bool disc = random() & 1;
    const double grey = Uniform(random, 30, 215), warmth = Uniform(random, -14, 24), green = Uniform(random, -8, 8);
    // The ranges keep the channels inside a byte: the lowest is 30 - 24 = 6 and the highest 215 +
    // 24 = 239.
    const Texel colour{uint8_t(grey + warmth), uint8_t(grey + green), uint8_t(grey - warmth)};
    for (int y = -int(halfHeight); y <= halfHeight; ++y) {
      // For a disc this is half the ellipse's width at row y. The loop keeps |y| within
      // halfHeight, so the root is of a number that isn't negative.
      const int reach = int(disc ? halfWidth * std::sqrt(1 - y * y / (halfHeight * halfHeight)) : halfWidth);
      for (int x = -reach; x <= reach; ++x) levels_[0][Index(0, centreX + x, centreY + y)] = colour;
    }
  }

  void Reduce(int level) {
    const int size = 1 << (kTextureBits - level);
    levels_[level].resize(size * size);
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        // 2 * x and 2 * y are even, so the right and lower neighbours lie in the same period and
        // need no wrapping. The finer level is 2 * size texels wide, which makes that step the row
        // below.
        const Texel* top = &levels_[level - 1][Index(level - 1, 2 * x, 2 * y)];
        const Texel* bottom = top + 2 * size;
        for (int c = 0; c < 3; ++c) {
          levels_[level][y * size + x][c] = uint8_t((top[0][c] + top[1][c] + bottom[0][c] + bottom[1][c] + 2) / 4);
        }
      }
    }
  }

  Vec3 Bilinear(int level, double u, double v) const {
    // Whole periods are added so that truncation rounds down.
    const double scale = 1.0 / (1 << level), x = u * scale + 65535.5, y = v * scale + 65535.5;
    // 65536 is a whole number of periods at all levels, and the half taken off it puts texel
    // centres at .5. At level 0, u = 3.5 gives x = 65539, which wraps to texel 3 with fx = 0.
    // Truncation rounds down only while x and y aren't negative.
    const int left = int(x), top = int(y);
    const auto at = [&](int dx, int dy) {
      const uint8_t* texel = levels_[level].data()[Index(level, left + dx, top + dy)].data();
      return Vec3{double(texel[0]), double(texel[1]), double(texel[2])};
    };
    const double fx = x - left, fy = y - top;
    return (at(0, 0) * (1 - fx) + at(1, 0) * fx) * (1 - fy) + (at(0, 1) * (1 - fx) + at(1, 1) * fx) * fy;
  }

  std::array<std::vector<Texel>, kLevels> levels_;
};

// Built at the first call. The language makes initialization of a local static safe between
// threads, so rendering threads that arrive together wait for one of them to build it.
const Texture& TheTexture() {
  static const Texture texture;
  return texture;
}

/// Where a ray enters and leaves a box, and through the faces across which axes.
struct Crossing {
  // Far beyond the scene, so that the first slab replaces both.
  double enter = -1e30, leave = 1e30;
  int enterAxis = 0, leaveAxis = 0;
};

// Intersects the ray with the three pairs of parallel planes: it is inside the box from the last
// entry to the first exit. A miss shows as enter >= leave and is left to the caller to check.
Crossing Cross(Vec3 low, Vec3 high, Vec3 origin, Vec3 inverseDirection) {
  Crossing crossing;
  const auto slab = [&](int axis, double from, double to, double inverse) {
    // A ray running towards lower coordinates meets the planes in the opposite order, hence min
    // and max. Planes 2 and 4 away with a direction component of 0.5 are met at 4 and 8.
    const double near = std::min(from * inverse, to * inverse), far = std::max(from * inverse, to * inverse);
    if (near > crossing.enter) crossing.enter = near, crossing.enterAxis = axis;
    if (far < crossing.leave) crossing.leave = far, crossing.leaveAxis = axis;
  };
  slab(0, low.x - origin.x, high.x - origin.x, inverseDirection.x);
  slab(1, low.y - origin.y, high.y - origin.y, inverseDirection.y);
  slab(2, low.z - origin.z, high.z - origin.z, inverseDirection.z);
  return crossing;
}

Vec3 Inverse(Vec3 a) { return {1 / a.x, 1 / a.y, 1 / a.z}; }

// Runs work once for each row from 0 to rows - 1, in no fixed order and on several threads at
// once, so it must write nothing that another row reads or writes. Returns when all rows are done.
void ForEachRow(int rows, const std::function<void(int)>& work) {
  std::atomic<int> next = 0;
  // Declared after the counter, so that the threads are joined before the counter goes away.
  // hardware_concurrency may return 0 when the number is unknown, hence the minimum of one.
  std::vector<std::jthread> threads(std::max(1u, std::thread::hardware_concurrency()));
  for (std::jthread& thread : threads) {
    thread = std::jthread([&] {
      for (int row = next++; row < rows; row = next++) work(row);
    });
  }
}

}  // namespace

// What stays the same for all rays of one moment, worked out once instead of for each pixel.
struct Shot::View {
  Pose camera, object, lid;
  double focalLength = 0;
  std::vector<int> boxes;  ///< those that may be in the image
};

struct Shot::Hit {
  // In lengths of the ray's direction, which RayThrough makes 1, so in scene units.
  double distance = 0;
  int solid = 0;  ///< 0 is the courtyard, 1 the moving object, the rest are boxes
  // The axis across the face that was hit, in the coordinates of the solid itself.
  int axis = 0;
  double cosine = 1;  ///< between the ray and the face's normal
  SurfacePoint point;
};

Vec3 Pose::ToWorld(Vec3 local) const { return position + right * local.x + up * local.y + back * local.z; }

// Undoes ToWorld, which holds because the axes are perpendicular and of unit length; code that
// changes a pose must keep them so.
Vec3 Pose::ToLocal(Vec3 world) const {
  const Vec3 offset = world - position;
  return {Dot(offset, right), Dot(offset, up), Dot(offset, back)};
}

Shot::Shot(const ShotOptions& options) : options_(options) {
  std::mt19937 random(options.seed);
  const auto ring = [&](int count, double inner, double outer, double size, double height) {
    for (int i = 0; i < count; ++i) {
      // Boxes get a sector of the circle each and stay in its first 60%. With 6 boxes a sector is
      // 60 degrees and the shift at most 36, so the centres of neighbours are at least 24 degrees
      // apart.
      const double angle = 2 * kPi * (i + Uniform(random, 0, 0.6)) / count, radius = Uniform(random, inner, outer);
      const Vec3 foot{radius * std::sin(angle), 0, radius * std::cos(angle)};
      const Vec3 half{size * Uniform(random, 0.5, 1), 0, size * Uniform(random, 0.5, 1)};
      // Since half has no height, the boxes stand on the ground at y = 0 and rise by 0.3 to 1
      // times the given height.
      boxes_.push_back({foot - half, foot + half + Vec3{0, height * Uniform(random, 0.3, 1), 0}});
    }
  };
  // The inner ring must come first, as the box numbers depend on it. Its corners reach at most 3.2
  // + 0.8 * sqrt(2) = 4.3 from the middle and those of the outer ring come no closer than 13 - 1.6
  // * sqrt(2) = 10.7, which leaves the band for the camera free.
  ring(kInnerBoxes, 1.5, 3.2, 0.8, 2.2);
  ring(10, 13, 15, 1.6, 7);
}

Shot::Box Shot::Courtyard() { return {kCourtyardLow, kCourtyardHigh}; }

Shot::Box Shot::Crate() { return {kCrateHalfSize * -1, kCrateHalfSize}; }

// Builds the pose in stages whose order matters: the chosen move, then a fixed downward look in
// place of its tilt and roll, then shake, then the eye's sideways offset. Fractional frames are
// allowed; Render uses them for motion blur.
Pose Shot::CameraAt(double frame) const {
  const double t = frame / kFramesPerSecond * options_.pace;
  // Back and forth along 12 m, so that a shot of any length stays inside the courtyard.
  const double rail = 6 * std::sin(0.13 * t - 0.35);
  Pose pose;
  switch (options_.move) {
    case Move::Dolly: pose = MakePose({rail, 1.8, kPathRadius}, 0.04 * rail, -0.12, 0); break;
    case Move::Orbit: {
      // The same angle serves as place on the circle and as pan, which keeps the middle of the
      // courtyard straight ahead.
      const double angle = 0.12 * t;
      pose = MakePose({kPathRadius * std::sin(angle), 2.6 + 0.3 * std::sin(0.5 * t), kPathRadius * std::cos(angle)},
                      angle, -0.2, 0);
      break;
    }
    case Move::HandHeld:
      pose = MakePose(Vec3{rail, 1.7, kPathRadius} + Vec3{Shake(t, 0), Shake(t, 1), Shake(t, 2)} * 0.04,
                      0.07 * rail + 0.014 * Shake(t, 3), -0.1 + 0.012 * Shake(t, 4), 0.012 * Shake(t, 5));
      break;
    case Move::Walk:
      // A pan near -90 degrees looks along +x, down the rail instead of across it.
      pose = MakePose({rail, 1.65 + 0.015 * std::sin(10 * t), kPathRadius + 0.03 * std::sin(5 * t)},
                      -kPi / 2 + 0.05 + 0.006 * Shake(t, 3), -0.1 + 0.005 * Shake(t, 4), 0.004 * Shake(t, 5));
      break;
    case Move::Pan: pose = MakePose({0, 1.8, kPathRadius}, 0.35 - 0.17 * t, -0.08 + 0.05 * std::sin(0.7 * t), 0); break;
    case Move::Still: pose = MakePose({0, 1.8, kPathRadius}, 0, -0.12, 0); break;
    case Move::FullOrbit: {
      // Divided by the number of frames rather than one less, so that the last frame doesn't
      // repeat the first: of 100 frames, frame 99 stands at 356.4 degrees. The pace has no effect
      // here.
      const double angle = 2 * kPi * frame / options_.frames;
      pose = MakePose({kPathRadius * std::sin(angle), 2.6 + 0.3 * std::sin(angle), kPathRadius * std::cos(angle)},
                      angle, -0.2, 0);
      break;
    }
    case Move::Drive: {
      // Along an arc between the inner boxes and the outer ring, looking where it goes.
      constexpr double kRadius = 8, kTurn = 98 * kPi / 180;
      // Runs from -49 to 49 degrees over the shot. The inner max avoids dividing by zero in a shot
      // of one frame. Taking 90 degrees off this angle for the pan points the camera along the
      // arc's tangent.
      const double angle = kTurn * (frame / std::max(options_.frames - 1.0, 1.0) - 0.5);
      pose = MakePose({kRadius * std::sin(angle), 1.4 + 0.01 * std::sin(7 * t), kRadius * std::cos(angle)},
                      angle - kPi / 2, -0.06 + 0.004 * Shake(t, 4), 0.003 * Shake(t, 5));
      break;
    }
    case Move::Sweep: {
      // Passes the inner boxes no nearer than 4.8 m and turns fast enough that the whole image moves.
      const double along = frame / std::max(options_.frames - 1.0, 1.0);
      pose = MakePose({12 * along - 6, 2 + 0.3 * std::sin(2 * kPi * along), kPathRadius}, 300 * kPi / 180 * along, -0.1,
                      0);
      break;
    }
  }
  // atan2 recovers the pan from the backward axis, so the direction of view over the ground is
  // kept while tilt and roll are replaced. lookDown is in degrees.
  if (options_.lookDown != 0)
    pose = MakePose(pose.position, std::atan2(pose.back.x, pose.back.z), -options_.lookDown * kPi / 180, 0);
  if (options_.shake != 0) {
    // Its own channels, so that the hand-held move shaken as well doesn't shake twice as hard.
    const double sway = 0.04 * options_.shake;
    pose.position = pose.position + Vec3{Shake(t, 6), Shake(t, 7), Shake(t, 8)} * sway;
    const double pan = 0.014 * options_.shake * Shake(t, 9), tilt = 0.012 * options_.shake * Shake(t, 10),
                 roll = 0.012 * options_.shake * Shake(t, 11);
    // Turns about the camera's own axes, one after the other, each using the axes as the previous
    // turn left them. Both axes perpendicular to the turning axis move together, which keeps the
    // three perpendicular.
    for (Vec3* axis : {&pose.right, &pose.up, &pose.back}) *axis = Turn(*axis, pose.up, pan);
    for (Vec3* axis : {&pose.up, &pose.back}) *axis = Turn(*axis, pose.right, tilt);
    for (Vec3* axis : {&pose.right, &pose.up}) *axis = Turn(*axis, pose.back, roll);
  }
  // Last, so that the offset follows the final right axis and two eyes differ in position but not
  // in orientation.
  pose.position = pose.ToWorld({options_.eyeOffset, 0, 0});
  return pose;
}

Pose Shot::ObjectAt(double frame) const {
  const double t = frame / kFramesPerSecond * options_.pace;
  return MakePose({1.5 * std::sin(0.5 * t - 0.9), 1.3 + 0.15 * std::sin(t), 5}, 0.5 + 0.3 * t, 0.3 * std::cos(0.6 * t),
                  0.1 * t);
}

// Swings from 0.25 rad at frame 0 to 0.6 at frame 20 and back at frame 40. It counts frames, so
// the pace doesn't change it.
double Shot::HingeAngleAt(double frame) const { return 0.25 + 0.35 * (1 - std::cos(2 * kPi * frame / 40)) / 2; }

// The lid's own coordinates have their origin on the hinge, so its pose is the object's, moved to
// the hinge point and turned about the object's back axis.
Pose Shot::LidAt(double frame) const {
  const Pose base = ObjectAt(frame);
  const double angle = HingeAngleAt(frame), c = std::cos(angle), s = std::sin(angle);
  return {base.ToWorld(kHingePoint), base.right * c + base.up * s, base.up * c - base.right * s, base.back};
}

double Shot::FovAt(int frame) const {
  // A finalFov of 0 means no zoom, and the frame count is checked because the easing divides by
  // frames - 1.
  if (options_.finalFov == 0 || options_.frames < 2) return options_.fov;
  // Starts and ends slowly: a zoom from 40 to 60 degrees over 101 frames has covered 15% at frame
  // 25, which is 42.9 degrees.
  const double eased = 0.5 - 0.5 * std::cos(kPi * frame / (options_.frames - 1));
  return options_.fov + (options_.finalFov - options_.fov) * eased;
}

double Shot::FocalLengthAt(int frame) const {
  // For a panorama this is pixels per radian of longitude. Otherwise the width spans the field of
  // view, and pi / 360 turns it into half the angle in radians: 1920 pixels at 90 degrees give
  // 960.
  return options_.panoramic ? options_.width / (2 * kPi) : options_.width / 2.0 / std::tan(FovAt(frame) * kPi / 360);
}

Shot::View Shot::ViewAt(double frame) const {
  View view{CameraAt(frame), ObjectAt(frame), LidAt(frame), FocalLengthAt(frame)};
  // Half the angle of a cone about the view axis that reaches the image's corner. RayThrough needs
  // the camera and focal length, which the line above has already filled in.
  const double cornerAngle = std::acos(-Dot(RayThrough(view, {0, 0}), view.camera.back));
  for (int i = 0; i < int(boxes_.size()); ++i) {
    const Vec3 centre = view.camera.ToLocal((boxes_[i].low + boxes_[i].high) * 0.5);
    // The angle that the sphere around the box takes up on either side of its centre. The limit of
    // 1 keeps asin defined when the camera is inside that sphere.
    const double spread = std::asin(std::min(1.0, Length(boxes_[i].high - boxes_[i].low) / 2 / Length(centre)));
    if (options_.panoramic || std::acos(-centre.z / Length(centre)) < cornerAngle + spread) view.boxes.push_back(i);
  }
  return view;
}

Vec3 Shot::RayThrough(const View& view, Pixel pixel) const {
  const double halfWidth = options_.width / 2.0, x = pixel.x - halfWidth, y = options_.height / 2.0 - pixel.y;
  Vec3 local;
  if (options_.panoramic) {
    // A full turn over the width and half a turn over the height, with the image's centre straight
    // ahead and its left and right edges straight behind.
    const double longitude = x / halfWidth * kPi, latitude = y / options_.height * kPi;
    local = {std::sin(longitude) * std::cos(latitude), std::sin(latitude), -std::cos(longitude) * std::cos(latitude)};
  } else {
    // Takes the seen position to the ideal one, with the radius measured in half widths: a
    // distortion of 0.1 moves the middle of the right edge out by 10%. Project solves the inverse,
    // so the two must change together.
    const double stretch = 1 + options_.distortion * (x * x + y * y) / (halfWidth * halfWidth);
    local = {x * stretch, y * stretch, -view.focalLength};
  }
  // Subtracting the camera's position leaves the rotation alone, which gives a unit direction in
  // the world.
  return view.camera.ToWorld(local * (1 / Length(local))) - view.camera.position;
}

Shot::Hit Shot::Trace(const View& view, Vec3 direction) const {
  const Vec3 origin = view.camera.position, inverse = Inverse(direction);
  // The camera stands inside the courtyard, so the wall it sees is where the ray leaves, and a ray
  // that meets nothing else still has a hit.
  const Crossing walls = Cross(kCourtyardLow, kCourtyardHigh, origin, inverse);
  Hit hit{walls.leave, 0, walls.leaveAxis};
  const auto nearer = [&](const Crossing& crossing, int solid) {
    // Rejects a box behind or around the camera, one the ray misses, and one hidden by a nearer
    // hit. The hit changes only when this test passes, so the order of the solids doesn't matter.
    if (crossing.enter <= 0 || crossing.enter >= std::min(crossing.leave, hit.distance)) return false;
    hit = {crossing.enter, solid, crossing.enterAxis};
    return true;
  };
  for (int i : view.boxes) nearer(Cross(boxes_[i].low, boxes_[i].high, origin, inverse), i + 2);
  hit.point = {origin + direction * hit.distance};
  if (options_.movingObject) {
    const Vec3 worldDirection = direction;
    // The ray is moved into the object's coordinates, where its box is aligned with the axes.
    // Turning doesn't change lengths, so distances there compare directly with those in the world.
    const Vec3 localOrigin = view.object.ToLocal(origin), local = view.object.ToLocal(origin + direction) - localOrigin;
    const Vec3 low = options_.hinged ? kBaseLow : kCrateHalfSize * -1,
               high = options_.hinged ? kBaseHigh : kCrateHalfSize;
    if (nearer(Cross(low, high, localOrigin, Inverse(local)), 1)) {
      // Kept in the object's coordinates, so the point stays on the same spot of the surface as
      // the object moves; Project puts it back into the world for its frame.
      hit.point = {localOrigin + local * hit.distance, true};
      direction = local;
    }
    if (options_.hinged) {
      // Starts from the saved world direction, because a hit on the base has already replaced
      // direction by the local one.
      const Vec3 lidOrigin = view.lid.ToLocal(origin), lid = view.lid.ToLocal(origin + worldDirection) - lidOrigin;
      if (nearer(Cross(kLidLow, kLidHigh, lidOrigin, Inverse(lid)), 1)) {
        hit.point = {lidOrigin + lid * hit.distance, true, 1};
        direction = lid;
      }
    }
  }
  // direction is by now in the coordinates of the solid that was hit, as is the axis. The sign
  // tells which of the two opposite faces it is, which Shade needs.
  hit.cosine = Along(direction, hit.axis);
  return hit;
}

Vec3 Shot::Shade(const View& view, Pixel pixel, int* face) const {
  const Hit hit = Trace(view, RayThrough(view, pixel));
  *face = (hit.solid + 100 * hit.point.part) * 6 + hit.axis * 2 + (hit.cosine > 0);
  // Moves faces to different parts of the texture, so that they don't show the same features. The
  // ground seen from above is face 2, which gives 634 texels for seed 0.
  const double shift = 317.0 * *face + 89.0 * (options_.seed % 1000) + 1009.0 * hit.point.part;
  // Distant surfaces have a coarser pattern, so that they too show distinct features.
  const bool ground = hit.solid == 0 && hit.axis == 1;
  const bool inner = hit.solid >= 2 && hit.solid < 2 + kInnerBoxes;
  // Scene units per texel: at 0.005 the 2048 texels repeat after about 10 units, at 0.016 after
  // about 33.
  const double texel = hit.point.onObject ? 0.005 : ground ? 0.016 : inner ? 0.009 : 0.028;
  // The width of a pixel on the surface, in texels. A slanted face stretches it in one direction,
  // and the root takes the mean of both; the 0.01 limits the growth to 10 times at grazing angles.
  // At distance 8 with a focal length of 1000, a ground seen head-on would give about 0.5.
  const double footprint = hit.distance / view.focalLength / std::sqrt(std::abs(hit.cosine) + 0.01) / texel;
  const Vec3 colour =
      TheTexture().Sample(Along(hit.point.position, (hit.axis + 1) % 3) / texel + shift,
                          Along(hit.point.position, (hit.axis + 2) % 3) / texel + 1.7 * shift, footprint);
  // Brightness by the face's axis, so that edges between faces of one box show.
  constexpr double kLight[] = {0.75, 1.08, 0.92};
  constexpr Vec3 kTints[] = {{0.78, 0.86, 1}, {1, 0.95, 0.6}, {1, 0.66, 0.52}, {0.66, 0.92, 0.7}, {1, 0.9, 0.74}};
  const Vec3 tint = (ground ? Vec3{0.8, 0.78, 0.72} : kTints[hit.solid % 5]) * kLight[hit.axis];
  return {colour.x * tint.x, colour.y * tint.y, colour.z * tint.z};
}

SurfacePoint Shot::Pick(int frame, Pixel pixel) const {
  const View view = ViewAt(frame);
  return Trace(view, RayThrough(view, pixel)).point;
}

// The inverse of RayThrough, for a point as Pick returns it. Empty when the point is behind the
// camera or outside the image, except in a panorama, which shows all directions. It doesn't look
// for anything in front of the point; Visible does.
std::optional<Pixel> Shot::Project(int frame, const SurfacePoint& point) const {
  const Pose carrier = point.part ? LidAt(frame) : ObjectAt(frame);
  const Vec3 local = CameraAt(frame).ToLocal(point.onObject ? carrier.ToWorld(point.position) : point.position);
  const double halfWidth = options_.width / 2.0, halfHeight = options_.height / 2.0;
  if (options_.panoramic) {
    return Pixel{halfWidth * (1 + std::atan2(local.x, -local.z) / kPi),
                 halfHeight - options_.height * std::asin(local.y / Length(local)) / kPi};
  }
  // The camera looks along its own -z, so such a point is beside or behind it and the division
  // below would be meaningless.
  if (local.z >= 0) return std::nullopt;
  const double scale = FocalLengthAt(frame) / -local.z, x = local.x * scale, y = local.y * scale;
  // Newton's method for the factor s that takes ideal to seen: s + c s^3 = 1.
  const double c = options_.distortion * (x * x + y * y) / (halfWidth * halfWidth);
  // Without distortion c is 0 and s stays 1. With c = 0.1 the first step gives 0.9231 and the next
  // ones settle at 0.9217.
  double s = 1;
  for (int i = 0; i < 20; ++i) s -= (s + c * s * s * s - 1) / (1 + 3 * c * s * s);
  // Written as a negation so that a NaN from a failed iteration is rejected as well.
  if (!(s > 0 && std::abs(x * s) <= halfWidth && std::abs(y * s) <= halfHeight)) return std::nullopt;
  return Pixel{halfWidth + x * s, halfHeight - y * s};
}

bool Shot::Visible(int frame, const SurfacePoint& point) const {
  const std::optional<Pixel> pixel = Project(frame, point);
  if (!pixel) return false;
  const SurfacePoint seen = Pick(frame, *pixel);
  // The flags are compared first because positions on the world, the base and the lid are in
  // different coordinates. The tolerance takes up the rounding of the way to the pixel and back.
  return seen.onObject == point.onObject && seen.part == point.part && Length(seen.position - point.position) < 1e-4;
}

std::vector<Vec3> Shot::Exposed(double frame) const {
  const View view = ViewAt(frame);
  const int width = options_.width, height = options_.height;
  std::vector<Vec3> colours(size_t(width) * height);
  std::vector<int> faces(colours.size());
  // This pass must be complete before the next, which compares the faces of neighbouring rows.
  ForEachRow(height, [&](int y) {
    for (int x = 0; x < width; ++x) colours[y * width + x] = Shade(view, {x + 0.5, y + 0.5}, &faces[y * width + x]);
  });

  // The texture is filtered already; only the edges between faces need more samples.
  const auto smoothed = [&](int x, int y) {
    const int* face = &faces[y * width + x];
    // The border tests come before the reads, so no neighbour outside the image is touched.
    if ((x == 0 || face[-1] == *face) && (x == width - 1 || face[1] == *face) && (y == 0 || face[-width] == *face) &&
        (y == height - 1 || face[width] == *face)) {
      return colours[y * width + x];
    }
    Vec3 sum;
    int ignored = 0;
    // As 5 and 13 share no factor, i * 5 % 13 takes each value from 0 to 12 once (0, 5, 10, 2,
    // ...), so every one of 13 columns and 13 rows of the pixel holds one sample. Their faces go
    // to a local variable, since other threads are reading the shared ones.
    for (int i = 0; i < 13; ++i) sum = sum + Shade(view, {x + (i + 0.5) / 13, y + (i * 5 % 13 + 0.5) / 13}, &ignored);
    return sum * (1.0 / 13);
  };

  std::vector<Vec3> light(colours.size());
  ForEachRow(height, [&](int y) {
    for (int x = 0; x < width; ++x) light[y * width + x] = smoothed(x, y);
  });
  return light;
}

std::vector<uint8_t> Shot::Render(int frame) const {
  const int width = options_.width, height = options_.height;
  // The frame's own moment, which is also the middle one of the shutter's samples; the loop below
  // skips it rather than render it twice.
  std::vector<Vec3> light = Exposed(frame);
  if (options_.shutter > 0) {
    for (int i = 0; i < kShutterSamples; ++i) {
      if (i == kShutterSamples / 2) continue;
      // Moments lie evenly about the frame: a shutter of 0.5 gives offsets from -0.22 to 0.22
      // frames. They are averaged before noise and rounding, so blur doesn't soften the noise.
      const std::vector<Vec3> moment = Exposed(frame + options_.shutter * ((i + 0.5) / kShutterSamples - 0.5));
      for (size_t p = 0; p < light.size(); ++p) light[p] = light[p] + moment[p];
    }
    for (Vec3& colour : light) colour = colour * (1.0 / kShutterSamples);
  }

  std::vector<uint8_t> image(light.size() * 3);
  ForEachRow(height, [&](int y) {
    // Seeded by row, so the noise doesn't depend on which thread takes the row. Frames and the
    // offset eye get seeds of their own.
    std::mt19937 random(options_.seed * 1000003 + frame * 10007 + y + (options_.eyeOffset > 0) * 5003);
    for (int x = 0; x < width; ++x) {
      const Vec3 colour = light[y * width + x];
      for (int c = 0; c < 3; ++c) {
        // The sum of four random bytes is nearly normal, with this mean and standard deviation.
        const uint32_t bits = random();
        const double normal = ((bits & 255) + (bits >> 8 & 255) + (bits >> 16 & 255) + (bits >> 24) - 510.0) / 147.8;
        // Adding 0.5 rounds to the nearest level. The clamp must come before the conversion, as
        // converting a double outside the byte's range is undefined; bright tints and noise can
        // both exceed it.
        image[(size_t(y) * width + x) * 3 + c] =
            uint8_t(std::clamp(options_.exposure * Along(colour, c) + options_.noise * normal + 0.5, 0.0, 255.0));
      }
    }
  });
  return image;
}

// Takes one ray through each pixel's centre at the frame's own moment, so edges are hard and carry
// no motion blur. The lid counts as the object. Without a moving object the matte is all 0 and no
// ray is traced.
std::vector<uint8_t> Shot::Matte(int frame) const {
  const View view = ViewAt(frame);
  const int width = options_.width;
  std::vector<uint8_t> matte(size_t(width) * options_.height);
  if (!options_.movingObject) return matte;
  ForEachRow(options_.height, [&](int y) {
    for (int x = 0; x < width; ++x)
      matte[size_t(y) * width + x] = Trace(view, RayThrough(view, {x + 0.5, y + 0.5})).point.onObject ? 255 : 0;
  });
  return matte;
}

}  // namespace synth

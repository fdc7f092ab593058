// Renders footage of a textured courtyard through a known camera, so that tracks and solves can be compared with the
// truth. It shares no code with src/: a mistake there can't cancel out here.
//
// The world is right-handed, Y up, in metres. Pixel coordinates run from the image's top-left corner, so the centre of
// the first pixel is (0.5, 0.5).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace synth {

struct Vec3 {
  double x = 0, y = 0, z = 0;
};

struct Pixel {
  double x = 0, y = 0;
};

/// A place and three axes in the world. A camera looks along -back.
struct Pose {
  Vec3 position, right{1, 0, 0}, up{0, 1, 0}, back{0, 0, 1};

  Vec3 ToWorld(Vec3 local) const;
  Vec3 ToLocal(Vec3 world) const;
};

enum class Move {
  Dolly,     ///< sideways on a straight rail
  Orbit,     ///< around the middle of the courtyard
  HandHeld,  ///< drifting sideways, with shake
  Walk,      ///< forward, with a bob
  Pan,       ///< turning on the spot
  Still,
  FullOrbit,  ///< once all the way round the middle of the courtyard over the shot, whatever its length
  Drive,      ///< forward at a car's pace through a 98-degree turn over the shot
  Sweep,      ///< 12 m sideways while turning 300 degrees over the shot, as fast as a drone
};

struct ShotOptions {
  int width = 640, height = 360, frames = 60;
  Move move = Move::Dolly;
  double pace = 1;            ///< 1 is a natural speed at 24 frames a second
  double fov = 60;            ///< horizontal, in degrees
  double finalFov = 0;        ///< when not 0, the lens zooms to this by the last frame
  double distortion = 0;      ///< k in ideal = seen * (1 + k r^2), r = 1 at the side edges; barrel is positive
  double noise = 1;           ///< standard deviation, in 8-bit levels
  double eyeOffset = 0;       ///< moves the camera to its right, for the eyes of a stereo pair
  bool movingObject = false;  ///< a tumbling crate crosses the view and hides what is behind it
  /// With movingObject: the crate is two boxes joined by a hinge, the lid opening and closing on the base.
  bool hinged = false;
  bool panoramic = false;  ///< 360-degree latitude-longitude images
  unsigned seed = 1;       ///< chooses the courtyard
  double exposure = 1;     ///< scales the light; 0 with no noise gives black frames
  /// Hand-held shake added to the move: 1 sways the camera by about 4 cm and turns it by about 0.7 degrees, as the
  /// hand-held move does.
  double shake = 0;
  /// The share of a frame's time that the shutter stays open, centred on the frame: motion blur. 0 is sharp.
  double shutter = 0;
  /// When not 0, the camera looks this many degrees below the horizon, in place of the move's own tilt and roll: at
  /// 60 it sees little but the ground.
  double lookDown = 0;
  int crf = 18;  ///< the movie encoder's constant rate factor: higher compresses harder
};

/// A spot on a surface: in the world, or in the moving object's own frame.
struct SurfacePoint {
  Vec3 position;
  bool onObject = false;
  /// Of a hinged object: 0 the base, 1 the lid, whose own frame `position` is then in.
  int part = 0;
};

/// The boxes of a hinged object, each in its own frame: the base in the object's, the lid in the hinge's. The hinge
/// runs along z through kHingePoint of the base; the lid turns about it, x toward y, by the hinge angle.
inline constexpr Vec3 kBaseLow{-0.5, -0.3, -0.3}, kBaseHigh{-0.02, 0.3, 0.3};
inline constexpr Vec3 kLidLow{0.02, -0.6, -0.3}, kLidHigh{0.5, 0, 0.3};
inline constexpr Vec3 kHingePoint{0, 0.3, 0};

class Shot {
 public:
  /// A solid box of the courtyard, aligned with the axes.
  struct Box {
    Vec3 low, high;
  };

  explicit Shot(const ShotOptions& options);

  /// The inner ring first, nearest the middle.
  const std::vector<Box>& Boxes() const { return boxes_; }
  /// The walls, ground and sky that enclose everything, seen from inside.
  static Box Courtyard();
  /// The tumbling crate in the moving object's own frame, centred on its origin.
  static Box Crate();

  const ShotOptions& Options() const { return options_; }
  /// A frame between two whole ones is a moment between them, as a shutter open for a while sees it.
  Pose CameraAt(double frame) const;
  Pose ObjectAt(double frame) const;
  /// Of a hinged object: radians, and the lid's frame in the world.
  double HingeAngleAt(double frame) const;
  Pose LidAt(double frame) const;
  double FovAt(int frame) const;
  /// In pixels.
  double FocalLengthAt(int frame) const;

  /// The spot seen at a pixel.
  SurfacePoint Pick(int frame, Pixel pixel) const;
  /// Where a spot falls in the image, hidden or not; nothing when it is behind the camera or outside the image.
  std::optional<Pixel> Project(int frame, const SurfacePoint& point) const;
  /// Whether a spot is in the image with nothing in front of it.
  bool Visible(int frame, const SurfacePoint& point) const;

  /// 8-bit RGB rows, top first.
  std::vector<uint8_t> Render(int frame) const;
  /// The moving object's matte, as an artist would pull it: 8-bit rows, top first, 255 where the object is the
  /// nearest surface at a pixel's centre and 0 elsewhere (all 0 without a moving object).
  std::vector<uint8_t> Matte(int frame) const;

  /// Writes frame.0000.png and so on into an existing folder and returns the first one's path. Throws on failure.
  std::string WriteSequence(const std::string& folder) const;
  /// Writes 24 fps H.264 through the ffmpeg program. Throws on failure.
  void WriteMovie(const std::string& path) const;
  /// Writes "frame x y z" for the camera on each frame. Throws on failure.
  void WritePath(const std::string& path) const;
  /// Writes matte.0000.png and so on, grey, into an existing folder and returns the first one's path. Throws on
  /// failure.
  std::string WriteMattes(const std::string& folder) const;
  /// Writes "frame x y z ax ay az bx by bz cx cy cz" on each frame: the moving object's origin and its right, up and
  /// back axes in the camera's frame (x right, y up, z back, in metres). Throws on failure.
  void WriteObjectPath(const std::string& path) const;

 private:
  struct View;
  struct Hit;

  View ViewAt(double frame) const;
  Vec3 RayThrough(const View& view, Pixel pixel) const;
  Hit Trace(const View& view, Vec3 direction) const;
  Vec3 Shade(const View& view, Pixel pixel, int* face) const;
  /// The light reaching each pixel, without noise.
  std::vector<Vec3> Exposed(double frame) const;

  ShotOptions options_;
  std::vector<Box> boxes_;
};

}  // namespace synth

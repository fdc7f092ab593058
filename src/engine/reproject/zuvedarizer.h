// One output frame of a ZuveDariz: every pixel of the viewing camera is a ray, which meets the scene's meshes; the
// point it meets is carried into the source camera and the source frame is sampled there. Alpha is 255 where the
// source was seen and 0 where nothing was hit or a restriction applied.
//
// Image coordinates run from -1 to 1 across the image, y down; camera space looks along -z with y up.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/image/img_buffer.h"
#include "core/image/resample_kernels.h"
#include "core/math/transform.h"
#include "engine/lens/solver_lens.h"
#include "engine/reproject/reproject_cache.h"
#include "engine/reproject/zuvedariz_params.h"

class MrvI;
namespace scene {
class Spline;
}

/// The spline layers of one object's shot that apply at one frame; a garbage list takes those without an object.
class RotoLayerList {
 public:
  RotoLayerList();
  ~RotoLayerList();
  void Build(const MrvI& scene, int object, int frame, bool garbage);
  void Free();
  bool Empty() const { return layers_.empty(); }
  /// At image coordinates; layers are tried from the last to the first.
  bool AnyInside(const MvPoint& point) const;

 private:
  double aspect_ = 1;
  std::vector<std::unique_ptr<scene::Spline>> layers_;
};

/// The view frame's background, for output over a background; null for none.
using BackgroundSource = std::function<ImgPtr(int viewFrame)>;

class ZuveDarizer {
 public:
  ZuveDarizer() = default;
  /// Set up at once.
  ZuveDarizer(MrvI& scene, const ZuveDarizParams& params, int sourceFrame, int viewFrame,
              const BackgroundSource& background = {});
  ZuveDarizer(const ZuveDarizer&) = delete;
  ~ZuveDarizer();

  /// Everything one frame needs. Never fails: problems go to Messages(), and the render goes on with a fallback.
  void Setup(MrvI& scene, const ZuveDarizParams& params, int sourceFrame, int viewFrame,
             const BackgroundSource& background = {});
  /// Lets go of the images, lenses, spline lists, caches, edge pixels and messages.
  void Free();

  /// Renders, antialiases, adjusts the matte and composites, and hands over the image.
  ImgPtr Render();
  const std::string& Messages() const { return messages_; }

  struct Shaded {
    float r = 0, g = 0, b = 0, alpha = 0;  ///< colour in the image's scale, alpha 0..255
  };
  /// At output pixel coordinates, pixel centres at +0.5.
  Shaded ShadePixel(double x, double y) const;

  // The source frame's filters, at source pixel positions (pixel centres at integers). A tap outside the image reads
  // the nearest edge pixel; a position whose taps along either axis all lie outside is transparent.
  Shaded SampleBilinear(double px, double py) const;
  Shaded SampleLanczos2(double px, double py) const;
  Shaded SampleLanczos3(double px, double py) const;
  Shaded SampleMitchell2(double px, double py) const;

 private:
  friend class ZuveDarizerTiles;
  friend class ZuveDarizerAATask;

  struct Camera {
    int object = -1, camera = -1, shot = -1, frame = 0;
    bool panoramic = false;
    double aspect = 1, focal = 1;
    SolverLens lens;
    bool distorted = false;
    Transform worldFromCamera, cameraFromWorld;
  };
  void SetUpCamera(Camera& camera, int64_t id, int frame, const char* missing);
  void RenderTile(int tile);
  void FindEdgePixels();
  void AntialiasPixel(int x, int y);
  void AdjustMatte();
  void CompositeBackground();
  Shaded SampleTable(ResampleKernel kernel, double px, double py) const;
  /// The colour and alpha of a source pixel, the nearest edge pixel for one outside.
  float ReadSource(int x, int y, float rgb[3]) const;
  void WritePixel(int x, int y, const Shaded& shaded);

  MrvI* scene_ = nullptr;
  ZuveDarizParams params_;
  BackgroundSource background_;
  std::string messages_;
  Camera source_, view_;
  int width_ = 0, height_ = 0;
  bool textureMap_ = false, uvMap_ = false, overBackground_ = false;
  float illumination_ = 1;
  ImgPtr sourceImage_, output_;
  bool sourceHasAlpha_ = false;
  std::unique_ptr<RotoLayerList> sourceSplines_, viewSplines_, sourceGarbage_, viewGarbage_;
  std::unique_ptr<ZuveDarizCache> removal_, main_;
  std::vector<std::pair<int, int>> edges_;
};

// The GPU toolbox for masks (one byte a pixel, 0 outside and 255 inside, placed in image coordinates by a window):
// making, copying, filling, combining and inverting them, growing and shrinking, the bounding box of their set
// pixels, warps from one camera into another, transfers between the device, host images and matte textures, and
// the rendering of matte layers into masks with their foreground mattes taken out. Every operation but `warp`
// finishes the context's queue before it returns.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "kyrrel/camera/camera.h"
#include "tevra/base/kyr_image_ptr.h"
#include "tevra/opencl/buffer_utils.h"
#include "tevra/opencl/image2d.h"
#include "tevra/opencl/matte_keys.h"
#include "tevra/opencl/program.h"
#include "tevra/opencl/utils_base.h"

namespace GPU {

class IMatteUtils;

/// The masks rendered for one matte provider, by key, with the digest of what shaped each.
class MatteCache {
 public:
  virtual ~MatteCache() = default;
  virtual void store(const ZT::GarbageMatteKey& key, const IMaskPtr& mask, const Dlm::HashSHA1& digest);
  /// True when the key is held; `mask` then receives its mask.
  virtual bool fetch(const ZT::GarbageMatteKey& key, IMaskPtr& mask);
  /// The digest stored with the key, when there is one.
  std::optional<Dlm::HashSHA1> digest(const ZT::GarbageMatteKey& key) const;
  bool contains(const ZT::GarbageMatteKey& key) const;

 private:
  mutable std::recursive_mutex mutex_;
  std::map<ZT::GarbageMatteKey, IMaskPtr> masks_;
  std::map<ZT::GarbageMatteKey, Dlm::HashSHA1> digests_;
};

/// The matte caches of a tracking session, one for each provider.
class IMatteCaches {
 public:
  virtual ~IMatteCaches() = default;
  /// Null when the provider has no cache.
  virtual MatteCache* cacheFor(const ZT::MatteProvider& provider) = 0;
};
using IMatteCachesPtr = std::shared_ptr<IMatteCaches>;

/// Draws matte layers; the host application implements it.
class IMatteRenderer {
 public:
  virtual ~IMatteRenderer() = default;
  /// A texture or host image of the matte inside the window, or null.
  virtual std::shared_ptr<ZT::RenderedMatte> render(const ZT::MatteProvider& provider, const Prm::Context& context,
                                                    bool rendererFlag, int options, const Kyr_ImageWindow& window,
                                                    IMatteUtils& matteUtils, const IMatteCachesPtr& caches,
                                                    ZT::TrackCache* trackCache, bool binary) = 0;
  /// The matte drawn straight into a device mask, or null.
  virtual IMaskPtr renderMask(const ZT::MatteProvider& provider, const Prm::Context& context, bool rendererFlag,
                              const Kyr_ImageWindow& window, IMatteUtils& matteUtils, const IMatteCachesPtr& caches,
                              ZT::TrackCache* trackCache) = 0;
};

class IMatteUtils {
 public:
  virtual ~IMatteUtils() = default;
  /// A grey 8-bit host image of a device mask; empty for a mask in host memory.
  virtual Dlm::KyrImagePtr download(const IMask& mask) = 0;
  /// A new mask of the texture inside the window (default: the texture's size at the origin).
  virtual IMaskPtr uploadTexture(const std::shared_ptr<ZT::Texture>& texture,
                                 const std::optional<Kyr_ImageWindow>& window = {}) = 0;
  /// A new mask of a packed grey 8-bit image (default window: the image's size at the origin).
  virtual IMaskPtr upload(const Kyr_Image& image, const std::optional<Kyr_ImageWindow>& window = {}) = 0;
  /// a = a - b, not below 0, where b covers a.
  virtual void subtract(IMask& a, const IMask& b) = 0;
  /// a = max(a, b) where b covers a.
  virtual void logicalOR(IMask& a, const IMask& b) = 0;
  /// a = min(a, b) where b covers a, 0 elsewhere.
  virtual void logicalAND(IMask& a, const IMask& b) = 0;
  virtual void logicalNOT(IMask& mask) = 0;
  /// Grows (steps > 0) or shrinks (steps < 0) by one pixel a step: a max or min over a (2|steps| + 1) box.
  virtual void dilate(IMask& mask, int steps) = 0;
  /// The source's pixels where its window overlaps the destination's; the destination takes the source's count.
  virtual void copy(const IMask& source, IMask& destination) = 0;
  virtual IMaskPtr clone(const IMask& mask) = 0;
  virtual void clear(IMask& mask) = 0;
  virtual void fill(IMask& mask, uint8_t value) = 0;
  virtual IMaskPtr createMask(std::array<int32_t, 2> size) = 0;
  virtual IMaskPtr createMask(const Kyr_ImageWindow& window) = 0;
  /// A mask over the buffer's memory, window (0, 0, columns, rows).
  virtual IMaskPtr createMask(const CLBuffer2D& buffer) = 0;
  virtual uint64_t countNonZero(const IMask& mask) = 0;
  /// The bounding box of the set pixels, in image coordinates; test `countNonZero` first.
  virtual Kyr_ImageWindow activeSubwindow(const IMask& mask) = 0;
  virtual bool isValid(const IMaskPtr& mask) const = 0;
  /// The matte of a provider at a context inside the window, cached by key and digest; with
  /// `subtractForeground` its foreground mattes are taken out. Null when nothing was rendered.
  virtual IMaskPtr renderBinaryMatte(const ZT::MatteProvider& provider, const Prm::Context& context,
                                     bool subtractForeground, bool rendererFlag, const Kyr_ImageWindow& window,
                                     IMatteRenderer& renderer, IMatteCachesPtr caches, ZT::TrackCache* trackCache,
                                     bool variantFlag) = 0;
  /// Takes every active foreground matte of the provider out of the mask.
  virtual void subtractFGMattes(const ZT::MatteProvider& provider, IMask& mask, const Prm::Context& context,
                                bool rendererFlag, const Kyr_ImageWindow& window, IMatteRenderer& renderer,
                                IMatteCachesPtr caches, ZT::TrackCache* trackCache) = 0;
  virtual IMaskPtr toHostMask(const IMask& mask) = 0;
  virtual IMaskPtr toDeviceMask(const IMask& hostMask) = 0;
  /// The undistorted source receives the camera's distortion.
  virtual void distort(const IMask& source, const Kyr_Camera& camera, IMask& destination) = 0;
  virtual void undistort(const IMask& source, const Kyr_Camera& camera, IMask& destination) = 0;
  /// Each destination pixel is back-projected through its camera, carried by the homography when given and
  /// projected through the source camera; the nearest source pixel, or 0 outside the source window. The queue
  /// is not finished.
  virtual void warp(const IMask& source, const Kyr_Camera& sourceCamera, IMask& destination,
                    const Kyr_Camera& destinationCamera, const Kyr_Matrix33_f* homography) = 0;
};
using IMatteUtilsPtr = std::shared_ptr<IMatteUtils>;

/// The operations that are compositions of others.
class MatteUtilsBase : public IMatteUtils {
 public:
  IMaskPtr clone(const IMask& mask) override;
  void clear(IMask& mask) override;
  void subtractFGMattes(const ZT::MatteProvider& provider, IMask& mask, const Prm::Context& context, bool rendererFlag,
                        const Kyr_ImageWindow& window, IMatteRenderer& renderer, IMatteCachesPtr caches,
                        ZT::TrackCache* trackCache) override;
  void distort(const IMask& source, const Kyr_Camera& camera, IMask& destination) override;
  void undistort(const IMask& source, const Kyr_Camera& camera, IMask& destination) override;
};

/// OpenGL internal formats a shared matte texture may have.
inline constexpr uint32_t kGLIntensity8 = 0x804B;
inline constexpr uint32_t kGLRgba8 = 0x8058;

/// Copies a texture into a device mask through OpenCL-OpenGL sharing: an intensity texture byte for byte, an RGBA
/// one by its red bytes. Throws GPU::CLException, "Unsupported texture format" for any other format.
void GLTex2CLBuf(const CLProgramPtr& program, const GPUContextPtr& context, IMask& mask, const ZT::Texture& texture);
/// Copies a texture into a device mask through a host image; never past the image or the mask.
void GL2CLImageThroughHost(const GPUContextPtr& context, MaskCL& mask, const ZT::Texture& texture);

class MatteUtils final : public MatteUtilsBase, public UtilsBase {
 public:
  /// Builds "MatteUtils.cl" from `sourceFolder`; failures propagate. `processors` is kept for the host's count.
  MatteUtils(GPUContextPtr context, const std::string& sourceFolder, IBufferUtilsPtr bufferUtils, int processors);

  Dlm::KyrImagePtr download(const IMask& mask) override;
  IMaskPtr uploadTexture(const std::shared_ptr<ZT::Texture>& texture,
                         const std::optional<Kyr_ImageWindow>& window = {}) override;
  IMaskPtr upload(const Kyr_Image& image, const std::optional<Kyr_ImageWindow>& window = {}) override;
  void subtract(IMask& a, const IMask& b) override;
  void logicalOR(IMask& a, const IMask& b) override;
  void logicalAND(IMask& a, const IMask& b) override;
  void logicalNOT(IMask& mask) override;
  void dilate(IMask& mask, int steps) override;
  void copy(const IMask& source, IMask& destination) override;
  void fill(IMask& mask, uint8_t value) override;
  IMaskPtr createMask(std::array<int32_t, 2> size) override;
  IMaskPtr createMask(const Kyr_ImageWindow& window) override;
  IMaskPtr createMask(const CLBuffer2D& buffer) override;
  uint64_t countNonZero(const IMask& mask) override;
  Kyr_ImageWindow activeSubwindow(const IMask& mask) override;
  bool isValid(const IMaskPtr& mask) const override;
  IMaskPtr renderBinaryMatte(const ZT::MatteProvider& provider, const Prm::Context& context, bool subtractForeground,
                             bool rendererFlag, const Kyr_ImageWindow& window, IMatteRenderer& renderer,
                             IMatteCachesPtr caches, ZT::TrackCache* trackCache, bool variantFlag) override;
  IMaskPtr toHostMask(const IMask& mask) override;
  IMaskPtr toDeviceMask(const IMask& hostMask) override;
  void warp(const IMask& source, const Kyr_Camera& sourceCamera, IMask& destination,
            const Kyr_Camera& destinationCamera, const Kyr_Matrix33_f* homography) override;

  /// Whether textures are read through OpenCL-OpenGL sharing: a sharing context on a device that is not the
  /// processor, with "/GLCLInteropEnabled" on.
  bool sharesTextures() const;
  /// Copies the texture into the mask on the chosen path. When the sharing path fails, the host path runs; once
  /// it has succeeded, "/GLCLInteropEnabled" is turned off for this run and later ones and a warning is logged.
  void importTexture(IMask& mask, const ZT::Texture& texture, bool throughSharing);

 private:
  void logicalOp(IMask& a, const IMask& b, CL_Logical_Operation op);
  /// Runs `work`, asking the context's memory releaser for `bytes` and then for all when it runs out of memory.
  void withMemoryRetry(uint64_t bytes, const std::function<void()>& work);

  CLProgramPtr program_;
  IBufferUtilsPtr bufferUtils_;
  IImage2DArrayPtr stMapsPlaceholder;
  int processors_;
};

}  // namespace GPU

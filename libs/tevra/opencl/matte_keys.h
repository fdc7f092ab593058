// Support records of the GPU matte path: the ordered key under which rendered garbage mattes are cached, the
// rendered-matte record that produces its host image on first request, the name a matte is dumped under, the
// image record paired with a digest of its pixels for uploads, and the frame-number conversions.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tevra/base/hash.h"
#include "tevra/base/kyr_image_ptr.h"

namespace Prm {

/// The tracking context as the matte path reads it: the frame time, the 32-bit field after it and the proxy scale.
struct Context {
  double time = 0.0;
  int32_t value = 0;
  int32_t proxyScale = 0;
};

}  // namespace Prm

namespace ZT {

class TrackCache;

/// A matte texture of the host's drawing layer. Only the operations the matte path calls are declared.
class Texture {
 public:
  virtual ~Texture() = default;
  /// The texture's name in the drawing layer.
  virtual uint32_t textureName() const = 0;
  /// Reads the pixels into a grey 8-bit host image of the texture's size; `mode` 1 asks for one byte a pixel.
  virtual bool read(Kyr_Image& image, int mode) const = 0;
  /// Width, height.
  virtual std::array<int32_t, 2> size() const = 0;
  virtual uint32_t internalFormat() const = 0;
};

/// A source of mattes. Only the operations the matte path calls are declared; the host application implements them.
class MatteProvider {
 public:
  virtual ~MatteProvider() = default;
  /// The provider's value for a proxy scale, part of the cache key.
  virtual uint64_t proxyScaleValue(int32_t proxyScale, const Prm::Context& context) const = 0;
  /// The matte's name, used in dump names.
  virtual std::string name() const = 0;
  /// Whether the matte takes part at this context.
  virtual bool isActive(const Prm::Context& context) const = 0;
  /// Adds everything that shapes the rendered matte to a digest; `options` 31 asks for all of it.
  virtual void addToDigest(Dlm::HashSHA1& digest, const Prm::Context& context, int options,
                           TrackCache* trackCache) const = 0;
  /// Calls `visit` for each foreground matte of this one, in order, until it returns true.
  virtual void forEachForeground(const std::function<bool(const MatteProvider&)>& visit) const = 0;
  /// Whether the renderer draws this matte straight into a device mask.
  virtual bool rendersAsMask() const = 0;
};

struct GarbageMatteKey {
  /// Reads the context and asks the provider for its value; throws `ZT_OperationFailed` for proxy scale 3.
  GarbageMatteKey(const MatteProvider& provider, const Prm::Context& context, int32_t layer, int32_t mode);

  /// Orders by layer, time, context value, proxy scale, the provider value's low then high half, and the mode's
  /// bits 0 and 2 (bit 1 takes no part).
  bool operator<(const GarbageMatteKey& other) const;

  double time;
  int32_t contextValue;
  int32_t proxyScale;
  int32_t layer;
  uint64_t providerValue;
  int32_t mode;
};

/// What a matte renderer gives back: a host image, produced on first request by the generator when there is one.
class RenderedMatte {
 public:
  using Generator = std::function<Dlm::KyrImagePtr()>;

  RenderedMatte() = default;
  explicit RenderedMatte(Generator generator) : generator_(std::move(generator)) {}
  explicit RenderedMatte(std::shared_ptr<Texture> texture) : texture_(std::move(texture)) {}

  const std::shared_ptr<Texture>& texture() const { return texture_; }

  /// The stored image; when it is empty and a generator is set, the generator's result, produced once and kept.
  Dlm::KyrImagePtr hostImage();

 private:
  Dlm::KyrImagePtr hostImage_;
  Generator generator_;
  std::shared_ptr<Texture> texture_;
};

/// "label - Matte 'name', F time", the time in shortest floating-point form.
std::string matteDumpName(const char* label, const MatteProvider& provider, const Prm::Context& context);

}  // namespace ZT

namespace GPU {

/// An image with a digest of what it holds: its size, format, pixel type and the pixels of its rows (not their
/// padding). Two records of the same pixels share a digest; a record refilled with other pixels gets another.
struct HashedImage {
  HashedImage() = default;
  explicit HashedImage(const Dlm::KyrImagePtr& image);
  void set(const Dlm::KyrImagePtr& image, const Dlm::HashSHA1& hash);

  Dlm::HashSHA1 hash;
  Dlm::KyrImagePtr image;
};

/// The value itself below 2147483647, otherwise -1.
int frameIndexFromUnsigned(uint32_t frame);
/// -1 for 2147483647, otherwise the value itself.
int frameIndexFromInt(int frame);

}  // namespace GPU

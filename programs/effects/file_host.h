// A host for the effects outside any compositing program: it lends images as worlds, keeps the parameters, runs the
// commands in the order a host sends them and samples with a bilinear filter of its own. The command-line program
// runs it on image files; tests run it on images made in memory.
#pragma once

#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "programs/effects/effect_host.h"
#include "programs/effects/registration.h"

namespace fx {

struct HostImage {
  int width = 0, height = 0;
  PF_PixelFormat format = PF_PixelFormat::ARGB128;
  std::vector<uint8_t> pixels;  // A, R, G, B a pixel, rows top to bottom

  HostImage() = default;
  HostImage(int width, int height, PF_PixelFormat format);
  int RowBytes() const { return width * PixelBytesOf(format); }
  uint8_t* Pixel(int x, int y) {
    return pixels.data() + size_t(y) * size_t(RowBytes()) + size_t(x) * size_t(PixelBytesOf(format));
  }
  const uint8_t* Pixel(int x, int y) const {
    return pixels.data() + size_t(y) * size_t(RowBytes()) + size_t(x) * size_t(PixelBytesOf(format));
  }
  /// Channel 0 alpha, 1 red, 2 green, 3 blue, as stored.
  float Channel(int x, int y, int channel) const;
  void SetChannel(int x, int y, int channel, float value);
};

/// Values for the effect's parameters by index: a popup's item, a slider's value, a point's x and y in pixels.
struct ParamValue {
  double value = 0, y = 0;
};

struct EffectJob {
  EffectKind kind = EffectKind::Lens;
  HostImage layer;  // the layer the effect is applied to
  HostImage other;  // the mapper's "Image to map"
  std::map<int, ParamValue> values;
  int threads = 4;
  /// Suites this host does not offer, by name, as an older or stripped-down host would lack them.
  std::set<std::string> missingSuites;
  /// What the host answers when an effect asks for a world's pixels, as a host short of memory would refuse them.
  PF_Err pixelDataError = PF_Err_NONE;
};

/// The rendered layer, or what the effect or the host said went wrong; a suite left acquired is an error too. The
/// effect's registration is read first, as a host reads it: one that is not an effect, or whose global setup reports
/// another version or other flags than it declares, is refused.
std::variant<HostImage, std::string> RunEffect(const EffectJob& job);

/// Whether a registration declares an effect ("" when it does, else what is wrong), and whether the words global
/// setup reported agree with the ones it declares.
std::string RegistrationProblem(const std::vector<RegistrationProperty>& registration);
std::string RegistrationDisagreement(const std::vector<RegistrationProperty>& registration, const PF_OutData& out);

EntryPoint EntryPointOf(EffectKind kind);

/// What the effect writes for its About box, as the host asks when the user opens it: its name and version, two
/// carriage returns and its description; or what went wrong.
std::variant<std::string, std::string> AboutText(EffectKind kind);

/// Portable float maps (.pfm) and pixel maps (.ppm, 8 or 16 bits), as this host reads and writes them.
std::variant<HostImage, std::string> ReadImageFile(const std::string& path, PF_PixelFormat format);
std::string WriteImageFile(const std::string& path, const HostImage& image);

}  // namespace fx

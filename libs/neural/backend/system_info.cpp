// The operating-system version and the compute device's description, from the system and from small shell commands.
#include "neural/backend/backend.h"

#include <sys/utsname.h>

#include <array>
#include <cstdio>
#include <fstream>

namespace neural::backend {

std::string execCommand(const std::string& command) {
  FILE* output = popen(command.c_str(), "r");
  if (!output) return {};
  std::string text;
  std::array<char, 256> piece{};
  while (std::fgets(piece.data(), int(piece.size()), output)) text += piece.data();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  pclose(output);
  return text;
}

std::string describeDevice(const std::string& brand, const std::string& graphics, bool neuralEngine) {
  if (brand.find("Apple") != std::string::npos) return neuralEngine ? brand + " + (Apple Neural Engine)" : brand;
  const std::string name = !graphics.empty() ? graphics : !brand.empty() ? brand : "CPU";
  return neuralEngine ? name + " (ANE)" : name;
}

namespace CoreML {

namespace {

/// The processor's brand text, as the system lists it.
std::string ProcessorBrand() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    const size_t colon = line.find(':');
    if (!line.starts_with("model name") || colon == std::string::npos) continue;
    const size_t first = line.find_first_not_of(" \t", colon + 1);
    std::string brand = first == std::string::npos ? std::string() : line.substr(first);
    while (!brand.empty() && (brand.back() == ' ' || brand.back() == '\t' || brand.back() == '\r')) brand.pop_back();
    return brand;
  }
  return {};
}

/// The model name of the first display controller on the bus; empty when none is listed or the lister is missing.
std::string GraphicsChip() {
  return execCommand(
      "lspci 2>/dev/null | grep -m1 -E 'VGA compatible controller|3D controller|Display controller' | "
      "sed 's/.*controller: //'");
}

// No Neural Engine can be asked for on this platform: the device lookup that finds one is the Apple framework's.
constexpr bool kNeuralEngine = false;

}  // namespace

std::string getOsxVersion() {
  static constexpr const char* kOverride = "QLN_ML_OVERRIDE_OSX_VERSION";
  // The override is read on every call, so that it can change between them; an empty one is taken as it is.
  if (const char* override = std::getenv(kOverride)) {
    g_logWarning(std::string("Detected OSX version overridden with ") + kOverride +
                 " environment variable: " + override);
    return override;
  }
  // The system's own version as major.minor[.patch]: the kernel release's leading numbers here.
  static const std::string detected = [] {
    int major = 0, minor = 0, patch = 0;
    struct utsname names {};
    if (uname(&names) == 0) std::sscanf(names.release, "%d.%d.%d", &major, &minor, &patch);
    std::string text = std::to_string(major) + "." + std::to_string(minor);
    if (patch != 0) text += "." + std::to_string(patch);
    return text;
  }();
  return detected;
}

std::string getDeviceInfo() {
  const std::string brand = ProcessorBrand();
  return describeDevice(brand, brand.find("Apple") != std::string::npos ? std::string() : GraphicsChip(),
                        kNeuralEngine);
}

}  // namespace CoreML

}  // namespace neural::backend

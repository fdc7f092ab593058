/*
 * Answers for the three camera formats by parsing their settings, probing for the vendor's kit and
 * refusing each request with a reason. One template does the work, and the factories at the end
 * give it a settings type, its parser, the kit and whether stills are taken. Problems with the
 * file itself are reported ahead of the kit's.
 */
#include "programs/framehost/vendor_decoders.h"

#include <cstdio>
#include <fstream>

#include "programs/framehost/arri_still.h"
#include "programs/framehost/server.h"
#include "programs/framehost/vendor_kit.h"

// The scan stops at the first field that doesn't match, and the rest keep their values: "1,2" sets
// gpuMode and decoderCount and leaves cpuThreadCount alone.
void ParseArriSettings(const std::string& text, ArriSettings& settings) {
  std::sscanf(text.c_str(), "%d,%d,%d", &settings.gpuMode, &settings.decoderCount, &settings.cpuThreadCount);
}

void ParseRedSettings(const std::string& text, RedSettings& settings) {
  // Room for the 1020 characters the scan may store, and the terminator.
  char folder[1021] = {};
  std::sscanf(text.c_str(), "%d,%d,%d,%d,%d,%d,%d,%d,%d,\"%1020[^\"]\"", &settings.workerCount, &settings.gpuApi,
              &settings.gpuDevice, &settings.concurrentImageCount, &settings.threadPoolCount,
              &settings.concurrentFrameCount, &settings.hostMemoryPoolMB, &settings.gpuMemoryPoolMB,
              &settings.timecodeSelect, folder);
  // Assigned whatever the scan matched, so unlike the numbers, a folder from earlier settings is
  // cleared when the text has none.
  settings.cacheFolder = folder;
}

void ParseBrawSettings(const std::string& text, BrawSettings& settings) {
  std::sscanf(text.c_str(), "%d,%d,%d", &settings.pipelineMask, &settings.bufferCount, &settings.ignoreAspect);
}

namespace {

/// What the three decoders share while their kit is absent: the settings are taken, the kit is looked for, and
/// every clip, frame and still is refused with the kit's reason.
template <typename Settings, void (*Parse)(const std::string&, Settings&)>
class KitDecoder : public AdvNetImpBase {
 public:
  KitDecoder(AdvNetServer* server, VendorKit kit, bool stills) : AdvNetImpBase(server), kit_(kit), stills_(stills) {}

  int Init() override { return 1; }
  int Configure(std::string& text) override {
    // Parses into the member, so settings sent again change only the numbers they include. The
    // text is then cleared, because it doubles as the reply and must hold nothing but a reason.
    Parse(text, settings_);
    text.clear();
    if (std::optional<std::string> why = LoadVendorKit(kit_)) {
      text = *why;
      return 0;
    }
    return 1;
  }
  void OpenClip(int slot, const std::string& path) override {
    // Opening the file first lets a wrong path get its own message instead of the one about the
    // kit.
    if (!std::ifstream(path, std::ios::binary)) return server->SendOpenReply(slot, nullptr, Unopened(path));
    server->SendOpenReply(slot, nullptr, LoadVendorKit(kit_).value_or(kKitNotInstalled));
  }
  void ReadStill(int slot, const std::string& path, const FrameRequestParams&) override {
    if (!stills_)
      return server->SendFrame(slot, -1, 0, 0, 0, nullptr, 0, 0, nullptr, 0, nullptr,
                               "Reading still images not supported");
    // The header is checked here; developing the sensor data takes the kit, and the header's metadata goes with a
    // developed frame only: a failed one carries none.
    std::string bytes;
    std::string why = CheckAriFile(path, bytes);
    // An empty `why` means that the header passed; only then is the kit asked, so that a bad
    // file's reason isn't replaced.
    if (why.empty()) why = LoadVendorKit(kit_).value_or(kKitNotInstalled);
    server->SendFrame(slot, 0, 0, 0, 0, nullptr, 0, 0, nullptr, 0, nullptr, why);
  }

 private:
  std::string Unopened(const std::string& path) const {
    switch (kit_) {
      case VendorKit::ArriImage: return "Arri8Clip: failed to open file [" + path + "]";
      case VendorKit::RedR3d: return "Couldn't open clip";
      case VendorKit::BlackmagicRaw: return "Failed to open IBlackmagicRawClip!";
    }
    // Reached only by a value outside the enumerators, as each named kit returns above.
    return "can't open " + path;
  }

  VendorKit kit_;
  bool stills_;
  Settings settings_;
};

}  // namespace

std::unique_ptr<AdvNetImpBase> MakeArriDecoder(AdvNetServer* server) {
  return std::make_unique<KitDecoder<ArriSettings, ParseArriSettings>>(server, VendorKit::ArriImage, true);
}
std::unique_ptr<AdvNetImpBase> MakeRedDecoder(AdvNetServer* server) {
  return std::make_unique<KitDecoder<RedSettings, ParseRedSettings>>(server, VendorKit::RedR3d, false);
}
std::unique_ptr<AdvNetImpBase> MakeBrawDecoder(AdvNetServer* server) {
  return std::make_unique<KitDecoder<BrawSettings, ParseBrawSettings>>(server, VendorKit::BlackmagicRaw, false);
}

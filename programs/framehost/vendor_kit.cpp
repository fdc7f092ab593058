/*
 * Probes for a vendor's library by loading it and closing it again. Either outcome yields a
 * reason: the first library that loads is named, and when none does the kit counts as not
 * installed.
 */
#include "programs/framehost/vendor_kit.h"

#include <dlfcn.h>

#include <cstdlib>
#include <vector>

namespace {

std::vector<std::string> KitLibraries(VendorKit kit) {
  switch (kit) {
    case VendorKit::ArriImage: return {"libArriImageSdk.so.8"};
    case VendorKit::RedR3d: {
      std::vector<std::string> names;
      // The folder from the environment is tried first; the bare name then leaves the search to
      // the dynamic loader. With R3DSDKPATH set to "/opt/red", "/opt/red/REDR3D.so" precedes
      // "REDR3D.so".
      if (const char* folder = std::getenv("R3DSDKPATH")) names.push_back(std::string(folder) + "/REDR3D.so");
      names.push_back("REDR3D.so");
      return names;
    }
    case VendorKit::BlackmagicRaw: return {"libBlackmagicRawAPI.so"};
  }
  return {};
}

}  // namespace

std::optional<std::string> LoadVendorKit(VendorKit kit) {
  for (const std::string& name : KitLibraries(kit))
    if (void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      // The kit is there, but this host was built without the vendor's interface to drive it.
      dlclose(library);
      return std::string("the decoder kit ") + name + " is installed, but this frame host was built without it";
    }
  return std::string(kKitNotInstalled);
}

/*
 * Remembers each suite the host granted, so that a repeated request makes no second call and the
 * destructor releases each one once.
 */
#include "programs/effects/suite_handler.h"

#include <algorithm>

namespace fx {

SuiteHandler::~SuiteHandler() {
  for (const auto& [name, version] : held_) host_.ReleaseSuite(name.c_str(), version);
}

void SuiteHandler::Acquire(const char* name, int version) {
  const std::pair<std::string, int> suite{name, version};
  // Name and version must both match: two versions of one name are held separately.
  if (std::find(held_.begin(), held_.end(), suite) != held_.end()) return;
  if (host_.AcquireSuite(name, version) != PF_Err_NONE) throw PF_Err(PF_Err_BAD_CALLBACK_PARAM);
  // Recorded only after success, so a refused suite is not released later.
  held_.push_back(suite);
}

const char* IterateSuiteOf(PF_PixelFormat format) {
  switch (format) {
    case PF_PixelFormat::ARGB32: return "PF Iterate8 Suite";
    case PF_PixelFormat::ARGB64: return "PF iterate16 Suite";
    default: return "PF iterateFloat Suite";
  }
}

}  // namespace fx

/*
 * Checks the options one by one and stops at the first value out of range, so a caller learns of
 * one problem at a time.
 */
#include "engine/bundle/crank_options.h"

#include <cmath>

namespace {

bool Refuse(std::string* reason, const char* why) {
  if (reason) *reason = why;
  return false;
}

}  // namespace

bool CrankOptions::IsValid(std::string* reason) const {
  if (maxItersPerPass < 0) return Refuse(reason, "the iterations of a pass can't be fewer than none");
  // Written as a negation because NaN >= 0 is false, so NaN is refused here too.
  if (!(stopErrorHpix >= 0) || std::isinf(stopErrorHpix))
    return Refuse(reason, "the error limit must be a number of pixels, or 0 for none");
  if (!(timeLimit >= 0) || std::isinf(timeLimit))
    return Refuse(reason, "the time limit must be a number of seconds, or 0 for none");
  if (troubleMode < TroubleMode::Stop || troubleMode > TroubleMode::AlwaysSlow)
    return Refuse(reason, "the trouble mode must be one of the four");
  return true;
}

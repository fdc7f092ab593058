// The common frame of the flat entry points: the thread's failure text is emptied first, and every exception
// becomes a code and a text.
#pragma once

#include <exception>
#include <string>

#include "tevra/ptsdk/ptsdk.h"
#include "tevra/ptsdk/tracker.h"

namespace PTSDK {

/// Holds one thread's failure text: made empty the first time the thread asks for it, gone when the thread ends.
class ErrorLogger {
 public:
  std::string& text() { return text_; }

 private:
  std::string text_;
};

}  // namespace PTSDK

/// The calling thread's failure text.
inline std::string& ptsdkLastError() {
  thread_local PTSDK::ErrorLogger logger;
  return logger.text();
}

/// Sets the calling thread's failure text without letting an exception out: a text that finds no memory is left
/// empty, and the code of the failure is still returned.
inline void ptsdkSetLastError(const char* text) noexcept {
  try {
    ptsdkLastError() = text;
  } catch (...) {
    ptsdkLastError().clear();
  }
}

inline PtsdkResult ptsdkFail(PtsdkResult code, const char* text) {
  ptsdkSetLastError(text);
  return code;
}

template <typename Work>
PtsdkResult ptsdkGuarded(Work&& work) {
  ptsdkLastError().clear();
  try {
    return work();
  } catch (const PTSDK::TrackerError& error) {
    ptsdkSetLastError(error.what());
    return PtsdkResult::TrackerFailure;
  } catch (const std::exception& error) {
    ptsdkSetLastError(error.what());
    return PtsdkResult::StdException;
  } catch (...) {
    ptsdkSetLastError("Unknown error");
    return PtsdkResult::UnclassifiedError;
  }
}

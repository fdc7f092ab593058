// The common frame of the flat entry points: the thread's failure text is emptied first, and every exception
// becomes a code and a text.
#pragma once

#include <exception>
#include <string>

#include "tevra/ptsdk/ptsdk.h"
#include "tevra/ptsdk/tracker.h"

/// The calling thread's failure text.
inline std::string& ptsdkLastError() {
  thread_local std::string text;
  return text;
}

inline PtsdkResult ptsdkFail(PtsdkResult code, const char* text) {
  ptsdkLastError() = text;
  return code;
}

template <typename Work>
PtsdkResult ptsdkGuarded(Work&& work) {
  ptsdkLastError().clear();
  try {
    return work();
  } catch (const PTSDK::TrackerError& error) {
    ptsdkLastError() = error.what();
    return PTSDK_TRACKER_FAILURE;
  } catch (const std::exception& error) {
    ptsdkLastError() = error.what();
    return PTSDK_STD_EXCEPTION;
  } catch (...) {
    ptsdkLastError() = "Unknown error";
    return PTSDK_UNCLASSIFIED_ERROR;
  }
}

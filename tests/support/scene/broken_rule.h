// The rule that a misuse of the scene breaks, as Scene::Distrust or a throwing check handler reports it.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

/// The text of the error that `misuse` throws, or "(nothing)" when it throws none.
inline std::string BrokenRule(const std::function<void()>& misuse) {
  try {
    misuse();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "(nothing)";
}

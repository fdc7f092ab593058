// npm's tinyusdz, an independent reader of USD files, which tools/build installs globally at one pinned version: it
// prints a ".usda" or ".usdc" file's layer as text, for tests to compare with what our own reader makes of the file.
#pragma once

#include <optional>
#include <string>

#include "support/core/test_folders.h"

class IndependentUsdReader {
 public:
  /// Finds the installed package; see Missing() when it is not there.
  IndependentUsdReader();

  bool Available() const { return !package_.empty(); }
  /// Why the package was not found, with how to install it.
  const std::string& Missing() const { return missing_; }
  /// The layer of the file as the reader prints it; nothing when it refuses the file, with its words in `error`.
  std::optional<std::string> Print(const std::string& path, std::string* error = nullptr) const;

 private:
  TempFolder scratch_;
  std::string package_, missing_, script_;
};

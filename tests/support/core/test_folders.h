#pragma once

#include <string>
#include <string_view>

/// The root of the checkout.
std::string TestSourceFolder();

/// The build's bin/ folder, which holds the programs, support/ and scripts/.
std::string TestProgramFolder();

/// A new empty folder that is removed, with all it holds, at the end of its scope.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }

  /// Writes a file, and the folders that lead to it, and returns its path.
  std::string Write(std::string_view name, std::string_view bytes) const;
  /// The bytes of a file; empty when it is missing.
  std::string Read(std::string_view name) const;

 private:
  std::string path_;
};

#pragma once

#include <string>

/// Extracts single members of a zip archive into one folder.
class ZipMemberReader {
 public:
  ZipMemberReader(const std::string& archivePath, std::string outputFolder);
  ~ZipMemberReader();
  ZipMemberReader(const ZipMemberReader&) = delete;
  ZipMemberReader& operator=(const ZipMemberReader&) = delete;

  bool IsOpen() const { return archive_ != nullptr; }
  /// Finds the member regardless of case and writes it, without its folders, into the output folder. Returns the
  /// file's path; empty, with no file written, for a member that is missing, empty, damaged or of 10 GiB or more.
  std::string Extract(const std::string& memberName);

 private:
  void* archive_;
  std::string outputFolder_;
};

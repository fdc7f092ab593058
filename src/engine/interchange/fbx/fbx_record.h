// The container of FBX 7 files: a tree of named records, each with a row of values.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

/// An object's name with its class. The two encodings join them differently.
struct FbxName {
  std::string objectClass, name;
};

struct FbxBytes {
  std::string bytes;
};

using FbxValue = std::variant<bool, int32_t, int64_t, double, std::string, FbxName, FbxBytes, std::vector<int32_t>,
                              std::vector<int64_t>, std::vector<float>, std::vector<double>>;

struct FbxRecord {
  std::string name;
  std::vector<FbxValue> values;
  std::vector<FbxRecord> children;

  /// Appends a child and returns it; the reference lasts until the next is added.
  template <class... Values>
  FbxRecord& Add(std::string childName, Values&&... childValues) {
    FbxRecord& child = children.emplace_back();
    child.name = std::move(childName);
    (child.values.emplace_back(std::forward<Values>(childValues)), ...);
    return child;
  }
};

/// Readers check the file id and creation time of a binary file against its footer, so the three are fixed.
extern const FbxBytes kFbxFileId;
extern const char kFbxCreationTime[];

/// The whole file whose top-level records are `root`'s children. `version` is 7400 for FBX 7.4, and so on.
std::string EncodeBinaryFbx(const FbxRecord& root, int version);
std::string EncodeTextFbx(const FbxRecord& root, int version);

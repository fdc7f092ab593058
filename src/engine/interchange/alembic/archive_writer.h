// Writing an Alembic archive in the Ogawa layout, from the public description of the format: objects with compound,
// scalar and array properties, their samples keyed by the hash of their contents, the time-sampling table and the
// table of metadata strings. The archive is built in memory and written out whole by Finish, beside the target and
// renamed over it, so that a failed export leaves an earlier file as it was.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace abc {

/// Alembic's plain-old-data types, by their code in the file.
enum class Pod : uint8_t {
  Bool = 0,
  Uint8 = 1,
  Int8 = 2,
  Uint16 = 3,
  Int16 = 4,
  Uint32 = 5,
  Int32 = 6,
  Uint64 = 7,
  Int64 = 8,
  Float16 = 9,
  Float32 = 10,
  Float64 = 11,
  String = 12
};

size_t PodBytes(Pod pod);

/// Key=value pairs, written sorted and joined by ";".
using MetaData = std::map<std::string, std::string>;
std::string SerializeMetaData(const MetaData& metaData);

enum class PropertyKind : uint8_t { Compound = 0, Scalar = 1, Array = 2 };

struct OProperty {
  PropertyKind kind = PropertyKind::Compound;
  std::string name;
  MetaData metaData;
  Pod pod = Pod::Float64;
  int extent = 1;  ///< components an element
  uint32_t timeSampling = 0;
  /// Each sample's raw values (elements x extent, little-endian); an array sample's element count follows from its
  /// size, a string sample's from its terminators.
  std::vector<std::string> samples;
  std::vector<std::unique_ptr<OProperty>> children;  ///< of a compound

  OProperty& Compound(const std::string& childName, MetaData childMetaData = {});
  OProperty& Scalar(const std::string& childName, Pod childPod, int childExtent, uint32_t sampling = 0,
                    MetaData childMetaData = {});
  OProperty& Array(const std::string& childName, Pod childPod, int childExtent, uint32_t sampling = 0,
                   MetaData childMetaData = {});
  /// The child of that name; null when there is none.
  OProperty* Find(const std::string& childName);

  template <class T>
  void AddSample(std::span<const T> values) {
    samples.emplace_back(reinterpret_cast<const char*>(values.data()), values.size_bytes());
  }
};

struct OObject {
  std::string name;
  MetaData metaData;
  OProperty properties;  ///< the top compound
  std::vector<std::unique_ptr<OObject>> children;

  OObject& Child(const std::string& childName, MetaData childMetaData);
};

class OArchive {
 public:
  OArchive();

  OObject& Top() { return top_; }
  /// A uniform sampling: one sample every `secondsPerSample` from `startSeconds`. Its index, above 0.
  uint32_t AddUniformSampling(double secondsPerSample, double startSeconds);
  void SetArchiveMetaData(MetaData metaData) { archiveMetaData_ = std::move(metaData); }

  /// The file's bytes.
  std::string Serialize() const;
  /// False when the file can't be written, or when an object's name is empty or holds "/" (which separates the
  /// format's paths, so no reader could find it); an earlier file at the path is then left as it was.
  bool Finish(const std::string& path) const;

 private:
  OObject top_;
  struct Sampling {
    double secondsPerSample, start;
  };
  std::vector<Sampling> samplings_;
  MetaData archiveMetaData_;
};

/// Object and property metadata of the geometry schemas.
MetaData SchemaObjectMetaData(const std::string& schema, const std::string& compound, bool geometry);

}  // namespace abc

// Reading an Alembic archive in the Ogawa layout. Every offset, count and size in the file is checked against the
// file before it is used: a damaged file fails to open or yields missing samples, never a read outside the file.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/interchange/alembic/archive_writer.h"

class MappedFile;

namespace abc {

struct TimeSampling {
  double timePerCycle = 1;
  std::vector<double> storedTimes{0.0};

  bool Uniform() const { return storedTimes.size() == 1 && timePerCycle < 1e300; }
  double TimeOf(int64_t sample) const;
};

class IArchive;

struct IProperty {
  PropertyKind kind = PropertyKind::Compound;
  std::string name;
  MetaData metaData;
  Pod pod = Pod::Float64;
  int extent = 1;
  uint32_t samples = 0, firstChanged = 0, lastChanged = 0, timeSampling = 0;
  uint64_t group = 0;  ///< the word of the property's group
  std::vector<IProperty> children;

  const IProperty* Find(const std::string& childName) const;
  /// The values of a requested sample (its key taken off); nothing when the file doesn't hold it whole.
  std::optional<std::string> Sample(const IArchive& archive, uint32_t index) const;
};

struct IObject {
  std::string name;
  MetaData metaData;
  IProperty properties;  ///< the top compound
  std::vector<IObject> children;

  const IObject* Child(const std::string& childName) const;
};

class IArchive {
 public:
  IArchive();
  ~IArchive();

  /// False, with the reason in Error(), when the file isn't a whole, cleanly closed Ogawa archive.
  bool Open(const std::string& path);
  const std::string& Error() const { return error_; }

  const IObject& Top() const { return top_; }
  const MetaData& ArchiveMetaData() const { return archiveMetaData_; }
  /// Index 0 is the identity sampling; an index past the table gives it too.
  const TimeSampling& Sampling(uint32_t index) const;

  /// The payload of a data block; nothing when the word is no data block or runs past the file.
  std::optional<std::string_view> DataAt(uint64_t word) const;
  /// The words of a group; nothing when the word is no group or runs past the file.
  std::optional<std::vector<uint64_t>> GroupAt(uint64_t word) const;

 private:
  bool Fail(const std::string& why);
  bool ReadObject(uint64_t word, IObject& object, int depth);
  bool ReadCompound(uint64_t word, IProperty& compound, int depth);

  std::unique_ptr<MappedFile> file_;
  std::string_view bytes_;
  std::string error_;
  IObject top_;
  MetaData archiveMetaData_;
  std::vector<TimeSampling> samplings_;
  std::vector<std::string> table_;
};

MetaData ParseMetaData(std::string_view text);

}  // namespace abc

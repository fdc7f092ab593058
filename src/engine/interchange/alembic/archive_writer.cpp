/*
 * Turns a tree of objects and properties into the bytes of an Ogawa archive and writes them to
 * disk. Serialize puts down the magic bytes and a zero slot for the root, then lets one Serializer
 * append blocks to the same string. A group is written after the blocks it points to, so its words
 * are known by then, and only the root slot is patched at the end. The metadata table is gathered
 * while the tree is walked, so it has to go out after the objects. Finish turns down unusable
 * names before it writes anything.
 */
#include "engine/interchange/alembic/archive_writer.h"

#include <algorithm>
#include <cstring>

#include "core/base/files.h"
#include "engine/interchange/alembic/murmur_hash.h"

namespace abc {

namespace {

// The top bit of a word tells a data block from a group; the other bits are the block's offset in
// the file. The bit alone means empty data, and a plain 0 means an empty group.
constexpr uint64_t kDataBit = uint64_t(1) << 63;
constexpr uint32_t kLibraryVersion = 10812;  // the layout version these files follow
// Index 0 means no metadata and 255 means inline text, which leaves 1 to 254 for table entries.
constexpr int kInlineMetaData = 255, kMostTableEntries = 254;

// Copies the value's bytes as they lie in memory, so the output is little-endian only on a
// little-endian machine.
template <class T>
void Put(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

/// A size in the width the header's hint gives.
void PutHinted(std::string& out, uint32_t value, int hint) {
  if (hint == 0) return Put(out, uint8_t(value));
  if (hint == 1) return Put(out, uint16_t(value));
  Put(out, value);
}

// One hint serves all the hinted fields of a header, so callers pass the largest value among them:
// a name of 20 bytes with 300 samples gives hint 1, and both fields take two bytes.
int HintFor(uint32_t largest) { return largest <= 255 ? 0 : largest <= 65535 ? 1 : 2; }

class Serializer {
 public:
  explicit Serializer(std::string& out) : out_(out) {}

  uint64_t Data(std::string_view bytes) {
    if (bytes.empty()) return kDataBit;
    // Taken before the size goes out, so the word points at the 8-byte size and the payload
    // follows it. No block starts at 0, since the file header already fills the first 16 bytes.
    const uint64_t offset = out_.size();
    Put(out_, uint64_t(bytes.size()));
    out_.append(bytes);
    return offset | kDataBit;
  }

  uint64_t Group(const std::vector<uint64_t>& words) {
    if (words.empty()) return 0;
    const uint64_t offset = out_.size();
    Put(out_, uint64_t(words.size()));
    for (const uint64_t word : words) Put(out_, word);
    return offset;
  }

  /// A sample's block: its key and its values; identical contents share one block.
  uint64_t Sample(const std::string& values, Pod pod) {
    if (values.empty()) return kDataBit;
    const auto key = MurmurHash3x64({reinterpret_cast<const uint8_t*>(values.data()), values.size()});
    std::string block;
    Put(block, key[0]);
    Put(block, key[1]);
    block += values;
    // The pod is part of the key, so equal bytes of different types keep separate blocks. The 0
    // only holds the place until Data gives the real word; a repeated sample gets the first one's
    // word and writes nothing.
    const auto [at, added] = samples_.try_emplace({block, pod}, 0);
    if (added) at->second = Data(block);
    return at->second;
  }

  /// The metadata's index in the table: 0 for none, 255 when it is written inline.
  int MetaIndex(const std::string& text) {
    if (text.empty()) return 0;
    const auto found = std::ranges::find(table_, text);
    if (found != table_.end()) return int(found - table_.begin()) + 1;
    // A table entry stores its length in one byte, so text of 256 bytes or more goes inline, as
    // does new text once 254 entries are taken.
    if (text.size() >= 256 || table_.size() >= kMostTableEntries) return kInlineMetaData;
    table_.push_back(text);
    return int(table_.size());
  }

  // Entries go out in the order MetaIndex numbered them. Call this after the last MetaIndex call,
  // or headers would refer to entries the table doesn't hold.
  std::string Table() const {
    std::string bytes;
    for (const std::string& text : table_) {
      Put(bytes, uint8_t(text.size()));
      bytes += text;
    }
    return bytes;
  }

  /// Writes the property and its samples; answers its word and appends its header.
  uint64_t Property(const OProperty& p, std::string& headers) {
    const std::string metaData = SerializeMetaData(p.metaData);
    const int metaIndex = MetaIndex(metaData);
    if (p.kind == PropertyKind::Compound) {
      std::vector<uint64_t> words;
      std::string childHeaders;
      // The recursion appends each child's header in the same order as its word, and the header
      // block follows as the group's last word. Readers match the two by position.
      for (const auto& child : p.children) words.push_back(Property(*child, childHeaders));
      if (!words.empty()) words.push_back(Data(childHeaders));
      const uint32_t largest =
          std::max<uint32_t>(uint32_t(p.name.size()), metaIndex == kInlineMetaData ? uint32_t(metaData.size()) : 0);
      const int hint = HintFor(largest);
      // A compound's kind is 0, so its info word carries just the hint and the metadata index.
      Put(headers, uint32_t(hint << 2 | metaIndex << 20));
      PutHinted(headers, uint32_t(p.name.size()), hint);
      headers += p.name;
      if (metaIndex == kInlineMetaData) {
        PutHinted(headers, uint32_t(metaData.size()), hint);
        headers += metaData;
      }
      return Group(words);
    }
    const bool array = p.kind == PropertyKind::Array;
    const uint32_t count = uint32_t(p.samples.size());
    // When all samples are equal only one is stored, but the header keeps the full count and bit
    // 0x800 marks the values as constant. With no samples the flag stays off.
    const bool constant =
        count > 0 && std::ranges::all_of(p.samples, [&](const std::string& s) { return s == p.samples[0]; });
    const bool homogeneous =
        std::ranges::all_of(p.samples, [&](const std::string& s) { return s.size() == p.samples[0].size(); });
    std::vector<uint64_t> words;
    for (uint32_t i = 0; i < (constant ? 1 : count); ++i) {
      words.push_back(Sample(p.samples[i], p.pod));
      if (!array) continue;
      // An array sample takes two words, values and dimensions. Strings differ in length, so their
      // number is written out, counted from the terminators; for other types the empty block
      // leaves it to follow from the data's size.
      if (p.pod == Pod::String) {
        std::string dims;
        Put(dims, uint64_t(std::ranges::count(p.samples[i], '\0')));
        words.push_back(Data(dims));
      } else {
        words.push_back(kDataBit);
      }
    }
    uint32_t largest = std::max({count, p.timeSampling, uint32_t(p.name.size())});
    if (metaIndex == kInlineMetaData) largest = std::max(largest, uint32_t(metaData.size()));
    const int hint = HintFor(largest);
    // Bits 0-1 hold the kind, 2-3 the hint, 4-7 the pod, 12-19 the extent and 20-27 the metadata
    // index. A Float32 array of extent 3 with hint 0, sampling 0, no metadata and samples of
    // differing sizes gives 2 | 0xA0 | 0x3000 = 0x30A2.
    const uint32_t info = uint32_t(array ? 2 : 1) | uint32_t(hint) << 2 | uint32_t(p.pod) << 4 |
                          (p.timeSampling != 0 ? 0x100u : 0) | (homogeneous ? 0x400u : 0) | (constant ? 0x800u : 0) |
                          uint32_t(std::clamp(p.extent, 1, 255)) << 12 | uint32_t(metaIndex) << 20;
    Put(headers, info);
    PutHinted(headers, count, hint);
    if (p.timeSampling != 0) PutHinted(headers, p.timeSampling, hint);
    PutHinted(headers, uint32_t(p.name.size()), hint);
    headers += p.name;
    if (metaIndex == kInlineMetaData) {
      PutHinted(headers, uint32_t(metaData.size()), hint);
      headers += metaData;
    }
    return Group(words);
  }

  // An object's words are its property group, one group for each child and the child headers, in
  // that order. The 32 bytes at the end of the headers mean that even a bare object gets a real
  // group.
  uint64_t Object(const OObject& object) {
    std::vector<uint64_t> words;
    std::string propertyHeaders;
    // The top compound's own header is not written: its children's headers are.
    std::vector<uint64_t> propertyWords;
    for (const auto& child : object.properties.children) propertyWords.push_back(Property(*child, propertyHeaders));
    if (!propertyWords.empty()) propertyWords.push_back(Data(propertyHeaders));
    words.push_back(Group(propertyWords));
    std::string childHeaders;
    for (const auto& child : object.children) {
      words.push_back(Object(*child));
      Put(childHeaders, uint32_t(child->name.size()));
      childHeaders += child->name;
      const std::string metaData = SerializeMetaData(child->metaData);
      const int metaIndex = MetaIndex(metaData);
      Put(childHeaders, uint8_t(metaIndex));
      if (metaIndex == kInlineMetaData) {
        Put(childHeaders, uint32_t(metaData.size()));
        childHeaders += metaData;
      }
    }
    childHeaders.append(32, '\0');  // the two hashes, which readers need not check
    words.push_back(Data(childHeaders));
    return Group(words);
  }

 private:
  std::string& out_;
  std::map<std::pair<std::string, Pod>, uint64_t> samples_;
  std::vector<std::string> table_;
};

// Finds the largest sample count for each time sampling, which Serialize writes into the sampling
// table.
void CountSamples(const OProperty& p, std::map<uint32_t, uint32_t>& most) {
  if (p.kind != PropertyKind::Compound)
    most[p.timeSampling] = std::max(most[p.timeSampling], uint32_t(p.samples.size()));
  for (const auto& child : p.children) CountSamples(*child, most);
}

void CountSamples(const OObject& object, std::map<uint32_t, uint32_t>& most) {
  CountSamples(object.properties, most);
  for (const auto& child : object.children) CountSamples(*child, most);
}

}  // namespace

size_t PodBytes(Pod pod) {
  switch (pod) {
    case Pod::Bool:
    case Pod::Uint8:
    case Pod::Int8: return 1;
    case Pod::Uint16:
    case Pod::Int16:
    case Pod::Float16: return 2;
    case Pod::Uint32:
    case Pod::Int32:
    case Pod::Float32: return 4;
    case Pod::Uint64:
    case Pod::Int64:
    case Pod::Float64: return 8;
    case Pod::String: return 1;
  }
  return 1;
}

// The map keeps the keys sorted, so equal metadata gives equal text and shares one table entry.
// Nothing is escaped: keys and values must not hold ';' or '='.
std::string SerializeMetaData(const MetaData& metaData) {
  std::string text;
  for (const auto& [key, value] : metaData) {
    if (!text.empty()) text += ';';
    text += key + "=" + value;
  }
  return text;
}

// Children are held by pointer, so the returned reference stays valid while more siblings are
// added. Scalar and Array build on this method and then change the kind.
OProperty& OProperty::Compound(const std::string& childName, MetaData childMetaData) {
  auto child = std::make_unique<OProperty>();
  child->kind = PropertyKind::Compound;
  child->name = childName;
  child->metaData = std::move(childMetaData);
  children.push_back(std::move(child));
  return *children.back();
}

OProperty& OProperty::Scalar(const std::string& childName, Pod childPod, int childExtent, uint32_t sampling,
                             MetaData childMetaData) {
  OProperty& child = Compound(childName, std::move(childMetaData));
  child.kind = PropertyKind::Scalar;
  child.pod = childPod;
  child.extent = childExtent;
  child.timeSampling = sampling;
  return child;
}

OProperty& OProperty::Array(const std::string& childName, Pod childPod, int childExtent, uint32_t sampling,
                            MetaData childMetaData) {
  OProperty& child = Scalar(childName, childPod, childExtent, sampling, std::move(childMetaData));
  child.kind = PropertyKind::Array;
  return child;
}

OProperty* OProperty::Find(const std::string& childName) {
  for (const auto& child : children)
    if (child->name == childName) return child.get();
  return nullptr;
}

OObject& OObject::Child(const std::string& childName, MetaData childMetaData) {
  auto child = std::make_unique<OObject>();
  child->name = childName;
  child->metaData = std::move(childMetaData);
  children.push_back(std::move(child));
  return *children.back();
}

OArchive::OArchive() { top_.name = "ABC"; }

uint32_t OArchive::AddUniformSampling(double secondsPerSample, double startSeconds) {
  samplings_.push_back({secondsPerSample, startSeconds});
  // The size after the push, so the first sampling gets 1; index 0 is the identity sampling that
  // Serialize writes itself.
  return uint32_t(samplings_.size());
}

std::string OArchive::Serialize() const {
  // The explicit length keeps the zero byte inside the literal, which would otherwise end the
  // string early.
  std::string out("Ogawa\xff\x00\x01", 8);
  Put(out, uint64_t(0));
  Serializer write(out);
  std::string version;
  Put(version, int32_t(0));
  const uint64_t fileVersion = write.Data(version);
  std::string library;
  Put(library, int32_t(kLibraryVersion));
  const uint64_t libraryVersion = write.Data(library);
  const uint64_t top = write.Object(top_);
  const uint64_t archiveMetaData = write.Data(SerializeMetaData(archiveMetaData_));
  std::map<uint32_t, uint32_t> most;
  CountSamples(top_, most);
  std::string samplings;
  Put(samplings, uint32_t(1));
  Put(samplings, 1.0);
  Put(samplings, uint32_t(1));
  Put(samplings, 0.0);
  // samplings_[i] has index i + 1 in the file. A sampling that no property uses still gets a count
  // of 1.
  for (size_t i = 0; i < samplings_.size(); ++i) {
    Put(samplings, std::max<uint32_t>(1, most[uint32_t(i + 1)]));
    Put(samplings, samplings_[i].secondsPerSample);
    Put(samplings, uint32_t(1));
    Put(samplings, samplings_[i].start);
  }
  const uint64_t timeSamplings = write.Data(samplings);
  const uint64_t table = write.Data(write.Table());
  const uint64_t root = write.Group({fileVersion, libraryVersion, top, archiveMetaData, timeSamplings, table});
  // The root's offset is known only now; it fills the 8 zero bytes left after the magic.
  std::memcpy(out.data() + 8, &root, 8);
  return out;
}

namespace {

// Tests the names of children at every depth, but not the name of the object it is first given.
bool NamesArePaths(const OObject& object) {
  for (const auto& child : object.children)
    if (child->name.empty() || child->name.find('/') != std::string::npos || !NamesArePaths(*child)) return false;
  return true;
}

}  // namespace

bool OArchive::Finish(const std::string& path) const {
  return NamesArePaths(top_) && WriteWholeFile(path, Serialize());
}

MetaData SchemaObjectMetaData(const std::string& schema, const std::string& compound, bool geometry) {
  MetaData metaData{{"schema", schema}, {"schemaObjTitle", schema + ":" + compound}};
  if (geometry) metaData["schemaBaseType"] = "AbcGeom_GeomBase_v1";
  return metaData;
}

}  // namespace abc

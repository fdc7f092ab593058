#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// The text metadata of an image, sorted by name in byte order.
class MetaDict {
 public:
  using Entry = std::pair<std::string, std::string>;

  void Set(std::string_view name, std::string_view value);
  /// Empty when absent.
  const std::string& Find(std::string_view name) const;
  /// -1 when absent.
  int IndexOf(std::string_view name) const;
  int Count() const { return int(entries_.size()); }
  const std::string& NameAt(int index) const { return entries_[index].first; }
  const std::string& ValueAt(int index) const { return entries_[index].second; }
  /// The other's values replace those of equal names.
  void MergeFrom(const MetaDict& other);

  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  bool operator==(const MetaDict&) const = default;

 private:
  std::vector<Entry> entries_;
};

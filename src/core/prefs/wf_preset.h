#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/prefs/wf_value.h"

class IUndo;
class WFPreset;
class WFPresetStore;
using WFPresetPtr = std::unique_ptr<WFPreset>;
using WFPresetList = std::vector<WFPresetPtr>;

/// Each source's live settings are under the preset of this name and type.
inline constexpr char kCurrentPresetName[] = "Current";
inline constexpr char kCompletePresetType[] = "CompletePreset";
inline constexpr char kPreferencesPresetType[] = "Preferences";

enum class CloneMode { NoChildren = 0, Deep = 1, FollowLinks = 2 };
enum class LinkMatchKind { None, Weak, Strong };

/// What a link knows of its target, as it was when the link was made.
struct WFLink {
  int64_t linkID = 0;  ///< 0: not a link
  std::string linkPathName, linkPresetType;
};

/// A node of the preset tree: ordered values and ordered children. Editing one that is attached to a store needs an
/// open preset transaction, and is undoable. Locks are advisory: the edits here don't consult them.
class WFPreset {
 public:
  /// A uid of 0 draws a fresh one.
  explicit WFPreset(std::string_view name = {}, std::string_view type = {}, int64_t uid = 0);
  WFPreset(const WFPreset&) = delete;
  WFPreset& operator=(const WFPreset&) = delete;
  ~WFPreset();

  WFPresetStore* Store() const { return store_; }
  WFPreset* Parent() const { return parent_; }
  int64_t Uid() const { return uid_; }
  bool IsRoot() const { return store_ && !parent_; }
  const std::string& Name() const { return name_; }
  const std::string& Type() const { return type_; }
  const std::string& Description() const { return description_; }
  void SetName(std::string_view name);
  void SetType(std::string_view type);
  void SetDescription(std::string_view description);

  bool HasOwnLock() const { return locked_; }
  /// Its own lock or that of an ancestor below the root; the root's own lock holds only for the root itself.
  bool IsLocked() const;
  /// Returns the previous state.
  bool SetLocked(bool locked);

  /// "/User/Current/...", with the names escaped.
  std::string GetPath() const;
  /// The number of the source that holds it; 0 for the root and -1 when detached.
  int SourceIndex() const;
  /// -1 without a parent.
  int IndexInParent() const;
  /// Whether the program runs on it: the first four sources, their "Current" with its children, and all preferences.
  bool IsLiveSetting() const;

  int ChildCount() const { return int(children_.size()); }
  WFPreset& Child(int index) const { return *children_.at(index); }
  const WFPresetList& Children() const { return children_; }
  /// The first with that name, or -1.
  int FindChildByName(std::string_view name) const;
  /// The last with that type, or -1.
  int FindLastChildOfType(std::string_view type) const;
  /// Appends this preset and its descendants of that type, parents first.
  void CollectOfType(std::string_view type, std::vector<WFPreset*>& found);
  /// A negative index appends.
  WFPreset& AddChild(WFPresetPtr kid, int index = -1);
  WFPreset& NewChild(std::string_view name, std::string_view type);
  /// Does nothing for an index out of range.
  void RemoveChild(int index);
  void RemoveAllChildren();
  void ReplaceChild(int index, WFPresetPtr kid);
  /// Places the child before the one that is now at `to`, which may be the count.
  void MoveChild(int from, int to);
  void CopyChildrenFrom(const WFPreset& other, CloneMode mode = CloneMode::Deep, bool keep = false);

  int ValueCount() const { return int(values_.size()); }
  /// References and pointers to values last until the next edit of this preset's values.
  const WFValue& Value(int index) const { return values_.at(index); }
  const std::vector<WFValue>& Values() const { return values_; }
  /// The first with that name: its index or -1, the value or null.
  int FindValue(std::string_view name) const;
  const WFValue* GetValue(std::string_view name) const;
  void AddValue(WFValue value) { InsertValue(ValueCount(), std::move(value)); }
  void InsertValue(int index, WFValue value);
  void ReplaceValue(int index, WFValue value);
  /// Sets the tooltip on the value itself, outside the change records: an undo leaves it.
  void SetValueTooltip(int index, std::string_view tooltip);
  /// Replaces the first value of the same name, or appends.
  void SetValue(WFValue value);
  void DeleteValue(int index);
  void DeleteAllValues();

  // Nothing when the value is missing or of another type.
  std::optional<int> GetIntValue(std::string_view name) const;
  std::optional<double> GetDoubleValue(std::string_view name) const;
  std::optional<int64_t> GetI64Value(std::string_view name) const;
  std::optional<std::string> GetStringValue(std::string_view name) const;
  void SetIntValue(std::string_view name, int number, std::string_view tooltip = {});
  void SetDoubleValue(std::string_view name, double number, std::string_view tooltip = {});
  void SetI64Value(std::string_view name, int64_t number, std::string_view tooltip = {});
  void SetStringValue(std::string_view name, std::string_view text, std::string_view tooltip = {});

  bool IsLink() const { return link_.linkID != 0; }
  const WFLink& Link() const { return link_; }
  /// Null makes it an ordinary preset.
  void SetLink(const WFPreset* target);
  void SetLinkFields(WFLink link);
  static WFPresetPtr MakeLink(const WFPreset& target);
  LinkMatchKind LinkMatch(const WFPreset* candidate) const;
  /// The target by uid, else by type and path, else the only one by type and name. Null when it dangles.
  WFPreset* ResolveLink() const;

  /// A detached copy with fresh uids, and without locks.
  WFPresetPtr Clone(CloneMode mode = CloneMode::Deep) const;

  /// The copy of its target that a link read from the clipboard carries.
  WFPresetPtr linkCopy;

 private:
  friend class WFPresetStore;
  friend struct WFPresetRecords;

  void SetStore(WFPresetStore* store);
  void Apply(std::unique_ptr<IUndo> change);

  WFPresetStore* store_ = nullptr;
  WFPreset* parent_ = nullptr;
  int64_t uid_;
  std::string name_, type_, description_;
  std::vector<WFValue> values_;
  WFPresetList children_;
  bool locked_ = false;
  WFLink link_;
};

/// Puts a backslash before each slash and backslash.
std::string EscapePresetName(std::string_view name);
/// The unescaped names; empty ones are dropped.
std::vector<std::string> SplitPresetPath(std::string_view path);
/// Walks down from `from` by names alone. Null when one is missing.
WFPreset* FindPresetByPath(WFPreset& from, std::string_view path);

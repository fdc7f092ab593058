// Mock presets: trees of named presets holding named script values, kept in the script's memory alone. They answer
// the member calls of the store's presets that they can, so that a script can build, copy and exchange preset-shaped
// data without touching the store, and they have a JSON form. "MockPreset(name)" makes one.
#pragma once

#include <string>
#include <vector>

#include "script/lang/value.h"

class MockPresetListThing;
class MockValueListThing;

/// The global "MockPreset".
class MakeMockPresetThing final : public TslRef {
 public:
  using TslRef::TslRef;
  const char* TypeName() const override { return "MakeMockPreset"; }
  TslKind ValueKind() const override { return KIND_FUNCTION; }
  double Compare(TslRef& other) override;
  TslPtr FunEval(std::string_view name, const TslCall& call) override;
};

class MockPresetThing final : public TslRef {
 public:
  MockPresetThing(TslInterp& interp, std::string name, int line);
  const char* TypeName() const override { return "MockPreset"; }
  std::string Description() override;
  double Compare(TslRef& other) override;
  MV_TSL_OWN_MEMBERS;
  TslPtr Clone() override { return Duplicate(); }
  std::vector<TslPtr> ChildNodes() const override { return {children, values}; }

  /// A deep copy, attached nowhere.
  TslPtr Duplicate();

  std::string name;
  TslPtr children, values;  ///< a MockPresetListThing and a MockValueListThing

  MockPresetListThing& Children() const;
  MockValueListThing& Values() const;
};

class MockPresetListThing final : public TslRef {
 public:
  using TslRef::TslRef;
  const char* TypeName() const override { return "MockPresetList"; }
  std::string Description() override;
  TslKind ValueKind() const override { return KIND_LIST; }
  double Compare(TslRef& other) override;
  int ElementCount() override { return int(presets.size()); }
  TslPtr Element(int index, int line) override;
  TslPtr LookupKey(std::string_view key, int line) override;
  TslPtr GetAttribute(std::string_view name, int line) override;
  TslPtr Clone() override;
  std::vector<TslPtr> ChildNodes() const override { return presets; }

  /// The first child of that name, or null.
  MockPresetThing* Find(std::string_view name) const;

  std::vector<TslPtr> presets;
};

class MockValueListThing final : public TslRef {
 public:
  using TslRef::TslRef;
  const char* TypeName() const override { return "MockValueList"; }
  std::string Description() override;
  TslKind ValueKind() const override { return KIND_LIST; }
  double Compare(TslRef& other) override;
  int ElementCount() override { return int(items.size()); }
  TslPtr Element(int index, int line) override;
  bool SetElement(int index, const TslPtr& value, TslRef& owner) override;
  TslPtr LookupKey(std::string_view key, int line) override;
  bool SetKey(std::string_view key, const TslPtr& value, TslRef& owner) override;
  TslPtr GetAttribute(std::string_view name, int line) override;
  bool SetAttribute(std::string_view name, const TslPtr& value, TslRef& owner) override;
  TslPtr Clone() override;
  std::vector<TslPtr> ChildNodes() const override { return items; }

  /// 0-based; -1 when no value has that name.
  int Find(std::string_view name) const;
  /// Replaces the first value of that name, or appends it.
  void Set(std::string_view name, const TslPtr& value);

  std::vector<TslPtr> items;
  std::vector<std::string> names;
};

/// The JSON text of a preset's tree, and reading one into a preset; `errors` collects what was refused.
std::string MockPresetToJson(MockPresetThing& preset);
void ReadMockPreset(MockPresetThing& preset, std::string_view json, std::string& errors);

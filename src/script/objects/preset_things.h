// Scripts' view of the workflow preset store: the store itself ("WFPreset" among the globals), preset handles, and the
// lists of a preset's children and values.
//
// A handle keeps only the unique ID of its preset and finds it again at every access, so it can never reach a freed
// preset: a deleted one is reported, and one that comes back by undo works again. Changes go through the presets'
// own edits and need the preset transaction that a script run holds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/prefs/wf_value.h"
#include "script/lang/value.h"

class WFPreset;

/// The global store. Sources count from 1 here: 1 "Built-in", 2 "Facility", 3 "User", 4 "Scene", then those added.
class WFStoreThing final : public TslRef {
 public:
  explicit WFStoreThing(TslInterp& interp, int line = 0) : TslRef(interp, line) {}
  const char* TypeName() const override { return "WFStore"; }
  TslKind ValueKind() const override { return KIND_LIST; }
  TslPtr Clone() override { return new WFStoreThing(interp, 0); }
  std::optional<std::string> ToCString() override { return "WFStore"; }
  double Compare(TslRef&) override { return 1; }
  TslPtr GetAttribute(std::string_view name, int line) override;
  TslPtr FunEval(std::string_view name, const TslCall& call) override;
};

/// What the three kinds of preset handle share: the ID, and finding the preset again.
class WFPresetRefThing : public TslRef {
 public:
  WFPresetRefThing(TslInterp& interp, int64_t uid, int line) : TslRef(interp, line), uid(uid) {}
  std::string Description() override { return std::string(TypeName()) + " " + std::to_string(uid); }
  double Compare(TslRef& other) override;
  /// Null when the preset is gone; `report` then gives "Attempting access to deleted preset" at line 0.
  WFPreset* Preset(bool report = true) const;

  const int64_t uid;
};

class WFPresetThing final : public WFPresetRefThing {
 public:
  using WFPresetRefThing::WFPresetRefThing;
  const char* TypeName() const override { return "WFPreset"; }
  TslPtr Clone() override { return new WFPresetThing(interp, uid, line); }
  TslPtr GetAttribute(std::string_view name, int line) override;
  bool SetAttribute(std::string_view name, const TslPtr& value, TslRef& owner) override;
  /// The members of presets: reading ones first, then, on a preset that isn't locked, changing ones.
  TslPtr FunEval(std::string_view name, const TslCall& call) override;
};

/// A preset's children, read only.
class WFPresetListThing final : public WFPresetRefThing {
 public:
  using WFPresetRefThing::WFPresetRefThing;
  const char* TypeName() const override { return "WFPresetList"; }
  TslKind ValueKind() const override { return KIND_LIST; }
  TslPtr Clone() override { return new WFPresetListThing(interp, uid, line); }
  TslPtr GetAttribute(std::string_view name, int line) override;
  int ElementCount() override;
  TslPtr Element(int index, int line) override;
  TslPtr LookupKey(std::string_view key, int line) override;
};

/// A preset's values, by name, by position and by key.
class WFValueListThing final : public WFPresetRefThing {
 public:
  using WFPresetRefThing::WFPresetRefThing;
  const char* TypeName() const override { return "WFValueList"; }
  TslKind ValueKind() const override { return KIND_LIST; }
  TslPtr Clone() override { return new WFValueListThing(interp, uid, line); }
  TslPtr GetAttribute(std::string_view name, int line) override;
  bool SetAttribute(std::string_view name, const TslPtr& value, TslRef& owner) override;
  int ElementCount() override;
  TslPtr Element(int index, int line) override;
  bool SetElement(int index, const TslPtr& value, TslRef& owner) override;
  TslPtr LookupKey(std::string_view key, int line) override;
  bool SetKey(std::string_view key, const TslPtr& value, TslRef& owner) override;
};

/// A new handle for that preset, or null for a null preset.
TslPtr NewPresetHandle(TslInterp& interp, const WFPreset* preset, int line);

/// A preset value as a script value; null for missing and null values.
TslPtr PresetValueToTessel(TslInterp& interp, const WFValue* value, int line);
/// A script value as a preset value of that name. `typeName` ("dbl", "rgb" ...) may be empty. After a reported error
/// the result is a null value of that name, which the caller stores like any other.
WFValue TesselToPresetValue(TslInterp& interp, std::string_view name, const TslPtr& value, std::string_view typeName,
                            int line = 0);

/// A run's own preset below a source's "Current": the kind of script, then the script by name, created where missing
/// (the last level only unless `findOnly`). A stored preset that the run was started for stands in the scene source.
WFPreset* TaskPreset(TslInterp& interp, int source, bool findOnly);

// The JSON form of presets, shared by preset files, the scene and the clipboard.
#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "core/base/files.h"
#include "core/base/json.h"
#include "core/platform/common_dialogs.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/presets/time_stamp.h"

namespace {

constexpr double kOldestVersion = 1.125;

WFJObject ValueToJSON(const WFValue& value) {
  const WFValueType type = value.Type();
  WFJObject node = WFJObject::Assoc();
  if (type == WFVT_missing || type == WFVT_null) {
    node.AddNode("value", {});
  } else if (type == WFVT_dbl) {
    node.AddNumber("value", *value.AsDouble());
  } else {
    if (type != WFVT_str) node.AddString("type", WFValueTypeName(type));
    if (value.Components().empty()) {
      node.AddString("value", value.FormatText(type));
    } else {
      WFJObject& numbers = node.AddNode("value", WFJObject::Array());
      for (double number : value.Components()) numbers.AppendNumber(number);
    }
  }
  if (!value.tooltip.empty()) node.AddString("tooltip", value.tooltip);
  return node;
}

/// `open` holds the presets being written, since a link may point at one of its own ancestors.
WFJObject WFPresetToJSON(const WFPreset& preset, PresetLinkMode mode, std::vector<const WFPreset*>& open) {
  open.push_back(&preset);
  WFJObject node = WFJObject::Assoc();
  node.AddString("uid", std::to_string(preset.Uid()));
  node.AddString("name", preset.Name());
  node.AddString("type", preset.Type());
  if (!preset.Description().empty()) node.AddString("description", preset.Description());

  const WFPreset* target = preset.ResolveLink();
  if (preset.IsLink()) {
    const WFLink link = target ? WFLink{target->Uid(), target->GetPath(), target->Type()} : preset.Link();
    node.AddString("linkID", std::to_string(link.linkID));
    node.AddString("linkPathName", link.linkPathName);
    node.AddString("linkPresetType", link.linkPresetType);
  }
  if (preset.ValueCount() > 0) {
    WFJObject& values = node.AddNode("values", WFJObject::Assoc());
    for (const WFValue& value : preset.Values()) {
      if (value.Type() != WFVT_hwnd) values.AddNode(value.name, ValueToJSON(value));
    }
  }
  if (preset.ChildCount() > 0) {
    WFJObject& children = node.AddNode("children", WFJObject::Array());
    for (const auto& kid : preset.Children()) children.AppendNode(WFPresetToJSON(*kid, mode, open));
  }
  if (mode == PresetLinkMode::Clipboard && target && std::ranges::count(open, target) == 0) {
    node.AddNode("linkCopy", WFPresetToJSON(*target, mode, open));
  }
  open.pop_back();
  return node;
}

std::string TextMember(const WFJObject& node, std::string_view key) {
  const WFJObject* member = node.Find(key, WFJ_str);
  return member ? member->AsString() : "";
}

int64_t UidMember(const WFJObject& node, std::string_view key) {
  return std::strtoll(TextMember(node, key).c_str(), nullptr, 10);
}

std::optional<WFValue> ValueFromJSON(const std::string& name, const WFJObject& content, const WFJObject* typeName,
                                     std::string& error) {
  const auto fail = [&error](const char* message) {
    error = message;
    return std::nullopt;
  };
  const WFValueType type = typeName ? WFValueTypeFromName(typeName->AsString()) : WFVT_str;
  switch (content.Type()) {
    case WFJ_null: return WFValue::InitFromText(name, "", WFVT_null);
    case WFJ_dbl: return WFValue::Number(name, content.AsNumber());
    case WFJ_bool: return fail("Unexpected JSON type in preset (bool).");
    case WFJ_assoc: return fail("Unexpected JSON type in preset (object).");
    case WFJ_str:
      if (type != WFVT_str && type != WFVT_json && type != WFVT_i64)
        return fail("Invalid type for JSON type/value pair.");
      return WFValue::InitFromText(name, content.AsString(), type);
    case WFJ_array: break;
  }
  if (!typeName) return fail("No array type");
  if (content.Count() == 0 || content.Count() != WFComponentCount(type)) {
    return fail("Invalid type or count for JSON number array.");
  }
  std::vector<double> numbers;
  for (const WFJObject& item : content.Items()) {
    if (item.Type() != WFJ_dbl) error = "Non-number in number array";
    numbers.push_back(item.Type() == WFJ_dbl ? item.AsNumber() : 0);
  }
  return WFValue::FromComponents(name, type, numbers);
}

bool ReadValues(const WFJObject& values, WFPreset& preset, std::string& error) {
  for (int i = 0; i < values.Count(); ++i) {
    const WFJObject& member = values.Items()[i];
    const WFJObject* content = member.Type() == WFJ_assoc ? member.Find("value") : &member;
    if (!content) continue;
    auto value = ValueFromJSON(values.Keys()[i], *content, member.Find("type", WFJ_str), error);
    if (!value) return false;
    value->tooltip = TextMember(member, "tooltip");
    preset.AddValue(std::move(*value));
  }
  return true;
}

WFPresetPtr WFPresetFromJSON(const WFJObject& node, std::string& error) {
  for (const std::string key : {"uid", "name", "type"}) {
    if (node.Find(key, WFJ_str)) continue;
    error = "Not a preset in preset file (no " + key + ").";
    return nullptr;
  }
  auto preset = std::make_unique<WFPreset>(TextMember(node, "name"), TextMember(node, "type"), UidMember(node, "uid"));
  preset->SetDescription(TextMember(node, "description"));
  if (!TextMember(node, "linkID").empty()) {
    preset->SetLinkFields(
        {UidMember(node, "linkID"), TextMember(node, "linkPathName"), TextMember(node, "linkPresetType")});
  }
  if (const WFJObject* values = node.Find("values", WFJ_assoc); values && !ReadValues(*values, *preset, error))
    return nullptr;
  if (const WFJObject* children = node.Find("children", WFJ_array)) {
    for (const WFJObject& child : children->Items()) {
      if (WFPresetPtr kid = WFPresetFromJSON(child, error)) preset->AddChild(std::move(kid));
    }
  }
  if (const WFJObject* copy = node.Find("linkCopy", WFJ_assoc)) preset->linkCopy = WFPresetFromJSON(*copy, error);
  return preset;
}

template <typename Visit>
void VisitTree(WFPreset& preset, const Visit& visit) {
  visit(preset);
  for (const auto& kid : preset.Children()) VisitTree(*kid, visit);
}

}  // namespace

std::string WFPresetStore::WritePresetsText(PresetLinkMode mode, int source, std::span<const int64_t> uids,
                                            bool omitTimes) const {
  const WFPreset* folder = uids.empty() ? Source(source) : nullptr;
  WFJObject document = WFJObject::Assoc();
  document.AddString("MoravellePresetType", uids.empty() ? "folder" : "collection");
  document.AddString("Version", "2027");
  document.AddString("Build", "2026.12.6805");
  document.AddNumber("PresetVersion", kPresetVersion);
  if (folder) document.AddString("source", folder->Name());
  if (!omitTimes) {
    const std::time_t now = std::time(nullptr);
    document.AddString("LocalTime", PresetTimeStamp(now, false));
    document.AddString("UTCTime", PresetTimeStamp(now, true));
  }
  WFJObject& presets = document.AddNode("Presets", WFJObject::Array());
  std::vector<const WFPreset*> open;
  for (int i = 0; folder && i < folder->ChildCount(); ++i)
    presets.AppendNode(WFPresetToJSON(folder->Child(i), mode, open));
  for (int64_t uid : uids) {
    if (const WFPreset* preset = FindByUid(uid)) presets.AppendNode(WFPresetToJSON(*preset, mode, open));
  }
  return WFJSONtoText(document);
}

bool WFPresetStore::WritePresetFile(PresetLinkMode mode, int source, const std::string& path,
                                    std::span<const int64_t> uids, std::string& error, bool omitTimes) const {
  const std::string text = WritePresetsText(mode, source, uids, omitTimes);
  bool opened = false;
  const bool written = WriteFileSafely(path, [&](const std::string& temporaryPath) {
    FilePtr file = OpenFile(temporaryPath, "wb");
    opened = file != nullptr;
    return opened && std::fwrite(text.data(), 1, text.size(), file.get()) == text.size() && CloseFile(std::move(file));
  });
  if (!written) error = opened ? "Error writing file contents." : "Couldn't open output file.";
  return written;
}

bool WFPresetStore::ReadPresetsText(std::string_view text, WFPresetList& presets, double& version, std::string& error) {
  const auto fail = [&error](const char* message) {
    error = message;
    return false;
  };
  // A message already in the error text fails the read as a decoding error would.
  const auto document = WFJSONread(text);
  if (!document || !error.empty()) return fail("Couldn't decode the JSON data");
  if (document->Type() != WFJ_assoc) return fail("JSON data isn't an associative list (JSON 'object')");
  if (!document->Find("MoravellePresetType", WFJ_str)) return fail("Not a Moravelle preset file");
  const WFJObject* list = document->Find("Presets", WFJ_array);
  if (!list) return fail("No preset list in file");
  if (const WFJObject* stated = document->Find("PresetVersion", WFJ_dbl)) version = stated->AsNumber();
  if (version < kOldestVersion) {
    version = 0;
    return false;
  }
  for (const WFJObject& node : list->Items()) {
    if (WFPresetPtr preset = WFPresetFromJSON(node, error)) presets.push_back(std::move(preset));
  }
  return true;
}

bool WFPresetStore::ReadPresetFile(std::string_view text, WFPreset& target, double& version, std::string& error) {
  WFPresetList presets;
  if (!ReadPresetsText(text, presets, version, error)) return false;
  target.RemoveAllChildren();
  for (WFPresetPtr& preset : presets) target.AddChild(std::move(preset));
  return true;
}

bool WFPresetStore::CopyPresetsToClipboard(std::span<WFPreset* const> presets, std::string& error) const {
  std::vector<int64_t> uids;
  for (const WFPreset* preset : presets) {
    if (preset) uids.push_back(preset->Uid());
  }
  const std::string text = WritePresetsText(PresetLinkMode::Clipboard, WFSRC_UNSPECIFIED, uids);
  SetClipboardData(text);
  if (GetClipboardData() == text) return true;
  error = "The presets could not be put on the clipboard.";
  return false;
}

int WFPresetStore::ReidentifyPresets(WFPresetList& presets, bool useLinkCopies) const {
  const auto visitAll = [&presets](const auto& visit) {
    for (WFPresetPtr& preset : presets) VisitTree(*preset, visit);
  };
  if (useLinkCopies) {
    const auto substitute = [](WFPresetList& list, WFPreset* parent) {
      for (WFPresetPtr& preset : list) {
        while (preset->IsLink() && preset->linkCopy) {
          preset->parent_ = nullptr;
          preset = std::exchange(preset->linkCopy, nullptr);
        }
        preset->parent_ = parent;
      }
    };
    substitute(presets, nullptr);
    visitAll([&](WFPreset& preset) { substitute(preset.children_, &preset); });
  }

  std::map<int64_t, int64_t> newUids;
  int count = 0;
  visitAll([&](WFPreset& preset) {
    if (!FindByUid(preset.uid_)) return;
    const int64_t old = std::exchange(preset.uid_, NewUniqueId());
    newUids.emplace(old, preset.uid_);
    ++count;
  });
  visitAll([&](WFPreset& preset) {
    if (const auto found = newUids.find(preset.link_.linkID); found != newUids.end())
      preset.link_.linkID = found->second;
    preset.linkCopy.reset();
  });
  return count;
}

/*
 * Lets scripts list, read and change the user's default folders. The list object finds a folder by
 * position or name and hands out an object that holds just the name; that object searches the
 * presets again at each read. Both write through StoreFolder, which joins a preset transaction
 * already held by the thread or opens one of its own. No preset pointer is kept between calls, so
 * a preset tree that changes during a run leaves no stale pointer in these objects.
 */
#include "script/objects/folder_pref_things.h"

#include "core/prefs/preset_store.h"
#include "core/prefs/wf_prefs.h"
#include "core/prefs/wf_preset.h"
#include "script/lang/interp.h"

namespace {

/// The folder values of a source, looked up anew each time; null when a preset on the way is missing.
WFPreset* FolderPreferences(int source) {
  WFPresetStore& store = PresetStore();
  // Walks down from the source's root to the folder values, handing each result to the next lookup
  // as its parent.
  WFPreset* current = store.FindChild(store.Source(source), "Current", "CompletePreset", true);
  WFPreset* preferences = store.FindChild(current, "Preferences", "Preferences", true);
  return store.FindChild(preferences, "Folder Preferences", "Folder Preferences", true);
}

/// Writes a text value, inside the run's preset transaction when there is one.
void StoreFolder(WFPreset& folders, const std::string& name, const std::string& path) {
  // This thread already has a transaction open, so the value is set within it; beginning another
  // here would nest a second one inside the run's own.
  if (PresetStore().IsHeldByThisThread()) return folders.SetStringValue(name, path);
  const WFPrefs prefs;
  // The change must lie between Begin and Accept, which makes this single write a transaction of
  // its own.
  prefs.Begin();
  folders.SetStringValue(name, path);
  prefs.Accept("Set folder preference");
}

}  // namespace

int MrvFolderPrefListThing::ElementCount() {
  const WFPreset* folders = FolderPreferences(WFSRC_USER);
  return folders ? folders->ValueCount() : 0;
}

TslPtr MrvFolderPrefListThing::Element(int index, int atLine) {
  const WFPreset* folders = FolderPreferences(WFSRC_USER);
  // A missing preset and an index outside 1 to the count give the same error.
  if (!folders || index < 1 || index > folders->ValueCount())
    return interp.RunTimeError("object index out of range", atLine);
  // Only the name is passed on, so the object still finds its folder if the order of the values
  // changes later.
  return new MrvFolderPrefThing(interp, folders->Value(index - 1).name, atLine);
}

TslPtr MrvFolderPrefListThing::LookupKey(std::string_view key, int atLine) {
  const WFPreset* folders = FolderPreferences(WFSRC_USER);
  // FindValue gives a negative result for an unknown name, and the script then gets null, not an
  // error.
  if (!folders || folders->FindValue(key) < 0) return nullptr;
  return new MrvFolderPrefThing(interp, std::string(key), atLine);
}

bool MrvFolderPrefListThing::SetKey(std::string_view key, const TslPtr& value, TslRef&) {
  // Assigning by key takes text only, whereas writing "value" on a folder object takes the text
  // form of any non-null value.
  if (!value || value->ValueKind() != KIND_STRING) {
    Error("bad associative assignment value");
    return false;
  }
  // When the user's folder preset is missing, the value is dropped and the assignment still counts
  // as done.
  if (WFPreset* folders = FolderPreferences(WFSRC_USER)) StoreFolder(*folders, std::string(key), value->ToString());
  return true;
}

TslPtr MrvFolderPrefThing::GetAttribute(std::string_view attribute, int atLine) {
  const WFPreset* folders = FolderPreferences(WFSRC_USER);
  const int index = folders ? folders->FindValue(name) : -1;
  // A folder that is no longer among the user's values has nothing to read, not even its name.
  if (index < 0) return nullptr;
  const TslCall reply{interp, {}, atLine};
  if (attribute == "name") return reply.Result(name);
  // Unknown names are turned away here, so the code below has only three cases left, and "default"
  // can be the one without a test.
  if (attribute != "value" && attribute != "index" && attribute != "default") {
    return interp.RunTimeError("No such attribute", atLine);
  }
  if (attribute == "value") return reply.Result(folders->Value(index).AsText().value_or(""));
  // FindValue counts from 0 and scripts from 1, so this number can be used to index the list
  // object again.
  if (attribute == "index") return reply.Result(index + 1);
  const WFPreset* defaults = FolderPreferences(WFSRC_BUILTIN);
  return reply.Result(defaults && index < defaults->ValueCount() ? defaults->Value(index).AsText().value_or("") : "");
}

bool MrvFolderPrefThing::SetAttribute(std::string_view attribute, const TslPtr& value, TslRef&) {
  if (!value) return false;
  if (attribute != "value") {
    interp.RunTimeError("No such attribute", line);
    return false;
  }
  if (WFPreset* folders = FolderPreferences(WFSRC_USER)) StoreFolder(*folders, name, value->ToString());
  return true;
}

// `Scene`: the scene as a whole, and the application around it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/math/rect.h"
#include "core/platform/types.h"
#include "script/objects/wrapper.h"

class WFPreset;

/// A script that the menus offer, as `Scene.Exporters()` and the like describe it.
struct ScriptListing {
  std::string title, extension, path;
  /// Folders, each followed by '|'.
  std::string menuPath;
  /// 1 from the system's folders, 2 the user's own, 3 the user's in place of the system's.
  int status;
};

/// What the scene object knows of the script folders; the script driver fills it in.
class Progress;

struct ScriptFolderHooks {
  /// 1 importers, 2 tools, 3 exporters.
  std::function<std::vector<ScriptListing>(int kind)> list;
  /// Has the folders read again once the run has ended.
  std::function<void()> findNew;
  std::function<bool(const std::string& path)> isIgnored;
  /// `CancellableCall`: runs a function of the script behind a progress dialog with a Stop button.
  std::function<TslPtr(const TslCall& call)> cancellableCall;
  /// `TidyUpScripts`: the tidy-up window for a mode, which gives the number of misplaced scripts.
  std::function<int(int mode)> tidyUp;
  /// Where an exporter's multi-export writes when its settings name no file.
  std::function<std::string(const std::string& exporterTitle)> defaultMultiExportFile;
  /// A script's detached panel opens (true) or closes: the main window redraws it with the scene from then on.
  std::function<void(MrvI& scene, HWND panel, bool open)> floatingPanel;
  /// A script dialog's window opens (true), giving where it stood when one of that id last closed, or closes,
  /// keeping where it stands now.
  std::function<std::optional<MvRect>(MrvI& scene, HWND dialog, const std::string& dialogId, bool open)>
      dialogPlacement;
  /// The window-state entry of a script dialog's id, where older versions kept its values; null when there is none.
  std::function<const WFPreset*(MrvI& scene, const std::string& dialogId)> dialogWindowState;
  /// The window state is being saved, with a detached panel's place: false when the panel is not known there.
  std::function<bool(HWND panel)> saveDialogState;
  /// The main window: its title shows the scene as it now is; a full redraw once the current message is handled.
  std::function<void(MrvI&scene)> updateTitle, postRedraw;
};
ScriptFolderHooks& SceneScriptFolderHooks();

/// What the scene object asks of the application around it; the application fills it in. Any may be empty.
struct SceneAppHooks {
  /// The main window's status line.
  std::function<std::string(MrvI& scene)> statusLine;
  std::function<void(MrvI& scene, const std::string& text)> setStatusLine;
  /// The name of the room shown, or empty.
  std::function<std::string(MrvI& scene)> currentRoom;
  /// Makes the time bar span the active shot.
  std::function<void(MrvI& scene)> resetTimeBar;
  /// Shows the playback rate's direction on the play bar's buttons.
  std::function<void(MrvI& scene)> updatePlayButtons;
  /// Makes the views flash the active object's selected trackers.
  std::function<void(MrvI& scene)> flashSelection;
  /// Has every open panel show the scene afresh.
  std::function<void(MrvI& scene)> reloadPanels;
  /// Whether the notes editor is open.
  std::function<bool()> noteEditorOpen;
  /// Puts back the built-in rooms in the current complete preset; `scene` may be null.
  std::function<void(MrvI* scene)> resetRooms;
  /// Starts the user's AI application for the script that asks, which obeys the setting for system().
  std::function<void(MrvI& scene, TslInterp& asker)> startAI;
  /// Scrolls every solver output view to its last line.
  std::function<void()> scrollSolverViews;
  /// Writes a usage record of that name and type, with its properties in order.
  std::function<void(const std::string& name, const std::vector<std::pair<std::string, std::string>>& properties,
                     const std::string& type)>
      usageRecord;
  /// `obj.RenderPreview(openWhenDone)`: renders the object's shot as a preview movie through a perspective view, as its
  /// shot's preview options say, without asking; 1 when it ran to its end.
  std::function<int(MrvI& scene, int object, bool openWhenDone)> renderPreview;
  /// A long write outside a batch run: `work` runs behind a progress window titled `title` under the main window,
  /// whose Stop asks it to end through the Progress it is handed.
  std::function<void(MrvI& scene, const std::string& title, const std::function<void(Progress&)>& work)>
      runWithProgress;
  /// The program's arguments meant for scripts, as `Scene.ARGV` gives them.
  std::vector<std::string> scriptArguments;
  /// `Scene.SetCompression`: the compression settings of the writer for an extension, asked of the user starting
  /// from `options`; false when cancelled or the writer has none.
  std::function<bool(const std::string& extension, std::string& options)> askWriterOptions;
};
SceneAppHooks& SceneAppCalls();

class MrvSceneThing;
/// `Scene` attributes about the program and the machine, and about the views' and time bar's settings.
std::span<const ThingAttribute<MrvSceneThing>> SceneProgramAttributes();
std::span<const ThingAttribute<MrvSceneThing>> SceneSettingAttributes();
/// The newest entries of the recent lists.
std::span<const ThingAttribute<MrvSceneThing>> SceneRecentAttributes();
/// `Scene` calls on the application: the environment, the recent lists, the colour maps.
std::span<const ThingMember<MrvSceneThing>> SceneAppMembers();
/// `Scene` attributes and calls about the session: saved playback ranges, displays, status line, rooms, clipboard.
std::span<const ThingAttribute<MrvSceneThing>> SceneSessionAttributes();
std::span<const ThingMember<MrvSceneThing>> SceneSessionMembers();
/// `Scene` calls on files and folders, JSON and YAML, and HTTP.
std::span<const ThingMember<MrvSceneThing>> SceneFileMembers();
/// The selection, the file panels, the solve, meshes read from files and inverted distortion maps.
std::span<const ThingAttribute<MrvSceneThing>> SceneUserAttributes();
std::span<const ThingMember<MrvSceneThing>> SceneUserMembers();
/// The URL of a request: "http://" unless the host names a scheme, then one "/" and the path.
std::string HttpUrl(std::string_view host, std::string_view path);
/// Form encoding, byte by byte: letters, digits, "-", "." and "_" kept, a blank as "+", the rest as "%XX".
std::string FormEncode(std::string_view text);

class MrvSceneThing : public MrvWrapperThing {
 public:
  explicit MrvSceneThing(TslInterp& interp, int line = 0) : MrvWrapperThing(interp, line) {}
  const char* TypeName() const override { return "MrvScene"; }
  TslPtr Clone() override { return new MrvSceneThing(interp, line); }
  Remake Remaker() const override { return RemakeAs<MrvSceneThing>(); }
  double Compare(TslRef&) override { return 1; }
  MV_TSL_OWN_MEMBERS;
};

/// Names that the program keeps, as a list of texts, read afresh at each access.
class MrvNameListThing : public TslRef {
 public:
  using TslRef::TslRef;
  TslKind ValueKind() const override { return KIND_LIST; }
  double Compare(TslRef&) override { return 1; }
  int ElementCount() override;
  TslPtr Element(int index, int line) override;

 protected:
  virtual std::vector<std::string> Names() const = 0;
};

/// `Scene.ARGV`: the program's arguments meant for scripts.
class MrvARGVListThing final : public MrvNameListThing {
 public:
  using MrvNameListThing::MrvNameListThing;
  const char* TypeName() const override { return "MrvARGVList"; }
  TslPtr Clone() override { return new MrvARGVListThing(interp, line); }

 private:
  std::vector<std::string> Names() const override;
};

/// `Scene.colorMaps`: the colour maps of the colour-map manager.
class MrvColorMapListThing final : public MrvNameListThing {
 public:
  using MrvNameListThing::MrvNameListThing;
  const char* TypeName() const override { return "MrvColorMapList"; }
  TslPtr Clone() override { return new MrvColorMapListThing(interp, line); }

 private:
  std::vector<std::string> Names() const override;
};

/// `Scene.lensPresets`: the lens presets of the lens-calibration list, in its order.
class MrvLensPresetListThing final : public MrvNameListThing {
 public:
  using MrvNameListThing::MrvNameListThing;
  const char* TypeName() const override { return "MrvLensPresetList"; }
  TslPtr Clone() override { return new MrvLensPresetListThing(interp, line); }

 private:
  std::vector<std::string> Names() const override;
};

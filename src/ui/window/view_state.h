// The view-state cache: each window's placement and settings, kept in the scene's presets and so in the project.
//
//   WM_CREATE:         ViewStateEdit edit; VuCache::OpenView(edit, IDM_LAUNCH_GREDIT, 0, floating, window);
//                      zoom = edit.GetDouble("zoom", 1); edit.RestorePlacement(window);
//   WM_SAVEVIEWSTATE:  ViewStateEdit edit; if (VuCache::SaveViewState(edit, window)) edit.SetDouble("zoom", zoom);
//   WM_DESTROY:        VuCache::CloseView(window);
#pragma once

#include <array>
#include <atomic>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/math/ipoint.h"
#include "core/platform/types.h"
#include "core/prefs/preset_store.h"

class MrvI;

/// A change to one entry, committed when it dies. It joins an open preset transaction, so don't keep one across a modal
/// dialog. Without an entry, getters give their default and setters do nothing.
class ViewStateEdit {
 public:
  ViewStateEdit() = default;
  ViewStateEdit(const ViewStateEdit&) = delete;
  ~ViewStateEdit() { Commit(); }

  /// A transaction this opens names the caller's place in the crash report.
  void Begin(std::string_view description, WFPreset& entry,
             std::source_location where = std::source_location::current());
  /// Opens or joins the transaction before the entry is found or made; Attach names it afterwards.
  void Begin(std::string_view description, std::source_location where = std::source_location::current());
  void Attach(WFPreset& entry) { entry_ = &entry; }
  void Commit();
  WFPreset* Entry() const { return entry_; }

  /// The first value with that name and type, or null.
  const WFValue* Find(std::string_view name, WFValueType type) const;
  int GetInt(std::string_view name, int missing = 0) const;
  int64_t GetInt64(std::string_view name, int64_t missing = 0) const;
  double GetDouble(std::string_view name, double missing = 0) const;
  std::string GetString(std::string_view name, std::string_view missing = {}) const;
  MvPoint GetPoint(std::string_view name, const MvPoint& missing = {}) const;
  Vector GetVector(std::string_view name, const Vector& missing = {}) const;
  Transform GetXform(std::string_view name, const Transform& missing = {}) const;
  std::optional<MvRect> GetRect(std::string_view name) const;

  void Set(WFValue value);
  void SetInt(std::string_view name, int value) { Set(WFValue::Number(name, value)); }
  void SetInt64(std::string_view name, int64_t value) { Set(WFValue::Int64(name, value)); }
  void SetDouble(std::string_view name, double value) { Set(WFValue::Number(name, value)); }
  void SetString(std::string_view name, std::string_view value) { Set(WFValue::String(name, value)); }
  void SetPoint(std::string_view name, const MvPoint& value) { Set(WFValue::Point(name, value)); }
  void SetVector(std::string_view name, const Vector& value) { Set(WFValue::Vec(name, value)); }
  void SetXform(std::string_view name, const Transform& value) { Set(WFValue::Xform(name, value)); }
  void SetRect(std::string_view name, const MvRect& value) { Set(WFValue::Rect(name, value)); }
  void SetWindow(std::string_view name, HWND window);
  void Remove(std::string_view name);

  /// Keeps a stored floating placement inside the work area of the display at its centre; one under 50 pixels across
  /// or high is dropped.
  void FitPlacement();
  /// Moves a top-level window to the stored placement, if there is one; a sizeable window gets its size too.
  bool RestorePlacement(HWND window) const;

  /// A scene node's indices (class, item, attribute, sub-index), -1 from the first level not given; all -1 is the root.
  using ScratchAddress = std::array<int, 4>;
  /// Writes the scratch records, at `start` and below it, whose kind without the bits of `ignore` is `kind`. Returns
  /// the next counter.
  int SaveScratch(const MrvI& scene, int kind, int ignore, int counter = 0,
                  const ScratchAddress& start = {-1, -1, -1, -1});
  void LoadScratch(MrvI& scene) const;

 private:
  std::optional<PresetTransaction> transaction_;
  std::string description_;
  WFPreset* entry_ = nullptr;
};

/// A setting that is one member of `Owner`: its key, and the member as a whole number, a number or a switch. A table
/// of them, in the order the entry keeps them, serves both saving and loading.
template <class Owner>
struct ViewStateMember {
  const char* key;
  std::variant<int Owner::*, double Owner::*, bool Owner::*> member;
};

/// Each member of `from` under its key; a switch is kept as 0 or 1.
template <class Owner>
void SaveMembers(ViewStateEdit& edit, std::span<const ViewStateMember<Owner>> members, const Owner& from) {
  for (const ViewStateMember<Owner>& m : members) {
    std::visit(
        [&]<class T>(T Owner::*p) {
          if constexpr (std::is_same_v<T, double>)
            edit.SetDouble(m.key, from.*p);
          else
            edit.SetInt(m.key, from.*p);
        },
        m.member);
  }
}

/// Each member of `to` from its key; a member whose key is missing, or stored as another type, takes its value in
/// `missing`, which may be `to` itself.
template <class Owner>
void LoadMembers(const ViewStateEdit& edit, std::span<const ViewStateMember<Owner>> members, Owner& to,
                 const Owner& missing) {
  for (const ViewStateMember<Owner>& m : members) {
    std::visit(
        [&]<class T>(T Owner::*p) {
          if constexpr (std::is_same_v<T, double>)
            to.*p = edit.GetDouble(m.key, missing.*p);
          else if constexpr (std::is_same_v<T, bool>)
            to.*p = edit.GetInt(m.key, missing.*p) != 0;
          else
            to.*p = edit.GetInt(m.key, missing.*p);
        },
        m.member);
  }
}

/// One of a closing window's own settings: a name and a value of one kind, written with the setter of that kind (whole
/// numbers and floats as numbers, float points and vectors widened to doubles).
struct ViewStateValue {
  struct PointF {
    float x = 0, y = 0;
  };
  struct VectorF {
    float x = 0, y = 0, z = 0;
  };
  using Kind = std::variant<int32_t, int64_t, double, HWND, float, MvPoint, PointF, IPoint, MvRect, std::string, Vector,
                            VectorF, Transform>;

  std::string name;
  Kind value;

  /// Writes the value under its name into the edit's entry.
  void WriteTo(ViewStateEdit& edit) const;
};

/// A window kind is the id of the command that opens it. Those that take an edit leave it open on the entry.
struct VuCache {
  static bool OpenView(ViewStateEdit& edit, int menuId, int instance, bool floating, HWND window);
  /// Opens the edit on a window kind's entry, making it when missing, without marking a window open.
  static bool EditView(ViewStateEdit& edit, int menuId, int instance, std::string_view description);
  static bool OpenScriptView(ViewStateEdit& edit, std::string_view name, int menuId, bool floating, HWND window);
  static bool ExamineView(ViewStateEdit& edit, int menuId, int instance, std::string_view name = {});
  static bool UpdateViewState(ViewStateEdit& edit, HWND window);
  /// Stores the placement and drops the window's own settings, for it to write again.
  static bool SaveViewState(ViewStateEdit& edit, HWND window);
  /// Sends the window WM_SAVEVIEWSTATE first.
  static void CloseView(HWND window);
  /// Saves the placement as SaveViewState does, then writes the values in order.
  static void CloseViewWithValues(HWND window, const std::vector<ViewStateValue>& values = {});
  static bool IsViewOpen(int menuId, int instance, std::string_view name = {});
  static WFPreset* FindEntryByMenuId(int menuId);
  /// -1 without an entry.
  static int InstanceOfWindow(HWND window);
  static bool IsPlacementKey(std::string_view name);
  static std::string EntryName(int menuId, std::string_view name = {});
  /// The index of a window kind's entry in `holder`, -1 when there is none. A non-empty name picks a script's entry by
  /// "SecondaryName" and ignores the instance.
  static int FindEntry(const WFPreset& holder, int menuId, int instance, std::string_view name = {});
  /// The first entry whose live window is `window`; for null, the first without one. -1 when there is none.
  static int FindEntryByWindow(const WFPreset& holder, HWND window);
  /// The list of a source's entries. It is made when missing if this thread holds a preset transaction.
  static WFPreset* Holder(int source = WFSRC_SCENE);

  static void SaveAllWindowState();
  static void CloseAllFloatingWindows(MrvI& scene);

  /// Chooses between the scene's entries and the user's, and fits them to this machine's displays.
  static void LoadForScene(MrvI& scene, bool fromPreferences);
  /// Reads an older project's view-state lines into the scene's entries; with `fromPreferences` (a scene made from
  /// the preferences) none are read.
  static void LoadOldSceneEntries(MrvI& scene, bool fromPreferences);
  static void ReadOldString(std::string_view line, int source = WFSRC_SCENE);
  static void CopyToSource(int destination, bool placementsOnly);
  static void AdjustPlacements();
  static void LaunchFloatingWindows(MrvI& scene);
};

/// Lists a program-wide tool setting, such as "g.fuzrad", to be kept with the main window's state in each project.
void KeepWithProject(const std::string& key, int& setting);
void KeepWithProject(const std::string& key, double& setting);
void KeepWithProject(const std::string& key, std::atomic<int>& setting);
/// Moves the scene's InterfaceState and those settings to and from the main window's entry.
void SaveToVuCache(MrvI& scene);
void LoadFromVuCache(MrvI& scene, bool existingOnly = false);

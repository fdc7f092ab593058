// The catalogue of preferences, in the order of the preferences panel.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/pref_id.h"
#include "core/prefs/ui_colors.h"

enum PrefKind : std::uint32_t {
  PK_TEXT = 1,
  PK_INT = 2,
  PK_REAL = 3,
  PK_ANGLE = 6,  ///< shown in degrees, stored in radians
  PK_CHECK = 7,
  PK_BUTTON = 10,  ///< config: a PrefAction
  PK_SECTION = 11,
  PK_CHOICE = 12,
  PK_NNMODEL = 14,      ///< config: 1 auto-tracking models, 2 supervised ones
  PK_COMPRESSION = 17,  ///< config: 5 EXR, 6 SGI and 7 TIF maps, 8 saved sequences, 9 renders
};

enum class PrefAction { SetSceneAsPrefs, RemovePrefs, SetSceneToPrefs, PlacementsAsPrefs, SolverCalibration };

/// In shown units, which are stored units times `scale`.
struct PrefRange {
  double minimum = 0, maximum = 0, step = 1, scale = 1;
  int digits = 0;
};

struct PrefChoice {
  int value;
  std::string label;
};

/// Reads "minimum maximum step scale digits". The scale of an angle includes the change to degrees.
PrefRange ParsePrefRange(std::string_view config, PrefKind kind);
/// Reads "label|5=label|label": an item without a number follows on from the one before.
std::vector<PrefChoice> ParsePrefChoices(std::string_view config);

struct PrefTableRow {
  PrefKind kind;
  PrefId number;  ///< Pref::none for banners and buttons
  const char* key;
  const char* label;  ///< also the name of the stored value
  const char* config;
  const char* defaultText;  ///< in shown units; the factory value can differ
  const char* tooltip;
  const char* group = "";

  bool HoldsText() const { return kind == PK_TEXT || kind == PK_NNMODEL || kind == PK_COMPRESSION; }
  PrefRange Range() const { return ParsePrefRange(config, kind); }
  std::vector<PrefChoice> Choices() const { return ParsePrefChoices(config); }
};

std::span<const PrefTableRow> PrefTable();
/// The index of the first matching row, or -1.
int FindPrefRowByKey(std::string_view key);
int FindPrefRowByLabel(std::string_view label);
/// The preferences that have no row in the panel, and no key.
std::span<const PrefTableRow> HiddenPrefRows();
/// Hidden ones too. Null for lists and unused numbers.
const PrefTableRow* FindPref(PrefId pref);

/// The names of the group presets, ending with the two lists.
std::span<const char* const> PrefGroupNames();
inline constexpr char kSecurePrefGroup[] = "Secure";
inline constexpr char kColorPrefGroup[] = "User Interface Color Preferences";
inline constexpr char kFolderPrefGroup[] = "Folder Preferences";

constexpr bool IsSecurePref(PrefId pref) {
  return pref >= Pref::acceptRemoteConnections && pref <= Pref::secureSignature;
}

struct ColorPrefEntry {
  UiColor color;
  const char* name;
  std::uint32_t defaultColor;  ///< 0x00BBGGRR
};

/// In display order.
std::span<const ColorPrefEntry> ColorPrefTable();
/// Null for an unused index.
const ColorPrefEntry* FindColorPref(UiColor color);

inline constexpr const char* FolderPrefNames[PREF_FOLDER_COUNT] = {"Batch In",
                                                                   "Batch Out",
                                                                   "Image",
                                                                   "Scenes",
                                                                   "Imports",
                                                                   "Exports",
                                                                   "Previews",
                                                                   "Scripts",
                                                                   "Phase Library",
                                                                   "Disk Cache",
                                                                   "Mesh DeDuplication Area",
                                                                   "Upload storage (obsolete)",
                                                                   "Prepset Library",
                                                                   "Mask ML Masks",
                                                                   "Multi-Export Files",
                                                                   "Projects"};

/// What some factory values depend on.
struct DisplayTraits {
  int width = 1920;  ///< of the main display, in pixels
  bool naturalScrolling = false;
};

/// In stored units.
double FactoryPrefNumber(PrefId pref, const DisplayTraits& display = {});
std::string FactoryPrefText(PrefId pref);
std::string FactoryPrefFolder(PrefFolderIndex folder);

/*
 * Joins the rows of the preference table into one catalogue at first use and answers lookups,
 * parsed settings and factory values from it. The Catalogue constructor strings three pieces
 * together, gives each row the group of the banner before it, and then indexes rows by preference
 * number. Hidden rows enter that index only, so FindPref returns them while PrefTable and the
 * searches by key or label do not. The factory functions try their own switch first and fall back
 * on the row's default text.
 */
#include "core/prefs/pref_table.h"

#include <algorithm>
#include <array>

#include "core/base/folders.h"
#include "core/base/strings.h"
#include "core/math/vector.h"
#include "core/os/assertion.h"
#include "core/platform/fonts.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/ids/footage_pref_ids.h"
#include "core/prefs/ids/geoh_pref_ids.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/ids/tracking_pref_ids.h"
#include "core/prefs/pref_id.h"
#include "core/prefs/table/pref_rows.h"

namespace {

// Every row that has a preference number must name a group found here exactly once, which Register
// asserts. The order is that of PrefGroupNames and is independent of the order of the rows: GPU
// comes before macOS-Specific here and after it in the system rows.
constexpr const char* kGroups[] = {"Appearance",
                                   "Undo/Redo",
                                   "User Interface",
                                   "Mouse/Tablet",
                                   "Perspective",
                                   "Image Input",
                                   "ARRIRAW",
                                   "Blackmagic RAW",
                                   "ProRes",
                                   "RED RAW",
                                   "Meshes",
                                   "Tracking",
                                   "Neural Supervised",
                                   "Auto-Tracking",
                                   "Planar Tracking",
                                   "GeoH Tracking",
                                   "VovedIzove",
                                   "Solver",
                                   "Tracker Cleanup",
                                   "Fine-tune Trackers",
                                   "File New",
                                   "File Open",
                                   "File Save",
                                   "File Export",
                                   "Image Output",
                                   "Lumessa",
                                   "System",
                                   kSecurePrefGroup,
                                   "ML",
                                   "GPU",
                                   "macOS-Specific",
                                   "Linux-Specific",
                                   "Questions Asked",
                                   "Spinal Presets",
                                   kColorPrefGroup,
                                   kFolderPrefGroup};

// A row with neither key nor config. Its group is given outright, since no banner precedes it from
// which to take one.
constexpr PrefTableRow Hidden(PrefKind kind, PrefId pref, const char* group, const char* name, const char* value,
                              const char* tooltip = "") {
  return {kind, pref, "", name, "", value, tooltip, group};
}

// The secure permissions default to "0", nothing permitted, and the signature to an empty text,
// which does not verify. A default here can be overruled: fineLineWidth says "2", but
// FactoryPrefNumber answers 1 on a display no wider than 1300.
constexpr PrefTableRow kHiddenRows[] = {
    Hidden(PK_INT, Pref::manyFloatingWindows, "User Interface", "Many floating windows", "0"),
    Hidden(PK_INT, Pref::trackerAppearanceFlags, "User Interface", "Tracker appearance flags", "4106"),
    Hidden(PK_INT, Pref::colorSetVersion, "Appearance", "Color set version", "2"),
    Hidden(PK_INT, Pref::fineLineWidth, "Appearance", "Tracker line width, high resolution", "2"),
    Hidden(PK_INT, Pref::titleBarCorrection, "Linux-Specific", "Title-bar correction", "22",
           "Linux-dependent fudge factor for the height of a title bar in pixels. Adjust if floating windows don't "
           "reopen in the same place."),
    Hidden(PK_INT, Pref::menuBarCorrection, "Linux-Specific", "Menu-bar correction", "22",
           "Linux-dependent fudge factor for the height of a menu bar in pixels. Adjust if the main window doesn't "
           "reopen in the same place, AFTER setting the title-bar correction."),
    Hidden(PK_INT, Pref::xBorderCorrection, "Linux-Specific", "X border correction", "2",
           "Linux-dependent fudge factor for the width of a window border in pixels. Adjust if windows don't reopen in "
           "the same place."),
    Hidden(PK_INT, Pref::yBorderCorrection, "Linux-Specific", "Y border correction", "2",
           "Linux-dependent fudge factor for the height of a window border in pixels. Adjust if windows don't reopen "
           "in the same place."),
    Hidden(PK_TEXT, Pref::terminalCommand, "System", "Terminal command", "gnome-terminal --",
           "The name of your Linux window manager's terminal command, such as xterm, gnome-terminal, or Konsole, "
           "followed by its option to specify the command the terminal should execute, typically -e. Used for 'Start "
           "Python Console' only on Linux."),
    Hidden(PK_INT, Pref::askAboutRead1f, "Questions Asked", "Ask about reading 1f", "0"),
    Hidden(PK_INT, Pref::askAboutUndoBranching, "Questions Asked", "Ask about undo branching", "0"),
    Hidden(PK_INT, Pref::askAboutLanguage, "Questions Asked", "Ask about language", "1"),
    Hidden(PK_INT, Pref::nahimicNag, "Questions Asked", "Nahimic nag", "68050"),
    Hidden(PK_INT, Pref::showedUndoMessage, "Questions Asked", "Showed undo message", "0"),
    Hidden(PK_INT, Pref::reminders, "Questions Asked", "Reminders", "0"),
    Hidden(PK_REAL, Pref::spinalWeight, "Spinal Presets", "Spinal weight", "15.0"),
    Hidden(PK_REAL, Pref::spinalDragTime, "Spinal Presets", "Spinal drag time(sec)", "1.0"),
    Hidden(PK_REAL, Pref::spinalDoneTime, "Spinal Presets", "Spinal done time(sec)", "5.0"),
    Hidden(PK_INT, Pref::spinalUpdateAll, "Spinal Presets", "Spinal update all flag", "0"),
    Hidden(PK_INT, Pref::acceptRemoteConnections, kSecurePrefGroup, "Accept Remote Connections", "0",
           "No prevents the use of Python scripts and Lumessa."),
    Hidden(PK_INT, Pref::aiWriteTessel, kSecurePrefGroup, "Can AIs write Tessel scripts?", "0",
           "AI clients may write Tessel scripts into the user script folder."),
    Hidden(PK_INT, Pref::aiStartTessel, kSecurePrefGroup, "Can AIs start Tessel scripts?", "0",
           "AI clients may start Tessel scripts that would otherwise be started from the Script menu."),
    Hidden(PK_INT, Pref::aiWritePython, kSecurePrefGroup, "Can AIs write Python scripts?", "0",
           "AI clients may write Python scripts into the user script folder."),
    Hidden(PK_INT, Pref::aiStartPython, kSecurePrefGroup, "Can AIs start Python scripts?", "0",
           "AI clients may start Python scripts that would otherwise be started from the Script menu."),
    Hidden(PK_INT, Pref::aiWriteText, kSecurePrefGroup, "Can AIs write text?", "0", "AI clients may write text files."),
    Hidden(PK_INT, Pref::whatCanRunSystem, kSecurePrefGroup, "What can run system( )?", "0",
           "Which scripts may run commands of the operating system."),
    Hidden(PK_INT, Pref::aiUseHttp, kSecurePrefGroup, "Can AIs use HTTP?", "0",
           "AI clients may reach local pipeline services over HTTP."),
    Hidden(PK_TEXT, Pref::secureSignature, kSecurePrefGroup, "Signature", "",
           "Changing any Secure setting or this signature will invalidate the security controls, making them function "
           "at the least permissive level. Start the 'Edit/Configure AIs' tool to reset the permissions."),
};

// Holds pointers into its own `rows`, so it must not be copied, and `rows` must not grow once
// Register has begun.
struct Catalogue {
  std::vector<PrefTableRow> rows;
  // Null for a number without a row, which is what FindPref then returns.
  std::array<const PrefTableRow*, kPrefCount> byNumber{};

  Catalogue() {
    // The order of the pieces is the order of PrefTable, and with it the meaning of the indexes
    // that FindPrefRowByKey and FindPrefRowByLabel return.
    for (const auto piece : {InterfacePrefRows(), WorkPrefRows(), SystemPrefRows()}) {
      for (PrefTableRow row : piece) {
        // Every other row takes the group of the row before it, and so of the nearest banner
        // above. The very first row must be a banner: with `rows` still empty, back() would be
        // undefined. A piece without a banner at its start would continue the last group of the
        // piece before.
        if (row.kind != PK_SECTION) row.group = rows.back().group;
        rows.push_back(row);
      }
    }
    // A loop of its own, after all rows are in. Registering while appending would leave pointers
    // dangling whenever push_back moved the vector's storage.
    for (const PrefTableRow& row : rows) Register(row);
    for (const PrefTableRow& row : kHiddenRows) Register(row);
  }

  void Register(const PrefTableRow& row) {
    // Banners and buttons have no preference, and all share this number, so they must not reach
    // the duplicate check below.
    if (row.number == Pref::none) return;
    // Catches a misspelt group name, which would otherwise leave the row in a group that
    // PrefGroupNames does not list.
    MV_ASSERT(std::ranges::count(kGroups, std::string_view(row.group)) == 1);
    // One row for each preference, hidden ones included. The checked at() also objects to a number
    // outside the array.
    MV_ASSERT(!byNumber.at(int(row.number)));
    // Takes the address of the caller's row, which must therefore live as long as the catalogue.
    // The constructor's loops go by reference for this reason; a copy would be gone after each
    // pass.
    byNumber[int(row.number)] = &row;
  }
};

const Catalogue& TheCatalogue() {
  // Built once, on the first call. Nothing that the constructor runs may look up a preference by
  // way of this function, because entering a static's initialization again from within itself is
  // undefined.
  static const Catalogue* catalogue = new Catalogue;  // never destroyed: static destructors read preferences too
  return *catalogue;
}

// Searches one text column, chosen by a pointer to member such as &PrefTableRow::key. The
// comparison is of the characters, case included, and the first match wins. The result is an index
// into PrefTable(), or -1.
int FindRow(const char* PrefTableRow::*column, std::string_view text) {
  const auto rows = PrefTable();
  const auto found = std::ranges::find(rows, text, column);
  return found == rows.end() ? -1 : int(found - rows.begin());
}

}  // namespace

// Reads up to five numbers separated by blanks: minimum, maximum, step, scale and a last one that
// defaults to 0 for PK_INT and 3 for other kinds. "1 1000" for a PK_INT gives 1, 1000, 1, 1 and 0.
PrefRange ParsePrefRange(std::string_view config, PrefKind kind) {
  const std::vector<std::string> words = SplitWords(config);
  const auto field = [&](size_t i, double missing) {
    // A word that is missing takes the default, but one that is there and can't be read counts as
    // 0.
    return i < words.size() ? ParseDouble(words[i]).value_or(0) : missing;
  };
  // Angles are shown in degrees and kept in radians, so their scale carries about 57.3 on top of
  // any scale in the config.
  return {field(0, 0), field(1, 0), field(2, 1), field(3, 1) * (kind == PK_ANGLE ? kDegreesPerRadian : 1),
          int(field(4, kind == PK_INT ? 0 : 3))};
}

// Items without a number count on from the one before, starting at 0. "-1=Ask|Scene's folder|Batch
// Out folder" gives -1, 0 and 1; "-1=(Ask)|0=No|2=Yes" gives -1, 0 and 2.
std::vector<PrefChoice> ParsePrefChoices(std::string_view config) {
  std::vector<PrefChoice> choices;
  for (std::string& item : Split(config, '|')) {
    // An empty item is dropped and uses up no number, so "A||B" gives 0 and 1.
    if (item.empty()) continue;
    int value = choices.empty() ? 0 : choices.back().value + 1;
    if (const size_t equals = item.find('='); equals != std::string::npos) {
      // Only a whole number before the first "=" is taken off. In any other item the "=" stays as
      // part of the label.
      if (const auto number = ParseInt(item.substr(0, equals))) {
        value = *number;
        item.erase(0, equals + 1);
      }
    }
    // Moving the text out is fine because the loop owns the list that Split returned and does not
    // come back to the item.
    choices.push_back({value, std::move(item)});
  }
  return choices;
}

// The span stays valid for the rest of the run, since the catalogue is neither changed nor
// destroyed after it is built.
std::span<const PrefTableRow> PrefTable() { return TheCatalogue().rows; }
std::span<const PrefTableRow> HiddenPrefRows() { return kHiddenRows; }
std::span<const char* const> PrefGroupNames() { return kGroups; }
// Banners have an empty key, so without this guard a search for "" would return one of them.
int FindPrefRowByKey(std::string_view key) { return key.empty() ? -1 : FindRow(&PrefTableRow::key, key); }
// A banner's text is stored as its label, so it can be found here too. Where two rows share a
// label, the earlier one is returned.
int FindPrefRowByLabel(std::string_view label) { return FindRow(&PrefTableRow::label, label); }

// Accepts any number: one outside the index, negative ones included, gives null just as a
// preference without a row does.
const PrefTableRow* FindPref(PrefId pref) {
  return int(pref) >= 0 && int(pref) < kPrefCount ? TheCatalogue().byNumber[int(pref)] : nullptr;
}

// Gives the value as it is stored, not as it is shown. The switch overrules the table: the row of
// batchOutMode has "0" as its default, but the answer is -1. Changing the default text of a
// preference listed here therefore has no effect on this result.
double FactoryPrefNumber(PrefId pref, const DisplayTraits& display) {
  // The limits differ in kind: a width of 1300 is not yet wide, while 3000 is already very wide.
  const bool wide = display.width > 1300, veryWide = display.width >= 3000;
  switch (pref) {
    case Pref::thicker: return wide ? 2 : 0;
    case Pref::fineLineWidth: return wide ? 2 : 1;
    case Pref::widetrkvu:
    // The bool becomes 1 or 0.
    case Pref::phzwidrim: return wide;
    case Pref::handleSize:
    case Pref::handleSlop: return veryWide ? 3 : 2;
    case Pref::hitlineTOL: return veryWide ? 5 : 4;
    case Pref::reverseWheel: return display.naturalScrolling;
    case Pref::tifUVmap: return 4;
    case Pref::relNearClip:
    case Pref::relKeysiz: return 0.002;
    case Pref::relFarClip: return 10;
    case Pref::relTrksiz: return 0.005;
    // Float constants widened to double: the result is about 0.0700000003, so it does not compare
    // equal to the double 0.07.
    case Pref::relCamsiz: return 0.07f;
    case Pref::relObjsiz: return 0.02f;
    case Pref::relLitsiz: return 0.01;
    case Pref::relOrbdis: return 0.2;
    case Pref::nnGrowth: return 1;
    case Pref::nnSupvMinAmplitude:
    case Pref::nnSupvSearchFraction:
    case Pref::nnSupvSpotReduction: return 0;
    case Pref::arriInFlight: return 3;
    case Pref::batchOutMode: return -1;
    case Pref::geoRotOrder: return 2;
    default: break;
  }
  const PrefTableRow* row = FindPref(pref);
  // A text preference has no number and gives 0, the same answer as for one without a row.
  // FactoryPrefText serves the text ones.
  if (!row || row->HoldsText()) return 0;
  const double shown = ParseDouble(row->defaultText).value_or(0);
  // Defaults are written as the user sees them, so they are divided by the scale: an angle with
  // the default "90" would give about 1.571. A choice's config holds labels and not a range, so
  // its number is taken as it stands.
  return row->kind == PK_CHOICE ? shown : shown / row->Range().scale;
}

// The counterpart of FactoryPrefNumber: a preference that holds a number, or has no row, gives an
// empty text.
std::string FactoryPrefText(PrefId pref) {
  switch (pref) {
    // The factory typefaces are this platform's own.
    case Pref::fontname:
    case Pref::bigfontname: return InterfaceFontFamily();
    // Overrules the row, whose default is "none".
    case Pref::defaultImageOutCompression: return "";
    case Pref::nnSupvModel: return "NormSupv";
    default: break;
  }
  const PrefTableRow* row = FindPref(pref);
  return row && row->HoldsText() ? row->defaultText : "";
}

// The words in angle brackets are returned as they are, for the caller to have replaced; nothing
// is expanded or created here. The other paths are put together from ApplicationFolder() at each
// call.
std::string FactoryPrefFolder(PrefFolderIndex folder) {
  switch (folder) {
    case PREF_FOLDER_BATCHIN: return ApplicationFolder() + "/BatchIn";
    case PREF_FOLDER_BATCHOUT: return ApplicationFolder() + "/BatchOut";
    case PREF_FOLDER_EXPORT: return "<MRVDOCS>/ExportOut";
    case PREF_FOLDER_PREVIEW: return ApplicationFolder() + "/Previews";
    case PREF_FOLDER_PHASELIB: return ApplicationFolder() + "/PhaseLibrary";
    case PREF_FOLDER_MESHDDAREA: return ApplicationFolder() + "/MeshDeDupe";
    case PREF_FOLDER_ANNSTORE: return ApplicationFolder() + "/SubImage Upload";
    case PREF_FOLDER_PREPSETLIB: return ApplicationFolder() + "/PrepSetLibrary";
    case PREF_FOLDER_MASKML: return "<SCENEDIR>/MaskML/<SHOTNAME>_<MASKLAYER>_<STARTFRAME>.png";
    case PREF_FOLDER_MULTIEXPORT: return "<EXPORTS>/<SHOTNAME>";
    // A folder not listed above has no factory place, and the empty text says so.
    default: return "";
  }
}

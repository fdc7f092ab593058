// Finding scripts: their first lines, the folders they come from, and the menus they make.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "core/base/files.h"
#include "core/language/language.h"
#include "core/language/language_table.h"
#include "core/platform/window.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/color/color_map_manager.h"
#include "script/driver/python_search.h"
#include "script/driver/script_catalogue.h"
#include "script/driver/script_verifier.h"
#include "script/lang/host.h"
#include "support/core/scoped_pref.h"
#include "support/core/test_folders.h"
#include "support/scene/scripted_scene.h"
#include "support/windows/window_driver.h"

namespace {

TEST(ScriptCatalogue, HeadersSayWhatAScriptIs) {
  const TempFolder folder;
  const struct {
    const char* firstLine;
    ScriptKind kind;
    const char* title;
    const char* extension;
  } cases[] = {
      {"//TESSELX .fbx FBX Binary", ScriptKind::Exporter, "FBX Binary", ".fbx"},
      {"//TESSELI .abc,.pc2 Vertex Cache\r", ScriptKind::Importer, "Vertex Cache", ".abc;*.pc2"},
      // Read on its own, an exporter's word may be up to 120 characters long.
      {"//TESSELX .a234567890123456789012345678901234567890 Long", ScriptKind::Exporter, "Long",
       ".a234567890123456789012345678901234567890"},
      {"//TESSELT  Lens Workflow", ScriptKind::Tool, "Lens Workflow", ""},
      {"//TESSELX.fbx FBX", ScriptKind::None, "plain", ""},
      {"x = 1", ScriptKind::None, "plain", ""},
  };
  for (const auto& c : cases) {
    const ScriptHeader header = ReadScriptHeader(folder.Write("plain.tsl", std::string(c.firstLine) + "\n1"));
    EXPECT_EQ(header.kind, c.kind) << c.firstLine;
    EXPECT_EQ(header.title, c.title) << c.firstLine;
    EXPECT_EQ(header.extension, c.extension) << c.firstLine;
  }
  std::string errors;
  EXPECT_EQ(ReadScriptHeader(folder.File("missing.tsl"), &errors).kind, ScriptKind::Unreadable);
  EXPECT_EQ(errors, "Can't open source file");

  const ScriptEntry importer{.title = "Vertex Cache", .extension = ".abc,.pc2"};
  ASSERT_EQ(importer.Filters(ScriptKind::Importer).size(), 2u);
  EXPECT_EQ(importer.Filters(ScriptKind::Importer)[0].patterns, "*.abc;*.pc2");
  EXPECT_EQ(importer.Filters(ScriptKind::Importer)[1].description, "All Files");
  // One extension still lets an importer open any file; an exporter offers its own kind only.
  const ScriptEntry single{.title = "OBJ", .extension = ".obj"};
  EXPECT_EQ(single.Filters(ScriptKind::Importer).size(), 2u);
  ASSERT_EQ(single.Filters(ScriptKind::Exporter).size(), 1u);
  EXPECT_EQ(single.Filters(ScriptKind::Exporter)[0].patterns, "*.obj");
  // An exporter that writes a Python script offers Python scripts; a Python tool has no output to filter.
  const ScriptEntry blender{.title = "Blender (Python)", .extension = ".py"};
  ASSERT_EQ(blender.Filters(ScriptKind::Exporter).size(), 1u);
  EXPECT_EQ(blender.Filters(ScriptKind::Exporter)[0].description, "Blender (Python)");
  EXPECT_EQ(blender.Filters(ScriptKind::Exporter)[0].patterns, "*.py");
  EXPECT_TRUE(blender.Filters(ScriptKind::Tool).empty());
  // Only an importer's word is a list: an exporter offers its word as it stands.
  const ScriptEntry paired{.title = "Pair", .extension = ".fbx,.abc"};
  ASSERT_EQ(paired.Filters(ScriptKind::Exporter).size(), 1u);
  EXPECT_EQ(paired.Filters(ScriptKind::Exporter)[0].patterns, "*.fbx,.abc");
  EXPECT_EQ(paired.Filters(ScriptKind::Importer)[0].patterns, "*.fbx;*.abc");
}

TEST(ScriptCatalogue, LaterFoldersOverrideAndMenusFollowSubFolders) {
  const TempFolder system, user;
  system.Write("Tools/Lens/grid.tsl", "//TESSELT Grid\n");
  system.Write("Tools/Lens/true_fov.tsl", "//TESSELT True FOV\n");
  system.Write("Exporters/plain.tsl", "//TESSELX .txt Plain\n");
  system.Write(".hidden/secret.tsl", "//TESSELT Secret\n");
  // Only folders are hidden by a leading dot.
  system.Write(".dotted.tsl", "//TESSELX .txt Dotted\n");
  // A scan reads an exporter's word up to 30 characters; the rest of the word begins the title.
  system.Write("long.tsl", "//TESSELX .a234567890123456789012345678901234567890 Long\n");
  system.Write("cache.tsl", "//TESSELI .abc,.pc2 Vertex Cache\n");
  user.Write("plain.tsl", "//TESSELX .txt plain\n");
  user.Write("mine.tsl", "//TESSELX .txt Mine\n");
  ExtraScriptFolders() = {system.Path(), user.Path()};
  ScriptedScene session;
  ReloadScriptLists(session.scene);
  ExtraScriptFolders().clear();

  const ScriptList& exporters = Scripts().exporters;
  const int plain = FindScriptByTitle(exporters, "plain");
  ASSERT_GE(plain, 0);
  EXPECT_EQ(exporters[plain].path, user.File("plain.tsl"));
  // The user's copy takes the place of the one it overrides, in its sub-menu.
  EXPECT_EQ(exporters[plain].menuPath, "Exporters|");
  EXPECT_EQ(FindScriptByTitle(Scripts().menuScripts, "Secret"), -1);
  EXPECT_GE(FindScriptByTitle(exporters, "Dotted"), 0);
  const int long_ = FindScriptByTitle(exporters, "01234567890 Long");
  ASSERT_GE(long_, 0);
  EXPECT_EQ(exporters[long_].extension, ".a2345678901234567890123456789");
  const int cache = FindScriptByTitle(Scripts().importers, "Vertex Cache");
  ASSERT_GE(cache, 0);
  EXPECT_EQ(Scripts().importers[cache].extension, ".abc,.pc2");

  ASSERT_EQ(Scripts().menuScripts.size(), 2u);
  for (const ScriptEntry& tool : Scripts().menuScripts) {
    EXPECT_EQ(tool.menuPath, "Tools|Lens|");
    EXPECT_EQ(SplitMenuPath(tool.menuPath), (std::vector<std::string>{"Tools", "Lens"}));
  }
}

TEST(ScriptCatalogue, AScanTakesWhatItsFlagsAskFor) {
  const TempFolder folder;
  folder.Write("tool.tsl", "//TESSELT Flagged\n");
  ScriptedScene session;
  for (const auto& [flags, listed] :
       {std::pair(kScanColorMaps, false), {kScanScripts, true}, {kScanEverything, true}}) {
    ClearScriptLists(session.scene);
    ScanScriptFolder(session.scene, folder.Path(), "Mine|", 0, flags);
    // The second fetch puts what was scanned into the lists.
    FetchScripts(session.scene, 1);
    const int found = FindScriptByTitle(Scripts().menuScripts, "Flagged");
    EXPECT_EQ(found >= 0, listed) << flags;
    if (found >= 0) {
      EXPECT_EQ(Scripts().menuScripts[found].menuPath, "Mine|");
    }
  }
  ClearScriptLists(session.scene);
  EXPECT_TRUE(Scripts().menuScripts.empty());
}

TEST(ScriptCatalogue, AFolderScanListsDistortionImagesButNotTheMotionPicture) {
  const struct {
    const char* name;
    bool listed;
  } cases[] = {{"motionX.png", false}, {"motionX.PNG", false}, {"motionX.Png", false}, {"motionX.tif", true},
               {"motionx.png", true},  {"motionX2.png", true}, {"wide.PNG", true}};
  ScriptedScene session;
  for (const auto& [name, listed] : cases) {
    const TempFolder folder;
    folder.Write(name, "image");
    ClearScriptLists(session.scene);
    ScanScriptFolder(session.scene, folder.Path(), "", 0, kScanScripts);
    FetchScripts(session.scene, 1);
    EXPECT_EQ(Scripts().lensPresets.size(), listed ? 1u : 0u) << name;
  }
  ClearScriptLists(session.scene);
}

TEST(ScriptCatalogue, ScriptTitlesAreListedForTranslationByFileName) {
  const TempFolder folder;
  folder.Write("Align2D.tsl", "//TESSELT Stereo 2-D Alignment\n");
  folder.Write("readme.txt", "notes\n");
  ExtraScriptFolders() = {folder.Path()};
  ScriptedScene session;
  ReloadScriptLists(session.scene);
  ExtraScriptFolders().clear();
  const auto listed = FindLanguageText(TesselTitles(), "Align2D");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->english, "Stereo 2-D Alignment");
  EXPECT_FALSE(FindLanguageText(TesselTitles(), "readme"));

  LanguageTable& table = InterfaceLanguage();
  table.Build();
  ASSERT_TRUE(table.WriteTemplate(folder.File("template.csv")));
  EXPECT_NE(folder.Read("template.csv").find("Stereo 2-D Alignment"), std::string::npos);
  const std::string line = std::to_string(LanguageHash("tessel_titles")) + "," +
                           std::to_string(LanguageHash("Align2D")) + ",Alignement 2-D\n";
  ASSERT_TRUE(table.ReadCsv(folder.Write("fr.csv", line), false));
  // Names are translated only when a language is chosen and script names are asked for.
  const ScopedPref language(Pref::ttlanguage, std::string("fr"));
  ASSERT_EQ(Scripts().menuScripts.size(), 1u);
  EXPECT_EQ(ScriptMenuLabel(Scripts().menuScripts[0]), "Stereo 2-D Alignment");
  const ScopedPref names(Pref::ttScripts, 1);
  const std::string label = ScriptMenuLabel(Scripts().menuScripts[0]);
  table.Clear();
  EXPECT_EQ(label, "Alignement 2-D");
  // The list keeps the English title, by which scripts are found.
  EXPECT_GE(FindScriptByTitle(Scripts().menuScripts, "Stereo 2-D Alignment"), 0);
}

TEST(ScriptCatalogue, TheOfficialListSetsAsideMisplacedCopies) {
  const TempFolder system, user;
  system.Write("scriptlist.txt", "Exporters/fbx.tsl\r\n\nTools/unsolve.tsl\n");
  system.Write("Exporters/fbx.tsl", "//TESSELX .fbx FBX\n");
  system.Write("Old/fbx.tsl", "//TESSELX .fbx FBX\n");
  user.Write("Exporters/fbx.tsl", "//TESSELX .fbx FBX\n");
  user.Write("mine.tsl", "//TESSELT Mine\n");
  ScriptVerifier verifier;
  verifier.Scan(system.Path(), user.Path());
  EXPECT_EQ(verifier.MisplacedCount(), 1);
  EXPECT_TRUE(verifier.IsIgnored(system.File("Old/fbx.tsl")));
  EXPECT_FALSE(verifier.IsIgnored(user.File("Exporters/fbx.tsl")));
  EXPECT_EQ(verifier.missing, std::vector<std::string>{"Tools/unsolve.tsl"});
  ASSERT_EQ(verifier.user.files.size(), 2u);
  EXPECT_EQ(verifier.ListLine(verifier.user, verifier.user.files[0]),
            "Exporters/fbx.tsl - overrides the system script");
}

TEST(PythonSearch, NaturalOrderComparesNumbersAsNumbers) {
  EXPECT_TRUE(NaturalLess("3.9", "3.10"));
  EXPECT_TRUE(NaturalLess("3.10", "3.11"));
  EXPECT_TRUE(NaturalLess("3.11", "Current"));
  EXPECT_TRUE(NaturalLess("rel3.9", "rel3.12"));
  EXPECT_FALSE(NaturalLess("3.09", "3.9"));
  EXPECT_FALSE(NaturalLess("3.9", "3.09"));
  EXPECT_TRUE(NaturalLess("abc", "abcd"));
  EXPECT_FALSE(NaturalLess("ABC", "abc"));
}

const std::string kElf(
    "\x7F"
    "ELF\x02\x01\x01",
    7);

/// A file that passes for an interpreter by its looks alone: an executable's header (or other bytes), made
/// executable. Nothing here runs it.
std::string FakeInterpreter(const TempFolder& folder, const std::string& name, std::string_view bytes = kElf) {
  const std::string path = folder.Write(name, bytes);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

// An interpreter is judged by its file alone: an executable image of 3.10 or later, its version from the file's
// own name, the folders on its path, the lib folder beside its own, or the name it was called by, in that order. A
// version manager's launcher script is no interpreter.
TEST(PythonSearch, OnlyExecutableImagesOfTenOrLaterCount) {
  const TempFolder folder;
  namespace fs = std::filesystem;
  const auto libFolder = [&](const std::string& name) { fs::create_directories(folder.File(name)); };
  libFolder("lib/lib/python3.9");
  libFolder("lib/lib/python3.12");
  libFolder("lib/lib/python2.7");
  libFolder("old/lib/python3.9");
  libFolder("old/lib/pythonista3.14");
  folder.Write("old/lib/python3.12", "a file is no lib folder");
  libFolder("linked/target/python3.12");
  fs::create_directories(folder.File("linked/lib"));
  fs::create_directory_symlink(folder.File("linked/target/python3.12"), folder.File("linked/lib/python3.12"));
  libFolder("3.9/lib/python3.12");
  FakeInterpreter(folder, "plain/interpreter");
  FakeInterpreter(folder, "plain/python3.9");
  fs::create_symlink(folder.File("plain/interpreter"), folder.File("plain/python3.12"));
  fs::create_symlink(folder.File("plain/interpreter"), folder.File("plain/python3.8"));
  fs::create_symlink(folder.File("plain/python3.9"), folder.File("plain/python3.13"));
  struct Case {
    std::string name;
    std::string bytes;
    bool usable;
  };
  const std::vector<Case> cases = {
      {"a/python3.12", kElf, true},
      {"a/python3.9", kElf, false},
      {"a/python3", kElf, false},  // no version anywhere
      {"a/pythonw", kElf, false},
      {"a/python3.10", "#!/bin/sh\nexec python3 \"$@\"\n", false},  // a launcher script
      {"a/python3.11",
       "\x7F"
       "EL",
       false},  // too short
      {"a/python3.14",
       "\x7F"
       "ELG",
       false},
      {"m1/python3.12", "\xCE\xFA\xED\xFE", true},
      {"m2/python3.12", "\xCF\xFA\xED\xFE", true},
      {"m3/python3.12", "\xFE\xED\xFA\xCE", true},
      {"m4/python3.12", "\xFE\xED\xFA\xCF", true},
      {"m5/python3.12", "\xCA\xFE\xBA\xBE", true},
      {"m6/python3.12", "\xBE\xBA\xFE\xCA", true},
      {"Versions/3.11/bin/python3", kElf, true},
      {"v/3.12.1/bin/python3", kElf, true},
      {"v/3.9.18/bin/python3", kElf, false},
      {"v/release-3.12/bin/python3", kElf, true},
      {"v/3.9/3.12/bin/python3", kElf, true},     // the last component with a version counts
      {"v/3.12/x.5.13/bin/python3", kElf, true},  // "5.13" follows a ".": no candidate there
      {"v/12.5/bin/python3", kElf, false},        // major 12: not taken, and no other
      {"v/3.12/1.0/bin/python3", kElf, true},     // major 1 is passed over
      {"lib/bin/python3", kElf, true},            // lib/python3.12 is the highest
      {"old/bin/python3", kElf, false},
      {"linked/bin/python3", kElf, true},  // a linked lib folder counts
      {"3.9/bin/python3", kElf, false},    // the path's 3.9 comes before the lib folder's 3.12
  };
  for (const Case& c : cases) EXPECT_EQ(IsUsablePython(FakeInterpreter(folder, c.name, c.bytes)), c.usable) << c.name;
  // Without a version of its own, the name it was called by counts; a canonical name's own version comes first.
  EXPECT_TRUE(IsUsablePython(folder.File("plain/python3.12")));
  EXPECT_FALSE(IsUsablePython(folder.File("plain/python3.8")));
  EXPECT_FALSE(IsUsablePython(folder.File("plain/python3.13")));
  // The name it is called by must be an interpreter name, whatever the file it leads to.
  FakeInterpreter(folder, "real/python3.11");
  fs::create_symlink(folder.File("real/python3.11"), folder.File("real/py"));
  fs::create_symlink(folder.File("plain/python3.9"), folder.File("plain/py"));
  fs::create_symlink(folder.File("real/python3.11"), folder.File("real/python"));
  EXPECT_FALSE(IsUsablePython(folder.File("real/py")));
  EXPECT_FALSE(IsUsablePython(folder.File("plain/py")));
  EXPECT_TRUE(IsUsablePython(folder.File("real/python")));
  EXPECT_FALSE(IsUsablePython(FakeInterpreter(folder, "v/3.11/bin/interp")));
  EXPECT_FALSE(IsUsablePython(folder.Write("x/python3.11", kElf))) << "not executable";
  EXPECT_FALSE(IsUsablePython(folder.File("missing/python3")));
}

/// Sets an environment variable for the life of the object.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(PythonSearch, TheSettingIsCheckedFirstThenEachFolderOfThePathInTurn) {
  const TempFolder first, second;
  // A launcher script where a command name is looked up first; interpreters in the second folder, whose version
  // comes from the folder they stand in.
  FakeInterpreter(first, "python3", "#!/bin/sh\nexec python3 \"$@\"\n");
  const std::string plain = FakeInterpreter(second, "3.12/bin/python3");
  FakeInterpreter(second, "3.12/bin/python3.12");
  const ScopedEnvironment path("PATH", first.Path() + ":relative/bin:" + second.File("3.12/bin"));
  const ScopedEnvironment home("HOME", first.Path());

  std::string setting = "  \"" + plain + "\" ";
  EXPECT_EQ(FindPythonExecutables(setting, true), PythonFound::Configured);
  // The first hit along PATH decides, even though a later folder has a usable one.
  setting = "python3";
  EXPECT_EQ(FindPythonExecutables(setting, true), PythonFound::None);
  setting = first.File("missing/python3");
  EXPECT_EQ(FindPythonExecutables(setting, true), PythonFound::None);
  EXPECT_EQ(setting, first.File("missing/python3"));
  // Searching, a folder offers python3 before its versioned names.
  EXPECT_EQ(FindPythonExecutables(setting), PythonFound::Other);
  EXPECT_EQ(setting, plain);
}

// A PATH folder written with a closing slash gives its interpreter's path joined once, so the path that is offered
// and kept carries no doubled slash.
TEST(PythonSearch, AFolderWithAClosingSlashJoinsItsNamesOnce) {
  const TempFolder folder;
  const std::string interpreter = FakeInterpreter(folder, "bin/python3.12");
  const ScopedEnvironment path("PATH", folder.File("bin") + "/");
  const ScopedEnvironment home("HOME", folder.Path());
  std::string setting = folder.File("missing/python3");
  EXPECT_EQ(FindPythonExecutables(setting), PythonFound::Other);
  EXPECT_EQ(setting, interpreter);
  EXPECT_EQ(setting.find("//"), std::string::npos) << setting;
}

// A dangling link in a folder of the maker's applications is passed over; the walk goes on to the interpreters after.
TEST(PythonSearch, AWalkPassesOverDanglingLinks) {
  const TempFolder root;
  const std::string interpreter = FakeInterpreter(root, "z/bin/python3.12");
  for (int i = 0; i < 30; ++i)
    std::filesystem::create_symlink(root.File("gone"), root.File("link" + std::to_string(i)));
  EXPECT_EQ(InterpretersBelow(root.Path()), std::vector<std::string>{interpreter});
}

// Each PATH piece loses the white space around it and then a pair of enclosing double quotes, so a folder padded
// with blanks is still searched and a quoted folder with a blank in its name is found; relative pieces stay out.
TEST(PythonSearch, PathPiecesAreTrimmedAndUnquoted) {
  const TempFolder folder;
  FakeInterpreter(folder, "bin/python3.12");
  FakeInterpreter(folder, "a b/python3.11");
  struct Case {
    std::string path, setting;
    PythonFound found;
  };
  const Case cases[] = {
      {" \t" + folder.File("bin") + " \r\n", "python3.12", PythonFound::Configured},
      {"relative:\"" + folder.File("a b") + "\"", "python3.11", PythonFound::Configured},
      {"  \"" + folder.File("a b") + "\"\t:x", "python3.11", PythonFound::Configured},
      // Only one pair of quotes goes, and no white space inside it.
      {"\"\"" + folder.File("bin") + "\"\"", "python3.12", PythonFound::None},
      {"\" " + folder.File("bin") + "\"", "python3.12", PythonFound::None},
      {"\"", "python3.12", PythonFound::None},
  };
  for (const Case& c : cases) {
    const ScopedEnvironment path("PATH", c.path);
    std::string setting = c.setting;
    EXPECT_EQ(FindPythonExecutables(setting, true), c.found) << c.path;
  }
}

}  // namespace

#include "script/driver/driver_hooks.h"
#include "script/driver/launchers.h"
#include "script/driver/run_script.h"

namespace {

TEST(Launchers, TheListenerGetsARandomPortAndPin) {
  std::vector<std::pair<int, std::string>> started;
  GetScriptDriverHooks().startListener = [&](int port, const std::string& pin) {
    started.emplace_back(port, pin);
    return true;
  };
  CommandListenerEndpoint() = {};
  ASSERT_TRUE(EnsureCommandListener());
  ASSERT_TRUE(EnsureCommandListener());
  GetScriptDriverHooks().startListener = nullptr;
  ASSERT_EQ(started.size(), 1u);
  const auto& [port, pin] = started[0];
  EXPECT_GE(port, 59200);
  EXPECT_LT(port, 59300);
  ASSERT_EQ(pin.size(), 12u);
  EXPECT_EQ(pin.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_."),
            std::string::npos);
  EXPECT_EQ(CommandListenerEndpoint().pin, pin);
  CommandListenerEndpoint() = {};
}

TEST(Launchers, TheAssistantStartsOnlyWhileNoneIsConnectedAndAtMostOnceInFourSeconds) {
  using namespace std::chrono_literals;
  AssistantLaunchGate gate;
  const AssistantLaunchGate::Clock::time_point start{100s};
  const struct {
    std::chrono::milliseconds after;
    int connected;
    bool starts;
  } cases[] = {
      {0ms, 1, false},     // one is connected: none is started, and none counts as started
      {0ms, 0, true},      //
      {10ms, 0, false},    // a second click while the first is starting up
      {3999ms, 0, false},  //
      {4000ms, 2, false},  // the first has connected meanwhile
      {4000ms, 0, true},   // four seconds on, with none connected
      {7000ms, 0, false},  // counted from the last start
      {8000ms, 0, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(gate.Admit(c.connected, start + c.after), c.starts) << c.after.count() << " ms, " << c.connected;
}

TEST(RunByTitle, AnUnknownTitleRunsNothing) {
  ScriptedScene session;
  ReloadScriptLists(session.scene);
  EXPECT_FALSE(RunToolByTitle(session.scene, "No such tool"));
  std::string result;
  EXPECT_FALSE(RunScriptFile(session.scene, "/nowhere/missing.tsl", {.result = &result}));
  EXPECT_EQ(result, "Bad script type for RunScriptFile");
}

}  // namespace

namespace {

// The Scripts folder preference is a path template like every folder preference: its tokens are expanded and the
// folder made when missing; one that can't be made leaves the program's own folder in its place.
TEST(ScriptCatalogue, TheScriptsPreferenceIsResolvedBeforeItIsUsed) {
  const TempFolder imports;
  imports.Write("mine/Tools/grid.tsl", "//TESSELT Chosen Grid\n");
  imports.Write("mine/Include/part.tsl", "x = 1\n");
  imports.Write("taken", "a file, not a folder");
  ScriptedScene session;
  const std::string oldImports = PrefFolder(PREF_FOLDER_IMPORT), oldScripts = PrefFolder(PREF_FOLDER_SCRIPT);
  SetPrefFolder(PREF_FOLDER_IMPORT, imports.Path());
  const struct {
    std::string preference, folder;
  } cases[] = {
      {"<IMPORTS>/mine/", imports.File("mine")},
      {"<<CATALOGUE_TEST_FOLDER>>/made", imports.File("made")},
      {"<IMPORTS>/taken/below", OwnScriptsFolder()},
  };
  setenv("CATALOGUE_TEST_FOLDER", imports.Path().c_str(), 1);
  for (const auto& [preference, folder] : cases) {
    SetPrefFolder(PREF_FOLDER_SCRIPT, preference);
    EXPECT_EQ(SystemScriptsFolder(&session.scene), folder) << preference;
    // Without a scene the same folder is reached: these tokens are none of the scene's.
    EXPECT_EQ(SystemScriptsFolder(nullptr), folder) << preference;
  }
  EXPECT_TRUE(IsDirectory(imports.File("made")));

  SetPrefFolder(PREF_FOLDER_SCRIPT, "<IMPORTS>/mine");
  ReloadScriptLists(session.scene);
  const int grid = FindScriptByTitle(Scripts().menuScripts, "Chosen Grid");
  ASSERT_GE(grid, 0);
  EXPECT_EQ(Scripts().menuScripts[grid].path, imports.File("mine/Tools/grid.tsl"));
  EXPECT_EQ(ResolveIncludePath(&session.scene, "$/Include/part.tsl", "/elsewhere/a.tsl"),
            imports.File("mine/Include/part.tsl"));

  unsetenv("CATALOGUE_TEST_FOLDER");
  SetPrefFolder(PREF_FOLDER_SCRIPT, oldScripts);
  SetPrefFolder(PREF_FOLDER_IMPORT, oldImports);
  ReloadScriptLists(session.scene);
}

// The scan lists a colour map only when its extension is one the colour-map manager knows, written as it writes them;
// its own kinds (lens presets, distortion images) are known in any case, and the tidy-up's list knows all of them so.
TEST(ScriptCatalogue, ColourMapsAreListedOnlyUnderTheirOwnExtensions) {
  const TempFolder folder;
  folder.Write("Look.CUBE", "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n");
  folder.Write("look.cube", "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n");
  folder.Write("grade.3DL", "0 1023\n");
  folder.Write("notes.CUBEX", "");
  folder.Write("Grid.PNG", "");
  folder.Write("Wide.LNI", "//LENS Wide Angle\n");
  ScriptedScene session;
  ClearScriptLists(session.scene);
  ScanScriptFolder(session.scene, folder.Path(), "", 0, kScanEverything);
  FetchScripts(session.scene, 1);
  std::vector<std::string> names;
  for (int i = 0; i < ColorMapManager::Instance().Count(); ++i) names.push_back(ColorMapManager::Instance().NameAt(i));
  EXPECT_NE(std::ranges::find(names, "look"), names.end());
  for (const char* unlisted : {"Look", "grade", "notes"})
    EXPECT_EQ(std::ranges::find(names, unlisted), names.end()) << unlisted;
  const ScriptList& presets = Scripts().lensPresets;
  EXPECT_NE(std::ranges::find(presets, folder.File("Grid.PNG"), &ScriptEntry::path), presets.end());
  EXPECT_NE(std::ranges::find(presets, folder.File("Wide.LNI"), &ScriptEntry::path), presets.end());
  EXPECT_EQ(ClassifySupportFile(folder.File("Look.CUBE")).use, AddOnFile::kColorMap);
  EXPECT_NE(ReadColorMapFile(folder.File("Look.CUBE"), false), nullptr);
  ClearScriptLists(session.scene);
}

TEST(ScriptCatalogue, ScriptsSeeTheListsThroughTheScene) {
  const TempFolder folder;
  folder.Write("Exporters/a.tsl", "//TESSELX .abc Alpha\n");
  folder.Write("Lenses/wide.lni", "//LENS Wide Angle\n");
  const std::string tool =
      folder.Write("t.tsl",
                   "//TESSELT Lister\nl = Scene.Exporters() Cam[1].nm = sprintf(\"%d %s %s %s\", #l, l[1][\"name\"], "
                   "l[1][\"extension\"], l[1][\"submenu\"])");
  ExtraScriptFolders() = {folder.Path()};
  ScriptedScene session;
  session.scene.Begin();
  session.scene.NewTracker(0);
  session.scene.Accept("Tracker");
  ReloadScriptLists(session.scene);
  ExtraScriptFolders().clear();
  std::string result;
  RunTool(session.scene, tool, "Lister", "", {.result = &result});
  EXPECT_EQ(result, "");
  EXPECT_EQ(session.scene.GetObjName(0), "1 Alpha .abc Exporters");
  ASSERT_EQ(Scripts().lensPresets.size(), 1u);
  EXPECT_EQ(Scripts().lensPresets[0].title, "Wide Angle");
}

}  // namespace

#include "core/prefs/preset_store.h"
#include "core/prefs/wf_prefs.h"
#include "script/objects/scene_thing.h"

namespace {

TEST(PythonSearch, AScriptRunsUnderThePythonThatWasCheckedAndIsRecorded) {
  const TempFolder folder;
  // Any real executable stands in for the interpreter: it is started, not judged by what it does.
  const std::string python = folder.File("3.12/bin/python3");
  std::filesystem::create_directories(folder.File("3.12/bin"));
  std::filesystem::copy_file("/bin/true", python);
  const ScopedEnvironment environment("MORAVELLE_PYTHON_PATH", python);
  const ScopedPref setting(Pref::pythonExec, std::string("/no/such/python3"));
  std::vector<std::string> recorded;
  const auto saved = SceneAppCalls().usageRecord;
  SceneAppCalls().usageRecord = [&](const std::string& name, const auto& properties, const std::string& type) {
    std::string text = name + "/" + type;
    for (const auto& [key, value] : properties) text += " " + key + "=" + value;
    recorded.push_back(text);
  };
  // Scripts that no AI asked for may start programs.
  const auto allowPrograms = [](int who) {
    PresetTransaction transaction;
    Prefs().SetSecureInt(Pref::whatCanRunSystem, who, false);
    transaction.Accept("Set what can run programs");
  };
  const int before = PrefInt(Pref::whatCanRunSystem);
  allowPrograms(1);
  ScriptedScene session;
  std::string result;
  const bool ran = RunPythonScript(session.scene, folder.Write("tool.py", "# ; Tool\n"), &result);
  SceneAppCalls().usageRecord = saved;
  allowPrograms(before);
  EXPECT_TRUE(ran) << result;
  EXPECT_EQ(recorded, std::vector<std::string>{"Event/PythonTool File=" + folder.File("tool.py")});
}

// Without a usable interpreter the script doesn't run, and the caller's result text gets nothing: the Python Checker
// speaks to the user itself.
TEST(PythonSearch, AScriptWithoutPythonLeavesTheResultTextAlone) {
  const ScopedEnvironment environment("MORAVELLE_PYTHON_PATH", "(disabled)");
  const int before = PrefInt(Pref::whatCanRunSystem);
  PresetTransaction transaction;
  Prefs().SetSecureInt(Pref::whatCanRunSystem, 1, false);
  transaction.Accept("Set what can run programs");
  ScriptedScene session;
  const TempFolder folder;
  std::string result = "before";
  EXPECT_FALSE(RunPythonScript(session.scene, folder.Write("tool.py", "# ; Tool\n"), &result));
  PresetTransaction restore;
  Prefs().SetSecureInt(Pref::whatCanRunSystem, before, false);
  restore.Accept("Set what can run programs");
  EXPECT_EQ(result, "before");
}

// Started from the menu the assistant comes up normally, told the place it last reported in its normal state; from
// start-up minimised it gets "-min". Either way it is told the top left of the main window's pane area, below the menu
// bar and the room tabs, or the main window's own without one.
class Assistant : public WindowTest {};

TEST_F(Assistant, CommandLineAndPlaceFollowTheMode) {
  ScriptedScene session;
  const HWND window = drive::MakeHost(300, 200);
  RECT frame{};
  ASSERT_TRUE(GetWindowRect(window, &frame));
  ScriptDriverHooks& hooks = GetScriptDriverHooks();
  const ScriptDriverHooks saved = hooks;
  hooks.mainWindow = [&](MrvI&) { return window; };
  std::vector<bool> kept;
  hooks.keepAssistantPlace = [&](bool normally) { kept.push_back(normally); };
  hooks.startListener = nullptr;  // no listener: nothing is started
  const std::vector<std::string> at = {"-at", std::to_string(frame.left), std::to_string(frame.top)};
  for (const int mode : {1, 0, -1}) {
    std::vector<std::string> expected = {AssistantProgram(), "-port", std::to_string(CommandListenerEndpoint().port)};
    if (mode == 1) expected.push_back("-min");
    expected.insert(expected.end(), at.begin(), at.end());
    EXPECT_EQ(AssistantCommand(session.scene, mode), expected) << mode;
    StartAssistant(session.scene, mode);
  }
  EXPECT_EQ(kept, (std::vector<bool>{false, false, true}));
  // With the pane area, its corner: the menu bar and the room tabs above it stay in sight.
  const HWND panes = drive::MakeHost(200, 100);
  MoveWindow(panes, frame.left + 40, frame.top + 70, 200, 100, false);
  RECT area{};
  ASSERT_TRUE(GetWindowRect(panes, &area));
  ASSERT_NE(area.top, frame.top);
  hooks.paneArea = [&](MrvI&) { return panes; };
  const std::vector<std::string> command = AssistantCommand(session.scene, 0);
  hooks = saved;
  EXPECT_EQ(std::vector<std::string>(command.end() - 3, command.end()),
            (std::vector<std::string>{"-at", std::to_string(area.left), std::to_string(area.top)}));
}

// The interpreter and the script reach the login shell as words: a path full of the shell's own characters runs
// that very file, with the command port's address in the environment.
TEST(PythonSearch, AScriptPathIsNeverReadAsShellText) {
  const TempFolder folder;
  // A shell, itself an executable image, stands in for the interpreter; the tool it is given is a shell script.
  const std::string python = folder.File("bin dir/3.12/python3");
  std::filesystem::create_directories(folder.File("bin dir/3.12"));
  std::filesystem::copy_file(std::filesystem::canonical("/bin/sh"), python);
  const ScopedEnvironment environment("MORAVELLE_PYTHON_PATH", python);
  PresetTransaction transaction;
  const int before = PrefInt(Pref::whatCanRunSystem);
  Prefs().SetSecureInt(Pref::whatCanRunSystem, 1, false);
  transaction.Accept("Set what can run programs");
  ScriptedScene session;
  const std::string tool =
      "# ; Tool\ncp \"$0\" \"$(dirname \"$0\")/ran\"; echo \"$MORAVELLE_PORT\" > \"$(dirname \"$0\")/port\"\n";
  const std::string script = folder.Write("it's a $(touch pwned) `touch pwned` \"tool\".py", tool);
  std::string result;
  EXPECT_TRUE(RunPythonScript(session.scene, script, &result)) << result;
  for (int i = 0; i < 200 && folder.Read("port").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  PresetTransaction restore;
  Prefs().SetSecureInt(Pref::whatCanRunSystem, before, false);
  restore.Accept("Set what can run programs");
  EXPECT_EQ(folder.Read("ran"), tool);
  EXPECT_EQ(folder.Read("port"), std::to_string(CommandListenerEndpoint().port) + "\n");
  EXPECT_FALSE(std::filesystem::exists(folder.File("pwned")));
}

}  // namespace

#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/pref_id.h"

class WFPrefs;

/// A snapshot of the permissions of AI clients and scripts. They lie in a file that anything can change, so a salted
/// signature ties them to this installation.
struct SecurePrefs {
  static constexpr int kCount = int(Pref::secureSignature) - int(Pref::acceptRemoteConnections);
  static constexpr PrefId Permission(int index) { return PrefId(int(Pref::acceptRemoteConnections) + index); }

  /// Nothing permitted, and not yet signed.
  SecurePrefs() = default;
  /// Reads without verifying.
  explicit SecurePrefs(const WFPrefs& prefs);

  /// The plain reads of the eight permissions and the signature; nothing is verified here.
  void Read(const WFPrefs& prefs);
  /// The signed message's part for the values: a token for each permission, "<n>" for a value outside its tokens.
  std::string ValueText() const;
  bool Verify() const;
  void Sign();
  /// Needs a preset transaction.
  void Write(const WFPrefs& prefs, bool sign);

  std::array<int, kCount> values{};
  std::string signature;
};

/// The 16 salt bytes that a signature carries (its odd bytes once decoded), into `salt`, which is zeroed first. False
/// for a text that is no strictly encoded 32 bytes of base64.
bool DecodeSignatureSalt(std::string_view signature, std::string& salt);

/// True, with a line in the log, for a preference that scripts must not change.
bool RefuseSecurePref(PrefId pref);

/// Whether the preference names a program or script that Moravelle starts (Python, the AI, the terminal, the scripts
/// run after File > New and after a solve), which an AI client may not change: the next start would run what it chose,
/// as the user's.
bool NamesAProgram(PrefId pref);

/// Whether an AI client may not change the preference by any road (a port word, a script, a dialog it drives, an undo
/// it asks for): the permissions and their signature, which are the user's to grant; the programs that Moravelle
/// starts, which would then run what the AI chose; and the folder list (Pref::folderList), whose folders say where
/// the user's scenes, exports, renders and scripts go and where Moravelle looks for them, outside any one project.
bool ProtectedFromAi(PrefId pref);
/// What an AI client is told when it changes a protected preference.
const char* AiChangeRefusal(PrefId pref);

/// The application's answers for the guard below: whether the change at hand is an AI client's, directly or through a
/// window that it drove, and where a refusal is said besides the log. Without them no change is an AI's.
struct AiChangeSource {
  bool (*fromAi)() = nullptr;
  void (*refused)(const std::string& text) = nullptr;
};
void SetAiChangeSource(AiChangeSource source);
/// Whether the change at hand is an AI client's, as the application's source tells.
bool ChangeIsAis();

/// True, with the refusal logged and said, when `pref` is protected from AI clients and the change at hand is one's.
/// The preference setters ask it, so that every dialog, script and port word that writes a preference is held to it.
bool RefuseAiChange(PrefId pref);

/// The protected preferences' values, to tell whether an undo or redo that an AI client asks for changes them.
struct ProtectedPrefValues {
  static ProtectedPrefValues Read(const WFPrefs& prefs);
  bool operator==(const ProtectedPrefValues&) const = default;

  std::array<double, SecurePrefs::kCount> permissions{};
  std::string signature;
  std::array<std::string, 5> programs;  ///< Python, the AI, the terminal, the File > New and post-solve scripts
  std::array<std::string, PREF_FOLDER_COUNT> folders;
};

/// Whether an AI client may write a file of this name. Its name must end in an extension of its own, of a kind that
/// this program writes for its data (a project, an image, a mesh, a movie, an interchange file) or `expected` (an
/// exporter's own kind, with or without its "."); a name with no extension, a hidden name and one that ends in a dot
/// or a blank, whose kind another program may read otherwise, are refused. Python scripts need "Can AIs write Python
/// scripts?", Tessel scripts (.tsl, .lma) "Can AIs write Tessel scripts?", text (.txt, .tbi) "Can AIs write text?".
/// Nothing, or the refusal.
std::optional<std::string> AiWriteRefusal(std::string_view path, std::string_view expected = {});

/*
 * Signs and checks the permission preferences and decides which preference changes and file writes
 * an AI client may make. SecurePrefs is a snapshot: Read copies the values and the signature out
 * of WFPrefs, Verify recomputes the signature with the salt that the stored one carries, and Write
 * stores everything back, signing with a new salt if asked. RefuseAiChange joins the list of
 * protected preferences to the callbacks that SetAiChangeSource installs, which are shared by the
 * whole process. AiWriteRefusal judges a path by its name and the current permission preferences,
 * without touching the disk.
 */
#include "core/prefs/secure_prefs.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <random>

#include "core/base/config.h"
#include "core/base/digest.h"
#include "core/base/log.h"
#include "core/base/user_id.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/ids/solver_pref_ids.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/pref_id.h"
#include "core/prefs/prefs.h"
#include "core/prefs/wf_prefs.h"

namespace {

// As long as an MD5 digest, so digest and salt interleave byte for byte into the 32 bytes that
// DecodeSignatureSalt insists on.
constexpr size_t kSaltSize = 16;

// Changing any of these makes every stored signature fail.
constexpr std::array<const char*, 3> kTokens[SecurePrefs::kCount] = {
    {"x4n", "Pl7q", "aw92e"}, {"k0", "Tz3m"}, {"r8d", "Hb"},         {"c5yy", "M1v"},
    {"ue6", "G4ks"},          {"j7", "Wn2o"}, {"f3b", "Sd", "q9Lt"}, {"i2z", "Y6h"}};

// The part of the signing key that is the same on every installation is a setting of the developer configuration
// ("sgky" in section 'glob'); without one, the value that signatures have always been made with.
std::string KeySuffix() {
  // An empty setting counts as none. The result is part of every signed message, so changing the
  // setting makes existing signatures fail.
  const std::string configured = GlobalConfig().Text(FourCC("glob"), FourCC("sgky"));
  return configured.empty() ? ":vq7k:58" : configured;
}

/// This installation's key: the user id, then the fixed part.
std::string KeyText() { return std::to_string(int64_t(GetUserId())) + KeySuffix(); }

// A fresh salt for each signing, so signing the same values twice gives different texts. Each draw
// supplies one byte, the low eight bits of the device's number.
std::string MakeSalt() {
  std::random_device device("/dev/urandom");
  std::string salt;
  while (salt.size() < kSaltSize) salt += char(device());
  return salt;
}

// Alternates the two inputs and then appends what is left of the longer one: "abcd" with "XY"
// gives "aXbYcd", and "a" with "XYZ" gives "aXYZ". At most one of the two appended tails is
// non-empty.
std::string InterleaveSalt(std::string_view bytes, std::string_view salt) {
  const size_t shared = std::min(bytes.size(), salt.size());
  std::string mixed;
  for (size_t i = 0; i < shared; ++i) mixed += {bytes[i], salt[i]};
  return mixed.append(bytes.substr(shared)).append(salt.substr(shared));
}

// The salt goes in twice: mixed into the message before hashing, so that it affects the digest,
// and mixed into the digest afterwards, so that Verify can get it back. The 32 bytes that result
// become 44 characters of base64.
std::string ComputeSignature(std::string_view valueText, std::string_view keyText, std::string_view salt) {
  const std::string message = std::string(valueText) + std::string(keyText);
  return EncodeBase64(InterleaveSalt(Md5(InterleaveSalt(message, salt)), salt));
}

}  // namespace

bool DecodeSignatureSalt(std::string_view signature, std::string& salt) {
  // Done before any check, so a caller that ignores the result still holds 16 zero bytes and not
  // an older salt.
  salt.assign(kSaltSize, '\0');
  const auto bytes = DecodeBase64(signature);
  // The exact length is needed by the loop below, which reads up to index 31. An empty signature,
  // as in a snapshot never signed, fails here.
  if (!bytes || bytes->size() != 2 * kSaltSize) return false;
  // Undoes InterleaveSalt for two inputs of equal length: digest bytes lie at 0, 2, ... 30 and
  // salt bytes at 1, 3, ... 31.
  for (size_t i = 0; i < kSaltSize; ++i) salt[i] = (*bytes)[2 * i + 1];
  return true;
}

SecurePrefs::SecurePrefs(const WFPrefs& prefs) { Read(prefs); }

void SecurePrefs::Read(const WFPrefs& prefs) {
  // Permission(i) counts up from acceptRemoteConnections, so the permission ids must stay
  // contiguous and end just before secureSignature. The index also picks the row of kTokens, so
  // reordering the ids changes what is signed.
  for (int i = 0; i < kCount; ++i) values[i] = prefs.GetInt(Permission(i));
  signature = prefs.GetString(Pref::secureSignature);
}

// Joins the pieces in index order with no separator. Values that begin 1, 0 give a text that
// begins "Pl7qk0".
std::string SecurePrefs::ValueText() const {
  std::string text;
  for (int i = 0; i < kCount; ++i) {
    const int value = values[i];
    // Two ways to have no token: the value lies outside the three slots, or its slot was left null
    // because that permission lists fewer tokens. A value of 2 for the second permission is of the
    // latter sort and is written as "<2>", so it still affects the signature.
    const char* token = value >= 0 && value < int(kTokens[i].size()) ? kTokens[i][value] : nullptr;
    text += token ? token : StringPrintf("<%d>", value);
  }
  return text;
}

// Speaks for the values held in this snapshot; a later change in the preferences needs another
// Read first.
bool SecurePrefs::Verify() const {
  std::string salt;
  if (!DecodeSignatureSalt(signature, salt)) return false;
  // Only the salt is taken from the stored signature; the digest is computed anew and the whole
  // texts are compared. The key begins with the user id, so values signed under another id do not
  // match.
  return ComputeSignature(ValueText(), KeyText(), salt) == signature;
}

// Signs whatever the snapshot holds, without verifying the earlier signature. Callers that must
// not endorse changed values have to call Verify before this.
void SecurePrefs::Sign() { signature = ComputeSignature(ValueText(), KeyText(), MakeSalt()); }

void SecurePrefs::Write(const WFPrefs& prefs, bool sign) {
  // Must come before the signature is stored below. With `sign` false the signature goes out as it
  // was read, and matches only if the values are unchanged since.
  if (sign) Sign();
  for (int i = 0; i < kCount; ++i) prefs.SetInt(Permission(i), values[i]);
  prefs.SetString(Pref::secureSignature, signature);
}

namespace {
// The scripts run after File > New and after each solve are started as the user's own, whoever named them.
constexpr PrefId kProgramPrefs[] = {Pref::pythonExec, Pref::aiExec, Pref::terminalCommand, Pref::fileNewScript,
                                    Pref::postSolveScript};
}  // namespace

bool NamesAProgram(PrefId pref) { return std::ranges::find(kProgramPrefs, pref) != std::end(kProgramPrefs); }

bool ProtectedFromAi(PrefId pref) { return IsSecurePref(pref) || NamesAProgram(pref) || pref == Pref::folderList; }

// The last text is the answer for whatever is neither a program nor the folder list, so call this
// only for a preference that ProtectedFromAi accepts.
const char* AiChangeRefusal(PrefId pref) {
  if (NamesAProgram(pref)) return "MCPs may not change the programs that Moravelle starts.";
  if (pref == Pref::folderList) return "MCPs may not change the folders where Moravelle reads and writes files.";
  return "Secure preferences can only be changed in Edit/Configure AIs.";
}

namespace {

// A static inside a function is built on first use, so setting or asking works however early in
// start-up it happens.
AiChangeSource& ChangeSource() {
  static AiChangeSource source;
  return source;
}

}  // namespace

void SetAiChangeSource(AiChangeSource source) { ChangeSource() = source; }

bool ChangeIsAis() {
  const AiChangeSource& source = ChangeSource();
  // With no callback installed the answer is false, and RefuseAiChange then lets every change
  // through.
  return source.fromAi && source.fromAi();
}

bool RefuseAiChange(PrefId pref) {
  // The preference is tested first, so the application's callback is not called for the
  // unprotected ones.
  if (!ProtectedFromAi(pref) || !ChangeIsAis()) return false;
  const AiChangeSource& source = ChangeSource();
  const std::string text = AiChangeRefusal(pref);
  LogError(text);
  // The two callbacks are independent: without this one the refusal still holds and is still
  // logged.
  if (source.refused) source.refused(text);
  return true;
}

// Meant to be taken before and after a change and compared with ==, so a protected preference that
// is left out here would change unnoticed. The sets must match those of ProtectedFromAi.
ProtectedPrefValues ProtectedPrefValues::Read(const WFPrefs& prefs) {
  ProtectedPrefValues values;
  for (int i = 0; i < SecurePrefs::kCount; ++i) values.permissions[i] = prefs.GetDouble(SecurePrefs::Permission(i));
  values.signature = prefs.GetString(Pref::secureSignature);
  // `programs` has five slots, one for each entry of kProgramPrefs. A sixth entry there needs a
  // sixth slot, or this loop writes past the array.
  for (size_t i = 0; i < std::size(kProgramPrefs); ++i) values.programs[i] = prefs.GetString(kProgramPrefs[i]);
  for (int folder = 0; folder < PREF_FOLDER_COUNT; ++folder)
    values.folders[size_t(folder)] = prefs.GetListItem(Pref::folderList, folder);
  return values;
}

namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  // The cast matters: std::tolower is undefined for a negative char, which a byte above 127 can
  // be.
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The kinds of data file that this program writes, which no shell, desktop or interpreter runs by their name.
constexpr std::string_view kDataKinds[] = {
    "mvi", "fbx", "abc", "usd", "usda", "usdc", "obj", "ply", "dxf", "stl", "pc2", "mdd", "csv", "json", "yaml", "yml",
    "xml", "png", "jpg", "jpeg", "tif", "tiff", "exr", "dpx", "bmp", "tga", "hdr", "mov", "mp4", "avi", "mkv",
    // The program's own: meshes, lens maps, colour maps and preprocessor settings.
    "mbm", "lni", "cube", "prp"};

}  // namespace

// The tests run in a fixed order: the shape of the name, the user's permission for scripts and
// text, the exporter's own kind, and last the known kinds. The first that decides gives the
// result.
std::optional<std::string> AiWriteRefusal(std::string_view path, std::string_view expected) {
  // Both separators count on every platform, so "out\a.png" is judged as "a.png" on Linux too.
  const size_t slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  // What follows the last dot decides: "shot.v2.PNG" gives "png". "x.py." gives an empty
  // extension, which the next test refuses, as it does one with a blank in it.
  const std::string extension = Lower(dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1));
  // "x.py." and "x.py " are Python to whatever reads them; ".profile" and "bashrc" are read by the shell.
  const bool plainName = !name.empty() && name.front() != '.' && !extension.empty() &&
                         std::ranges::all_of(extension, [](char c) { return std::isalnum((unsigned char)c); });
  if (!plainName) return std::string("MCPs may write only files named with the extension of their kind.");
  struct Kind {
    const char* extension;
    PrefId permission;
    const char* what;
  };
  // Two extensions may share a permission, as .tsl and .lma do. An extension added here is also
  // accepted by the last test below once its permission is granted.
  static constexpr Kind kKinds[] = {{"py", Pref::aiWritePython, "Python scripts"},
                                    {"tsl", Pref::aiWriteTessel, "Tessel scripts"},
                                    {"lma", Pref::aiWriteTessel, "Tessel scripts"},
                                    {"txt", Pref::aiWriteText, "text files"},
                                    {"tbi", Pref::aiWriteText, "text files"}};
  // Runs before `expected` is looked at, so an exporter that writes Python files still needs the
  // user's permission for Python.
  for (const Kind& kind : kKinds)
    if (extension == kind.extension && PrefInt(kind.permission) == 0)
      return std::string("Writing ") + kind.what + " from MCPs is disabled. Enable with Edit/Configure AIs.";
  if (!expected.empty()) {
    // ".FBX" and "fbx" mean the same kind. An `expected` of just "." becomes empty here and then
    // matches no extension, since an empty one was refused above.
    if (expected.starts_with('.')) expected.remove_prefix(1);
    // The exporter's own kind passes even if neither list has it; any other kind is refused, even
    // one that would be allowed without `expected`.
    if (extension == Lower(expected)) return std::nullopt;
    return "This exporter writes only ." + Lower(expected) + " files for MCPs.";
  }
  // A script or text kind that gets this far has its permission granted, so being in the table is
  // enough.
  if (std::ranges::any_of(kKinds, [&](const Kind& kind) { return extension == kind.extension; }) ||
      std::ranges::find(kDataKinds, extension) != std::end(kDataKinds))
    return std::nullopt;
  return "MCPs may not write ." + extension + " files.";
}

// Unlike RefuseAiChange, this does not ask who makes the change, and it covers the secure
// preferences alone, not the programs or the folder list.
bool RefuseSecurePref(PrefId pref) {
  if (IsSecurePref(pref)) LogError("Attempt to change Secure preference via scripting blocked.");
  return IsSecurePref(pref);
}

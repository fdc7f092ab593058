// The argument stack, scene counts, transactions, undo, preferences, the lock and the AI permissions.
#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "app/listener/command_table.h"
#include "app/listener/listener_client.h"
#include "app/listener/listener_server.h"
#include "core/base/assistant_proof.h"
#include "core/base/strings.h"
#include "core/platform/application.h"
#include "core/platform/window.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/pref_id.h"
#include "core/prefs/pref_table.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/secure_prefs.h"
#include "core/prefs/wf_prefs.h"
#include "scene/db/undo_history.h"
#include "scene/items/scene_db.h"
#include "script/lang/host.h"
#include "ui/window/scene_window.h"
#include "ui/window/window_messages.h"

namespace {

using Client = ListenerClient;

// ---- Stack ----

void ClearStack(Client& c, MrvI&) { c.Pop(c.Depth()); }
void Duplicate(Client& c, MrvI&) {
  if (!c.DuplicateTop()) c.ReplyWord("BADCMD");
}
void PopOne(Client& c, MrvI&) { c.Pop(1); }
void Retrieve(Client& c, MrvI&) {
  const ListenerArg* top = c.ArgAt(1);
  if (!top) {
    c.ReplyWord("BADARG");
    return;
  }
  if (top->kind == ListenerArg::kInt) c.ReplyInt(top->integer);
  if (top->kind == ListenerArg::kDouble) c.ReplyDouble(top->real);
  if (top->kind == ListenerArg::kString) c.ReplyString(top->text);
  c.Pop(1);
}
void Depth(Client& c, MrvI&) { c.ReplyInt(c.Depth()); }
void Nothing(Client&, MrvI&) {}

/// A scene address from the client, which may name anything: counted only when every step exists.
template <int N>
void Count(Client& c, MrvI& scene) {
  int at[N];
  for (int i = 0; i < N; ++i) at[i] = c.ArgInt(N - i);
  c.Pop(N);
  if (std::any_of(at, at + N, [](int index) { return index < 0; })) return c.ReplyInt(0);
  if constexpr (N == 1) c.ReplyInt(Db(scene).CountOrZero(at[0]));
  if constexpr (N == 2) c.ReplyInt(Db(scene).CountOrZero(at[0], at[1]));
  if constexpr (N == 3) c.ReplyInt(Db(scene).CountOrZero(at[0], at[1], at[2]));
}

// ---- Scene transactions ----

void Raise(Client& c, std::string_view text) {
  c.ReplyWord("RAISE");
  c.ReplyString(text);
}

bool SceneHolding(const MrvI& scene) { return Db(scene).IsHolding() || Db(scene).IsMondoHolding(); }

// The scene has one holder, so another client's or the user's open transaction refuses this client's as its own
// would. Inside this client's own whole-tree transaction a plain one nests, and its changes join the whole-tree step.
bool RefusesBegin(const Client& c, const MrvI& scene) {
  return c.transactions.scene || (!c.transactions.wholeTree && SceneHolding(scene));
}

// A transaction kept open inside a dialog span that was open before the word would still be open when the span ends,
// and the span's Cancel would take back what the client accepted in it.
bool RefusedInDialog(Client& c, const MrvI& scene) {
  if (!Db(scene).InDialogFromBefore()) return false;
  Raise(c, kDialogOpenRefusal);
  return true;
}

// The client holds the transaction only once the scene has opened it.
void Begin(Client& c, MrvI& scene) {
  if (RefusesBegin(c, scene)) return Raise(c, "Already in Begin");
  if (RefusedInDialog(c, scene)) return;
  const Scene::ClientTurn turn(Db(scene));
  Db(scene).Begin();
  c.transactions.scene = true;
}
void Continue(Client& c, MrvI& scene) {
  const std::string name = c.ArgString(1);
  c.Pop(1);
  if (RefusesBegin(c, scene)) return Raise(c, "Already in Begin");
  if (RefusedInDialog(c, scene)) return;
  const Scene::ClientTurn turn(Db(scene));
  Db(scene).Continue(name);
  c.transactions.scene = true;
}
void Accept(Client& c, MrvI& scene) {
  const std::string name = c.ArgString(1);
  c.Pop(1);
  if (!c.transactions.scene) return Raise(c, "Accept with no Begin");
  c.transactions.scene = false;
  const Scene::ClientTurn turn(Db(scene));
  Db(scene).Accept(name);
}
void Cancel(Client& c, MrvI& scene) {
  if (!c.transactions.scene) return Raise(c, "Cancel with no Begin");
  c.transactions.scene = false;
  const Scene::ClientTurn turn(Db(scene));
  Db(scene).Cancel();
}
void SubStart(Client& c, MrvI& scene) {
  if (!c.transactions.scene) return Raise(c, "SubStart with no Begin");
  const Scene::ClientTurn turn(Db(scene));
  Db(scene).SubStart();
}
void SubCancel(Client& c, MrvI& scene) {
  if (!c.transactions.scene) return Raise(c, "SubCancel with no Begin");
  // Without a SubStart there is no mark to go back to, which the scene treats as a programming error.
  if (Db(scene).History().substarts.empty()) return Raise(c, "SubCancel with no SubStart");
  const Scene::ClientTurn turn(Db(scene));
  Db(scene).SubCancel();
}
void MondoBegin(Client& c, MrvI& scene) {
  // Also refused under another client's or the user's transaction: the scene has one holder.
  if (c.transactions.scene || c.transactions.wholeTree || SceneHolding(scene))
    return Raise(c, "MondoBegin within existing MondoBegin or Begin");
  if (RefusedInDialog(c, scene)) return;
  const Scene::ClientTurn turn(Db(scene));
  Db(scene).MondoBegin();
  c.transactions.wholeTree = true;
}
void MondoAccept(Client& c, MrvI& scene) {
  const std::string name = c.ArgString(1);
  c.Pop(1);
  if (!c.transactions.wholeTree) return Raise(c, "MondoAccept not in existing MondoBegin");
  // The scene ends a plain transaction left open inside the whole-tree one with it.
  c.transactions.wholeTree = c.transactions.scene = false;
  const Scene::ClientTurn turn(Db(scene));
  Db(scene).MondoAccept(name);
}
void MondoCancel(Client& c, MrvI& scene) {
  if (!c.transactions.wholeTree) return Raise(c, "MondoCancel not in existing MondoBegin");
  c.transactions.wholeTree = c.transactions.scene = false;
  const Scene::ClientTurn turn(Db(scene));
  Db(scene).MondoCancel();
}

// ---- Undo ----

// Not while a transaction is open, whoever holds it: its pending records were made on top of the newest step, and
// would take the scene back to the wrong state if that step were undone beneath them; a whole-tree transaction works
// on a copy of the tree, where the older steps' records point into the original.
// Inside a dialog span that was open before the word, undo would take back the dialog's own steps, and a flush would
// leave the span nothing to end on. While the user's drag or edit is open the scene refuses them with the reason.
void Undo(Client& c, MrvI& scene) {
  if (RefusedInDialog(c, scene)) return;
  Db(scene).RefuseWhileUserHolds();
  if (!Db(scene).IsHolding()) Db(scene).Undo();
}
void Redo(Client& c, MrvI& scene) {
  if (RefusedInDialog(c, scene)) return;
  Db(scene).RefuseWhileUserHolds();
  if (!Db(scene).IsHolding()) Db(scene).Redo();
}
void FlushUndo(Client& c, MrvI& scene) {
  if (RefusedInDialog(c, scene)) return;
  Db(scene).RefuseWhileUserHolds();
  if (!Db(scene).IsHolding()) Db(scene).FlushUndo();
}
void UndoCount(Client& c, MrvI& scene) { c.ReplyInt(Db(scene).UndoCount()); }
void RedoCount(Client& c, MrvI& scene) { c.ReplyInt(Db(scene).RedoCount()); }
void TopUndoName(Client& c, MrvI& scene) {
  std::string name;
  if (!Db(scene).UndoName(name)) name.clear();
  c.ReplyString(name);
}
void TopRedoName(Client& c, MrvI& scene) {
  std::string name;
  if (!Db(scene).RedoName(name)) name.clear();
  c.ReplyString(name);
}
void HasChanged(Client& c, MrvI& scene) { c.ReplyInt(Db(scene).ChangeCount() != 0); }
void ClearChanged(Client&, MrvI& scene) {
  Db(scene).SetChangeCount(0);
  if (MainWindowOf(scene)) PostMessage(MainWindowOf(scene), kMsgUpdateTitle);
}

// ---- Preset-store and preference transactions ----

// The store has one holder. Another client's WFPBEGIN or the user's open edit, both on this main thread, would fail
// the store's check that its holder does not begin again; a reader's open BEGINP would stall the main thread.
bool RefusesPresetBegin(const Client& c) { return c.transactions.presets || PresetStore().IsHolding(); }

// A transaction kept open inside the user's presets dialog would still be open when the dialog ends, and the dialog's
// Cancel would take back what the client accepted meanwhile, as it would a preference word's own step. On a reader
// thread it is looked at once the store's lock is held, which the dialog takes to open.
bool RefusedInPresetDialog(Client& c) {
  if (!PresetStore().InDialog()) return false;
  Raise(c, kDialogOpenRefusal);
  return true;
}

// The client holds the store only once its Begin has returned: a Begin refused while another client's BEGINP takes the
// lock leaves nothing for this client to cancel. Held for a client, the store refuses the user's changes meanwhile,
// where they would join the client's transaction and go with its WFPCANCEL.
void PresetBegin(Client& c, MrvI&) {
  if (RefusesPresetBegin(c)) return Raise(c, "WFPBegin within existing WFPBegin");
  if (!PresetStore().BeginForClient()) return Raise(c, kDialogOpenRefusal);
  c.transactions.presets = true;
}
void PresetContinue(Client& c, MrvI&) {
  const std::string name = c.ArgString(1);
  c.Pop(1);
  if (RefusesPresetBegin(c)) return Raise(c, "WFPBegin within existing WFPBegin");
  if (RefusedInPresetDialog(c)) return;
  PresetStore().ContinueForClient(name);
  c.transactions.presets = true;
}
void PresetAccept(Client& c, MrvI&) {
  const std::string name = c.ArgString(1);
  c.Pop(1);
  if (!c.transactions.presets) return Raise(c, "WFPAccept not within existing WFPBegin");
  c.transactions.presets = false;
  PresetStore().Accept(name);
}
void PresetCancel(Client& c, MrvI&) {
  if (!c.transactions.presets) return Raise(c, "WFPCancel not within existing WFPBegin");
  c.transactions.presets = false;
  PresetStore().Cancel();
}
// The windows take up the new colours and fonts as they paint, on the main thread. The reader does not wait: the
// main thread may be waiting for this very client, which holds the lock.
void ApplyOnMainThread() { PostToMainThread(ApplyPreferences); }
// Within this client's WFPBEGIN the main thread holds the store, and a reader that waited for it would wait for
// this client's own WFPACCEPT1, which it could then never read.
bool RefusedWithinPresetBegin(Client& c) {
  if (!c.transactions.presets) return false;
  Raise(c, "Preferences cannot change within WFPBegin");
  return true;
}
void PrefBegin(Client& c, MrvI&) {
  if (c.transactions.preferences) return Raise(c, "BEGINP within existing BEGINP");
  if (RefusedWithinPresetBegin(c)) return;
  if (!PresetStore().BeginForClient()) return Raise(c, kDialogOpenRefusal);
  c.transactions.preferences = true;
}
void PrefAccept(Client& c, MrvI&) {
  if (!c.transactions.preferences) {
    Raise(c, "ACCEPTP not within existing BEGINP");
  } else {
    c.transactions.preferences = false;
    WFPrefs().Accept("listener pref change");
  }
  ApplyOnMainThread();
}
void PrefCancel(Client& c, MrvI&) {
  if (!c.transactions.preferences) {
    Raise(c, "CANCELP not within existing BEGINP");
  } else {
    c.transactions.preferences = false;
    WFPrefs().Cancel();
  }
  ApplyOnMainThread();
}

// ---- Preference values ----

bool IsTextList(int pref) {
  return pref == int(Pref::recentFiles) || pref == int(Pref::folderList) || pref == int(Pref::recentExporters) ||
         pref == int(Pref::recentScripts);
}
bool IsColorList(int pref) { return pref == int(Pref::colorList); }

void PrefItemType(Client& c, int pref) { c.ReplyInt(IsColorList(pref) ? 3 : IsTextList(pref) ? 5 : 0); }
void GetPrefType1(Client& c, MrvI&) {
  PrefItemType(c, c.ArgInt(1));
  c.Pop(1);
}
void GetPrefType2(Client& c, MrvI&) {
  PrefItemType(c, c.ArgInt(2));
  c.Pop(2);
}
void GetPrefCount(Client& c, MrvI&) {
  const int pref = c.ArgInt(1);
  c.Pop(1);
  c.ReplyInt(IsColorList(pref) || IsTextList(pref) ? WFPrefs().GetListCount(PrefId(pref)) : 0);
}
/// Only numbers that the table knows reach the store: the panel's rows, the hidden ones and the lists.
bool IsKnownPref(int pref) { return FindPref(PrefId(pref)) || IsColorList(pref) || IsTextList(pref); }
void GetPref(Client& c, MrvI&) {
  const int pref = c.ArgInt(1);
  c.Pop(1);
  if (!IsKnownPref(pref)) return;
  const WFPrefs prefs;
  switch (prefs.GetType(PrefId(pref))) {
    case WFVT_dbl: c.ReplyDouble(prefs.GetDouble(PrefId(pref))); break;
    case WFVT_str: c.ReplyString(prefs.GetString(PrefId(pref))); break;
    default: break;
  }
}
void GetPrefItem(Client& c, MrvI&) {
  const int pref = c.ArgInt(2), index = c.ArgInt(1);
  c.Pop(2);
  const WFPrefs prefs;
  if (IsColorList(pref)) {
    if (index >= 0 && index < kUiColorCount) c.ReplyInt(int(prefs.GetColor(UiColor(index))));
  } else if (IsTextList(pref)) {
    if (index >= 0 && index < prefs.GetListCount(PrefId(pref))) c.ReplyString(prefs.GetListItem(PrefId(pref), index));
  }
}
void SetPref(Client& c, MrvI&) {
  const ListenerArg* value = c.ArgAt(1);
  const int pref = c.ArgInt(2);
  if (RefusedWithinPresetBegin(c)) return c.Pop(2);
  // An AI client would otherwise choose the program that the next start of Python, the AI or a terminal runs.
  if (value && c.aiClient && NamesAProgram(PrefId(pref))) {
    Raise(c, "MCPs may not change the programs that Moravelle starts.");
  } else if (value && pref >= 0 && RefuseSecurePref(PrefId(pref))) {
    // Refused whatever the value's type, and said: with no answer the client could not tell it from a stored value.
    Raise(c, "Secure preferences can only be changed in Edit/Configure AIs.");
  } else if (value && IsKnownPref(pref) && !IsColorList(pref) && !IsTextList(pref)) {
    const WFPrefs prefs;
    PresetTransaction transaction;
    if (RefusedInPresetDialog(c)) return c.Pop(2);
    if (value->kind == ListenerArg::kString) {
      if (prefs.GetType(PrefId(pref)) == WFVT_str) prefs.SetString(PrefId(pref), value->text);
    } else if (value->kind == ListenerArg::kDouble) {
      if (prefs.GetType(PrefId(pref)) != WFVT_str && !RefuseSecurePref(PrefId(pref)))
        prefs.SetDouble(PrefId(pref), value->real);
    } else if (value->kind == ListenerArg::kInt) {
      if (prefs.GetType(PrefId(pref)) != WFVT_str) prefs.SetIntChecked(PrefId(pref), value->integer);
    }
    transaction.Accept("listener pref change");
  } else if (!value) {
    c.ReplyWord("BADARG");
  }
  c.Pop(2);
}
void SetPrefItem(Client& c, MrvI&) {
  const ListenerArg* value = c.ArgAt(1);
  const int pref = c.ArgInt(3), index = c.ArgInt(2);
  if (RefusedWithinPresetBegin(c)) return c.Pop(3);
  // On this reader thread the store can't tell an AI client's change; SETPREFFOLDER2, on the main thread, it can.
  if (value && c.aiClient && PrefId(pref) == Pref::folderList) {
    Raise(c, AiChangeRefusal(Pref::folderList));
  } else if (value) {
    const WFPrefs prefs;
    PresetTransaction transaction;
    if (RefusedInPresetDialog(c)) return c.Pop(3);
    if (value->kind == ListenerArg::kString && IsTextList(pref) && index >= 0)
      prefs.SetListItem(PrefId(pref), index, value->text);
    else if (value->kind == ListenerArg::kInt && IsColorList(pref) && index >= 0 && index < kUiColorCount)
      prefs.SetColor(UiColor(index), uint32_t(value->integer));
    transaction.Accept("listener pref change");
  } else {
    c.ReplyWord("BADARG");
  }
  c.Pop(3);
}
void PrefFolder(Client& c, MrvI&) {
  const int folder = c.ArgInt(1);
  c.Pop(1);
  c.ReplyString(folder >= 0 && folder < PREF_FOLDER_COUNT ? PrefFolder(PrefFolderIndex(folder)) : std::string());
}
void SetPrefFolder(Client& c, MrvI&) {
  const int folder = c.ArgInt(2);
  const std::string path = c.ArgString(1);
  c.Pop(2);
  if (RefusedWithinPresetBegin(c) || RefusedInPresetDialog(c)) return;
  if (folder >= 0 && folder < PREF_FOLDER_COUNT) ::SetPrefFolder(PrefFolderIndex(folder), path, "listener pref change");
}

// ---- Preference table rows ----

std::span<const PrefTableRow> Rows() { return PrefTable(); }
void PrefRowCount(Client& c, MrvI&) { c.ReplyInt(int(Rows().size())); }
template <const char* PrefTableRow::*Field>
void FindPrefRow(Client& c, MrvI&) {
  const std::string text = c.ArgString(1);
  c.Pop(1);
  int found = -1;
  for (size_t i = 0; i < Rows().size() && found < 0; ++i)
    if (text == (Rows()[i].*Field ? Rows()[i].*Field : "")) found = int(i);
  c.ReplyInt(found);
}
/// The row that the client names; none outside the table.
const PrefTableRow* PrefRowArg(Client& c) {
  const int index = c.ArgInt(1);
  c.Pop(1);
  return index >= 0 && index < int(Rows().size()) ? &Rows()[index] : nullptr;
}
template <const char* PrefTableRow::*Field>
void PrefRowText(Client& c, MrvI&) {
  const PrefTableRow* row = PrefRowArg(c);
  c.ReplyString(row && row->*Field ? row->*Field : "");
}
void PrefRowId(Client& c, MrvI&) {
  const PrefTableRow* row = PrefRowArg(c);
  c.ReplyInt(row && row->number != Pref::none && row->kind != PK_SECTION ? int(row->number) : -1);
}

// ---- The lock ----

void Lock(Client& c, MrvI&) {
  if (c.lockDepth > 0) {
    ++c.lockDepth;
    return;
  }
  // The lock is granted once no transaction is open, and this client's own would close only with a later line of its
  // own: it would wait for ever, and every other client's LOCK and the user's whole-scene commands with it.
  if (c.transactions.scene || c.transactions.wholeTree)
    return Raise(c,
                 "LOCK within this client's own BEGIN or MONDOBEGIN would wait for ever: take the lock before "
                 "beginning, or accept or cancel first");
  while (!c.RequestLock()) {
    // Nobody would ever grant it: the lock stays untaken.
    if (!c.MayWaitForLock()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  c.lockDepth = 1;
}
void SoftLock(Client& c, MrvI&) {
  if (c.lockDepth > 0) return c.ReplyInt(++c.lockDepth);
  if (ListenerClient::LockHolder()) return c.ReplyInt(0);
  const bool granted = c.RequestLock();
  c.lockDepth = granted ? 1 : 0;
  c.ReplyInt(granted);
}
void Unlock(Client& c, MrvI&) {
  if (c.lockDepth == 0) return;
  if (--c.lockDepth == 0) c.ReleaseLock();
}
void IsLocked(Client& c, MrvI&) { c.ReplyInt(ListenerClient::LockHolder() != nullptr); }
void IsLockedByMe(Client& c, MrvI&) { c.ReplyInt(c.lockDepth); }

// ---- AI clients and the assistant ----

/// From the published copy of the preferences, which a reader thread may read while the main thread edits the tree.
int Permission(PrefId pref) { return PrefInt(pref); }

void SetMcp(Client& c, MrvI&) {
  c.aiClient = true;
  // Only an AI that was let in makes its PIN an AI's: a refused one leaves the user's own tools on it as they were.
  if (Permission(Pref::acceptRemoteConnections) > 1) return c.MarkPinAsAI();
  Raise(c, RefusedConnectionText());
  c.EndReply();
  ReportAIBlocked("Blocked MCP connection.");
  c.closing = true;
}
void IsMcp(Client& c, MrvI&) { c.ReplyInt(c.aiClient); }
void WritePermission(Client& c, MrvI&) {
  std::string extension = c.ArgString(1);
  c.Pop(1);
  if (extension.starts_with('.')) extension.erase(0, 1);
  for (char& ch : extension) ch = char(tolower((unsigned char)ch));
  if (extension == "py") return c.ReplyInt(Permission(Pref::aiWritePython));
  if (extension == "tsl" || extension == "lma") return c.ReplyInt(Permission(Pref::aiWriteTessel));
  if (extension == "txt" || extension == "tbi") return c.ReplyInt(Permission(Pref::aiWriteText));
  c.ReplyInt(0);
}
void RunPythonPermission(Client& c, MrvI&) { c.ReplyInt(Permission(Pref::aiStartPython)); }
void HttpPermission(Client& c, MrvI&) { c.ReplyInt(Permission(Pref::aiUseHttp)); }

void AssistantQuery(Client& c, MrvI&) {
  const std::string pairing = c.ArgString(1);
  c.Pop(1);
  c.SetPairingId(std::strtoull(pairing.c_str(), nullptr, 10));
  if (!c.assistantAnswer.empty()) return c.ReplyWord("BADCMD");
  std::random_device entropy;
  const uint64_t challenge =
      (uint64_t(entropy()) << 32 | entropy()) ^ uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
  c.assistantAnswer = AssistantAnswer(challenge);
  c.ReplyString(std::to_string(challenge));
}
void AssistantResponse(Client& c, MrvI&) {
  const std::string answer = c.ArgString(1);
  c.Pop(1);
  // A wrong answer fails for good; after a right one the answer may be given again.
  if (c.assistantAnswer.empty() || c.Pairing().state == -1) return c.ReplyWord("BADCMD");
  if (answer == c.assistantAnswer) {
    c.SetAssistantState(1);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200 + std::random_device()() % 600));
  c.SetAssistantState(-1);
}

constexpr ListenerCommand kCommands[] = {
    {"CLEARSTACK", ClearStack},
    {"DUPL1", Duplicate},
    {"POP1", PopOne},
    {"RETRIEVE1", Retrieve},
    {"DEPTH", Depth},
    {"COUNT1", Count<1>},
    {"COUNT2", Count<2>},
    {"COUNT3", Count<3>},
    {"GETTYPE2", Nothing},
    {"GETTYPE3", Nothing},
    {"GETTYPE4", Nothing},
    {"GET2", Nothing},
    {"GET3", Nothing},
    {"GET4", Nothing},
    {"SET3", Nothing},
    {"SET4", Nothing},
    {"SET5", Nothing},
    {"GETVEC4", Nothing},
    {"SETVEC7", Nothing},
    {"BEGIN", Begin},
    {"CONTINUE1", Continue},
    {"ACCEPT1", Accept},
    {"CANCEL", Cancel},
    {"SUBSTART", SubStart},
    {"SUBCANCEL", SubCancel},
    {"MONDOBEGIN", MondoBegin},
    {"MONDOACCEPT1", MondoAccept},
    {"MONDOCANCEL", MondoCancel},
    {"UNDO", Undo},
    {"REDO", Redo},
    {"FLUSHUNDO", FlushUndo},
    {"UNDOCOUNT", UndoCount},
    {"REDOCOUNT", RedoCount},
    {"TOPUNDONAME", TopUndoName},
    {"TOPREDONAME", TopRedoName},
    {"HASCHANGED", HasChanged},
    {"CLEARCHANGED", ClearChanged},
    {"WFPBEGIN", PresetBegin},
    {"WFPCONTINUE1", PresetContinue},
    {"WFPACCEPT1", PresetAccept},
    {"WFPCANCEL", PresetCancel},
    {"BEGINP", PrefBegin},
    {"ACCEPTP", PrefAccept},
    {"CANCELP", PrefCancel},
    {"GETPTYPE1", GetPrefType1},
    {"GETPTYPE2", GetPrefType2},
    {"GETPCOUNT1", GetPrefCount},
    {"GETP1", GetPref},
    {"GETP2", GetPrefItem},
    {"SETP2", SetPref},
    {"SETP3", SetPrefItem},
    {"PREFFOLDER1", PrefFolder},
    {"SETPREFFOLDER2", SetPrefFolder},
    {"UIPREFCNT", PrefRowCount},
    {"FINDUIPREFVAR1", FindPrefRow<&PrefTableRow::key>},
    {"FINDUIPREFNM1", FindPrefRow<&PrefTableRow::label>},
    {"UIPREFVAR1", PrefRowText<&PrefTableRow::key>},
    {"UIPREFNM1", PrefRowText<&PrefTableRow::label>},
    {"UIPREFID1", PrefRowId},
    {"UIPREFDESC1", PrefRowText<&PrefTableRow::tooltip>},
    {"LOCK", Lock},
    {"SOFTLOCK", SoftLock},
    {"UNLOCK", Unlock},
    {"ISLOCKED", IsLocked},
    {"ISLOCKEDBYME", IsLockedByMe},
    {"SETMCP", SetMcp},
    {"ISMCP", IsMcp},
    {"WRITEPERM1", WritePermission},
    {"RUNPYTHONPERM", RunPythonPermission},
    {"MCPHTTPPERM", HttpPermission},
    {"LMAQUERY", AssistantQuery},
    {"LMARESPONSE", AssistantResponse},
};

}  // namespace

std::span<const ListenerCommand> StackAndTransactionCommands() { return kCommands; }

#include "app/listener/command_table.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "app/listener/listener_client.h"
#include "core/base/refused_action.h"
#include "core/os/assertion.h"
#include "core/prefs/preset_store.h"
#include "scene/items/scene_db.h"

namespace {

std::vector<const ListenerWord*> SortedWords() {
  std::vector<const ListenerWord*> sorted;
  for (const ListenerWord& row : ListenerWords()) sorted.push_back(&row);
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->word < b->word; });
  return sorted;
}

std::array<ListenerHandler, kLastListenerCommand + 1> Handlers() {
  std::array<ListenerHandler, kLastListenerCommand + 1> handlers{};
  for (const auto family : {StackAndTransactionCommands, ProjectCommands, WindowCommands, MenuAndEventCommands,
                            TrackerCommands, HostCommands, ScriptObjectCommands})
    for (const ListenerCommand& command : family()) {
      const ListenerWord* row = FindListenerWord(command.word);
      MV_ASSERT(row && row->kind != ListenerWordKind::Constant && !handlers[row->id]);
      handlers[row->id] = command.run;
    }
  return handlers;
}

/// The words that replace, load, save or close the scene, or run scripts, importers, exporters or the solver over it,
/// with the number of items each takes. Each makes undo steps of its own or flushes the history, so none can run while
/// a transaction is open: the client's own, another client's or the user's.
struct WholeSceneWord {
  std::string_view word;
  int items;
};
constexpr WholeSceneWord kWholeSceneWords[] = {
    {"NEWSCENE", 0},  {"NEWSHOT2", 2},       {"NEWSTEREO3", 3},    {"ADDSHOT2", 2},     {"ADDSTEREO3", 3},
    {"OPENMVI1", 1},  {"MERGEMVI2", 2},      {"SAVEIFCHANGED", 0}, {"SAVEFILENOW", 0},  {"QUIT", 0},
    {"RUNSOLVER", 1}, {"RUNSCRIPTFILE2", 2}, {"RUNIMPORTER3", 3},  {"RUNEXPORTER3", 3}, {"MULTIEXPORT", 0},
};

/// "RAISE" "Already in Begin" for such a word while the scene holds a transaction; its items are popped as when it
/// runs.
bool RefusedWithinTransaction(ListenerClient& client, MrvI& scene, std::string_view word) {
  const auto found = std::ranges::find(kWholeSceneWords, word, &WholeSceneWord::word);
  if (found == std::end(kWholeSceneWords) || !TransactionOpen(scene)) return false;
  client.Pop(found->items);
  client.ReplyWord("RAISE");
  client.ReplyString("Already in Begin");
  return true;
}

std::string_view WordOf(int id) {
  static const std::vector<std::string_view> words = [] {
    std::vector<std::string_view> byId(kLastListenerCommand + 1);
    for (const ListenerWord& row : ListenerWords())
      if (row.kind != ListenerWordKind::Constant && row.id >= 0 && row.id <= kLastListenerCommand)
        byId[size_t(row.id)] = row.word;
    return byId;
  }();
  return words[size_t(id)];
}

}  // namespace

bool TransactionOpen(MrvI& scene) {
  // A new, opened or merged scene flushes the presets' undo history too, which their open transaction must not see;
  // an open dialog span would end on the new scene's history, in a dialog that shows the old one.
  return Db(scene).IsHolding() || Db(scene).IsMondoHolding() || PresetStore().IsHolding() || Db(scene).InDialog();
}

const char kDialogOpenRefusal[] =
    "A dialog is open in the window, and its Cancel would take back this client's changes: try again once it is "
    "closed";

CommandTransaction::CommandTransaction(MrvI& scene)
    : scene_(scene), own_(!Db(scene).IsHolding() && !Db(scene).IsMondoHolding()) {
  // The change would join the user's open drag or edit, or the step of a dialog that was open before the word.
  if (!own_) Db(scene_).RefuseWhileUserHolds();
  if (own_ && Db(scene_).InDialogFromBefore()) throw RefusedAction(kDialogOpenRefusal);
  if (own_) Db(scene_).Begin();
}

CommandTransaction::~CommandTransaction() {
  if (own_) Db(scene_).Cancel();
}

void CommandTransaction::Accept(std::string_view name) {
  if (own_) Db(scene_).Accept(name);
  own_ = false;
}

const ListenerWord* FindListenerWord(std::string_view word) {
  static const std::vector<const ListenerWord*> sorted = SortedWords();
  const auto found = std::lower_bound(sorted.begin(), sorted.end(), word,
                                      [](const ListenerWord* row, std::string_view w) { return row->word < w; });
  return found != sorted.end() && (*found)->word == word ? *found : nullptr;
}

bool IsInterfaceCommand(int id) {
  static const std::vector<bool> interface = [] {
    std::vector<bool> marks(kLastListenerCommand + 1);
    for (const auto family : {WindowCommands, MenuAndEventCommands})
      for (const ListenerCommand& command : family())
        if (const ListenerWord* row = FindListenerWord(command.word)) marks[size_t(row->id)] = true;
    return marks;
  }();
  return id >= 0 && id < int(interface.size()) && interface[size_t(id)];
}

namespace {

/// The words that run the client's own script: the script objects' words and a script file's run.
bool RunsClientScript(int id) {
  static const std::vector<bool> script = [] {
    std::vector<bool> marks(kLastListenerCommand + 1);
    std::vector<std::string_view> words{"RUNSCRIPTFILE2"};
    for (const ListenerCommand& command : ScriptObjectCommands()) words.push_back(command.word);
    for (const std::string_view word : words)
      if (const ListenerWord* row = FindListenerWord(word)) marks[size_t(row->id)] = true;
    return marks;
  }();
  return script[size_t(id)];
}

}  // namespace

void ListenerClient::RunCommand(ListenerClient& client, MrvI& scene, int id) {
  static const auto handlers = Handlers();
  if (client.closing) return;
  if (id < 0 || id > kLastListenerCommand || !handlers[id]) {
    client.ReplyWord("BADCMD");
    return;
  }
  if (RefusedWithinTransaction(client, scene, WordOf(id))) return;
  // A script reaches the presets through its preset objects, which no port word's own check sees.
  std::optional<WFPUndoBase::ClientScript> script;
  if (RunsClientScript(id)) script.emplace(PresetStore());
  try {
    handlers[id](client, scene);
  } catch (const RefusedAction& refusal) {
    // Thrown before the word changed anything: the client is told why, and the scene and its flags are as they were.
    client.ReplyWord("RAISE");
    client.ReplyString(refusal.what());
  }
  if (script && script->TakenBack()) {
    client.ReplyWord("RAISE");
    client.ReplyString(kDialogOpenRefusal);
  }
}

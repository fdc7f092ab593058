#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "scene/db/address.h"
#include "scene/db/data_type.h"
#include "scene/db/values.h"

class IUndo;
class NodeHdr;
class NodeScratch;
class NodeTab;
class ListHdr;
struct UndoHistory;

/// The typed tree that holds everything in a project, with its undo history.
///
/// The trailing `at...` of an operation is an Address: indices, an Address, or an Address and further indices.
///
///     scene.Begin();
///     scene.Put(0.05, TRACKER, tracker, TRACKER_SIZE);
///     scene.Accept("Resize tracker");
///     auto position = scene.Get<TrackerHist>(TRACKER, tracker, TRACKER_HIST, frame);
///
/// The C++ type decides the stored type (see DataTypeOf), so write 1.0 and not 1 into a double. A wrong address or
/// type is a fatal check, except where an operation says that absence is allowed. Writes need an open transaction.
///
/// Reads take no lock. Parallel workers may write inside the caller's transaction, provided that no worker reads or
/// writes a table or list that another is changing: give each its own items.
class Scene {
 public:
  Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;
  virtual ~Scene();

  // Reading.

  /// A single value or a list element; past the end of a list, its default element.
  template <class T, class... At>
  T Get(const At&... at) const {
    return Decode<T>(ValueBytes(DataTypeOf<T>(), sizeof(StoredAs<T>), Address(at...)));
  }
  /// As Get, but `fallback` where nothing of that type is stored.
  template <class T, class... At>
  T GetOr(const T& fallback, const At&... at) const {
    const void* bytes = FindValueBytes(DataTypeOf<T>(), sizeof(StoredAs<T>), Address(at...));
    return bytes ? Decode<T>(bytes) : fallback;
  }
  /// A text; empty when absent.
  template <class... At>
  std::string GetS(const At&... at) const {
    return std::string(TextAt(Address(at...)));
  }
  /// The same without a copy: NUL-terminated, and valid until the text changes.
  std::string_view TextAt(const Address& at) const;

  /// The elements of a list, valid until the list changes; empty when absent.
  template <class T, class... At>
  std::span<const T> List(const At&... at) const {
    return ListAs<const T>(Address(at...));
  }
  /// The same for patching in place, which is not recorded for undo.
  template <class T, class... At>
  std::span<T> PatchList(const At&... at) {
    return ListAs<T>(Address(at...));
  }
  /// The bytes of a single value of `type` and any length (DT_INTARR, DT_TEXTURE ...) as an array of T; empty when
  /// absent or of another type.
  template <class T, class... At>
  std::span<const T> Array(DataType type, const At&... at) const {
    const std::span<std::byte> bytes = DatumBytes(type, Address(at...));
    return {reinterpret_cast<const T*>(bytes.data()), bytes.size() / sizeof(T)};
  }
  /// The same for patching in place, which is not recorded for undo.
  template <class T, class... At>
  std::span<T> PatchArray(DataType type, const At&... at) {
    const std::span<std::byte> bytes = DatumBytes(type, Address(at...));
    return {reinterpret_cast<T*>(bytes.data()), bytes.size() / sizeof(T)};
  }
  template <class T, class... At>
  T GetListDefault(const At&... at) const {
    return Decode<T>(DefaultBytes(DataTypeOf<T>(), sizeof(StoredAs<T>), Address(at...)));
  }

  /// The slots of a table or elements of a list; 0 for an empty slot.
  template <class... At>
  int Count(const At&... at) const {
    return CountAt(Address(at...));
  }
  /// As Count, but 0 whenever the address leads to no table or list.
  template <class... At>
  int CountOrZero(const At&... at) const {
    return CountOrZeroAt(Address(at...));
  }
  /// The length in bytes of a value or of a list's elements; 0 for a table or when absent.
  template <class... At>
  int ElemLen(const At&... at) const {
    return ElemLenAt(Address(at...));
  }
  /// DT_NOD, DT_LIS, the type of a value or (for any index) of a list's elements; DT_NUL when absent.
  template <class... At>
  DataType ProbeType(const At&... at) const {
    return TypeAt(Address(at...));
  }
  template <class... At>
  bool Has(const At&... at) const {
    return TypeAt(Address(at...)) != DT_NUL;
  }
  /// The node at an address (see node.h); null when absent.
  template <class... At>
  NodeHdr* Lookup(const At&... at) const {
    return Find(Address(at...));
  }

  // Writing.

  /// Stores a single value or a list element; the table or list grows to reach it.
  template <class T, class... At>
  void Put(const T& value, const At&... at) {
    const auto stored = static_cast<StoredAs<T>>(value);
    PutRaw(DataTypeOf<T>(), &stored, sizeof stored, Address(at...));
  }
  template <class... At>
  void PutS(std::string_view text, const At&... at) {
    PutText(text, Address(at...));
  }
  /// Stores a vector, array or span as one value of `type` (DT_INTARR, DT_TEXTURE ...).
  template <class Range, class... At>
  void PutArray(DataType type, const Range& values, const At&... at) {
    PutRaw(type, std::data(values), static_cast<int>(std::span(values).size_bytes()), Address(at...));
  }
  /// Overwrites a run of list elements, the address naming the first, with one undo record.
  template <class Range, class... At>
  void PutRun(const Range& values, const At&... at) {
    using T = std::remove_cvref_t<decltype(*std::data(values))>;
    PutRunRaw(DataTypeOf<T>(), std::data(values), sizeof(T), static_cast<int>(std::size(values)), Address(at...));
  }
  /// Makes `values` the whole contents of an existing list.
  template <class Range, class... At>
  void PutList(const Range& values, const At&... at) {
    Clear(at...);
    PutRun(values, at..., 0);
  }
  /// Adds an element at the end of a list and returns its index.
  template <class T, class... At>
  int Append(const T& value, const At&... at) {
    const int index = Count(at...);
    Put(value, at..., index);
    return index;
  }

  // Changing the shape of the tree. What a slot held before is replaced, whatever its type.

  template <class... At>
  void NewNodeTab(const At&... at) {
    NewNodeTabAt(Address(at...));
  }
  /// The root's table of each scene class, empty, in class order.
  void NewClassTables();
  template <class T, class... At>
  void NewList(const T& defaultElem, const At&... at) {
    const auto stored = static_cast<StoredAs<T>>(defaultElem);
    NewListRaw(DataTypeOf<T>(), &stored, sizeof stored, Address(at...));
  }
  template <class T, class... At>
  void SetListDefault(const T& value, const At&... at) {
    const auto stored = static_cast<StoredAs<T>>(value);
    SetListDefaultRaw(DataTypeOf<T>(), &stored, sizeof stored, Address(at...));
  }
  /// Puts a node (or null, for an empty slot) into a table slot.
  void PutNode(std::unique_ptr<NodeHdr> node, const Address& at);
  /// Empties a table slot; later slots keep their numbers.
  void EmptySlot(const Address& at);
  /// Copies `count` consecutive nodes from `source`, which may be this scene.
  void CopyNodes(int count, const Scene& source, const Address& to, const Address& from);
  /// Opens `count` empty slots or default elements at the position that ends the address.
  template <class... At>
  void Insert(int count, const At&... at) {
    InsertAt(count, Address(at...));
  }
  /// Removes up to `count` slots or elements from the position on; later ones move down.
  template <class... At>
  void Delete(int count, const At&... at) {
    DeleteAt(count, Address(at...));
  }
  /// Removes every slot or element of a table or list; absence is allowed.
  template <class... At>
  void Clear(const At&... at) {
    if (const int count = CountOrZero(at...)) Delete(count, at..., 0);
  }
  /// Exchanges the entry at the position with the next.
  template <class... At>
  void Swap(const At&... at) {
    SwapAt(Address(at...));
  }
  void SetListGrowStep(int step, const Address& at);
  /// Re-encodes the Windows-1252 texts of a table and the tables within it (the root's when `table` is null), unless
  /// `codePage` is UTF-8's. A text ends at its first NUL. Returns how many changed.
  int ConvertStringsToUtf8(int codePage, NodeTab* table = nullptr);

  // The untyped forms, for types that are known only at run time.

  void GetRaw(DataType type, void* destination, int length, const Address& at) const;
  void PutRaw(DataType type, const void* source, int length, const Address& at);
  void PutRunRaw(DataType type, const void* source, int elemLen, int count, const Address& at);
  void NewListRaw(DataType elemType, const void* defaultElem, int elemLen, const Address& at);
  void SetListDefaultRaw(DataType elemType, const void* value, int elemLen, const Address& at);

  // Scratch records (see NodeScratch) of the table or list at an address.

  /// Returns the record, which the node now owns.
  NodeScratch* AddScratch(std::unique_ptr<NodeScratch> record, const Address& at) const;
  NodeScratch* FindScratch(int kind, const Address& at) const;
  /// The whole chain from its head, the newest record first.
  std::span<const std::unique_ptr<NodeScratch>> FirstScratch(const Address& at) const;
  void RemoveScratch(const NodeScratch* record, const Address& at) const;
  /// 0 when there is no record of that kind.
  int GetScratchValue(int kind, const Address& at) const;
  void SetScratchValue(int kind, int value, const Address& at) const;

  // Transactions. One is open at a time, and an accepted one is one undo step. A transaction begun inside an open
  // whole-tree transaction is part of it: its accept joins the whole-tree step, its cancel takes back its own changes.

  void Begin(std::source_location where = std::source_location::current());
  /// Begins by reopening the newest undo step if it has this name, so that a repeated command undoes at once.
  void Continue(std::string_view name, std::source_location where = std::source_location::current());
  void Accept(std::string_view name);
  /// Accepts, and joins the step to the one before if that has the same name.
  void AcceptMerged(std::string_view name);
  void Cancel();
  /// Marks a point of the open transaction, to which SubCancel rolls back (by default to the last mark).
  int SubStart();
  void SubCancel(int mark = -1);
  /// Forgets the mark and every later one, keeping the changes made since them.
  void SubEnd(int mark);
  /// Adds a record, already applied, to the open transaction.
  void AddUndo(std::unique_ptr<IUndo> record);

  /// A whole-tree transaction: keeps one copy of the tree in place of a record of each change. Pointers into the tree
  /// and scratch records don't outlast its beginning or its cancellation.
  void MondoBegin();
  void MondoAccept(std::string_view name);
  void MondoCancel();

  /// A dialog span: the transactions inside it become one undo step, or are all undone. Spans nest.
  void DialogStart(std::source_location where = std::source_location::current());
  void DialogAccept(std::string_view name, std::source_location where = std::source_location::current());
  void DialogCancel(std::source_location where = std::source_location::current());

  /// A command port client's transaction stays open from one of the client's words to the next, while the user's
  /// keys, clicks and drops go on between them. While one of these lives the scene works for a client: a transaction
  /// opened meanwhile is the client's, and until it closes every other Begin, Continue, MondoBegin, dialog span, undo
  /// and redo (and so every change of the user's), and every accept, cancel and sub-start outside such a scope, throws
  /// RefusedAction with the reason, leaving the client's open change as it is.
  class ClientTurn {
   public:
    explicit ClientTurn(Scene& scene);
    ClientTurn(const ClientTurn&) = delete;
    ~ClientTurn();

   private:
    Scene& scene_;
  };
  /// Whether the open transaction is a command port client's.
  bool ClientHolds() const;

  /// An action that runs on the main thread between the user's events while the user's own transaction (a drag in a
  /// view, say) may be open: a command port client's word, or a command that the window runs meanwhile (a key, a menu
  /// click, a client's posted click). While one of these lives, any Begin, Continue, MondoBegin, dialog span, undo,
  /// redo or history flush (and so any change that the action would make) throws RefusedAction with the reason while
  /// such a transaction of the user's is open, which it would nest in or undo beneath. Scopes nest.
  class SeparateAction {
   public:
    explicit SeparateAction(Scene& scene);
    SeparateAction(const SeparateAction&) = delete;
    ~SeparateAction();

   private:
    Scene& scene_;
    int savedSpans_;
  };
  /// Whether the open transaction is the user's, opened outside any client's turn and any separate action.
  bool UserHolds() const;
  /// Within a SeparateAction, throws RefusedAction with the reason while the user's transaction is open, which a change
  /// made now would join.
  void RefuseWhileUserHolds() const;
  /// Within a SeparateAction, whether the innermost dialog span was open before it began (the user's, or one that
  /// another command left open): whatever a client's word accepted would become part of that span's step and be taken
  /// back with its Cancel.
  bool InDialogFromBefore() const;

  /// Whether a transaction of either kind is open.
  bool IsHolding() const;
  bool IsMondoHolding() const;
  bool InDialog() const;

  /// While one lives, writes need no transaction and leave no undo record. Replacing or removing tables and lists
  /// under it calls for FlushUndo, since older steps may refer to them.
  class Unrecorded {
   public:
    explicit Unrecorded(Scene& scene);
    Unrecorded(const Unrecorded&) = delete;
    ~Unrecorded();

   private:
    Scene& scene_;
  };

  /// While one lives, the changes recorded are view state (a selection, the last export's file): undone as usual, but
  /// no change that asks to be saved.
  class ViewState {
   public:
    explicit ViewState(Scene& scene);
    ViewState(const ViewState&) = delete;
    ~ViewState();

   private:
    Scene& scene_;
  };

  // The history; undo_history.h has its branches. Nothing here redraws.

  /// `retract` takes back a change that was only a preview, so that it no longer counts as unsaved.
  void Undo(bool retract = false);
  void Redo();
  /// The steps that can be undone; inside a dialog span, those of the span.
  int UndoCount() const;
  int RedoCount() const;
  /// Append the name (with its size, when large) of the step `depth` from the next. False when there is none.
  bool UndoName(std::string& text, int depth = 0) const;
  bool RedoName(std::string& text, int depth = 0) const;
  void FlushUndo();
  /// Frees the oldest step when memory runs out; false when none can go.
  bool DropOldestUndo();
  /// Changes since the last save; 0 means that nothing is unsaved.
  int ChangeCount() const;
  void SetChangeCount(int count);
  /// Rises with every accept, undo and redo, for caches of derived data.
  int EditSerial() const;
  UndoHistory& History() const { return *history_; }

  // The whole tree.

  NodeTab& Root() const { return *root_; }
  /// Flushes the history and exchanges the tree for `root`, or for an empty one. Returns the old tree.
  std::unique_ptr<NodeTab> ReplaceRoot(std::unique_ptr<NodeTab> root);
  void ClearRoot();

  enum class LoadResult { Loaded, FailedCrc, Failed };
  /// Reads a scene file as it is, without upgrading. The scene changes only on success; a failure's cause is logged.
  LoadResult Load(const std::string& path);
  /// Writes beside `path` and renames. Returns the error text, or nothing on success.
  [[nodiscard]] std::optional<std::string> Save(const std::string& path, bool forceCompression = false) const;

  /// While one lives on a thread, a wrong address or type throws std::runtime_error in place of the fatal check: for
  /// work on a tree, or with an address, that came from outside.
  class Distrust {
   public:
    Distrust();
    Distrust(const Distrust&) = delete;
    ~Distrust();
  };

 private:
  template <class T>
  static T Decode(const void* bytes) {
    StoredAs<T> stored;
    std::memcpy(static_cast<void*>(&stored), bytes, sizeof stored);
    return static_cast<T>(stored);
  }
  template <class T>
  std::span<T> ListAs(const Address& at) const {
    const std::span<std::byte> bytes = ListBytes(DataTypeOf<std::remove_const_t<T>>(), sizeof(T), at);
    return {reinterpret_cast<T*>(bytes.data()), bytes.size() / sizeof(T)};
  }

  NodeHdr* Find(const Address& at) const;
  const void* ValueBytes(DataType type, int length, const Address& at) const;
  const void* FindValueBytes(DataType type, int length, const Address& at) const;
  const void* DefaultBytes(DataType type, int length, const Address& at) const;
  std::span<std::byte> ListBytes(DataType type, int length, const Address& at) const;
  std::span<std::byte> DatumBytes(DataType type, const Address& at) const;
  int CountAt(const Address& at) const;
  int CountOrZeroAt(const Address& at) const;
  int ElemLenAt(const Address& at) const;
  DataType TypeAt(const Address& at) const;
  void PutText(std::string_view text, const Address& at);
  void NewNodeTabAt(const Address& at);
  void InsertAt(int count, const Address& at);
  void DeleteAt(int count, const Address& at);
  void SwapAt(const Address& at);

  std::unique_ptr<NodeTab> root_;
  std::unique_ptr<UndoHistory> history_;
};

/// Begins a transaction, and cancels it on leaving the scope unless it was accepted.
class SceneTransaction {
 public:
  explicit SceneTransaction(Scene& scene, std::source_location where = std::source_location::current())
      : scene_(&scene) {
    scene.Begin(where);
  }
  SceneTransaction(const SceneTransaction&) = delete;
  ~SceneTransaction() {
    if (scene_) scene_->Cancel();
  }

  void Accept(std::string_view name) {
    scene_->Accept(name);
    scene_ = nullptr;
  }

 private:
  Scene* scene_;
};

/// Selection code calls this on every change, so that the next accept can tell the command listener.
void BumpSelectionSerial();
uint64_t SelectionSerial();

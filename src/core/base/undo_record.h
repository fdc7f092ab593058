#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

/// One change that has been applied and can be reverted. Deleting a record frees what it holds and reverts nothing.
class IUndo {
 public:
  virtual ~IUndo() = default;
  /// Called in the state right after the change.
  virtual void Undo() = 0;
  /// Called in the state right before the change.
  virtual void Redo() = 0;
  virtual std::string Description() const = 0;
  /// The bytes that the record keeps alive.
  virtual int64_t MemoryUse() const = 0;
  /// False for a change to what the scene only shows or remembers in passing (a selection, the last export's file),
  /// which is undone like any other but leaves nothing unsaved that the user made.
  virtual bool ChangesDocument() const { return true; }
};

/// Owned change records, in the order they were made. A list that has a name of its own keeps it beside the list
/// (an accepted step's name, a set-aside branch's label).
using UndoRecordList = std::vector<std::unique_ptr<IUndo>>;

int64_t TotalMemoryUse(const UndoRecordList& records);
/// The description, followed by the size when that is over a megabyte.
std::string DescribeWithSize(const IUndo& record);

/// The records of one accepted transaction, undone and redone as one step.
class AcceptUnit final : public IUndo {
 public:
  /// Takes the records, leaving the caller's list empty.
  AcceptUnit(std::string_view name, UndoRecordList& records);

  void Undo() override;
  void Redo() override;
  std::string Description() const override { return name_; }
  int64_t MemoryUse() const override;
  bool ChangesDocument() const override { return changesDocument_; }

  /// Appends the records, which must follow this unit's own, leaving the caller's list empty.
  void Extend(UndoRecordList& records);

 private:
  std::string name_;
  UndoRecordList records_;
  bool changesDocument_ = false;
  // Every accept sizes the whole history, so the sum is kept; -1 when stale.
  mutable int64_t memoryUse_ = -1;
};

/// A change made while the scene was told that its writes are view state: the same change, not a document one.
class ViewStateUndo final : public IUndo {
 public:
  explicit ViewStateUndo(std::unique_ptr<IUndo> change) : change_(std::move(change)) {}
  void Undo() override { change_->Undo(); }
  void Redo() override { change_->Redo(); }
  std::string Description() const override { return change_->Description(); }
  int64_t MemoryUse() const override { return change_->MemoryUse() + 16; }
  bool ChangesDocument() const override { return false; }

 private:
  std::unique_ptr<IUndo> change_;
};

/// Two steps taken one after the other under the same name, undone and redone as one: the newer is undone first.
class CarCdrUndo final : public IUndo {
 public:
  CarCdrUndo(std::unique_ptr<IUndo> car, std::unique_ptr<IUndo> cdr) : car_(std::move(car)), cdr_(std::move(cdr)) {}
  ~CarCdrUndo() override;

  void Undo() override;
  void Redo() override;
  std::string Description() const override { return cdr_->Description(); }
  int64_t MemoryUse() const override { return car_->MemoryUse() + cdr_->MemoryUse(); }
  bool ChangesDocument() const override { return car_->ChangesDocument() || cdr_->ChangesDocument(); }

 private:
  std::unique_ptr<IUndo> car_;  ///< The older step.
  std::unique_ptr<IUndo> cdr_;  ///< The newer step.
};

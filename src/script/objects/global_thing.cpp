/*
 * Keeps named values in one process-wide map, so that one script run can leave them for another.
 * Writing turns a script value into a Kept, a form that holds no reference to the run; reading
 * turns it back into a new value owned by the reading run. Keep and KeepList call each other to
 * copy nested lists, and Give rebuilds them the same way. One mutex guards the map and is taken in
 * the methods that touch it. Reading by attribute or by key is the same operation, and so is
 * writing.
 */
#include "script/objects/global_thing.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <variant>

#include "script/lang/interp.h"
#include "script/lang/list.h"
#include "script/objects/wrapper.h"

namespace {

// Declared ahead because the two types refer to each other: Kept holds a shared pointer to a
// KeptList, whose entries hold Kept values.
struct KeptList;
// A scene item is kept as what names it, and made again for the run that reads it.
using Kept = std::variant<std::monostate, double, std::string, MvPoint, Vector, Transform, MrvWrapperThing::Remake,
                          std::shared_ptr<const KeptList>>;

/// A list as it was stored: a list of brackets, or a mutable list or dictionary, with its elements' keys.
struct KeptList {
  // Chooses the type that Give creates: MutableList when true, ListThing when false. isDictionary
  // matters only for the former.
  bool isMutable = false;
  int isDictionary = 0;
  std::vector<std::pair<std::optional<std::string>, Kept>> entries;
};

struct GlobalStore {
  // Not recursive, so a method that holds it must not call another that locks. GetAttribute and
  // SetAttribute therefore leave the locking to LookupKey and SetKey.
  std::mutex mutex;
  // The transparent std::less<> lets find take a string_view without building a std::string.
  // Positions follow name order, so adding or deleting a name shifts the ones after it.
  std::map<std::string, Kept, std::less<>> values;  // in name order
};

GlobalStore& Store() {
  // Created on first use, which C++ makes safe when several threads arrive together, and kept
  // until the process ends.
  static GlobalStore store;
  return store;
}

// A mutable list may hold itself; the lists being copied are the path down to the element in hand.
std::optional<Kept> Keep(const TslPtr& value, std::vector<const KeyedList*>& within);

std::optional<Kept> KeepList(const KeyedList& list, bool isMutable, int isDictionary,
                             std::vector<const KeyedList*>& within) {
  // Compares addresses, so only a list met again inside itself is refused. The same list placed
  // twice side by side is fine, since it leaves the path after its first copy; it is then stored
  // as two separate copies.
  if (std::ranges::find(within, &list) != within.end()) return std::nullopt;
  within.push_back(&list);
  auto kept = std::make_shared<KeptList>(KeptList{isMutable, isDictionary, {}});
  for (int i = 0; i < list.Count(); ++i) {
    TslPtr element = list.Item(i);
    // A variable's cell stored as an element keeps what the variable holds.
    if (const auto* cell = element.As<ContainerObThing>()) element = cell->Content();
    std::optional<Kept> entry = Keep(element, within);
    // One element that cannot be kept makes the whole list fail. The path is not unwound in that
    // case, because SetKey gives up on the value and discards the path.
    if (!entry) return std::nullopt;
    kept->entries.emplace_back(list.NameAt(i), std::move(*entry));
  }
  within.pop_back();
  return Kept{std::shared_ptr<const KeptList>(std::move(kept))};
}

std::optional<Kept> Keep(const TslPtr& value, std::vector<const KeyedList*>& within) {
  // Null is stored as an entry of its own: the name counts in ElementCount, though reading it
  // gives null just as for an absent name.
  if (!value) return Kept{};
  if (const auto* list = value.As<ListThing>()) return KeepList(*list, false, 0, within);
  if (const auto* list = value.As<MutableList>()) return KeepList(*list, true, list->isDictionary, within);
  if (const auto* item = value.As<MrvWrapperThing>()) {
    // An item whose Remaker gives nothing falls through to the switch and is judged by its value
    // kind.
    if (MrvWrapperThing::Remake remake = item->Remaker()) return Kept{std::move(remake)};
  }
  switch (value->ValueKind()) {
    case KIND_NUMBER: return Kept{value->ToDouble()};
    case KIND_STRING: return Kept{value->ToString()};
    case KIND_POINT: return Kept{*AsPoint(value)};
    case KIND_VECTOR: return Kept{*AsVector(value)};
    case KIND_TRANSFORM: return Kept{*AsTransform(value)};
    default: return std::nullopt;
  }
}

TslPtr Give(TslInterp& interp, const Kept& kept, int line) {
  return std::visit(
      [&](const auto& value) -> TslPtr {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return nullptr;
        } else if constexpr (std::is_same_v<T, double>) {
          return NewDoubleThing(interp, value, line);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return NewStringThing(interp, value, line);
        } else if constexpr (std::is_same_v<T, MvPoint>) {
          return NewPointThing(interp, value, line);
        } else if constexpr (std::is_same_v<T, Vector>) {
          return NewVectorThing(interp, value, line);
        } else if constexpr (std::is_same_v<T, Transform>) {
          return NewTransformThing(interp, value, line);
        } else if constexpr (std::is_same_v<T, MrvWrapperThing::Remake>) {
          // Calls the stored maker with the reading run, so the new object belongs to that run and
          // not to the one that stored it.
          return value(interp, line);
        } else {
          // A fresh list of the reading run, of the kind that was stored.
          KeyedList* list = value->isMutable
                                ? static_cast<KeyedList*>(new MutableList(interp, line, value->isDictionary))
                                : new ListThing(interp, line);
          // Takes hold of the list before it is filled, so it has an owner while the nested Give
          // calls create further values.
          const TslPtr held = list;
          for (const auto& [key, element] : value->entries) list->AddNamed(key, Give(interp, element, line));
          return held;
        }
      },
      kept);
}

}  // namespace

TslPtr MrvGlobalThing::GetAttribute(std::string_view name, int atLine) { return LookupKey(name, atLine); }

bool MrvGlobalThing::SetAttribute(std::string_view name, const TslPtr& value, TslRef& owner) {
  return SetKey(name, value, owner);
}

int MrvGlobalThing::ElementCount() {
  std::lock_guard lock(Store().mutex);
  return int(Store().values.size());
}

TslPtr MrvGlobalThing::Element(int index, int atLine) {
  // Held until Give has finished, because Give reads the stored value by reference and another
  // thread could replace it meanwhile.
  std::lock_guard lock(Store().mutex);
  if (index < 1 || index > int(Store().values.size())) return interp.RunTimeError("object index out of range", atLine);
  return Give(interp, std::next(Store().values.begin(), index - 1)->second, atLine);
}

TslPtr MrvGlobalThing::LookupKey(std::string_view key, int atLine) {
  std::lock_guard lock(Store().mutex);
  const auto found = Store().values.find(key);
  return found == Store().values.end() ? nullptr : Give(interp, found->second, atLine);
}

bool MrvGlobalThing::SetKey(std::string_view key, const TslPtr& value, TslRef&) {
  std::vector<const KeyedList*> within;
  // Copied before the lock is taken, so other threads do not wait while a large list is walked.
  const std::optional<Kept> kept = Keep(value, within);
  if (!kept) {
    Error("Only numbers, texts, points, vectors, transforms, scene items and lists of them can be kept in Global");
    // The error has been reported and the old value under this name, if there is one, stays as it
    // was.
    return true;
  }
  std::lock_guard lock(Store().mutex);
  Store().values.insert_or_assign(std::string(key), *kept);
  return true;
}

TslPtr MrvGlobalThing::FunEval(std::string_view name, const TslCall& call) {
  std::lock_guard lock(Store().mutex);
  auto& values = Store().values;
  // Key and the numeric Delete count from 0, unlike Element, which counts from 1. With the names
  // "a" and "b" stored, Key(0) gives "a", whose value is Element 1.
  if (name == "Key" && call.Matches("n")) {
    const int position = call.Int(0);
    if (position < 0 || position >= int(values.size())) return nullptr;
    return call.Result(std::next(values.begin(), position)->first);
  }
  if (name == "Delete" && call.Matches("s")) {
    // Erasing a name that is not in the map does nothing.
    values.erase(call.Text(0));
    return nullptr;
  }
  if (name == "Delete" && call.Matches("n")) {
    const int position = call.Int(0);
    // Later names move down one place, so a script that deletes several positions should go from
    // the highest to the lowest.
    if (position >= 0 && position < int(values.size())) values.erase(std::next(values.begin(), position));
    return nullptr;
  }
  return call.NoSuchMember();
}

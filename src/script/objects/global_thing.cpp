#include "script/objects/global_thing.h"

#include <map>
#include <mutex>
#include <variant>

#include "script/lang/interp.h"

namespace {

using Kept = std::variant<std::monostate, double, std::string, MvPoint, Vector, Transform>;

struct GlobalStore {
  std::mutex mutex;
  std::map<std::string, Kept, std::less<>> values;  // in name order
};

GlobalStore& Store() {
  static GlobalStore store;
  return store;
}

std::optional<Kept> Keep(const TslPtr& value) {
  if (!value) return Kept{};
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
        } else {
          return NewTransformThing(interp, value, line);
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
  const std::optional<Kept> kept = Keep(value);
  if (!kept) {
    Error("Only numbers, texts, points, vectors and transforms can be kept in Global");
    return true;
  }
  std::lock_guard lock(Store().mutex);
  Store().values.insert_or_assign(std::string(key), *kept);
  return true;
}

TslPtr MrvGlobalThing::FunEval(std::string_view name, const TslCall& call) {
  std::lock_guard lock(Store().mutex);
  auto& values = Store().values;
  if (name == "Key" && call.Matches("n")) {
    const int position = call.Int(0);
    if (position < 0 || position >= int(values.size())) return nullptr;
    return call.Result(std::next(values.begin(), position)->first);
  }
  if (name == "Delete" && call.Matches("s")) {
    values.erase(call.Text(0));
    return nullptr;
  }
  if (name == "Delete" && call.Matches("n")) {
    const int position = call.Int(0);
    if (position >= 0 && position < int(values.size())) values.erase(std::next(values.begin(), position));
    return nullptr;
  }
  return call.NoSuchMember();
}

// The one exception of the kit and the backends, and the checks that turn a failed result into it. No exception
// crosses a library boundary: each entry point turns it into a status and a text.
#pragma once

#include "neural/backend/api/ml_types.h"

#include <exception>
#include <source_location>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace ML {

class Exception : public std::exception {
 public:
  enum Origin : int32_t { BACKEND = 0, PLUGIN = 1 };
  enum Type : int32_t { INTERNAL = 0, HOST = 1, CANCEL = 2, MODEL_FILES_MISSING = 3 };

  Exception(Origin origin, Type type, std::string message)
      : origin_(origin), type_(type), message_(std::move(message)) {
    what_ = getMsg(message_);
  }
  Origin origin() const { return origin_; }
  Type type() const { return type_; }
  const std::string& message() const { return message_; }
  const char* what() const noexcept override { return what_.c_str(); }

  /// "ORIGIN/TYPE: " followed by the text.
  std::string getMsg(const std::string& text) const { return std::string(originStr()) + "/" + typeStr() + ": " + text; }
  const char* originStr() const { return origin_ == BACKEND ? "BACKEND" : "PLUGIN"; }
  const char* typeStr() const {
    switch (type_) {
      case INTERNAL: return "INTERNAL";
      case HOST: return "HOST";
      case CANCEL: return "CANCEL";
      case MODEL_FILES_MISSING: return "MODEL_FILES_MISSING";
    }
    return "?";
  }

 private:
  Origin origin_;
  Type type_;
  std::string message_;
  std::string what_;
};

namespace Util {

/// "file:line: ", the prefix of a message raised at that place of the code.
inline std::string getFileLinePrefix(const std::string& file, int line) {
  return file + ":" + std::to_string(line) + ": ";
}
/// The same from the build's own file text; no file (null) gives no prefix.
inline std::string getFileLinePrefix(const char* file, int line) {
  return file == nullptr ? std::string() : getFileLinePrefix(std::string(file), line);
}

/// The text of the exception being handled: a standard exception's `what()`, a thrown string, or thrown characters;
/// "Unknown error" for anything else. Call only inside a catch block.
inline std::string getCurrentErrorMessage() {
  std::string text = "Unknown error";
  try {
    throw;
  } catch (const std::exception& error) {
    text = error.what();
  } catch (const std::string& thrown) {
    text = thrown;
  } catch (const char* thrown) {
    if (thrown != nullptr) text = thrown;
  } catch (...) {
  }
  return text;
}

/// Raises the exception that a failed result stands for: a cancellation, a host error or an internal error.
inline void throwForStatus(Status status, const Ptr<String>& errorMessage, const std::string& context,
                           Exception::Origin origin) {
  if (status == OK) return;
  if (status == CANCELLED) throw Exception(Exception::PLUGIN, Exception::CANCEL, "");
  std::string message = Text(errorMessage);
  if (!context.empty()) message = context + " : " + message;
  throw Exception(origin, status == HOST_ERROR ? Exception::HOST : Exception::INTERNAL, message);
}

/// The value of a result, or the exception for its failure.
template <class T>
T getResultOrThrow(Result<T> result, const std::string& context = {}, Exception::Origin origin = Exception::PLUGIN) {
  throwForStatus(result.status, result.errorMessage, context, origin);
  return std::move(result.value);
}

inline void throwIfError(const Result<Void>& result, const std::string& context = {},
                         Exception::Origin origin = Exception::PLUGIN) {
  throwForStatus(result.status, result.errorMessage, context, origin);
}

/// The prefix of a message raised at `where`: the source file from its library folder on, and the line.
inline std::string sourcePrefix(const std::source_location& where) {
  std::string file = where.file_name();
  if (const auto libs = file.rfind("/libs/"); libs != std::string::npos) file.erase(0, libs + 6);
  return getFileLinePrefix(file, static_cast<int>(where.line()));
}

/// Raises an error of the kit with the source prefix of the caller.
[[noreturn]] inline void fail(const std::string& message, Exception::Type type = Exception::INTERNAL,
                              Exception::Origin origin = Exception::PLUGIN,
                              std::source_location where = std::source_location::current()) {
  throw Exception(origin, type, sourcePrefix(where) + message);
}

/// The bytes of one element of each data type, set up when the library is loaded.
inline const std::unordered_map<DataType, size_t> dataTypeSizeMap = {
    {DataType::U8, 1},  {DataType::I8, 1},  {DataType::U16, 2},   {DataType::I16, 2},
    {DataType::U32, 4}, {DataType::I32, 4}, {DataType::U64, 8},   {DataType::I64, 8},
    {DataType::F16, 2}, {DataType::F32, 4}, {DataType::SIZE64, 8}};

/// The entry of `key` in a map; a missing key fails with the out-of-range error "unordered_map::at: key not found",
/// the same text with every standard library.
template <typename Map, typename Key>
auto& mapAt(Map& map, const Key& key) {
  const auto found = map.find(key);
  if (found == map.end()) throw std::out_of_range("unordered_map::at: key not found");
  return found->second;
}

/// The element `index` of a list; an index past its end fails with the out-of-range error "vector", the same text
/// with every standard library.
template <typename List>
auto& vectorAt(List& list, size_t index) {
  if (index >= list.size()) throw std::out_of_range("vector");
  return list[index];
}

/// An element's bytes from dataTypeSizeMap; a value outside the table fails as mapAt does.
inline size_t dataTypeSize(DataType type) { return mapAt(dataTypeSizeMap, type); }

inline const char* dataTypeName(DataType type) {
  static constexpr const char* kNames[] = {"U8", "I8", "U16", "I16", "U32", "I32", "U64", "I64", "F16", "F32", "U64"};
  const auto index = static_cast<uint32_t>(type);
  if (index > 10) throw Exception(Exception::PLUGIN, Exception::INTERNAL, "Unknown data type");
  return kNames[index];
}

/// "(left,top->right,bottom)".
inline std::string getRectString(const Image::Rect& rect) {
  return "(" + std::to_string(rect.left) + "," + std::to_string(rect.top) + "->" + std::to_string(rect.right) + "," +
         std::to_string(rect.bottom) + ")";
}

}  // namespace Util
}  // namespace ML

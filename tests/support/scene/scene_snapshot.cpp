/*
 * Turns a node tree into text by recursion, so that two states can be compared as strings. Tables
 * recurse into their slots, while lists and single values end the recursion with their type and
 * their bytes in hex. An empty slot is written as "-", so filling or clearing one changes the
 * text.
 */
#include "support/scene/scene_snapshot.h"

#include "scene/db/node.h"
#include "scene/db/scene.h"

namespace {

std::string Hex(const std::byte* bytes, size_t size) {
  std::string text;
  // The high half of a byte comes first, so 0x3f gives "3f".
  for (size_t i = 0; i < size; ++i) {
    for (const int shift : {4, 0}) text += "0123456789abcdef"[std::to_integer<int>(bytes[i]) >> shift & 15];
  }
  return text;
}

}  // namespace

std::string Snapshot(const NodeHdr* node) {
  if (!node) return "-";
  if (const auto* table = dynamic_cast<const NodeTab*>(node)) {
    std::string text = "{";
    for (int i = 0; i < table->Count(); ++i) text += std::to_string(i) + '=' + Snapshot(table->slots[i].get()) + '\n';
    return text + '}';
  }
  if (const auto* list = dynamic_cast<const ListHdr*>(node)) {
    return '[' + std::to_string(list->Elem_Type()) + ':' + Hex(list->Default().data(), list->Elem_Len()) + ':' +
           Hex(list->Elem(0), size_t(list->Count()) * list->Elem_Len()) + ']';
  }
  const auto& datum = static_cast<const Datum&>(*node);
  return std::to_string(datum.Type()) + ':' + Hex(datum.Data(), datum.Elem_Len());
}

std::string Snapshot(const Scene& scene) { return Snapshot(&scene.Root()); }

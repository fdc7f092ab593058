/*
 * Walks a tree depth first and feeds it to the hash as a stream in which types, counts and lengths
 * come before the bytes they describe. Scratch records and identities are left out, so a clone
 * hashes like its original.
 */
#include "scene/db/node_hash.h"

#include <cstdint>

#include "core/base/hash.h"
#include "scene/db/node.h"

namespace {

// Feeds raw memory, padding included; the calls here all pass an int32_t.
template <class T>
void Feed(StreamHash64& hash, const T& value) {
  hash.Update(&value, sizeof value);
}

}  // namespace

void HashNodeContents(StreamHash64& hash, const NodeHdr* node) {
  const int32_t type = node ? static_cast<int32_t>(node->Type()) : -1;
  Feed(hash, type);
  if (!node) return;
  if (const auto* table = dynamic_cast<const NodeTab*>(node)) {
    Feed(hash, int32_t{table->Count()});
    for (int slot = 0; slot < table->Count(); ++slot) {
      // Three slots with only slot 2 filled feed 3, 2, that node and -2, so the position of a gap
      // still counts.
      if (!table->slots[slot]) continue;
      Feed(hash, int32_t{slot});
      HashNodeContents(hash, table->slots[slot].get());
    }
    Feed(hash, int32_t{-2});  // the end of the table, so that a sibling's slots can't pass for this one's
  } else if (const auto* list = dynamic_cast<const ListHdr*>(node)) {
    Feed(hash, static_cast<int32_t>(list->Elem_Type()));
    Feed(hash, int32_t{list->Elem_Len()});
    Feed(hash, int32_t{list->Count()});
    hash.Update(list->Default().data(), list->Default().size());
    // Widened before multiplying, so that a long list's byte count can't overflow an int.
    if (list->Count() > 0) hash.Update(list->Elem(0), static_cast<size_t>(list->Count()) * list->Elem_Len());
  } else if (const auto* datum = dynamic_cast<const Datum*>(node)) {
    Feed(hash, int32_t{datum->Elem_Len()});
    hash.Update(datum->Data(), static_cast<size_t>(datum->Elem_Len()));
  }
}

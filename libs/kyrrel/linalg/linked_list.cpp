/*
 * Keeps a ring of nodes with a cursor for endless forward traversal. New nodes go in at the head,
 * while current and position track the cursor that kyr_list_get_next advances and
 * kyr_list_reset_iteration clears. A list has to be set up by kyr_list_new or kyr_list_form before
 * any other call, and kyr_list_free ends its use.
 */
#include "kyrrel/linalg/linked_list.h"

#include <cstdlib>

#include "kyrrel/linalg/kyr_err.h"

namespace {
constexpr const char* kFile = "linked_list";
}

Kyr_List* kyr_list_form(Kyr_List* list) {
  list->head = list->current = list->tail = nullptr;
  list->count = 0;
  list->position = -1;
  list->record_allocated = 0;
  return list;
}

Kyr_List* kyr_list_new() {
  auto* list = static_cast<Kyr_List*>(std::malloc(sizeof(Kyr_List)));
  if (!list) {
    KYR_ERR_NEW("kyr_list_new", KYR_ERR_NO_MEMORY, kFile, "list", static_cast<int>(sizeof(Kyr_List)));
    return nullptr;
  }
  kyr_list_form(list);
  list->record_allocated = 1;
  return list;
}

// Returns 0 with the list unchanged when the node cannot be allocated.
Kyr_Bool kyr_list_insert_first(Kyr_List* list, void* datum) {
  auto* node = static_cast<Kyr_ListNode*>(std::malloc(sizeof(Kyr_ListNode)));
  if (!node) {
    KYR_ERR_NEW("kyr_list_insert_first", KYR_ERR_NO_MEMORY, kFile, "list node", static_cast<int>(sizeof(Kyr_ListNode)));
    return 0;
  }
  node->datum = datum;
  if (!list->head) {
    node->next = node->prev = node;
    list->head = list->tail = node;
  } else {
    node->next = list->head;
    node->prev = list->tail;
    list->tail->next = node;
    list->head->prev = node;
    list->head = node;
  }
  // On an empty list the new node becomes current. Otherwise the current node moves one place away
  // from the head, so position rises with it: inserting A, then B leaves current at A with
  // position 1, and the next fetch wraps to B at position 0.
  if (list->position == -1) list->current = list->head;
  ++list->position;
  ++list->count;
  return 1;
}

void kyr_list_reset_iteration(Kyr_List* list) {
  list->position = -1;
  list->current = nullptr;
}

void* kyr_list_get_next(Kyr_List* list) {
  if (list->position == -1) {
    list->current = list->head;
    list->position = 0;
  } else {
    list->current = list->current->next;
    list->position = list->position + 1 == list->count ? 0 : list->position + 1;
  }
  return list->current->datum;
}

int kyr_list_get_size(const Kyr_List* list) { return list->count; }

void kyr_list_clear(Kyr_List* list, void (*free_datum)(void*)) {
  Kyr_ListNode* node = list->head;
  // The ring has no null end, so the count stops the loop; next is read before its node is freed.
  for (int i = 0; i < list->count; ++i) {
    Kyr_ListNode* next = node->next;
    if (free_datum) free_datum(node->datum);
    std::free(node);
    node = next;
  }
  list->head = list->current = list->tail = nullptr;
  list->count = 0;
  list->position = -1;
}

void kyr_list_free(Kyr_List* list, void (*free_datum)(void*)) {
  kyr_list_clear(list, free_datum);
  // A record passed to kyr_list_form stays with the caller.
  if (list->record_allocated) std::free(list);
}

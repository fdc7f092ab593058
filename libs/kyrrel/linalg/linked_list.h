// A circular doubly linked list of data pointers. The list owns its nodes, never the data.
#pragma once

#include "kyrrel/linalg/numerics.h"

struct Kyr_ListNode {
  void* datum;
  Kyr_ListNode* next;
  Kyr_ListNode* prev;
};

struct Kyr_List {
  Kyr_ListNode* head;
  Kyr_ListNode* current;
  Kyr_ListNode* tail;
  int count;
  int position;  // of the current node; -1 when there is none
  int record_allocated;
};

Kyr_List* kyr_list_new();
Kyr_List* kyr_list_form(Kyr_List* list);
Kyr_Bool kyr_list_insert_first(Kyr_List* list, void* datum);
void kyr_list_reset_iteration(Kyr_List* list);
/// The next datum, wrapping round after the tail; the list must not be empty.
void* kyr_list_get_next(Kyr_List* list);
int kyr_list_get_size(const Kyr_List* list);
void kyr_list_clear(Kyr_List* list, void (*free_datum)(void*));
void kyr_list_free(Kyr_List* list, void (*free_datum)(void*));

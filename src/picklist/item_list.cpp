/*
 * Links heap nodes of varying size into a list that is appended to at its end and walked by one
 * cursor. A walk begins with ListRewind and calls ListNext until it answers false.
 */
#include "picklist/item_list.h"

#include "pc/heap.h"

namespace korvel {

void ListInit(ItemList& list) {
  list.first = nullptr;
  list.cursor = nullptr;
  list.last = nullptr;
}

void ListDispose(ItemList& list) {
  while (list.first != nullptr) {
    ListNode* node = list.first;
    // The link is read before the node holding it is freed.
    list.first = node->next;
    pc::HeapFree(node);
  }
  ListInit(list);
}

ListNode* ListAdd(ItemList& list, uint16_t size) {
  if (size < sizeof(ListNode)) size = sizeof(ListNode);
  ListNode* node = static_cast<ListNode*>(pc::HeapAlloc(size));
  node->size = size;
  node->next = nullptr;
  node->prev = list.last;
  if (list.last == nullptr) {
    list.first = node;
  } else {
    list.last->next = node;
  }
  list.last = node;
  return node;
}

void ListRewind(ItemList& list) {
  list.cursor = nullptr;
}

bool ListNext(ItemList& list, ListNode*& node) {
  // On an empty list both are nil, so nothing moves.
  bool moved = list.cursor != list.last;
  if (moved)
    list.cursor = list.cursor == nullptr ? list.first : static_cast<ListNode*>(list.cursor->next);
  node = list.cursor;
  return moved;
}

}  // namespace korvel

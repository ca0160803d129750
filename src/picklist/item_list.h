// A doubly linked list of nodes of varying size with one built-in cursor, on the program's heap.
//
// Each node records its own size, so nodes of different sizes live in one list. The list links,
// steps and frees nodes; the payload after the header belongs to the list's user. Invariant:
// first and last are both nil or both set; the cursor is nil (rewound) or one of the nodes.
#pragma once

#include "pc/base.h"
#include "pc/heap.h"

namespace korvel {

struct ListNode {
  uint16_t size;  // bytes of the whole node, this header included
  pc::HeapLink<ListNode> next;
  pc::HeapLink<ListNode> prev;

  // The payload: the bytes right after the header.
  uint8_t* Payload() { return reinterpret_cast<uint8_t*>(this + 1); }
};

static_assert(sizeof(ListNode) == 6, "a node's header is the same on both builds");

struct ItemList {
  ListNode* first;
  ListNode* cursor;  // nil when rewound: before the first node
  ListNode* last;
};

// Forgets the nodes (nothing is freed): the list is empty and rewound.
void ListInit(ItemList& list);
// Frees every node, first to last, and leaves the list empty.
void ListDispose(ItemList& list);
// Appends a node of `size` bytes (at least the header) and answers it; its payload is left to
// the caller. Never fails: an exhausted heap ends the program. Called only while rewound.
ListNode* ListAdd(ItemList& list, uint16_t size);
// Cursor := nil, before the first node.
void ListRewind(ItemList& list);
// Steps the cursor forward and answers true; at the last node (or on an empty list) answers
// false and stays. Either way `node` is the cursor afterwards.
bool ListNext(ItemList& list, ListNode*& node);

}  // namespace korvel

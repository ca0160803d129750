// The item list and the pick list.
#include <gtest/gtest.h>

#include <vector>

#include "pc/heap.h"
#include "picklist/item_list.h"

namespace korvel {
namespace {

class ItemListTest : public testing::Test {
 protected:
  void SetUp() override {
    pc::HeapInit(arena_, sizeof arena_);
    ListInit(list_);
  }
  // Adds nodes of the given payload sizes, each payload's first byte its number.
  void Add(std::vector<uint16_t> payloads) {
    for (uint16_t payload : payloads) {
      ListNode* node = ListAdd(list_, static_cast<uint16_t>(sizeof(ListNode) + payload));
      if (payload > 0) node->Payload()[0] = static_cast<uint8_t>(++added_);
    }
  }
  // The payload numbers from first to last and back, as the links give them.
  std::vector<int> Forward() {
    std::vector<int> seen;
    for (ListNode* n = list_.first; n != nullptr; n = n->next) seen.push_back(n->Payload()[0]);
    return seen;
  }
  std::vector<int> Backward() {
    std::vector<int> seen;
    for (ListNode* n = list_.last; n != nullptr; n = n->prev) seen.push_back(n->Payload()[0]);
    return seen;
  }

  alignas(16) char arena_[4096];
  ItemList list_;
  int added_ = 0;
};

TEST_F(ItemListTest, AddsKeepTheirOrderBothWaysWithTheirOwnSizes) {
  Add({1, 200, 30});
  EXPECT_EQ(Forward(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Backward(), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(list_.first->size, sizeof(ListNode) + 1);
  EXPECT_EQ(list_.first->next->size, sizeof(ListNode) + 200);
  EXPECT_EQ(list_.cursor, nullptr) << "adding leaves the list rewound";
}

TEST_F(ItemListTest, CursorStepsAndStopsAtBothEnds) {
  struct Case {
    int nodes;
    std::vector<int> steps;  // payload number after each ListNext; -n = answered false at n
  };
  const Case cases[] = {
      {0, {0, 0}},       // empty: false, nil
      {1, {1, -1, -1}},  // one node: true, then false with the same node
      {3, {1, 2, 3, -3, -3}},
  };
  for (const Case& c : cases) {
    SetUp();
    added_ = 0;
    Add(std::vector<uint16_t>(c.nodes, 4));
    ListRewind(list_);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      ListNode* node = reinterpret_cast<ListNode*>(1);
      bool moved = ListNext(list_, node);
      int want = c.steps[i];
      SCOPED_TRACE(testing::Message() << c.nodes << " nodes, step " << i);
      if (want == 0) {
        EXPECT_FALSE(moved);
        EXPECT_EQ(node, nullptr);
      } else {
        EXPECT_EQ(moved, want > 0);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->Payload()[0], want > 0 ? want : -want);
        EXPECT_EQ(node, list_.cursor);
      }
    }
  }
}

TEST_F(ItemListTest, RewindStartsAgainAtTheFirstNode) {
  Add({4, 4, 4});
  ListNode* node = nullptr;
  while (ListNext(list_, node)) {
  }
  ListRewind(list_);
  EXPECT_TRUE(ListNext(list_, node));
  EXPECT_EQ(node, list_.first);
}

TEST_F(ItemListTest, DisposeFreesEveryNodeAndInitOnlyForgetsThem) {
  size_t all = pc::HeapMaxAvail();
  Add({10, 300, 10});
  ListDispose(list_);
  EXPECT_EQ(list_.first, nullptr);
  EXPECT_EQ(list_.cursor, nullptr);
  EXPECT_EQ(list_.last, nullptr);
  EXPECT_EQ(pc::HeapMaxAvail(), all) << "every node went back to the heap";

  Add({10, 300});
  ListNode* node = nullptr;
  ASSERT_TRUE(ListNext(list_, node));
  ListInit(list_);
  EXPECT_EQ(list_.first, nullptr);
  EXPECT_EQ(list_.cursor, nullptr);
  EXPECT_EQ(list_.last, nullptr);
  EXPECT_LT(pc::HeapMaxAvail(), all) << "the forgotten nodes stay allocated";
  ListDispose(list_);
  EXPECT_LT(pc::HeapMaxAvail(), all) << "disposing an empty list frees nothing";
}

}  // namespace
}  // namespace korvel

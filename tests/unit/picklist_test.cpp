// The item list, and the pick list on the simulated PC: its keys, hot letters, marks, scroll
// arrows and the rows each move leaves on the screen.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pc/heap.h"
#include "picklist/item_list.h"
#include "picklist/pick_list.h"
#include "screen/keyboard.h"
#include "sim/keys.h"
#include "toolkit_fixture.h"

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

// ---- the pick list ---------------------------------------------------------------------------

// A user at the keyboard: hands in the keys of a script one by one and keeps the screen as it
// was before each key.
struct User {
  static std::vector<sim::Key> keys;
  static size_t next;
  static std::vector<std::string> screens;

  static void Source() {
    screens.push_back(fixture::Screen(fixture::Segment()));
    if (next >= keys.size()) {
      ADD_FAILURE() << "the pick list wants more keys than the script has";
      LastChar = 27, LastScan = 1;
      return;
    }
    // As the keyboard BIOS's AH=00h gives the key, which the program reads by.
    sim::Key key = keys[next++];
    EXPECT_TRUE(sim::StandardKey(&key)) << sim::KeyName(key);
    LastChar = key.character;
    LastScan = key.scan;
  }
};
std::vector<sim::Key> User::keys;
size_t User::next = 0;
std::vector<std::string> User::screens;

// The list as MENU runs it: at the top-left, 22 columns, frame black on black, rows 07h, the bar
// 70h. List row r is screen row r; the text fills columns 2 to 23, the arrows sit in column 25.
constexpr int kBarAttr = 0x70;

struct Picked {
  std::string result;
  std::vector<std::string> screens;  // before each key
  size_t keysRead;
};

Picked Pick(const std::vector<std::string>& items, int16_t height, const std::string& script) {
  fixture::StartToolkit();
  PickListInit();
  std::string error;
  EXPECT_TRUE(sim::ParseKeyScript(script, &User::keys, &error)) << error;
  User::next = 0;
  User::screens.clear();
  KeySource = User::Source;
  for (const std::string& item : items) AddMenuItem(fixture::View(item));
  pc::String<255> result = RunPickList(0, 0, height, 22, "", 0x0000, 0x0707, 0x7070);
  return Picked{std::string(result.data(), result.Length()), User::screens, User::next};
}

std::vector<std::string> Numbered(int count) {
  std::vector<std::string> items;
  char text[24];
  for (int i = 1; i <= count; ++i) {
    std::snprintf(text, sizeof text, "Item %02d", i);
    items.push_back(text);
  }
  return items;
}

uint8_t CharIn(const std::string& screen, int row, int col) {
  return static_cast<uint8_t>(screen[row * 160 + col * 2]);
}
uint8_t AttrIn(const std::string& screen, int row, int col) {
  return static_cast<uint8_t>(screen[row * 160 + col * 2 + 1]);
}
std::string TextIn(const std::string& screen, int row) {
  std::string text;
  for (int col = 2; col < 24; ++col) text += static_cast<char>(CharIn(screen, row, col));
  return text.substr(0, text.find_last_not_of(' ') + 1);
}
// The list rows (1-based) that show the bar.
std::vector<int> BarRows(const std::string& screen) {
  std::vector<int> rows;
  for (int row = 1; row <= 21; ++row) {
    if (AttrIn(screen, row, 2) == kBarAttr) rows.push_back(row);
  }
  return rows;
}

TEST(PickList, KeysMoveTheBarAndChoose) {
  struct Case {
    const char* script;
    int chosen;  // item number; 0: "*"
    int barRow;  // where the bar stood before the last key
  } cases[] = {
      {"Enter", 1, 1},
      {"Down Down Enter", 3, 3},
      {"Ctrl-X Space Enter", 3, 3},
      {"Up Enter", 1, 1},
      {"Down Up Ctrl-E Enter", 1, 1},
      {"End Enter", 21, 21},
      {"End Down Enter", 22, 21},
      {"End Down Up Enter", 21, 20},
      {"Ctrl-End Enter", 30, 21},
      {"Ctrl-End Down Enter", 30, 21},
      {"Ctrl-End Home Enter", 10, 1},
      {"Ctrl-End Home Up Enter", 9, 1},
      {"Ctrl-End Ctrl-Home Enter", 1, 1},
      {"PgDn Enter", 21, 1},
      {"Ctrl-C Ctrl-C Enter", 30, 1},
      {"PgDn Ctrl-R Enter", 1, 1},
      {"Down PgUp Enter", 1, 1},
      {"Ctrl-Z Enter", 2, 1},
      {"Down Down Ctrl-Z Enter", 3, 2},
      {"Down Down Ctrl-PgDn Down Enter", 4, 3},
      {"Ctrl-W Enter", 1, 1},
      {"Ctrl-Z Ctrl-W Enter", 2, 2},
      {"Ctrl-End Ctrl-PgUp Enter", 29, 21},
      {"Ctrl-End Up Ctrl-W Down Enter", 30, 21},
      {"F1 Ins Down Enter", 2, 2},
      {"Down key:00:00", 2, 2},
      {"Down key:80:00", 2, 2},
      {"Down Esc", 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Picked run = Pick(Numbered(30), 21, c.script);
    char want[24];
    std::snprintf(want, sizeof want, "Item %02d", c.chosen);
    EXPECT_EQ(run.result, c.chosen == 0 ? "*" : want);
    EXPECT_EQ(run.keysRead, User::keys.size());
    const std::string& last = run.screens.back();
    EXPECT_EQ(BarRows(last), std::vector<int>{c.barRow}) << "exactly one row shows the bar";
    // The rows show consecutive items from the top row on, the bar among them.
    int top = std::stoi(TextIn(last, 1).substr(5));
    for (int row = 1; row <= 21 && top + row - 1 <= 30; ++row) {
      std::snprintf(want, sizeof want, "Item %02d", top + row - 1);
      EXPECT_EQ(TextIn(last, row), want) << "row " << row;
    }
    EXPECT_TRUE(fixture::Tones().empty());
  }
}

TEST(PickList, SidewaysKeysAreRejectedWithTheCue) {
  Picked run = Pick(Numbered(3), 21, "Left Right Ctrl-Left Ctrl-Right Enter");
  EXPECT_EQ(run.result, "Item 01");
  std::vector<std::pair<int, int>> four;
  for (int i = 0; i < 4; ++i) {
    for (const auto& tone : fixture::Cue(7)) four.push_back(tone);
  }
  fixture::ExpectTones(four);
}

TEST(PickList, HotLettersChooseAtOnce) {
  // The hot letter is the first character of 21h-39h or 41h-5Ah: E and M here.
  Picked run = Pick({"Edit Files", "open Mail"}, 21, "f F m");
  EXPECT_EQ(run.result, "open Mail");
  std::vector<std::pair<int, int>> two = fixture::Cue(7);
  for (const auto& tone : fixture::Cue(7)) two.push_back(tone);
  fixture::ExpectTones(two);
  // Unlit rows show the hot letter with the intensity flipped; the bar shows none.
  const std::string& first = run.screens.front();
  EXPECT_EQ(AttrIn(first, 2, 2 + 5), 0x0F) << "M of open Mail";
  EXPECT_EQ(AttrIn(first, 2, 2), 0x07);
  EXPECT_EQ(AttrIn(first, 1, 2), kBarAttr) << "E of the lit Edit Files";

  run = Pick({"abc def", "... 1"}, 21, "1 .");
  EXPECT_EQ(run.result, "... 1") << "punctuation is in the set: . is the hot letter, not 1";
  fixture::ExpectTones(fixture::Cue(7));

  run = Pick({"abc def", "xyz"}, 21, "a x Esc");
  EXPECT_EQ(run.result, "*") << "items without a hot letter are never chosen";

  std::vector<std::string> far = Numbered(29);
  far.push_back("Zebra");
  EXPECT_EQ(Pick(far, 21, "z").result, "Zebra") << "also an item below the window";
}

TEST(PickList, MarksFillTheMarkColumnAndLeaveTheChoice) {
  Picked run = Pick(Numbered(5), 21, "Down Ctrl-T Ctrl-U Ctrl-T Enter");
  EXPECT_EQ(run.result, "Item 02");
  for (int row = 1; row <= 5; ++row) {
    EXPECT_EQ(CharIn(run.screens[0], row, 1), ' ') << row;
    EXPECT_EQ(CharIn(run.screens[2], row, 1), 0xFE) << row;
    EXPECT_EQ(AttrIn(run.screens[2], row, 1), 0x0F) << "the text attribute made bright";
    EXPECT_EQ(CharIn(run.screens[3], row, 1), ' ') << row;
  }
  EXPECT_EQ(BarRows(run.screens[4]), std::vector<int>{2});
}

TEST(PickList, WindowSizeAndScrollArrows) {
  struct Case {
    int items;
    int16_t height;
    const char* script;
    int frameBottom;       // screen row of the bottom frame line
    uint8_t upper, lower;  // column 25 of the first and the last list row, before the last key
  } cases[] = {
      {3, 21, "Enter", 4, 0xB3, 0xB3},
      {3, -5, "Enter", 6, 0xB3, 0xB3},
      {30, 21, "Enter", 22, 0xB3, 0x19},
      {30, 21, "Ctrl-Z Enter", 22, 0x18, 0x19},
      {30, 21, "Ctrl-End Enter", 22, 0x18, 0xB3},
      {30, 21, "PgDn Enter", 22, 0x18, 0xB3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.items << " items, height " << c.height << ", " << c.script);
    Picked run = Pick(Numbered(c.items), c.height, c.script);
    const std::string& last = run.screens.back();
    int rows = c.frameBottom - 1;
    EXPECT_EQ(CharIn(last, c.frameBottom, 0), 0xD4);
    EXPECT_EQ(CharIn(last, c.frameBottom, 25), 0xBE);
    EXPECT_EQ(CharIn(last, 1, 25), c.upper);
    EXPECT_EQ(CharIn(last, rows, 25), c.lower);
    for (int row = c.items + 1; row <= rows; ++row) EXPECT_EQ(TextIn(last, row), "") << row;
  }
}

TEST(PickList, EveryRunEndsWithAnEmptyListAndTheScreenAsItWas) {
  fixture::StartToolkit();
  std::string before = fixture::Screen(fixture::Segment());
  size_t all = pc::HeapMaxAvail();
  PickListInit();
  EXPECT_EQ(RunPickList(0, 0, 21, 22, "", 0, 0x0707, 0x7070), "*") << "an empty list";
  EXPECT_EQ(fixture::Screen(fixture::Segment()), before) << "nothing shown";

  std::string error;
  ASSERT_TRUE(sim::ParseKeyScript("Down Enter", &User::keys, &error));
  User::next = 0;
  KeySource = User::Source;
  AddMenuItem("one");
  AddMenuItem("two");
  EXPECT_EQ(ItemCount, 2);
  EXPECT_EQ(RunPickList(0, 0, 21, 22, "", 0, 0x0707, 0x7070), "two");
  EXPECT_EQ(PickItems.first, nullptr);
  EXPECT_EQ(pc::HeapMaxAvail(), all) << "the items and the window went back to the heap";
  EXPECT_EQ(fixture::Screen(fixture::Segment()), before);
  EXPECT_EQ(ItemCount, 2) << "kept until the next first item";
  AddMenuItem("three");
  EXPECT_EQ(ItemCount, 1);
}

}  // namespace
}  // namespace korvel

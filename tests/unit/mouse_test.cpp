// Mouse keys on the simulated PC with its mouse driver: what each mouse action gives in a pick
// list and elsewhere, what the key source does with the driver around each key, and when the
// unit installs itself.
#include "mouse/mouse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmdline/cmdline.h"
#include "screen/keyboard.h"
#include "toolkit_fixture.h"

namespace korvel {
namespace {

// The int 33h requests since the machine started: function, and the registers it answered.
struct DriverCall {
  uint16_t function, bx, cx, dx;
};
std::vector<DriverCall> DriverCalls() {
  std::vector<DriverCall> calls;
  auto word = [](const nlohmann::json& regs, const char* name) {
    return static_cast<uint16_t>(std::stoul(regs[name].get<std::string>(), nullptr, 16));
  };
  for (const nlohmann::json& line : fixture::Trace()) {
    if (line.value("int", "") != "33") continue;
    calls.push_back({word(line["in"], "ax"), word(line["out"], "bx"), word(line["in"], "cx"),
                     word(line["in"], "dx")});
  }
  return calls;
}

std::vector<uint16_t> Functions() {
  std::vector<uint16_t> functions;
  for (const DriverCall& call : DriverCalls()) functions.push_back(call.function);
  return functions;
}

// The machine with a mouse driver, the toolkit, and the mouse unit started for `tail`.
void StartMouse(const std::string& script, sim::MouseSetting mouse = sim::MouseSetting::kPresent,
                const std::string& tail = " menu x") {
  fixture::StartToolkit(fixture::Options().WithoutDesqview().Keys(script).Mouse(mouse));
  SetCommandTail(fixture::View(tail));
  MouseInit();
}

TEST(MouseKeySource, MouseActionsBecomeKeys) {
  struct Case {
    uint8_t mode;
    const char* script;
    uint8_t character, scan;
  } cases[] = {
      {1, "MouseDown", 0, 80},         {1, "MouseUp", 0, 72},
      {1, "mouse:3:0", 0, 72},         {1, "MouseLeft", 13, 28},
      {1, "MouseRight", 27, 1},        {0, "MouseRight", 27, 1},
      {0, "MouseLeft x", 'x', 0x2D},  // a left click outside a pick list gives nothing
      {0, "MouseDown x", 'x', 0x2D},  // nor does a move
      {1, "MouseBoth x", 'x', 0x2D},   {1, "MouseMiddle x", 'x', 0x2D},
      {1, "mouse:12:70 x", 'x', 0x2D},  // sideways on row 12: no key
      {1, "a MouseDown", 'a', 0x1E},    // a waiting key comes before the mouse is read
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << ": " << c.script);
    StartMouse(c.script);
    ASSERT_EQ(KeySource, MouseKeySource);
    MouseMode = c.mode;
    uint8_t character = ReadKeyCode();
    EXPECT_EQ(character, c.character);
    EXPECT_EQ(LastChar, c.character);
    EXPECT_EQ(LastScan, c.scan);
    std::vector<DriverCall> calls = DriverCalls();
    ASSERT_GE(calls.size(), 2u);
    if (c.mode == 0) {
      EXPECT_EQ(calls[1].function, 1) << "the cursor shows while the key is awaited";
      EXPECT_EQ(calls.back().function, 2) << "and is hidden afterwards";
    } else {
      // Entry: where the mouse is, then row 12, column 0; exit: back where it was.
      EXPECT_EQ(calls[1].function, 3);
      EXPECT_EQ(calls[2].function, 4);
      EXPECT_EQ(calls[2].cx, 0);
      EXPECT_EQ(calls[2].dx, 96);
      EXPECT_EQ(calls.back().function, 4);
      EXPECT_EQ(calls.back().cx, 320);
      EXPECT_EQ(calls.back().dx, 96);
      for (uint16_t f : Functions()) EXPECT_NE(f, 1) << "no cursor in a pick list";
    }
  }
}

TEST(MouseKeySource, AButtonKeyComesOnlyOnceTheButtonsAreUp) {
  StartMouse("MouseRight");
  MouseMode = 1;
  ReadKeyCode();
  std::vector<DriverCall> calls = DriverCalls();
  // The reads after the move to row 12: pressed, then released, then the move back.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[calls.size() - 3].function, 3);
  EXPECT_EQ(calls[calls.size() - 3].bx, 2);
  EXPECT_EQ(calls[calls.size() - 2].function, 3);
  EXPECT_EQ(calls[calls.size() - 2].bx, 0);
}

TEST(MouseInit, InstallsOnlyWithADriverThatAnswersAndWithoutNom) {
  struct Case {
    sim::MouseSetting mouse;
    const char* tail;
    bool installed;
    std::vector<uint16_t> functions;  // driver calls made
  } cases[] = {
      {sim::MouseSetting::kPresent, " menu x", true, {0}},
      {sim::MouseSetting::kPresent, " menu x /nom", false, {}},
      {sim::MouseSetting::kBroken, " menu x", false, {0}},
      {sim::MouseSetting::kAbsent, " menu x", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.mouse) << c.tail);
    StartMouse("", c.mouse, c.tail);
    EXPECT_EQ(KeySource == MouseKeySource, c.installed);
    EXPECT_EQ(KeySource == BiosKeySource, !c.installed);
    EXPECT_EQ(Functions(), c.functions);
  }
}

}  // namespace
}  // namespace korvel

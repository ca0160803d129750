// The DESQview layer: register images, pushed words and stream buffers of its requests.
#include "desqview/desqview.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "cmdline/cmdline.h"
#include "machine_fixture.h"
#include "pc/console.h"

namespace korvel {
namespace {

using Bytes = std::vector<uint8_t>;

// Each test begins on a fresh machine; Dv() reads the request list anew at each call, so a vector
// taken earlier does not grow with later requests.
class DesqviewTest : public testing::Test {
 protected:
  void SetUp() override { fixture::Start(); }

  // The int 15h requests made so far.
  std::vector<sim::Request> Dv() { return fixture::Requests(0x15); }

  // The buffer a stream request handed over.
  Bytes StreamBuffer(const sim::Request& r) { return Bytes(r.data.begin(), r.data.end()); }
};

// The low byte of AX and BX tells the two forms apart: 01h for the selector, 00h when a handle is
// pushed. The first two pushed words are the buffer's address, which is left unchecked, and the
// next two its length as 32 bits, high word first.
TEST_F(DesqviewTest, StreamTargetsSelectorOrHandle) {
  DvHide(DvOwnWindowSelector);
  DvHide(0x12340000);
  std::vector<sim::Request> dv = Dv();
  ASSERT_EQ(dv.size(), 2u);

  EXPECT_EQ(dv[0].in.ax, 0x1201);
  EXPECT_EQ(dv[0].in.bx, 0x0501);
  ASSERT_EQ(dv[0].pushed.size(), 4u) << "no handle for the own-window selector";
  EXPECT_EQ(dv[0].pushed[2], 0);
  EXPECT_EQ(dv[0].pushed[3], 5);
  // Escape, stream kind, the count of command bytes with its low byte first, then the one command:
  // five bytes, the length pushed above.
  EXPECT_EQ(StreamBuffer(dv[0]), (Bytes{0x1B, 0x10, 0x01, 0x00, 0xC7}));

  EXPECT_EQ(dv[1].in.ax, 0x1200);
  EXPECT_EQ(dv[1].in.bx, 0x0500);
  ASSERT_EQ(dv[1].pushed.size(), 6u);
  EXPECT_EQ(dv[1].pushed[4], 0x1234) << "the handle goes last, high word first";
  EXPECT_EQ(dv[1].pushed[5], 0x0000);
}

TEST_F(DesqviewTest, StreamCommandBytes) {
  struct Case {
    const char* what;
    std::function<void()> send;
    // The whole stream as it must be handed over. The count in bytes 2 and 3 leaves out the four
    // leading bytes: setting a size sends 6 command bytes, so the buffer is 10 long. A position of
    // 102h keeps only its low byte, 02h.
    Bytes buffer;
  } cases[] = {
      {"top in system", [] { DvTopInSystem(DvOwnWindowSelector); }, {0x1B, 0x10, 1, 0, 0xC0}},
      {"go foreground", [] { DvGoForeground(DvOwnWindowSelector); }, {0x1B, 0x10, 1, 0, 0xC1}},
      {"top in app", [] { DvTopInApp(DvOwnWindowSelector); }, {0x1B, 0x10, 1, 0, 0xC2}},
      {"show", [] { DvShow(DvOwnWindowSelector); }, {0x1B, 0x10, 1, 0, 0xC6}},
      {"suspend", [] { DvSuspend(DvOwnWindowSelector); }, {0x1B, 0x10, 1, 0, 0xC8}},
      {"go background", [] { DvGoBackground(DvOwnWindowSelector); }, {0x1B, 0x10, 1, 0, 0xC9}},
      {"foreground only",
       [] { DvForegroundOnly(DvOwnWindowSelector, true); },
       {0x1B, 0x10, 1, 0, 0x86}},
      {"also background",
       [] { DvForegroundOnly(DvOwnWindowSelector, false); },
       {0x1B, 0x10, 1, 0, 0x87}},
      {"frame on", [] { DvFrame(DvOwnWindowSelector, true); }, {0x1B, 0x00, 1, 0, 0xD6}},
      {"frame off", [] { DvFrame(DvOwnWindowSelector, false); }, {0x1B, 0x00, 1, 0, 0xD7}},
      {"redraw", [] { DvRedraw(DvOwnWindowSelector); }, {0x1B, 0x00, 1, 0, 0xE4}},
      {"position, low 8 bits",
       [] { DvSetPosition(DvOwnWindowSelector, 0x102, 3); },
       {0x1B, 0x00, 3, 0, 0xC2, 0x02, 0x03}},
      {"size with origin",
       [] { DvSetSize(DvOwnWindowSelector, 10, 40); },
       {0x1B, 0x00, 6, 0, 0xC3, 0x0A, 0x28, 0xC4, 0x00, 0x00}},
      {"origin",
       [] { DvSetOrigin(DvOwnWindowSelector, 0, 0); },
       {0x1B, 0x00, 3, 0, 0xC4, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    // A fresh machine for each case, so that exactly one request can be expected.
    fixture::Start();
    c.send();
    std::vector<sim::Request> dv = Dv();
    ASSERT_EQ(dv.size(), 1u) << c.what;
    EXPECT_EQ(dv[0].pushed[3], c.buffer.size()) << c.what << ": length handed over is n + 4";
    EXPECT_EQ(StreamBuffer(dv[0]), c.buffer) << c.what;
  }
}

TEST_F(DesqviewTest, InstallationCheckVersion) {
  struct Case {
    uint16_t bx;
    // Only the reply 0002h is turned round, to 0200h; 022Ah and 0200h pass unchanged, and 0 means
    // no DESQview.
    uint16_t version;
  } cases[] = {{0x0002, 0x0200}, {0x022A, 0x022A}, {0x0200, 0x0200}, {0x0000, 0x0000}};
  for (const Case& c : cases) {
    fixture::Start(fixture::Options().DvVersion(c.bx));
    // Set to true each time, so a false afterwards can only come from the check, which turns
    // direct writing off when it finds DESQview.
    pc::ConsoleDirectWrite = true;
    EXPECT_EQ(DvCheckInstalled(), c.version);
    EXPECT_EQ(pc::ConsoleDirectWrite, c.version == 0);
    EXPECT_EQ(fixture::Requests(0x21)[0].in.bx, 0) << "BX = 0 goes in";
  }
}

// The installation check answered with AL and BX.
void AnswerInstallCheck(uint8_t al, uint16_t bx) {
  fixture::Answer([al, bx](uint8_t number, pc::Registers& r, sim::Stack&) {
    // Claims the installation check alone; for other requests it returns false and leaves the
    // registers untouched.
    if (number != 0x21 || r.ax != 0x2B01) return false;
    r.ax = static_cast<uint16_t>(0x2B00 | al);
    r.bx = bx;
    return true;
  });
}

// In both replies AL and BX disagree: AL = 01h with version 0 counts as present, AL = FFh with a
// plausible version as absent.
TEST_F(DesqviewTest, DetectLooksOnlyAtAl) {
  AnswerInstallCheck(0x01, 0);
  DvDetect();
  EXPECT_TRUE(DesqviewPresent);
  AnswerInstallCheck(0xFF, 0x022A);
  DvDetect();
  EXPECT_FALSE(DesqviewPresent);
}

TEST_F(DesqviewTest, RequireDeclaresApiLevel) {
  DvRequireDesqview();
  // The declaration is the only int 15h request; looking for DESQview must add none to this list.
  std::vector<sim::Request> dv = Dv();
  ASSERT_EQ(dv.size(), 1u);
  EXPECT_EQ(dv[0].in.ax, 0x110B);
  EXPECT_EQ(dv[0].in.bx, 0x0200);
}

TEST(DesqviewDeathTest, RequireEndsWithoutDesqview) {
  fixture::Start(fixture::Options().DvVersion(0));
  pc::ConsoleInit();
  // EXPECT_EXIT runs the call in a child process, so its exit does not end the test run, and
  // matches the pattern against what the child wrote to standard error.
  EXPECT_EXIT(DvRequireDesqview(), testing::ExitedWithCode(1), "^DESQview is required!\r\n$");
}

TEST_F(DesqviewTest, FindMailboxAnswersByBx) {
  uint16_t answerBx = 0;
  std::string name;
  fixture::Answer([&answerBx, &name](uint8_t number, pc::Registers& r, sim::Stack&) {
    if (number != 0x15) return false;
    // The name is copied while the request is being served, from ES:DI for CX bytes; it is not
    // read back after the call has returned.
    name = fixture::Lent({r.es, r.di}, r.cx);
    r.bx = answerBx;
    // DS:SI hold a plausible handle in both calls, so only BX can decide between 0 and 43210010h.
    r.ds = 0x4321;
    r.si = 0x0010;
    return true;
  });
  EXPECT_EQ(DvFindMailbox("MAIL"), 0u) << "BX = 0 is not found, whatever DS:SI hold";
  answerBx = 1;
  EXPECT_EQ(DvFindMailbox("MAIL"), 0x43210010u);
  sim::Request r = Dv().back();
  EXPECT_EQ(r.in.ax, 0x110E);
  EXPECT_EQ(r.in.cx, 4);
  EXPECT_EQ(name, "MAIL");

  // The machine's own DESQview finds no mailbox of that name on a fresh desktop.
  fixture::Answer(nullptr);
  EXPECT_EQ(DvFindMailbox("MAIL"), 0u);
  EXPECT_EQ(Dv().back().data, "MAIL");
}

TEST_F(DesqviewTest, StartAppHandleIsSegmentOfBx) {
  // 416 bytes is 01A0h, the size expected in BX below.
  uint8_t record[416] = {};
  // The machine's own DESQview starts the program in the first window it hands out.
  EXPECT_EQ(DvStartApp(*reinterpret_cast<DvpRecord*>(record)), 0x3A400000u);
  sim::Request r = Dv().back();
  EXPECT_EQ(r.in.ax, 0x102C);
  EXPECT_EQ(r.in.bx, 0x01A0);
  EXPECT_EQ(r.data, std::string(416, '\0')) << "the whole record, by address";
  fixture::Answer([](uint8_t number, pc::Registers& r, sim::Stack&) {
    if (number != 0x15) return false;
    // A segment of 0 must come back as handle 0, the sign that no program was started.
    r.bx = 0;
    return true;
  });
  EXPECT_EQ(DvStartApp(*reinterpret_cast<DvpRecord*>(record)), 0u);
}

TEST_F(DesqviewTest, ErrorWindowRegisters) {
  // Only the high word of the window handle, ABCDh, travels in DX. The blanks around the text
  // count towards its length of 6.
  DvErrorWindow(0xABCD0000, " Oops ", 0, 0, false, 0);
  sim::Request r = Dv().back();
  EXPECT_EQ(r.in.ax, 0x101F);
  EXPECT_EQ(r.in.bx, 6) << "BL = length, BH = 0";
  EXPECT_EQ(r.in.cx, 0);
  EXPECT_EQ(r.in.dx, 0xABCD) << "the window's segment";
  EXPECT_EQ(r.data, " Oops ");
}

TEST_F(DesqviewTest, WaitRunsATimerAndFreesIt) {
  fixture::Answer([](uint8_t number, pc::Registers& r, sim::Stack& stack) {
    // Only the request that makes the timer is answered here, as it is the one whose result DvWait
    // takes from the stack.
    if (number != 0x15 || r.ax != 0x120B) return false;
    stack.Push(0x7777);  // the new timer's handle, low word on top
    stack.Push(0x0042);
    return true;
  });
  DvWait(-10);
  std::vector<sim::Request> dv = Dv();
  ASSERT_EQ(dv.size(), 4u);
  EXPECT_EQ(dv[0].in.bx, 0x010B);
  EXPECT_EQ(dv[1].in.bx, 0x0A00);
  // -10 as 32 bits is FFFFFFF6h, pushed high word first, followed by the handle 77770042h.
  EXPECT_EQ(dv[1].pushed, (std::vector<uint16_t>{0xFFFF, 0xFFF6, 0x7777, 0x0042}));
  EXPECT_EQ(dv[2].in.bx, 0x0400);
  EXPECT_EQ(dv[2].pushed, (std::vector<uint16_t>{0x7777, 0x0042}));
  EXPECT_EQ(dv[3].in.bx, 0x0200);
  // The last request names the same timer in order to free it; without it each wait would leave a
  // timer behind.
  EXPECT_EQ(dv[3].pushed, (std::vector<uint16_t>{0x7777, 0x0042}));
  // AL repeats BL: 120Bh for the first request, 1200h for the three that carry a handle.
  for (const sim::Request& r : dv) EXPECT_EQ(r.in.ax, 0x1200 | (r.in.bx & 0xFF));
}

TEST_F(DesqviewTest, NameMailboxPushesAddressLengthAndHandle) {
  DvNameMailbox(0x11112222, "MAIL");
  sim::Request r = Dv().back();
  EXPECT_EQ(r.in.ax, 0x1200);
  EXPECT_EQ(r.in.bx, 0x1100);
  ASSERT_EQ(r.pushed.size(), 6u);
  EXPECT_EQ(r.data, "MAIL");
  // The length is pushed as 32 bits, so the four letters of the name give 0 and then 4; the
  // mailbox handle follows, high word first.
  EXPECT_EQ(r.pushed[2], 0);
  EXPECT_EQ(r.pushed[3], 4);
  EXPECT_EQ(r.pushed[4], 0x1111);
  EXPECT_EQ(r.pushed[5], 0x2222);
}

TEST_F(DesqviewTest, PollPausesOnlyUnderDesqview) {
  // The flag is set by hand, so the result does not depend on an earlier detection.
  DesqviewPresent = false;
  EXPECT_FALSE(PollKeyOrPause());
  EXPECT_TRUE(Dv().empty());
  DesqviewPresent = true;
  EXPECT_FALSE(PollKeyOrPause());
  ASSERT_EQ(Dv().size(), 1u);
  EXPECT_EQ(Dv()[0].in.ax, 0x1000);
  // Scan code 1Eh with the letter 61h. A waiting key is reported at once, without a further pause,
  // so the request count stays at one.
  fixture::PushKey(0x1E61);
  EXPECT_TRUE(PollKeyOrPause());
  EXPECT_EQ(Dv().size(), 1u);
}

}  // namespace
}  // namespace korvel

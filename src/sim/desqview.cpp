// Interrupt 15h: the BIOS wait, and DESQview's direct services and message calls, acting on
// the desktop that all runs share.
#include <cstdio>
#include <ctime>
#include <thread>

#include "sim/desqview_device.h"

namespace sim {
namespace {

std::string HandleText(uint16_t segment, uint16_t offset) {
  return offset == 0 ? Hex4(segment) : Hex4(segment) + ":" + Hex4(offset);
}

// Hundredths of a second since midnight, local time: what reading a timer answers.
uint32_t HundredthsToday() {
  // At 01:02:03.45 this gives 3723 * 100 + 45 = 372345. The value can pass 65535, so callers hand
  // it over as two words.
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  time_t seconds = now.tv_sec;
  tm local;
  localtime_r(&seconds, &local);
  return static_cast<uint32_t>((local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * 100 +
                               now.tv_nsec / 10000000);
}

// A handle as a message call takes it off the stack (offset first) and leaves it there.
void PopHandle(Stack& stack, uint16_t* segment, uint16_t* offset) {
  *offset = stack.Pop();
  *segment = stack.Pop();
}

// The segment goes first so that the offset ends on top, the order in which PopHandle takes them.
void PushHandle(Stack& stack, uint16_t segment, uint16_t offset) {
  stack.Push(segment);
  stack.Push(offset);
}

constexpr uint16_t kFirstTimerSegment = 0x3000;
// Timer segments lie 0x10 apart and stop short of kOwnWindowSegment, so no timer can share the own
// window's handle.
constexpr size_t kTimerSlots = (kOwnWindowSegment - kFirstTimerSegment) / 0x10;

}  // namespace

// The notice callback keeps a reference to `core`, which must therefore outlive the store.
Desqview::Desqview(Core& core) : core_(core), store_(core.settings().desktopPath) {
  store_.OnNotice(
      [&core](const std::string& notice) { core.console().Message(Printable(notice)); });
}

// Only queues the tone; the next WithDesktop puts it on the desktop. Values too large for 16 bits
// are clamped: 70000 ms becomes 65535.
void Desqview::AddSpeakerTone(unsigned hz, uint32_t milliseconds) {
  sounds_.push_back(Sound{static_cast<uint16_t>(hz > 0xFFFF ? 0xFFFF : hz),
                          static_cast<uint16_t>(milliseconds > 0xFFFF ? 0xFFFF : milliseconds),
                          true});
}

// The work is empty because WithDesktop itself adds the queued sounds before it calls the work.
void Desqview::WriteSounds() {
  if (!sounds_.empty()) WithDesktop(true, [](Desktop&) {});
}

// Both counts go to zero together: critical_ stands for locks held in the store, and a leftover
// count would make EndCritical unlock what is no longer held.
void Desqview::Release() {
  store_.UnlockAll();
  critical_ = 0;
}

// A failure has already been passed to core_.Stop, so callers just return.
bool Desqview::Lock() {
  std::string error;
  if (store_.Lock(&error)) return true;
  core_.Stop("korvel: " + error, 125);
  return false;
}

// Runs load, work and save under one lock, so no other run that takes the lock can change the
// desktop in between. Inside a critical region the lock only nests. When locking or loading fails,
// `work` never runs, so callers give their result variables a default first. The desktop is a
// local: pointers into it must not leave `work`.
bool Desqview::WithDesktop(bool change, const std::function<void(Desktop&)>& work) {
  if (!Lock()) return false;
  std::string error;
  Desktop desktop;
  bool ok = store_.Load(&desktop, &error);
  if (ok) {
    // The sounds came first.
    for (const Sound& sound : sounds_)
      desktop.AddSound(sound.frequency, sound.duration, sound.speaker);
    // Queued sounds force a save even for a request that only reads; otherwise they would be
    // cleared here and lost.
    change = change || !sounds_.empty();
    sounds_.clear();
    work(desktop);
    if (change) ok = store_.Save(desktop, &error);
  }
  store_.Unlock();
  if (!ok) core_.Stop("korvel: " + error, 125);
  return ok;
}

// The pointer leads into timers_ and holds only until a timer is added or erased. A timer's handle
// has offset 0, so any other offset matches none.
Desqview::Timer* Desqview::FindTimer(uint16_t segment, uint16_t offset) {
  if (offset != 0) return nullptr;
  for (Timer& t : timers_) {
    if (t.segment == segment) return &t;
  }
  return nullptr;
}

void Desqview::Service(Call& call, Stack& stack) {
  Registers& r = call.regs;
  uint8_t ah = static_cast<uint8_t>(r.ax >> 8);
  if (ah == 0x86) {
    // CX is the high word: CX=000Fh and DX=4240h make 000F4240h, or 1000000 microseconds.
    uint32_t micros = static_cast<uint32_t>(r.cx) << 16 | r.dx;
    core_.Advance(micros);
    // A clear carry flag tells the program that the wait succeeded.
    r.flags &= ~0x0001;
    if (call.described) call.what = "wait " + Counted(micros, "microsecond");
    return;
  }
  if (ah == 0x10 || ah == 0x11 || ah == 0x12) {
    if (ah == 0x12) call.message = true;
    // Returns before anything is popped, so without DESQview the program's registers and stack
    // stay as they were.
    if (!core_.settings().dvPresent) {
      call.what = "DESQview call without DESQview: nothing happens";
      return;
    }
    if (ah == 0x12) {
      Message(call, stack);
    } else {
      Direct(call);
    }
    return;
  }
  core_.Unserviced(call);
}

// The direct services, by AX.
const Desqview::DirectService Desqview::kDirectServices[] = {
    {0x1000, &Desqview::Pause},       {0x1016, &Desqview::IsObject},
    {0x1019, &Desqview::MakeSound},   {0x101B, &Desqview::BeginCritical},
    {0x101C, &Desqview::EndCritical}, {0x101F, &Desqview::ErrorWindow},
    {0x102C, &Desqview::StartApp},    {0x110B, &Desqview::ApiLevel},
    {0x110E, &Desqview::FindMailbox}, {0x1111, &Desqview::Justify},
};

// The message calls, by BX.
const Desqview::MessageService Desqview::kMessageServices[] = {
    {0x0001, &Desqview::OwnWindowHandle}, {0x0003, &Desqview::OwnMailboxHandle},
    {0x010B, &Desqview::NewTimer},        {0x0200, &Desqview::Free},
    {0x0400, &Desqview::ReadTimer},       {0x0A00, &Desqview::AddToTimer},
    {0x1100, &Desqview::NameMailbox},     {0x0500, &Desqview::Stream},
    {0x0501, &Desqview::Stream},
};

// The whole of AX must match; an AX that is not in the table goes to Unserviced.
void Desqview::Direct(Call& call) {
  for (const DirectService& service : kDirectServices) {
    if (service.ax == call.regs.ax) return (this->*service.run)(call);
  }
  core_.Unserviced(call);
}

// Only BX selects the service, and each service pops its own arguments. For an unknown BX nothing
// is popped here, since the number of arguments is not known.
void Desqview::Message(Call& call, Stack& stack) {
  for (const MessageService& service : kMessageServices) {
    if (service.bx == call.regs.bx) return (this->*service.run)(call, stack);
  }
  core_.Unserviced(call);
}

void Desqview::Pause(Call& call) {
  call.what = "pause";
}

void Desqview::IsObject(Call& call) {
  Registers& r = call.regs;
  // Timers belong to this run and are not on the shared desktop, so they are looked up first. The
  // desktop is read, under its lock, only for a handle with offset 0 that is no timer.
  bool live = FindTimer(r.es, r.di) != nullptr;
  if (!live && r.di == 0) {
    WithDesktop(false, [&](Desktop& d) { live = d.IsObject(r.es); });
  }
  r.bx = live ? 0xFFFF : 0;
  if (call.described)
    call.what = "is object " + HandleText(r.es, r.di) + ": " + (live ? "yes" : "no");
}

void Desqview::MakeSound(Call& call) {
  Registers& r = call.regs;
  uint16_t frequency = r.bx, duration = r.cx;
  // Another run's critical region holds this one up, as for every request.
  if (!Lock()) return;
  // The sound is queued rather than saved, and reaches the desktop with the next WithDesktop. The
  // lock is taken just to wait for other runs.
  sounds_.push_back(Sound{frequency, duration, false});
  store_.Unlock();
  // A frequency of 0 rings no bell but is still queued.
  if (frequency != 0) core_.console().Bell();
  call.Say("sound %u Hz for %u tick%s", frequency, duration, duration == 1 ? "" : "s");
}

// The lock is kept on return, which holds up other runs until the matching EndCritical or Release.
// critical_ counts only the locks taken here, so that EndCritical cannot give up one taken
// elsewhere.
void Desqview::BeginCritical(Call& call) {
  if (!Lock()) return;
  ++critical_;
  call.what = "begin critical region";
}

void Desqview::EndCritical(Call& call) {
  if (critical_ > 0) {
    // What was sounded inside the region is on the desktop when it ends.
    if (critical_ == 1) WriteSounds();
    --critical_;
    store_.Unlock();
    call.what = "end critical region";
  } else {
    call.what = "end critical region: none begun";
  }
}

void Desqview::ErrorWindow(Call& call) {
  Registers& r = call.regs;
  // Only the low 13 bits are the length: BX=2005h reads 5 bytes, and 8191 is the most.
  uint16_t length = r.bx & 0x1FFF;
  std::string message = core_.bus().ReadBytes(r.es, r.di, length);
  call.Data(message);
  uint16_t window = r.dx;
  WithDesktop(true, [&](Desktop& d) { d.AddError(window, message); });
  // On the host nobody looks at the PC screen's window: its text is also a line on
  // standard error, without the blanks that pad it in the window.
  std::string line = Shown(message);
  size_t first = line.find_first_not_of(' ');
  // A message of nothing but blanks prints no line. Otherwise both ends are trimmed: for "  ab ",
  // first is 2 and the last non-blank is 3, so 2 characters are kept.
  if (first != std::string::npos) {
    core_.console().Message(line.substr(first, line.find_last_not_of(' ') + 1 - first));
  }
  // 27 is the code of Esc: the window is answered at once, with no wait for a key.
  r.bx = 27;
  if (call.described)
    call.what =
        "error window over " + Hex4(window) + ": \"" + Shown(message) + "\", dismissed with Esc";
}

void Desqview::StartApp(Call& call) {
  Registers& r = call.regs;
  // The full record size is read whatever BX says, so the bytes are in the call's data even when
  // the length is refused below.
  std::string record = core_.bus().ReadBytes(r.es, r.di, kRecordSize);
  call.Data(record);
  if (r.bx != kRecordSize) {
    call.Say("start application: refused (length %u, not 416)", r.bx);
    r.bx = 0;
    return;
  }
  if (record[0] != 0) {
    call.Say("start application: refused (record byte 0 is %02Xh)",
             static_cast<uint8_t>(record[0]));
    r.bx = 0;
    return;
  }
  // Stays 0, the answer for a refusal, if the desktop cannot be loaded.
  uint16_t started = 0;
  WithDesktop(true, [&](Desktop& d) { started = d.StartProgram(record); });
  r.bx = started;
  if (call.described)
    call.what = "start application \"" + Shown(RecordTitle(record)) +
                "\": " + (started != 0 ? "window " + Hex4(started) : "refused (no handle left)");
}

void Desqview::ApiLevel(Call& call) {
  Registers& r = call.regs;
  // The high byte is the major version and the low byte the minor, printed in decimal: 020Ah shows
  // as 2.10. The level asked for is only reported; AX gets the same answer whatever it was.
  call.Say("API level %d.%02d required: %d.%02d available", r.bx >> 8, r.bx & 0xFF,
           core_.settings().dvVersion >> 8, core_.settings().dvVersion & 0xFF);
  r.ax = core_.settings().dvVersion;
}

void Desqview::FindMailbox(Call& call) {
  Registers& r = call.regs;
  std::string name = core_.bus().ReadBytes(r.es, r.di, r.cx);
  call.Data(name);
  uint16_t found = 0;
  WithDesktop(false, [&](Desktop& d) {
    // The handle is copied out here because the mailbox belongs to WithDesktop's local desktop and
    // is gone once that returns.
    if (const Mailbox* m = d.FindMailboxNamed(name)) found = m->handle;
  });
  if (found != 0) {
    r.bx = 0xFFFF;
    r.ds = found;
    r.si = 0;
    if (call.described) call.what = "find mailbox " + Shown(name) + ": " + Hex4(found);
  } else {
    // DS and SI keep their values when nothing is found, so BX alone tells the program whether
    // they hold a handle.
    r.bx = 0;
    if (call.described) call.what = "find mailbox " + Shown(name) + ": not found";
  }
}

void Desqview::Justify(Call& call) {
  Registers& r = call.regs;
  // Only BL counts: BX=0100h turns justification off.
  bool on = (r.bx & 0xFF) != 0;
  WithDesktop(true, [&](Desktop& d) {
    if (Window* w = d.FindWindow(kOwnWindowSegment)) w->justify = on;
  });
  if (call.described) call.what = std::string("justify own window: ") + (on ? "on" : "off");
}

// The handle is a constant, so neither the desktop nor its lock is needed.
void Desqview::OwnWindowHandle(Call& call, Stack& stack) {
  PushHandle(stack, kOwnWindowSegment, 0);
  if (call.described) call.what = "own window's handle: " + Hex4(kOwnWindowSegment);
}

void Desqview::OwnMailboxHandle(Call& call, Stack& stack) {
  PushHandle(stack, kOwnMailboxSegment, 0);
  if (call.described) call.what = "own mailbox's handle: " + Hex4(kOwnMailboxSegment);
}

void Desqview::NewTimer(Call& call, Stack& stack) {
  uint16_t segment = 0;
  // Takes the lowest free segment, so a freed handle is used again: with 3000h and 3010h taken the
  // next is 3020h, and once 3000h is freed it is given out first. When all slots are taken the
  // segment stays 0, and a zero handle is pushed.
  for (size_t slot = 0; slot < kTimerSlots && segment == 0; ++slot) {
    uint16_t candidate = static_cast<uint16_t>(kFirstTimerSegment + slot * 0x10);
    if (FindTimer(candidate, 0) == nullptr) segment = candidate;
  }
  if (segment != 0) {
    Timer timer;
    timer.segment = segment;
    timers_.push_back(timer);
  }
  PushHandle(stack, segment, 0);
  if (call.described)
    call.what = segment != 0 ? "new timer: " + Hex4(segment) : "new timer: none left";
}

void Desqview::Free(Call& call, Stack& stack) {
  uint16_t segment, offset;
  PopHandle(stack, &segment, &offset);
  Timer* timer = FindTimer(segment, offset);
  if (timer != nullptr) {
    // The pointer is turned into an index for erase. Later timers move down one place, but their
    // handles hold, as the segment is stored in each timer.
    timers_.erase(timers_.begin() + (timer - timers_.data()));
    if (call.described) call.what = "free timer " + Hex4(segment);
  } else {
    if (call.described)
      call.what = "free " + HandleText(segment, offset) + ": not a timer, nothing freed";
  }
}

void Desqview::ReadTimer(Call& call, Stack& stack) {
  uint16_t segment, offset;
  PopHandle(stack, &segment, &offset);
  Timer* timer = FindTimer(segment, offset);
  if (timer == nullptr) {
    // Two words are pushed even on failure, so the program finds an answer of the usual size on
    // its stack.
    PushHandle(stack, 0, 0);
    if (call.described) call.what = "read " + HandleText(segment, offset) + ": not a timer";
    return;
  }
  // The trace names the duration set rather than the time measured, so that it is the same
  // on every run.
  bool running = timer->running;
  // The wait is real only with the realTime setting; otherwise the call answers at once, though
  // its text still says it waited.
  if (running && core_.settings().realTime) std::this_thread::sleep_until(timer->deadline);
  // A second read finds the timer stopped and does not wait again.
  timer->running = false;
  uint32_t value = HundredthsToday();
  // The high word goes first, leaving the low word on top: 372345 is 0005AE79h, pushed as 0005h
  // and then AE79h.
  PushHandle(stack, static_cast<uint16_t>(value >> 16), static_cast<uint16_t>(value));
  if (running) {
    call.Say("read timer %04x: waited until it ran out, %d.%02d s after it was set", segment,
             timer->hundredths / 100, timer->hundredths % 100);
  } else {
    call.Say("read timer %04x: not running, no wait", segment);
  }
}

void Desqview::AddToTimer(Call& call, Stack& stack) {
  uint16_t segment, offset;
  PopHandle(stack, &segment, &offset);
  // The declarations run left to right, so the low word comes off first. The pair is signed: FFFFh
  // and FFFFh make -1, which has run out already.
  uint16_t low = stack.Pop(), high = stack.Pop();
  int32_t hundredths = static_cast<int32_t>(static_cast<uint32_t>(high) << 16 | low);
  Timer* timer = FindTimer(segment, offset);
  if (timer == nullptr) {
    if (call.described) call.what = "add to " + HandleText(segment, offset) + ": not a timer";
    return;
  }
  // A duration of zero or less has run out at once.
  timer->running = true;
  timer->hundredths = hundredths > 0 ? hundredths : 0;
  // The deadline counts from now and replaces an earlier one: 250 hundredths end 2500 ms from now.
  // The product is taken in 64 bits because ten times a large 32-bit duration would overflow.
  timer->deadline = Clock::now() + std::chrono::milliseconds(
                                       hundredths > 0 ? static_cast<int64_t>(hundredths) * 10 : 0);
  call.Say("timer %04x runs out in %d hundredths", segment, hundredths);
}

void Desqview::NameMailbox(Call& call, Stack& stack) {
  uint16_t segment, offset;
  PopHandle(stack, &segment, &offset);
  // Below the handle lie the length and then the name's address, each with its low word on top.
  // All are popped before anything is checked, so the stack ends up the same whether or not the
  // mailbox exists.
  uint16_t lengthLow = stack.Pop(), lengthHigh = stack.Pop();
  uint16_t nameOffset = stack.Pop(), nameSegment = stack.Pop();
  uint32_t length = static_cast<uint32_t>(lengthHigh) << 16 | lengthLow;
  // Longer names are cut, not refused: a length of 300 reads 255 bytes.
  std::string name = core_.bus().ReadBytes(nameSegment, nameOffset, length > 255 ? 255 : length);
  call.Data(name);
  bool named = false;
  if (offset == 0) {
    WithDesktop(true, [&](Desktop& d) {
      if (Mailbox* m = d.FindMailbox(segment)) {
        // The name is set on the loaded copy, and WithDesktop saves it afterwards. If no mailbox
        // matches, the desktop is unchanged and Save leaves the file alone.
        m->name = name;
        named = true;
      }
    });
  }
  if (call.described)
    call.what = "set name of mailbox " + HandleText(segment, offset) + ": " +
                (named ? Shown(name) : "no such mailbox");
}

void Desqview::Stream(Call& call, Stack& stack) {
  Registers& r = call.regs;
  uint16_t segment = kOwnWindowSegment, offset = 0;
  bool own = r.bx == 0x0501;
  // Only BX=0500h passes a handle. Popping one for 0501h would take the length words for it and
  // shift every argument after it.
  if (!own) PopHandle(stack, &segment, &offset);
  uint16_t lengthLow = stack.Pop(), lengthHigh = stack.Pop();
  uint16_t dataOffset = stack.Pop(), dataSegment = stack.Pop();
  uint32_t length = static_cast<uint32_t>(lengthHigh) << 16 | lengthLow;
  std::string bytes =
      core_.bus().ReadBytes(dataSegment, dataOffset, length > 0xFFFF ? 0xFFFF : length);
  call.Data(bytes);
  std::string said;
  bool known = false;
  WithDesktop(true, [&](Desktop& d) {
    Window* target = offset == 0 ? d.FindWindow(segment) : nullptr;
    known = target != nullptr;
    // ApplyStreams is called even when no window matches, with a null target, because the trace
    // needs the text it returns.
    said = d.ApplyStreams(target, bytes);
  });
  std::string to = own ? "own window" : HandleText(segment, offset);
  if (call.described)
    call.what =
        "stream to " + to + (known ? "" : " (no such window, nothing changes)") + ": " + said;
}

}  // namespace sim

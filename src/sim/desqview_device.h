// The DESQview part of the simulated PC: int 15h (the BIOS wait, DESQview's direct services and
// its message calls) acting on the desktop that every run shares, with the run's own timers and
// critical regions.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/core.h"
#include "sim/desktop.h"
#include "sim/desktop_store.h"

namespace sim {

class Desqview {
 public:
  explicit Desqview(Core& core);

  // int 15h; message calls take their words from `stack` and leave results on it.
  void Service(Call& call, Stack& stack);
  // Records a tone the program played on the PC speaker with the desktop's sounds. Sounds, the
  // speaker's and those DESQview is asked for, reach the desktop with its next request that
  // reads or changes it, at the end of a critical region, or at the end of the run
  // (WriteSounds): a tune of a hundred notes costs one writing of the desktop, not a hundred.
  void AddSpeakerTone(unsigned hz, uint32_t milliseconds);
  void WriteSounds();
  // Gives up what the run holds on the shared desktop (an open critical region).
  void Release();

 private:
  using Clock = std::chrono::steady_clock;
  struct Timer {
    uint16_t segment = 0;
    bool running = false;
    int32_t hundredths = 0;  // the duration last set
    Clock::time_point deadline;
  };

  // Takes the desktop's lock (waiting for another run's critical region); false when it cannot
  // be had, and the run has then been stopped.
  bool Lock();
  // Each service is a small function, found by its code in a table: the direct services by
  // AX, the message calls by BX.
  void Direct(Call& call);
  void Message(Call& call, Stack& stack);
  struct DirectService {
    uint16_t ax;
    void (Desqview::*run)(Call& call);
  };
  struct MessageService {
    uint16_t bx;
    void (Desqview::*run)(Call& call, Stack& stack);
  };
  static const DirectService kDirectServices[];
  static const MessageService kMessageServices[];
  // The direct services: 1000h gives up the time slice; 1016h: whether ES:DI is a timer or a
  // window of the desktop; 1019h: a tone of BX Hz for CX ticks; 101Bh and 101Ch begin and end
  // a critical region, the desktop's lock held in between; 101Fh: an error window with the
  // text at ES:DI, answered with Esc; 102Ch starts a program from the 416-byte record at ES:DI;
  // 110Bh: the API level asked for, answered with the version; 110Eh finds the mailbox named by
  // the CX bytes at ES:DI; 1111h turns the own window's justification on or off.
  void Pause(Call& call);
  void IsObject(Call& call);
  void MakeSound(Call& call);
  void BeginCritical(Call& call);
  void EndCritical(Call& call);
  void ErrorWindow(Call& call);
  void StartApp(Call& call);
  void ApiLevel(Call& call);
  void FindMailbox(Call& call);
  void Justify(Call& call);
  // The message calls: 0001h and 0003h push the own window's and the own mailbox's handle;
  // 010Bh makes a timer; 0200h frees one; 0400h reads one, waiting for it to run out; 0A00h sets
  // it to run out in the hundredths pushed; 1100h names a mailbox; 0500h (to the window pushed)
  // and 0501h (to the own window) send a stream of commands.
  void OwnWindowHandle(Call& call, Stack& stack);
  void OwnMailboxHandle(Call& call, Stack& stack);
  void NewTimer(Call& call, Stack& stack);
  void Free(Call& call, Stack& stack);
  void ReadTimer(Call& call, Stack& stack);
  void AddToTimer(Call& call, Stack& stack);
  void NameMailbox(Call& call, Stack& stack);
  void Stream(Call& call, Stack& stack);
  // Runs `work` on the desktop with the lock held (already held inside a critical region),
  // writing it back when `change` is set. False when the desktop could not be read or written;
  // the run has then been stopped.
  bool WithDesktop(bool change, const std::function<void(Desktop&)>& work);
  Timer* FindTimer(uint16_t segment, uint16_t offset);

  Core& core_;
  DesktopStore store_;
  int critical_ = 0;  // depth of open critical regions
  std::vector<Timer> timers_;
  std::vector<Sound> sounds_;  // sounded, not yet on the desktop
};

}  // namespace sim

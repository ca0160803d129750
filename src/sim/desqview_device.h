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
  void Direct(Call& call);
  void Message(Call& call, Stack& stack);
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

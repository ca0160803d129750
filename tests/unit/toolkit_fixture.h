// The screen toolkit started on a fresh simulated PC, as the program's start-up does it.
#pragma once

#include <string>

#include "desqview/desqview.h"
#include "machine_fixture.h"
#include "pc/console.h"
#include "pc/exitchain.h"
#include "screen/screen.h"
#include "screen/windows.h"

namespace fixture {

// A fresh machine, the console and ScreenInit (with DESQview's shadow buffer when the options
// have DESQview), then WindowsInit; the exit chain starts empty.
inline void StartToolkit(Options options = Options().WithoutDesqview()) {
  Start(options);
  pc::SetExitHandler(nullptr);
  pc::ConsoleInit();
  korvel::DesqviewPresent = options.desqview;
  korvel::ScreenInit();
  korvel::WindowsInit();
}

// The toolkit's screen image.
inline uint16_t Segment() {
  return korvel::VideoBuffer.segment;
}

}  // namespace fixture

namespace fixture {
// A view of a test's text.
inline pc::TextView View(const std::string& text) {
  return pc::TextView(text.data(), static_cast<uint8_t>(text.size()));
}
}  // namespace fixture

#include <gtest/gtest.h>

namespace fixture {
// The tones since Start are `expected` (frequency within 2 Hz of the timer's rounding, delays
// exact).
inline void ExpectTones(const std::vector<std::pair<int, int>>& expected) {
  std::vector<std::pair<int, int>> tones = Tones();
  ASSERT_EQ(tones.size(), expected.size());
  for (size_t i = 0; i < tones.size(); ++i) {
    EXPECT_NEAR(tones[i].first, expected[i].first, 2) << "tone " << i;
    EXPECT_EQ(tones[i].second, expected[i].second) << "tone " << i;
  }
}
// Cue numbers as tone lists.
inline std::vector<std::pair<int, int>> Cue(int number) {
  switch (number) {
    case 1:
      return {{2250, 35}, {0, 1}};
    case 3:
      return {{2000, 80}, {0, 50}, {2000, 80}, {0, 50}, {2000, 80}, {0, 50}};
    default:
      return {{2500, 20}, {0, 7}, {2000, 20}, {0, 7}, {1500, 30}, {0, 1}};
  }
}
}  // namespace fixture

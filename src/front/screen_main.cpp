// korvel-screen: a PNG picture of the PC screen from a KORVEL_SCREEN snapshot file.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "front/files.h"
#include "front/font.h"
#include "front/picture.h"
#include "front/snapshot.h"

namespace {

constexpr const char* kUsage =
    "Usage: korvel-screen [--snapshot N] [--output FILE] [--font FILE] SNAPSHOTS\n"
    "Draws a PC screen from the file of snapshots that korvel writes (KORVEL_SCREEN) as a PNG\n"
    "image of 8 x 16 pixels per character.\n"
    "  --snapshot N   which snapshot: 1 is the first, -1 (the default) the last, -2 the one\n"
    "                 before it\n"
    "  --output FILE  the image to write (default screen.png)\n"
    "  --font FILE    the unifont .hex file to take the glyphs from\n"
    "                 (default /usr/share/unifont/unifont.hex)\n"
    "  --help         show this text\n";

// Status 1 is for a run that failed, 2 for a command line that cannot be used.
int Fail(const std::string& message) {
  std::cerr << "korvel-screen: " << message << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  long index = -1;
  std::string output = "screen.png", fontPath = front::Font::kUnifontPath, input;
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    // An option that needs a value but comes last matches no branch below and ends as unexpected.
    bool hasValue = i + 1 < argc;
    // Takes effect when reached: a wrong argument before it still ends with status 2.
    if (option == "--help") {
      std::cout << kUsage;
      return 0;
    } else if (option == "--snapshot" && hasValue &&
               front::ParseSnapshotIndex(argv[i + 1], &index)) {
      // The condition has already parsed the value, so only the step over it is left; --snapshot 0
      // fails there and is reported as unexpected.
      ++i;
    } else if ((option == "--output" || option == "-o") && hasValue) {
      output = argv[++i];
    } else if (option == "--font" && hasValue) {
      fontPath = argv[++i];
    } else if (option.rfind("-", 0) != 0 && input.empty()) {
      // A second file name finds input filled and is refused.
      input = option;
    } else {
      std::cerr << "korvel-screen: unexpected " << option << "\n" << kUsage;
      return 2;
    }
  }
  if (input.empty()) {
    std::cerr << kUsage;
    return 2;
  }

  std::string error;
  // Checked before anything is read, because writing the picture replaces the file at the output
  // path.
  if (!front::OutputIsNoInput("--output", output,
                              {{input, "the snapshot file"}, {fontPath, "the font"}}, &error)) {
    return Fail(error);
  }
  sim::ScreenView screen;
  if (!front::ReadSnapshot(input, index, &screen, &error)) return Fail(error);
  front::Font font;
  if (!font.Load(fontPath, &error)) return Fail(error);
  // The image is written last, so a bad snapshot or font leaves an earlier picture at that path
  // untouched.
  if (!front::WritePng(front::Render(screen, font), output, &error)) return Fail(error);
  return 0;
}

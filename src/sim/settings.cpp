// The machine's settings from the environment.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sim/desktop.h"
#include "sim/desktop_store.h"
#include "sim/keys.h"
#include "sim/machine.h"
#include "sim/text.h"

namespace sim {
namespace {

// The longest path accepted, without its closing zero; the buffer that getcwd fills has one byte
// more, so a path of exactly 4096 bytes still fits.
constexpr size_t kLongestCurrentDirectory = 4096;

// Returns null for an unset variable but a pointer to an empty string for one set to nothing, so
// KORVEL_MOUSE set to nothing is complained about rather than taken as unset.
const char* Get(const char* name) {
  const char* value = std::getenv(name);
  return value;
}

// Takes exactly four digits: "022A" gives 022Ah and "22A" is refused. On failure *value is left
// alone, so the caller's default stands.
bool ParseHexWord(const std::string& text, uint16_t* value) {
  uint32_t v;
  if (!ParseHex(text, 4, &v)) return false;
  *value = static_cast<uint16_t>(v);
  return true;
}

}  // namespace

// Starts from the defaults of Settings and lets each variable that is set replace its own part. A
// bad value does not end the reading, and the settings come back either way, so the caller has to
// look at error: empty means nothing was complained about.
Settings Settings::FromEnvironment(std::string* error) {
  Settings s;
  error->clear();
  // The first complaint goes back to the caller as it is; later ones would be lost there, so they
  // are printed. Printable is needed because messages quote the variables' values, which may hold
  // control codes.
  auto complain = [&](const std::string& message) {
    if (error->empty()) {
      *error = message;
      std::fprintf(stderr, "korvel: %s\n", Printable(message).c_str());
    }
  };

  s.desktopPath = DesktopPathFromEnvironment();
  std::string unusable;
  if (!DesktopFileUsable(s.desktopPath, &unusable)) complain(unusable);

  if (const char* dv = Get("KORVEL_DV")) {
    std::string text = dv;
    if (text == "absent") {
      s.dvPresent = false;
    } else if (!ParseHexWord(text, &s.dvVersion)) {
      complain(
          "KORVEL_DV must be \"absent\" or a version word of four hex digits (022A for "
          "2.42), not \"" +
          text + "\"");
    }
  }

  if (const char* tail = Get("KORVEL_TAIL")) {
    s.tailGiven = true;
    // The size test comes after the parse because it counts bytes, not digits: 254 digits are the
    // most that pass. tailGiven is already set, which keeps an empty tail apart from none given.
    if (!ParseHexBytes(tail, &s.tail) || s.tail.size() > 127) {
      complain(
          "KORVEL_TAIL must be the bytes of a command tail in hex, at most 127 of them, not \"" +
          std::string(tail) + "\"");
    }
  }

  if (const char* trace = Get("KORVEL_TRACE")) s.tracePath = trace;
  if (const char* screen = Get("KORVEL_SCREEN")) s.screenPath = screen;

  if (const char* keys = Get("KORVEL_KEYS")) {
    s.keysScripted = true;
    s.keys = keys;
    // The parsed steps are dropped: this run only finds mistakes early, and the settings keep the
    // script as text.
    std::vector<ScriptStep> parsed;
    std::string message;
    if (!ParseScript(s.keys, &parsed, &message)) complain(message);
  }

  if (const char* video = Get("KORVEL_VIDEO")) {
    std::string text = video;
    // The whole string is compared, so "03" is refused and the single digit can be turned into the
    // mode by subtraction.
    if (text == "0" || text == "1" || text == "2" || text == "3" || text == "7") {
      s.videoMode = static_cast<uint8_t>(text[0] - '0');
    } else {
      complain("KORVEL_VIDEO must be a text mode (0, 1, 2, 3 or 7), not \"" + text + "\"");
    }
  }

  if (const char* mouse = Get("KORVEL_MOUSE")) {
    std::string text = mouse;
    if (text == "absent") {
      s.mouse = MouseSetting::kAbsent;
    } else if (text == "present") {
      s.mouse = MouseSetting::kPresent;
    } else if (text == "broken") {
      s.mouse = MouseSetting::kBroken;
    } else {
      complain("KORVEL_MOUSE must be \"absent\", \"present\" or \"broken\", not \"" + text + "\"");
    }
  }

  if (const char* faults = Get("KORVEL_FAULT")) {
    // AH:N:WHAT, comma-separated: the service in hex, the call's number in decimal, and what
    // happens: a DOS error in hex, "critical" or "critical:CODE" (a critical error, CODE the
    // int 24h error code in hex, 00h write-protected by default), or "break" (Ctrl-Break seen).
    std::string text = faults;
    size_t start = 0;
    // With <= an empty last item is still looked at, so an empty variable or a trailing comma is
    // complained about. After the last item start is size + 1, which ends the loop.
    while (start <= text.size()) {
      size_t end = text.find(',', start);
      if (end == std::string::npos) end = text.size();
      std::string item = text.substr(start, end - start);
      // Without a colon first is npos, and npos + 1 wraps to 0; the second search then finds
      // nothing either, and the item is refused through its empty number.
      size_t first = item.find(':'), second = item.find(':', first + 1);
      uint32_t service = 0, error = 0;
      char* rest = nullptr;
      std::string number = first == std::string::npos || second == std::string::npos
                               ? ""
                               : item.substr(first + 1, second - first - 1);
      unsigned long call = number.empty() ? 0 : std::strtoul(number.c_str(), &rest, 10);
      std::string what = second == std::string::npos ? "" : item.substr(second + 1);
      DosFault fault;
      bool known = true;
      if (what == "break") {
        fault.kind = DosFault::kBreak;
      } else if (what == "critical") {
        fault.kind = DosFault::kCritical;
      } else if (what.rfind("critical:", 0) == 0) {
        fault.kind = DosFault::kCritical;
        known = ParseHex(what.substr(9), 2, &error) && error <= kLastCriticalError;
      } else {
        known = ParseHex(what, 2, &error);
      }
      // For "3D:2:05" the number is "2", service becomes 3Dh and error 5. The empty test has to
      // stand first: rest is still null when strtoul was not called.
      if (number.empty() || *rest != 0 || call == 0 || call > 0xFFFFFFFFul ||
          !ParseHex(item.substr(0, first), 2, &service) || !known || service == 0x4C) {
        complain(
            "KORVEL_FAULT must be AH:N:ERROR, AH:N:critical, AH:N:critical:CODE or AH:N:break "
            "(function, DOS error and critical error code 00-0C in two hex digits, N from 1; "
            "not 4C, the end), comma-separated, not \"" +
            text + "\"");
        // The first bad item ends the list; the faults read before it stay in the settings.
        break;
      }
      fault.service = static_cast<uint8_t>(service);
      fault.call = static_cast<uint32_t>(call);
      fault.error = static_cast<uint16_t>(error);
      s.faults.push_back(fault);
      start = end + 1;
    }
  }

  // Drive C is the current directory; without it there is no run.
  char here[kLongestCurrentDirectory + 1];
  // Drives are indexed from A, so C is 2. The loop further down can still replace this folder when
  // KORVEL_DRIVE_C names one.
  if (getcwd(here, sizeof here) != nullptr) {
    s.drives[2] = here;
  } else if (errno == ERANGE) {
    complain("the current directory is longer than " + std::to_string(kLongestCurrentDirectory) +
             " bytes; drive C needs a shorter one");
  } else {
    complain(std::string("the current directory cannot be read: ") + std::strerror(errno));
  }
  // The drives' variables in one pass over the environment, the first of each name counting,
  // as for getenv.
  constexpr char kDrivePrefix[] = "KORVEL_DRIVE_";
  constexpr size_t kDrivePrefixLength = sizeof kDrivePrefix - 1;
  const char* driveFolders[26] = {};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const char* e = *entry;
    if (std::strncmp(e, kDrivePrefix, kDrivePrefixLength) != 0) continue;
    char letter = e[kDrivePrefixLength];
    // One capital letter and then the equals sign, so KORVEL_DRIVE_DD is passed over. If the name
    // ends right after the prefix, letter is the closing zero and the next byte is not read.
    if (letter < 'A' || letter > 'Z' || e[kDrivePrefixLength + 1] != '=') continue;
    if (driveFolders[letter - 'A'] == nullptr)
      driveFolders[letter - 'A'] = e + kDrivePrefixLength + 2;
  }
  for (int i = 0; i < 26; ++i) {
    const char* folder = driveFolders[i];
    // An empty value counts as unset, which for C leaves the current directory in place.
    if (folder == nullptr || *folder == '\0') continue;
    std::string name = std::string(kDrivePrefix) + static_cast<char>('A' + i);
    struct stat info;
    if (stat(folder, &info) != 0 || !S_ISDIR(info.st_mode)) {
      complain(name + " names no folder: \"" + folder + "\"");
      continue;
    }
    s.drives[i] = folder;
  }
  // Trailing slashes go, so "/dos//" becomes "/dos". The size test keeps the root "/" whole and
  // back() away from an empty folder.
  for (std::string& folder : s.drives) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  }
  return s;
}

}  // namespace sim

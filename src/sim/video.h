// The video part of the simulated PC: the text screens' memory (B000h for monochrome, B800h for
// colour), the DESQview shadow buffer, the BIOS video services of int 10h over them, and the
// public view of what the screen shows, with the snapshots (KORVEL_SCREEN) taken from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/core.h"
#include "sim/screen.h"

namespace sim {

class Video {
 public:
  static constexpr uint16_t kMonoSegment = 0xB000;
  static constexpr uint16_t kColourSegment = 0xB800;
  static constexpr int kRows = ScreenView::kRows;
  static constexpr uint16_t kScreenBytes = 4000;

  // Attaches the video memory and the shadow buffer to the core's bus; opens the snapshot file
  // (stopping the run when it cannot be opened).
  explicit Video(Core& core);
  ~Video();
  Video(const Video&) = delete;
  Video& operator=(const Video&) = delete;

  // Sets the start-up mode and clears the screen.
  void Boot(uint8_t mode);
  // int 10h.
  void Service(Call& call);

  // The program wrote `size` bytes at `linear` itself (not through the BIOS): counted when they
  // fall in video memory or the shadow buffer.
  void ProgramWrote(uint32_t linear, int size);

  ScreenView View();
  // Appends the screen the program sees to the snapshot file, marked `when`, with the video
  // bytes the program wrote and the BIOS scroll calls it made since the snapshot before.
  void Snapshot(const std::string& when);
  // Tells the console when the screen differs from what it was last told.
  void NotifyIfChanged();
  void CloseSnapshots();

 private:
  // One int 10h call: its registers, their halves, and the cursor of page 0, which a service
  // may move (BiosTeletype, BiosWriteString) before it sets it.
  struct VideoCall {
    Call& call;
    Registers& r;
    uint8_t ah, al, bh, bl, ch, cl, dh, dl;
    int row, col;
  };
  // Each service a small function, found by AH in kServices.
  struct VideoService {
    uint8_t ah;
    void (Video::*run)(VideoCall& v);
  };
  static const VideoService kServices[];
  void BiosSetMode(VideoCall& v);
  void BiosCursorShape(VideoCall& v);
  void BiosSetCursor(VideoCall& v);
  void BiosGetCursor(VideoCall& v);
  void BiosScroll(VideoCall& v);
  void BiosReadCell(VideoCall& v);
  void BiosWriteCells(VideoCall& v);
  void BiosWriteCharacters(VideoCall& v);
  void BiosLightPen(VideoCall& v);
  void BiosActivePage(VideoCall& v);
  void BiosPalette(VideoCall& v);
  void BiosWritePixel(VideoCall& v);
  void BiosReadPixel(VideoCall& v);
  void BiosTeletype(VideoCall& v);
  void BiosGetMode(VideoCall& v);
  void BiosWriteString(VideoCall& v);
  void DvShadowBuffer(VideoCall& v);
  void DvUpdateShadow(VideoCall& v);
  uint8_t Columns();
  uint8_t Mode();
  void SetMode(uint8_t mode, bool clear);
  // The first of the 4000 bytes of the screen at `segment`: a text screen or the shadow buffer,
  // the video part's own memory.
  uint8_t* ScreenBytes(uint16_t segment);
  uint8_t CharAt(int row, int col);
  uint8_t AttrAt(int row, int col);
  // Writes a cell when it is on the screen.
  void Cell(int row, int col, uint8_t character, uint8_t attribute);
  // Moves the rectangle's rows `lines` up (or down), blanking the rows that come free in
  // `attribute`; 0 lines, or more than its height, blanks it all.
  void Scroll(int top, int left, int bottom, int right, int lines, uint8_t attribute, bool up);
  void CursorOf(int* row, int* col);
  void SetCursor(int row, int col);
  // Moves the cursor on by one cell or acts on a control character, as the teletype does.
  void Teletype(uint8_t character, int* row, int* col, bool useAttribute, uint8_t attribute);

  Core& core_;
  Bus& bus_;
  ZeroedBytes text_;    // B0000h-BFFFFh
  ZeroedBytes shadow_;  // the shadow buffer's 4 KiB
  // The segment the BIOS services write to and the screen shows: the text screen of the mode,
  // or the shadow buffer once the program has asked for it.
  uint16_t screenSegment_ = kColourSegment;
  bool shadowActive_ = false;
  int snapshotFd_ = -1;
  long videoBytes_ = 0;
  long scrolls_ = 0;
  std::optional<ScreenView> lastTold_;  // none until the console is first told
};

}  // namespace sim

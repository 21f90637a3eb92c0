#include "terminalview.h"

#include <algorithm>
#include <cstdint>
#include <thread>

#include "platform/files/escapecontrols.h"
#include "texts.h"

namespace {

constexpr int barwidth = 40;

// The lines that tell the run's course rather than a problem; --quiet leaves them out.
bool courseline(std::string_view line) {
  return line == res::processinglistline || line == res::copyingline || line == res::copyingfinishedline;
}

}  // namespace

terminalview::terminalview(bool quiet, bool showbar, bool lineswithbar)
    : quiet_(quiet), showbar_(showbar && !quiet), lineswithbar_(lineswithbar) {}

void terminalview::clearlines() {
  // Lines already printed stay: a run starts with none of its own.
}

void terminalview::addline(std::string_view line) {
  if (quiet_ && courseline(line)) return;
  const bool redraw = barshown_ && lineswithbar_;
  if (redraw) erasebar();
  std::string text = escapecontrols(line);
  text += '\n';
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) outputgood_ = false;
  if (redraw) {
    std::fflush(stdout);
    drawbar();
  }
}

void terminalview::setprogressrange(int low, int high) {
  low_ = low;
  high_ = high;
}

void terminalview::setprogress(int position) {
  position_ = position;
  if (showbar_) drawbar();
}

void terminalview::starttimer(int periodms) {
  timerrunning_ = true;
  period_ = std::chrono::milliseconds(std::max(0, periodms));
  nexttick_ = std::chrono::steady_clock::now() + period_;
}

void terminalview::stoptimer() { timerrunning_ = false; }

void terminalview::waitfortick() {
  if (period_.count() == 0) return;
  const auto now = std::chrono::steady_clock::now();
  if (nexttick_ > now) {
    std::this_thread::sleep_until(nexttick_);
    nexttick_ += period_;
  } else {
    nexttick_ = now + period_;
  }
}

void terminalview::finish() {
  // Beside lines on the same terminal the bar goes; alone there it stays, ended by a newline.
  if (barshown_ && lineswithbar_) erasebar();
  if (barshown_ && !lineswithbar_) std::fputc('\n', stderr);
  barshown_ = false;
  std::fflush(stdout);
  if (std::ferror(stdout)) outputgood_ = false;
}

void terminalview::drawbar() {
  const std::int64_t span = std::max(1, high_ - low_);
  const int percent = static_cast<int>(std::clamp<std::int64_t>((std::int64_t{position_} - low_) * 100 / span, 0, 100));
  const int filled = percent * barwidth / 100;
  std::string bar = "\r[";
  bar.append(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(barwidth - filled), '-');
  bar += "] ";
  std::string number = std::to_string(percent);
  bar.append(3 - std::min<std::size_t>(3, number.size()), ' ');
  bar += number;
  bar += '%';
  std::fwrite(bar.data(), 1, bar.size(), stderr);
  std::fflush(stderr);
  barshown_ = true;
}

void terminalview::erasebar() {
  std::string blank = "\r";
  blank.append(barwidth + 7, ' ');
  blank += '\r';
  std::fwrite(blank.data(), 1, blank.size(), stderr);
  std::fflush(stderr);
  barshown_ = false;
}

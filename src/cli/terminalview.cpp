// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/terminalview.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "platform/files/escapecontrols.h"
#include "platform/posix/terminal.h"
#include "texts.h"

namespace {

// The progress line is drawn at most this often: more would cost the copy time and flicker.
constexpr auto drawinterval = std::chrono::milliseconds(100);
// The width the status asked for by SIGUSR1 is laid out in: it is no terminal's line.
constexpr int statuscolumns = 4096;

// The lines that tell the run's course rather than a problem; --quiet leaves them out.
bool courseline(std::string_view line) {
  return line == res::processinglistline || line == res::copyingline || line == res::copyingfinishedline ||
         line == res::retryingfinishedline || line.starts_with(res::retryingpass) ||
         line.starts_with(res::continuingfrommap);
}

std::string_view lastname(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

terminalview::terminalview(bool quiet, bool showbar, bool lineswithbar)
    : quiet_(quiet), showbar_(showbar && !quiet), lineswithbar_(lineswithbar) {
  // As ls does, COLUMNS gives the width where the terminal does not tell it.
  if (const char* columns = std::getenv("COLUMNS")) {
    const std::string_view text(columns);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc() && end == text.data() + text.size() && value > 0) fallbackcolumns_ = value;
  }
}

void terminalview::follow(std::function<copyprogress()> snapshot) { snapshot_ = std::move(snapshot); }

void terminalview::clearlines() {
  // Lines already printed stay: a run starts with none of its own.
}

void terminalview::addline(std::string_view line) {
  if (report_ != nullptr) report_->line(line);
  if (quiet_ && courseline(line)) return;
  // The progress line comes back with the next refresh that is due.
  if (barshown_ && lineswithbar_) erasebar();
  std::string text = escapecontrols(line);
  text += '\n';
  // Each line goes out at once: a report in a file keeps every line written before a kill, and a
  // line shares the terminal with the progress line in its order.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    outputgood_ = false;
  }
}

void terminalview::setprogressrange(int low, int high) {
  low_ = low;
  high_ = high;
}

void terminalview::setprogress(int position) {
  position_ = position;
  if (!showbar_ && !keepfigures_) return;
  const clock::time_point now = clock::now();
  // Captured at every call, however seldom drawn: the run's last call comes just before its
  // counters are reset.
  capture(now);
  if (showbar_ && due(now)) draw(now);
}

runsummary terminalview::summary(bool stopped) const {
  runsummary s;
  s.files = figures_.filesdone;
  s.bytes = figures_.bytesdone;
  s.filledbytes = figures_.filledbytes;
  s.seconds = std::chrono::duration<double>(clock::now() - made_).count();
  s.stopped = stopped;
  return s;
}

void terminalview::starttimer(int periodms) {
  timer_running_ = true;
  period_ = std::chrono::milliseconds(std::max(0, periodms));
  nexttick_ = clock::now() + period_;
  // The copy begins: the rate counts from here, not from the planning before.
  copystart_ = clock::now();
  meter_.clear();
  meter_.add(0.0, snapshot_ ? snapshot_().bytesdone : 0);
}

void terminalview::stoptimer() { timer_running_ = false; }

void terminalview::planningfound(std::int64_t files, std::int64_t bytes) {
  if (!showbar_ || timer_running_) return;
  const clock::time_point now = clock::now();
  if (!due(now)) return;
  figures_ = progressfigures{};
  figures_.filestotal = files;
  figures_.totalbytes = bytes;
  figuresdrawn_ = false;
  draw(now);
}

void terminalview::waitfortick() {
  if (period_.count() == 0) return;
  const auto now = clock::now();
  if (nexttick_ > now) {
    std::this_thread::sleep_until(nexttick_);
    nexttick_ += period_;
  } else {
    nexttick_ = now + period_;
  }
}

void terminalview::refresh() {
  if (!showbar_ || !snapshot_ || snapshot_().finished) return;
  const clock::time_point now = clock::now();
  if (!due(now)) return;
  capture(now);
  draw(now);
}

void terminalview::printstatus() {
  // A finished run's counters are reset: its last figures stand.
  if (!snapshot_ || !snapshot_().finished) capture(clock::now());
  if (barshown_) erasebar();
  // Wide enough that nothing is left out and the name is whole; the progress line comes back with
  // the next refresh that is due.
  std::string text = progressline(figures_, statuscolumns);
  text += '\n';
  if (lineswithbar_) std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void terminalview::finish() {
  const clock::time_point now = clock::now();
  // A run stopped part way shows where it stopped.
  if ((showbar_ || keepfigures_) && snapshot_ && !snapshot_().finished) capture(now);
  if (lineswithbar_) {
    // Beside lines on the same terminal the progress line goes.
    if (barshown_) erasebar();
  } else if (showbar_) {
    // Alone there it stays with the last figures, ended by a newline.
    if (!figuresdrawn_ || !barshown_) draw(now);
    std::fputc('\n', stderr);
    barshown_ = false;
  }
  std::fflush(stdout);
  if (std::ferror(stdout)) outputgood_ = false;
}

void terminalview::capture(clock::time_point now) {
  const std::int64_t span = std::max(1, high_ - low_);
  figures_.percent = static_cast<int>(std::clamp<std::int64_t>((std::int64_t{position_} - low_) * 100 / span, 0, 100));
  figuresdrawn_ = false;
  // Until planning ends, the run's counters are not yet those of this run.
  if (!snapshot_ || !timer_running_) return;
  const copyprogress s = snapshot_();
  figures_.bytesdone = s.bytesdone;
  figures_.totalbytes = s.totalbytes;
  figures_.filestotal = s.filestotal;
  figures_.filesdone = s.filesdone;
  figures_.filledbytes = s.filledbytes;
  figures_.filename = std::string(lastname(s.currentfile));

  meter_.add(std::chrono::duration<double>(now - copystart_).count(), s.bytesdone);
  figures_.rate = meter_.rate();
  const std::int64_t left = s.totalbytes - s.bytesdone;
  if (left <= 0)
    figures_.secondsleft = 0;
  else if (figures_.rate > 0)
    figures_.secondsleft = (left + figures_.rate - 1) / figures_.rate;
  else
    figures_.secondsleft = -1;
}

bool terminalview::due(clock::time_point now) const { return !drawnonce_ || now - lastdraw_ >= drawinterval; }

void terminalview::draw(clock::time_point now) {
  int columns = platform::terminalcolumns(platform::standardstream::error);
  if (columns <= 0) columns = fallbackcolumns_;
  const std::string line = progressline(figures_, columns);
  const std::size_t shown = displaycolumns(line);
  std::string text = "\r" + line;
  // What is left of a longer line before is blanked, and the cursor comes back to the end.
  if (barshown_ && shown < barcolumns_) {
    text.append(barcolumns_ - shown, ' ');
    text.append(barcolumns_ - shown, '\b');
  }
  // The lines written so far come first where they share the terminal.
  if (lineswithbar_) std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  barshown_ = true;
  barcolumns_ = shown;
  lastdraw_ = now;
  drawnonce_ = true;
  figuresdrawn_ = true;
}

void terminalview::erasebar() {
  std::string blank = "\r";
  blank.append(barcolumns_, ' ');
  blank += '\r';
  std::fwrite(blank.data(), 1, blank.size(), stderr);
  std::fflush(stderr);
  barshown_ = false;
}

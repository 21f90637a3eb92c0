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
constexpr auto draw_interval = std::chrono::milliseconds(100);
// The width the status asked for by SIGUSR1 is laid out in: it is no terminal's line.
constexpr int status_columns = 4096;

// The lines that tell the run's course rather than a problem; --quiet leaves them out.
bool course_line(std::string_view line) {
  return line == res::processing_list_line || line == res::copying_line || line == res::copying_finished_line ||
         line == res::retrying_finished_line || line.starts_with(res::retrying_pass) ||
         line.starts_with(res::continuing_from_map) || line.starts_with(res::maps_on_medium) ||
         (line.starts_with(res::the_file) &&
          (line.ends_with(res::every_byte_read_now) || line.ends_with(res::bytes_recovered)));
}

std::string_view last_name(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

terminal_view::terminal_view(bool quiet, bool show_bar, bool lines_with_bar)
    : quiet_(quiet), show_bar_(show_bar && !quiet), lines_with_bar_(lines_with_bar) {
  // As ls does, COLUMNS gives the width where the terminal does not tell it.
  if (const char* columns = std::getenv("COLUMNS")) {
    const std::string_view text(columns);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc() && end == text.data() + text.size() && value > 0) fallback_columns_ = value;
  }
}

void terminal_view::follow(std::function<copy_progress()> snapshot) { snapshot_ = std::move(snapshot); }

void terminal_view::clear_lines() {
  // Lines already printed stay: a run starts with none of its own.
}

void terminal_view::add_line(std::string_view line) {
  if (report_ != nullptr) report_->line(line);
  if (quiet_ && course_line(line)) return;
  // The progress line comes back with the next refresh that is due.
  if (bar_shown_ && lines_with_bar_) erase_bar();
  std::string text = escape_controls(line);
  text += '\n';
  // Each line goes out at once: a report in a file keeps every line written before a kill, and a
  // line shares the terminal with the progress line in its order.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    output_good_ = false;
  }
}

void terminal_view::set_progress_range(int low, int high) {
  low_ = low;
  high_ = high;
}

void terminal_view::set_progress(int position) {
  position_ = position;
  if (!show_bar_ && !keep_figures_) return;
  const clock::time_point now = clock::now();
  // Captured at every call, however seldom drawn: the run's last call comes just before its
  // counters are reset.
  capture(now);
  if (show_bar_ && due(now)) draw(now);
}

run_summary terminal_view::summary(bool stopped) const {
  run_summary s;
  // Files copied: a job refused or ended by its line is none.
  s.files = std::max<std::int64_t>(0, figures_.files_done - jobs_not_copied_);
  // The bytes that came from the medium and the filler the copies hold as the run ends, the
  // lines added after the last tick (the end of a retry a signal stopped) included.
  if (snapshot_) {
    const copy_progress now = snapshot_();
    s.bytes = now.bytes_read;
    s.filled_bytes = now.filled_bytes;
    s.complete = now.outcome.complete_already;
  } else {
    s.filled_bytes = figures_.filled_bytes;
  }
  s.seconds = std::chrono::duration<double>(clock::now() - made_).count();
  s.stopped = stopped;
  return s;
}

void terminal_view::start_timer(int period_ms) {
  timer_running_ = true;
  period_ = std::chrono::milliseconds(std::max(0, period_ms));
  next_tick_ = clock::now() + period_;
  // The copy begins: the rate counts from here, not from the planning before.
  copy_start_ = clock::now();
  meter_.clear();
  meter_.add(0.0, snapshot_ ? snapshot_().bytesdone : 0);
}

void terminal_view::stop_timer() { timer_running_ = false; }

void terminal_view::planning_found(std::int64_t files, std::int64_t bytes) {
  if (!show_bar_ || timer_running_) return;
  const clock::time_point now = clock::now();
  if (!due(now)) return;
  figures_ = progress_figures{};
  figures_.files_total = files;
  figures_.totalbytes = bytes;
  figures_drawn_ = false;
  draw(now);
}

void terminal_view::wait_for_tick() {
  if (period_.count() == 0) return;
  const auto now = clock::now();
  if (next_tick_ > now) {
    std::this_thread::sleep_until(next_tick_);
    next_tick_ += period_;
  } else {
    next_tick_ = now + period_;
  }
}

void terminal_view::refresh() {
  if (!show_bar_ || !snapshot_ || snapshot_().finished) return;
  const clock::time_point now = clock::now();
  if (!due(now)) return;
  capture(now);
  draw(now);
}

void terminal_view::print_status() {
  // A finished run's counters are reset: its last figures stand.
  if (!snapshot_ || !snapshot_().finished) capture(clock::now());
  if (bar_shown_) erase_bar();
  // Wide enough that nothing is left out and the name is whole; the progress line comes back with
  // the next refresh that is due.
  std::string text = progress_line(figures_, status_columns);
  text += '\n';
  if (lines_with_bar_) std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void terminal_view::finish() {
  const clock::time_point now = clock::now();
  // A run stopped part way shows where it stopped.
  if ((show_bar_ || keep_figures_) && snapshot_ && !snapshot_().finished) capture(now);
  if (lines_with_bar_) {
    // Beside lines on the same terminal the progress line goes.
    if (bar_shown_) erase_bar();
  } else if (show_bar_) {
    // Alone there it stays with the last figures, ended by a newline.
    if (!figures_drawn_ || !bar_shown_) draw(now);
    std::fputc('\n', stderr);
    bar_shown_ = false;
  }
  std::fflush(stdout);
  if (std::ferror(stdout)) output_good_ = false;
}

void terminal_view::capture(clock::time_point now) {
  const std::int64_t span = std::max(1, high_ - low_);
  figures_.percent = static_cast<int>(std::clamp<std::int64_t>((std::int64_t{position_} - low_) * 100 / span, 0, 100));
  figures_drawn_ = false;
  // Until planning ends, the run's counters are not yet those of this run.
  if (!snapshot_ || !timer_running_) return;
  const copy_progress s = snapshot_();
  figures_.bytesdone = s.bytesdone;
  figures_.totalbytes = s.totalbytes;
  figures_.files_total = s.files_total;
  figures_.files_done = s.files_done;
  jobs_not_copied_ = s.outcome.jobs_not_copied;
  figures_.filled_bytes = s.filled_bytes;
  figures_.filename = std::string(last_name(s.current_file));

  meter_.add(std::chrono::duration<double>(now - copy_start_).count(), s.bytesdone);
  figures_.rate = meter_.rate();
  const std::int64_t left = s.totalbytes - s.bytesdone;
  if (left <= 0)
    figures_.seconds_left = 0;
  else if (figures_.rate > 0)
    figures_.seconds_left = (left + figures_.rate - 1) / figures_.rate;
  else
    figures_.seconds_left = -1;
}

bool terminal_view::due(clock::time_point now) const { return !drawn_once_ || now - last_draw_ >= draw_interval; }

void terminal_view::draw(clock::time_point now) {
  int columns = platform::terminal_columns(platform::standard_stream::error);
  if (columns <= 0) columns = fallback_columns_;
  const std::string line = progress_line(figures_, columns);
  const std::size_t shown = display_columns(line);
  std::string text = "\r" + line;
  // What is left of a longer line before is blanked, and the cursor comes back to the end.
  if (bar_shown_ && shown < bar_columns_) {
    text.append(bar_columns_ - shown, ' ');
    text.append(bar_columns_ - shown, '\b');
  }
  // The lines written so far come first where they share the terminal.
  if (lines_with_bar_) std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  bar_shown_ = true;
  bar_columns_ = shown;
  last_draw_ = now;
  drawn_once_ = true;
  figures_drawn_ = true;
}

void terminal_view::erase_bar() {
  std::string blank = "\r";
  blank.append(bar_columns_, ' ');
  blank += '\r';
  std::fwrite(blank.data(), 1, blank.size(), stderr);
  std::fflush(stderr);
  bar_shown_ = false;
}

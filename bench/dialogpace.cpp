// SPDX-License-Identifier: GPL-3.0-or-later
// The copy dialog's pace: timer ticks delivered per second on the real Qt toolkit, against
// 1000 / period, for the periods of the Priority time menu and the fastest setting.
//
//   dialogpace [SECONDS]      (runs with whatever QT_QPA_PLATFORM says; offscreen works)
#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>

#include "platform/qt/qttoolkit.h"
#include "platform/toolkit/cdialog.h"
#include "platform/toolkit/toolkit.h"
#include "resourceids.h"

namespace {

// A dialog on the copy dialog's template that only counts its ticks: the toolkit's timer alone.
class tick_counter : public CDialog {
 public:
  tick_counter(int period_ms, double seconds) : CDialog(res::copy_dialog), period_(period_ms), seconds_(seconds) {}
  long ticks = 0;
  double elapsed = 0;

 protected:
  const message_map& get_message_map() const override {
    static const message_map map = {
        on_event(message_kind::show, &tick_counter::on_show),
        on_timer(&tick_counter::on_tick),
    };
    return map;
  }

 private:
  void on_show() {
    clock_.start();
    window()->set_timer(1, period_);
  }
  void on_tick(int) {
    ++ticks;
    elapsed = clock_.nsecsElapsed() / 1e9;
    if (elapsed >= seconds_) {
      window()->kill_timer(1);
      end_dialog(res::id_ok);
    }
  }

  int period_;
  double seconds_;
  QElapsedTimer clock_;
};

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  if (seconds <= 0) seconds = 3.0;
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  qt_toolkit kit;
  platform::use_toolkit use(kit);
  std::printf("copy dialog pace over %.1f s per period (ticks per second):\n", seconds);
  for (int period : {1, 5, 10}) {
    tick_counter counter(period, seconds);
    counter.do_modal();
    double rate = counter.ticks / counter.elapsed;
    double target = 1000.0 / period;
    std::printf("  %2d ms   %8.1f of %6.1f   %.3f of the setting (goal >= 0.95)\n", period, rate, target,
                rate / target);
  }
  return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The copy dialog's latency while the medium makes it wait, on the real Qt toolkit: a key pressed
// in "Current action:" until the list repaints, and Escape until the dialog is gone. The events come
// from another thread, as a user's would, at moments when a read is in flight.
//
//   windowlatency reads SOURCE DESTINATION [ROUNDS]     SOURCE: a file whose every read fails slowly
//   windowlatency planning SOURCE DESTINATION [ROUNDS]  SOURCE: a directory with a large tree
//
// reads: ROUNDS keys in one copy, then ROUNDS openings each closed by Escape during a read.
// planning: ROUNDS openings: the time until "processing list..." shows, and Escape 0.3 s after the
// opening, while planning runs.
//   windowlatency copy SOURCE DESTINATION [normal|safe]  one whole run, nothing pressed: to compare
//                                                       the reads of a medium's log between builds
// Prints each series' median and range in milliseconds.
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/ccopydialog.h"
#include "platform/posix/posixplatform.h"
#include "platform/qt/qttoolkit.h"
#include "platform/toolkit/toolkit.h"
#include "resourceids.h"
#include "texts.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Records when the watched widgets paint and hide, for the thread that sent the events.
class watcher : public QObject {
 public:
  bool eventFilter(QObject* object, QEvent* event) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (event->type() == QEvent::Paint && object == list_viewport) {
      last_paint = clock_type::now();
      if (!shown && list && list->count() > 0) {
        shown = true;
        first_shown = last_paint;
      }
    }
    if (event->type() == QEvent::Hide && object == dialog) hidden = clock_type::now();
    changed.notify_all();
    return false;
  }
  std::mutex mutex;
  std::condition_variable changed;
  QObject* list_viewport = nullptr;
  QListWidget* list = nullptr;
  QObject* dialog = nullptr;
  clock_type::time_point last_paint{}, hidden{}, first_shown{};
  bool shown = false;  // a paint of the list with a line in it
};

double ms(clock_type::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void summary(const char* what, std::vector<double> values) {
  if (values.empty()) return;
  std::sort(values.begin(), values.end());
  std::printf("  %-44s median %7.1f ms, range %7.1f to %7.1f ms (%zu)\n", what, values[values.size() / 2],
              values.front(), values.back(), values.size());
}

struct bench {
  explicit bench(qt_toolkit& kit) : kit(kit) {}
  qt_toolkit& kit;
  copysettings settings;
  sourcelist sources;
  std::string destination;
  joblist jobs;
  copystate state;
  ccopydialog dialog{engine_context{settings, sources, destination, jobs, state, platform::posix_filesystem()}};

  // Opens the dialog; inside its run, once it shows, step runs on a thread of its own with the
  // watcher in place.
  void open(const std::function<void(watcher&)>& step) {
    watcher w;
    std::thread helper;
    QTimer::singleShot(0, [&] {
      QDialog* d = kit.active_dialog();
      auto* list = static_cast<QListWidget*>(qt_toolkit::control(d, res::action_listbox));
      w.dialog = d;
      w.list = list;
      w.list_viewport = list->viewport();
      d->installEventFilter(&w);
      list->viewport()->installEventFilter(&w);
      list->setFocus();
      helper = std::thread([&] { step(w); });
    });
    // A run the step did not end ends here instead of hanging the bench.
    QTimer::singleShot(120000, [&] {
      if (QDialog* d = kit.active_dialog()) d->reject();
    });
    dialog.do_modal();
    dialog.wait_idle();
    if (helper.joinable()) helper.join();
  }
};

void post(QObject* to, int key) {
  QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
  QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
}

// The time from now until the watcher sees a paint after now (or the dialog hidden, for escape).
double waitfor(watcher& w, bool escape, const std::function<void()>& send) {
  std::unique_lock<std::mutex> lock(w.mutex);
  const auto sent = clock_type::now();
  lock.unlock();
  send();
  lock.lock();
  w.changed.wait_for(lock, std::chrono::seconds(60), [&] { return escape ? w.hidden > sent : w.last_paint > sent; });
  return ms((escape ? w.hidden : w.last_paint) - sent);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: windowlatency reads|planning|copy SOURCE DESTINATION [ROUNDS]\n");
    return 2;
  }
  const std::string mode = argv[1];
  const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 9;
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  qt_toolkit kit;
  platform::use_toolkit use(kit);
  bench b(kit);
  b.destination = std::string(argv[3]) + "/";
  const std::string source = argv[2];
  std::vector<double> keys, escapes, shows;

  if (mode == "copy") {
    b.sources.append(source + "/", std::string(res::directorytype), "copy");
    b.settings.safemode = argc > 4 && std::string(argv[4]) == "normal" ? 0 : 1;
    b.settings.buffersize = b.settings.safemode ? 16384 : 65536;
    b.settings.tickperiod = 1;
    b.open([&](watcher& w) {
      for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        bool done = false;
        QMetaObject::invokeMethod(
            w.list,
            [&] { done = w.list->count() > 0 && w.list->item(w.list->count() - 1)->text() == "copying finished."; },
            Qt::BlockingQueuedConnection);
        if (done) break;
      }
      post(w.dialog, Qt::Key_Escape);
    });
    return 0;
  }
  if (mode == "reads") {
    b.sources.append(source, std::string(res::filetype), "failing.bin");
    b.settings.safemode = 0;
    b.settings.buffersize = 1048576;
    b.settings.tickperiod = 5;
    b.open([&](watcher& w) {
      // The list's first key only makes its first row current: every measured key moves it.
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      post(w.list, Qt::Key_Home);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      for (int i = 0; i < rounds; ++i) {
        keys.push_back(waitfor(w, false, [&] { post(w.list, i % 2 ? Qt::Key_Home : Qt::Key_End); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(500 + 97 * i));
      }
      post(w.dialog, Qt::Key_Escape);
    });
    for (int i = 0; i < rounds; ++i) {
      b.open([&](watcher& w) {
        std::this_thread::sleep_for(std::chrono::milliseconds(800 + 61 * i));
        escapes.push_back(waitfor(w, true, [&] { post(w.dialog, Qt::Key_Escape); }));
      });
    }
    std::printf("the copy dialog during failed reads (%s):\n", source.c_str());
    summary("key in \"Current action:\" to its repaint", keys);
    summary("Escape to the dialog gone", escapes);
  } else {
    b.sources.append(source + "/", std::string(res::directorytype), "tree");
    for (int i = 0; i < rounds; ++i) {
      const auto opened = clock_type::now();
      b.open([&](watcher& w) {
        std::this_thread::sleep_until(opened + std::chrono::milliseconds(300 + 37 * i));
        escapes.push_back(waitfor(w, true, [&] { post(w.dialog, Qt::Key_Escape); }));
        std::lock_guard<std::mutex> lock(w.mutex);
        if (w.shown) shows.push_back(ms(w.first_shown - opened));
      });
    }
    std::printf("the copy dialog planning a large tree (%s):\n", source.c_str());
    summary("open to \"processing list...\" shown", shows);
    summary("Escape to the dialog gone", escapes);
  }
  return 0;
}

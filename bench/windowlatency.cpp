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
//   windowlatency again SOURCE DESTINATION [SHOTS]  SOURCE: a file with a range that fails slowly
// again: the whole window (its rescue map too, in XDG_STATE_HOME): Copy in normal mode, Escape while
// a failed read is in flight, Copy at once; the main window's answer to a key and to Ctrl+C then,
// the new dialog's appearance, and the time until it copies and finishes; screenshots into SHOTS.
// Prints each series' median and range in milliseconds.
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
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
#include "app/cmainapp.h"
#include "dialogtemplates.h"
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

// Runs fn on the window's thread and returns once it has: as long as that thread is busy, this waits.
template <class F>
void on_window(F fn) {
  QMetaObject::invokeMethod(qApp, fn, Qt::BlockingQueuedConnection);
}

// Whether window d shows the dialog of this template (by its caption).
bool is(const QDialog* d, int template_id) {
  const std::string_view caption = res::find_dialog(template_id).caption;
  return d->windowTitle() == QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size()));
}

// The lines of the copy dialog when it is the active window, else nothing; on the window's thread.
std::vector<std::string> copy_lines(qt_toolkit& kit) {
  std::vector<std::string> out;
  QDialog* d = kit.active_dialog();
  if (!d || !is(d, res::copy_dialog)) return out;
  auto* list = static_cast<QListWidget*>(qt_toolkit::control(d, res::action_listbox));
  for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
  return out;
}

// Polls the window's thread every 5 ms until seen() holds or 300 s have passed; true when it held.
bool wait_until(const std::function<bool()>& seen) {
  const auto given_up = clock_type::now() + std::chrono::seconds(300);
  while (clock_type::now() < given_up) {
    bool held = false;
    on_window([&] { held = seen(); });
    if (held) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

void screenshot(const std::string& folder, const std::string& name) {
  if (folder.empty()) return;
  on_window([&] {
    QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(folder + "/" + name + ".png"));
  });
}

// Records when the main window's list is handed a key.
class list_watcher : public QObject {
 public:
  bool eventFilter(QObject* object, QEvent* event) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (event->type() == QEvent::KeyPress && object == list) keyed = clock_type::now();
    return false;
  }
  std::mutex mutex;
  QObject* list = nullptr;
  clock_type::time_point keyed{};
};

int again(qt_toolkit& kit, char* program, const std::string& source, const std::string& destination,
          const std::string& shots) {
  list_watcher w;
  double key_ms = -1, copy_ms = -1, shown_ms = -1, wait_key_ms = -1, planned_ms = -1, finished_ms = -1;
  std::vector<std::string> last;
  bool ok = true;
  std::thread helper([&] {
    QDialog* main = nullptr;
    // The registration dialog of a first start is closed; the main window has the Copy button.
    ok = wait_until([&] {
      QDialog* d = kit.active_dialog();
      if (d && !is(d, res::main_dialog)) d->reject();
      if (d && is(d, res::main_dialog)) main = d;
      return main != nullptr;
    });
    if (!ok) return;
    QWidget* main_copy_button = nullptr;
    on_window([&] {
      static_cast<QLineEdit*>(qt_toolkit::control(main, res::destination_edit))
          ->setText(QString::fromStdString(destination));
      static_cast<QCheckBox*>(qt_toolkit::control(main, res::safemode_check))->setChecked(false);
      auto* list = static_cast<QListWidget*>(qt_toolkit::control(main, res::source_listbox));
      list->setCurrentRow(0);
      w.list = list;
      list->installEventFilter(&w);
      main_copy_button = qt_toolkit::control(main, res::copy_button);
    });
    QMetaObject::invokeMethod(static_cast<QPushButton*>(main_copy_button), &QPushButton::click, Qt::QueuedConnection);
    ok = wait_until([&] {
      const std::vector<std::string> lines = copy_lines(kit);
      return !lines.empty() && lines.back() == res::copying_line;
    });
    if (!ok) return;
    // The first slice reads at once; the next one meets the failing range and waits for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    screenshot(shots, "1-reading");
    on_window([&] { kit.active_dialog()->reject(); });
    // Back in the main window while the read is still in flight: a key, Ctrl+C, then Copy.
    ok = wait_until([&] { return kit.active_dialog() == main; });
    // Each key until the list is handed it, which waits for whatever holds the window's thread.
    const auto handled = [&](Qt::KeyboardModifiers modifiers, int key) {
      const auto sent = clock_type::now();
      QCoreApplication::postEvent(w.list, new QKeyEvent(QEvent::KeyPress, key, modifiers));
      QCoreApplication::postEvent(w.list, new QKeyEvent(QEvent::KeyRelease, key, modifiers));
      while (clock_type::now() - sent < std::chrono::seconds(60)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard<std::mutex> lock(w.mutex);
        if (w.keyed > sent) return ms(w.keyed - sent);
      }
      return -1.0;
    };
    key_ms = handled(Qt::NoModifier, Qt::Key_Down);
    copy_ms = handled(Qt::ControlModifier, Qt::Key_C);
    const auto pressed = clock_type::now();
    QMetaObject::invokeMethod(static_cast<QPushButton*>(main_copy_button), &QPushButton::click, Qt::QueuedConnection);
    ok = wait_until([&] { return !copy_lines(kit).empty(); });
    shown_ms = ms(clock_type::now() - pressed);
    screenshot(shots, "2-waiting");
    on_window([&] {
      std::lock_guard<std::mutex> lock(w.mutex);
      w.list = qt_toolkit::control(kit.active_dialog(), res::action_listbox);
      w.list->installEventFilter(&w);
    });
    wait_key_ms = handled(Qt::NoModifier, Qt::Key_Down);
    ok = ok && wait_until([&] {
           const std::vector<std::string> lines = copy_lines(kit);
           return !lines.empty() && lines.front() == res::processing_list_line;
         });
    planned_ms = ms(clock_type::now() - pressed);
    ok = ok && wait_until([&] {
           last = copy_lines(kit);
           return !last.empty() &&
                  (last.back() == res::copying_finished_line || last.back() == res::retrying_finished_line);
         });
    finished_ms = ms(clock_type::now() - pressed);
    screenshot(shots, "3-finished");
    on_window([&] { kit.active_dialog()->reject(); });
    wait_until([&] { return kit.active_dialog() == main; });
    on_window([&] { main->reject(); });
  });
  char* app_argv[] = {program, const_cast<char*>(source.c_str()), nullptr};
  cmainapp app(platform::posix_filesystem(), platform::machine_drives(), {platform::posix_config_files()});
  app.set_command_line(2, app_argv);
  app.init_instance();
  helper.join();
  if (!ok) {
    std::fprintf(stderr, "windowlatency again: the window did not get there\n");
    return 1;
  }
  std::printf("Copy again while a closed copy's failed read is in flight (%s):\n", source.c_str());
  std::printf("  %-44s %7.1f ms\n", "a key to the main window's list, handled", key_ms);
  std::printf("  %-44s %7.1f ms\n", "Ctrl+C to the main window's list, handled", copy_ms);
  std::printf("  %-44s %7.1f ms\n", "Copy to the new dialog's first line", shown_ms);
  std::printf("  %-44s %7.1f ms\n", "a key to the waiting dialog's list, handled", wait_key_ms);
  std::printf("  %-44s %7.1f ms\n", "Copy to its planning (the old read returned)", planned_ms);
  std::printf("  %-44s %7.1f ms\n", "Copy to its last line", finished_ms);
  for (const std::string& line : last) std::printf("    %s\n", line.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: windowlatency reads|planning|copy|again SOURCE DESTINATION [ROUNDS|SHOTS]\n");
    return 2;
  }
  const std::string mode = argv[1];
  const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 9;
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  qt_toolkit kit;
  platform::use_toolkit use(kit);
  if (mode == "again") return again(kit, argv[0], argv[2], argv[3], argc > 4 ? argv[4] : "");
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

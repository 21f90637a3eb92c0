// SPDX-License-Identifier: GPL-3.0-or-later
// The picker's weight: "Select directory" on the real Qt toolkit with one drive, DIRECTORY,
// whose subdirectories are the load. Expanding the drive is measured with getrusage: the CPU
// time (user and system) it takes and how far it raises the peak resident memory; the resident
// memory once the dialog has closed is printed beside the figure before it opened.
//
//   pickerload DIRECTORY     (runs with whatever QT_QPA_PLATFORM says; offscreen works)
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <fstream>
#include <string>

#include "picker/cdirectorydialog.h"
#include "platform/files/drivelist.h"
#include "platform/posix/posixplatform.h"
#include "platform/qt/qttoolkit.h"
#include "platform/toolkit/toolkit.h"
#include "resourceids.h"

namespace {

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double peak_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss * 1024.0 / 1e6;
}

double resident_mb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: pickerload DIRECTORY\n");
    return 2;
  }
  std::string drive = argv[1];
  if (drive.empty() || drive.back() != '/') drive += '/';
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  qt_toolkit kit;
  platform::use_toolkit use(kit);
  platform::fixed_drives drives{{drive}};
  cdirtree tree{platform::posix_filesystem(), drives};
  pick_results results;
  cdirectorydialog dialog{tree, results};

  const double before = resident_mb();
  double cpu = -1, peak_rise = 0;
  int items = -1;
  QTimer::singleShot(0, [&] {
    QDialog* window = kit.active_dialog();
    auto* widget = window ? qobject_cast<QTreeWidget*>(qt_toolkit::control(window, res::directory_tree)) : nullptr;
    if (widget && widget->topLevelItemCount() == 1) {
      QTreeWidgetItem* top = widget->topLevelItem(0);
      widget->expandItem(top);
      if (top->childCount() == 1) {
        QTreeWidgetItem* drive_item = top->child(0);
        const double cpu0 = cpu_seconds(), peak0 = peak_mb();
        widget->expandItem(drive_item);
        QApplication::processEvents();  // what the expansion leaves for the event loop counts too
        cpu = cpu_seconds() - cpu0;
        peak_rise = peak_mb() - peak0;
        items = drive_item->childCount();
      }
    }
    if (window) window->reject();
  });
  dialog.do_modal();
  QApplication::processEvents();
  if (items < 0) {
    std::fprintf(stderr, "pickerload: the drive could not be expanded\n");
    return 1;
  }
  std::printf("%d %.3f %.1f %.1f %.1f\n", items, cpu, peak_rise, before, resident_mb());
  return 0;
}

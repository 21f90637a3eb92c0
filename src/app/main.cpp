// SPDX-License-Identifier: GPL-3.0-or-later
// norvessa: the desktop program. Starts the Qt toolkit and hands over to the application object.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/cmainapp.h"
#include "platform/files/drivelist.h"
#include "platform/files/filesystem.h"
#include "platform/posix/posixplatform.h"
#include "platform/qt/displaystart.h"
#include "platform/qt/qttoolkit.h"
#include "platform/toolkit/toolkit.h"
#include "texts.h"
#include "version.h"

int main(int argc, char** argv) {
  // Alone, these two are questions to the program; anywhere else every argument is a path
  // (a file named like them can be given as ./--help).
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("norvessa %s\n", NORVESSA_VERSION);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::printf(
        "Usage: norvessa [FILE-OR-DIRECTORY...]\n"
        "A file copier for damaged media. Every argument is put into the list of items to copy: a\n"
        "file, a directory, or a drive's mount point. See norvessa(1); norvessa-cli copies from a\n"
        "terminal.\n");
    return 0;
  }
  // Without a display Qt would abort: a clear line and status 1 instead. A platform the user chose
  // (QT_QPA_PLATFORM, as the tests choose offscreen) needs none.
  const bool platform_chosen = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
  const bool x_display = !qEnvironmentVariableIsEmpty("DISPLAY");
  // A Wayland display's name is a socket in XDG_RUNTIME_DIR unless it is a path.
  const QByteArray wayland_name = qgetenv("WAYLAND_DISPLAY");
  const bool wayland_display =
      !wayland_name.isEmpty() && (wayland_name.startsWith('/') || !qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"));
  if (!platform_chosen && !x_display && !wayland_display) {
    std::fprintf(stderr, "%s\n", std::string(res::no_display_line).c_str());
    return 1;
  }
  // Qt takes its own options (-platform, -style, ...) from a copy, so that every argument the
  // program was given reaches the source list unchanged. With a Wayland display alone, Qt's own
  // choice (X) would find none.
  char platform_option[] = "-platform";
  char wayland[] = "wayland";
  int qt_argc = 1;
  char* qt_argv[] = {argv[0], nullptr, nullptr, nullptr};
  if (!platform_chosen && !x_display) {
    qt_argv[qt_argc++] = platform_option;
    qt_argv[qt_argc++] = wayland;
  }
  qt_ui::display_start start(std::string(res::no_display_line), platform_chosen);
  QApplication application(qt_argc, qt_argv);
  start.started();
  QGuiApplication::setDesktopFileName("norvessa");
  qt_toolkit kit;
  platform::use_toolkit use(kit);
  cmainapp app(platform::posix_filesystem(), platform::machine_drives(), {platform::posix_config_files()});
  app.set_command_line(argc, argv);
  app.init_instance();
  return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// norvessa: the desktop program. Starts the Qt toolkit and hands over to the application object.
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "app/cmainapp.h"
#include "platform/files/drivelist.h"
#include "platform/files/filesystem.h"
#include "platform/posix/posixplatform.h"
#include "platform/qt/qttoolkit.h"
#include "platform/toolkit/toolkit.h"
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
  // Qt takes its own options (-platform, -style, ...) from a copy, so that every argument the
  // program was given reaches the source list unchanged.
  int qt_argc = 1;
  char* qt_argv[] = {argv[0], nullptr};
  QApplication application(qt_argc, qt_argv);
  QGuiApplication::setDesktopFileName("norvessa");
  qt_toolkit kit;
  platform::use_toolkit use(kit);
  cmainapp app(platform::posix_filesystem(), platform::machine_drives(), {platform::posix_config_files()});
  app.set_command_line(argc, argv);
  app.init_instance();
  return 0;
}

// norvessa: the desktop program. Starts the Qt toolkit and hands over to the application object.
#include <QApplication>

#include "app/cmainapp.h"
#include "platform/drivelist.h"
#include "platform/filesystem.h"
#include "platform/qt/qttoolkit.h"
#include "platform/toolkit.h"

int main(int argc, char** argv) {
  // Qt takes its own options (-platform, -style, ...) from a copy, so that every argument the
  // program was given reaches the source list unchanged.
  int qtargc = 1;
  char* qtargv[] = {argv[0], nullptr};
  QApplication application(qtargc, qtargv);
  qttoolkit kit;
  platform::usetoolkit use(kit);
  cmainapp app(platform::posixfilesystem(), platform::machinedrives());
  app.setcommandline(argc, argv);
  app.initinstance();
  return 0;
}

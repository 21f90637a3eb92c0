// SPDX-License-Identifier: GPL-3.0-or-later
// Renders dialogs of the program with the Qt backend to PNG files, to look at their layout:
//
//   dialoggrab OUTDIR [TEMPLATEID...]     (every dialog when no id is given)
//
// Each dialog opens with a few sample contents, is grabbed once shown, and closes. Writes
// OUTDIR/dialog<id>.png and prints each path.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dialogtemplates.h"
#include "platform/qt/qttoolkit.h"
#include "platform/toolkit/cdialog.h"
#include "resourceids.h"
#include "texts.h"

namespace {

class grabdialog : public CDialog {
 public:
  grabdialog(int templateid, qttoolkit& kit, QString path) : CDialog(templateid), kit_(kit), path_(std::move(path)) {
    map_.push_back(on_event(messagekind::show, &grabdialog::onshow));
  }
  bool saved = false;

 protected:
  const messagemap& getmessagemap() const override { return map_; }

 private:
  void onshow() {
    fill();
    QTimer::singleShot(50, [this] {
      if (QDialog* d = kit_.activedialog()) saved = d->grab().save(path_, "PNG");
      enddialog(res::idok);
    });
  }

  void fill() {
    platform::dialogwindow& w = *window();
    switch (templateid()) {
      case res::maindialog:
        w.listadd(res::sourcelistbox, "/home/user/Documents/report.odt");
        w.listadd(res::sourcelistbox, "/media/user/DISC/");
        w.settext(res::destinationedit, "/home/user/rescued/");
        w.setcheck(res::safemodecheck, 1);
        w.appendsystemmenu(res::sysaboutbox, res::loadstring(res::aboutboxstring));
        break;
      case res::copydialog:
        w.progressposition(res::progressbar, 40);
        for (auto line : {res::processinglistline, res::copyingline}) w.listadd(res::actionlistbox, line);
        w.listadd(res::actionlistbox, "the file /media/user/DISC/track07.wav: 16384 bytes could not be read.");
        break;
      case res::directorydialog: {
        platform::iconref computer{platform::iconref::kind::computer, {}};
        platform::iconref root{platform::iconref::kind::path, "/"};
        auto top = w.treeinsert(res::directorytree, platform::notreeitem, res::mycomputer, &computer);
        auto drive = w.treeinsert(res::directorytree, top, "/", &root);
        w.treeinsert(res::directorytree, drive, res::placeholder, nullptr);
        break;
      }
      case res::bufferdialog:
      case res::timedialog:
        w.settext(res::valueedit, "0");
        break;
      case res::registrydialog:
        w.settext(res::programpathedit, "/usr/bin/norvessa");
        break;
      default:
        break;
    }
  }

  qttoolkit& kit_;
  QString path_;
  messagemap map_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: dialoggrab OUTDIR [TEMPLATEID...]\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtargc = 1;
  char* qtargv[] = {argv[0], nullptr};
  QApplication app(qtargc, qtargv);
  qttoolkit kit;
  platform::usetoolkit use(kit);

  std::vector<int> ids;
  for (int i = 2; i < argc; ++i) ids.push_back(std::atoi(argv[i]));
  if (ids.empty())
    ids = {res::maindialog,   res::aboutdialog, res::copydialog,    res::directorydialog,
           res::bufferdialog, res::timedialog,  res::registrydialog};
  QDir out(QString::fromLocal8Bit(argv[1]));
  int failed = 0;
  for (int id : ids) {
    QString path = out.filePath(QStringLiteral("dialog%1.png").arg(id));
    grabdialog d(id, kit, path);
    d.domodal();
    if (d.saved)
      std::printf("%s\n", path.toLocal8Bit().constData());
    else
      ++failed;
  }
  return failed == 0 ? 0 : 1;
}

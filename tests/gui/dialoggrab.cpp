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

// A dialog that photographs itself: the show message fills its controls with samples, then a timer
// grabs the window into path_ and ends the modal run. main reads saved after do_modal returns, to
// learn whether the file was written.
class grab_dialog : public CDialog {
 public:
  grab_dialog(int template_id, qt_toolkit& kit, QString path)
      : CDialog(template_id), kit_(kit), path_(std::move(path)) {
    map_.push_back(on_event(message_kind::show, &grab_dialog::on_show));
  }
  bool saved = false;

 protected:
  const message_map& get_message_map() const override { return map_; }

 private:
  void on_show() {
    fill();
    // The timer fires only when events are processed, so the show handler returns first and the
    // window gets 50 ms to lay out and paint before the grab.
    QTimer::singleShot(50, [this] {
      // saved stays false when there is no active window or the PNG cannot be written. The dialog
      // ends either way, so that main can go on with the next id.
      if (QDialog* d = kit_.active_dialog()) saved = d->grab().save(path_, "PNG");
      end_dialog(res::id_ok);
    });
  }

  void fill() {
    platform::dialog_window& w = *window();
    switch (template_id()) {
      case res::main_dialog:
        w.list_add(res::source_listbox, "/home/user/Documents/report.odt");
        w.list_add(res::source_listbox, "/media/user/DISC/");
        w.set_text(res::destination_edit, "/home/user/rescued/");
        w.set_check(res::safemode_check, 1);
        w.append_system_menu(res::system_about_box, res::load_string(res::about_box_string));
        break;
      case res::copy_dialog:
        w.progress_position(res::progressbar, 40);
        for (auto line : {res::processing_list_line, res::copying_line}) w.list_add(res::action_listbox, line);
        w.list_add(res::action_listbox, "the file /media/user/DISC/track07.wav: 16384 bytes could not be read.");
        break;
      case res::directory_dialog: {
        platform::icon_ref computer{platform::icon_ref::kind::computer, {}};
        platform::icon_ref root{platform::icon_ref::kind::path, "/"};
        // Builds the chain computer, drive, placeholder. The last item gives the drive a child,
        // and with it an expand button, without reading a directory.
        auto top = w.tree_insert(res::directory_tree, platform::no_tree_item, res::my_computer, &computer);
        auto drive = w.tree_insert(res::directory_tree, top, "/", &root);
        w.tree_insert(res::directory_tree, drive, res::placeholder, nullptr);
        break;
      }
      case res::buffer_dialog:
      case res::time_dialog:
        w.set_text(res::value_edit, "0");
        break;
      case res::registry_dialog:
        w.set_text(res::programpath_edit, "/usr/bin/norvessa");
        break;
      default:
        break;
    }
  }

  qt_toolkit& kit_;
  QString path_;
  message_map map_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: dialoggrab OUTDIR [TEMPLATEID...]\n");
    return 2;
  }
  // A platform set by the user wins. The variable has to be set before the QApplication is made,
  // which chooses its platform by it.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt sees only the program name, not OUTDIR and the ids. QApplication keeps a reference to
  // qt_argc, which therefore has to outlive it.
  int qt_argc = 1;
  char* qt_argv[] = {argv[0], nullptr};
  QApplication app(qt_argc, qt_argv);
  qt_toolkit kit;
  platform::use_toolkit use(kit);

  std::vector<int> ids;
  for (int i = 2; i < argc; ++i) ids.push_back(std::atoi(argv[i]));
  if (ids.empty())
    ids = {res::main_dialog,   res::about_dialog, res::copy_dialog,    res::directory_dialog,
           res::buffer_dialog, res::time_dialog,  res::registry_dialog};
  QDir out(QString::fromLocal8Bit(argv[1]));
  int failed = 0;
  // A dialog that was not saved is counted and the loop goes on, so one failure costs no other
  // picture but still gives exit status 1.
  for (int id : ids) {
    QString path = out.filePath(QStringLiteral("dialog%1.png").arg(id));
    grab_dialog d(id, kit, path);
    d.do_modal();
    if (d.saved)
      std::printf("%s\n", path.toLocal8Bit().constData());
    else
      ++failed;
  }
  return failed == 0 ? 0 : 1;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/qttoolkit.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QSaveFile>
#include <QWidget>

#include "dialogtemplates.h"
#include "platform/qt/focusstyle.h"
#include "platform/qt/qtdialogwindow.h"
#include "platform/qt/qtimages.h"
#include "platform/qt/qttext.h"
#include "platform/toolkit/cdialog.h"
#include "resourceids.h"

namespace {

// Keeps a window on the stack of open runs for as long as its run lasts.
class open_run {
 public:
  open_run(std::vector<QDialog*>& stack, QDialog* dialog) : stack_(stack) { stack_.push_back(dialog); }
  ~open_run() { stack_.pop_back(); }
  open_run(const open_run&) = delete;
  open_run& operator=(const open_run&) = delete;

 private:
  std::vector<QDialog*>& stack_;
};

}  // namespace

qt_toolkit::qt_toolkit() { qt_ui::use_focus_style(); }

int qt_toolkit::run_modal(CDialog& dialog) {
  const res::dialog_template& t = res::find_dialog(dialog.template_id());
  qt_ui::qt_dialog_window window(dialog, t, active_dialog());
  open_run run(open_, window.dialog());

  dialog.attach(&window);
  window.open();
  message create{message_kind::create};
  window.send(create);
  if (create.result == -1) {
    window.close();
    dialog.detach();
    return -1;
  }
  // An initialisation that returns true leaves the focus to the first tab stop.
  if (dialog.on_init_dialog() && !window.ended()) window.focus_first_tab_stop();
  if (!window.ended()) {
    window.show();
    message show{message_kind::show};
    window.send(show);
  }
  window.exec();
  window.close();
  message destroy{message_kind::destroy};
  dialog.dispatch(destroy);
  dialog.detach();
  return window.result();
}

void qt_toolkit::messagebox(std::string_view text, platform::message_icon icon) {
  QMessageBox box(icon == platform::message_icon::error ? QMessageBox::Critical : QMessageBox::Warning,
                  qt_ui::shown_text(platform::app_title()), qt_ui::shown_text(text), QMessageBox::Ok, active_dialog());
  box.setTextFormat(Qt::PlainText);
  box.setWindowIcon(qt_ui::image_icon(res::program_icon));
  box.exec();
}

std::optional<std::string> qt_toolkit::open_file_dialog(const std::string& start_directory) {
  QFileDialog picker(active_dialog(), QStringLiteral("Open"), QFile::decodeName(qt_ui::to_byte_array(start_directory)));
  // One file, no filter; a typed name need not exist. Qt's own dialog: the desktop's may insist
  // on an existing file.
  picker.setFileMode(QFileDialog::AnyFile);
  picker.setAcceptMode(QFileDialog::AcceptOpen);
  picker.setOption(QFileDialog::DontUseNativeDialog, true);
  picker.setWindowIcon(qt_ui::image_icon(res::program_icon));
  if (picker.exec() != QDialog::Accepted) return std::nullopt;
  QStringList chosen = picker.selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  return qt_ui::from_byte_array(QFile::encodeName(chosen.front()));
}

// Queued to the application object, which lives in the window's thread as long as any loop runs;
// Qt drops what is still queued when it goes.
void qt_toolkit::post(std::function<void()> fn) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

std::optional<std::string> qt_toolkit::save_file_dialog(std::string_view suggested_name) {
  QFileDialog picker(active_dialog(), QStringLiteral("Save"), QDir::homePath());
  picker.setFileMode(QFileDialog::AnyFile);
  picker.setAcceptMode(QFileDialog::AcceptSave);
  picker.setOption(QFileDialog::DontUseNativeDialog, true);
  picker.selectFile(QString::fromUtf8(suggested_name.data(), static_cast<qsizetype>(suggested_name.size())));
  picker.setWindowIcon(qt_ui::image_icon(res::program_icon));
  if (picker.exec() != QDialog::Accepted) return std::nullopt;
  QStringList chosen = picker.selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  return qt_ui::from_byte_array(QFile::encodeName(chosen.front()));
}

void qt_toolkit::set_clipboard(std::string_view bytes) {
  auto* data = new QMimeData;
  data->setData(QStringLiteral("text/plain"), QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
  QGuiApplication::clipboard()->setMimeData(data);
}

bool qt_toolkit::write_whole_file(const std::string& path, std::string_view bytes) {
  // Written to a temporary name beside it and renamed over it: a failed write leaves it as it was.
  QSaveFile file(QFile::decodeName(qt_ui::to_byte_array(path)));
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

QDialog* qt_toolkit::active_dialog() const { return open_.empty() ? nullptr : open_.back(); }

QWidget* qt_toolkit::control(const QDialog* dialog, int id) {
  if (!dialog || id == res::id_static) return nullptr;
  return dialog->findChild<QWidget*>(QStringLiteral("control%1").arg(id), Qt::FindDirectChildrenOnly);
}

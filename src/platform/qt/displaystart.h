// SPDX-License-Identifier: GPL-3.0-or-later
// Qt's start on a display. A display that is not there ends Qt's start with abort() (status 134)
// and the advice to reinstall; the program says instead in one line what is wrong and exits 1.
#pragma once

#include <QString>
#include <QtGlobal>
#include <string>
#include <vector>

namespace qt_ui {

// While it is active (from its making until started()), Qt's messages are held back. When Qt
// finds no display it cannot run on, failure_line alone goes to standard error (Qt's own held
// lines before it when the user chose a platform by QT_QPA_PLATFORM, as they say what that
// platform lacks) and the process ends with status 1. One guard at a time.
class display_start {
 public:
  display_start(std::string failure_line, bool platform_chosen);
  ~display_start();
  display_start(const display_start&) = delete;
  display_start& operator=(const display_start&) = delete;

  // The application object is made: the held messages go on as Qt would have written them.
  void started();

 private:
  struct held_message {
    QtMsgType type;
    std::string category;
    QString text;
  };
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text);

  std::string failure_line_;
  bool platform_chosen_;
  bool active_ = true;
  QtMessageHandler previous_ = nullptr;
  std::vector<held_message> held_;
};

}  // namespace qt_ui

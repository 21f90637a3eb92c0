// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/displaystart.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace qt_ui {

namespace {
display_start* active_start = nullptr;
}

display_start::display_start(std::string failure_line, bool platform_chosen)
    : failure_line_(std::move(failure_line)), platform_chosen_(platform_chosen) {
  active_start = this;
  previous_ = qInstallMessageHandler(&display_start::handle);
}

display_start::~display_start() { started(); }

void display_start::started() {
  if (!active_) return;
  active_ = false;
  qInstallMessageHandler(previous_);
  active_start = nullptr;
  for (const held_message& m : held_) {
    const QMessageLogContext context(nullptr, 0, nullptr, m.category.c_str());
    if (previous_)
      previous_(m.type, context, m.text);
    else
      std::fprintf(stderr, "%s\n", m.text.toLocal8Bit().constData());
  }
  held_.clear();
}

// Qt's fatal message at its start is that no platform could be made, which without a platform
// chosen means that no display answered: Qt would abort after this returns.
void display_start::handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  display_start* self = active_start;
  if (!self) return;
  if (type != QtFatalMsg) {
    self->held_.push_back({type, context.category ? context.category : "", text});
    return;
  }
  if (self->platform_chosen_) {
    for (const held_message& m : self->held_) std::fprintf(stderr, "%s\n", m.text.toLocal8Bit().constData());
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
  }
  std::fprintf(stderr, "%s\n", self->failure_line_.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace qt_ui

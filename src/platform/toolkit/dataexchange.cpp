// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/toolkit/dataexchange.h"

#include <string>

#include "platform/toolkit/cdialog.h"
#include "platform/toolkit/controls.h"
#include "platform/toolkit/intparse.h"
#include "platform/toolkit/toolkit.h"
#include "texts.h"

// Each function moves one control's value in the direction the exchange asks for, or binds the
// control, and returns at once when an earlier call has failed. They reach the controls through
// the dialog's window, which must therefore exist before the exchange runs.
void ddx_control(cdataexchange& dx, int id, ccontrol& control) {
  if (dx.failed()) return;
  control.bind(dx.dialog().window(), id);
}

void ddx_text(cdataexchange& dx, int id, std::string& value) {
  if (dx.failed()) return;
  auto* w = dx.dialog().window();
  if (dx.save_and_validate())
    value = w->gettext(id);
  else if (w->gettext(id) != value)
    w->set_text(id, value);
}

void ddx_check(cdataexchange& dx, int id, int& value) {
  if (dx.failed()) return;
  auto* w = dx.dialog().window();
  if (dx.save_and_validate())
    value = w->get_check(id);
  else
    w->set_check(id, value);
}

void ddx_int(cdataexchange& dx, int id, int& value) {
  if (dx.failed()) return;
  auto* w = dx.dialog().window();
  if (!dx.save_and_validate()) {
    std::string text = std::to_string(value);
    if (w->gettext(id) != text) w->set_text(id, text);
    return;
  }
  int parsed = 0;
  // A rejected text leaves value as it was.
  if (parse_decimal_int(w->gettext(id), parsed)) {
    value = parsed;
    return;
  }
  platform::active_toolkit().messagebox(res::enter_integer_message, platform::message_icon::warning);
  w->set_focus(id);
  w->select_all(id);
  // The later calls of this exchange now return early, so their fields keep their old values.
  dx.fail();
}

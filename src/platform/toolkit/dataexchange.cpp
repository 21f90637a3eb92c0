// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/toolkit/dataexchange.h"

#include <string>

#include "platform/toolkit/cdialog.h"
#include "platform/toolkit/controls.h"
#include "platform/toolkit/intparse.h"
#include "platform/toolkit/toolkit.h"
#include "texts.h"

void ddxcontrol(cdataexchange& dx, int id, ccontrol& control) {
  if (dx.failed()) return;
  control.bind(dx.dialog().window(), id);
}

void ddxtext(cdataexchange& dx, int id, std::string& value) {
  if (dx.failed()) return;
  auto* w = dx.dialog().window();
  if (dx.saveandvalidate())
    value = w->gettext(id);
  else if (w->gettext(id) != value)
    w->settext(id, value);
}

void ddxcheck(cdataexchange& dx, int id, int& value) {
  if (dx.failed()) return;
  auto* w = dx.dialog().window();
  if (dx.saveandvalidate())
    value = w->getcheck(id);
  else
    w->setcheck(id, value);
}

void ddxint(cdataexchange& dx, int id, int& value) {
  if (dx.failed()) return;
  auto* w = dx.dialog().window();
  if (!dx.saveandvalidate()) {
    std::string text = std::to_string(value);
    if (w->gettext(id) != text) w->settext(id, text);
    return;
  }
  int parsed = 0;
  if (parsedecimalint(w->gettext(id), parsed)) {
    value = parsed;
    return;
  }
  platform::activetoolkit().messagebox(res::enterintegermessage, platform::messageicon::warning);
  w->setfocus(id);
  w->selectall(id);
  dx.fail();
}

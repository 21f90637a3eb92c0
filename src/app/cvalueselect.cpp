// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cvalueselect.h"

#include "platform/toolkit/dataexchange.h"
#include "resourceids.h"

cvalueselect::cvalueselect(int templateid, int okbutton, int maximum, std::int32_t& target)
    : CDialog(templateid), okbutton_(okbutton), maximum_(maximum), target_(target) {
  map_ = {
      on_notify(res::valueedit, notifycode::editchange, &cvalueselect::onchangevalue),
      on_command(okbutton_, &cvalueselect::onokbutton),
  };
}

void cvalueselect::dodataexchange(cdataexchange& dx) { ddxint(dx, res::valueedit, value); }

const messagemap& cvalueselect::getmessagemap() const { return map_; }

void cvalueselect::onchangevalue(message&) {
  // A text that is no number has shown its message by now and left value as it was; the
  // edit then gets the last good value back.
  updatedata(true);
  if (value < 1)
    value = 1;
  else if (value > maximum_)
    value = maximum_;
  updatedata(false);
}

void cvalueselect::onokbutton() {
  updatedata(true);
  if (value > 0) target_ = value;
  updatedata(false);
  onok();
}

cbufferselect::cbufferselect(copysettings& settings)
    : cvalueselect(res::bufferdialog, res::bufferokbutton, maxbuffersize, settings.buffersize) {}

cselecttime::cselecttime(copysettings& settings)
    : cvalueselect(res::timedialog, res::timeokbutton, maxtickperiod, settings.tickperiod) {}

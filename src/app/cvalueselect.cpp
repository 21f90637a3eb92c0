// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cvalueselect.h"

#include "platform/toolkit/dataexchange.h"
#include "resourceids.h"

cvalueselect::cvalueselect(int template_id, int ok_button, int maximum, std::int32_t& target)
    : CDialog(template_id), ok_button_(ok_button), maximum_(maximum), target_(target) {
  map_ = {
      on_notify(res::value_edit, notify_code::edit_change, &cvalueselect::on_change_value),
      on_command(ok_button_, &cvalueselect::on_ok_button),
  };
}

void cvalueselect::do_data_exchange(cdataexchange& dx) { ddx_int(dx, res::value_edit, value); }

const message_map& cvalueselect::get_message_map() const { return map_; }

void cvalueselect::on_change_value(message&) {
  // A text that is no number has shown its message by now and left value as it was; the
  // edit then gets the last good value back.
  update_data(true);
  if (value < 1)
    value = 1;
  else if (value > maximum_)
    value = maximum_;
  update_data(false);
}

void cvalueselect::on_ok_button() {
  update_data(true);
  if (value > 0) target_ = value;
  update_data(false);
  on_ok();
}

cbufferselect::cbufferselect(copysettings& settings)
    : cvalueselect(res::buffer_dialog, res::buffer_ok_button, max_buffersize, settings.buffersize) {}

cselecttime::cselecttime(copysettings& settings)
    : cvalueselect(res::time_dialog, res::time_ok_button, max_tickperiod, settings.tickperiod) {}

// SPDX-License-Identifier: GPL-3.0-or-later
// The two value entry dialogs: one edit for a decimal integer, brought into its range at every
// change, and an OK button that stores the value into copysettings. The value is kept from one
// opening to the next and is not loaded from the settings.
#pragma once

#include <cstdint>

#include "platform/toolkit/cdialog.h"
#include "settings/copysettings.h"

class cvalueselect : public CDialog {
 public:
  int value = 0;

 protected:
  cvalueselect(int template_id, int ok_button, int maximum, std::int32_t& target);
  void do_data_exchange(cdataexchange& dx) override;
  const message_map& get_message_map() const override;

 private:
  void on_change_value(message& m);
  void on_ok_button();

  int ok_button_;
  int maximum_;
  std::int32_t& target_;
  message_map map_;
};

// "Select size...": buffersize, 1..6291456.
class cbufferselect : public cvalueselect {
 public:
  explicit cbufferselect(copysettings& settings);
};

// "Select...": tickperiod, 1..1000 milliseconds.
class cselecttime : public cvalueselect {
 public:
  explicit cselecttime(copysettings& settings);
};

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/toolkit/cdialog.h"
#include "resourceids.h"

// The About box: the program picture, its name and version, and OK.
class caboutdialog : public CDialog {
 public:
  caboutdialog() : CDialog(res::about_dialog) {}
};

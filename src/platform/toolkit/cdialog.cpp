// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/toolkit/cdialog.h"

#include "platform/toolkit/dataexchange.h"
#include "platform/toolkit/toolkit.h"
#include "resourceids.h"

// Connects a dialog's logic to its window for one modal run. The toolkit attaches the window,
// sends events through dispatch and detaches at the end; with no window, update_data returns false
// and end_dialog does nothing. OK ends the run only when the controls read back without failure.
CDialog::CDialog(int template_id) : template_id_(template_id) {}
CDialog::~CDialog() = default;

int CDialog::do_modal() { return platform::active_toolkit().run_modal(*this); }

bool CDialog::update_data(bool save_and_validate) {
  if (!window_) return false;
  cdataexchange dx(*this, save_and_validate);
  // Restoring the earlier value keeps an outer exchange marked when a nested one finishes.
  bool was = exchanging_;
  exchanging_ = true;
  do_data_exchange(dx);
  exchanging_ = was;
  return !dx.failed();
}

void CDialog::end_dialog(int result) {
  if (window_) window_->end_dialog(result);
}

bool CDialog::on_init_dialog() {
  update_data(false);
  return true;
}

void CDialog::on_ok() {
  if (update_data(true)) end_dialog(res::id_ok);
}

void CDialog::on_cancel() { end_dialog(res::id_cancel); }

void CDialog::attach(platform::dialog_window* window) { window_ = window; }
void CDialog::detach() { window_ = nullptr; }

bool CDialog::dispatch(message& m) {
  // Counts as handled, though no handler runs.
  if (m.kind == message_kind::notify && exchanging_) return true;
  for (const auto& e : get_message_map()) {
    if (e.kind != m.kind) continue;
    // Other kinds ignore the id, so one timer entry, stored with id 0, receives every timer.
    if ((m.kind == message_kind::command || m.kind == message_kind::notify) && e.id != m.id) continue;
    if (m.kind == message_kind::notify && e.code != m.code) continue;
    e.handler(*this, m);
    // The first match wins, so a map entry for id_ok replaces the on_ok call below.
    return true;
  }
  if (m.kind == message_kind::command && m.id == res::id_ok) {
    on_ok();
    return true;
  }
  if (m.kind == message_kind::command && m.id == res::id_cancel) {
    on_cancel();
    return true;
  }
  return false;
}

void CDialog::do_data_exchange(cdataexchange&) {}

const message_map& CDialog::get_message_map() const {
  static const message_map none;
  return none;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/toolkit/cdialog.h"

#include "platform/toolkit/dataexchange.h"
#include "platform/toolkit/toolkit.h"
#include "resourceids.h"

CDialog::CDialog(int templateid) : templateid_(templateid) {}
CDialog::~CDialog() = default;

int CDialog::domodal() { return platform::activetoolkit().runmodal(*this); }

bool CDialog::updatedata(bool saveandvalidate) {
  if (!window_) return false;
  cdataexchange dx(*this, saveandvalidate);
  bool was = exchanging_;
  exchanging_ = true;
  dodataexchange(dx);
  exchanging_ = was;
  return !dx.failed();
}

void CDialog::enddialog(int result) {
  if (window_) window_->enddialog(result);
}

bool CDialog::oninitdialog() {
  updatedata(false);
  return true;
}

void CDialog::onok() {
  if (updatedata(true)) enddialog(res::idok);
}

void CDialog::oncancel() { enddialog(res::idcancel); }

void CDialog::attach(platform::dialogwindow* window) { window_ = window; }
void CDialog::detach() { window_ = nullptr; }

bool CDialog::dispatch(message& m) {
  if (m.kind == messagekind::notify && exchanging_) return true;
  for (const auto& e : getmessagemap()) {
    if (e.kind != m.kind) continue;
    if ((m.kind == messagekind::command || m.kind == messagekind::notify) && e.id != m.id) continue;
    if (m.kind == messagekind::notify && e.code != m.code) continue;
    e.handler(*this, m);
    return true;
  }
  if (m.kind == messagekind::command && m.id == res::idok) {
    onok();
    return true;
  }
  if (m.kind == messagekind::command && m.id == res::idcancel) {
    oncancel();
    return true;
  }
  return false;
}

void CDialog::dodataexchange(cdataexchange&) {}

const messagemap& CDialog::getmessagemap() const {
  static const messagemap none;
  return none;
}

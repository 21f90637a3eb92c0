// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cmaindialog.h"

#include "app/caboutdialog.h"
#include "dialogtemplates.h"
#include "engine/copypreparation.h"
#include "platform/files/escapecontrols.h"
#include "platform/toolkit/dataexchange.h"
#include "platform/toolkit/toolkit.h"
#include "resourceids.h"
#include "settings/presets.h"
#include "sourcelist/launcharguments.h"
#include "texts.h"

using platform::message_icon;

cmaindialog::cmaindialog(maindialogparts parts) : CDialog(res::maindialog), parts_(std::move(parts)) {
  map_ = {
      on_event(message_kind::show, &cmaindialog::on_show),
      on_sys_command(&cmaindialog::onsyscommand),
      on_command(res::addfilebutton, &cmaindialog::onaddfile),
      on_command(res::menuaddfile, &cmaindialog::onaddfile),
      on_command(res::adddirectorybutton, &cmaindialog::onadddirectory),
      on_command(res::menuadddirectory, &cmaindialog::onadddirectory),
      on_command(res::deleteitembutton, &cmaindialog::ondeleteitem),
      on_command(res::deleteallbutton, &cmaindialog::ondeleteall),
      on_command(res::destinationbutton, &cmaindialog::ondestination),
      on_command(res::copybutton, &cmaindialog::oncopy),
      on_command(res::cancelbutton, &cmaindialog::onexit),
      on_command(res::menuexit, &cmaindialog::onexit),
      on_command(res::bufferselect, &cmaindialog::onbufferselect),
      on_command(res::timeselect, &cmaindialog::ontimeselect),
      on_command(res::registrywrite, &cmaindialog::onregistrywrite),
      on_command(res::registrydelete, &cmaindialog::onregistrydelete),
      on_command(res::helpcontents, &cmaindialog::onhelp),
      on_command(res::helpabout, &cmaindialog::onabout),
  };
  // Every preset of the Buffer, Speed / Data and Priority time menus ("Automatic" under Buffer
  // has no entry: choosing it changes nothing).
  for (int id : preset_commands())
    map_.push_back({message_kind::command, id, notify_code::none, [id](CDialog& d, message&) {
                      auto& self = static_cast<cmaindialog&>(d);
                      self.currentcommand_ = id;
                      self.onpreset();
                    }});
}

void cmaindialog::do_data_exchange(cdataexchange& dx) {
  ddx_control(dx, res::sourcelistbox, sourcelistbox);
  ddx_text(dx, res::destinationedit, destinationtext);
  ddx_check(dx, res::safemodecheck, safemodevalue);
}

const message_map& cmaindialog::get_message_map() const { return map_; }

bool cmaindialog::on_init_dialog() {
  CDialog::on_init_dialog();
  std::string_view about = res::loadstring(res::aboutboxstring);
  if (!about.empty()) window()->append_system_menu(res::sysaboutbox, about);
  window()->set_icon(res::programicon);
  if (!parts_.registrationconfirmed()) parts_.registrydialog.domodal();
  return true;
}

void cmaindialog::on_show() {
  if (parts_.firstshown) return;
  parts_.firstshown = true;
  update_data(true);
  safemodevalue = 1;
  std::size_t before = parts_.sources.sourcecount();
  take_launch_arguments(parts_.sources, parts_.arguments, parts_.startdirectory, parts_.files, parts_.drives);
  for (std::size_t k = before; k < parts_.sources.sourcecount(); ++k) appendrow(k);
  update_data(false);
}

void cmaindialog::appendrow(std::size_t index) { sourcelistbox.add_string(parts_.sources.sourcepath[index]); }

void cmaindialog::onsyscommand(int id) {
  if ((id & ~0xF) == res::sysaboutbox) onabout();
}

void cmaindialog::onaddfile() {
  auto chosen = platform::active_toolkit().open_file_dialog(parts_.files.currentdirectory());
  if (!chosen) return;
  update_data(true);
  sourcelistbox.add_string(*chosen);
  update_data(false);
  parts_.sources.append(*chosen, std::string(res::filetype), last_component(*chosen));
}

void cmaindialog::onadddirectory() {
  parts_.picked = {};
  parts_.directorydialog.domodal();
  if (parts_.picked.pickedpath.empty()) return;
  update_data(true);
  sourcelistbox.add_string(parts_.picked.pickedpath);
  update_data(false);
  std::string label = parts_.picked.pickedlabel;
  // A drive's tree text is its mount point, which ends in the separator.
  if (!label.empty() && label.back() == platform::separator) label = platform::drivename(label);
  parts_.sources.append(parts_.picked.pickedpath, std::string(res::directorytype), label);
}

void cmaindialog::ondeleteitem() {
  update_data(true);
  int row = sourcelistbox.get_cur_sel();
  if (row >= 0) {
    sourcelistbox.delete_string(row);
    parts_.sources.remove(static_cast<std::size_t>(row));
  }
  update_data(false);
}

void cmaindialog::ondeleteall() {
  update_data(true);
  sourcelistbox.reset_content();
  update_data(false);
  parts_.sources.clear();
}

void cmaindialog::ondestination() {
  parts_.picked = {};
  parts_.directorydialog.domodal();
  if (parts_.picked.pickedpath.empty()) return;
  update_data(true);
  destinationtext = parts_.picked.pickedpath;
  update_data(false);
}

void cmaindialog::oncopy() {
  update_data(true);
  copysettings chosen = parts_.settings;
  chosen.safemode = safemodevalue != 0 ? 1 : 0;
  const copypreparation prepared = preparecopy(chosen, static_cast<std::size_t>(sourcelistbox.get_count()),
                                               destinationtext, parts_.startdirectory, parts_.files);
  parts_.settings = prepared.settings;
  if (prepared.refusal != copyrefusal::none) {
    const bool missing = prepared.refusal == copyrefusal::destinationmissing;
    platform::active_toolkit().messagebox(refusalmessage(prepared.refusal),
                                          missing ? message_icon::error : message_icon::warning);
    if (prepared.refusal != copyrefusal::noitems) update_data(false);
    return;
  }
  // Told before the copy dialog opens, so that nothing is planned or created in a directory that
  // another run is filling.
  if (parts_.claimdestination && !parts_.claimdestination(prepared.destination)) {
    // The path shows on one line, as the rows and tree items show it.
    platform::active_toolkit().messagebox(inusemessage(escapecontrols(prepared.destination)), message_icon::warning);
    update_data(false);
    return;
  }
  // A map that cannot be used stops the copy before anything is planned, as a destination in use does.
  if (parts_.beginrescue) {
    if (const std::string problem = parts_.beginrescue(prepared.destination); !problem.empty()) {
      platform::active_toolkit().messagebox(problem, message_icon::warning);
      if (parts_.releasedestination) parts_.releasedestination();
      update_data(false);
      return;
    }
  }
  parts_.copydestination = prepared.destination;
  parts_.copydialog.domodal();
  if (parts_.endrescue) parts_.endrescue();
  if (parts_.releasedestination) parts_.releasedestination();
  update_data(false);
}

void cmaindialog::onexit() { end_dialog(res::idcancel); }

void cmaindialog::onpreset() { apply_preset(parts_.settings, currentcommand_); }

void cmaindialog::onbufferselect() { parts_.bufferdialog.domodal(); }

void cmaindialog::ontimeselect() { parts_.timedialog.domodal(); }

void cmaindialog::onregistrywrite() { parts_.registrydialog.domodal(); }

void cmaindialog::onregistrydelete() { parts_.delete_registry_keys(); }

void cmaindialog::onhelp() { platform::active_toolkit().messagebox(res::helpmessage, message_icon::warning); }

void cmaindialog::onabout() {
  caboutdialog about;
  about.domodal();
}

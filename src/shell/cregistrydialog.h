// SPDX-License-Identifier: GPL-3.0-or-later
// The registration dialog "Write registry keys..." (template 180): the user confirms or changes
// the program path, and OK writes the marker file, the three context-menu command keys and the
// desktop bridge. Escape and the close button write nothing.
#pragma once

#include <string>

#include "picker/pickresults.h"
#include "platform/toolkit/cdialog.h"
#include "shell/keystore.h"
#include "shell/shellplatform.h"

class cregistrydialog : public CDialog {
 public:
  // picker: the directory dialog that "..." runs, which hands its choice back in picked.
  // program_directory: the directory of the running program, without a trailing '/'.
  // machine: the configuration folders and helper programs that OK writes through.
  // store: where the keys go; null for the key store in machine's configuration folder.
  cregistrydialog(CDialog& picker, pick_results& picked, std::string program_directory, shell_platform machine,
                  keystore* store = nullptr);

  // Bound to the program path edit; kept from one run to the next.
  std::string programpath;
  // Set by the first show, never reset: the default path is offered once per dialog object,
  // and the process has one.
  int default_path_set = 0;

 protected:
  void do_data_exchange(cdataexchange& dx) override;
  const message_map& get_message_map() const override;

 private:
  void on_show();
  void on_choose_program();
  void on_register();

  CDialog& picker_;
  pick_results& picked_;
  std::string program_directory_;
  shell_platform machine_;
  keystore* store_;
};

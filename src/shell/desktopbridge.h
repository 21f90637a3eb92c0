// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop bridge: the file-manager entries that offer "Copy with norvessa trelloquin..." on
// every file and folder and start the program with the selected items as its arguments. They
// are built from the program path itself, each in its own format:
//   - the application entry $XDG_DATA_HOME/applications/norvessa-copy-with.desktop ("Open With",
//     among all the applications; the default for no type),
//   - a KDE service menu $XDG_DATA_HOME/kio/servicemenus/norvessa-copy-with.desktop,
//   - a GNOME Files script $XDG_DATA_HOME/nautilus/scripts/Copy with norvessa trelloquin...,
//   - a Nemo action $XDG_DATA_HOME/nemo/actions/norvessa-copy-with.nemo_action,
//   - a Caja script $XDG_CONFIG_HOME/caja/scripts/Copy with norvessa trelloquin...,
//   - a Thunar custom action in $XDG_CONFIG_HOME/Thunar/uca.xml, beside the user's own ones.
// Once the program is gone, each entry hides itself (TryExec, Nemo's Dependencies) or, where its
// format cannot, says so when chosen (the scripts and the Thunar action).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shellplatform.h"

// True when every entry can carry the program path unchanged. Key files are UTF-8 and their
// string values hold no control characters; an empty path names no program; a path that begins
// with '-' would be read as an option by the script's exec in some shells.
bool bridge_can_carry(std::string_view programpath);

struct bridge_file {
  std::string path;
  std::string content;
  unsigned mode;
};

// The user's data and configuration folders ($XDG_DATA_HOME, $XDG_CONFIG_HOME) below which the
// bridge lies.
struct bridge_roots {
  std::string data;
  std::string config;
};

// The bridge's own files, for a path that bridge_can_carry accepts.
std::vector<bridge_file> desktop_bridge_files(std::string_view programpath, const bridge_roots& roots);

// Where the bridge's own files lie: exactly the files that it writes whole.
std::vector<std::string> desktop_bridge_paths(const bridge_roots& roots);

// Thunar's custom actions, which the bridge shares with the user's own.
std::string thunar_actions_path(const std::string& config_dir);
// The text of Thunar's custom actions (empty when the file does not exist) with the bridge's
// action in it, once, after the user's own, which stay byte for byte; nothing when the text is no
// list of actions that can be added to.
std::optional<std::string> thunar_actions_with_bridge(std::string_view actions, std::string_view programpath);
// The text without the bridge's action, and whether any action is left in it; the text
// unchanged when it does not hold the action.
std::string thunar_actions_without_bridge(std::string_view actions);
bool thunar_actions_left(std::string_view actions);
// The command of the Thunar action: Thunar replaces "%%" and %F (each selected path quoted for
// the shell) and splits it by shell-like rules. It starts the program, or says that it is gone.
std::string thunar_action_command(std::string_view programpath);

// The Exec value (as it stands in the file) of the application entry and the KDE service menu:
// the path quoted by the Desktop Entry rules, then escaped for the key file.
std::string desktop_entry_exec(std::string_view programpath);
// The Exec value of the Nemo action, which Nemo splits by shell-like rules after it has
// replaced its tokens (%% is a literal percent sign).
std::string nemo_action_exec(std::string_view programpath);

// The text of an applications folder's MIME index (mimeinfo.cache) with the application entry
// taken out of every association, and an association left with no application dropped; the
// text unchanged when it does not name the entry.
std::string mime_index_without_bridge(std::string_view index);
// True when the text of a MIME index still associates some type with some application.
bool mime_index_associates(std::string_view index);

// Writes the bridge's files under $XDG_DATA_HOME and $XDG_CONFIG_HOME, making missing folders with
// mode 0700 (and noting which, in $XDG_CONFIG_HOME/norvessa/bridgefolders); returns the paths of
// the files that could not be written (Thunar's custom actions too when they are no list that
// can be added to: they are left as they are). No launcher's choice of what opens a file or
// a folder changes: the application entry declares no MIME type, and a MIME index that still
// names it loses it (see remove_desktop_bridge).
std::vector<std::string> write_desktop_bridge(const shell_platform& machine, std::string_view programpath);

// Removes the bridge's files, the bridge's action from Thunar's custom actions (the file goes when
// no action is left in it), and the folders that writing made, where they are empty; nothing
// else, save the mentions of the application entry in the applications folder's MIME index,
// which earlier versions had built: the index loses them, and is removed when nothing else is
// left in it. The data and configuration folders themselves stay.
void remove_desktop_bridge(const shell_platform& machine);

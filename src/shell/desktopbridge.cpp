// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/desktopbridge.h"

#include <algorithm>
#include <utility>

#include "platform/files/shellwords.h"
#include "texts.h"

namespace {

constexpr std::string_view entry_name = "norvessa-copy-with";
constexpr std::string_view comment =
    "# Written by norvessa trelloquin (Options, Registry, \"Write registry keys...\"); "
    "\"Delete registry keys\" removes it.\n";

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t length;
    unsigned lowest;
    unsigned value;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      length = 2, lowest = 0x80, value = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3, lowest = 0x800, value = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4, lowest = 0x10000, value = c & 0x07;
    } else {
      return false;
    }
    if (i + length > s.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      unsigned char next = static_cast<unsigned char>(s[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      value = (value << 6) | (next & 0x3F);
    }
    if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// One argument of a Desktop Entry Exec line: in double quotes, with '"', '`', '$' and '\'
// escaped by a backslash, and '%' written as "%%" so that no launcher takes it for a field code.
std::string exec_argument(std::string_view argument) {
  std::string out = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

// A value of a key file: backslashes doubled, a leading blank as \s. Control characters never
// reach here (bridge_can_carry refuses them).
std::string key_file_value(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '\\')
      out += "\\\\";
    else if (c == ' ' && i == 0)
      out += "\\s";
    else
      out += c;
  }
  return out;
}

// A list value of a key file holding one item: its ';' escaped.
std::string key_file_list_item(std::string_view item) {
  std::string out;
  for (char c : key_file_value(item)) {
    if (c == ';') out += '\\';
    out += c;
  }
  return out + ";";
}

// What a script or action says when chosen once its program is gone, to the desktop where a
// tool for it is installed and always to standard error: shell code that expects the message in
// $message, its commands each followed by end; it ends with a failure.
std::string say_program_gone(std::string_view end) {
  const std::string title = platform::quoted_word(res::verb_name);
  std::string text = "zenity --error --no-markup --title=" + title +
                     " --text=\"$message\" 2>/dev/null || notify-send " + title + " \"$message\" 2>/dev/null";
  text.append(end).append("printf '%s\\n' \"$message\" >&2").append(end).append("exit 1").append(end);
  return text;
}

std::string application_entry(std::string_view programpath) {
  std::string text = "[Desktop Entry]\n";
  text += comment;
  text += "Type=Application\n";
  text += "Name=" + key_file_value(res::verb_name) + "\n";
  text += "Comment=Copy the selected files and folders from damaged media\n";
  // Launchers pass over an entry whose program is gone.
  text += "TryExec=" + key_file_value(programpath) + "\n";
  text += "Exec=" + desktop_entry_exec(programpath) + "\n";
  text += "Terminal=false\n";
  // Offered in "Open With" among all the applications, for every file and folder, but no
  // second launcher in the menus. It declares no MIME type: launchers rank the entries in the
  // user's own folder before every program installed for the system, so an entry there that
  // declared inode/directory would become what opens a folder wherever no default is set.
  text += "NoDisplay=true\n";
  return text;
}

std::string kde_service_menu(std::string_view programpath) {
  std::string text = "[Desktop Entry]\n";
  text += comment;
  text += "Type=Service\n";
  text += "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n";
  text += "MimeType=all/all;\n";
  text += "Actions=copywith;\n";
  text += "X-KDE-Priority=TopLevel\n";
  text += "TryExec=" + key_file_value(programpath) + "\n";
  text += "\n[Desktop Action copywith]\n";
  text += "Name=" + key_file_value(res::verb_name) + "\n";
  text += "Exec=" + desktop_entry_exec(programpath) + "\n";
  return text;
}

std::string nemoaction(std::string_view programpath) {
  std::string text = "[Nemo Action]\n";
  text += comment;
  text += "Name=" + key_file_value(res::verb_name) + "\n";
  text += "Comment=Copy the selected files and folders from damaged media\n";
  text += "Exec=" + nemo_action_exec(programpath) + "\n";
  // Nemo hides an action whose dependency, given by its absolute path, does not exist.
  text += "Dependencies=" + key_file_list_item(programpath) + "\n";
  text += "Selection=notnone\n";
  text += "Extensions=any;\n";
  // Nemo puts every selected path in single quotes, its inner quotes written as '\''.
  text += "Quote=single\n";
  return text;
}

// GNOME Files and Caja pass the selected items as names relative to the folder they show. A name
// that begins with '-' gets "./" in front, so that the program takes a file named --help or
// --version as an item, not as an option; the path it names stays the same. A script cannot hide
// itself from the menu: once the program is gone, it says so and names itself for removal.
std::string files_script(std::string_view programpath) {
  std::string text = "#!/bin/sh\n";
  text += comment;
  text += "program=" + platform::quoted_word(programpath) + "\n";
  text += "if [ ! -x \"$program\" ]; then\n";
  text +=
      "message=\"The program $program is not installed any more, so this entry cannot start it. "
      "Delete $0 to remove the entry.\"\n";
  text += say_program_gone("\n");
  text += "fi\n";
  text += "for item do\n";
  text += "  shift\n";
  text += "  case $item in -*) item=./$item ;; esac\n";
  text += "  set -- \"$@\" \"$item\"\n";
  text += "done\n";
  text += "exec \"$program\" \"$@\"\n";
  return text;
}

// Text for XML character data or an attribute value.
std::string xml_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The bridge's action among Thunar's is the one with this id.
constexpr std::string_view thunar_id = "<unique-id>norvessa-copy-with</unique-id>";

std::string thunar_action(std::string_view programpath) {
  std::string text = "<action>\n";
  text += "\t<icon></icon>\n";
  text += "\t<name>" + xml_text(res::verb_name) + "</name>\n";
  text += "\t<submenu></submenu>\n";
  text += "\t" + std::string(thunar_id) + "\n";
  text += "\t<command>" + xml_text(thunar_action_command(programpath)) + "</command>\n";
  text += "\t<description>Copy the selected files and folders from damaged media</description>\n";
  text += "\t<range></range>\n";
  text += "\t<patterns>*</patterns>\n";
  text += "\t<directories/>\n\t<audio-files/>\n\t<image-files/>\n\t<other-files/>\n\t<text-files/>\n\t<video-files/>\n";
  text += "</action>\n";
  return text;
}

// Where each action of Thunar's list lies in actions: from "<action>" to the end of the line of
// its "</action>". An action left open ends the list.
std::vector<std::pair<std::size_t, std::size_t>> thunar_action_spans(std::string_view actions) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  constexpr std::string_view open = "<action>", close = "</action>";
  for (std::size_t at = actions.find(open); at != std::string_view::npos; at = actions.find(open, at)) {
    std::size_t end = actions.find(close, at);
    if (end == std::string_view::npos) break;
    end += close.size();
    std::size_t line_end = actions.find_first_not_of(" \t\r", end);
    if (line_end != std::string_view::npos && actions[line_end] == '\n') end = line_end + 1;
    // The blanks before it on its line go with it.
    std::size_t start = at;
    while (start > 0 && (actions[start - 1] == ' ' || actions[start - 1] == '\t')) --start;
    spans.push_back({start, end});
    at = end;
  }
  return spans;
}

// The folders that writing path makes below root (path's folder and those above it, up to root,
// deepest first).
std::vector<std::string> folders_below(const std::string& root, const std::string& path) {
  std::vector<std::string> folders;
  std::string folder = path.substr(0, path.find_last_of('/'));
  while (folder.size() > root.size() && folder.starts_with(root + "/")) {
    folders.push_back(folder);
    folder = folder.substr(0, folder.find_last_of('/'));
  }
  return folders;
}

// Every folder the bridge can make, deepest first.
std::vector<std::string> bridge_folders(const bridge_roots& roots) {
  std::vector<std::string> folders;
  std::vector<std::string> paths = desktop_bridge_paths(roots);
  for (const auto& path : paths) {
    const std::string& root = path.starts_with(roots.data + "/") ? roots.data : roots.config;
    for (auto& folder : folders_below(root, path))
      if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
  }
  for (auto& folder : folders_below(roots.config, thunar_actions_path(roots.config)))
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
  std::stable_sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  return folders;
}

// The folders that writing the bridge made, kept between runs as paths each ended by a NUL.
std::string folder_record_path(const std::string& config_dir) { return config_dir + "/norvessa/bridgefolders"; }

std::vector<std::string> read_folder_record(platform::config_files& files) {
  std::vector<std::string> folders;
  std::string text = files.read_whole_file(folder_record_path(files.config_directory())).value_or("");
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) break;
    folders.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return folders;
}

bool write_folder_record(platform::config_files& files, const std::vector<std::string>& folders) {
  const std::string path = folder_record_path(files.config_directory());
  if (folders.empty()) return files.remove_file(path) || !files.regular_file_opens(path);
  std::string text;
  for (const auto& folder : folders) text.append(folder).push_back('\0');
  return files.make_directories(path.substr(0, path.find_last_of('/')), 0700) &&
         files.write_file_atomically(path, text, 0600);
}

// Splits a list value of a key file ("a;b;") into its items.
std::vector<std::string_view> list_items(std::string_view value) {
  std::vector<std::string_view> items;
  while (!value.empty()) {
    auto semicolon = value.find(';');
    items.push_back(value.substr(0, semicolon));
    if (semicolon == std::string_view::npos) break;
    value.remove_prefix(semicolon + 1);
  }
  return items;
}

// Takes the first line off text: the line without its line feed, and the line feed ("" for a
// last line without one).
std::pair<std::string_view, std::string_view> take_line(std::string_view& text) {
  auto end = text.find('\n');
  std::string_view line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return {line, end == std::string_view::npos ? "" : "\n"};
}

// For a line of the MIME index, read in order: the offset of its '=' when it associates a type
// with applications, else npos. A group header sets in_index to whether it opens the index's group.
std::size_t association(std::string_view line, bool& in_index) {
  if (!line.empty() && line.front() == '[') in_index = line == "[MIME Cache]";
  if (!in_index || line.empty() || line.front() == '#' || line.front() == '[') return std::string_view::npos;
  auto equals = line.find('=');
  if (equals == std::string_view::npos || equals + 1 == line.size()) return std::string_view::npos;
  return equals;
}

// Earlier versions declared MIME types in the application entry and had the applications
// folder's index rebuilt, which lists the entry for them; as long as the index does, launchers
// take the entry for those types. The index loses every mention of the entry, and goes when
// nothing else is left in it.
void forget_indexed_entry(platform::config_files& files, const std::string& data_dir) {
  std::string path = data_dir + "/applications/mimeinfo.cache";
  auto index = files.read_whole_file(path);
  if (!index) return;
  std::string edited = mime_index_without_bridge(*index);
  if (edited == *index) return;
  if (mime_index_associates(edited))
    files.write_file_atomically(path, edited, 0644);
  else
    files.remove_file(path);
}

}  // namespace

bool bridge_can_carry(std::string_view programpath) {
  if (programpath.empty() || programpath.front() == '-') return false;
  for (char c : programpath) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return false;
  }
  return valid_utf8(programpath);
}

std::string desktop_entry_exec(std::string_view programpath) {
  std::string line;
  // Launchers built on GLib look the program up by the Exec line's first word before they turn
  // "%%" into "%", and the Desktop Entry rules forbid '=' in that word; such a path is handed to
  // /bin/sh as an argument instead, which runs it and nothing else.
  if (programpath.find_first_of("%=") != std::string_view::npos)
    line = "/bin/sh -c " + exec_argument("exec \"$0\" \"$@\"") + " ";
  line += exec_argument(programpath) + " %F";
  return key_file_value(line);
}

std::string nemo_action_exec(std::string_view programpath) {
  std::string quoted = platform::quoted_word(programpath);
  std::string line;
  for (char c : quoted) {
    line += c;
    if (c == '%') line += '%';
  }
  return key_file_value(line + " %F");
}

std::vector<bridge_file> desktop_bridge_files(std::string_view programpath, const bridge_roots& roots) {
  auto paths = desktop_bridge_paths(roots);
  return {
      {paths[0], application_entry(programpath), 0644},
      {paths[1], kde_service_menu(programpath), 0755},  // KDE offers only executable service menus
      {paths[2], files_script(programpath), 0755},
      {paths[3], nemoaction(programpath), 0644},
      {paths[4], files_script(programpath), 0755},
  };
}

std::vector<std::string> desktop_bridge_paths(const bridge_roots& roots) {
  std::string name(entry_name);
  return {
      roots.data + "/applications/" + name + ".desktop",
      roots.data + "/kio/servicemenus/" + name + ".desktop",
      roots.data + "/nautilus/scripts/" + std::string(res::verb_name),
      roots.data + "/nemo/actions/" + name + ".nemo_action",
      roots.config + "/caja/scripts/" + std::string(res::verb_name),
  };
}

std::string thunar_actions_path(const std::string& config_dir) { return config_dir + "/Thunar/uca.xml"; }

std::string thunar_action_command(std::string_view programpath) {
  // One line, as Thunar's editor of custom actions shows it.
  const std::string script =
      "if [ -x \"$0\" ]; then exec \"$0\" \"$@\"; fi; "
      "message=\"The program $0 is not installed any more, so this action cannot start it. "
      "Remove it in Thunar: Edit, Configure custom actions.\"; " +
      say_program_gone("; ");
  std::string line = "/bin/sh -c " + platform::quoted_word(script) + " " + platform::quoted_word(programpath);
  std::string command;
  for (char c : line) {
    command += c;
    if (c == '%') command += '%';
  }
  return command + " %F";
}

std::optional<std::string> thunar_actions_with_bridge(std::string_view actions, std::string_view programpath) {
  if (actions.find_first_not_of(" \t\r\n") == std::string_view::npos)
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n" + thunar_action(programpath) + "</actions>\n";
  std::string kept = thunar_actions_without_bridge(actions);
  std::size_t close = kept.rfind("</actions>");
  if (close == std::string::npos || kept.find("<actions>") == std::string::npos) return std::nullopt;
  // After the user's own actions, on a line of its own.
  std::size_t at = close;
  while (at > 0 && (kept[at - 1] == ' ' || kept[at - 1] == '\t')) --at;
  std::string insert = thunar_action(programpath);
  if (at > 0 && kept[at - 1] != '\n') insert.insert(0, "\n");
  kept.insert(at, insert);
  return kept;
}

std::string thunar_actions_without_bridge(std::string_view actions) {
  std::string out;
  std::size_t from = 0;
  for (auto [start, end] : thunar_action_spans(actions)) {
    if (actions.substr(start, end - start).find(thunar_id) == std::string_view::npos) continue;
    out.append(actions.substr(from, start - from));
    from = end;
  }
  out.append(actions.substr(from));
  return out;
}

bool thunar_actions_left(std::string_view actions) { return !thunar_action_spans(actions).empty(); }

std::string mime_index_without_bridge(std::string_view index) {
  const std::string entry = std::string(entry_name) + ".desktop";
  std::string out;
  bool in_index = false;
  while (!index.empty()) {
    auto [line, ending] = take_line(index);
    auto equals = association(line, in_index);
    if (equals == std::string_view::npos) {
      out.append(line).append(ending);
      continue;
    }
    std::string kept;
    bool named = false;
    for (auto item : list_items(line.substr(equals + 1))) {
      if (item == entry)
        named = true;
      else if (!item.empty())
        kept.append(item).append(";");
    }
    if (!named)
      out.append(line).append(ending);
    else if (!kept.empty())
      out.append(line.substr(0, equals + 1)).append(kept).append(ending);
  }
  return out;
}

bool mime_index_associates(std::string_view index) {
  bool in_index = false;
  while (!index.empty()) {
    auto equals = association(take_line(index).first, in_index);
    if (equals != std::string_view::npos) return true;
  }
  return false;
}

std::vector<std::string> write_desktop_bridge(const shell_platform& machine, std::string_view programpath) {
  platform::config_files& files = machine.config;
  const bridge_roots roots{files.data_directory(), files.config_directory()};
  // The folders that are missing now are the bridge's to remove again.
  std::vector<std::string> made = read_folder_record(files);
  for (const auto& folder : bridge_folders(roots))
    if (!files.isdirectory(folder) && std::find(made.begin(), made.end(), folder) == made.end()) made.push_back(folder);
  write_folder_record(files, made);

  std::vector<std::string> failed;
  for (const auto& f : desktop_bridge_files(programpath, roots)) {
    std::string folder = f.path.substr(0, f.path.find_last_of('/'));
    if (!files.make_directories(folder, 0700) || !files.write_file_atomically(f.path, f.content, f.mode))
      failed.push_back(f.path);
  }
  // Thunar's custom actions are the user's too: the bridge's joins them. A file that cannot be
  // read, or is no list of actions, is left as it is.
  const std::string thunar = thunar_actions_path(roots.config);
  std::optional<std::string> actions = files.read_whole_file(thunar);
  std::optional<std::string> joined;
  if (actions || !files.regular_file_opens(thunar))
    joined = thunar_actions_with_bridge(actions.value_or(""), programpath);
  if (!joined || !files.make_directories(thunar.substr(0, thunar.find_last_of('/')), 0700) ||
      !files.write_file_atomically(thunar, *joined, 0644))
    failed.push_back(thunar);
  forget_indexed_entry(files, roots.data);
  return failed;
}

void remove_desktop_bridge(const shell_platform& machine) {
  platform::config_files& files = machine.config;
  const bridge_roots roots{files.data_directory(), files.config_directory()};
  for (const auto& path : desktop_bridge_paths(roots)) files.remove_file(path);
  const std::string thunar = thunar_actions_path(roots.config);
  if (std::optional<std::string> actions = files.read_whole_file(thunar)) {
    std::string kept = thunar_actions_without_bridge(*actions);
    if (kept != *actions) {
      if (thunar_actions_left(kept))
        files.write_file_atomically(thunar, kept, 0644);
      else
        files.remove_file(thunar);
    }
  }
  forget_indexed_entry(files, roots.data);
  // The folders that writing made, where nothing else has come into them since.
  std::vector<std::string> made = read_folder_record(files);
  std::vector<std::string> left;
  for (const auto& folder : bridge_folders(roots)) {
    if (std::find(made.begin(), made.end(), folder) == made.end()) continue;
    if (!files.remove_directory(folder) && files.isdirectory(folder)) left.push_back(folder);
  }
  write_folder_record(files, left);
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/desktopbridge.h"

#include <utility>

#include "texts.h"

namespace {

constexpr std::string_view entryname = "norvessa-copy-with";
constexpr std::string_view comment =
    "# Written by norvessa trelloquin (Options, Registry, \"Write registry keys...\"); "
    "\"Delete registry keys\" removes it.\n";

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool validutf8(std::string_view s) {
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
std::string execargument(std::string_view argument) {
  std::string out = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

// A value of a key file: backslashes doubled, a leading blank as \s. Control characters never
// reach here (bridgecancarry refuses them).
std::string keyfilevalue(std::string_view value) {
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

// A word of the POSIX shell: in single quotes, within which every byte but the quote itself
// stands for itself.
std::string shellword(std::string_view word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

std::string applicationentry(std::string_view programpath) {
  std::string text = "[Desktop Entry]\n";
  text += comment;
  text += "Type=Application\n";
  text += "Name=" + keyfilevalue(res::verbname) + "\n";
  text += "Comment=Copy the selected files and folders from damaged media\n";
  text += "Exec=" + desktopentryexec(programpath) + "\n";
  text += "Terminal=false\n";
  // Offered in "Open With" among all the applications, for every file and folder, but no
  // second launcher in the menus. It declares no MIME type: launchers rank the entries in the
  // user's own folder before every program installed for the system, so an entry there that
  // declared inode/directory would become what opens a folder wherever no default is set.
  text += "NoDisplay=true\n";
  return text;
}

std::string kdeservicemenu(std::string_view programpath) {
  std::string text = "[Desktop Entry]\n";
  text += comment;
  text += "Type=Service\n";
  text += "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n";
  text += "MimeType=all/all;\n";
  text += "Actions=copywith;\n";
  text += "X-KDE-Priority=TopLevel\n";
  text += "\n[Desktop Action copywith]\n";
  text += "Name=" + keyfilevalue(res::verbname) + "\n";
  text += "Exec=" + desktopentryexec(programpath) + "\n";
  return text;
}

std::string nemoaction(std::string_view programpath) {
  std::string text = "[Nemo Action]\n";
  text += comment;
  text += "Name=" + keyfilevalue(res::verbname) + "\n";
  text += "Comment=Copy the selected files and folders from damaged media\n";
  text += "Exec=" + nemoactionexec(programpath) + "\n";
  text += "Selection=notnone\n";
  text += "Extensions=any;\n";
  // Nemo puts every selected path in single quotes, its inner quotes written as '\''.
  text += "Quote=single\n";
  return text;
}

// GNOME Files passes the selected items as names relative to the folder it shows. A name that
// begins with '-' gets "./" in front, so that the program takes a file named --help or
// --version as an item, not as an option; the path it names stays the same.
std::string filesscript(std::string_view programpath) {
  std::string text = "#!/bin/sh\n";
  text += comment;
  text += "for item do\n";
  text += "  shift\n";
  text += "  case $item in -*) item=./$item ;; esac\n";
  text += "  set -- \"$@\" \"$item\"\n";
  text += "done\n";
  text += "exec " + shellword(programpath) + " \"$@\"\n";
  return text;
}

// Splits a list value of a key file ("a;b;") into its items.
std::vector<std::string_view> listitems(std::string_view value) {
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
std::pair<std::string_view, std::string_view> takeline(std::string_view& text) {
  auto end = text.find('\n');
  std::string_view line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return {line, end == std::string_view::npos ? "" : "\n"};
}

// For a line of the MIME index, read in order: the offset of its '=' when it associates a type
// with applications, else npos. A group header sets inindex to whether it opens the index's group.
std::size_t association(std::string_view line, bool& inindex) {
  if (!line.empty() && line.front() == '[') inindex = line == "[MIME Cache]";
  if (!inindex || line.empty() || line.front() == '#' || line.front() == '[') return std::string_view::npos;
  auto equals = line.find('=');
  if (equals == std::string_view::npos || equals + 1 == line.size()) return std::string_view::npos;
  return equals;
}

// Earlier versions declared MIME types in the application entry and had the applications
// folder's index rebuilt, which lists the entry for them; as long as the index does, launchers
// take the entry for those types. The index loses every mention of the entry, and goes when
// nothing else is left in it.
void forgetindexedentry(platform::configfiles& files, const std::string& datadir) {
  std::string path = datadir + "/applications/mimeinfo.cache";
  auto index = files.readwholefile(path);
  if (!index) return;
  std::string edited = mimeindexwithoutbridge(*index);
  if (edited == *index) return;
  if (mimeindexassociates(edited))
    files.writefileatomically(path, edited, 0644);
  else
    files.removefile(path);
}

}  // namespace

bool bridgecancarry(std::string_view programpath) {
  if (programpath.empty() || programpath.front() == '-') return false;
  for (char c : programpath) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return false;
  }
  return validutf8(programpath);
}

std::string desktopentryexec(std::string_view programpath) {
  std::string line;
  // Launchers built on GLib look the program up by the Exec line's first word before they turn
  // "%%" into "%", and the Desktop Entry rules forbid '=' in that word; such a path is handed to
  // /bin/sh as an argument instead, which runs it and nothing else.
  if (programpath.find_first_of("%=") != std::string_view::npos)
    line = "/bin/sh -c " + execargument("exec \"$0\" \"$@\"") + " ";
  line += execargument(programpath) + " %F";
  return keyfilevalue(line);
}

std::string nemoactionexec(std::string_view programpath) {
  std::string quoted = shellword(programpath);
  std::string line;
  for (char c : quoted) {
    line += c;
    if (c == '%') line += '%';
  }
  return keyfilevalue(line + " %F");
}

std::vector<bridgefile> desktopbridgefiles(std::string_view programpath, const std::string& datadir) {
  auto paths = desktopbridgepaths(datadir);
  return {
      {paths[0], applicationentry(programpath), 0644},
      {paths[1], kdeservicemenu(programpath), 0755},  // KDE offers only executable service menus
      {paths[2], filesscript(programpath), 0755},
      {paths[3], nemoaction(programpath), 0644},
  };
}

std::vector<std::string> desktopbridgepaths(const std::string& datadir) {
  std::string name(entryname);
  return {
      datadir + "/applications/" + name + ".desktop",
      datadir + "/kio/servicemenus/" + name + ".desktop",
      datadir + "/nautilus/scripts/" + std::string(res::verbname),
      datadir + "/nemo/actions/" + name + ".nemo_action",
  };
}

std::string mimeindexwithoutbridge(std::string_view index) {
  const std::string entry = std::string(entryname) + ".desktop";
  std::string out;
  bool inindex = false;
  while (!index.empty()) {
    auto [line, ending] = takeline(index);
    auto equals = association(line, inindex);
    if (equals == std::string_view::npos) {
      out.append(line).append(ending);
      continue;
    }
    std::string kept;
    bool named = false;
    for (auto item : listitems(line.substr(equals + 1))) {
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

bool mimeindexassociates(std::string_view index) {
  bool inindex = false;
  while (!index.empty()) {
    auto equals = association(takeline(index).first, inindex);
    if (equals != std::string_view::npos) return true;
  }
  return false;
}

std::vector<std::string> writedesktopbridge(const shellplatform& machine, std::string_view programpath) {
  std::vector<std::string> failed;
  for (const auto& f : desktopbridgefiles(programpath, machine.config.datadirectory())) {
    std::string folder = f.path.substr(0, f.path.find_last_of('/'));
    if (!machine.config.makedirectories(folder, 0700) || !machine.config.writefileatomically(f.path, f.content, f.mode))
      failed.push_back(f.path);
  }
  forgetindexedentry(machine.config, machine.config.datadirectory());
  return failed;
}

void removedesktopbridge(const shellplatform& machine) {
  std::string datadir = machine.config.datadirectory();
  for (const auto& path : desktopbridgepaths(datadir)) machine.config.removefile(path);
  forgetindexedentry(machine.config, datadir);
}

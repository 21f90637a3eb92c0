#include "shell/desktopbridge.h"

#include "platform/files/helperprogram.h"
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
  // Offered in "Open With" for every file and folder, but no second launcher in the menus.
  text += "NoDisplay=true\n";
  text += "MimeType=application/octet-stream;inode/directory;\n";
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

std::string filesscript(std::string_view programpath) {
  std::string text = "#!/bin/sh\n";
  text += comment;
  text += "exec " + shellword(programpath) + " \"$@\"\n";
  return text;
}

// GLib's launchers find an application for a MIME type through the folder's mimeinfo.cache,
// which update-desktop-database rebuilds from the entries there. Without that tool the entry
// is still offered among all applications; nothing is reported.
void refreshapplicationindex(const shellplatform& machine, const std::string& datadir) {
  std::string folder = datadir + "/applications";
  if (machine.config.isdirectory(folder)) machine.helpers.run({"update-desktop-database", folder});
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

std::vector<std::string> writedesktopbridge(const shellplatform& machine, std::string_view programpath) {
  std::vector<std::string> failed;
  for (const auto& f : desktopbridgefiles(programpath, machine.config.datadirectory())) {
    std::string folder = f.path.substr(0, f.path.find_last_of('/'));
    if (!machine.config.makedirectories(folder, 0700) ||
        !machine.config.writefileatomically(f.path, f.content, f.mode))
      failed.push_back(f.path);
  }
  refreshapplicationindex(machine, machine.config.datadirectory());
  return failed;
}

void removedesktopbridge(const shellplatform& machine) {
  std::string datadir = machine.config.datadirectory();
  bool removed = false;
  for (const auto& path : desktopbridgepaths(datadir)) removed = machine.config.removefile(path) || removed;
  if (removed) refreshapplicationindex(machine, datadir);
}

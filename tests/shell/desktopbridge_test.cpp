// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/desktopbridge.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/files/configfiles.h"
#include "shelltesting.h"

namespace {

// Checks the entries, scripts and actions through which file managers hand selected items to a
// program, from their exact text to the argv that the program receives. The launch tests follow
// one path: make a shell_environment, link the argv recorder to the program path, write the
// bridge, start an entry as its file manager would, then compare the recorded argv with the
// program path and the items. Process environment variables are shared state here:
// NORVESSA_ARGV_FILE tells the recorder where to write, and system_folder redirects XDG_DATA_DIRS
// while it lives. Other tests cover what the bridge shares with the user, namely folders, the MIME
// index and Thunar's action list, which must keep the user's part when the bridge is written or
// removed.
const std::string verb = "Copy with norvessa trelloquin...";
// The macro has to expand to a path usable as a link target: install_recorder and system_folder
// make symbolic links to it, so that starting a test program really starts the recorder.
const std::string recorder = NORVESSA_ARGV_RECORDER;

// Groups of a key file with their keys and raw (still escaped) values. A line that is neither
// blank, a comment, a group header nor key=value, or a key given twice, fails the test.
using key_file = std::map<std::string, std::map<std::string, std::string>>;
// The checks are EXPECT_ rather than ASSERT_ because the function returns a value. A malformed
// line therefore marks the test as failed and parsing goes on with the next line, so one run
// reports several faults.
key_file read_key_file(const std::string& text) {
  key_file groups;
  std::string group;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    EXPECT_NE(end, std::string::npos) << "every line ends in a line feed";
    // Without this clamp a last line lacking its line feed would leave end at npos; end + 1 would
    // wrap round to 0 and the loop would start again from the beginning without end.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // Skipping blank lines here also keeps front() and back() below from being called on an empty
    // string.
    if (line.empty() || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      // Drops the two brackets: "[Desktop Entry]" has 15 characters, so 13 are taken from index 1
      // and "Desktop Entry" remains.
      group = line.substr(1, line.size() - 2);
      EXPECT_EQ(groups.count(group), 0u) << "group " << group << " given twice";
      // Indexing creates the group with no keys, so a header with nothing under it still appears
      // in the result and makes a comparison with an expected map fail.
      groups[group];
      continue;
    }
    // The first '=' ends the key and later ones belong to the value, so a line such as Exec="/a=b"
    // %F splits into Exec and "/a=b" %F.
    auto equals = line.find('=');
    EXPECT_FALSE(group.empty()) << "key outside a group: " << line;
    EXPECT_NE(equals, std::string::npos) << "not a key file line: " << line;
    // With equals at npos, the substr calls below would take the whole line as the key and, since
    // npos + 1 is 0, the whole line as the value too.
    if (equals == std::string::npos) continue;
    std::string key = line.substr(0, equals);
    EXPECT_EQ(groups[group].count(key), 0u) << "key " << key << " given twice";
    // The value is stored with its escapes, so tests compare what stands in the file. For a key
    // given twice the later value wins here, after the failure has been recorded.
    groups[group][key] = line.substr(equals + 1);
  }
  // The groups and keys come back sorted, not in file order, so comparing two key_file values says
  // nothing about the order of the lines.
  return groups;
}

// Matches by the end of the path and returns the first hit, so an ending must be long enough to
// pick one file: the application entry and the KDE menu share their file name and differ in the
// folder. The reference points into files, which has to outlive its use.
const bridge_file& file_named(const std::vector<bridge_file>& files, const std::string& ending) {
  for (const auto& f : files)
    if (f.path.size() >= ending.size() && f.path.compare(f.path.size() - ending.size(), ending.size(), ending) == 0)
      return f;
  // Static, because the function returns a reference: after a failed search the caller still gets
  // a valid, empty bridge_file to read from, and the failure is reported without a crash.
  static const bridge_file none{};
  ADD_FAILURE() << "no bridge file ends in " << ending;
  return none;
}

// Every file under folder that is not a directory, walked without following links.
std::vector<std::string> regular_files_under(const std::string& folder) {
  std::vector<std::string> found;
  // A folder that cannot be listed counts as empty, so the result is then an empty list and not a
  // test failure.
  for (const auto& name : machine_config().directory_names(folder).value_or(std::vector<std::string>{})) {
    std::string path = folder + "/" + name;
    struct stat s {};
    // lstat looks at the link itself, so a link to a folder is reported as a file and not entered,
    // which also rules out endless loops. If lstat fails, the path is listed as well, so it shows
    // up as something left behind.
    if (lstat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode)) {
      auto inner = regular_files_under(path);
      found.insert(found.end(), inner.begin(), inner.end());
    } else {
      found.push_back(path);
    }
  }
  return found;
}

// A fresh name for each file a test adds beside the bridge.
std::string unique_name(const std::string& stem, const std::string& ending) {
  // One counter serves the whole process and both stems in use, so numbers run on across tests: an
  // entry might be entry-1.desktop and the record of its launch argv-2.bin.
  static int counter = 0;
  return stem + std::to_string(++counter) + ending;
}

// Program paths that must reach the program unchanged. The second one holds '%' and '=', which
// the Desktop Entry lines carry through /bin/sh.
const std::string hostile_name = " we\"ird' $HOME `id` $(touch canary) ; \\ & | < > * ? # ~ ( ) [ ] { } ! \xc3\xa9";
// Tests also pick from this list by index, so the order matters: [1] is the hostile name without
// '%' and '=', [2] the one with both. The name contains $(touch canary), which would create a file
// called canary if a shell expanded it; the launch tests check that no such file appears.
const std::vector<std::string> program_paths = {
    "/opt/norvessa/norvessa",
    "/" + hostile_name + "/norvessa",
    "/" + hostile_name + " 100% a=b %F %%/norvessa",
};

TEST(desktopBridge, carriesAnyUtf8PathWithoutControlCharacters) {
  for (const auto& path : program_paths) EXPECT_TRUE(bridge_can_carry(path)) << path;
  // Relative names are accepted, and a dash is fine anywhere but at the very start of the path, as
  // "/a-b/-c" shows.
  for (std::string path : {"norvessa", "./norvessa", "rel/norvessa", "/a-b/-c", "/\xf0\x9f\x92\xbe/norvessa",
                           "/\xe4\xb8\xad/\xef\xbf\xbd"})
    EXPECT_TRUE(bridge_can_carry(path)) << path;
  // These must be refused: the empty path, a leading dash, control characters including DEL, and
  // bytes that are not well-formed UTF-8, for example a sequence cut off before its last byte. The
  // case with a NUL inside passes the length 4, because a string built from the bare literal would
  // stop at the NUL and test "/a" instead.
  for (std::string path :
       {std::string(), std::string("-norvessa"), std::string("-"), std::string("/a\nb"), std::string("/a\tb"),
        std::string("/a\rb"), std::string("/a\x1b[2J"), std::string("/a\x7f"), std::string("/a\0b", 4),
        std::string("/\xe9"), std::string("/\xc0\xaf"), std::string("/\xe2\x82"), std::string("/\xed\xa0\x80"),
        std::string("/\xf4\x90\x80\x80"), std::string("/\x80")})
    EXPECT_FALSE(bridge_can_carry(path)) << ::testing::PrintToString(path);
}

// The expected columns hold the value as it stands in the file, so two layers are stacked in them,
// the quoting of the command line and the escaping of a key file string, with C++ escapes on top.
TEST(desktopBridge, quotesEachFormatByItsOwnRules) {
  struct row {
    std::string path, desktop_exec, nemo_exec;
  };
  // For "/a$b`c" the Desktop Entry quoting puts a backslash before '$' and '`', and the key file
  // layer doubles it, so the file holds two before each. A backslash in the path becomes two and
  // then four. A path with '%' or '=' is handed to /bin/sh as $0, which then runs exec "$0" "$@";
  // '%' is also doubled so that it is not read as a field code. Nemo's line uses single quotes,
  // where only the quote, the backslash and '%' need treatment.
  for (const auto& r : std::vector<row>{
           {"/usr/bin/norvessa", "\"/usr/bin/norvessa\" %F", "'/usr/bin/norvessa' %F"},
           {"/a b/n\"o", "\"/a b/n\\\\\"o\" %F", "'/a b/n\"o' %F"},
           {"/a\\b", "\"/a\\\\\\\\b\" %F", "'/a\\\\b' %F"},
           {"/a$b`c", "\"/a\\\\$b\\\\`c\" %F", "'/a$b`c' %F"},
           {"/a'b", "\"/a'b\" %F", "'/a'\\\\''b' %F"},
           {"/a%b", "/bin/sh -c \"exec \\\\\"\\\\$0\\\\\" \\\\\"\\\\$@\\\\\"\" \"/a%%b\" %F", "'/a%%b' %F"},
           {"/a=b", "/bin/sh -c \"exec \\\\\"\\\\$0\\\\\" \\\\\"\\\\$@\\\\\"\" \"/a=b\" %F", "'/a=b' %F"},
       }) {
    EXPECT_EQ(desktop_entry_exec(r.path), r.desktop_exec) << r.path;
    EXPECT_EQ(nemo_action_exec(r.path), r.nemo_exec) << r.path;
  }
}

TEST(desktopBridge, liesInThePlacesTheFileManagersRead) {
  shell_environment env;
  // Comparing vectors fixes the order as well as the paths. Thunar's file is checked apart and is
  // not in this list: the paths listed here belong wholly to the bridge and are expected to vanish
  // on removal, while uca.xml can also hold the user's own actions.
  EXPECT_EQ(desktop_bridge_paths({env.data, env.config}), (std::vector<std::string>{
                                                              env.data + "/applications/norvessa-copy-with.desktop",
                                                              env.data + "/kio/servicemenus/norvessa-copy-with.desktop",
                                                              env.data + "/nautilus/scripts/" + verb,
                                                              env.data + "/nemo/actions/norvessa-copy-with.nemo_action",
                                                              env.config + "/caja/scripts/" + verb,
                                                          }));
  EXPECT_EQ(thunar_actions_path(env.config), env.config + "/Thunar/uca.xml");
}

TEST(desktopBridge, writesItsFilesAndFoldersWithTheirModes) {
  shell_environment env;
  // The returned list names the files that could not be written, so empty means success. The call
  // is given no folders and has to find env.data and env.config by itself; the loop below looks
  // for the files there.
  ASSERT_TRUE(write_desktop_bridge(machine_platform(), program_paths[1]).empty());
  for (const auto& f : desktop_bridge_files(program_paths[1], {env.data, env.config})) {
    EXPECT_EQ(read_file(f.path), f.content) << f.path;
    EXPECT_EQ(file_mode(f.path), f.mode) << f.path;
  }
  // 0100 is the owner's execute bit. It is tested by itself as well, because the loop above only
  // shows that the mode on disk equals the one desktop_bridge_files asks for, which would also
  // hold if both lacked the bit.
  EXPECT_EQ(file_mode(env.data + "/kio/servicemenus/norvessa-copy-with.desktop") & 0100, 0100u)
      << "KDE offers only executable service menus";
  EXPECT_EQ(file_mode(env.data + "/nautilus/scripts/" + verb) & 0100, 0100u);
  // 0700 is expected for the folders on the way as well as for the innermost ones, so creating
  // parents with a wider default mode would fail here.
  for (const auto& folder : {env.data, env.data + "/applications", env.data + "/kio", env.data + "/kio/servicemenus",
                             env.data + "/nautilus/scripts", env.data + "/nemo/actions"})
    EXPECT_EQ(file_mode(folder), 0700u) << folder;
}

TEST(desktopBridge, replacesLinksInsteadOfWritingThroughThem) {
  shell_environment env;
  std::string victim = env.dir.file("victim", "untouched");
  // All the links lead to the same victim, so a single write that followed its link would be
  // enough to change the victim's content.
  for (const auto& path : desktop_bridge_paths({env.data, env.config})) {
    // The parent folder has to exist before symlink can place a link in it; the path up to its
    // last '/' is that parent.
    ASSERT_TRUE(machine_config().make_directories(path.substr(0, path.find_last_of('/')), 0700));
    ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
  }
  ASSERT_TRUE(write_desktop_bridge(machine_platform(), "/x/norvessa").empty());
  EXPECT_EQ(read_file(victim), "untouched");
  for (const auto& path : desktop_bridge_paths({env.data, env.config})) EXPECT_TRUE(isregularfile(path)) << path;
}

TEST(desktopBridge, theApplicationEntryPassesDesktopFileValidate) {
  shell_environment env;
  for (const auto& path : program_paths) {
    // The same environment serves all program paths, so from the second round on this write has to
    // replace the entry of the round before.
    ASSERT_TRUE(write_desktop_bridge(machine_platform(), path).empty());
    std::string entry = env.data + "/applications/norvessa-copy-with.desktop";
    program_run run = run_program({"desktop-file-validate", entry}, env.dir.path() + "/validate.txt");
    EXPECT_EQ(run.status, 0) << "desktop-file-validate (Debian desktop-file-utils) must run: " << run.output;
    // The output must be empty too, so a message that does not change the validator's exit status
    // still fails the test.
    EXPECT_EQ(run.output, "") << path;
  }
}

// A string value as a key file holds it: backslashes doubled (the paths here begin with '/').
std::string key_file_escaped(const std::string& value) {
  std::string out;
  for (char c : value) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return out;
}

TEST(desktopBridge, readsBackAsTheKeyFilesEachFileManagerExpects) {
  shell_environment env;
  // This path holds '%', '=', ';', quotes and a backslash at once, so the Exec lines take the
  // route through /bin/sh and the Dependencies list needs its extra escape.
  const std::string path = program_paths[2];
  // A list of the one path: its ';' escaped too, and ended by one.
  std::string list_escaped;
  // The backslashes are doubled first and the ';' escaped afterwards. In the other order the
  // backslash added for ';' would be doubled too, and the ';' would end the list item.
  for (char c : key_file_escaped(path)) list_escaped += c == ';' ? std::string("\\;") : std::string(1, c);
  list_escaped += ';';
  auto files = desktop_bridge_files(path, {env.data, env.config});

  key_file application = read_key_file(file_named(files, "applications/norvessa-copy-with.desktop").content);
  // The whole map is compared, so an extra key fails as a missing one does. That matters for
  // MimeType: it is absent here, and adding it would let the entry be indexed as an opener for a
  // type. TryExec holds the bare path with key file escapes, while Exec has the command line
  // quoting as well.
  EXPECT_EQ(application, (key_file{{"Desktop Entry",
                                    {{"Type", "Application"},
                                     {"Name", verb},
                                     {"Comment", "Copy the selected files and folders from damaged media"},
                                     {"TryExec", key_file_escaped(path)},
                                     {"Exec", desktop_entry_exec(path)},
                                     {"Terminal", "false"},
                                     {"NoDisplay", "true"}}}}));

  key_file kde = read_key_file(file_named(files, "kio/servicemenus/norvessa-copy-with.desktop").content);
  // The name in Actions and the one in the group header have to agree: "copywith;" refers to the
  // group "Desktop Action copywith", which carries the visible name and the command.
  EXPECT_EQ(kde, (key_file{{"Desktop Entry",
                            {{"Type", "Service"},
                             {"X-KDE-ServiceTypes", "KonqPopupMenu/Plugin"},
                             {"MimeType", "all/all;"},
                             {"Actions", "copywith;"},
                             {"X-KDE-Priority", "TopLevel"},
                             {"TryExec", key_file_escaped(path)}}},
                           {"Desktop Action copywith", {{"Name", verb}, {"Exec", desktop_entry_exec(path)}}}}));

  key_file nemo = read_key_file(file_named(files, "nemo/actions/norvessa-copy-with.nemo_action").content);
  // Quote=single belongs with the Exec value: nemo_action_exec leaves %F unquoted and relies on
  // Nemo to put each path in single quotes.
  EXPECT_EQ(nemo, (key_file{{"Nemo Action",
                             {{"Name", verb},
                              {"Comment", "Copy the selected files and folders from damaged media"},
                              {"Exec", nemo_action_exec(path)},
                              {"Dependencies", list_escaped},
                              {"Selection", "notnone"},
                              {"Extensions", "any;"},
                              {"Quote", "single"}}}}));

  // A reference into files, which lives to the end of the test. The first ten characters are the
  // interpreter line with its line feed, without which the kernel could not run the script
  // directly.
  const std::string& script = file_named(files, "nautilus/scripts/" + verb).content;
  EXPECT_EQ(script.substr(0, 10), "#!/bin/sh\n");
  EXPECT_EQ(file_named(files, "caja/scripts/" + verb).content, script) << "Caja runs its scripts as GNOME Files does";
}

TEST(desktopBridge, aProgramPathWithASemicolonStaysOneDependencyOfTheNemoAction) {
  shell_environment env;
  // desktop_bridge_files returns a temporary that lasts until the end of this statement.
  // read_key_file copies what it needs before then, so the reference from file_named does not
  // dangle.
  auto nemo = read_key_file(file_named(desktop_bridge_files("/a;b\\c/norvessa", {env.data, env.config}),
                                       "nemo/actions/norvessa-copy-with.nemo_action")
                                .content);
  // In the file this reads /a\;b\\c/norvessa; where the ';' of the name has one backslash, the
  // backslash of the name is doubled and the last ';' ends the list. Without the escape Nemo would
  // look for two dependencies, "/a" and the rest.
  EXPECT_EQ(nemo["Nemo Action"]["Dependencies"], "/a\\;b\\\\c/norvessa;");
}

// Selected items whose names hold every character that quoting must carry, a line feed too.
struct selection {
  std::vector<std::string> items;
};
// Creates three files and a folder and returns their paths in the order in which the program must
// receive them. One name contains %F and %f, so a launcher line that expanded field codes a second
// time would show up as a changed item.
selection hostile_selection(const shell_environment& env) {
  std::string folder = env.dir.sub("selected");
  return {{
      env.dir.file("selected/" + hostile_name + " 100% %F %f %% a=b"),
      env.dir.file("selected/line\nfeed"),
      env.dir.file("selected/-starts with a dash"),
      env.dir.sub("selected/a folder 'with' \"quotes\""),
  }};
}

// Puts the argv recorder at the program path (its folders made as needed).
void install_recorder(const std::string& programpath) {
  // ASSERT_ macros return from this helper only, so after a failure the calling test goes on and
  // may report further failures that follow from it. The path must contain a '/', since the part
  // before the last one is the folder to make.
  ASSERT_TRUE(machine_config().make_directories(programpath.substr(0, programpath.find_last_of('/')), 0700));
  // symlink fails if the path is already taken, so a program path can be installed once per
  // environment. Because it is a link, argv[0] in the record is the path that was started and not
  // the recorder's own, which lets tests tell which path ran.
  ASSERT_EQ(symlink(recorder.c_str(), programpath.c_str()), 0) << programpath;
}

// Starts entry through the GLib launcher as a file manager's "Open With" does, with the items
// selected, and returns the argv that the program received.
std::vector<std::string> launch_with_gio(const shell_environment& env, const std::string& entry,
                                         const std::vector<std::string>& items) {
  // A fresh name per launch keeps the record of an earlier launch from being taken for this one.
  std::string record = env.dir.path() + "/" + unique_name("argv-", ".bin");
  // The recorder inherits this variable through gio, so it has to be set before the launch.
  setenv("NORVESSA_ARGV_FILE", record.c_str(), 1);
  std::vector<std::string> argv = {"gio", "launch", entry};
  argv.insert(argv.end(), items.begin(), items.end());
  program_run run = run_program(argv, env.dir.path() + "/gio.txt", env.dir.path());
  EXPECT_EQ(run.status, 0) << "gio (Debian libglib2.0-bin) must run: " << run.output;
  // gio may end before the program it started has written its record, so the record is awaited
  // here. The tests that run a script directly can read it at once.
  auto received = await_record(record);
  EXPECT_TRUE(received) << "the program never started; gio said: " << run.output;
  EXPECT_FALSE(exists(env.dir.path() + "/canary")) << "a shell ran part of a name";
  // After a timeout the caller gets an empty argv, which fails its comparison with the expected
  // one instead of reading an absent value.
  return received.value_or(std::vector<std::string>{});
}

// An application entry that holds only this Exec value (as it stands in a file).
std::string entry_with_exec(const shell_environment& env, const std::string& exec) {
  // The value goes in unchanged because read_key_file returned it still escaped; escaping it again
  // would double the backslashes and change the command.
  return env.dir.file(unique_name("entry-", ".desktop"),
                      "[Desktop Entry]\nType=Application\nName=launch test\nExec=" + exec + "\n");
}

// What GLib's `gio mime TYPE` reports: the default application's id ("" when there is none) and
// every id it names.
struct mime_report {
  std::string default_id;
  std::string output;
  // A plain substring search over the whole report, so an id inside a longer one counts too. The
  // test that uses it asks that the id is absent, and there this can only make the check stricter.
  bool names(const std::string& id) const { return output.find(id) != std::string::npos; }
};
mime_report gio_mime(const shell_environment& env, const std::string& type) {
  // In the C locale: the report is read by its untranslated wording.
  program_run run = run_program({"env", "LC_ALL=C", "gio", "mime", type}, env.dir.path() + "/mime.txt");
  EXPECT_EQ(run.status, 0) << "gio (Debian libglib2.0-bin) must run: " << run.output;
  mime_report report{"", run.output};
  const std::string lead = "Default application for ";
  auto at = run.output.find(lead);
  // The line is missing when the type has no default application, and default_id then stays "",
  // the value tests expect for that case.
  if (at != std::string::npos) {
    auto colon = run.output.find(": ", at);
    // If the line has no line feed, end is npos and the length computed below is larger than the
    // rest of the text, so substr simply takes everything up to the end.
    auto end = run.output.find('\n', colon);
    // The two characters skipped are the colon and the blank: from a line ending in ":
    // notes.desktop" the id "notes.desktop" is left.
    if (colon != std::string::npos) report.default_id = run.output.substr(colon + 2, end - colon - 2);
  }
  return report;
}

// Points XDG_DATA_DIRS at a system folder of the test's own, in which another program declares
// the given MIME types, indexed by update-desktop-database as package installs do.
class system_folder {
 public:
  // Needs a live shell_environment, because its files and program link go below env.dir. It should
  // be declared after env in a test, so that it is destroyed first and the variable is restored
  // before env goes.
  system_folder(const shell_environment& env, const std::vector<std::string>& types) : path_(env.dir.sub("system")) {
    const char* old = std::getenv("XDG_DATA_DIRS");
    // Copied before setenv, which may invalidate the pointer from getenv. An unset variable is
    // kept apart from an empty one, so that the destructor can unset it again.
    saved_ = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("XDG_DATA_DIRS", path_.c_str(), 1);
    std::string program = env.dir.path() + "/system-bin/otherprogram";
    EXPECT_TRUE(machine_config().make_directories(env.dir.path() + "/system-bin", 0700));
    // The entry needs a program that exists, since GLib disregards an application whose program it
    // cannot find.
    EXPECT_EQ(symlink(recorder.c_str(), program.c_str()), 0);
    std::string mime_types;
    // Each type is followed by ';', as a key file list requires: {"inode/directory"} gives
    // "inode/directory;". With no types the MimeType line below is left out altogether.
    for (const auto& t : types) mime_types += t + ";";
    env.dir.file("system/applications/otherprogram.desktop",
                 "[Desktop Entry]\nType=Application\nName=Other program\nExec=" + program + " %U\n" +
                     (types.empty() ? std::string() : "MimeType=" + mime_types + "\n"));
    // Has to run after the entry is written, because it builds the index from the .desktop files
    // it finds. GLib finds the applications for a type through that index.
    program_run run = run_program({"update-desktop-database", path_ + "/applications"}, env.dir.path() + "/udd.txt");
    EXPECT_EQ(run.status, 0) << "update-desktop-database (Debian desktop-file-utils) must run: " << run.output;
  }
  ~system_folder() {
    if (saved_)
      setenv("XDG_DATA_DIRS", saved_->c_str(), 1);
    else
      unsetenv("XDG_DATA_DIRS");
  }
  // A copy would restore XDG_DATA_DIRS a second time when it went, possibly while the other object
  // still relied on the redirected value.
  system_folder(const system_folder&) = delete;
  system_folder& operator=(const system_folder&) = delete;

 private:
  std::string path_;
  // Empty when the variable was not set before.
  std::optional<std::string> saved_;
};

// GLib's id for the application entry, which is its file name within the applications folder.
const std::string bridge_entry = "norvessa-copy-with.desktop";

// What opens a folder or a file of no known kind, with another program declaring that type or
// with none.
struct default_case {
  std::string name;
  std::string type;
  bool other_declares;
};
// GoogleTest finds this function by the argument's type and uses it in its messages; without it a
// parameter of this type would be printed as raw bytes.
void PrintTo(const default_case& c, std::ostream* out) { *out << c.name; }
class desktopBridgeDefaultOpener : public ::testing::TestWithParam<default_case> {};

TEST_P(desktopBridgeDefaultOpener, registrationNeverChangesWhatOpensTheTypeByDefault) {
  const auto& c = GetParam();
  shell_environment env;
  system_folder system(env, c.other_declares ? std::vector<std::string>{c.type} : std::vector<std::string>{});
  const std::string expected = c.other_declares ? "otherprogram.desktop" : "";
  // Checks the starting point before registering. Without it, a system folder that was not picked
  // up would make the comparison afterwards meaningless.
  ASSERT_EQ(gio_mime(env, c.type).default_id, expected) << gio_mime(env, c.type).output;
  std::string programpath = env.dir.path() + "/bin/norvessa";
  install_recorder(programpath);
  ASSERT_TRUE(write_desktop_bridge(machine_platform(), programpath).empty());
  auto after = gio_mime(env, c.type);
  EXPECT_EQ(after.default_id, expected) << after.output;
  // Stricter than the default alone: the entry must not even be listed among the applications
  // registered or recommended for the type.
  EXPECT_FALSE(after.names(bridge_entry)) << after.output;
  EXPECT_FALSE(exists(env.data + "/applications/mimeinfo.cache")) << "registration builds no MIME index";
}

// Pairs both types with and without another program. The case without one is the telling one,
// since there a single registered application would become the default by itself. The names become
// part of the test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(, desktopBridgeDefaultOpener,
                         ::testing::Values(default_case{"folderWithAnotherProgram", "inode/directory", true},
                                           default_case{"folderWithNoProgram", "inode/directory", false},
                                           default_case{"octetStreamWithAnotherProgram", "application/octet-stream",
                                                        true},
                                           default_case{"octetStreamWithNoProgram", "application/octet-stream", false}),
                         [](const auto& info) { return info.param.name; });

TEST(desktopBridge, glibKnowsTheEntryAsAnApplicationToChooseUntilItIsRemoved) {
  // "Open With" lists every application GLib knows; choosing one there sets it for the type, as
  // `gio mime TYPE ID` does, which works only for an id GLib finds (and whose program exists).
  shell_environment env;
  system_folder system(env, {"inode/directory"});
  std::string programpath = env.dir.path() + "/bin/norvessa";
  // The program has to exist before gio is asked to choose the entry, because TryExec makes GLib
  // ignore an entry whose program is missing.
  install_recorder(programpath);
  ASSERT_TRUE(write_desktop_bridge(machine_platform(), programpath).empty());
  program_run chosen = run_program({"gio", "mime", "inode/directory", bridge_entry}, env.dir.path() + "/set.txt");
  EXPECT_EQ(chosen.status, 0) << chosen.output;
  EXPECT_EQ(gio_mime(env, "inode/directory").default_id, bridge_entry) << "what the user chose opens folders";
  remove_desktop_bridge(machine_platform());
  // The command is the one that succeeded above, so its failure now shows that the id is gone and
  // not that the command was wrong.
  program_run gone = run_program({"gio", "mime", "inode/directory", bridge_entry}, env.dir.path() + "/set.txt");
  EXPECT_NE(gone.status, 0) << "GLib still finds the entry: " << gone.output;
}

TEST(desktopBridge, anIndexThatAnEarlierVersionBuiltNoLongerMakesTheEntryTheDefault) {
  shell_environment env;
  system_folder system(env, {"inode/directory"});
  std::string programpath = env.dir.path() + "/bin/norvessa";
  install_recorder(programpath);
  // What registering with an earlier version left: the entry indexed for both types, beside an
  // application the user installed for another type.
  std::string index = env.dir.file("data/applications/mimeinfo.cache",
                                   "[MIME Cache]\napplication/octet-stream=" + bridge_entry +
                                       ";\ninode/directory=" + bridge_entry + ";\ntext/x-notes=notes.desktop;\n");
  // The user's application gets an existing program in Exec, so that GLib can still report it as
  // the default for its type after the index has been cleaned.
  env.dir.file("data/applications/notes.desktop",
               "[Desktop Entry]\nType=Application\nName=Notes\nExec=" + programpath + " %F\nMimeType=text/x-notes;\n");
  // Writing builds no index but does clean one that is there: the two lines that named nothing but
  // the entry disappear and the line for text/x-notes stays.
  ASSERT_TRUE(write_desktop_bridge(machine_platform(), programpath).empty());
  EXPECT_EQ(gio_mime(env, "inode/directory").default_id, "otherprogram.desktop");
  // No other program declares this type, so once the stale line is gone there is no default at
  // all, whereas folders fall back to the system's program.
  EXPECT_EQ(gio_mime(env, "application/octet-stream").default_id, "");
  EXPECT_EQ(read_file(index), "[MIME Cache]\ntext/x-notes=notes.desktop;\n");
  EXPECT_EQ(gio_mime(env, "text/x-notes").default_id, "notes.desktop") << "the user's own application stays";

  // With nothing but the entry in it, the index goes with the entry.
  env.dir.file("data/applications/mimeinfo.cache", "[MIME Cache]\ninode/directory=" + bridge_entry + ";\n");
  remove_desktop_bridge(machine_platform());
  EXPECT_FALSE(exists(index));
}

struct index_case {
  std::string name;
  std::string index;
  std::string without;  // the index without the entry
  bool associates;      // whether that still associates a type
};
void PrintTo(const index_case& c, std::ostream* out) { *out << c.name; }
class desktopBridgeMimeIndex : public ::testing::TestWithParam<index_case> {};

TEST_P(desktopBridgeMimeIndex, losesExactlyTheEntryAndTheAssociationsLeftEmpty) {
  const auto& c = GetParam();
  EXPECT_EQ(mime_index_without_bridge(c.index), c.without);
  // Asks about the expected text and not the result above, so the two functions are checked
  // independently. A false answer is what allows the index file to be deleted.
  EXPECT_EQ(mime_index_associates(c.without), c.associates);
}

// In "theEntryAmongOthers" the id goes together with its ';', so a.desktop;b.desktop; is left. A
// line that named only the entry goes entirely. Ids are compared whole, so
// xnorvessa-copy-with.desktop stays. Only the [MIME Cache] group is edited and counted: in
// "otherGroupsStay" the line under [Other] survives, yet the answer is false.
INSTANTIATE_TEST_SUITE_P(
    , desktopBridgeMimeIndex,
    ::testing::Values(
        index_case{"onlyTheEntry", "[MIME Cache]\ninode/directory=norvessa-copy-with.desktop;\n", "[MIME Cache]\n",
                   false},
        index_case{"theEntryAmongOthers",
                   "[MIME Cache]\ninode/directory=a.desktop;norvessa-copy-with.desktop;b.desktop;\n",
                   "[MIME Cache]\ninode/directory=a.desktop;b.desktop;\n", true},
        index_case{"noMentionStaysByteForByte", "[MIME Cache]\ntext/plain=a.desktop\n\n# note\n",
                   "[MIME Cache]\ntext/plain=a.desktop\n\n# note\n", true},
        index_case{"similarNamesStay",
                   "[MIME Cache]\na/b=xnorvessa-copy-with.desktop;norvessa-copy-with.desktop.old;\n",
                   "[MIME Cache]\na/b=xnorvessa-copy-with.desktop;norvessa-copy-with.desktop.old;\n", true},
        index_case{"lastLineWithoutLineFeed", "[MIME Cache]\na/b=a.desktop;\nc/d=norvessa-copy-with.desktop",
                   "[MIME Cache]\na/b=a.desktop;\n", true},
        index_case{"otherGroupsStay",
                   "[Other]\nx=norvessa-copy-with.desktop;\n[MIME Cache]\nx=norvessa-copy-with.desktop;\n",
                   "[Other]\nx=norvessa-copy-with.desktop;\n[MIME Cache]\n", false},
        index_case{"emptyAssociationsDoNotCount", "[MIME Cache]\na/b=\n# c=d\n", "[MIME Cache]\na/b=\n# c=d\n", false},
        index_case{"nothing", "", "", false}),
    [](const auto& info) { return info.param.name; });

TEST(desktopBridge, theApplicationEntryStartsTheProgramWithTheSelectedItems) {
  for (const auto& path : program_paths) {
    // A new environment per path, since the recorder's link, the selected items and the bridge
    // files of one round would otherwise be in the way of the next.
    shell_environment env;
    // Program paths begin with '/', so appending one to the test folder gives a full path inside
    // it, with the hostile name as a folder that install_recorder can create.
    std::string programpath = env.dir.path() + path;
    install_recorder(programpath);
    ASSERT_TRUE(write_desktop_bridge(machine_platform(), programpath).empty());
    auto items = hostile_selection(env).items;
    // The recorded argv starts with argv[0], so the program path comes first and the items follow
    // in the order in which they were selected.
    std::vector<std::string> expected = {programpath};
    expected.insert(expected.end(), items.begin(), items.end());
    EXPECT_EQ(launch_with_gio(env, env.data + "/applications/norvessa-copy-with.desktop", items), expected);
  }
}

TEST(desktopBridge, theKdeServiceMenuExecStartsTheProgramWithTheSelectedItems) {
  // KDE reads its Exec by the same Desktop Entry rules; the GLib launcher stands in for it.
  for (const auto& path : program_paths) {
    shell_environment env;
    std::string programpath = env.dir.path() + path;
    install_recorder(programpath);
    ASSERT_TRUE(write_desktop_bridge(machine_platform(), programpath).empty());
    // Parsed from the file on disk, so the Exec line launched below is the one that was really
    // written and not one computed again by the test.
    auto kde = read_key_file(*read_file(env.data + "/kio/servicemenus/norvessa-copy-with.desktop"));
    auto items = hostile_selection(env).items;
    std::vector<std::string> expected = {programpath};
    expected.insert(expected.end(), items.begin(), items.end());
    EXPECT_EQ(launch_with_gio(env, entry_with_exec(env, kde["Desktop Action copywith"]["Exec"]), items), expected);
  }
}

TEST(desktopBridge, theNemoActionExecStartsTheProgramWithTheSelectedItems) {
  // Nemo reads Exec from the key file, replaces %% and %F (each selected path in single quotes,
  // as Quote=single asks) and splits the line with GLib's shell-like parser: the same steps the
  // GLib launcher takes, whose %F quotes paths the same way. Only, the GLib launcher first looks
  // the program up by the unreplaced first word, so a path with '%' gets a stand-in there too;
  // the recorded argv[0] shows which of the two ran.
  for (const auto& path : program_paths) {
    shell_environment env;
    std::string programpath = env.dir.path() + path;
    install_recorder(programpath);
    if (programpath.find('%') != std::string::npos) {
      std::string unreplaced;
      // Doubles the percent signs as they stand in the Exec line: a folder ending in "100% a=b %F
      // %%" gets a second link under "100%% a=b %%F %%%%".
      for (char c : programpath) unreplaced += c == '%' ? std::string("%%") : std::string(1, c);
      install_recorder(unreplaced);
    }
    ASSERT_TRUE(write_desktop_bridge(machine_platform(), programpath).empty());
    auto nemo = read_key_file(*read_file(env.data + "/nemo/actions/norvessa-copy-with.nemo_action"));
    auto items = hostile_selection(env).items;
    std::vector<std::string> expected = {programpath};
    expected.insert(expected.end(), items.begin(), items.end());
    EXPECT_EQ(launch_with_gio(env, entry_with_exec(env, nemo["Nemo Action"]["Exec"]), items), expected);
  }
}

TEST(desktopBridge, theFilesScriptStartsTheProgramWithItsOwnArguments) {
  for (const auto& path : program_paths) {
    shell_environment env;
    std::string programpath = env.dir.path() + path;
    install_recorder(programpath);
    ASSERT_TRUE(write_desktop_bridge(machine_platform(), programpath).empty());
    std::string record = env.dir.path() + "/argv.bin";
    setenv("NORVESSA_ARGV_FILE", record.c_str(), 1);
    auto items = hostile_selection(env).items;
    // Arguments that a careless script would lose or change: the empty one must survive as an
    // argument of its own, "$@" must stay literal, and the two with a leading dash must not be
    // read as options.
    for (const char* odd : {"", "-l", "--", "$@"}) items.push_back(odd);
    std::vector<std::string> argv = {env.data + "/nautilus/scripts/" + verb};
    argv.insert(argv.end(), items.begin(), items.end());
    program_run run = run_program(argv, env.dir.path() + "/script.txt", env.dir.path());
    EXPECT_EQ(run.status, 0) << run.output;
    std::vector<std::string> expected = {programpath};
    // Of the items here only "-l" and "--" start with a dash, so they are expected as "./-l" and
    // "./--". The file named "-starts with a dash" is passed by its full path and stays as it is.
    for (const auto& item : items) expected.push_back(item.starts_with("-") ? "./" + item : item);
    EXPECT_EQ(split_record(read_file(record).value_or("")), expected);
    EXPECT_FALSE(exists(env.dir.path() + "/canary"));
  }
}

// Names of selected items as GNOME Files passes them (relative to the folder it shows), and
// what the program must receive so that none is read as an option.
struct script_case {
  std::string name;
  std::string item;
  // The argument expected in argv, which differs from item only where item begins with a dash.
  std::string received;
};
void PrintTo(const script_case& c, std::ostream* out) { *out << c.name; }
class desktopBridgeFilesScript : public ::testing::TestWithParam<script_case> {};

TEST_P(desktopBridgeFilesScript, passesAnItemNamedLikeAnOptionAsAPath) {
  const auto& c = GetParam();
  shell_environment env;
  std::string programpath = env.dir.path() + "/bin/norvessa";
  install_recorder(programpath);
  ASSERT_TRUE(write_desktop_bridge(machine_platform(), programpath).empty());
  std::string record = env.dir.path() + "/argv.bin";
  setenv("NORVESSA_ARGV_FILE", record.c_str(), 1);
  // The script runs in a folder that stands for the one being shown, though the items do not exist
  // in it: the script has to pass names on without looking for the files.
  std::string shown = env.dir.sub("shown");
  program_run run =
      run_program({env.data + "/nautilus/scripts/" + verb, c.item, "plain"}, env.dir.path() + "/script.txt", shown);
  EXPECT_EQ(run.status, 0) << run.output;
  // The second item, "plain", shows that the arguments keep their number and order, above all when
  // the first one is empty.
  EXPECT_EQ(split_record(read_file(record).value_or("")), (std::vector<std::string>{programpath, c.received, "plain"}));
}

// Only a dash as the first character earns the "./" prefix. A name that starts with a blank, a '.'
// or a '/' cannot be taken for an option, so it must arrive unchanged.
INSTANTIATE_TEST_SUITE_P(, desktopBridgeFilesScript,
                         ::testing::Values(script_case{"help", "--help", "./--help"},
                                           script_case{"version", "--version", "./--version"},
                                           script_case{"dash", "-", "./-"}, script_case{"doubleDash", "--", "./--"},
                                           script_case{"dashInside", "a-b", "a-b"},
                                           script_case{"dotSlash", "./-x", "./-x"},
                                           script_case{"absolute", "/tmp/-x", "/tmp/-x"},
                                           script_case{"blankFirst", " -x", " -x"}, script_case{"empty", "", ""}),
                         [](const auto& info) { return info.param.name; });

TEST(desktopBridge, removingLeavesNothingThatWritingCreated) {
  shell_environment env;
  std::string programpath = env.dir.path() + "/bin/norvessa";
  install_recorder(programpath);
  ASSERT_TRUE(write_desktop_bridge(machine_platform(), programpath).empty());
  // The second write finds folders that the first one made. It must not take them for the user's
  // own, or the removal below would leave them behind.
  ASSERT_TRUE(write_desktop_bridge(machine_platform(), programpath).empty()) << "written twice, as users do";
  remove_desktop_bridge(machine_platform());
  // The result must hold an empty list, so this asks both that env.data can still be listed and
  // that nothing is left in it, folders included.
  EXPECT_EQ(machine_config().directory_names(env.data), std::vector<std::string>{}) << "the folders went too";
  auto files = regular_files_under(env.config);
  EXPECT_TRUE(files.empty()) << "left behind: " << ::testing::PrintToString(files);
  for (const auto& folder : {"/caja", "/Thunar"}) EXPECT_FALSE(exists(env.config + folder)) << folder;
}

TEST(desktopBridge, removingDeletesExactlyTheBridgesFilesAndTheFoldersItMade) {
  shell_environment env;
  // The user's own folder from before, empty, and a folder that gets another file later.
  ASSERT_TRUE(machine_config().make_directories(env.data + "/nemo/actions", 0755));
  // This write finds nemo/actions already there and makes the other folders itself; removal has to
  // keep the two kinds apart, even though both are empty by then.
  ASSERT_TRUE(write_desktop_bridge(machine_platform(), "/x/norvessa").empty());
  std::string launcher = env.dir.file("data/applications/norvessa.desktop", "[Desktop Entry]\n");
  // Added after the write, to a folder that the bridge made. Removal has to leave that folder
  // standing, because it is no longer empty.
  std::string other = env.dir.file("config/caja/scripts/Other script");
  remove_desktop_bridge(machine_platform());
  for (const auto& path : desktop_bridge_paths({env.data, env.config})) EXPECT_FALSE(exists(path)) << path;
  EXPECT_TRUE(exists(launcher)) << "the installed launcher stays";
  EXPECT_TRUE(exists(other)) << "the user's script stays";
  EXPECT_TRUE(machine_config().isdirectory(env.data + "/nemo/actions")) << "a folder from before stays";
  for (const auto& folder : {"/kio", "/nautilus"}) EXPECT_FALSE(exists(env.data + folder)) << folder;
  EXPECT_FALSE(exists(env.config + "/Thunar"));

  // Once the other script is gone, the next removal takes the folders it kept.
  ASSERT_TRUE(machine_config().remove_file(other));
  // The bridge's files are already gone at this point, so this removal has to work without them
  // and still know that the caja folders were made by the bridge and nemo/actions was not.
  remove_desktop_bridge(machine_platform());
  EXPECT_FALSE(exists(env.config + "/caja"));
  EXPECT_TRUE(machine_config().isdirectory(env.data + "/nemo/actions"));
}

// Thunar's custom actions as they stand before the bridge is written, and what must become of
// them.
const std::string thunar_head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n";
// Kept as exact text, tabs included, because the tests compare the user's part byte for byte after
// the bridge's action has been added and removed.
const std::string user_action =
    "<action>\n\t<icon>utilities-terminal</icon>\n\t<name>Open Terminal Here</name>\n"
    "\t<unique-id>1600000000000000-1</unique-id>\n\t<command>exo-open --working-directory %f</command>\n"
    "\t<patterns>*</patterns>\n\t<directories/>\n</action>\n";
struct thunar_case {
  std::string name;
  std::string before;     // "" for no file
  bool joined;            // whether the bridge's action can join them
  std::string user_part;  // what of before stays, in order, besides the bridge's action
};
void PrintTo(const thunar_case& c, std::ostream* out) { *out << c.name; }
class desktopBridgeThunar : public ::testing::TestWithParam<thunar_case> {};

TEST_P(desktopBridgeThunar, addsItsActionBesideTheUsersOwnAndTakesOnlyItAway) {
  const auto& c = GetParam();
  std::optional<std::string> joined = thunar_actions_with_bridge(c.before, "/x/norvessa");
  // Fatal on a mismatch, since the lines below read the joined text. Where the text cannot be
  // joined, the absent value is the whole result and the test ends with the next line.
  ASSERT_EQ(joined.has_value(), c.joined);
  if (!joined) return;
  const std::string ours = "<unique-id>norvessa-copy-with</unique-id>";
  const std::size_t at = joined->find(ours);
  ASSERT_NE(at, std::string::npos);
  // This matters when the text already holds an action with another program path: that one must be
  // replaced, not joined by a second.
  EXPECT_EQ(joined->find(ours, at + 1), std::string::npos) << "the action is there once: " << *joined;
  if (!c.user_part.empty()) {
    // The bridge's id must come after the user's action, whose unchanged text is searched for. If
    // that text had been altered, find would give npos and the comparison would fail.
    EXPECT_LT(joined->find(user_action), at) << "the user's own action comes first and stays as it was";
  }
  EXPECT_EQ(thunar_actions_with_bridge(*joined, "/x/norvessa"), joined) << "writing again changes nothing";
  std::string without = thunar_actions_without_bridge(*joined);
  // With no actions of the user's own, an empty list in the standard form remains, and the next
  // check says that nothing is left in it, so the file need not be kept.
  EXPECT_EQ(without, c.user_part.empty() ? thunar_head + "</actions>\n" : c.user_part);
  EXPECT_EQ(thunar_actions_left(without), !c.user_part.empty());
}

// "anEarlierProgramPath" builds its text from the list made for no file, cutting off as many
// characters as thunar_head has; this relies on that list beginning with exactly thunar_head. In
// "cutShort" the closing </actions> is missing, so there is no place to add the action and the
// text is refused.
INSTANTIATE_TEST_SUITE_P(
    , desktopBridgeThunar,
    ::testing::Values(thunar_case{"noFile", "", true, ""},
                      thunar_case{"theUsersActions", thunar_head + user_action + "</actions>\n", true,
                                  thunar_head + user_action + "</actions>\n"},
                      thunar_case{"anEarlierProgramPath",
                                  thunar_head + user_action +
                                      thunar_actions_with_bridge("", "/old/norvessa")->substr(thunar_head.size()),
                                  true, thunar_head + user_action + "</actions>\n"},
                      thunar_case{"noLineFeedAtTheEnd", thunar_head + user_action + "</actions>", true,
                                  thunar_head + user_action + "</actions>"},
                      thunar_case{"noListOfActions", "<?xml version=\"1.0\"?>\n<something/>\n", false, ""},
                      thunar_case{"cutShort", thunar_head + user_action, false, ""}),
    [](const auto& info) { return info.param.name; });

TEST(desktopBridge, thunarsActionsThatAreNoListAreLeftAsTheyAreAndNamed) {
  shell_environment env;
  const std::string before = "not xml at all";
  std::string path = env.dir.file("config/Thunar/uca.xml", before);
  // The returned list names the one file that was left alone, which also shows that the bridge's
  // other files were written without trouble.
  EXPECT_EQ(write_desktop_bridge(machine_platform(), "/x/norvessa"), std::vector<std::string>{path});
  EXPECT_EQ(read_file(path), before);
  remove_desktop_bridge(machine_platform());
  EXPECT_EQ(read_file(path), before);
}

TEST(desktopBridge, theUsersThunarActionsStayWhenTheBridgeGoes) {
  shell_environment env;
  std::string path = env.dir.file("config/Thunar/uca.xml", thunar_head + user_action + "</actions>\n");
  ASSERT_TRUE(write_desktop_bridge(machine_platform(), "/x/norvessa").empty());
  // Makes sure that the action was really added; otherwise the last comparison would also hold if
  // writing had done nothing.
  EXPECT_NE(read_file(path)->find("norvessa-copy-with"), std::string::npos);
  remove_desktop_bridge(machine_platform());
  EXPECT_EQ(read_file(path), thunar_head + user_action + "</actions>\n");
}

// What Thunar does with its action's command: the XML text read back, "%%" and %F replaced (each
// selected path quoted for the shell, as g_shell_quote does), then split by shell-like rules (the
// shell stands in for GLib's parser: every word is quoted, so it expands nothing).
std::vector<std::string> run_thunar_action(const shell_environment& env, const std::vector<std::string>& items,
                                           const std::string& record, int& status, std::string& output) {
  std::string xml = read_file(thunar_actions_path(env.config)).value_or("");
  // Skips the nine characters of "<command>". The first command in the file is taken, so the
  // caller needs a uca.xml in which the bridge's action comes first, as it does in a fresh
  // environment.
  std::size_t from = xml.find("<command>") + 9, to = xml.find("</command>");
  std::string command;
  for (std::size_t i = from; i < to; ++i) {
    static const std::pair<std::string, char> entities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    bool entity = false;
    for (const auto& [name, c] : entities) {
      if (xml.compare(i, name.size(), name) == 0) {
        command += c;
        // Jumps to the entity's last character, and the loop's own increment passes it: for
        // "&amp;" i grows by 4 and then by 1. Decoded text is not scanned again, so "&amp;lt;"
        // gives "&lt;" and not "<".
        i += name.size() - 1;
        entity = true;
        break;
      }
    }
    if (!entity) command += xml[i];
  }
  std::string line;
  for (std::size_t i = 0; i < command.size(); ++i) {
    // Taken before %F, so "%%F" in the command becomes the plain text "%F" and is not replaced by
    // the items.
    if (command[i] == '%' && i + 1 < command.size() && command[i + 1] == '%') {
      line += '%';
      ++i;
    } else if (command.compare(i, 2, "%F") == 0) {
      for (std::size_t k = 0; k < items.size(); ++k) {
        if (k > 0) line += ' ';
        line += '\'';
        // A single quote closes the quoted part, adds an escaped quote and opens a new part, so
        // it's becomes 'it'\''s'. Items go straight into line, which is not scanned again, so a %F
        // within a name stays as it is.
        for (char c : items[k]) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += '\'';
      }
      ++i;
    } else {
      line += command[i];
    }
  }
  setenv("NORVESSA_ARGV_FILE", record.c_str(), 1);
  // exec lets the program take the shell's place, so the status is the program's own. The working
  // folder is the one in which the test later looks for canary.
  program_run run = run_program({"/bin/sh", "-c", "exec " + line}, env.dir.path() + "/thunar.txt", env.dir.path());
  status = run.status;
  output = run.output;
  // If the program never ran there is no record, and the empty text yields an empty argv, which
  // the test for a missing program expects.
  return split_record(read_file(record).value_or(""));
}

TEST(desktopBridge, theThunarActionStartsTheProgramWithTheSelectedItems) {
  for (const auto& path : program_paths) {
    shell_environment env;
    std::string programpath = env.dir.path() + path;
    install_recorder(programpath);
    ASSERT_TRUE(write_desktop_bridge(machine_platform(), programpath).empty());
    auto items = hostile_selection(env).items;
    std::vector<std::string> expected = {programpath};
    expected.insert(expected.end(), items.begin(), items.end());
    // Starts at a value that would fail the check for 0 below, so the check passes only if the
    // helper has really stored a status.
    int status = -1;
    std::string output;
    EXPECT_EQ(run_thunar_action(env, items, env.dir.path() + "/argv.bin", status, output), expected) << output;
    EXPECT_EQ(status, 0) << output;
    EXPECT_FALSE(exists(env.dir.path() + "/canary"));
  }
}

// Once the program is gone, what each entry does.
TEST(desktopBridge, theScriptsAndTheThunarActionSayThatTheProgramIsGone) {
  shell_environment env;
  // No recorder is installed at this path, so the program is missing from the start. The hostile
  // name is used because the message has to quote the path, and building that message must not run
  // any part of it.
  const std::string programpath = env.dir.path() + "/" + hostile_name + "/norvessa";
  ASSERT_TRUE(write_desktop_bridge(machine_platform(), programpath).empty());
  // Without a display neither zenity nor notify-send shows anything: the message goes to
  // standard error.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  // Both scripts have the same content, yet each message must name the script that was started, so
  // the script has to take that path from how it was called.
  for (const auto& script : {env.data + "/nautilus/scripts/" + verb, env.config + "/caja/scripts/" + verb}) {
    program_run run = run_program({script, "item"}, env.dir.path() + "/gone.txt", env.dir.path());
    EXPECT_EQ(run.status, 1) << script;
    EXPECT_NE(run.output.find("The program " + programpath +
                              " is not installed any more, so this entry cannot "
                              "start it. Delete " +
                              script + " to remove the entry."),
              std::string::npos)
        << run.output;
  }
  int status = -1;
  std::string output;
  // An empty argv shows that no program was started; the action itself has to print the message
  // and end with status 1.
  EXPECT_EQ(run_thunar_action(env, {"item"}, env.dir.path() + "/argv.bin", status, output), std::vector<std::string>{});
  EXPECT_EQ(status, 1);
  EXPECT_NE(output.find("The program " + programpath +
                        " is not installed any more, so this action cannot start it. Remove it in Thunar: Edit, "
                        "Configure custom actions."),
            std::string::npos)
      << output;
  EXPECT_FALSE(exists(env.dir.path() + "/canary"));
}

TEST(desktopBridge, glibHidesTheApplicationEntryOnceTheProgramIsGone) {
  // A path with '=' runs through /bin/sh, which always exists: only TryExec tells GLib that the
  // program itself is gone.
  shell_environment env;
  std::string programpath = env.dir.path() + program_paths[2];
  install_recorder(programpath);
  ASSERT_TRUE(write_desktop_bridge(machine_platform(), programpath).empty());
  // The same command is run before and after the program is removed, so the only difference
  // between success and failure is the program's existence.
  program_run found = run_program({"gio", "mime", "inode/directory", bridge_entry}, env.dir.path() + "/set.txt");
  EXPECT_EQ(found.status, 0) << found.output;
  ASSERT_TRUE(machine_config().remove_file(programpath));
  program_run gone = run_program({"gio", "mime", "inode/directory", bridge_entry}, env.dir.path() + "/set.txt");
  EXPECT_NE(gone.status, 0) << "GLib still finds the entry: " << gone.output;
}

}  // namespace

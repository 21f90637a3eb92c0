// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/desktopbridge.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/files/configfiles.h"
#include "shelltesting.h"

namespace {

const std::string verb = "Copy with norvessa trelloquin...";
const std::string recorder = NORVESSA_ARGV_RECORDER;

// Groups of a key file with their keys and raw (still escaped) values. A line that is neither
// blank, a comment, a group header nor key=value, or a key given twice, fails the test.
using keyfile = std::map<std::string, std::map<std::string, std::string>>;
keyfile readkeyfile(const std::string& text) {
  keyfile groups;
  std::string group;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    EXPECT_NE(end, std::string::npos) << "every line ends in a line feed";
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      group = line.substr(1, line.size() - 2);
      EXPECT_EQ(groups.count(group), 0u) << "group " << group << " given twice";
      groups[group];
      continue;
    }
    auto equals = line.find('=');
    EXPECT_FALSE(group.empty()) << "key outside a group: " << line;
    EXPECT_NE(equals, std::string::npos) << "not a key file line: " << line;
    if (equals == std::string::npos) continue;
    std::string key = line.substr(0, equals);
    EXPECT_EQ(groups[group].count(key), 0u) << "key " << key << " given twice";
    groups[group][key] = line.substr(equals + 1);
  }
  return groups;
}

const bridgefile& filenamed(const std::vector<bridgefile>& files, const std::string& ending) {
  for (const auto& f : files)
    if (f.path.size() >= ending.size() && f.path.compare(f.path.size() - ending.size(), ending.size(), ending) == 0)
      return f;
  static const bridgefile none{};
  ADD_FAILURE() << "no bridge file ends in " << ending;
  return none;
}

// Every file under folder that is not a directory, walked without following links.
std::vector<std::string> regularfilesunder(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& name : machineconfig().directorynames(folder).value_or(std::vector<std::string>{})) {
    std::string path = folder + "/" + name;
    struct stat s {};
    if (lstat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode)) {
      auto inner = regularfilesunder(path);
      found.insert(found.end(), inner.begin(), inner.end());
    } else {
      found.push_back(path);
    }
  }
  return found;
}

// A fresh name for each file a test adds beside the bridge.
std::string uniquename(const std::string& stem, const std::string& ending) {
  static int counter = 0;
  return stem + std::to_string(++counter) + ending;
}

// Program paths that must reach the program unchanged. The second one holds '%' and '=', which
// the Desktop Entry lines carry through /bin/sh.
const std::string hostilename = " we\"ird' $HOME `id` $(touch canary) ; \\ & | < > * ? # ~ ( ) [ ] { } ! \xc3\xa9";
const std::vector<std::string> programpaths = {
    "/opt/norvessa/norvessa",
    "/" + hostilename + "/norvessa",
    "/" + hostilename + " 100% a=b %F %%/norvessa",
};

TEST(desktopBridge, carriesAnyUtf8PathWithoutControlCharacters) {
  for (const auto& path : programpaths) EXPECT_TRUE(bridgecancarry(path)) << path;
  for (std::string path : {"norvessa", "./norvessa", "rel/norvessa", "/a-b/-c", "/\xf0\x9f\x92\xbe/norvessa",
                           "/\xe4\xb8\xad/\xef\xbf\xbd"})
    EXPECT_TRUE(bridgecancarry(path)) << path;
  for (std::string path :
       {std::string(), std::string("-norvessa"), std::string("-"), std::string("/a\nb"), std::string("/a\tb"),
        std::string("/a\rb"), std::string("/a\x1b[2J"), std::string("/a\x7f"), std::string("/a\0b", 4),
        std::string("/\xe9"), std::string("/\xc0\xaf"), std::string("/\xe2\x82"), std::string("/\xed\xa0\x80"),
        std::string("/\xf4\x90\x80\x80"), std::string("/\x80")})
    EXPECT_FALSE(bridgecancarry(path)) << ::testing::PrintToString(path);
}

TEST(desktopBridge, quotesEachFormatByItsOwnRules) {
  struct row {
    std::string path, desktopexec, nemoexec;
  };
  for (const auto& r : std::vector<row>{
           {"/usr/bin/norvessa", "\"/usr/bin/norvessa\" %F", "'/usr/bin/norvessa' %F"},
           {"/a b/n\"o", "\"/a b/n\\\\\"o\" %F", "'/a b/n\"o' %F"},
           {"/a\\b", "\"/a\\\\\\\\b\" %F", "'/a\\\\b' %F"},
           {"/a$b`c", "\"/a\\\\$b\\\\`c\" %F", "'/a$b`c' %F"},
           {"/a'b", "\"/a'b\" %F", "'/a'\\\\''b' %F"},
           {"/a%b", "/bin/sh -c \"exec \\\\\"\\\\$0\\\\\" \\\\\"\\\\$@\\\\\"\" \"/a%%b\" %F", "'/a%%b' %F"},
           {"/a=b", "/bin/sh -c \"exec \\\\\"\\\\$0\\\\\" \\\\\"\\\\$@\\\\\"\" \"/a=b\" %F", "'/a=b' %F"},
       }) {
    EXPECT_EQ(desktopentryexec(r.path), r.desktopexec) << r.path;
    EXPECT_EQ(nemoactionexec(r.path), r.nemoexec) << r.path;
  }
}

TEST(desktopBridge, liesInThePlacesTheFileManagersRead) {
  shellenvironment env;
  EXPECT_EQ(desktopbridgepaths({env.data, env.config}), (std::vector<std::string>{
                                                            env.data + "/applications/norvessa-copy-with.desktop",
                                                            env.data + "/kio/servicemenus/norvessa-copy-with.desktop",
                                                            env.data + "/nautilus/scripts/" + verb,
                                                            env.data + "/nemo/actions/norvessa-copy-with.nemo_action",
                                                            env.config + "/caja/scripts/" + verb,
                                                        }));
  EXPECT_EQ(thunaractionspath(env.config), env.config + "/Thunar/uca.xml");
}

TEST(desktopBridge, writesItsFilesAndFoldersWithTheirModes) {
  shellenvironment env;
  ASSERT_TRUE(writedesktopbridge(machineplatform(), programpaths[1]).empty());
  for (const auto& f : desktopbridgefiles(programpaths[1], {env.data, env.config})) {
    EXPECT_EQ(readfile(f.path), f.content) << f.path;
    EXPECT_EQ(filemode(f.path), f.mode) << f.path;
  }
  EXPECT_EQ(filemode(env.data + "/kio/servicemenus/norvessa-copy-with.desktop") & 0100, 0100u)
      << "KDE offers only executable service menus";
  EXPECT_EQ(filemode(env.data + "/nautilus/scripts/" + verb) & 0100, 0100u);
  for (const auto& folder : {env.data, env.data + "/applications", env.data + "/kio", env.data + "/kio/servicemenus",
                             env.data + "/nautilus/scripts", env.data + "/nemo/actions"})
    EXPECT_EQ(filemode(folder), 0700u) << folder;
}

TEST(desktopBridge, replacesLinksInsteadOfWritingThroughThem) {
  shellenvironment env;
  std::string victim = env.dir.file("victim", "untouched");
  for (const auto& path : desktopbridgepaths({env.data, env.config})) {
    ASSERT_TRUE(machineconfig().makedirectories(path.substr(0, path.find_last_of('/')), 0700));
    ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
  }
  ASSERT_TRUE(writedesktopbridge(machineplatform(), "/x/norvessa").empty());
  EXPECT_EQ(readfile(victim), "untouched");
  for (const auto& path : desktopbridgepaths({env.data, env.config})) EXPECT_TRUE(isregularfile(path)) << path;
}

TEST(desktopBridge, theApplicationEntryPassesDesktopFileValidate) {
  shellenvironment env;
  for (const auto& path : programpaths) {
    ASSERT_TRUE(writedesktopbridge(machineplatform(), path).empty());
    std::string entry = env.data + "/applications/norvessa-copy-with.desktop";
    programrun run = runprogram({"desktop-file-validate", entry}, env.dir.path() + "/validate.txt");
    EXPECT_EQ(run.status, 0) << "desktop-file-validate (Debian desktop-file-utils) must run: " << run.output;
    EXPECT_EQ(run.output, "") << path;
  }
}

// A string value as a key file holds it: backslashes doubled (the paths here begin with '/').
std::string keyfileescaped(const std::string& value) {
  std::string out;
  for (char c : value) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return out;
}

TEST(desktopBridge, readsBackAsTheKeyFilesEachFileManagerExpects) {
  shellenvironment env;
  const std::string path = programpaths[2];
  // A list of the one path: its ';' escaped too, and ended by one.
  std::string listescaped;
  for (char c : keyfileescaped(path)) listescaped += c == ';' ? std::string("\\;") : std::string(1, c);
  listescaped += ';';
  auto files = desktopbridgefiles(path, {env.data, env.config});

  keyfile application = readkeyfile(filenamed(files, "applications/norvessa-copy-with.desktop").content);
  EXPECT_EQ(application, (keyfile{{"Desktop Entry",
                                   {{"Type", "Application"},
                                    {"Name", verb},
                                    {"Comment", "Copy the selected files and folders from damaged media"},
                                    {"TryExec", keyfileescaped(path)},
                                    {"Exec", desktopentryexec(path)},
                                    {"Terminal", "false"},
                                    {"NoDisplay", "true"}}}}));

  keyfile kde = readkeyfile(filenamed(files, "kio/servicemenus/norvessa-copy-with.desktop").content);
  EXPECT_EQ(kde, (keyfile{{"Desktop Entry",
                           {{"Type", "Service"},
                            {"X-KDE-ServiceTypes", "KonqPopupMenu/Plugin"},
                            {"MimeType", "all/all;"},
                            {"Actions", "copywith;"},
                            {"X-KDE-Priority", "TopLevel"},
                            {"TryExec", keyfileescaped(path)}}},
                          {"Desktop Action copywith", {{"Name", verb}, {"Exec", desktopentryexec(path)}}}}));

  keyfile nemo = readkeyfile(filenamed(files, "nemo/actions/norvessa-copy-with.nemo_action").content);
  EXPECT_EQ(nemo, (keyfile{{"Nemo Action",
                            {{"Name", verb},
                             {"Comment", "Copy the selected files and folders from damaged media"},
                             {"Exec", nemoactionexec(path)},
                             {"Dependencies", listescaped},
                             {"Selection", "notnone"},
                             {"Extensions", "any;"},
                             {"Quote", "single"}}}}));

  const std::string& script = filenamed(files, "nautilus/scripts/" + verb).content;
  EXPECT_EQ(script.substr(0, 10), "#!/bin/sh\n");
  EXPECT_EQ(filenamed(files, "caja/scripts/" + verb).content, script) << "Caja runs its scripts as GNOME Files does";
}

TEST(desktopBridge, aProgramPathWithASemicolonStaysOneDependencyOfTheNemoAction) {
  shellenvironment env;
  auto nemo = readkeyfile(filenamed(desktopbridgefiles("/a;b\\c/norvessa", {env.data, env.config}),
                                    "nemo/actions/norvessa-copy-with.nemo_action")
                              .content);
  EXPECT_EQ(nemo["Nemo Action"]["Dependencies"], "/a\\;b\\\\c/norvessa;");
}

// Selected items whose names hold every character that quoting must carry, a line feed too.
struct selection {
  std::vector<std::string> items;
};
selection hostileselection(const shellenvironment& env) {
  std::string folder = env.dir.sub("selected");
  return {{
      env.dir.file("selected/" + hostilename + " 100% %F %f %% a=b"),
      env.dir.file("selected/line\nfeed"),
      env.dir.file("selected/-starts with a dash"),
      env.dir.sub("selected/a folder 'with' \"quotes\""),
  }};
}

// Puts the argv recorder at the program path (its folders made as needed).
void installrecorder(const std::string& programpath) {
  ASSERT_TRUE(machineconfig().makedirectories(programpath.substr(0, programpath.find_last_of('/')), 0700));
  ASSERT_EQ(symlink(recorder.c_str(), programpath.c_str()), 0) << programpath;
}

// Starts entry through the GLib launcher as a file manager's "Open With" does, with the items
// selected, and returns the argv that the program received.
std::vector<std::string> launchwithgio(const shellenvironment& env, const std::string& entry,
                                       const std::vector<std::string>& items) {
  std::string record = env.dir.path() + "/" + uniquename("argv-", ".bin");
  setenv("NORVESSA_ARGV_FILE", record.c_str(), 1);
  std::vector<std::string> argv = {"gio", "launch", entry};
  argv.insert(argv.end(), items.begin(), items.end());
  programrun run = runprogram(argv, env.dir.path() + "/gio.txt", env.dir.path());
  EXPECT_EQ(run.status, 0) << "gio (Debian libglib2.0-bin) must run: " << run.output;
  auto received = awaitrecord(record);
  EXPECT_TRUE(received) << "the program never started; gio said: " << run.output;
  EXPECT_FALSE(exists(env.dir.path() + "/canary")) << "a shell ran part of a name";
  return received.value_or(std::vector<std::string>{});
}

// An application entry that holds only this Exec value (as it stands in a file).
std::string entrywithexec(const shellenvironment& env, const std::string& exec) {
  return env.dir.file(uniquename("entry-", ".desktop"),
                      "[Desktop Entry]\nType=Application\nName=launch test\nExec=" + exec + "\n");
}

// What GLib's `gio mime TYPE` reports: the default application's id ("" when there is none) and
// every id it names.
struct mimereport {
  std::string defaultid;
  std::string output;
  bool names(const std::string& id) const { return output.find(id) != std::string::npos; }
};
mimereport giomime(const shellenvironment& env, const std::string& type) {
  // In the C locale: the report is read by its untranslated wording.
  programrun run = runprogram({"env", "LC_ALL=C", "gio", "mime", type}, env.dir.path() + "/mime.txt");
  EXPECT_EQ(run.status, 0) << "gio (Debian libglib2.0-bin) must run: " << run.output;
  mimereport report{"", run.output};
  const std::string lead = "Default application for ";
  auto at = run.output.find(lead);
  if (at != std::string::npos) {
    auto colon = run.output.find(": ", at);
    auto end = run.output.find('\n', colon);
    if (colon != std::string::npos) report.defaultid = run.output.substr(colon + 2, end - colon - 2);
  }
  return report;
}

// Points XDG_DATA_DIRS at a system folder of the test's own, in which another program declares
// the given MIME types, indexed by update-desktop-database as package installs do.
class systemfolder {
 public:
  systemfolder(const shellenvironment& env, const std::vector<std::string>& types) : path_(env.dir.sub("system")) {
    const char* old = std::getenv("XDG_DATA_DIRS");
    saved_ = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("XDG_DATA_DIRS", path_.c_str(), 1);
    std::string program = env.dir.path() + "/system-bin/otherprogram";
    EXPECT_TRUE(machineconfig().makedirectories(env.dir.path() + "/system-bin", 0700));
    EXPECT_EQ(symlink(recorder.c_str(), program.c_str()), 0);
    std::string mimetypes;
    for (const auto& t : types) mimetypes += t + ";";
    env.dir.file("system/applications/otherprogram.desktop",
                 "[Desktop Entry]\nType=Application\nName=Other program\nExec=" + program + " %U\n" +
                     (types.empty() ? std::string() : "MimeType=" + mimetypes + "\n"));
    programrun run = runprogram({"update-desktop-database", path_ + "/applications"}, env.dir.path() + "/udd.txt");
    EXPECT_EQ(run.status, 0) << "update-desktop-database (Debian desktop-file-utils) must run: " << run.output;
  }
  ~systemfolder() {
    if (saved_)
      setenv("XDG_DATA_DIRS", saved_->c_str(), 1);
    else
      unsetenv("XDG_DATA_DIRS");
  }
  systemfolder(const systemfolder&) = delete;
  systemfolder& operator=(const systemfolder&) = delete;

 private:
  std::string path_;
  std::optional<std::string> saved_;
};

const std::string bridgeentry = "norvessa-copy-with.desktop";

// What opens a folder or a file of no known kind, with another program declaring that type or
// with none.
struct defaultcase {
  std::string name;
  std::string type;
  bool otherdeclares;
};
void PrintTo(const defaultcase& c, std::ostream* out) { *out << c.name; }
class desktopBridgeDefaultOpener : public ::testing::TestWithParam<defaultcase> {};

TEST_P(desktopBridgeDefaultOpener, registrationNeverChangesWhatOpensTheTypeByDefault) {
  const auto& c = GetParam();
  shellenvironment env;
  systemfolder system(env, c.otherdeclares ? std::vector<std::string>{c.type} : std::vector<std::string>{});
  const std::string expected = c.otherdeclares ? "otherprogram.desktop" : "";
  ASSERT_EQ(giomime(env, c.type).defaultid, expected) << giomime(env, c.type).output;
  std::string programpath = env.dir.path() + "/bin/norvessa";
  installrecorder(programpath);
  ASSERT_TRUE(writedesktopbridge(machineplatform(), programpath).empty());
  auto after = giomime(env, c.type);
  EXPECT_EQ(after.defaultid, expected) << after.output;
  EXPECT_FALSE(after.names(bridgeentry)) << after.output;
  EXPECT_FALSE(exists(env.data + "/applications/mimeinfo.cache")) << "registration builds no MIME index";
}

INSTANTIATE_TEST_SUITE_P(, desktopBridgeDefaultOpener,
                         ::testing::Values(defaultcase{"folderWithAnotherProgram", "inode/directory", true},
                                           defaultcase{"folderWithNoProgram", "inode/directory", false},
                                           defaultcase{"octetStreamWithAnotherProgram", "application/octet-stream",
                                                       true},
                                           defaultcase{"octetStreamWithNoProgram", "application/octet-stream", false}),
                         [](const auto& info) { return info.param.name; });

TEST(desktopBridge, glibKnowsTheEntryAsAnApplicationToChooseUntilItIsRemoved) {
  // "Open With" lists every application GLib knows; choosing one there sets it for the type, as
  // `gio mime TYPE ID` does, which works only for an id GLib finds (and whose program exists).
  shellenvironment env;
  systemfolder system(env, {"inode/directory"});
  std::string programpath = env.dir.path() + "/bin/norvessa";
  installrecorder(programpath);
  ASSERT_TRUE(writedesktopbridge(machineplatform(), programpath).empty());
  programrun chosen = runprogram({"gio", "mime", "inode/directory", bridgeentry}, env.dir.path() + "/set.txt");
  EXPECT_EQ(chosen.status, 0) << chosen.output;
  EXPECT_EQ(giomime(env, "inode/directory").defaultid, bridgeentry) << "what the user chose opens folders";
  removedesktopbridge(machineplatform());
  programrun gone = runprogram({"gio", "mime", "inode/directory", bridgeentry}, env.dir.path() + "/set.txt");
  EXPECT_NE(gone.status, 0) << "GLib still finds the entry: " << gone.output;
}

TEST(desktopBridge, anIndexThatAnEarlierVersionBuiltNoLongerMakesTheEntryTheDefault) {
  shellenvironment env;
  systemfolder system(env, {"inode/directory"});
  std::string programpath = env.dir.path() + "/bin/norvessa";
  installrecorder(programpath);
  // What registering with an earlier version left: the entry indexed for both types, beside an
  // application the user installed for another type.
  std::string index = env.dir.file("data/applications/mimeinfo.cache",
                                   "[MIME Cache]\napplication/octet-stream=" + bridgeentry +
                                       ";\ninode/directory=" + bridgeentry + ";\ntext/x-notes=notes.desktop;\n");
  env.dir.file("data/applications/notes.desktop",
               "[Desktop Entry]\nType=Application\nName=Notes\nExec=" + programpath + " %F\nMimeType=text/x-notes;\n");
  ASSERT_TRUE(writedesktopbridge(machineplatform(), programpath).empty());
  EXPECT_EQ(giomime(env, "inode/directory").defaultid, "otherprogram.desktop");
  EXPECT_EQ(giomime(env, "application/octet-stream").defaultid, "");
  EXPECT_EQ(readfile(index), "[MIME Cache]\ntext/x-notes=notes.desktop;\n");
  EXPECT_EQ(giomime(env, "text/x-notes").defaultid, "notes.desktop") << "the user's own application stays";

  // With nothing but the entry in it, the index goes with the entry.
  env.dir.file("data/applications/mimeinfo.cache", "[MIME Cache]\ninode/directory=" + bridgeentry + ";\n");
  removedesktopbridge(machineplatform());
  EXPECT_FALSE(exists(index));
}

struct indexcase {
  std::string name;
  std::string index;
  std::string without;  // the index without the entry
  bool associates;      // whether that still associates a type
};
void PrintTo(const indexcase& c, std::ostream* out) { *out << c.name; }
class desktopBridgeMimeIndex : public ::testing::TestWithParam<indexcase> {};

TEST_P(desktopBridgeMimeIndex, losesExactlyTheEntryAndTheAssociationsLeftEmpty) {
  const auto& c = GetParam();
  EXPECT_EQ(mimeindexwithoutbridge(c.index), c.without);
  EXPECT_EQ(mimeindexassociates(c.without), c.associates);
}

INSTANTIATE_TEST_SUITE_P(
    , desktopBridgeMimeIndex,
    ::testing::Values(
        indexcase{"onlyTheEntry", "[MIME Cache]\ninode/directory=norvessa-copy-with.desktop;\n", "[MIME Cache]\n",
                  false},
        indexcase{"theEntryAmongOthers",
                  "[MIME Cache]\ninode/directory=a.desktop;norvessa-copy-with.desktop;b.desktop;\n",
                  "[MIME Cache]\ninode/directory=a.desktop;b.desktop;\n", true},
        indexcase{"noMentionStaysByteForByte", "[MIME Cache]\ntext/plain=a.desktop\n\n# note\n",
                  "[MIME Cache]\ntext/plain=a.desktop\n\n# note\n", true},
        indexcase{"similarNamesStay", "[MIME Cache]\na/b=xnorvessa-copy-with.desktop;norvessa-copy-with.desktop.old;\n",
                  "[MIME Cache]\na/b=xnorvessa-copy-with.desktop;norvessa-copy-with.desktop.old;\n", true},
        indexcase{"lastLineWithoutLineFeed", "[MIME Cache]\na/b=a.desktop;\nc/d=norvessa-copy-with.desktop",
                  "[MIME Cache]\na/b=a.desktop;\n", true},
        indexcase{"otherGroupsStay",
                  "[Other]\nx=norvessa-copy-with.desktop;\n[MIME Cache]\nx=norvessa-copy-with.desktop;\n",
                  "[Other]\nx=norvessa-copy-with.desktop;\n[MIME Cache]\n", false},
        indexcase{"emptyAssociationsDoNotCount", "[MIME Cache]\na/b=\n# c=d\n", "[MIME Cache]\na/b=\n# c=d\n", false},
        indexcase{"nothing", "", "", false}),
    [](const auto& info) { return info.param.name; });

TEST(desktopBridge, theApplicationEntryStartsTheProgramWithTheSelectedItems) {
  for (const auto& path : programpaths) {
    shellenvironment env;
    std::string programpath = env.dir.path() + path;
    installrecorder(programpath);
    ASSERT_TRUE(writedesktopbridge(machineplatform(), programpath).empty());
    auto items = hostileselection(env).items;
    std::vector<std::string> expected = {programpath};
    expected.insert(expected.end(), items.begin(), items.end());
    EXPECT_EQ(launchwithgio(env, env.data + "/applications/norvessa-copy-with.desktop", items), expected);
  }
}

TEST(desktopBridge, theKdeServiceMenuExecStartsTheProgramWithTheSelectedItems) {
  // KDE reads its Exec by the same Desktop Entry rules; the GLib launcher stands in for it.
  for (const auto& path : programpaths) {
    shellenvironment env;
    std::string programpath = env.dir.path() + path;
    installrecorder(programpath);
    ASSERT_TRUE(writedesktopbridge(machineplatform(), programpath).empty());
    auto kde = readkeyfile(*readfile(env.data + "/kio/servicemenus/norvessa-copy-with.desktop"));
    auto items = hostileselection(env).items;
    std::vector<std::string> expected = {programpath};
    expected.insert(expected.end(), items.begin(), items.end());
    EXPECT_EQ(launchwithgio(env, entrywithexec(env, kde["Desktop Action copywith"]["Exec"]), items), expected);
  }
}

TEST(desktopBridge, theNemoActionExecStartsTheProgramWithTheSelectedItems) {
  // Nemo reads Exec from the key file, replaces %% and %F (each selected path in single quotes,
  // as Quote=single asks) and splits the line with GLib's shell-like parser: the same steps the
  // GLib launcher takes, whose %F quotes paths the same way. Only, the GLib launcher first looks
  // the program up by the unreplaced first word, so a path with '%' gets a stand-in there too;
  // the recorded argv[0] shows which of the two ran.
  for (const auto& path : programpaths) {
    shellenvironment env;
    std::string programpath = env.dir.path() + path;
    installrecorder(programpath);
    if (programpath.find('%') != std::string::npos) {
      std::string unreplaced;
      for (char c : programpath) unreplaced += c == '%' ? std::string("%%") : std::string(1, c);
      installrecorder(unreplaced);
    }
    ASSERT_TRUE(writedesktopbridge(machineplatform(), programpath).empty());
    auto nemo = readkeyfile(*readfile(env.data + "/nemo/actions/norvessa-copy-with.nemo_action"));
    auto items = hostileselection(env).items;
    std::vector<std::string> expected = {programpath};
    expected.insert(expected.end(), items.begin(), items.end());
    EXPECT_EQ(launchwithgio(env, entrywithexec(env, nemo["Nemo Action"]["Exec"]), items), expected);
  }
}

TEST(desktopBridge, theFilesScriptStartsTheProgramWithItsOwnArguments) {
  for (const auto& path : programpaths) {
    shellenvironment env;
    std::string programpath = env.dir.path() + path;
    installrecorder(programpath);
    ASSERT_TRUE(writedesktopbridge(machineplatform(), programpath).empty());
    std::string record = env.dir.path() + "/argv.bin";
    setenv("NORVESSA_ARGV_FILE", record.c_str(), 1);
    auto items = hostileselection(env).items;
    for (const char* odd : {"", "-l", "--", "$@"}) items.push_back(odd);
    std::vector<std::string> argv = {env.data + "/nautilus/scripts/" + verb};
    argv.insert(argv.end(), items.begin(), items.end());
    programrun run = runprogram(argv, env.dir.path() + "/script.txt", env.dir.path());
    EXPECT_EQ(run.status, 0) << run.output;
    std::vector<std::string> expected = {programpath};
    for (const auto& item : items) expected.push_back(item.starts_with("-") ? "./" + item : item);
    EXPECT_EQ(splitrecord(readfile(record).value_or("")), expected);
    EXPECT_FALSE(exists(env.dir.path() + "/canary"));
  }
}

// Names of selected items as GNOME Files passes them (relative to the folder it shows), and
// what the program must receive so that none is read as an option.
struct scriptcase {
  std::string name;
  std::string item;
  std::string received;
};
void PrintTo(const scriptcase& c, std::ostream* out) { *out << c.name; }
class desktopBridgeFilesScript : public ::testing::TestWithParam<scriptcase> {};

TEST_P(desktopBridgeFilesScript, passesAnItemNamedLikeAnOptionAsAPath) {
  const auto& c = GetParam();
  shellenvironment env;
  std::string programpath = env.dir.path() + "/bin/norvessa";
  installrecorder(programpath);
  ASSERT_TRUE(writedesktopbridge(machineplatform(), programpath).empty());
  std::string record = env.dir.path() + "/argv.bin";
  setenv("NORVESSA_ARGV_FILE", record.c_str(), 1);
  std::string shown = env.dir.sub("shown");
  programrun run =
      runprogram({env.data + "/nautilus/scripts/" + verb, c.item, "plain"}, env.dir.path() + "/script.txt", shown);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(splitrecord(readfile(record).value_or("")), (std::vector<std::string>{programpath, c.received, "plain"}));
}

INSTANTIATE_TEST_SUITE_P(, desktopBridgeFilesScript,
                         ::testing::Values(scriptcase{"help", "--help", "./--help"},
                                           scriptcase{"version", "--version", "./--version"},
                                           scriptcase{"dash", "-", "./-"}, scriptcase{"doubleDash", "--", "./--"},
                                           scriptcase{"dashInside", "a-b", "a-b"},
                                           scriptcase{"dotSlash", "./-x", "./-x"},
                                           scriptcase{"absolute", "/tmp/-x", "/tmp/-x"},
                                           scriptcase{"blankFirst", " -x", " -x"}, scriptcase{"empty", "", ""}),
                         [](const auto& info) { return info.param.name; });

TEST(desktopBridge, removingLeavesNothingThatWritingCreated) {
  shellenvironment env;
  std::string programpath = env.dir.path() + "/bin/norvessa";
  installrecorder(programpath);
  ASSERT_TRUE(writedesktopbridge(machineplatform(), programpath).empty());
  ASSERT_TRUE(writedesktopbridge(machineplatform(), programpath).empty()) << "written twice, as users do";
  removedesktopbridge(machineplatform());
  EXPECT_EQ(machineconfig().directorynames(env.data), std::vector<std::string>{}) << "the folders went too";
  auto files = regularfilesunder(env.config);
  EXPECT_TRUE(files.empty()) << "left behind: " << ::testing::PrintToString(files);
  for (const auto& folder : {"/caja", "/Thunar"}) EXPECT_FALSE(exists(env.config + folder)) << folder;
}

TEST(desktopBridge, removingDeletesExactlyTheBridgesFilesAndTheFoldersItMade) {
  shellenvironment env;
  // The user's own folder from before, empty, and a folder that gets another file later.
  ASSERT_TRUE(machineconfig().makedirectories(env.data + "/nemo/actions", 0755));
  ASSERT_TRUE(writedesktopbridge(machineplatform(), "/x/norvessa").empty());
  std::string launcher = env.dir.file("data/applications/norvessa.desktop", "[Desktop Entry]\n");
  std::string other = env.dir.file("config/caja/scripts/Other script");
  removedesktopbridge(machineplatform());
  for (const auto& path : desktopbridgepaths({env.data, env.config})) EXPECT_FALSE(exists(path)) << path;
  EXPECT_TRUE(exists(launcher)) << "the installed launcher stays";
  EXPECT_TRUE(exists(other)) << "the user's script stays";
  EXPECT_TRUE(machineconfig().isdirectory(env.data + "/nemo/actions")) << "a folder from before stays";
  for (const auto& folder : {"/kio", "/nautilus"}) EXPECT_FALSE(exists(env.data + folder)) << folder;
  EXPECT_FALSE(exists(env.config + "/Thunar"));

  // Once the other script is gone, the next removal takes the folders it kept.
  ASSERT_TRUE(machineconfig().removefile(other));
  removedesktopbridge(machineplatform());
  EXPECT_FALSE(exists(env.config + "/caja"));
  EXPECT_TRUE(machineconfig().isdirectory(env.data + "/nemo/actions"));
}

// Thunar's custom actions as they stand before the bridge is written, and what must become of
// them.
const std::string thunarhead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n";
const std::string useraction =
    "<action>\n\t<icon>utilities-terminal</icon>\n\t<name>Open Terminal Here</name>\n"
    "\t<unique-id>1600000000000000-1</unique-id>\n\t<command>exo-open --working-directory %f</command>\n"
    "\t<patterns>*</patterns>\n\t<directories/>\n</action>\n";
struct thunarcase {
  std::string name;
  std::string before;    // "" for no file
  bool joined;           // whether the bridge's action can join them
  std::string userpart;  // what of before stays, in order, besides the bridge's action
};
void PrintTo(const thunarcase& c, std::ostream* out) { *out << c.name; }
class desktopBridgeThunar : public ::testing::TestWithParam<thunarcase> {};

TEST_P(desktopBridgeThunar, addsItsActionBesideTheUsersOwnAndTakesOnlyItAway) {
  const auto& c = GetParam();
  std::optional<std::string> joined = thunaractionswithbridge(c.before, "/x/norvessa");
  ASSERT_EQ(joined.has_value(), c.joined);
  if (!joined) return;
  const std::string ours = "<unique-id>norvessa-copy-with</unique-id>";
  const std::size_t at = joined->find(ours);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(joined->find(ours, at + 1), std::string::npos) << "the action is there once: " << *joined;
  if (!c.userpart.empty()) {
    EXPECT_LT(joined->find(useraction), at) << "the user's own action comes first and stays as it was";
  }
  EXPECT_EQ(thunaractionswithbridge(*joined, "/x/norvessa"), joined) << "writing again changes nothing";
  std::string without = thunaractionswithoutbridge(*joined);
  EXPECT_EQ(without, c.userpart.empty() ? thunarhead + "</actions>\n" : c.userpart);
  EXPECT_EQ(thunaractionsleft(without), !c.userpart.empty());
}

INSTANTIATE_TEST_SUITE_P(
    , desktopBridgeThunar,
    ::testing::Values(thunarcase{"noFile", "", true, ""},
                      thunarcase{"theUsersActions", thunarhead + useraction + "</actions>\n", true,
                                 thunarhead + useraction + "</actions>\n"},
                      thunarcase{"anEarlierProgramPath",
                                 thunarhead + useraction +
                                     thunaractionswithbridge("", "/old/norvessa")->substr(thunarhead.size()),
                                 true, thunarhead + useraction + "</actions>\n"},
                      thunarcase{"noLineFeedAtTheEnd", thunarhead + useraction + "</actions>", true,
                                 thunarhead + useraction + "</actions>"},
                      thunarcase{"noListOfActions", "<?xml version=\"1.0\"?>\n<something/>\n", false, ""},
                      thunarcase{"cutShort", thunarhead + useraction, false, ""}),
    [](const auto& info) { return info.param.name; });

TEST(desktopBridge, thunarsActionsThatAreNoListAreLeftAsTheyAreAndNamed) {
  shellenvironment env;
  const std::string before = "not xml at all";
  std::string path = env.dir.file("config/Thunar/uca.xml", before);
  EXPECT_EQ(writedesktopbridge(machineplatform(), "/x/norvessa"), std::vector<std::string>{path});
  EXPECT_EQ(readfile(path), before);
  removedesktopbridge(machineplatform());
  EXPECT_EQ(readfile(path), before);
}

TEST(desktopBridge, theUsersThunarActionsStayWhenTheBridgeGoes) {
  shellenvironment env;
  std::string path = env.dir.file("config/Thunar/uca.xml", thunarhead + useraction + "</actions>\n");
  ASSERT_TRUE(writedesktopbridge(machineplatform(), "/x/norvessa").empty());
  EXPECT_NE(readfile(path)->find("norvessa-copy-with"), std::string::npos);
  removedesktopbridge(machineplatform());
  EXPECT_EQ(readfile(path), thunarhead + useraction + "</actions>\n");
}

// What Thunar does with its action's command: the XML text read back, "%%" and %F replaced (each
// selected path quoted for the shell, as g_shell_quote does), then split by shell-like rules (the
// shell stands in for GLib's parser: every word is quoted, so it expands nothing).
std::vector<std::string> runthunaraction(const shellenvironment& env, const std::vector<std::string>& items,
                                         const std::string& record, int& status, std::string& output) {
  std::string xml = readfile(thunaractionspath(env.config)).value_or("");
  std::size_t from = xml.find("<command>") + 9, to = xml.find("</command>");
  std::string command;
  for (std::size_t i = from; i < to; ++i) {
    static const std::pair<std::string, char> entities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    bool entity = false;
    for (const auto& [name, c] : entities) {
      if (xml.compare(i, name.size(), name) == 0) {
        command += c;
        i += name.size() - 1;
        entity = true;
        break;
      }
    }
    if (!entity) command += xml[i];
  }
  std::string line;
  for (std::size_t i = 0; i < command.size(); ++i) {
    if (command[i] == '%' && i + 1 < command.size() && command[i + 1] == '%') {
      line += '%';
      ++i;
    } else if (command.compare(i, 2, "%F") == 0) {
      for (std::size_t k = 0; k < items.size(); ++k) {
        if (k > 0) line += ' ';
        line += '\'';
        for (char c : items[k]) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += '\'';
      }
      ++i;
    } else {
      line += command[i];
    }
  }
  setenv("NORVESSA_ARGV_FILE", record.c_str(), 1);
  programrun run = runprogram({"/bin/sh", "-c", "exec " + line}, env.dir.path() + "/thunar.txt", env.dir.path());
  status = run.status;
  output = run.output;
  return splitrecord(readfile(record).value_or(""));
}

TEST(desktopBridge, theThunarActionStartsTheProgramWithTheSelectedItems) {
  for (const auto& path : programpaths) {
    shellenvironment env;
    std::string programpath = env.dir.path() + path;
    installrecorder(programpath);
    ASSERT_TRUE(writedesktopbridge(machineplatform(), programpath).empty());
    auto items = hostileselection(env).items;
    std::vector<std::string> expected = {programpath};
    expected.insert(expected.end(), items.begin(), items.end());
    int status = -1;
    std::string output;
    EXPECT_EQ(runthunaraction(env, items, env.dir.path() + "/argv.bin", status, output), expected) << output;
    EXPECT_EQ(status, 0) << output;
    EXPECT_FALSE(exists(env.dir.path() + "/canary"));
  }
}

// Once the program is gone, what each entry does.
TEST(desktopBridge, theScriptsAndTheThunarActionSayThatTheProgramIsGone) {
  shellenvironment env;
  const std::string programpath = env.dir.path() + "/" + hostilename + "/norvessa";
  ASSERT_TRUE(writedesktopbridge(machineplatform(), programpath).empty());
  // Without a display neither zenity nor notify-send shows anything: the message goes to
  // standard error.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  for (const auto& script : {env.data + "/nautilus/scripts/" + verb, env.config + "/caja/scripts/" + verb}) {
    programrun run = runprogram({script, "item"}, env.dir.path() + "/gone.txt", env.dir.path());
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
  EXPECT_EQ(runthunaraction(env, {"item"}, env.dir.path() + "/argv.bin", status, output), std::vector<std::string>{});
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
  shellenvironment env;
  std::string programpath = env.dir.path() + programpaths[2];
  installrecorder(programpath);
  ASSERT_TRUE(writedesktopbridge(machineplatform(), programpath).empty());
  programrun found = runprogram({"gio", "mime", "inode/directory", bridgeentry}, env.dir.path() + "/set.txt");
  EXPECT_EQ(found.status, 0) << found.output;
  ASSERT_TRUE(machineconfig().removefile(programpath));
  programrun gone = runprogram({"gio", "mime", "inode/directory", bridgeentry}, env.dir.path() + "/set.txt");
  EXPECT_NE(gone.status, 0) << "GLib still finds the entry: " << gone.output;
}

}  // namespace

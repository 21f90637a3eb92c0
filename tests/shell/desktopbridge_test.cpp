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
  for (std::string path : {std::string(), std::string("-norvessa"), std::string("-"), std::string("/a\nb"),
                           std::string("/a\tb"), std::string("/a\rb"), std::string("/a\x1b[2J"),
                           std::string("/a\x7f"), std::string("/a\0b", 4), std::string("/\xe9"),
                           std::string("/\xc0\xaf"), std::string("/\xe2\x82"), std::string("/\xed\xa0\x80"),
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
  EXPECT_EQ(desktopbridgepaths(env.data), (std::vector<std::string>{
                                              env.data + "/applications/norvessa-copy-with.desktop",
                                              env.data + "/kio/servicemenus/norvessa-copy-with.desktop",
                                              env.data + "/nautilus/scripts/" + verb,
                                              env.data + "/nemo/actions/norvessa-copy-with.nemo_action",
                                          }));
}

TEST(desktopBridge, writesItsFilesAndFoldersWithTheirModes) {
  shellenvironment env;
  ASSERT_TRUE(writedesktopbridge(machineplatform(), programpaths[1]).empty());
  for (const auto& f : desktopbridgefiles(programpaths[1], env.data)) {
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
  for (const auto& path : desktopbridgepaths(env.data)) {
    ASSERT_TRUE(machineconfig().makedirectories(path.substr(0, path.find_last_of('/')), 0700));
    ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
  }
  ASSERT_TRUE(writedesktopbridge(machineplatform(), "/x/norvessa").empty());
  EXPECT_EQ(readfile(victim), "untouched");
  for (const auto& path : desktopbridgepaths(env.data)) EXPECT_TRUE(isregularfile(path)) << path;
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

TEST(desktopBridge, readsBackAsTheKeyFilesEachFileManagerExpects) {
  shellenvironment env;
  const std::string path = programpaths[2];
  auto files = desktopbridgefiles(path, env.data);

  keyfile application = readkeyfile(filenamed(files, "applications/norvessa-copy-with.desktop").content);
  EXPECT_EQ(application, (keyfile{{"Desktop Entry",
                                   {{"Type", "Application"},
                                    {"Name", verb},
                                    {"Comment", "Copy the selected files and folders from damaged media"},
                                    {"Exec", desktopentryexec(path)},
                                    {"Terminal", "false"},
                                    {"NoDisplay", "true"},
                                    {"MimeType", "application/octet-stream;inode/directory;"}}}}));

  keyfile kde = readkeyfile(filenamed(files, "kio/servicemenus/norvessa-copy-with.desktop").content);
  EXPECT_EQ(kde, (keyfile{{"Desktop Entry",
                           {{"Type", "Service"},
                            {"X-KDE-ServiceTypes", "KonqPopupMenu/Plugin"},
                            {"MimeType", "all/all;"},
                            {"Actions", "copywith;"},
                            {"X-KDE-Priority", "TopLevel"}}},
                          {"Desktop Action copywith", {{"Name", verb}, {"Exec", desktopentryexec(path)}}}}));

  keyfile nemo = readkeyfile(filenamed(files, "nemo/actions/norvessa-copy-with.nemo_action").content);
  EXPECT_EQ(nemo, (keyfile{{"Nemo Action",
                            {{"Name", verb},
                             {"Comment", "Copy the selected files and folders from damaged media"},
                             {"Exec", nemoactionexec(path)},
                             {"Selection", "notnone"},
                             {"Extensions", "any;"},
                             {"Quote", "single"}}}}));

  const std::string& script = filenamed(files, "nautilus/scripts/" + verb).content;
  EXPECT_EQ(script.substr(0, 10), "#!/bin/sh\n");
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

TEST(desktopBridge, glibsOpenWithOffersItToEveryFolderUntilItIsRemoved) {
  shellenvironment env;
  auto registered = [&] {
    programrun run = runprogram({"gio", "mime", "inode/directory"}, env.dir.path() + "/mime.txt");
    EXPECT_EQ(run.status, 0) << "gio (Debian libglib2.0-bin) must run: " << run.output;
    return run.output.find("norvessa-copy-with.desktop") != std::string::npos;
  };
  EXPECT_FALSE(registered());
  // GLib offers only an entry whose program exists.
  std::string programpath = env.dir.path() + "/bin/norvessa";
  installrecorder(programpath);
  ASSERT_TRUE(writedesktopbridge(machineplatform(), programpath).empty());
  EXPECT_TRUE(registered()) << "update-desktop-database (Debian desktop-file-utils) rebuilt the index";
  removedesktopbridge(machineplatform());
  EXPECT_FALSE(registered());
}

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
    expected.insert(expected.end(), items.begin(), items.end());
    EXPECT_EQ(splitrecord(readfile(record).value_or("")), expected);
    EXPECT_FALSE(exists(env.dir.path() + "/canary"));
  }
}

TEST(desktopBridge, removingDeletesExactlyTheBridgesFiles) {
  shellenvironment env;
  ASSERT_TRUE(writedesktopbridge(machineplatform(), "/x/norvessa").empty());
  std::string launcher = env.dir.file("data/applications/norvessa.desktop", "[Desktop Entry]\n");
  removedesktopbridge(machineplatform());
  for (const auto& path : desktopbridgepaths(env.data)) EXPECT_FALSE(exists(path)) << path;
  EXPECT_TRUE(exists(launcher)) << "the installed launcher stays";
  EXPECT_TRUE(machineconfig().isdirectory(env.data + "/nemo/actions")) << "the folders stay";
}

}  // namespace

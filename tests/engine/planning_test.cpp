// Planning on real temporary trees: jobs, lines, the destination tree and every refusal.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>

#include "enginetesting.h"
#include "platform/posix/posixplatform.h"
#include "support/faultyfiles.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {

// A source tree and a destination, planned through sorted listings over the fault layer.
struct planfixture {
  tempdir dir;
  faultyfiles faults{platform::posixfilesystem()};
  stagedfiles files{faults};
  engineharness h{files};
  std::string src = dir.sub("src");
  std::string out = dir.sub("out");
  planfixture() { h.destination = out + "/"; }

  std::vector<std::pair<std::string, std::string>> jobs() const {
    std::vector<std::pair<std::string, std::string>> list;
    for (std::int64_t n = 1; n <= h.jobs.jobcount(); ++n)
      list.emplace_back(h.jobs.jobsource(n), h.jobs.jobdestination(n));
    return list;
  }
  std::vector<std::string> between() const {  // the lines between the first and "copying..."
    const auto& l = h.view.lines;
    EXPECT_GE(l.size(), 2u);
    EXPECT_EQ(l.front(), res::processinglistline);
    auto end = std::find(l.begin(), l.end(), std::string(res::copyingline));
    EXPECT_NE(end, l.end());
    return {l.begin() + 1, end};
  }
};

TEST(planning, walksdepthfirstinlistingorderandrecreatesthetree) {
  planfixture f;
  f.dir.file("src/tree/a", "1");
  f.dir.file("src/tree/m/b", "22");
  f.dir.file("src/tree/m/n/c", "333");
  f.dir.file("src/tree/m/z", "4444");
  f.dir.file("src/tree/noext", "");
  f.dir.sub("src/tree/empty");
  f.h.adddirectory(f.src + "/tree", "tree");
  f.h.plan();
  const std::string s = f.src + "/tree/", d = f.out + "/tree/";
  EXPECT_EQ(f.jobs(), (std::vector<std::pair<std::string, std::string>>{
                          {s + "a", d + "a"}, {s + "m/b", d + "m/b"}, {s + "m/n/c", d + "m/n/c"},
                          {s + "m/z", d + "m/z"}, {s + "noext", d + "noext"}}));
  EXPECT_TRUE(fs::is_directory(d + "empty"));
  EXPECT_TRUE(fs::is_directory(d + "m/n"));
  for (const auto& [source, destination] : f.jobs()) EXPECT_EQ(readfile(destination), "") << destination;
  EXPECT_EQ(f.h.state.totalbytes, 0);  // 10 bytes in all
  EXPECT_EQ(f.h.view.low, 0);
  EXPECT_EQ(f.h.view.high, 100);
  EXPECT_EQ(f.h.view.positions, std::vector<int>{0});
  EXPECT_EQ(f.h.view.timerperiod, f.h.settings.tickperiod);
  EXPECT_EQ(f.h.state.slicebuffer.size(), static_cast<std::size_t>(f.h.settings.buffersize));
  EXPECT_TRUE(f.between().empty());
}

TEST(planning, missingitemsgivetheirlinesinlistorder) {
  planfixture f;
  const std::string present = f.dir.file("src/here.txt", "x");
  f.h.addfile(f.src + "/gone.txt", "gone.txt");
  f.h.adddirectory(f.src + "/nodir", "nodir");
  f.h.addfile(present, "here.txt");
  f.h.sources.append("", std::string(res::directorytype), "");  // an empty path is passed over
  f.h.plan();
  EXPECT_EQ(f.h.view.lines,
            (std::vector<std::string>{std::string(res::processinglistline),
                                      fileline(f.src + "/gone.txt", res::doesnotexist),
                                      directoryline(f.src + "/nodir/", res::doesnotexist),
                                      std::string(res::copyingline)}));
  EXPECT_EQ(f.jobs().size(), 1u);
  EXPECT_FALSE(fs::exists(f.out + "/nodir"));
  EXPECT_EQ(f.h.state.outcome.missingitems, 2);
}

TEST(planning, anemptydirectoryitemgivesitsdirectoryandnojob) {
  planfixture f;
  f.dir.sub("src/hollow");
  f.h.adddirectory(f.src + "/hollow", "hollow");
  f.h.plan();
  EXPECT_TRUE(fs::is_directory(f.out + "/hollow"));
  EXPECT_EQ(f.h.jobs.jobcount(), 0);
}

TEST(planning, totalbytesbecomesthebytesperpercent) {
  for (auto [size, percent] : {std::pair<int, int>{99, 0}, {12345, 123}, {100, 1}}) {
    planfixture f;
    f.h.addfile(f.dir.file("src/a", std::string(static_cast<std::size_t>(size), 'a')), "a");
    f.h.plan();
    EXPECT_EQ(f.h.state.totalbytes, percent) << size;
  }
}

TEST(planning, arepeatedcopytruncatestheearliercopies) {
  planfixture f;
  f.dir.file("src/d/a", "alpha");
  f.h.adddirectory(f.src + "/d", "d");
  f.h.copyall();
  ASSERT_EQ(readfile(f.out + "/d/a"), "alpha");
  f.h.plan();
  EXPECT_EQ(readfile(f.out + "/d/a"), "");
  EXPECT_TRUE(f.between().empty());
}

TEST(planning, adestinationwithoutitsseparatorgetsone) {
  planfixture f;
  f.h.destination = f.out;
  f.h.addfile(f.dir.file("src/a.txt", "a"), "a.txt");
  f.h.plan();
  EXPECT_EQ(f.jobs().at(0).second, f.out + "/a.txt");
  EXPECT_FALSE(fs::exists(f.out + "a.txt"));
}

TEST(planning, ajobontoitsownsourceisrefusedandthesourcekept) {
  planfixture f;
  const std::string a = f.dir.file("src/a.txt", "precious");
  f.h.destination = f.src + "/";
  f.h.addfile(a, "a.txt");
  f.h.plan();
  EXPECT_EQ(f.between(), std::vector<std::string>{fileline(a, res::ontoitself)});
  EXPECT_EQ(f.h.jobs.jobcount(), 0);
  EXPECT_EQ(readfile(a), "precious");
  EXPECT_EQ(f.h.state.outcome.ontoitself, 1);
}

TEST(planning, ahardlinkedsourceisthesamefile) {
  planfixture f;
  const std::string a = f.dir.file("src/a.txt", "precious");
  fs::create_hard_link(a, f.out + "/b.txt");
  f.h.addfile(a, "b.txt");
  f.h.plan();
  EXPECT_EQ(f.between(), std::vector<std::string>{fileline(a, res::ontoitself)});
  EXPECT_EQ(readfile(a), "precious");
}

TEST(planning, asourcethisrunalreadyemptiedisrefused) {
  planfixture f;
  const std::string a = f.dir.file("src/a.txt", "new");
  f.dir.file("out/a.txt", "old");
  f.h.addfile(a, "a.txt");                // empties out/a.txt
  f.h.addfile(f.out + "/a.txt", "b.txt");  // would copy that emptied file
  f.h.plan();
  EXPECT_EQ(f.between(), std::vector<std::string>{fileline(f.out + "/a.txt", res::ontoitself)});
  EXPECT_EQ(f.h.jobs.jobcount(), 1);
}

TEST(planning, asecondjobtothesamedestinationisrefused) {
  planfixture f;
  const std::string one = f.dir.file("src/one/a.txt", "1"), two = f.dir.file("src/two/a.txt", "2");
  f.h.addfile(one, "a.txt");
  f.h.addfile(two, "a.txt");
  f.h.copyall();
  EXPECT_EQ(f.between(), std::vector<std::string>{fileline(two, res::alreadybeingcopied)});
  EXPECT_EQ(readfile(f.out + "/a.txt"), "1");
  EXPECT_EQ(f.h.state.outcome.sameplace, 1);
}

TEST(planning, afifoitemplannedintoitsowndirectorycannotbecreated) {
  planfixture f;
  const std::string pipe = f.src + "/pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  f.h.destination = f.src + "/";
  f.h.addfile(pipe, "pipe");
  f.h.plan();
  EXPECT_EQ(f.between(), std::vector<std::string>{fileline(pipe, res::cannotbecreated)});
  EXPECT_EQ(f.h.jobs.jobcount(), 0);
}

TEST(planning, adestinationthatisnotaregularfileisnottouched) {
  planfixture f;
  const std::string a = f.dir.file("src/a", "x"), b = f.dir.file("src/b", "y");
  const std::string target = f.dir.file("elsewhere", "keep");
  f.dir.sub("out/a");
  fs::create_symlink(target, f.out + "/b");
  f.h.addfile(a, "a");
  f.h.addfile(b, "b");
  f.h.plan();
  EXPECT_EQ(f.between(), (std::vector<std::string>{fileline(f.out + "/a", res::cannotbecreated),
                                                   fileline(f.out + "/b", res::cannotbecreated)}));
  EXPECT_EQ(f.h.jobs.jobcount(), 0);
  EXPECT_EQ(readfile(target), "keep");
  EXPECT_EQ(f.h.state.outcome.notcreated, 2);
}

TEST(planning, adirectorythatcannotbecreateddropsthejobsbelowitwiththeirlines) {
  planfixture f;
  f.dir.file("src/d/a", "x");
  f.dir.file("src/d/sub/b", "y");
  f.dir.file("src/e/c", "z");
  f.dir.file("out/d", "a file where the directory would go");
  f.h.adddirectory(f.src + "/d", "d");
  f.h.adddirectory(f.src + "/e", "e");
  f.h.plan();
  EXPECT_EQ(f.between(), (std::vector<std::string>{fileline(f.out + "/d/a", res::cannotbecreated),
                                                   fileline(f.out + "/d/sub/b", res::cannotbecreated)}));
  EXPECT_EQ(f.jobs(), (std::vector<std::pair<std::string, std::string>>{{f.src + "/e/c", f.out + "/e/c"}}));
}

TEST(planning, anitemnamethatwouldleavethedestinationcannotbecreated) {
  planfixture f;
  f.dir.file("src/d/a", "x");
  f.h.adddirectory(f.src + "/d", "..");
  f.h.plan();
  EXPECT_EQ(f.between(), std::vector<std::string>{fileline(f.out + "/../a", res::cannotbecreated)});
  EXPECT_FALSE(fs::exists(f.dir.path() + "/a"));
}

TEST(planning, thewalkdoesnotenterthedestinationinsideitssource) {
  planfixture f;
  f.dir.file("src/a", "x");
  f.dir.file("src/backup/old", "y");  // the destination, already holding an earlier copy
  f.h.destination = f.src + "/backup/";
  f.h.adddirectory(f.src, "src");
  f.h.plan();
  EXPECT_EQ(f.jobs(), (std::vector<std::pair<std::string, std::string>>{
                          {f.src + "/a", f.src + "/backup/src/a"}}));
  EXPECT_TRUE(f.between().empty());
  EXPECT_EQ(readfile(f.src + "/backup/old"), "y");
}

TEST(planning, adirectoryplannedintoitselfrefuseseachfile) {
  planfixture f;
  const std::string a = f.dir.file("src/a", "x");
  f.h.destination = f.dir.path() + "/";
  f.h.adddirectory(f.src, "src");
  f.h.plan();
  EXPECT_EQ(f.between(), std::vector<std::string>{fileline(a, res::ontoitself)});
  EXPECT_EQ(readfile(a), "x");
}

TEST(planning, linksandotherdrivesareseenbutnotentered) {
  planfixture f;
  f.dir.file("src/t/real/inner", "i");
  const std::string file = f.dir.file("elsewhere/file", "through a link");
  f.dir.file("elsewhere/dir/x", "x");
  f.dir.file("src/t/mnt/y", "y");
  fs::create_symlink(file, f.src + "/t/filelink");
  fs::create_symlink(f.dir.path() + "/elsewhere/dir", f.src + "/t/dirlink");
  f.files.otherdevice.insert(f.src + "/t/mnt");
  f.h.adddirectory(f.src + "/t", "t");
  f.h.copyall();
  EXPECT_EQ(f.between(), (std::vector<std::string>{directoryline(f.src + "/t/dirlink", res::islink),
                                                   directoryline(f.src + "/t/mnt", res::isanotherdrive)}));
  EXPECT_EQ(readfile(f.out + "/t/filelink"), "through a link");
  EXPECT_FALSE(fs::is_symlink(f.out + "/t/filelink"));
  EXPECT_FALSE(fs::exists(f.out + "/t/dirlink"));
  EXPECT_FALSE(fs::exists(f.out + "/t/mnt"));
  EXPECT_EQ(readfile(f.out + "/t/real/inner"), "i");
  EXPECT_FALSE(f.h.state.outcome.anyfailure());
  EXPECT_EQ(f.h.state.outcome.linksnotfollowed, 1);
  EXPECT_EQ(f.h.state.outcome.drivesnotentered, 1);
}

TEST(planning, fifosandsocketsinthewalkarepassedoversilently) {
  planfixture f;
  f.dir.file("src/t/a", "a");
  ASSERT_EQ(mkfifo((f.src + "/t/pipe").c_str(), 0600), 0);
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sockpath = f.src + "/t/sock";
  if (sockpath.size() < sizeof(addr.sun_path)) {
    std::copy(sockpath.begin(), sockpath.end(), addr.sun_path);
    bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  }
  close(sock);
  f.h.adddirectory(f.src + "/t", "t");
  f.h.copyall();
  EXPECT_TRUE(f.between().empty());
  EXPECT_FALSE(fs::exists(f.out + "/t/pipe"));
  EXPECT_FALSE(fs::exists(f.out + "/t/sock"));
  EXPECT_EQ(readfile(f.out + "/t/a"), "a");
}

TEST(planning, afifonamedasafileitemcannotberead) {
  planfixture f;
  const std::string pipe = f.src + "/pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  f.h.addfile(pipe, "pipe");
  f.h.copyall();  // would hang if the FIFO were opened
  EXPECT_EQ(f.h.view.lines,
            (std::vector<std::string>{std::string(res::processinglistline), std::string(res::copyingline),
                                      fileline(pipe, res::cannotberead), std::string(res::copyingfinishedline)}));
  EXPECT_EQ(readfile(f.out + "/pipe"), "");
  EXPECT_EQ(f.h.state.outcome.notread, 1);
}

TEST(planning, ablockdevicenamedasafileitemisimagedlikeafile) {
  planfixture f;
  const std::string content = pattern(100000);
  const std::string disc = f.dir.file("src/sr0", content);
  f.files.blockdevices.insert(disc);
  f.h.addfile(disc, "sr0.img");
  f.h.copyall();
  EXPECT_EQ(readfile(f.out + "/sr0.img"), content);
}

TEST(planning, awalkedfilethatcannotbeopenedstaysajobmeasuredaszero) {
  planfixture f;
  const std::string a = f.dir.file("src/t/a", std::string(5000, 'a'));
  f.dir.file("src/t/b", std::string(300, 'b'));
  f.faults.failopens(a);
  f.h.adddirectory(f.src + "/t", "t");
  f.h.plan();
  EXPECT_EQ(f.h.jobs.jobcount(), 2);
  EXPECT_EQ(f.h.state.totalbytes, 3);
  f.h.finish();
  EXPECT_EQ(f.h.view.lines.at(2), fileline(a, res::cannotberead));
  EXPECT_EQ(readfile(f.out + "/t/a"), "");
}

// The names of path's first count entries as the file system lists them, without "." and "..",
// sorted as the fixture's listings are: what a listing broken off after count entries holds.
std::vector<std::string> firstlisted(const std::string& path, std::size_t count) {
  std::vector<platform::direntry> entries;
  bool complete = false;
  EXPECT_TRUE(platform::posixfilesystem().listdirectory(path, entries, complete));
  entries.resize(std::min(entries.size(), count));
  std::vector<std::string> names;
  for (const auto& e : entries)
    if (e.name != "." && e.name != "..") names.push_back(e.name);
  std::sort(names.begin(), names.end());
  return names;
}

struct listingcase {
  const char* name;
  bool breaksoff;  // otherwise the listing cannot start
};

void PrintTo(const listingcase& c, std::ostream* out) { *out << c.name; }

class listingfault : public testing::TestWithParam<listingcase> {};

TEST_P(listingfault, adirectoryofthewalkgetsitslineonceinwalkorderandtherungoeson) {
  planfixture f;
  f.dir.file("src/t/a", "a");
  const std::string elsewhere = f.dir.sub("elsewhere");
  fs::create_symlink(elsewhere, f.src + "/t/link");  // listed before mid
  for (const char* name : {"x", "y", "z"}) f.dir.file(std::string("src/t/mid/") + name, name);
  fs::create_symlink(elsewhere, f.src + "/t/nlink");  // listed after mid
  f.dir.file("src/t/z", "z");
  f.dir.file("src/u/w", "w");
  const std::string mid = f.src + "/t/mid/";
  std::vector<std::string> kept;
  if (GetParam().breaksoff) {
    kept = firstlisted(mid, 3);  // 3 of its 5 entries: the listing breaks off before its end
    f.faults.breaklisting(mid, 3);
  } else {
    f.faults.faillisting(mid);
  }
  f.h.adddirectory(f.src + "/t", "t");
  f.h.adddirectory(f.src + "/u", "u");
  f.h.plan();

  EXPECT_EQ(f.between(), (std::vector<std::string>{directoryline(f.src + "/t/link", res::islink),
                                                   directoryline(mid, res::cannotbelisted),
                                                   directoryline(f.src + "/t/nlink", res::islink)}));
  std::vector<std::pair<std::string, std::string>> want = {{f.src + "/t/a", f.out + "/t/a"}};
  for (const auto& name : kept) want.emplace_back(mid + name, f.out + "/t/mid/" + name);
  want.emplace_back(f.src + "/t/z", f.out + "/t/z");
  want.emplace_back(f.src + "/u/w", f.out + "/u/w");
  EXPECT_EQ(f.jobs(), want);
  f.h.finish();
  for (const auto& [source, destination] : want) EXPECT_EQ(readfile(destination), readfile(source)) << source;
  EXPECT_TRUE(fs::is_directory(f.out + "/t/mid"));
  EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(f.out + "/t/mid"), {})), kept.size());
  EXPECT_EQ(f.h.state.outcome.notlisted, 1);
  EXPECT_TRUE(f.h.state.outcome.anyfailure());
}

INSTANTIATE_TEST_SUITE_P(planning, listingfault,
                         testing::Values(listingcase{"cannotstart", false}, listingcase{"breaksoff", true}),
                         [](const testing::TestParamInfo<listingcase>& info) { return std::string(info.param.name); });

TEST(planning, adirectoryitemthatcannotbelistedgetsthelineandonethatcannotbeenteredonlyitsown) {
  planfixture f;
  f.dir.file("src/locked/a", "a");
  f.faults.faillisting(f.src + "/locked/");
  f.faults.faillisting(f.src + "/gone/");
  f.h.adddirectory(f.src + "/locked", "locked");
  f.h.adddirectory(f.src + "/gone", "gone");
  f.h.plan();
  EXPECT_EQ(f.between(), (std::vector<std::string>{directoryline(f.src + "/locked/", res::cannotbelisted),
                                                   directoryline(f.src + "/gone/", res::doesnotexist)}));
  EXPECT_TRUE(fs::is_directory(f.out + "/locked"));
  EXPECT_EQ(f.h.jobs.jobcount(), 0);
  EXPECT_EQ(f.h.state.outcome.notlisted, 1);
  EXPECT_EQ(f.h.state.outcome.missingitems, 1);
}

TEST(planning, adriveitemisnamedandwalkedlikeadirectory) {
  planfixture f;
  f.dir.file("src/x/setup/x.cab", "cab");
  f.h.sources.append(f.src + "/x/", std::string(res::directorytype), "drive (x)");
  f.h.copyall();
  EXPECT_EQ(readfile(f.out + "/drive (x)/setup/x.cab"), "cab");
}

TEST(planning, adestinationdirectorythatisalinkisnotwrittenthrough) {
  planfixture f;
  f.dir.file("src/d/a", "x");
  const std::string elsewhere = f.dir.sub("elsewhere");
  fs::create_directory_symlink(elsewhere, f.out + "/d");
  f.h.adddirectory(f.src + "/d", "d");
  f.h.plan();
  EXPECT_EQ(f.between(), std::vector<std::string>{fileline(f.out + "/d/a", res::cannotbecreated)});
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST(planning, arelativedestinationismadeabsoluteatthestart) {
  planfixture f;
  ASSERT_TRUE(f.files.changedirectory(f.dir.path()));
  f.dir.file("src/d/a", "x");
  f.h.destination = "out";
  f.h.adddirectory(f.src + "/d", "d");
  f.h.addfile(f.dir.file("src/b", "y"), "b");  // planned after the walk moved the working directory
  f.h.copyall();
  EXPECT_EQ(readfile(f.out + "/d/a"), "x");
  EXPECT_EQ(readfile(f.out + "/b"), "y");
}

TEST(planning, totalsbeyondtwogibibytesarecounted) {
  planfixture f;
  const std::string big = f.dir.file("src/big");
  fs::resize_file(big, 5'000'000'000);  // sparse: nothing is written
  f.h.addfile(big, "big");
  f.h.plan();
  EXPECT_EQ(f.h.state.totalbytes, 50'000'000);
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// A run over files the walk typed as regular opens them without a look first and gives each copy
// its time through the open file: the same lines, bar, copies and times as a run that looks at
// every file before each open and sets times by path, also when a file or its copy is replaced by
// something else at any moment of its job.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "enginetesting.h"
#include "platform/posix/posixplatform.h"
#include "support/faultyfiles.h"
#include "support/tempdir.h"

namespace {

// When, in the job of the file changed, the change comes.
enum class moment { at_its_turn, after_its_measure, between_its_slices };

struct replacement {
  const char* name;
  bool destination;  // the copy is replaced, not the source
  moment when;
  std::function<void(const temp_dir& dir, const std::string& path)> make;
  bool listed = false;  // the file changed is the one listed by itself, not one of the tree
};

void PrintTo(const replacement& r, std::ostream* out) { *out << r.name; }

void removeall(const std::string& path) {
  std::error_code error;
  std::filesystem::remove_all(path, error);
}

const auto fifo = [](const temp_dir&, const std::string& p) {
  removeall(p);
  ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
};
const auto directory = [](const temp_dir&, const std::string& p) {
  removeall(p);
  std::filesystem::create_directory(p);
};
const auto missing = [](const temp_dir&, const std::string& p) { removeall(p); };
const auto link_to_another = [](const temp_dir& d, const std::string& p) {
  removeall(p);
  std::filesystem::create_symlink(d.path() + "/other", p);
};

const replacement replacements[] = {
    {"nothing", false, moment::at_its_turn, [](const temp_dir&, const std::string&) {}},
    {"afifoatitsturn", false, moment::at_its_turn, fifo},
    {"adirectoryatitsturn", false, moment::at_its_turn, directory},
    {"nofileatitsturn", false, moment::at_its_turn, missing},
    {"alinktoanotherfileatitsturn", false, moment::at_its_turn, link_to_another},
    {"afifoafteritsmeasure", false, moment::after_its_measure, fifo},
    {"adirectoryafteritsmeasure", false, moment::after_its_measure, directory},
    {"alinktoanotherfileafteritsmeasure", false, moment::after_its_measure, link_to_another},
    {"afifobetweenitsslices", false, moment::between_its_slices, fifo},
    {"nofilebetweenitsslices", false, moment::between_its_slices, missing},
    {"copyafifobeforeitsfirstslice", true, moment::after_its_measure, fifo},
    {"copyadirectorybeforeitsfirstslice", true, moment::after_its_measure, directory},
    {"copyalinkbeforeitsfirstslice", true, moment::after_its_measure, link_to_another},
    {"copyafifobetweenitsslices", true, moment::between_its_slices, fifo},
    {"copygonebetweenitsslices", true, moment::between_its_slices, missing},
    {"copyalinkbetweenitsslices", true, moment::between_its_slices, link_to_another},
    {"alistedfilesfifoatitsturn", false, moment::at_its_turn, fifo, true},
    {"alistedfileslinktoanotherfileafteritsmeasure", false, moment::after_its_measure, link_to_another, true},
    {"alistedfilesfifobetweenitsslices", false, moment::between_its_slices, fifo, true},
    {"alistedfilescopygonebetweenitsslices", true, moment::between_its_slices, missing, true},
};

// Everything a run shows: its lines and bar, and for every copy its bytes (or what stands there)
// and whether it carries its source's time.
struct run_result {
  std::vector<std::string> lines;
  std::vector<int> positions;
  std::map<std::string, std::string> copies;
  std::map<std::string, bool> source_time;
};

std::int64_t mtime_ns(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Copies a tree of four files (one of two slices) and a file listed by itself (of two slices) on
// files into dir/out, applying r to the file c, or the listed one, or its copy at r's moment.
run_result copy_tree(const temp_dir& dir, platform::filesystem& files, const replacement& r, bool safemode) {
  removeall(dir.path() + "/src");
  removeall(dir.path() + "/out");
  dir.file("other", "another file's bytes");
  const std::string t = dir.sub("src/t");
  dir.file("src/t/a", pattern(5000, 1));
  dir.file("src/t/b", "");
  const std::string c = dir.file("src/t/c", pattern(100000, 3));
  dir.file("src/t/sub/d", pattern(10, 4));
  const std::string e = dir.file("src/e", pattern(70000, 5));
  // The originals' times, long past, as they are before anything is replaced: whatever comes in
  // a file's place is made now, as its copy is.
  std::map<std::string, std::int64_t> original_times;
  for (const char* name : {"t/a", "t/b", "t/c", "t/sub/d", "e"}) {
    const std::string path = dir.path() + "/src/" + name;
    std::filesystem::last_write_time(path,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 100));
    original_times[name] = mtime_ns(path);
  }
  dir.sub("out");
  engine_harness h(files);
  h.destination = dir.path() + "/out/";
  h.settings.safemode = safemode ? 1 : 0;
  h.settings.buffersize = safemode ? safemode_buffersize : 65536;
  h.add_directory(t, "t");
  h.add_file(e, "e");
  h.plan();
  const std::string changed_source = r.listed ? e : c;
  const std::string target = r.destination ? dir.path() + (r.listed ? "/out/e" : "/out/t/c") : changed_source;
  bool changed = false;
  for (int ticks = 0; !copy_finished(h.state) && ticks < 100; ++ticks) {
    const copystate& s = h.state;
    if (!changed) {
      const bool taking = s.job.nextfile == 1 && s.job.currentjob < h.jobs.jobcount() &&
                          h.jobs.jobsource(s.job.currentjob + 1) == changed_source;
      const bool on_current =
          s.job.nextfile == 0 && s.job.currentjob > 0 && h.jobs.jobsource(s.job.currentjob) == changed_source;
      if ((r.when == moment::at_its_turn && taking) ||
          (r.when == moment::after_its_measure && on_current && s.job.fileoffset == 0) ||
          (r.when == moment::between_its_slices && on_current && s.job.fileoffset > 0)) {
        r.make(dir, target);
        changed = true;
      }
    }
    h.tick();
  }
  EXPECT_TRUE(copy_finished(h.state));
  EXPECT_TRUE(changed || std::string(r.name) == "nothing") << "the moment never came";
  run_result result;
  result.lines = h.view.lines;
  result.positions = h.view.positions;
  for (const char* name : {"t/a", "t/b", "t/c", "t/sub/d", "e"}) {
    const std::string copy = dir.path() + "/out/" + name;
    std::error_code error;
    const auto status = std::filesystem::symlink_status(copy, error);
    result.copies[name] = std::filesystem::is_regular_file(status) ? file_bytes(copy)
                          : std::filesystem::exists(status)        ? "(not a file)"
                                                                   : "(none)";
    result.source_time[name] = mtime_ns(copy) == original_times[name];
  }
  return result;
}

class typedOpens : public ::testing::TestWithParam<replacement> {};

TEST_P(typedOpens, aRunWithoutLooksGivesWhatARunThatLooksBeforeEveryOpenGives) {
  temp_dir dir;
  // The machine's layer opens typed files directly and sets times on the open copy; the fault
  // layer without rules takes every file layer's general way: a look before each open, and times
  // set by path.
  for (const bool safemode : {false, true}) {
    SCOPED_TRACE(safemode ? "safe mode" : "normal mode");
    const run_result direct = copy_tree(dir, platform::posix_filesystem(), GetParam(), safemode);
    faulty_files looking(platform::posix_filesystem());
    const run_result looked = copy_tree(dir, looking, GetParam(), safemode);
    EXPECT_EQ(direct.lines, looked.lines);
    EXPECT_EQ(direct.positions, looked.positions);
    EXPECT_EQ(direct.copies, looked.copies);
    EXPECT_EQ(direct.source_time, looked.source_time);
  }
}

INSTANTIATE_TEST_SUITE_P(, typedOpens, ::testing::ValuesIn(replacements),
                         [](const ::testing::TestParamInfo<replacement>& info) {
                           return std::string(info.param.name);
                         });

TEST(jobTime, everyCompleteCopyTakesItsSourcesTime) {
  temp_dir dir;
  for (const bool safemode : {false, true}) {
    SCOPED_TRACE(safemode ? "safe mode" : "normal mode");
    const run_result plain = copy_tree(dir, platform::posix_filesystem(), replacements[0], safemode);
    EXPECT_EQ(plain.source_time, (std::map<std::string, bool>{
                                     {"t/a", true}, {"t/b", true}, {"t/c", true}, {"t/sub/d", true}, {"e", true}}));
    EXPECT_EQ(plain.copies.at("t/c"), pattern(100000, 3));
    EXPECT_EQ(plain.copies.at("t/b"), "");
    EXPECT_EQ(plain.copies.at("e"), pattern(70000, 5));
  }
}

// A file layer whose copies report a failure when they are closed, as a network file system
// reports a write it could not make: the copy's last slice has given it the source's time by then.
class close_failing : public forwarding_files {
 public:
  using forwarding_files::forwarding_files;
  std::string failing;  // the path of the copy whose openings fail at close

  platform::result<std::unique_ptr<platform::run_directory>> hold_directory(const std::string& path) override {
    auto held = inner_.hold_directory(path);
    if (!held) return held;
    return std::make_unique<failing_directory>(std::move(held).value(), *this, path);
  }

 private:
  class failing_close : public platform::raw_file {
   public:
    explicit failing_close(std::unique_ptr<platform::raw_file> f) : f_(std::move(f)) {}
    platform::byte_count read_at(void* b, std::int64_t n, platform::offset at) override {
      return f_->read_at(b, n, at);
    }
    platform::byte_count write(const void* b, std::int64_t n) override { return f_->write(b, n); }
    platform::fileinfo info() override { return f_->info(); }
    platform::result<> set_modification_time(platform::file_time time) override {
      return f_->set_modification_time(time);
    }
    platform::result<> close() override {
      f_->close();
      return platform::failure(platform::reason::io);
    }
    platform::byte_count write_at(const void* b, std::int64_t n, platform::offset at) override {
      return f_->write_at(b, n, at);
    }
    platform::result<> resize(platform::offset size) override { return f_->resize(size); }
    platform::result<> sync() override { return f_->sync(); }

   private:
    std::unique_ptr<platform::raw_file> f_;
  };

  class failing_directory : public platform::run_directory {
   public:
    failing_directory(std::unique_ptr<platform::run_directory> d, close_failing& owner, std::string path)
        : d_(std::move(d)), owner_(owner), path_(std::move(path)) {}
    platform::result<std::unique_ptr<platform::raw_file>> open_existing(const std::string& relative,
                                                                        const platform::file_identity& expected,
                                                                        platform::offset size) override {
      auto file = d_->open_existing(relative, expected, size);
      if (!file || path_ + relative != owner_.failing) return file;
      return std::make_unique<failing_close>(std::move(file).value());
    }
    platform::result<std::unique_ptr<platform::raw_file>> open_existing_for_update(
        const std::string& relative, const platform::file_identity& expected, platform::offset size) override {
      return d_->open_existing_for_update(relative, expected, size);
    }
    platform::result<platform::fileinfo> status(const std::string& relative) override { return d_->status(relative); }
    platform::result<> set_modification_time(const std::string& relative, platform::file_time time) override {
      return d_->set_modification_time(relative, time);
    }
    platform::result<> set_permissions(const std::string& relative, std::uint32_t permissions) override {
      return d_->set_permissions(relative, permissions);
    }
    platform::fileinfo info() override { return d_->info(); }

   private:
    std::unique_ptr<platform::run_directory> d_;
    close_failing& owner_;
    std::string path_;  // ending in the separator
  };
};

TEST(jobTime, aCopyWhoseLastCloseFailsAfterItTookItsSourcesTimeIsGivenTheTimeOfNow) {
  for (const bool safemode : {false, true}) {
    SCOPED_TRACE(safemode ? "safe mode" : "normal mode");
    temp_dir dir;
    const std::string source = dir.file("src/a", pattern(5000));
    std::filesystem::last_write_time(source,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    close_failing files(platform::posix_filesystem());
    engine_harness h(files);
    h.settings.safemode = safemode ? 1 : 0;
    h.destination = dir.sub("out") + "/";
    files.failing = h.destination + "a";
    h.add_file(source, "a");
    const auto before = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(2);
    h.copy_all();
    EXPECT_EQ(h.view.lines,
              (std::vector<std::string>{std::string(res::processing_list_line), std::string(res::copying_line),
                                        file_line(files.failing, res::not_written_completely),
                                        std::string(res::copying_finished_line)}));
    EXPECT_EQ(read_file(files.failing), pattern(5000));
    EXPECT_GE(std::filesystem::last_write_time(files.failing), before);
  }
}

}  // namespace

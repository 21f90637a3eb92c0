// SPDX-License-Identifier: GPL-3.0-or-later
// Shared by the engine tests: a view that records what the engine told it, a harness that holds
// one run's data, and a file layer that lets a test choose listing order, devices and kinds.
#pragma once

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/copyengine.h"
#include "engine/copytick.h"
#include "engine/destinationclaim.h"
#include "engine/planning.h"
#include "platform/files/filesystem.h"
#include "support/copysizes.h"
#include "support/tempdir.h"
#include "texts.h"

// Lets a test drive a copy run without a window and steer what the file system appears to hold.
// The harness keeps the run's data in its own fields and lends them to planning and to each tick
// through a context built for that call, so plan() has to come before tick() or finish(). The view
// does no more than store what it is told, for the test to compare afterwards. The staged layer
// sits over another file layer and wraps the directories it opens, so names reached step by step
// through nested directories are sorted and adjusted like paths given in full.
class recording_view : public copy_view {
 public:
  std::vector<std::string> lines;
  std::vector<int> positions;  // every position put on the bar, in order
  // Both stay -1 until a range is set, which tells an untouched bar from one that begins at 0.
  int low = -1, high = -1;
  int timer_period = -1;
  bool timer_running = false;
  // A count, because a second start would leave timer_running true and go unnoticed.
  int timer_starts = 0;

  // Empties the lines alone: positions, found and the timer's records keep adding up when a test
  // plans twice on one view.
  void clear_lines() override { lines.clear(); }
  // Makes a string of its own, so the line outlives the text the engine passed in.
  void add_line(std::string_view line) override { lines.emplace_back(line); }
  void set_progress_range(int l, int h) override {
    low = l;
    high = h;
  }
  void set_progress(int position) override { positions.push_back(position); }
  void start_timer(int period_ms) override {
    timer_period = period_ms;
    timer_running = true;
    ++timer_starts;
  }
  void stop_timer() override { timer_running = false; }
  // Every report of planning's walk: files and bytes found so far.
  std::vector<std::pair<std::int64_t, std::int64_t>> found;
  void planning_found(std::int64_t files, std::int64_t bytes) override { found.emplace_back(files, bytes); }
};

// One copy run's data, as the application holds it.
struct engine_harness {
  // Keeps a reference only, so the file layer must outlive the harness; a fixture declares the
  // layer first.
  explicit engine_harness(platform::filesystem& f) : files(f) {}

  copysettings settings;
  sourcelist sources;
  std::string destination;
  joblist jobs;
  copystate state;
  platform::filesystem& files;
  recording_view view;

  // A test that needs a continuation or a stop question takes this context, sets the extra member
  // and calls reset_run and plan_copy itself, since plan() builds a plain one.
  engine_context context() { return {settings, sources, destination, jobs, state, files}; }

  // The name is what the copy is called in the destination and may differ from the path's last
  // part. Nothing is looked up here, so a missing path can be listed too.
  void add_file(const std::string& path, const std::string& name) {
    sources.append(path, std::string(res::filetype), name);
  }
  // Adds the '/' itself, so the path must come without one; lines about the item then show the
  // path with it.
  void add_directory(const std::string& path, const std::string& name) {
    sources.append(path + "/", std::string(res::directorytype), name);
  }
  // The reset comes first so that the same harness can be planned again with its sources and
  // settings still in place.
  void plan() {
    engine_context c = context();
    reset_run(c);
    plan_copy(c, view);
  }
  void tick() {
    engine_context c = context();
    copytick(c, view);
  }
  // Ticks until the run completes (at most limit ticks); returns the ticks taken.
  int finish(int limit = 1000000) {
    int ticks = 0;
    // The limit ends a run that does not complete. The result is then equal to limit, so a caller
    // that must tell the two apart looks at the state; a finished run takes 0 ticks.
    while (!copy_finished(state) && ticks < limit) {
      tick();
      ++ticks;
    }
    return ticks;
  }
  // Plans and runs to the end; returns the ticks taken.
  int copy_all() {
    plan();
    return finish();
  }
};

// Deterministic content: a byte that depends on its offset.
inline std::string pattern(std::int64_t size, unsigned seed = 7) {
  std::string s(static_cast<std::size_t>(size), '\0');
  // i * 131 alone repeats after 256 bytes; i / 4099 shifts the values so that blocks from
  // different offsets differ. With seed 7, byte 0 is 7, while byte 16384 is 0 + 3 + 7 = 10, so a
  // block copied to the wrong place shows.
  for (std::int64_t i = 0; i < size; ++i)
    s[static_cast<std::size_t>(i)] = static_cast<char>((i * 131 + i / 4099 + seed) & 0xFF);
  return s;
}

// Forwards everything to another file layer; a test overrides what it needs.
class forwarding_files : public platform::filesystem {
 public:
  explicit forwarding_files(platform::filesystem& inner) : inner_(inner) {}
  platform::result<std::unique_ptr<platform::raw_file>> open(const std::string& path,
                                                             platform::openmode mode) override {
    return inner_.open(path, mode);
  }
  platform::result<platform::fileinfo> status(const std::string& path, bool follow_links) override {
    return inner_.status(path, follow_links);
  }
  platform::storage_kind storage_of(const std::string& path) override { return inner_.storage_of(path); }
  bool missing(const std::string& path) override { return inner_.missing(path); }
  platform::result<platform::fileinfo> fresh_status(const std::string& path) override {
    return inner_.fresh_status(path);
  }
  platform::result<> change_directory(const std::string& path) override { return inner_.change_directory(path); }
  std::string current_directory() override { return inner_.current_directory(); }
  platform::result<> make_directory(const std::string& path) override { return inner_.make_directory(path); }
  platform::result<> list_directory(const std::string& path, std::vector<platform::dir_entry>& entries,
                                    bool& complete) override {
    return inner_.list_directory(path, entries, complete);
  }
  platform::result<> set_modification_time(const std::string& path, platform::file_time time) override {
    return inner_.set_modification_time(path, time);
  }
  platform::result<std::unique_ptr<platform::run_directory>> hold_directory(const std::string& path) override {
    return inner_.hold_directory(path);
  }
  platform::result<> rename_file(const std::string& from, const std::string& to) override {
    return inner_.rename_file(from, to);
  }
  platform::result<> remove_file(const std::string& path) override { return inner_.remove_file(path); }
  platform::result<> set_permissions(const std::string& path, std::uint32_t permissions) override {
    return inner_.set_permissions(path, permissions);
  }
  platform::result<std::unique_ptr<platform::directory>> open_directory(const std::string& path) override {
    return inner_.open_directory(path);
  }

 protected:
  // Overrides call this layer directly; calling their own method again would not end.
  platform::filesystem& inner_;
};

// Listings sorted by name (so a test knows the walk's order); chosen directories reported on
// another device (a mount point), chosen files reported as block devices.
class staged_files : public forwarding_files {
 public:
  using forwarding_files::forwarding_files;

  std::set<std::string> other_device;  // paths without a trailing '/'
  // Written like other_device, without a trailing '/'. Both looks at the path and the opened file
  // report the changed kind.
  std::set<std::string> block_devices;
  std::vector<std::string> listed;  // every listing asked for, in order

  platform::result<> list_directory(const std::string& path, std::vector<platform::dir_entry>& entries,
                                    bool& complete) override {
    // Noted before the call, so a listing that fails is recorded as well.
    listed.push_back(path);
    // The local result hides the member of the same name within this if. A failure goes back as it
    // came, with the entries unsorted.
    if (auto listed = inner_.list_directory(path, entries, complete); !listed) return listed;
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return {};
  }
  platform::result<platform::fileinfo> status(const std::string& path, bool follow_links) override {
    auto info = inner_.status(path, follow_links);
    if (info) adjust(path, info.value());
    return info;
  }
  platform::result<std::unique_ptr<platform::raw_file>> open(const std::string& path,
                                                             platform::openmode mode) override {
    auto file = inner_.open(path, mode);
    // The wrapper takes over the opened file, so its info() agrees with what status() says of the
    // path.
    if (file && block_devices.count(trimmed(path))) return std::make_unique<device_file>(std::move(file).value());
    return file;
  }
  platform::result<std::unique_ptr<platform::directory>> open_directory(const std::string& path) override {
    return staged(inner_.open_directory(path), trimmed(path));
  }

 private:
  // A directory of the staged layer: its listings sorted, its entries adjusted like paths.
  class staged_directory : public platform::directory {
   public:
    // Owns the wrapped directory but only refers to the layer, which must outlive it. The path
    // comes without a trailing '/', as child() and the two sets expect.
    staged_directory(std::unique_ptr<platform::directory> d, staged_files& owner, std::string path)
        : d_(std::move(d)), owner_(owner), path_(std::move(path)) {}
    platform::fileinfo info() override {
      auto i = d_->info();
      owner_.adjust(path_, i);
      return i;
    }
    platform::result<> list(std::vector<platform::dir_entry>& entries, bool& complete) override {
      owner_.listed.push_back(path_ + "/");
      if (auto listed = d_->list(entries, complete); !listed) return listed;
      std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
      return {};
    }
    platform::result<platform::fileinfo> status(const std::string& name, bool follow_links) override {
      auto i = d_->status(name, follow_links);
      // The inner directory is asked by bare name, but the sets hold full paths, so the name is
      // joined to this directory's path first.
      if (i) owner_.adjust(child(name), i.value());
      return i;
    }
    platform::result<std::unique_ptr<platform::directory>> enter(const std::string& name) override {
      // Wrapped again, or sorting and adjusting would stop one level down.
      return owner_.staged(d_->enter(name), child(name));
    }
    platform::result<std::unique_ptr<platform::raw_file>> open_file(const std::string& name) override {
      auto file = d_->open_file(name);
      if (file && owner_.block_devices.count(child(name)))
        return std::make_unique<device_file>(std::move(file).value());
      return file;
    }
    platform::result<std::unique_ptr<platform::directory>> make_directory(const std::string& name,
                                                                          std::uint32_t permissions,
                                                                          bool& made) override {
      return owner_.staged(d_->make_directory(name, permissions, made), child(name));
    }
    platform::result<std::unique_ptr<platform::raw_file>> create_file(
        const std::string& name, std::uint32_t permissions,
        const std::optional<platform::fileinfo>& existing) override {
      // Passed on unwrapped: a file opened for writing here reports its real kind even when its
      // path is in block_devices.
      return d_->create_file(name, permissions, existing);
    }
    platform::result<> set_modification_time(platform::file_time time) override {
      return d_->set_modification_time(time);
    }
    platform::result<> set_permissions(std::uint32_t permissions) override { return d_->set_permissions(permissions); }

   private:
    // The root already ends in '/': "/" and "a" give "/a", "/x" and "a" give "/x/a". A doubled '/'
    // would match no entry of the sets.
    std::string child(const std::string& name) const { return path_ == "/" ? path_ + name : path_ + "/" + name; }

    std::unique_ptr<platform::directory> d_;
    staged_files& owner_;
    std::string path_;
  };

  platform::result<std::unique_ptr<platform::directory>> staged(
      platform::result<std::unique_ptr<platform::directory>> d, std::string path) {
    // A failure holds no directory to wrap and is handed on unchanged.
    if (!d) return d;
    return std::make_unique<staged_directory>(std::move(d).value(), *this, std::move(path));
  }

  // Changes only the reported kind; the bytes come from the ordinary file underneath, so a test
  // can image a device without having one.
  class device_file : public platform::raw_file {
   public:
    explicit device_file(std::unique_ptr<platform::raw_file> f) : f_(std::move(f)) {}
    platform::byte_count read_at(void* b, std::int64_t n, platform::offset at) override {
      return f_->read_at(b, n, at);
    }
    platform::byte_count write(const void* b, std::int64_t n) override { return f_->write(b, n); }
    platform::fileinfo info() override {
      auto i = f_->info();
      i.kind = platform::file_kind::block_device;
      return i;
    }
    platform::result<> close() override { return f_->close(); }
    platform::byte_count write_at(const void* b, std::int64_t n, platform::offset at) override {
      return f_->write_at(b, n, at);
    }
    platform::result<> resize(platform::offset size) override { return f_->resize(size); }
    platform::result<> sync() override { return f_->sync(); }

   private:
    std::unique_ptr<platform::raw_file> f_;
  };
  static std::string trimmed(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
  }
  void adjust(const std::string& path, platform::fileinfo& info) {
    std::string p = trimmed(path);
    // Makes the number differ from the parent's, which is how a mount point shows. The match is
    // exact: paths below it keep their real device unless they are listed too.
    if (other_device.count(p)) info.device += 1000;
    if (block_devices.count(p)) info.kind = platform::file_kind::block_device;
  }
};

inline std::string file_line(const std::string& path, std::string_view tail) {
  return std::string(res::the_file) + path + std::string(tail);
}
// The path is used as given, so the caller decides on the trailing '/': directory items have it,
// links met in a walk do not.
inline std::string directory_line(const std::string& path, std::string_view tail) {
  return std::string(res::the_directory) + path + std::string(tail);
}
// The damage line as the manuals give it, spelt out here rather than built from the code's texts.
inline std::string expected_damage_line(const std::string& path, std::int64_t n) {
  return "the file " + path + ": " + std::to_string(n) + " bytes could not be read.";
}

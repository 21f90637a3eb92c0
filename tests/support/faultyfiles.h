// SPDX-License-Identifier: GPL-3.0-or-later
// A fault-injecting file layer: wraps any platform::filesystem and makes chosen operations on
// chosen paths fail the way damaged media, full disks and vanishing directories do. Everything
// not named by a rule goes straight to the real file system.
//
//   faulty_files files(platform::posix_filesystem());
//   files.fail_reads(source, 304 * 16384, 304 * 16384 + 512);  // one unreadable sector
//   files.fail_writes_after(destination, 100000);              // the disk fills up
//   files.fail_listing(directory);                             // the listing cannot start
//   files.fail_status(entry);                                  // damaged metadata: EIO
//   ... run the code under test on `files` ...
//
// Paths are matched after lexical normalisation ("/a//b/./c/" is "/a/b/c"), without resolving
// links: name a file as the code under test will open it. Directories opened through this layer
// carry their path, so a name looked up in one is matched as that path + "/" + name; a file opened
// below a held run directory is named by the directory's path as held, then its path below it.
// Rules take effect at once, also on files and directories already open, and last until clear(). A
// file or directory opened through this layer must not outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/filesystem.h"
#include "platform/posix/posixplatform.h"

class faulty_files : public platform::filesystem {
 public:
  explicit faulty_files(platform::filesystem& real) : real_(real) {}

  // A read of path starting at an offset in [from, to) fails (-1) with reason io. A read starting
  // before from returns at most the bytes up to from (a short count), as a disk does when a
  // request runs into a bad sector. Several ranges per path may be given; an empty one does nothing.
  void fail_reads(const std::string& path, platform::offset from, platform::offset to);
  // Every read of path returns at most bytes bytes (short counts, as pipes and network file
  // systems give); combined with fail_reads, the tighter limit wins.
  void limit_reads(const std::string& path, std::int64_t bytes);
  // path takes bytes more bytes of writes (write and write_at), counted over all its openings from
  // this call on: the write that reaches the limit is cut short to it, and every later one returns
  // -1, a failure of reason no_space. Closing still succeeds, as on a local disk.
  void fail_writes_after(const std::string& path, std::int64_t bytes);
  // Opening path in any mode fails with reason io (a medium taken out, a file that vanished).
  void fail_opens(const std::string& path);
  // Listing path cannot start: list_directory fails with reason io.
  void fail_listing(const std::string& path);
  // Listing path breaks off after its first count entries ("." and ".." count): complete is false.
  void break_listing(const std::string& path, std::size_t count);
  // Every look-up of path (status, open, entering) fails with reason io, as damaged metadata does;
  // its directory still lists it.
  void fail_status(const std::string& path);
  // Listing the directory path gives no entry a type (file_kind::unknown), as ISO 9660 and UDF do;
  // a listing by path then looks each entry up, as the machine's does.
  void untyped_listing(const std::string& path);
  // The directory path can be listed but not entered (read permission without search): changing
  // into it and every look-up below it fail with reason access.
  void no_enter(const std::string& path);
  // Copies inside the system (raw_file::copy_to) out of path copy nothing, as between two file
  // systems: the code under test moves the bytes itself.
  void refuse_copies(const std::string& path);
  // Copies inside the system that the wrapped layer does not make (another file system than the
  // ones it copies on) are made here from its read_at and write, with every rule applied as to a
  // copy the wrapped layer makes, so that a test sees such copies on any machine. Lasts until clear().
  void emulate_copies() { emulate_copies_ = true; }
  // hook runs before every read or copy out of path, on the reading thread, with the read's offset
  // (a test holds a read there to close a dialog while it is in flight).
  void on_read(const std::string& path, std::function<void(platform::offset)> hook);
  // The medium dies after failed_reads failed reads (of all paths together, from this call on):
  // from then on every read and copy out of a path with rules fails with reason io, uncounted.
  void die_after(std::int64_t failed_reads) { failed_reads_left_ = failed_reads; }
  bool dead() const { return failed_reads_left_ && *failed_reads_left_ <= 0; }
  // Forgets every rule; writes counted so far are forgotten with them. The tallies stay.
  void clear() {
    rules_.clear();
    emulate_copies_ = false;
  }

  // What reading path met since this layer was made: the reads and copies that failed at a bad
  // range (each a failed read of the medium), and the copies inside the system that moved bytes.
  struct tally {
    std::int64_t failed_reads = 0;
    std::int64_t copies = 0;
    std::vector<platform::offset> failed_at;  // where each failed read started, in order
  };
  tally tally_of(const std::string& path) const;

  platform::result<std::unique_ptr<platform::raw_file>> open(const std::string& path, platform::openmode mode) override;
  platform::result<platform::fileinfo> status(const std::string& path, bool follow_links) override;
  platform::storage_kind storage_of(const std::string& path) override { return real_.storage_of(path); }
  bool missing(const std::string& path) override { return real_.missing(path); }
  platform::result<platform::fileinfo> fresh_status(const std::string& path) override {
    return real_.fresh_status(path);
  }
  platform::result<> change_directory(const std::string& path) override;
  std::string current_directory() override { return real_.current_directory(); }
  platform::result<> make_directory(const std::string& path) override { return real_.make_directory(path); }
  platform::result<> list_directory(const std::string& path, std::vector<platform::dir_entry>& entries,
                                    bool& complete) override;
  // Keeps the rules of list_directory: a failing listing does not start, a breaking one stops after
  // its count entries; a visit that stops the listing reads no further.
  platform::result<> scan_directory(const std::string& path,
                                    const std::function<bool(const platform::dir_entry&)>& visit,
                                    bool& complete) override;
  platform::result<> set_modification_time(const std::string& path, platform::file_time time) override {
    return real_.set_modification_time(path, time);
  }
  platform::result<> rename_file(const std::string& from, const std::string& to) override {
    return real_.rename_file(from, to);
  }
  platform::result<> remove_file(const std::string& path) override { return real_.remove_file(path); }
  platform::result<> set_permissions(const std::string& path, std::uint32_t permissions) override {
    return real_.set_permissions(path, permissions);
  }
  platform::result<std::unique_ptr<platform::directory>> open_directory(const std::string& path) override;
  // The real hold; its files obey the rules of their full paths.
  platform::result<std::unique_ptr<platform::run_directory>> hold_directory(const std::string& path) override;

  // The rules of one path, as the wrapped files consult them at every call.
  struct rules {
    std::vector<std::pair<platform::offset, platform::offset>> bad_ranges;
    std::int64_t read_limit = 0;  // 0: none
    std::optional<std::int64_t> writes_left;
    bool open_fails = false;
    bool listing_fails = false;
    std::optional<std::size_t> listing_break;
    bool copies_refused = false;
    bool status_fails = false;
    bool untyped = false;
    bool no_enter = false;
    std::function<void(platform::offset)> on_read;
  };
  // Null when path has no rules.
  rules* rules_for(const std::string& key);
  static std::string normalised(const std::string& path);
  // The wrapped files' account of what they met.
  tally& tally_for(const std::string& key) { return tallies_[key]; }
  // Counts a failed read of key at at.
  void failed_read(const std::string& key, platform::offset at) {
    tally& t = tallies_[key];
    ++t.failed_reads;
    t.failed_at.push_back(at);
    if (failed_reads_left_) --*failed_reads_left_;
  }
  bool emulates_copies() const { return emulate_copies_; }
  // The key of name inside the directory whose key is directory.
  static std::string joined(const std::string& directory, const std::string& name);
  // The failure a look-up of key meets (io for a status rule on it, access for a directory above it
  // that cannot be entered), or nothing when it goes to the real file system.
  std::optional<platform::failure> lookup_fault(const std::string& key);
  // The listing of the directory key with its rules applied to what the real listing gave.
  platform::result<> listing_rules(const std::string& key, const platform::result<>& started,
                                   std::vector<platform::dir_entry>& entries, bool& complete);

 private:
  rules& rules_of(const std::string& path) { return rules_[normalised(path)]; }

  platform::filesystem& real_;
  std::map<std::string, rules> rules_;
  std::map<std::string, tally> tallies_;
  bool emulate_copies_ = false;
  std::optional<std::int64_t> failed_reads_left_;
};

// SPDX-License-Identifier: GPL-3.0-or-later
// A faultfs mount for one test: a directory mirrored through FUSE, failing reads with EIO over
// given byte ranges, failing given listings and statuses, hiding what lies below given
// directories, dropping entry types from listings, logging every read request, and (writable)
// refusing writes past a capacity. tests/fuse/faultfs.cpp describes each fault exactly.
//
//   REQUIRE_FUSE();
//   fault_options options;
//   options.bad = {{"/sub/a.bin", 4096, 512}};  // path inside the mount, offset, length
//   options.log = dir.path() + "/reads.log";    // outside the mount
//   fault_mount mount(source, options);
//   ASSERT_TRUE(mount.mounted());
//   ... read mount.path() + "/sub/a.bin" ...
//   std::vector<fault_read> seen = mount.reads();  // one entry per read request, in order
//   options.bad.clear();                          // the medium got better
//   ASSERT_TRUE(mount.reconfigure(options));      // same mount, same paths, same inode numbers
//
// The mount lives in a fresh temporary directory and is gone when the object is: the file system
// runs as a child process that the destructor stops (and that dies with the test process if that
// crashes), and a mount it left behind is detached.
//
// Status through the mount gives the backing file's inode number: stable, distinct per backing
// file, shared by hard links, and new for a file replaced by rename or by unlink and create (through
// the mount or in the source directory). A writable mount removes a file replaced or unlinked
// while open at once; descriptors open on it go on reading the old bytes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/tempdir.h"

struct fault_range {
  std::string path;  // inside the mount, starting with '/'
  std::int64_t offset = 0;
  std::int64_t length = 0;
  std::int64_t tries = 0;  // a weak range: reads on this try (each failed read on it is one); 0 never
};

// Paths are inside the mount: starting with '/', no trailing '/' (the root is "/"), no newline.
struct fault_options {
  std::vector<fault_range> bad;           // reads of these bytes fail with EIO
  std::chrono::milliseconds delay{0};     // every read failing with EIO first sleeps this long
  std::string log;                        // when set, the file (outside the mount) reads() parses
  std::vector<std::string> fail_listing;  // listing these directories fails with EIO
  std::vector<std::string> fail_status;   // stat/lstat of these (so open, and all below) fails with EIO
  std::vector<std::string> no_enter;      // these directories list, but all below them fails with EACCES
  bool no_type = false;                   // listings give every entry's type as DT_UNKNOWN
  bool whole_fail = false;                // a read overlapping a bad range fails whole, no short read first
  std::chrono::seconds attrtimeout{0};    // how long the kernel may keep a status without asking again
  bool writable = false;                  // otherwise the mount is read-only
  bool shared = false;                    // other users may use the mount (the test runs as root)
  std::optional<std::int64_t> capacity;   // writable: bytes all regular files may hold together
  // The medium dies after this many reads failed with EIO, or this long after the first read
  // request: every later read fails with EIO, or with dead_exit faultfs ends (the daemon dies) and
  // the mount answers every request with ENOTCONN until it is mounted again.
  std::optional<std::int64_t> die_after;
  std::optional<std::chrono::milliseconds> die_after_time;
  bool dead_exit = false;
};

// One read request faultfs served, as its log holds it.
struct fault_read {
  std::string path;  // inside the mount
  std::int64_t offset = 0;
  std::int64_t size = 0;    // bytes asked for
  std::int64_t result = 0;  // bytes returned, or -errno (-EIO for a bad range)
  bool failed() const { return result < 0; }
};

class fault_mount {
 public:
  // Mounts source (a directory) with these faults; a failure is reported with ADD_FAILURE and
  // leaves mounted() false.
  explicit fault_mount(const std::string& source, const fault_options& options = {});
  ~fault_mount();
  fault_mount(const fault_mount&) = delete;
  fault_mount& operator=(const fault_mount&) = delete;

  bool mounted() const { return pid_ > 0; }
  // The mount point, without a trailing '/'.
  const std::string& path() const { return mount_point_; }

  // Puts options in force as a whole on the running mount, between two requests, and returns once
  // they are: a file open before goes on with the new faults. writable cannot change. False, with
  // the old options kept and the reason reported with ADD_FAILURE, when faultfs refuses them.
  bool reconfigure(const fault_options& options);
  // Unmounts (a mount whose faultfs died is detached) and mounts the same source again at the same
  // mount point with these options, as a drive plugged in again; false when it is not live.
  bool remount(const fault_options& options);
  // The read requests logged so far, oldest first. Needs options.log; a log that is missing or
  // cannot be parsed is reported with ADD_FAILURE.
  std::vector<fault_read> reads() const;
  // Empties the log, so that reads() gives only what comes after.
  void clear_reads() const;

 private:
  void mount();
  void unmount();
  std::string faultfs_output() const;

  temp_dir scratch_;
  fault_options options_;
  std::string source_;
  std::string mount_point_;
  pid_t pid_ = -1;
};

// Whether FUSE tests can run here; why not in reason.
bool fuse_available(std::string& reason);
// True when the CI variable says the tests run in continuous integration.
bool running_under_ci();

// Skips the test where FUSE is missing, except under CI, where the test fails instead.
#define REQUIRE_FUSE()                                         \
  do {                                                         \
    std::string fuse_reason_;                                  \
    if (!fuse_available(fuse_reason_)) {                       \
      if (running_under_ci()) FAIL() << fuse_reason_;          \
      GTEST_SKIP() << fuse_reason_ << "; FUSE tests skipped."; \
    }                                                          \
  } while (0)

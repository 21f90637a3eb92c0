// A faultfs mount for one test: a directory mirrored through FUSE, failing reads with EIO over
// given byte ranges, failing given listings, and (writable) refusing writes past a capacity.
//
//   REQUIRE_FUSE();
//   faultoptions options;
//   options.bad = {{"/sub/a.bin", 4096, 512}};  // path inside the mount, offset, length
//   faultmount mount(source, options);
//   ASSERT_TRUE(mount.mounted());
//   ... read mount.path() + "/sub/a.bin" ...
//
// The mount lives in a fresh temporary directory and is gone when the object is: the file system
// runs as a child process that the destructor stops (and that dies with the test process if that
// crashes), and a mount it left behind is detached.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/tempdir.h"

struct faultrange {
  std::string path;  // inside the mount, starting with '/'
  std::int64_t offset = 0;
  std::int64_t length = 0;
};

struct faultoptions {
  std::vector<faultrange> bad;           // reads of these bytes fail with EIO
  std::vector<std::string> faillisting;  // listing these directories fails with EIO
  bool writable = false;                 // otherwise the mount is read-only
  std::optional<std::int64_t> capacity;  // writable: bytes all regular files may hold together
};

class faultmount {
 public:
  // Mounts source (a directory) with these faults; a failure is reported with ADD_FAILURE and
  // leaves mounted() false.
  explicit faultmount(const std::string& source, const faultoptions& options = {});
  ~faultmount();
  faultmount(const faultmount&) = delete;
  faultmount& operator=(const faultmount&) = delete;

  bool mounted() const { return pid_ > 0; }
  // The mount point, without a trailing '/'.
  const std::string& path() const { return mountpoint_; }

 private:
  void unmount();

  tempdir scratch_;
  std::string mountpoint_;
  pid_t pid_ = -1;
};

// Whether FUSE tests can run here; why not in reason.
bool fuseavailable(std::string& reason);
// True when the CI variable says the tests run in continuous integration.
bool runningunderci();

// Skips the test where FUSE is missing, except under CI, where the test fails instead.
#define REQUIRE_FUSE()                                        \
  do {                                                        \
    std::string fusereason_;                                  \
    if (!fuseavailable(fusereason_)) {                        \
      if (runningunderci()) FAIL() << fusereason_;            \
      GTEST_SKIP() << fusereason_ << "; FUSE tests skipped."; \
    }                                                         \
  } while (0)

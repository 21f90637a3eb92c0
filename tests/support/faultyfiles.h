// A fault-injecting file layer: wraps any platform::filesystem and makes chosen operations on
// chosen paths fail the way damaged media, full disks and vanishing directories do. Everything
// not named by a rule goes straight to the real file system.
//
//   faultyfiles files(platform::posixfilesystem());
//   files.failreads(source, 304 * 16384, 304 * 16384 + 512);  // one unreadable sector
//   files.failwritesafter(destination, 100000);              // the disk fills up
//   files.faillisting(directory);                            // the listing cannot start
//   ... run the code under test on `files` ...
//
// Paths are matched after lexical normalisation ("/a//b/./c/" is "/a/b/c"), without resolving
// links: name a file as the code under test will open it. Rules take effect at once, also on
// files already open, and last until clear(). A file opened through this layer must not outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/filesystem.h"
#include "platform/posix/posixplatform.h"

class faultyfiles : public platform::filesystem {
 public:
  explicit faultyfiles(platform::filesystem& real) : real_(real) {}

  // A read of path starting at an offset in [from, to) returns -1 with errno EIO. A read starting
  // before from returns at most the bytes up to from (a short count), as a disk does when a
  // request runs into a bad sector. Several ranges per path may be given; an empty one does nothing.
  void failreads(const std::string& path, platform::offset from, platform::offset to);
  // Every read of path returns at most bytes bytes (short counts, as pipes and network file
  // systems give); combined with failreads, the tighter limit wins.
  void limitreads(const std::string& path, std::int64_t bytes);
  // path takes bytes more bytes of writes (write and writeat), counted over all its openings from
  // this call on: the write that reaches the limit is cut short to it, and every later one returns
  // -1 with errno ENOSPC. Closing still succeeds, as on a local disk.
  void failwritesafter(const std::string& path, std::int64_t bytes);
  // Opening path in any mode fails with errno EIO (a medium taken out, a file that vanished).
  void failopens(const std::string& path);
  // Listing path cannot start: listdirectory returns false with errno EIO.
  void faillisting(const std::string& path);
  // Listing path breaks off after its first count entries ("." and ".." count): complete is false.
  void breaklisting(const std::string& path, std::size_t count);
  // Forgets every rule; writes counted so far are forgotten with them.
  void clear() { rules_.clear(); }

  std::unique_ptr<platform::rawfile> open(const std::string& path, platform::openmode mode) override;
  std::optional<platform::fileinfo> status(const std::string& path, bool followlinks) override {
    return real_.status(path, followlinks);
  }
  bool changedirectory(const std::string& path) override { return real_.changedirectory(path); }
  std::string currentdirectory() override { return real_.currentdirectory(); }
  bool makedirectory(const std::string& path) override { return real_.makedirectory(path); }
  bool listdirectory(const std::string& path, std::vector<platform::direntry>& entries, bool& complete) override;
  bool setmodificationtime(const std::string& path, platform::filetime time) override {
    return real_.setmodificationtime(path, time);
  }
  bool renamefile(const std::string& from, const std::string& to) override { return real_.renamefile(from, to); }
  bool removefile(const std::string& path) override { return real_.removefile(path); }

  // The rules of one path, as the wrapped files consult them at every call.
  struct rules {
    std::vector<std::pair<platform::offset, platform::offset>> badranges;
    std::int64_t readlimit = 0;  // 0: none
    std::optional<std::int64_t> writesleft;
    bool openfails = false;
    bool listingfails = false;
    std::optional<std::size_t> listingbreak;
  };
  // Null when path has no rules.
  rules* rulesfor(const std::string& key);
  static std::string normalised(const std::string& path);

 private:
  rules& rulesof(const std::string& path) { return rules_[normalised(path)]; }

  platform::filesystem& real_;
  std::map<std::string, rules> rules_;
};

// SPDX-License-Identifier: GPL-3.0-or-later
// An open directory of the machine.
#include "platform/posix/posixdirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/fileopens.h"
#include "platform/posix/posixcalls.h"
#include "platform/posix/posixfile.h"

namespace platform {

// Works on one open directory through its descriptor, so a rename of the directory does not
// redirect later calls. Each entry name passes usable_name before it reaches a system call, and
// failures are reported through last_failure(), which goes by errno. What gets opened is handed to
// a posix_directory or posix_file that owns the descriptor and closes it. make_directory ends in
// enter, and create_file can call itself once to replace a file.
fileinfo posix_directory::info() {
  struct stat st;
  return fstat(fd_, &st) == 0 ? info_of_stat(st) : fileinfo{};
}

result<> posix_directory::list(std::vector<dir_entry>& entries, bool& complete) {
  return done(list_entries(fd_, entries, complete, false));
}

result<fileinfo> posix_directory::status(const std::string& name, bool follow_links) {
  if (!usable_name(name)) return last_failure();
  return found(status_at(fd_, name.c_str(), follow_links));
}

result<std::unique_ptr<directory>> posix_directory::enter(const std::string& name) {
  if (!usable_name(name)) return last_failure();
  // O_NOFOLLOW makes a symbolic link fail here even when it points to a directory.
  int fd = openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return last_failure();
  return std::make_unique<posix_directory>(fd);
}

result<std::unique_ptr<raw_file>> posix_directory::open_file(const std::string& name) {
  if (!usable_name(name)) return last_failure();
  opened_file opened = open_for_reading(fd_, name.c_str());
  if (opened.fd < 0) return last_failure();
  return std::make_unique<posix_file>(opened.fd, opened.status);
}

result<std::unique_ptr<raw_file>> posix_directory::open_regular(const std::string& name) {
  if (!usable_name(name)) return last_failure();
  opened_file opened = open_regular_at(fd_, name.c_str());
  if (opened.fd < 0) return last_failure();
  return std::make_unique<posix_file>(opened.fd, opened.status);
}

result<std::unique_ptr<directory>> posix_directory::make_directory(const std::string& name, std::uint32_t permissions,
                                                                   bool& made) {
  made = false;
  if (!usable_name(name)) return last_failure();
  if (mkdirat(fd_, name.c_str(), static_cast<mode_t>(permissions & 0777)) == 0) {
    made = true;
  } else if (errno != EEXIST) {
    return last_failure();
  }
  // An entry that already existed is accepted only if it opens as a directory; a file or a link
  // fails here. made stays true when a directory just made cannot be opened.
  return enter(name);
}

result<std::unique_ptr<raw_file>> posix_directory::create_file(const std::string& name, std::uint32_t permissions,
                                                               const std::optional<fileinfo>& existing) {
  if (!usable_name(name)) return last_failure();
  const int flags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (!existing) {
    int fd = openat(fd_, name.c_str(), flags | O_CREAT | O_EXCL, static_cast<mode_t>(permissions & 0777));
    if (fd < 0) return last_failure();
    struct stat st;
    // The file exists and is open by now, so a failed status is no error: posix_file asks for it
    // later.
    if (!status_without_times(fd, st)) return std::make_unique<posix_file>(fd, std::nullopt);
    return std::make_unique<posix_file>(fd, st);
  }
  if (existing->kind != file_kind::regular) {
    errno = EINVAL;
    return last_failure();
  }
  int fd = openat(fd_, name.c_str(), flags);
  if (fd < 0) return last_failure();
  struct stat st;
  // The check is on the descriptor, so a later swap of the name cannot change which file is cut.
  if (!status_without_times(fd, st) || !S_ISREG(st.st_mode) || identity_of(st) != identity_of(*existing)) {
    close_quietly(fd);
    errno = EAGAIN;
    return last_failure();
  }
  // A file with other names is not cut: they keep their bytes, and this name gets a new file.
  if (st.st_nlink > 1) {
    close_quietly(fd);
    if (unlinkat(fd_, name.c_str(), 0) != 0) return last_failure();
    // Without existing, the call takes the exclusive branch, so it goes one level deep and fails
    // if the name has reappeared.
    return create_file(name, permissions, std::nullopt);
  }
  if (st.st_size != 0) {
    if (ftruncate(fd, 0) != 0) {
      close_quietly(fd);
      return last_failure();
    }
    // The first info() answers from this status: a file cut from 5000 bytes would otherwise still
    // report 5000.
    st.st_size = 0;
  }
  return std::make_unique<posix_file>(fd, st);
}

result<> posix_directory::set_permissions(std::uint32_t permissions) {
  // Unlike the modes given at creation, fchmod's are not reduced by the umask.
  return done(fchmod(fd_, static_cast<mode_t>(permissions & 0777)) == 0);
}

}  // namespace platform

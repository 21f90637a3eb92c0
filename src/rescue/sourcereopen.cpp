// SPDX-License-Identifier: GPL-3.0-or-later
#include "rescue/sourcereopen.h"

#include <string>
#include <utility>

// Opens a record's file anew and hands it over only once it has passed the identity checks; on the
// other outcomes source stays empty.
reopened reopen_source(continued_run& run, platform::filesystem& files, const rescue_map& map, std::size_t r,
                       source_identities& sources, std::uint64_t& device, std::unique_ptr<platform::raw_file>& source,
                       const std::optional<platform::file_identity>& seen) {
  source.reset();
  const std::string path = map.sourcepath(r);
  platform::result<std::unique_ptr<platform::raw_file>> opened = files.open(path, platform::openmode::read);
  if (!opened.ok()) {
    const bool gone = opened.error().why() == platform::reason::gone;
    // This open yielded no device, so the one from the last successful open is passed on; that is
    // why device is set only further down.
    return run.medium_stopped(files, path, device, gone) ? reopened::medium_stopped : reopened::unreadable;
  }
  source = std::move(opened).value();
  // Taken from the open handle, not the path, so size, time and inode belong to the file that will
  // be read even if the path is replaced meanwhile.
  const platform::fileinfo info = source->info();
  device = info.device;
  if ((seen && !(platform::identity_of(info) == *seen)) ||
      !source_unchanged(map, r, info, sources.volume(path, info.device))) {
    source->close();
    source.reset();
    return reopened::changed;
  }
  return reopened::ready;
}

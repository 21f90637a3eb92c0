// SPDX-License-Identifier: GPL-3.0-or-later
// What a job's source is stored on, as far as trusting it goes: a file the kernel makes up as it is
// read is not copied, and a file whose status the kernel may keep a while (FUSE, network shares)
// is checked at the end of its job by asking its file system itself.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/files/filesystem.h"

struct engine_context;
class copy_view;

// The storage of the file system the latest job's source lay on, asked once per device and run.
class known_storage {
 public:
  // The kind of storage of source's file system, on device: asked only when the last one asked
  // lay on another device, or forget came since.
  platform::storage_kind of(platform::filesystem& files, std::string_view source, std::uint64_t device);
  // A device number may name another file system in a later run (a medium changed).
  void forget() { known_ = false; }

 private:
  bool known_ = false;
  std::uint64_t device_ = 0;
  platform::storage_kind kind_ = platform::storage_kind::stored;
};

// For the job just taken, its source open with status info: false, with its line, when the source
// is made up by the kernel (proc, sysfs, ...), whose size is not its content: the job is not
// copied. The file system's kind is asked once per device and run, so a tree on one disk costs
// one look.
bool admit_jobsource(engine_context& ctx, copy_view& view, std::string_view source, const platform::fileinfo& info);

// At the end of the current job: where its source's file system may keep statuses, asks it
// whether the source is still the file measured, with that size and modification time, and sets
// source_changed when not. Nothing elsewhere: there, every slice's check saw the file as it is.
void confirm_jobsource(engine_context& ctx, std::string_view source);

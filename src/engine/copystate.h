// SPDX-License-Identifier: GPL-3.0-or-later
// Everything a copy run keeps between timer ticks, and the summary of what the run met.
// All sizes, offsets and byte counters are 64-bit: files and totals past 2 GiB are copied.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/problems.h"
#include "platform/files/alignedbuffer.h"
#include "platform/files/blockstream.h"
#include "platform/files/bytestream.h"
#include "platform/files/filesystem.h"

// A directory the run copied, to be given its source's time (and, when the run made it wider than
// its source allows, its permission bits) once everything below it is copied.
struct copieddirectory {
  std::string path;                     // the destination directory, without a trailing separator
  std::uint64_t device = 0, inode = 0;  // as planning made or found it: another there is left alone
  platform::filetime modified;          // the source directory's
  std::uint32_t permissions = 0;        // the bits it ends with
  bool setpermissions = false;          // false: its bits stay as they are
};

struct copystate {
  std::uint8_t tickready = 1;                          // 1 when no tick is at work
  std::uint8_t nextfile = 1;                           // 1 when the next tick takes the next job
  std::uint8_t runsafemode = 1;                        // the running copy's mode: 1 safe copy, 0 slice copy
  platform::alignedbuffer<unsigned char> slicebuffer;  // buffersize bytes between slices
  platform::bytestream sourcefile;                     // safe copy's source, open within one call only
  platform::bytestream destfile;                       // safe copy's destination, open within one call only
  std::int32_t paintcount = 0;                         // paints since the window was created; planning runs at 0
  std::int64_t totalbytes = 0;                         // while planning the sum of sizes, then the bytes per percent
  std::int64_t bytesdone = 0;                          // bytes of source accounted as processed
  float progressshown = 0.0f;                          // highest percentage put on the bar in this run
  float progressnow = 0.0f;                            // percentage computed at the latest tick
  std::int64_t fileoffset = 0;                         // offset in the current source where the next slice starts
  std::int64_t filesize = 0;                           // size of the current source, measured when its job was taken
  std::int64_t currentjob = 0;                         // number of the job being copied; 0 before the first
  std::int64_t scanpos = 0;                            // planning: the item being planned; slice copy: position reached
  std::uint8_t readerror = 0;                          // the read of the current slice failed
  platform::blockinput sourcestream;                   // measuring sizes, and the slice copy's source
  platform::blockoutput deststream;                    // the slice copy's destination
  std::string entrydest, walksource, walkdest;         // planning's working paths

  // --- what the mended faults need ---
  std::string rundestination;                          // copydestination made absolute and ending in the separator
  platform::alignedbuffer<unsigned char> fillerblock;  // skipstep bytes: a failed slice's block is built here
  std::int64_t jobfilled = 0;                          // positions of the current job below its size that hold filler
  std::uint8_t writefailed = 0;                        // a write of the current job failed: the job ends
  platform::filetime sourcetime;                       // the current source's modification time, given to its copy
  platform::fileidentity sourceid;  // the current source as its job was taken: every slice reads that file
  std::uint8_t sourcechanged = 0;   // the current source is another file now, or was written to: the job ends
  std::uint8_t timegiven = 0;       // the copy took sourcetime as its last slice closed it
  std::uint8_t sourcecached = 0;    // the current source's file system may answer with a status it kept
  // The storage of the file system the latest job's source lay on, asked once per device and run.
  bool storageknown = false;
  std::uint64_t storagedevice = 0;
  platform::storagekind storage = platform::storagekind::stored;
  // A sparse source's holes (sparsecopy.h): the bytes the current job's copy holds, which a run of
  // hole slices lengthens ahead of the slices, and where that run ends.
  std::int64_t copylength = 0;
  std::int64_t holeuntil = 0;
  // The run's destination directory, held (and locked against other runs) from the front end's claim
  // or planning to the run's end; the job destinations are opened below it. destinationheld is the
  // path it was taken by, ending in the separator.
  std::unique_ptr<platform::rundirectory> destinationhold;
  std::string destinationheld;
  bool runfinished = false;       // the run completed: "copying finished." was added
  bool planningstopped = false;   // planning was stopped before its end: no tick is to come
  std::int64_t plannedbytes = 0;  // the sum of the sizes planning measured, for a front end's display
  copyoutcome outcome;

  // --- where the latest slice's bytes went, set by both copy routines for a record of the damage ---
  std::int64_t slicestart = 0;   // the destination position of the slice's first byte
  std::int64_t slicefilled = 0;  // its first position that holds filler; sliceend when none does
  std::int64_t sliceend = 0;     // one past its last position written (slicestart when a write failed)
  // --- what planning leaves for the end of a job and of the run ---
  // Jobs whose copy was made with the owner's bits added (a read-only source), in job order, with
  // the permission bits the copy ends with.
  std::vector<std::pair<std::int64_t, std::uint32_t>> jobpermissions;
  // Jobs whose source's kind planning knows only from an open that looked first (file items, files
  // reached through a link), in job order: their sources are looked at before every open.
  std::vector<std::int64_t> untypedjobs;
  std::vector<copieddirectory> copieddirectories;  // deepest first
};

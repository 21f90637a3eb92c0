// Everything a copy run keeps between timer ticks, and the summary of what the run met.
// All sizes, offsets and byte counters are 64-bit: files and totals past 2 GiB are copied.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files/blockstream.h"
#include "platform/files/bytestream.h"
#include "platform/files/filesystem.h"

// What a run met, for a front end's exit status. Every count is of action-list lines of its kind.
struct copyoutcome {
  std::int64_t missingitems = 0;      // "the file/directory ... does not exist."
  std::int64_t ontoitself = 0;        // "... cannot be copied onto itself."
  std::int64_t sameplace = 0;         // "... is already being copied to the same place."
  std::int64_t notcreated = 0;        // "... cannot be created."
  std::int64_t notwritten = 0;        // "... could not be written completely."
  std::int64_t notread = 0;           // "... cannot be read."
  std::int64_t linksnotfollowed = 0;  // "... is a link; not followed."
  std::int64_t drivesnotentered = 0;  // "... is another drive; not entered."
  std::int64_t notlisted = 0;         // "the directory ... cannot be listed."
  std::int64_t damagedfiles = 0;      // jobs that ended with filler: "...: N bytes could not be read."
  std::int64_t filledbytes = 0;       // the sum of their N

  // True when an item was missing, a directory's listing failed (its files went unplanned), or a
  // job was refused, not created, not written or not read.
  bool anyfailure() const {
    return missingitems + notlisted + ontoitself + sameplace + notcreated + notwritten + notread > 0;
  }
};

struct copystate {
  std::uint8_t tickready = 1;    // 1 when no tick is at work
  std::uint8_t nextfile = 1;     // 1 when the next tick takes the next job
  std::uint8_t runsafemode = 1;  // the running copy's mode: 1 safe copy, 0 slice copy
  std::vector<unsigned char> slicebuffer;  // buffersize bytes between slices
  platform::bytestream sourcefile;         // safe copy's source, open within one call only
  platform::bytestream destfile;           // safe copy's destination, open within one call only
  std::int32_t paintcount = 0;   // paints since the window was created; planning runs at 0
  std::int64_t totalbytes = 0;   // while planning the sum of sizes, then the bytes per percent
  std::int64_t bytesdone = 0;    // bytes of source accounted as processed
  float progressshown = 0.0f;    // highest percentage put on the bar in this run
  float progressnow = 0.0f;      // percentage computed at the latest tick
  std::int64_t fileoffset = 0;   // offset in the current source where the next slice starts
  std::int64_t filesize = 0;     // size of the current source, measured when its job was taken
  std::int64_t currentjob = 0;   // number of the job being copied; 0 before the first
  std::int64_t scanpos = 0;      // planning: the item being planned; slice copy: position reached
  std::uint8_t readerror = 0;    // the read of the current slice failed
  platform::blockinput sourcestream;  // measuring sizes, and the slice copy's source
  platform::blockoutput deststream;   // the slice copy's destination
  std::string entrydest, walksource, walkdest;  // planning's working paths

  // --- what the mended faults need ---
  std::string rundestination;  // copydestination made absolute and ending in the separator
  std::vector<unsigned char> fillerblock;  // skipstep bytes: a failed slice's block is built here
  std::int64_t jobfilled = 0;     // positions of the current job below its size that hold filler
  std::uint8_t writefailed = 0;   // a write of the current job failed: the job ends
  platform::filetime sourcetime;  // the current source's modification time, given to its copy
  bool runfinished = false;       // the run completed: "copying finished." was added
  copyoutcome outcome;

  // --- where the latest slice's bytes went, set by both copy routines for a record of the damage ---
  std::int64_t slicestart = 0;   // the destination position of the slice's first byte
  std::int64_t slicefilled = 0;  // its first position that holds filler; sliceend when none does
  std::int64_t sliceend = 0;     // one past its last position written (slicestart when a write failed)
};

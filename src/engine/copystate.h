// SPDX-License-Identifier: GPL-3.0-or-later
// What a copy run holds between timer ticks: the counters of its bar, the buffers and streams its
// steps share, the current job (copyjob.h), what the latest slice did (slicerecord.h), the held
// destination (destinationclaim.h), what planning left for the ends of the jobs (jobend.h), and the
// summary of what the run met. Front ends read a copy_progress snapshot of it (copyprogress.h).
// All sizes, offsets and byte counters are 64-bit: files and totals past 2 GiB are copied.
#pragma once

#include <cstdint>
#include <string>

#include "engine/copyjob.h"
#include "engine/destinationclaim.h"
#include "engine/jobend.h"
#include "engine/problems.h"
#include "engine/slicerecord.h"
#include "engine/sourcestorage.h"
#include "platform/files/alignedbuffer.h"
#include "platform/files/blockstream.h"
#include "platform/files/bytestream.h"
#include "platform/files/filesystem.h"

struct copystate {
  std::uint8_t tickready = 1;                           // 1 when no tick is at work
  std::uint8_t runsafemode = 1;                         // the running copy's mode: 1 safe copy, 0 slice copy
  platform::aligned_buffer<unsigned char> slicebuffer;  // buffersize bytes between slices
  platform::byte_stream sourcefile;                     // safe copy's source, open within one call only
  platform::byte_stream destfile;                       // safe copy's destination, open within one call only
  std::int32_t paintcount = 0;                          // paints since the window was created; planning runs at 0
  std::int64_t totalbytes = 0;                          // while planning the sum of sizes, then the bytes per percent
  std::int64_t bytesdone = 0;                           // bytes of source accounted as processed
  // Bytes that came from the sources into the copies, by the slices and the retry passes: what the
  // summary says was copied (bytesdone also counts what was passed over or filled).
  std::int64_t bytes_read = 0;
  float progressshown = 0.0f;          // highest percentage put on the bar in this run
  float progressnow = 0.0f;            // percentage computed at the latest tick
  std::int64_t scanpos = 0;            // planning: the item being planned; slice copy: position reached
  platform::block_input sourcestream;  // measuring sizes, and the slice copy's source
  platform::block_output deststream;   // the slice copy's destination

  copy_job job;        // the job being copied, or the last one
  slice_record slice;  // the latest slice of it

  std::string run_destination;                           // copydestination made absolute and ending in the separator
  platform::aligned_buffer<unsigned char> filler_block;  // skipstep bytes: a failed slice's block is built here
  known_storage storage;  // the storage of the latest job's source, asked once per device and run
  // The run's destination directory, held (and locked against other runs) from the front end's claim
  // or planning to the run's end.
  held_destination destination;
  bool run_finished = false;  // the run ended: "copying finished." or the stopped medium's line was added
  // The source whose medium stopped answering (mediumstop.h): set, the run reads nothing more.
  std::string medium_stopped_at;
  bool planning_stopped = false;   // planning was stopped before its end: no tick is to come
  std::int64_t planned_bytes = 0;  // the sum of the sizes planning measured, for a front end's display
  copy_outcome outcome;
  job_ends ends;  // what planning leaves for the end of each job and of the run
};

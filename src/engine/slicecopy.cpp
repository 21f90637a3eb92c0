// SPDX-License-Identifier: GPL-3.0-or-later
// Normal mode's copy routine: one slice per call, read and appended in one piece (copied inside the
// system where it can); a failed read appends one filler block and steps over it.

#include "engine/slicecopy.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/copyengine.h"
#include "engine/runfiles.h"
#include "engine/sparsecopy.h"

namespace {

// Slices at least this long go inside the system where they can. Measured here, the copy's own
// calls cost more than moving the bytes through the buffer below 64 KiB and break even at it.
constexpr std::int64_t kernelcopyslice = 131072;

}  // namespace

// Returns true when the file is finished (scanpos reached n), a write failed or a file of the job
// changed under it (writefailed or sourcechanged set). Advances
// fileoffset by buffersize after a good slice and by skipstep after a failed one. The filler
// block holds the bytes the failed read obtained, at their offsets, then zeros; it is skipstep
// long but never reaches past n, so the copy keeps its source's length.
bool slicecopy(enginecontext& ctx, std::string_view source, std::string_view destination, std::int64_t n) {
  copystate& s = ctx.state;
  const std::int64_t b = std::max(1, ctx.settings.buffersize);
  const std::int64_t k = std::max(1, ctx.settings.skipstep);
  const std::int64_t o = s.job.fileoffset;
  if (skipholeslice(s, b, n, true)) return false;

  s.scanpos = o;
  if (openjobsource(ctx, source, s.sourcestream)) s.sourcestream.seek(o);
  if (s.job.sourcechanged) return true;  // the job ends before another file's bytes join its copy
  bool writeok = openjobdestination(ctx, destination, s.deststream);
  s.slice.readerror = 0;

  if (s.slicebuffer.size() != static_cast<std::size_t>(b)) s.slicebuffer.assign(static_cast<std::size_t>(b), 0);
  // A full slice, or the file's last one: exactly the bytes that remain (the first of the buffer).
  const std::int64_t length = o + b <= n ? b : std::max<std::int64_t>(0, n - o);
  s.bytesdone += length;

  // A slice goes inside the system where it can, and what that copy leaves goes through the buffer
  // exactly as a whole slice does. The bytes of the slice obtained are then the copied ones
  // followed by those read: the same bytes, filler and counts as a read of the whole slice, and no
  // failed read made twice (a copy that failed is that failed read).
  using copy_result = platform::block_input::copy_result;
  std::int64_t copied = 0;
  copy_result copy = copy_result::partial;
  if (writeok && holeslice(s, s.sourcestream.next_data(), o, length, b, n)) {
    // All hole: the copy is lengthened over the run of hole slices this one begins, and none of
    // them reads or writes a byte.
    if (s.job.copylength < s.job.holeuntil) writeok = s.deststream.extend_to(s.job.holeuntil);
    if (writeok) s.job.copylength = std::max(s.job.copylength, s.job.holeuntil);
    copy = copy_result::whole;
  } else if (writeok && length >= kernelcopyslice) {
    copy = s.sourcestream.copy_to(s.deststream, length, copied);
  }
  std::int64_t got = 0;
  unsigned char* buffer = s.slicebuffer.data();
  bool whole = copy == copy_result::whole;
  if (copy == copy_result::partial) {
    whole = s.sourcestream.read(buffer, length - copied, got);
    if (whole && writeok && length - copied > 0) writeok = s.deststream.write(buffer, length - copied);
  }
  s.slice.copied(o, o + length);
  if (!whole) {
    s.slice.readerror = 1;
    if (s.fillerblock.size() != static_cast<std::size_t>(k)) s.fillerblock.assign(static_cast<std::size_t>(k), 0);
    const std::int64_t block = std::clamp<std::int64_t>(n - o, 0, k);
    const std::int64_t kept = std::clamp<std::int64_t>(copied + got, 0, block);
    if (copied > block) {
      // The copy went beyond the block: the destination keeps the block's bytes only.
      writeok = writeok && s.deststream.take_back(copied - block);
    } else {
      // After the copied bytes, the block goes on with the bytes read, then zeros.
      const std::int64_t read = kept - copied;
      unsigned char* filler = s.fillerblock.data();
      if (read > 0) std::memcpy(filler, buffer, static_cast<std::size_t>(read));
      std::memset(filler + read, 0, static_cast<std::size_t>(block - kept));
      if (writeok && block - copied > 0) writeok = s.deststream.write(filler, block - copied);
    }
    if (writeok) s.job.jobfilled += block - kept;
    s.slice.filler(o + kept, o + block);
  }

  // The job's last slice gives its copy the source's time on the open file, which spares the end
  // of the job reaching it again by its path; a close that fails after it takes it back (copytick).
  const bool last = s.scanpos + (s.slice.readerror == 0 ? b : k) >= n;
  if (writeok && last) s.job.timegiven = s.deststream.set_modification_time(s.job.sourcetime);
  s.sourcestream.close();
  if (s.deststream.is_open() && !s.deststream.close()) writeok = false;

  if (s.slice.readerror == 0) {
    s.scanpos += b;
    s.job.fileoffset += b;
  } else {
    s.scanpos += k;
    s.job.fileoffset += k;
    const std::int64_t next = s.job.fileoffset;
    if (k + b > n) {
      // the slice's length stays counted
    } else if (b + next <= n) {
      s.bytesdone += k - b;
    } else {
      s.bytesdone += k - n + next;
    }
  }

  if (!writeok) {
    s.job.writefailed = true;
    s.slice.write_failed();
    return true;
  }
  aftercopyslice(s);
  return s.scanpos >= n;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// How a run reaches its files between ticks: each slice opens the current job's source and
// destination afresh, and each must still be the file the job began with. A destination is reached
// only below the run's held destination directory, never through a link and never created; a
// source is the file its job measured.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/copyengine.h"
#include "platform/files/blockstream.h"
#include "platform/files/bytestream.h"

// The status of the next job's source, as its turn measures it: one look, a final link followed.
// A failure when it cannot be looked at (its reason the look's) or is no regular file or block
// device, which no open would take; a block device is opened to be measured, its size being what
// the device says.
platform::result<platform::fileinfo> measure_jobsource(engine_context& ctx, std::string_view source);

// Opens the current job's source on stream for reading. False when it cannot be opened (the slice
// is filled, as unreadable bytes are); false with source_unread set when the job's first slice
// cannot open it, which the look that measured it could not tell. False with source_changed set
// when it is not the file its job measured as it was then: another file at its path (device and
// inode), or the same one with another modification time (written to, or a new file on a reused
// inode). The job then ends, so that no copy is spliced from two files or two versions of one.
bool open_jobsource(engine_context& ctx, std::string_view source, platform::block_input& stream);
bool open_jobsource(engine_context& ctx, std::string_view source, platform::byte_stream& stream);

// Opens the current job's destination on stream for appending: the very file planning created,
// holding exactly the bytes this job has written into it so far. False when it was deleted,
// renamed, replaced, cut or added to, or a directory on its way was replaced: the job ends as not
// written completely.
bool open_jobdestination(engine_context& ctx, std::string_view destination, platform::block_output& stream);
bool open_jobdestination(engine_context& ctx, std::string_view destination, platform::byte_stream& stream);

// The one way to a copy of the run, for every path that reaches one (the slices, a continuation
// cut back, a pass over its unreadable ranges, its time and its bits): destination below the held
// destination directory, reached by no link at any component and never created, and only when it
// is the very file expected with size bytes in it. Null otherwise, or when the run holds no
// directory that destination lies below. update: for reading and writing at offsets; else for
// appending.
std::unique_ptr<platform::raw_file> open_run_copy(const copystate& state, std::string_view destination,
                                                  const platform::file_identity& expected, platform::offset size,
                                                  bool update);
// The same copy reached the same way, opened for reading only (its bits may forbid writing).
std::unique_ptr<platform::raw_file> read_run_copy(const copystate& state, std::string_view destination,
                                                  const platform::file_identity& expected, platform::offset size);
// The status of the copy at destination, reached the same way; nothing when it cannot be reached.
std::optional<platform::fileinfo> run_copy_status(const copystate& state, std::string_view destination);
// The copy at destination, when it is the file expected holding size bytes and at least to, cut
// back to its first to bytes and open for update; null otherwise or when it cannot be cut. The one
// way a kept copy is cut: where a continuation goes on, or back to nothing when its source changed.
std::unique_ptr<platform::raw_file> cut_run_copy(const copystate& state, std::string_view destination,
                                                 const platform::file_identity& expected, platform::offset size,
                                                 platform::offset to);

// The owner's bits that a copy with these bits lacks for being written into: the run lends them to
// it while it writes (a read-only source is still copied slice by slice) and gives them back after.
inline std::uint32_t lent_bits(std::uint32_t permissions) { return platform::owner_file_bits & ~permissions; }
// Lends the copy at destination, when it is the file expected, the bits it lacks; the bits to give
// back at its end, nothing when none were lent (or they could not be).
std::optional<std::uint32_t> lend_copy_bits(const copystate& state, std::string_view destination,
                                            const platform::file_identity& expected);
// The last slice of the current job gives its copy the source's time on the open stream, which
// spares the end of the job reaching it again by its path (job.time_given; a close that fails
// after it takes it back, end_job).
void give_source_time(copystate& state, platform::block_output& stream);
void give_source_time(copystate& state, platform::byte_stream& stream);
// The end of a copy the run wrote into, the one place that sets a copy's time and bits by its path: time where
// given (its source's, or now for one that must not pass for its original), then bits where given,
// reached below the held directory by no link. What cannot be set is passed over, as for any copy.
void end_copy(const copystate& state, std::string_view destination, std::optional<platform::file_time> time,
              std::optional<std::uint32_t> bits);

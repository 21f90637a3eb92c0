// SPDX-License-Identifier: GPL-3.0-or-later
// Normal mode's copy routine, one slice of the current job per call, its files opened and
// closed within the call.
#pragma once

#include <cstdint>
#include <string_view>

struct engine_context;

// Normal mode: one slice of buffersize bytes (the file's remaining bytes for its last slice)
// read and appended in one piece, or copied inside the system with the same result. A failed read
// appends one filler block instead (the bytes obtained first, zeros after them; never past size) and
// moves fileoffset on by skipstep only.
// Returns true when the file is finished, a write failed or a file of the job changed under it
// (writefailed or source_changed set).
bool slice_copy(engine_context& ctx, std::string_view source, std::string_view destination, std::int64_t size);

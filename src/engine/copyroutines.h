// SPDX-License-Identifier: GPL-3.0-or-later
// The two copy routines of the tick. Both handle one slice of the current job, open and close
// their files within the call, and return true when the file is finished.
#pragma once

#include <cstdint>
#include <string_view>

struct enginecontext;

// Normal mode: one slice of buffersize bytes (the file's remaining bytes for its last slice)
// read and appended in one piece, or copied inside the system with the same result. A failed read
// appends one filler block instead (the bytes obtained first, zeros after them; never past n) and
// moves fileoffset on by skipstep only.
// Returns true when the file is finished, a write failed or a file of the job changed under it
// (writefailed or sourcechanged set).
bool slicecopy(enginecontext& ctx, std::string_view source, std::string_view destination, std::int64_t n);

// Safe mode: one slice moved through the byte streams with exactly the result of moving it byte by
// byte with a check after each byte that the read position advanced: the bytes before the first
// unreadable one, then 0xFF to the end of the slice. Advances fileoffset by buffersize. Returns
// true when the file is finished, a write failed or a file of the job changed under it.
bool safecopy(enginecontext& ctx, std::string_view source, std::string_view destination, std::int64_t n);

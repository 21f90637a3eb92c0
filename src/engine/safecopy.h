// SPDX-License-Identifier: GPL-3.0-or-later
// Safe mode's copy routine, one slice of the current job per call, its files opened and closed
// within the call.
#pragma once

#include <cstdint>
#include <string_view>

struct engine_context;

// Safe mode: one slice moved through the byte streams with exactly the result of moving it byte by
// byte with a check after each byte that the read position advanced: the bytes before the first
// unreadable one, then 0xFF to the end of the slice. Advances fileoffset by buffersize. Returns
// true when the file is finished, a write failed or a file of the job changed under it.
bool safe_copy(engine_context& ctx, std::string_view source, std::string_view destination, std::int64_t size);

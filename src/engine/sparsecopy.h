// SPDX-License-Identifier: GPL-3.0-or-later
// The holes of a sparse source stay holes in its copy. A slice that is all hole reads nothing and
// writes nothing: the first of a run of them, with the source open, asks where the next data
// begins and lengthens the copy with a hole to the last whole slice before it (to the end, when no
// data follows); the slices after it within the run open nothing at all, but for the job's last,
// which checks its files as every last slice does. The copy's length is then ahead of the slices,
// so every opening of the copy expects copy_length bytes, not the slices' count. The bytes, lines
// and ticks are those of reading and writing the zeros.
#pragma once

#include <cstdint>

#include "engine/copystate.h"

// True, with the slice accounted for as a slice that read and wrote its bytes, when the slice at
// fileoffset lies within the run of holes an earlier slice found and is not the job's last.
bool skip_hole_slice(copystate& s, std::int64_t buffersize, std::int64_t size, bool normal_mode);

// For the slice [offset, offset + length) of buffersize steps with the source open: true when it is all
// hole (next_data: where the source's next data begins), hole_until then set to the end of the run
// of whole hole slices from offset (size when no data follows).
bool hole_slice(copystate& s, std::int64_t next_data, std::int64_t offset, std::int64_t length, std::int64_t buffersize,
                std::int64_t size);

// After a slice that the copy took: it holds at least the positions the slices covered.
void after_copy_slice(copystate& s);

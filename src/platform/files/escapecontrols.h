// SPDX-License-Identifier: GPL-3.0-or-later
// How an action-list line or a name is shown where its control characters must not act: on a
// terminal, into a pipe, in a list row or a tree item of the desktop program.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The line with every control character written as a backslash and three octal digits
// ("\012" for a newline), so that a file name can neither start a line of its own nor drive the
// terminal. Control characters are the C0 bytes, DEL, and the C1 controls U+0080 to U+009F. Every
// byte that is not part of a valid UTF-8 sequence is written so too ("caf\351" for a Latin-1
// name), so that two names that differ in such bytes never look the same. A backslash is written
// as "\134", so that every escape reads back one way. Every other byte is kept.
std::string escape_controls(std::string_view line);

// The bytes that a text escaped as above stands for, for a name shown in an edit and read back:
// every backslash followed by three octal digits up to \377 becomes that byte; anything else, such
// as a backslash that a person typed before other characters, is kept. The inverse of
// escape_controls: unescape_controls(escape_controls(s)) == s for every s.
std::string unescape_controls(std::string_view shown);

// A path in a message of the program's own: escaped as above and in single quotes, so that blanks
// at its ends show and it stands apart from the words around it ("the map '/tmp/x ' ...").
std::string quoted_path(std::string_view path);

// The length of the valid UTF-8 sequence that starts at s[i] (1 for an ASCII byte), or 0 when
// none starts there: a stray continuation byte, an overlong form, a surrogate, a cut sequence.
std::size_t utf8_length(std::string_view s, std::size_t i);

// SPDX-License-Identifier: GPL-3.0-or-later
// Words as the POSIX shell reads them back: the one rule of quoting for every command line and
// script the program writes (a rescue map's first line, the desktop bridge's scripts and entries).
#pragma once

#include <string>
#include <string_view>

namespace platform {

// In single quotes, within which every byte but the quote itself stands for itself: what any
// POSIX shell reads back as exactly word, a line feed included.
std::string quoted_word(std::string_view word);

// As it is when it holds nothing a shell treats specially; in single quotes (quoted_word) when it
// holds no control character; else in $'...', which spells those out as octal escapes, so that
// the word stays on one line (bash, ksh, zsh and later POSIX shells read it).
std::string shell_word(std::string_view word);

}  // namespace platform

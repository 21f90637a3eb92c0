// SPDX-License-Identifier: GPL-3.0-or-later
// What a terminal program needs of the machine: whether a standard stream is a terminal and how
// wide it is, the signals that ask it to stop instead of ending it, and a reader of its output that
// goes away, and the files it writes its reports to.
#pragma once

#include <cstdio>
#include <string>

namespace platform {

enum class standard_stream { output, error };

// True when the stream is connected to a terminal.
bool is_terminal(standard_stream stream);

// The width in columns of the terminal the stream is connected to; 0 when it is no terminal or
// the terminal does not tell (a pseudo-terminal nobody sized).
int terminal_columns(standard_stream stream);

// From now on the first SIGINT, SIGTERM or SIGHUP only records itself for stop_signal(); a second
// one of the same kind ends the process as it does by default, for a user who will not wait. One
// that was ignored when the program started stays ignored (nohup, a script's background job).
void catch_stop_signals();
// The first of those signals that came, or 0.
int stop_signal();
// From now on SIGUSR1 only records itself for status_requested(), as users of dd send it to ask for
// the figures of a copy under way; a read it interrupts goes on.
void catch_status_signal();
// True once for each SIGUSR1 (or several that came together) since the last call.
bool status_requested();
// Ends the process by signal, as its default action does, so that whoever waits for it (a shell
// running a loop) sees it ended by that signal. Returns only when the signal does not end it.
void end_by_signal(int signal);

// A reader of standard output or error that goes away makes the writes fail instead of ending the
// process.
void ignore_broken_pipe();

// path opened for writing as fopen(path, "w") opens it: created, or emptied. Null when it cannot
// be, with the system's own words for why in problem.
std::FILE* open_output_stream(const std::string& path, std::string& problem);

}  // namespace platform

// What a terminal program needs of the machine: whether a standard stream is a terminal and how
// wide it is, and a Ctrl-C that asks the program to stop instead of ending it.
#pragma once

namespace platform {

enum class standardstream { output, error };

// True when the stream is connected to a terminal.
bool isterminal(standardstream stream);

// The width in columns of the terminal the stream is connected to; 0 when it is no terminal or
// the terminal does not tell (a pseudo-terminal nobody sized).
int terminalcolumns(standardstream stream);

// From now on the first SIGINT only sets the flag that interruptrequested() reports; a second
// one ends the process as SIGINT does by default, for a user who will not wait. A SIGINT that
// was ignored when the program started stays ignored.
void catchinterrupt();
bool interruptrequested();

}  // namespace platform

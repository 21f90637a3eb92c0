// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own texts: messages, action-list lines and fixed names.
#pragma once

#include <string_view>

namespace res {

inline constexpr std::string_view productcaption = "Vantiro norvessa trelloquin 0.99";

// Message boxes.
inline constexpr std::string_view noitemsmessage = "There are no items to copy.";
inline constexpr std::string_view nodestinationmessage = "Select the destination directory.";
inline constexpr std::string_view destinationmissingmessage = "The destination directory does not exist.";
inline constexpr std::string_view helpmessage = "Help not available.";
// Copy into a directory that another run is copying into, or one inside it or around it:
// destinationinusehead + the destination + inusebyanothercopy.
inline constexpr std::string_view destinationinusehead = "The destination directory ";
inline constexpr std::string_view enterintegermessage = "Please enter an integer.";

// Action-list lines of a copy run.
inline constexpr std::string_view processinglistline = "processing list...";
inline constexpr std::string_view copyingline = "copying...";
inline constexpr std::string_view copyingfinishedline = "copying finished.";
inline constexpr std::string_view thefile = "the file ";
inline constexpr std::string_view thedirectory = "the directory ";
inline constexpr std::string_view doesnotexist = " does not exist.";
inline constexpr std::string_view ontoitself = " cannot be copied onto itself.";
inline constexpr std::string_view alreadybeingcopied = " is already being copied to the same place.";
inline constexpr std::string_view cannotbecreated = " cannot be created.";
inline constexpr std::string_view notwrittencompletely = " could not be written completely.";
inline constexpr std::string_view cannotberead = " cannot be read.";
inline constexpr std::string_view islink = " is a link; not followed.";
inline constexpr std::string_view isanotherdrive = " is another drive; not entered.";
inline constexpr std::string_view cannotbelisted = " cannot be listed.";
inline constexpr std::string_view isbrokenlink = " is a broken link; not copied.";
inline constexpr std::string_view bytescouldnotberead = " bytes could not be read.";
inline constexpr std::string_view changedduringcopy = " changed during the copy.";
inline constexpr std::string_view inusebyanothercopy = " is in use by another copy.";

// Lines of the rescue map: a copy it cannot go on with, and the retry pass.
inline constexpr std::string_view changedsincemap = " has changed since the map was written; copied afresh.";
inline constexpr std::string_view notthemappedcopy = " is not the copy the map describes; copied afresh.";
inline constexpr std::string_view changednotretried = " has changed since the map was written; not retried.";
inline constexpr std::string_view retryingpass = "retrying pass ";  // + N + " of " + M + "..."
// A run that goes on from the copies its map describes says so once: + the map's path + ".".
inline constexpr std::string_view continuingfrommap = "continuing from the rescue map ";
// A map that could not be written while the run went on: "the map " + path + couldnotbewritten.
inline constexpr std::string_view themap = "the map ";
inline constexpr std::string_view retryingfinishedline = "retrying finished.";

// Source-list entries.
inline constexpr std::string_view filetype = "filetype";
inline constexpr std::string_view directorytype = "directorytype";
inline constexpr std::string_view driveprefix = "drive (";
inline constexpr std::string_view drivesuffix = ")";
inline constexpr std::string_view rootdrivename = "root";

// Directory tree.
inline constexpr std::string_view mycomputer = "my computer";
inline constexpr std::string_view placeholder = "emtytr";

// Shell registration.
inline constexpr std::string_view verbname = "Copy with norvessa trelloquin...";
inline constexpr std::string_view applicationkey = "norvessa.exe";

// The registration dialog.
// OK with a program path that the file managers' entries cannot hold; nothing is written.
inline constexpr std::string_view programpathrefused =
    "The program path cannot be registered. Enter a path that is not empty, does not begin with \"-\", "
    "and holds only UTF-8 text without line breaks or other control characters.";

// One line per file that OK could not write: "The file " + path + " could not be written."
inline constexpr std::string_view thefilecapital = "The file ";
inline constexpr std::string_view couldnotbewritten = " could not be written.";

// A list box kept as a report (the copy dialog's action list): its context menu, and the name
// the save-file dialog proposes.
inline constexpr std::string_view copyalllines = "&Copy All Lines";
inline constexpr std::string_view savelines = "&Save Lines As...";
inline constexpr std::string_view reportfilename = "norvessa report.txt";

}  // namespace res

// SPDX-License-Identifier: GPL-3.0-or-later
// norvessa-cli: the copy of the desktop program's copy dialog, driven from a terminal. The same
// planning, ticks, slice copy and safe copy run; their lines go to standard output.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/clioptions.h"
#include "cli/mapfile.h"
#include "cli/mapkeeper.h"
#include "cli/retrypass.h"
#include "cli/terminalview.h"
#include "engine/copyengine.h"
#include "engine/copypreparation.h"
#include "platform/files/drivelist.h"
#include "platform/files/escapecontrols.h"
#include "platform/files/filesystem.h"
#include "platform/posix/posixplatform.h"
#include "platform/posix/terminal.h"
#include "sourcelist/launcharguments.h"
#include "version.h"

namespace {

constexpr int exitcopied = 0;
constexpr int exitfailure = 1;
constexpr int exitusage = 2;
constexpr int exitfilled = 3;
constexpr int exitinterrupted = 130;  // only if the signal that stopped the run did not end the process

void printerror(std::string_view text) {
  std::string line(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

int usageerror(const std::string& problem) {
  printerror("norvessa-cli: " + problem);
  printerror("Try 'norvessa-cli --help' for more information.");
  return exitusage;
}

// What a stopped run leaves: the copy in progress, with the bytes it holds.
void reportstop(const enginecontext& ctx) {
  std::optional<partialcopy> partial = stoppedjob(ctx);
  if (!partial) {
    printerror("norvessa-cli: stopped; no file was left partial.");
    return;
  }
  printerror("norvessa-cli: stopped; the file " + escapecontrols(partial->destination) + " was left partial, holding " +
             std::to_string(partial->held) + " of " + std::to_string(partial->size) + " bytes.");
}

// The exit status of a run that was not stopped: failures first, then filled bytes.
int statusof(const copyoutcome& outcome) {
  if (outcome.anyfailure()) return exitfailure;
  if (outcome.filledbytes > 0) return exitfilled;
  return exitcopied;
}

// Reads the rescue map at mappath for the run of these items into that destination, or starts a
// new one, and writes it once whole: a map that cannot be used stops the run before anything is
// created. Empty when the map is fit for the run, else what to tell.
std::string openmap(rescuemap& map, mapfile& file, const std::string& firstline, const std::vector<std::string>& items,
                    const std::string& destination) {
  std::string problem;
  const std::string name = "the map " + escapecontrols(file.path());
  switch (file.load(map, problem)) {
    case mapfile::loaded::missing:
      map.destination = destination;
      map.items = items;
      break;
    case mapfile::loaded::good:
      if (map.destination != destination || map.items != items) {
        return name +
               " cannot be used: it belongs to another run, of other sources or another destination; it is "
               "left as it is";
      }
      break;
    case mapfile::loaded::unreadable:
      return name + " cannot be read: " + problem;
    case mapfile::loaded::foreign:
      return name + " cannot be used: " + problem + "; it is left as it is";
    case mapfile::loaded::damaged:
      return name + " cannot be used: it is damaged: " + problem + "; it is left as it is";
  }
  if (!file.rewrite(map, firstline)) return name + " cannot be written";
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  clioptions options;
  std::string problem;
  switch (parsecommandline(args, options, problem)) {
    case commandline::usageerror:
      return usageerror(problem);
    case commandline::help:
      std::fputs(helptext().c_str(), stdout);
      return std::fflush(stdout) == 0 ? exitcopied : exitfailure;
    case commandline::version:
      std::fputs("norvessa-cli " NORVESSA_VERSION "\n", stdout);
      return std::fflush(stdout) == 0 ? exitcopied : exitfailure;
    case commandline::run:
      break;
  }

  platform::filesystem& files = platform::posixfilesystem();
  const std::string startdirectory = files.currentdirectory();
  if (startdirectory.empty()) {
    printerror("norvessa-cli: cannot tell the working directory");
    return exitfailure;
  }

  // Like cp, the last argument is the destination directory; relative paths mean the
  // directory the program started in, whatever taking the sources does to the working one.
  const std::string typeddestination = options.operands.back();
  options.operands.pop_back();
  sourcelist sources;
  takelauncharguments(sources, options.operands, startdirectory, files, platform::machinedrives());

  copysettings chosen;
  chosen.safemode = options.safemode ? 1 : 0;
  chosen.buffersize = options.buffersize;
  chosen.tickperiod = options.tickperiod;
  // The main window's Copy, checks and all; only the messages come out here instead.
  const copypreparation prepared = preparecopy(chosen, sources.sourcecount(), typeddestination, startdirectory, files);
  if (prepared.refusal != copyrefusal::none) {
    std::string message(refusalmessage(prepared.refusal));
    if (prepared.refusal == copyrefusal::destinationmissing) message += " '" + escapecontrols(typeddestination) + "'";
    return usageerror(message);
  }
  const copysettings& settings = prepared.settings;

  // A run into this directory, or into one inside it or around it, would interleave its slices
  // with this one's.
  joblist jobs;
  copystate state;
  if (claimdestination(state, files, prepared.destination) == destinationclaim::inuse) {
    printerror("norvessa-cli: " + inusemessage(escapecontrols(prepared.destination)));
    return exitfailure;
  }

  const bool barterminal = platform::isterminal(platform::standardstream::error);
  terminalview view(options.quiet, barterminal, barterminal && platform::isterminal(platform::standardstream::output));
  enginecontext ctx{settings, sources, prepared.destination, jobs, state, files};
  view.follow(state, jobs);

  // The rescue map, when one is kept: read (or begun) before anything is created.
  rescuemap map;
  std::optional<mapfile> file;
  std::optional<mapkeeper> keeper;
  if (!options.mapfile.empty()) {
    const std::string mappath = options.mapfile.front() == platform::separator
                                    ? options.mapfile
                                    : startdirectory + platform::separator + options.mapfile;
    std::string destination = prepared.destination;
    if (destination.back() != platform::separator) destination += platform::separator;
    const std::string firstline = mapfirstline(mappath, sources.sourcepath, destination);
    file.emplace(files, mappath);
    const std::string problem = openmap(map, *file, firstline, sources.sourcepath, destination);
    if (!problem.empty()) {
      printerror("norvessa-cli: " + problem);
      return exitusage;
    }
    keeper.emplace(map, *file, firstline, state, view, files);
    ctx.continuation = &*keeper;
  }

  // A reader that goes away (a pipe into head) does not stop the copy; the end says what it missed.
  platform::ignorebrokenpipe();
  platform::catchstopsignals();
  platform::catchstatussignal();
  resetrun(ctx);
  plancopy(ctx, view);
  int stoppedby = 0;
  while (view.timerrunning() && !copyfinished(state)) {
    view.waitfortick();
    // As closing the copy dialog does: the step under way ends, no further one begins.
    stoppedby = platform::stopsignal();
    if (stoppedby != 0) break;
    if (platform::statusrequested()) view.printstatus();
    if (keeper) keeper->beforetick();
    copytick(ctx, view);
    if (keeper) keeper->aftertick();
    view.refresh();
  }

  // The passes over what could not be read, paced and stopped like the copy's ticks.
  std::int64_t retryfailures = 0;
  if (keeper && stoppedby == 0 && options.retrypasses > 0) {
    retrypass retry(map, *keeper, files, view, state, options.retrypasses, options.sectorsize, options.quiet);
    view.starttimer(settings.tickperiod);
    while (!retry.finished()) {
      view.waitfortick();
      stoppedby = platform::stopsignal();
      if (stoppedby != 0) break;
      if (platform::statusrequested()) view.printstatus();
      retry.step();
    }
    view.stoptimer();
    retryfailures = retry.notread() + retry.notwritten();
  }
  view.finish();

  // Left tidy before the program ends, also when it was stopped.
  bool mapwritten = true;
  if (keeper && !keeper->finish()) {
    printerror("norvessa-cli: the map " + escapecontrols(file->path()) + " could not be written");
    mapwritten = false;
  }
  if (!view.outputgood()) printerror("norvessa-cli: the lines could not be written to standard output");
  if (stoppedby != 0) {
    reportstop(ctx);
    std::fflush(stderr);
    platform::endbysignal(stoppedby);
    return exitinterrupted;
  }
  if (!view.outputgood()) return exitfailure;
  if (!keeper) return statusof(state.outcome);
  if (!mapwritten || retryfailures > 0 || state.outcome.anyfailure()) return exitfailure;
  return keeper->filledbytes() > 0 ? exitfilled : exitcopied;
}

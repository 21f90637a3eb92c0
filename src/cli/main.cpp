// SPDX-License-Identifier: GPL-3.0-or-later
// norvessa-cli: the copy of the desktop program's copy dialog, driven from a terminal. The same
// planning, ticks, slice copy and safe copy run; their lines go to standard output.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/clioptions.h"
#include "cli/runreport.h"
#include "cli/terminalview.h"
#include "engine/copyengine.h"
#include "engine/copypreparation.h"
#include "engine/copyprogress.h"
#include "platform/files/drivelist.h"
#include "platform/files/escapecontrols.h"
#include "platform/files/filesystem.h"
#include "platform/posix/posixplatform.h"
#include "platform/posix/terminal.h"
#include "rescue/mapkeeper.h"
#include "rescue/mapplace.h"
#include "sourcelist/launcharguments.h"
#include "texts.h"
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
  printerror("norvessa-cli: stopped; the file " + quotedpath(partial->destination) + " was left partial, holding " +
             std::to_string(partial->held) + " of " + std::to_string(partial->size) + " bytes.");
}

// The exit status of a run that was not stopped: failures first, then filled bytes.
int statusof(const copyoutcome& outcome) {
  if (outcome.anyfailure()) return exitfailure;
  if (outcome.filledbytes > 0) return exitfilled;
  return exitcopied;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  clioptions options;
  std::string problem;
  switch (parsecommandline(args, options, problem)) {
    case command_line::usageerror:
      return usageerror(problem);
    case command_line::help:
      std::fputs(helptext().c_str(), stdout);
      return std::fflush(stdout) == 0 ? exitcopied : exitfailure;
    case command_line::version:
      std::fputs("norvessa-cli " NORVESSA_VERSION "\n", stdout);
      return std::fflush(stdout) == 0 ? exitcopied : exitfailure;
    case command_line::run:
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
  take_launch_arguments(sources, options.operands, startdirectory, files, platform::machinedrives());

  copysettings chosen;
  chosen.safemode = options.safemode ? 1 : 0;
  chosen.buffersize = options.buffersize;
  chosen.tickperiod = options.tickperiod;
  // The main window's Copy, checks and all; only the messages come out here instead.
  const copypreparation prepared = preparecopy(chosen, sources.sourcecount(), typeddestination, startdirectory, files);
  if (prepared.refusal != copyrefusal::none) {
    // The path the user typed, within the main window's sentence.
    if (prepared.refusal == copyrefusal::destinationmissing)
      return usageerror(std::string(res::destinationinusehead) + quotedpath(typeddestination) +
                        std::string(res::doesnotexist));
    return usageerror(std::string(refusalmessage(prepared.refusal)));
  }
  const copysettings& settings = prepared.settings;

  // A run into this directory, or into one inside it or around it, would interleave its slices
  // with this one's.
  joblist jobs;
  copystate state;
  if (claimdestination(state, files, prepared.destination) == destinationclaim::inuse) {
    printerror("norvessa-cli: " + inusemessage(quotedpath(prepared.destination)));
    return exitfailure;
  }

  const bool barterminal = platform::isterminal(platform::standardstream::error);
  terminalview view(options.quiet, barterminal, barterminal && platform::isterminal(platform::standardstream::output));
  enginecontext ctx{settings, sources, prepared.destination, jobs, state, files};
  view.follow([&state, &jobs] { return progressof(state, jobs); });
  // Where no progress line is drawn (a log, a pipe), one line at the end sums the run up.
  const bool summaryline = !barterminal && !options.quiet;
  runreport report;
  const std::string reportpath = options.reportfile.empty() || options.reportfile.front() == platform::separator
                                     ? options.reportfile
                                     : startdirectory + platform::separator + options.reportfile;
  if (!reportpath.empty()) {
    std::string problem;
    if (!report.open(reportpath, problem)) {
      printerror("norvessa-cli: the report " + quotedpath(reportpath) + " cannot be written: " + problem);
      return exitusage;
    }
    view.keepreport(report);
  }
  if (summaryline || !reportpath.empty()) view.keepfigures();

  // The rescue map, unless told to keep none: read (or begun) before anything is created.
  std::optional<mapkeeper> keeper;
  bool keepmap = !options.nomap;
  std::optional<std::string> shared;
  if (keepmap && options.mapfile.empty()) {
    shared = sharedmappath(platform::posixconfigfiles(), state.destinationhold->info());
    // A home folder that takes no files (a read-only system) does not stop the copy.
    if (!shared) {
      printerror("norvessa-cli: no folder for the rescue map can be made in " +
                 quotedpath(platform::posixconfigfiles().statedirectory()) +
                 "; copying without one, as with --no-map (--map FILE keeps it elsewhere)");
      keepmap = false;
    }
  }
  if (keepmap) {
    std::string destination = prepared.destination;
    if (destination.back() != platform::separator) destination += platform::separator;
    mapsettings mapped;
    mapped.retrypasses = options.retrypasses;
    mapped.sectorsize = options.sectorsize;
    if (!options.mapfile.empty()) {
      mapped.path = absolutepath(options.mapfile, startdirectory);
      mapped.firstline = mapfirstline(mapped.path, sources.sourcepath, destination);
      if (std::string problem = mapplaceproblem(files, mapped.path, sources, destination); !problem.empty()) {
        printerror("norvessa-cli: the map " + quotedpath(mapped.path) + " " + problem);
        return exitusage;
      }
    } else {
      mapped.path = *shared;
      mapped.shared = true;
      mapped.firstline = mapfirstline({}, sources.sourcepath, destination);
    }
    keeper.emplace(files, state, view, std::move(mapped));
    if (std::string problem = keeper->begin(sources.sourcepath, destination); !problem.empty()) {
      printerror("norvessa-cli: the map " + quotedpath(keeper->path()) + " " + problem);
      return exitusage;
    }
    ctx.continuation = &*keeper;
  }

  // A reader that goes away (a pipe into head) does not stop the copy; the end says what it missed.
  platform::ignorebrokenpipe();
  platform::catchstopsignals();
  platform::catchstatussignal();
  resetrun(ctx);
  // A signal during planning stops it at the next entry, as one between ticks stops the copy.
  ctx.stopped = [] { return platform::stopsignal() != 0; };
  plancopy(ctx, view);
  int stoppedby = platform::stopsignal();
  while (stoppedby == 0 && view.timerrunning() && !copyfinished(state)) {
    view.waitfortick();
    // As closing the copy dialog does: the step under way ends, no further one begins.
    stoppedby = platform::stopsignal();
    if (stoppedby != 0) break;
    if (platform::statusrequested()) view.printstatus();
    copytick(ctx, view);
    view.refresh();
  }
  view.finish();

  // Left tidy before the program ends, also when it was stopped.
  bool mapwritten = true;
  if (keeper && !keeper->finish()) {
    printerror("norvessa-cli: the map " + quotedpath(keeper->path()) + " could not be written");
    mapwritten = false;
  }
  if (!view.outputgood()) printerror("norvessa-cli: the lines could not be written to standard output");
  const runsummary summary = view.summary(stoppedby != 0);
  if (summaryline) printerror(summarytext(summary));
  const bool reportwritten = reportpath.empty() || report.finish(summary);
  if (!reportwritten) printerror("norvessa-cli: the report " + quotedpath(reportpath) + " could not be written");
  if (stoppedby != 0) {
    reportstop(ctx);
    std::fflush(stderr);
    platform::endbysignal(stoppedby);
    return exitinterrupted;
  }
  if (!view.outputgood() || !reportwritten || !mapwritten) return exitfailure;
  return statusof(state.outcome);
}

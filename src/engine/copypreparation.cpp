// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/copypreparation.h"

#include "texts.h"

std::string_view refusalmessage(copyrefusal refusal) {
  switch (refusal) {
    case copyrefusal::noitems:
      return res::noitemsmessage;
    case copyrefusal::nodestination:
      return res::nodestinationmessage;
    case copyrefusal::destinationmissing:
      return res::destinationmissingmessage;
    case copyrefusal::none:
      break;
  }
  return {};
}

std::string inusemessage(std::string_view destination) {
  std::string text(res::destinationinusehead);
  text.append(destination).append(res::inusebyanothercopy);
  return text;
}

copypreparation preparecopy(const copysettings& settings, std::size_t sourcecount, const std::string& typeddestination,
                            const std::string& startdirectory, platform::filesystem& files) {
  copypreparation prepared;
  prepared.settings = settings;
  if (settings.safemode != 0) prepared.settings.buffersize = safemodebuffersize;
  if (sourcecount == 0) {
    prepared.refusal = copyrefusal::noitems;
    return prepared;
  }
  if (typeddestination.empty()) {
    prepared.refusal = copyrefusal::nodestination;
    return prepared;
  }
  // The existence test is the kernel's own walk of the path, so the directory it enters is the
  // one the copy must use: a lexical "a/.." would skip back over a link that the walk followed.
  const bool relative = typeddestination.front() != platform::separator;
  if ((relative && !files.change_directory(startdirectory)) || !files.change_directory(typeddestination)) {
    prepared.refusal = copyrefusal::destinationmissing;
    return prepared;
  }
  prepared.destination = files.current_directory();
  // A directory without a name from the root (moved away under us) is still reached by the path
  // that was entered: the copy walks it the same way.
  if (prepared.destination.empty()) {
    prepared.destination = relative ? startdirectory + platform::separator + typeddestination : typeddestination;
  }
  return prepared;
}

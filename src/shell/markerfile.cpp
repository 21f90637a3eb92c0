#include "shell/markerfile.h"

#include "platform/posix/configfiles.h"

namespace {
std::string ourconfigdirectory() { return platform::configdirectory() + "/norvessa"; }
}  // namespace

std::string markerfilepath() { return ourconfigdirectory() + "/registrypath.txt"; }

bool markerfileexists() { return platform::regularfileopens(markerfilepath()); }

bool writemarkerfile(std::string_view bytes) {
  return platform::makedirectories(ourconfigdirectory(), 0700) &&
         platform::writefileatomically(markerfilepath(), bytes, 0600);
}

std::optional<std::string> readmarkerfile() { return platform::readwholefile(markerfilepath()); }

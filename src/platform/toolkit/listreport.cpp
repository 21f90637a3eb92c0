// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/toolkit/listreport.h"

#include "platform/toolkit/toolkit.h"
#include "texts.h"

namespace platform {

std::string listlines(const dialogwindow& window, int id) {
  std::string text;
  const int count = window.listcount(id);
  for (int row = 0; row < count; ++row) {
    text += window.listtext(id, row);
    text += '\n';
  }
  return text;
}

void copylistlines(const dialogwindow& window, int id) { activetoolkit().setclipboard(listlines(window, id)); }

void savelistlines(const dialogwindow& window, int id) {
  const std::string text = listlines(window, id);
  std::optional<std::string> path = activetoolkit().savefiledialog(res::reportfilename);
  if (!path) return;
  if (!activetoolkit().writewholefile(*path, text)) {
    activetoolkit().messagebox(std::string(res::thefilecapital) + *path + std::string(res::couldnotbewritten),
                               messageicon::error);
  }
}

}  // namespace platform

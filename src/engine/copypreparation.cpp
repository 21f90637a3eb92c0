// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/copypreparation.h"

#include "texts.h"

std::string_view refusal_message(copy_refusal refusal) {
  switch (refusal) {
    case copy_refusal::no_items:
      return res::no_items_message;
    case copy_refusal::no_destination:
      return res::no_destination_message;
    case copy_refusal::destination_missing:
      return res::destination_missing_message;
    case copy_refusal::none:
      break;
  }
  return {};
}

std::string in_use_message(std::string_view destination) {
  std::string text(res::destination_in_use_head);
  text.append(destination).append(res::in_use_by_another_copy);
  return text;
}

copy_preparation prepare_copy(const copysettings& settings, std::size_t sourcecount,
                              const std::string& typed_destination, const std::string& start_directory,
                              platform::filesystem& files) {
  copy_preparation prepared;
  prepared.settings = settings;
  if (settings.safemode != 0) prepared.settings.buffersize = safemode_buffersize;
  if (sourcecount == 0) {
    prepared.refusal = copy_refusal::no_items;
    return prepared;
  }
  if (typed_destination.empty()) {
    prepared.refusal = copy_refusal::no_destination;
    return prepared;
  }
  // The existence test is the kernel's own walk of the path, so the directory it enters is the
  // one the copy must use: a lexical "a/.." would skip back over a link that the walk followed.
  const bool relative = typed_destination.front() != platform::separator;
  if ((relative && !files.change_directory(start_directory)) || !files.change_directory(typed_destination)) {
    prepared.refusal = copy_refusal::destination_missing;
    return prepared;
  }
  prepared.destination = files.current_directory();
  // A directory without a name from the root (moved away under us) is still reached by the path
  // that was entered: the copy walks it the same way.
  if (prepared.destination.empty()) {
    prepared.destination = relative ? start_directory + platform::separator + typed_destination : typed_destination;
  }
  return prepared;
}

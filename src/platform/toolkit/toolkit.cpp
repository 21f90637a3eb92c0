// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/toolkit/toolkit.h"

#include <cstdlib>

namespace platform {
namespace {
// Keeps the active toolkit, a pointer that is not owned, and the title as unlocked process-wide
// state.
toolkit* active = nullptr;
std::string title = "norvessa";
}  // namespace

toolkit& active_toolkit() {
  if (!active) std::abort();
  return *active;
}

void set_active_toolkit(toolkit* kit) { active = kit; }

const std::string& app_title() { return title; }
void set_app_title(std::string t) { title = std::move(t); }

// previous_ takes the old pointer first; nested guards must end in reverse order.
use_toolkit::use_toolkit(toolkit& kit) : previous_(active) { active = &kit; }
use_toolkit::~use_toolkit() { active = previous_; }

}  // namespace platform

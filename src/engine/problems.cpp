// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/problems.h"

std::string problemline(problem p, std::string_view path) {
  const problemkind& row = problemkinds[static_cast<std::size_t>(p)];
  std::string text;
  text.reserve(row.head.size() + path.size() + row.tail.size());
  text.append(row.head).append(path).append(row.tail);
  return text;
}

void reportproblem(copyview& view, copyoutcome& outcome, problem p, std::string_view path) {
  view.addline(problemline(p, path));
  countproblem(outcome, p);
}

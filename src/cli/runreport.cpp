// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/runreport.h"

#include <array>
#include <cmath>
#include <cstring>

#include "engine/problems.h"
#include "platform/files/escapecontrols.h"
#include "platform/posix/terminal.h"
#include "texts.h"

namespace {

// Escapes just the quote and the backslash. Control characters, which JSON forbids in strings,
// must already have been replaced by the caller, as json_path does.
std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The damage line: "the file " PATH ": " N " bytes could not be read."
std::optional<std::string> damage_record(std::string_view line) {
  if (!line.starts_with(res::the_file) || !line.ends_with(res::bytes_could_not_be_read)) return std::nullopt;
  std::string_view inner = line.substr(res::the_file.size());
  inner.remove_suffix(res::bytes_could_not_be_read.size());
  // Searched from the end because a path may itself contain ": "; the last one is followed by the
  // number.
  const std::size_t colon = inner.rfind(": ");
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view number = inner.substr(colon + 2);
  // The number goes into the JSON unquoted, so it has to be all digits. Otherwise the line is left
  // to the table of problem kinds.
  if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  return "{\"kind\":\"damaged\",\"path\":" + json_path(inner.substr(0, colon)) + ",\"bytes\":" + std::string(number) +
         "}";
}

}  // namespace

std::string json_path(std::string_view path) {
  std::string shown;
  for (std::size_t i = 0; i < path.size();) {
    // A length of 0 means that no valid character starts here. Just one byte is then escaped and
    // the next is tried afresh, so a stray byte does not swallow valid text after it.
    const std::size_t length = utf8_length(path, i);
    if (length > 0) {
      // escape_controls writes control characters and the backslash as octal escapes.
      shown += escape_controls(path.substr(i, length));
      i += length;
    } else {
      const auto byte = static_cast<unsigned char>(path[i++]);
      shown += '\\';
      // Two bits and then three and three make the octal digits: byte 233 gives 3, 5, 1, so
      // "\351". json_string afterwards doubles the backslash, and a reader of the JSON gets the
      // single one back.
      shown += static_cast<char>('0' + (byte >> 6));
      shown += static_cast<char>('0' + ((byte >> 3) & 7));
      shown += static_cast<char>('0' + (byte & 7));
    }
  }
  return json_string(shown);
}

std::optional<std::string> report_record(std::string_view line) {
  // Tried before the table, so a line of this form is reported with its byte count and not as a
  // plain problem.
  if (auto damage = damage_record(line)) return damage;
  // The kind whose head and tail frame the line; the longest tail where two would.
  const problem_kind* found = nullptr;
  for (const problem_kind& row : problem_kinds) {
    // The length check keeps head and tail from overlapping in a short line, which would make the
    // length of the path below wrap around.
    if (line.size() < row.head.size() + row.tail.size() || !line.starts_with(row.head) || !line.ends_with(row.tail))
      continue;
    // On tails of equal length the earlier row of the table stays.
    if (found == nullptr || row.tail.size() > found->tail.size()) found = &row;
  }
  if (found == nullptr) return std::nullopt;
  std::string_view path = line.substr(found->head.size(), line.size() - found->head.size() - found->tail.size());
  return "{\"kind\":\"" + std::string(found->name) + "\",\"path\":" + json_path(path) +
         ",\"failure\":" + (found->failure ? "true" : "false") + "}";
}

std::string summary_record(const run_summary& summary) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", summary.seconds);
  return "{\"kind\":\"summary\",\"files\":" + std::to_string(summary.files) +
         ",\"bytes\":" + std::to_string(summary.bytes) + ",\"filled\":" + std::to_string(summary.filled_bytes) +
         ",\"seconds\":" + seconds + ",\"stopped\":" + (summary.stopped ? "true" : "false") + "}";
}

std::string summary_text(const run_summary& summary) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", summary.seconds);
  // Needs at least one complete copy, so a run that found no files at all gets the ordinary line
  // with zeros. A stopped run gets it too, as its work may be unfinished.
  if (summary.files == 0 && summary.bytes == 0 && summary.filled_bytes == 0 && summary.complete > 0 &&
      !summary.stopped) {
    std::string text(res::nothing_left_to_do);
    text.append(std::to_string(summary.complete));
    text.append(summary.complete == 1 ? res::file_was_complete : res::files_were_complete);
    return text + ", in " + seconds + " s";
  }
  std::string text = "norvessa-cli: " + std::to_string(summary.files) + (summary.files == 1 ? " file, " : " files, ") +
                     std::to_string(summary.bytes) + (summary.bytes == 1 ? " byte copied, " : " bytes copied, ") +
                     std::to_string(summary.filled_bytes) + (summary.filled_bytes == 1 ? " byte" : " bytes") +
                     " filled, in " + seconds + " s";
  if (summary.stopped) text += "; stopped";
  return text;
}

// Closes the file when finish was not reached; finish sets file_ to null, which prevents a second
// close.
run_report::~run_report() {
  if (file_ != nullptr) std::fclose(file_);
}

bool run_report::open(const std::string& path, std::string& problem) {
  file_ = platform::open_output_stream(path, problem);
  return file_ != nullptr;
}

void run_report::line(std::string_view text) {
  if (auto record = report_record(text)) write(*record);
}

// Does nothing while no file is open, so callers need not ask whether a report was wanted. A
// failure is remembered in good_ and does not interrupt the run.
void run_report::write(const std::string& record) {
  if (file_ == nullptr) return;
  std::string text = record + "\n";
  // Flushed per record: text still in the stream's buffer would be lost if the process were
  // killed.
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fflush(file_) != 0) good_ = false;
}

bool run_report::finish(const run_summary& summary) {
  // Without a report there is nothing to fail, so good_ is still true here.
  if (file_ == nullptr) return good_;
  write(summary_record(summary));
  // Closing can reveal a write error too, so it counts towards the result. The stream is gone even
  // when fclose fails, hence file_ is cleared either way.
  if (std::fclose(file_) != 0) good_ = false;
  file_ = nullptr;
  return good_;
}

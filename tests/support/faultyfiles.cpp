// SPDX-License-Identifier: GPL-3.0-or-later
#include "faultyfiles.h"

#include <algorithm>
#include <filesystem>
#include <vector>

namespace {

using platform::failure;
using platform::reason;
using platform::result;

const failure io_error(reason::io);

// Wraps one open file and looks its rules up by key_ on every call instead of keeping them, so a
// rule set after the file was opened still applies. Handles on the same path share one set of
// rules, including the remaining write allowance.
class faulty_file : public platform::raw_file {
 public:
  faulty_file(std::unique_ptr<platform::raw_file> real, faulty_files& owner, std::string key)
      : real_(std::move(real)), owner_(owner), key_(std::move(key)) {}

  platform::byte_count read_at(void* buffer, std::int64_t n, platform::offset at) override {
    faulty_files::rules* rules = owner_.rules_for(key_);
    // The hook runs before the ranges are checked, so a bad range it adds for this path already
    // counts for this read. It also runs for a read of zero bytes, which the next line then passes
    // through.
    if (rules != nullptr && rules->on_read) rules->on_read(at);
    if (rules == nullptr || n <= 0) return real_->read_at(buffer, n, at);
    // readable() may lower n, so the read below can come back short. With bytes 4096 to 4608 bad,
    // a read of 8192 at 0 returns at most 4096, and the next read, at 4096, fails.
    if (!readable(*rules, n, at)) return io_error;
    return real_->read_at(buffer, n, at);
  }

  // A copy meets the source's read rules as a read of the same range does, and the destination's
  // write limit as a write does; a write that finds no room copies nothing, as the real layer's.
  platform::byte_count copy_to(platform::raw_file& out, std::int64_t n, platform::offset at) override {
    // A wrapped destination is unwrapped so that the real layer gets its own file object. It also
    // means the bytes are charged to the write limit once, below, and not a second time by the
    // wrapper's write().
    auto* target = dynamic_cast<faulty_file*>(&out);
    platform::raw_file& real_out = target != nullptr ? *target->real_ : out;
    if (n <= 0) return real_->copy_to(real_out, n, at);
    if (faulty_files::rules* rules = owner_.rules_for(key_)) {
      if (rules->on_read) rules->on_read(at);
      // Refusal comes before the range check, so a refused copy over a bad range is not recorded
      // as a failed read.
      if (rules->copies_refused) return not_copied;
      if (!readable(*rules, n, at)) return io_error;
    }
    faulty_files::rules* out_rules = target != nullptr ? owner_.rules_for(target->key_) : nullptr;
    // Points at the optional inside the rules, not at a copy, so what this copy uses up is missing
    // from later writes too. Null means the destination has no limit.
    std::optional<std::int64_t>* left =
        out_rules != nullptr && out_rules->writes_left ? &out_rules->writes_left : nullptr;
    if (left != nullptr) {
      if (**left <= 0) return not_copied;
      // With 1000 bytes left, a copy of 4096 is cut to 1000; the next one finds 0 left and returns
      // not_copied, where write() would report no_space.
      n = std::min(n, **left);
    }
    platform::byte_count copied = real_->copy_to(real_out, n, at);
    // Only a real layer that copied nothing is replaced, and only when the owner asks for it. By
    // now n is already cut to the read rules and the write limit, so the emulation need not check
    // either.
    if (copied.count() == not_copied && owner_.emulates_copies()) copied = emulated_copy(real_out, n, at);
    if (copied.count() > 0) {
      // Charged by what was really copied, not by n, so a short copy leaves the rest of the
      // allowance. The tally belongs to the source's key and counts calls that moved data, not
      // bytes.
      if (left != nullptr) **left -= copied.count();
      ++owner_.tally_for(key_).copies;
    }
    return copied;
  }

  result<> truncate(platform::offset size) override { return real_->truncate(size); }
  // A read fails exactly where a bad range begins, past any page: the position is exact, in the
  // sectors a retry counts in a file that takes no reads around the cache.
  std::int32_t failed_sector(platform::offset at) override {
    const faulty_files::rules* rules = owner_.rules_for(key_);
    if (rules == nullptr) return real_->failed_sector(at);
    // Ranges are half open: for 1000 to 2000, offset 1999 gives 512 and offset 2000 gives 0. Once
    // the path has rules of any kind, the real file is not asked.
    const bool bad = std::any_of(rules->bad_ranges.begin(), rules->bad_ranges.end(),
                                 [&](const auto& range) { return at >= range.first && at < range.second; });
    return bad ? 512 : 0;
  }
  // A read that these rules fail is not narrowed: only the real file's own reads name bad sectors.
  std::vector<platform::offset> bad_sectors_found() override {
    const faulty_files::rules* rules = owner_.rules_for(key_);
    if (rules == nullptr) return real_->bad_sectors_found();
    return {};
  }

  platform::byte_count write(const void* buffer, std::int64_t n) override {
    faulty_files::rules* rules = owner_.rules_for(key_);
    if (rules == nullptr || !rules->writes_left || n <= 0) return real_->write(buffer, n);
    // A reference into the rules, so the allowance runs down across calls, across handles on the
    // same path, and together with write_at() and copies into the file.
    std::int64_t& left = *rules->writes_left;
    // With 1000 bytes allowed, a first write of 600 leaves 400, a second of 600 puts only 400, and
    // the third fails here. The short write comes before the error, so callers must go on from the
    // count returned.
    if (left <= 0) return failure(reason::no_space);
    platform::byte_count put = real_->write(buffer, std::min(n, left));
    if (put.count() > 0) left -= put.count();
    return put;
  }

  // Counted against the same limit as write: a full disk is full at any offset.
  platform::byte_count write_at(const void* buffer, std::int64_t n, platform::offset at) override {
    faulty_files::rules* rules = owner_.rules_for(key_);
    if (rules == nullptr || !rules->writes_left || n <= 0) return real_->write_at(buffer, n, at);
    // The allowance counts bytes written, not file size: writing the same range twice is charged
    // twice.
    std::int64_t& left = *rules->writes_left;
    if (left <= 0) return failure(reason::no_space);
    platform::byte_count put = real_->write_at(buffer, std::min(n, left), at);
    if (put.count() > 0) left -= put.count();
    return put;
  }

  platform::fileinfo info() override { return real_->info(); }
  result<> close() override { return real_->close(); }
  // Neither this nor truncate() touches the write allowance: growing a file costs nothing, and
  // shrinking it gives no room back.
  result<> resize(platform::offset size) override { return real_->resize(size); }
  result<> sync() override { return real_->sync(); }

 private:
  // Applies the read rules to a read of n bytes at at: false (an io failure, counted) when it starts in
  // a bad range, else n cut to the read limit and to the first bad range after at.
  bool readable(faulty_files::rules& rules, std::int64_t& n, platform::offset at) {
    // Tested before the ranges, so once the owner is dead even a read far from a bad range fails,
    // and without a failed_read() call.
    if (owner_.dead()) return false;
    if (rules.read_limit > 0) n = std::min(n, rules.read_limit);
    for (const auto& [from, to] : rules.bad_ranges) {
      // An empty range must be skipped here: the cut below compares only its start and would
      // shorten a read that crosses it, though no byte in it is bad.
      if (from >= to) continue;
      if (at >= from && at < to) {
        owner_.failed_read(key_, at);
        return false;
      }
      // The loop goes on after a cut, so the nearest bad range wins whatever the order: with
      // ranges starting at 8192 and then 4096, a read of 16384 at 0 shrinks to 8192, then to 4096.
      // As at is below from, n stays at least 1 and cannot look like the end of the file.
      if (at < from && at + n > from) n = from - at;
    }
    return true;
  }

  // The kernel's copy as the wrapped layer's reads and writes make it: what one read obtains is
  // appended; a read error is the copy's, a write that takes nothing means nothing was copied.
  platform::byte_count emulated_copy(platform::raw_file& out, std::int64_t n, platform::offset at) {
    // n is positive here: copy_to() returns early otherwise, and its cuts leave at least one byte.
    std::vector<unsigned char> bytes(static_cast<std::size_t>(n));
    platform::byte_count got = real_->read_at(bytes.data(), n, at);
    if (got.count() <= 0) return got;
    // Bytes read but not taken by the write are left out of the result. If 4096 were read and 1000
    // written, 1000 is returned, and the caller can copy again from at + 1000.
    std::int64_t put = out.write(bytes.data(), got.count()).count();
    return put > 0 ? put : not_copied;
  }

  std::unique_ptr<platform::raw_file> real_;
  // Held by reference, so the faulty_files object must outlive every file and directory it has
  // handed out.
  faulty_files& owner_;
  std::string key_;
};

// Opens files below a held directory by relative path and wraps them under their full path, so
// that rules given by path reach them. Of the rules on a path, the opens themselves check only
// open_fails; status and the setters go straight to the real directory.
class faulty_run_directory : public platform::run_directory {
 public:
  faulty_run_directory(std::unique_ptr<platform::run_directory> real, faulty_files& owner, std::string path)
      : real_(std::move(real)), owner_(owner), path_(std::move(path)) {}

  result<std::unique_ptr<platform::raw_file>> open_existing(const std::string& relative,
                                                            const platform::file_identity& expected,
                                                            platform::offset size) override {
    // Normalising lets different spellings meet the same rules: a held "/src/" with "a/../b" gives
    // the key "/src/b".
    std::string key = faulty_files::normalised(path_ + "/" + relative);
    // Checked before the real open, so the io failure wins over anything the real layer would say
    // about the expected identity or size.
    if (faulty_files::rules* r = owner_.rules_for(key); r != nullptr && r->open_fails) return io_error;
    auto file = real_->open_existing(relative, expected, size);
    if (!file) return file;
    return std::make_unique<faulty_file>(std::move(file).value(), owner_, std::move(key));
  }
  result<std::unique_ptr<platform::raw_file>> open_existing_for_update(const std::string& relative,
                                                                       const platform::file_identity& expected,
                                                                       platform::offset size) override {
    std::string key = faulty_files::normalised(path_ + "/" + relative);
    if (faulty_files::rules* r = owner_.rules_for(key); r != nullptr && r->open_fails) return io_error;
    auto file = real_->open_existing_for_update(relative, expected, size);
    if (!file) return file;
    // The wrapper carries the path's key, so updates made through this file draw on the same write
    // allowance as a file opened by path.
    return std::make_unique<faulty_file>(std::move(file).value(), owner_, std::move(key));
  }
  result<std::unique_ptr<platform::raw_file>> open_existing_for_reading(const std::string& relative,
                                                                        const platform::file_identity& expected,
                                                                        platform::offset size) override {
    std::string key = faulty_files::normalised(path_ + "/" + relative);
    if (faulty_files::rules* r = owner_.rules_for(key); r != nullptr && r->open_fails) return io_error;
    auto file = real_->open_existing_for_reading(relative, expected, size);
    if (!file) return file;
    return std::make_unique<faulty_file>(std::move(file).value(), owner_, std::move(key));
  }
  result<platform::fileinfo> status(const std::string& relative) override { return real_->status(relative); }
  result<> set_modification_time(const std::string& relative, platform::file_time time) override {
    return real_->set_modification_time(relative, time);
  }
  result<> set_permissions(const std::string& relative, std::uint32_t permissions) override {
    return real_->set_permissions(relative, permissions);
  }
  platform::fileinfo info() override { return real_->info(); }

 private:
  std::unique_ptr<platform::run_directory> real_;
  faulty_files& owner_;
  std::string path_;
};

// A directory opened through the layer: what is looked up in it meets the rules of its path.
class faulty_directory : public platform::directory {
 public:
  faulty_directory(std::unique_ptr<platform::directory> real, faulty_files& owner, std::string key)
      : real_(std::move(real)), owner_(owner), key_(std::move(key)) {}

  platform::fileinfo info() override { return real_->info(); }
  result<> list(std::vector<platform::dir_entry>& entries, bool& complete) override {
    faulty_files::rules* r = owner_.rules_for(key_);
    // With listing_fails set the real directory is not read at all; listing_rules() then turns the
    // failure into an empty, incomplete listing.
    result<> started = r != nullptr && r->listing_fails ? result<>(io_error) : real_->list(entries, complete);
    return owner_.listing_rules(key_, started, entries, complete);
  }
  result<platform::fileinfo> status(const std::string& name, bool follow_links) override {
    if (auto fault = refused(name)) return *fault;
    return real_->status(name, follow_links);
  }
  result<std::unique_ptr<platform::directory>> enter(const std::string& name) override {
    if (auto fault = refused(name)) return *fault;
    // A separate step from refused(): with open_fails alone, status() of the same name still
    // succeeds while entering it fails.
    if (open_refused(name)) return io_error;
    // The child is wrapped under its own joined key, so rules keep applying at any depth below.
    return wrap(real_->enter(name), name);
  }
  result<std::unique_ptr<platform::raw_file>> open_file(const std::string& name) override {
    if (auto fault = refused(name)) return *fault;
    if (open_refused(name)) return io_error;
    auto file = real_->open_file(name);
    if (!file) return file;
    return std::make_unique<faulty_file>(std::move(file).value(), owner_, faulty_files::joined(key_, name));
  }
  result<std::unique_ptr<platform::directory>> make_directory(const std::string& name, std::uint32_t permissions,
                                                              bool& made) override {
    // Cleared before the rules are checked, so a refused call cannot leave an old true in the
    // caller's variable.
    made = false;
    if (auto fault = refused(name)) return *fault;
    // An open_fails rule on name is not consulted here; only the look-up faults can refuse the
    // call.
    return wrap(real_->make_directory(name, permissions, made), name);
  }
  result<std::unique_ptr<platform::raw_file>> create_file(const std::string& name, std::uint32_t permissions,
                                                          const std::optional<platform::fileinfo>& existing) override {
    if (auto fault = refused(name)) return *fault;
    if (open_refused(name)) return io_error;
    auto file = real_->create_file(name, permissions, existing);
    if (!file) return file;
    return std::make_unique<faulty_file>(std::move(file).value(), owner_, faulty_files::joined(key_, name));
  }
  result<> set_modification_time(platform::file_time time) override { return real_->set_modification_time(time); }
  result<> set_permissions(std::uint32_t permissions) override { return real_->set_permissions(permissions); }

 private:
  // The failure a look-up of name meets, if its rules make one.
  std::optional<failure> refused(const std::string& name) {
    return owner_.lookup_fault(faulty_files::joined(key_, name));
  }
  bool open_refused(const std::string& name) {
    faulty_files::rules* r = owner_.rules_for(faulty_files::joined(key_, name));
    return r != nullptr && r->open_fails;
  }
  result<std::unique_ptr<platform::directory>> wrap(result<std::unique_ptr<platform::directory>> real,
                                                    const std::string& name) {
    if (!real) return real;
    return std::make_unique<faulty_directory>(std::move(real).value(), owner_, faulty_files::joined(key_, name));
  }

  std::unique_ptr<platform::directory> real_;
  faulty_files& owner_;
  std::string key_;
};

}  // namespace

std::string faulty_files::joined(const std::string& directory, const std::string& name) {
  // The root already ends in a slash: without this case "/" and "a" would give "//a", which
  // matches no normalised key.
  return directory == "/" ? directory + name : directory + "/" + name;
}

// Gives the failure that looking key up meets, or nothing. status_fails counts for key alone,
// no_enter for each directory above it: "/a/b/c" is tested for status_fails itself, then "/a/b",
// "/a" and "/" for no_enter. A no_enter directory can therefore still be looked up itself.
std::optional<failure> faulty_files::lookup_fault(const std::string& key) {
  if (rules* r = rules_for(key); r != nullptr && r->status_fails) return io_error;
  // The condition cut > 0 keeps cut - 1 from wrapping round, and also stops the loop before the
  // root, whose name would come out empty.
  for (std::size_t cut = key.rfind('/'); cut != std::string::npos && cut > 0; cut = key.rfind('/', cut - 1)) {
    if (rules* r = rules_for(key.substr(0, cut)); r != nullptr && r->no_enter) return failure(reason::access);
  }
  // The root is handled apart, and the size test keeps its own no_enter from refusing the root
  // itself.
  if (key.size() > 1 && key.front() == '/') {
    if (rules* r = rules_for("/"); r != nullptr && r->no_enter) return failure(reason::access);
  }
  return std::nullopt;
}

result<> faulty_files::listing_rules(const std::string& key, const result<>& started,
                                     std::vector<platform::dir_entry>& entries, bool& complete) {
  rules* r = rules_for(key);
  if (!started) {
    // A failed listing hands over nothing, even if the real layer had filled in some entries
    // before failing.
    entries.clear();
    complete = false;
    return started;
  }
  // Strictly greater, so a directory with exactly that many entries stays complete. With a break
  // at 2 and 5 entries, the first 2 remain, complete becomes false, and the call still succeeds.
  if (r != nullptr && r->listing_break && entries.size() > *r->listing_break) {
    entries.resize(*r->listing_break);
    complete = false;
  }
  if (r != nullptr && r->untyped) {
    for (auto& entry : entries) entry.kind = platform::file_kind::unknown;
  }
  return {};
}

std::string faulty_files::normalised(const std::string& path) {
  // Works on the text only, so links are not resolved: a rule applies to the path as spelled, not
  // to other paths leading to the same file. The trailing slash that lexically_normal() keeps is
  // dropped next, except for the root.
  std::string text = std::filesystem::path(path).lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// Expects a key that is already normalised and creates nothing for an unknown one. The pointer
// leads to the stored rules, so changes through it last.
faulty_files::rules* faulty_files::rules_for(const std::string& key) {
  auto found = rules_.find(key);
  return found == rules_.end() ? nullptr : &found->second;
}

void faulty_files::fail_reads(const std::string& path, platform::offset from, platform::offset to) {
  // Ranges add up over several calls, whereas the hook, the limits and the listing break replace
  // the value set before.
  rules_of(path).bad_ranges.emplace_back(from, to);
}

void faulty_files::on_read(const std::string& path, std::function<void(platform::offset)> hook) {
  rules_of(path).on_read = std::move(hook);
}

void faulty_files::limit_reads(const std::string& path, std::int64_t bytes) { rules_of(path).read_limit = bytes; }

void faulty_files::fail_writes_after(const std::string& path, std::int64_t bytes) {
  // Starts a fresh allowance from this moment, whatever was written earlier; with 0 the next write
  // of any bytes fails with no_space.
  rules_of(path).writes_left = bytes;
}

// Files already open on the path are not affected, since the rule is looked at only while opening.
void faulty_files::fail_opens(const std::string& path) { rules_of(path).open_fails = true; }

void faulty_files::fail_listing(const std::string& path) { rules_of(path).listing_fails = true; }

void faulty_files::break_listing(const std::string& path, std::size_t count) { rules_of(path).listing_break = count; }

void faulty_files::refuse_copies(const std::string& path) { rules_of(path).copies_refused = true; }

faulty_files::tally faulty_files::tally_of(const std::string& path) const {
  auto found = tallies_.find(normalised(path));
  return found == tallies_.end() ? tally{} : found->second;
}

// Opening or entering the path fails as well, because those go through lookup_fault() first. Paths
// below it are not refused by this rule.
void faulty_files::fail_status(const std::string& path) { rules_of(path).status_fails = true; }

void faulty_files::untyped_listing(const std::string& path) { rules_of(path).untyped = true; }

void faulty_files::no_enter(const std::string& path) { rules_of(path).no_enter = true; }

result<platform::fileinfo> faulty_files::status(const std::string& path, bool follow_links) {
  // The normalised key serves only to find rules; the real layer gets the path as the caller wrote
  // it.
  if (auto fault = lookup_fault(normalised(path))) return *fault;
  return real_.status(path, follow_links);
}

result<> faulty_files::change_directory(const std::string& path) {
  std::string key = normalised(path);
  std::optional<failure> fault = lookup_fault(key);
  if (!fault) {
    // lookup_fault() tests no_enter only on the directories above, so the target's own rule needs
    // this check: its status can be read, but it cannot become the current directory.
    if (rules* r = rules_for(key); r != nullptr && r->no_enter) fault = failure(reason::access);
  }
  if (fault) return *fault;
  return real_.change_directory(path);
}

result<std::unique_ptr<platform::directory>> faulty_files::open_directory(const std::string& path) {
  std::string key = normalised(path);
  std::optional<failure> fault = lookup_fault(key);
  if (!fault) {
    // no_enter on the directory itself is not tested, so it opens and lists; look-ups of names in
    // it are then refused by the wrapper.
    if (rules* r = rules_for(key); r != nullptr && r->open_fails) fault = io_error;
  }
  if (fault) return *fault;
  auto real = real_.open_directory(path);
  if (!real) return real;
  return std::make_unique<faulty_directory>(std::move(real).value(), *this, std::move(key));
}

result<std::unique_ptr<platform::raw_file>> faulty_files::open(const std::string& path, platform::openmode mode) {
  std::string key = normalised(path);
  if (auto fault = lookup_fault(key)) return *fault;
  if (rules* r = rules_for(key); r != nullptr && r->open_fails) return io_error;
  auto file = real_.open(path, mode);
  if (!file) return file;
  return std::make_unique<faulty_file>(std::move(file).value(), *this, std::move(key));
}

result<> faulty_files::list_directory(const std::string& path, std::vector<platform::dir_entry>& entries,
                                      bool& complete) {
  std::string key = normalised(path);
  rules* r = rules_for(key);
  result<> started =
      r != nullptr && r->listing_fails ? result<>(io_error) : real_.list_directory(path, entries, complete);
  // The break is applied before the look-ups below, so only entries that were kept are looked up.
  if (result<> listed = listing_rules(key, started, entries, complete); !listed) return listed;
  // As the machine's listing by path does: an entry without a type is looked up for one.
  if (r != nullptr && r->untyped) {
    for (auto& entry : entries) {
      if (entry.name == "." || entry.name == "..") continue;
      // Goes through this layer's own status(), so an entry under fail_status, or in a no_enter
      // directory, keeps the unknown kind and the listing still succeeds. Links are not followed:
      // a link is reported as a link.
      auto info = status(joined(key, entry.name), false);
      if (info) entry.kind = info->kind;
    }
  }
  return {};
}

result<> faulty_files::scan_directory(const std::string& path,
                                      const std::function<bool(const platform::dir_entry&)>& visit, bool& complete) {
  rules* r = rules_for(normalised(path));
  if (r != nullptr && r->listing_fails) {
    complete = false;
    return io_error;
  }
  // Copied before the scan, so a visitor that changes the rules does not move the break of the
  // scan in progress.
  std::optional<std::size_t> limit = r != nullptr ? r->listing_break : std::nullopt;
  std::size_t seen = 0;
  bool broken = false;
  result<> started = real_.scan_directory(
      path,
      [&](const platform::dir_entry& entry) {
        // The break shows only when one more entry arrives: with a limit of 2, the third entry
        // sets broken and stops the scan unseen by the visitor, while a directory of exactly 2 is
        // not marked.
        if (limit && seen >= *limit) {
          broken = true;
          return false;
        }
        ++seen;
        return visit(entry);
      },
      complete);
  if (!started) return started;
  // Set after the real scan so that its own value cannot hide the break. When the visitor itself
  // stopped the scan, the real layer's value stands.
  if (broken) complete = false;
  return {};
}

result<std::unique_ptr<platform::run_directory>> faulty_files::hold_directory(const std::string& path) {
  auto held = real_.hold_directory(path);
  if (!held) return held;
  // No rule is checked on the held directory itself. The path is passed on as given and normalised
  // at each open.
  return std::make_unique<faulty_run_directory>(std::move(held).value(), *this, path);
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "faultyfiles.h"

#include <algorithm>
#include <filesystem>
#include <vector>

namespace {

using platform::failure;
using platform::reason;
using platform::result;

const failure ioerror(reason::io);

class faultyfile : public platform::rawfile {
 public:
  faultyfile(std::unique_ptr<platform::rawfile> real, faultyfiles& owner, std::string key)
      : real_(std::move(real)), owner_(owner), key_(std::move(key)) {}

  platform::byte_count readat(void* buffer, std::int64_t n, platform::offset at) override {
    faultyfiles::rules* rules = owner_.rulesfor(key_);
    if (rules != nullptr && rules->onread) rules->onread(at);
    if (rules == nullptr || n <= 0) return real_->readat(buffer, n, at);
    if (!readable(*rules, n, at)) return ioerror;
    return real_->readat(buffer, n, at);
  }

  // A copy meets the source's read rules as a read of the same range does, and the destination's
  // write limit as a write does; a write that finds no room copies nothing, as the real layer's.
  platform::byte_count copyto(platform::rawfile& out, std::int64_t n, platform::offset at) override {
    auto* target = dynamic_cast<faultyfile*>(&out);
    platform::rawfile& realout = target != nullptr ? *target->real_ : out;
    if (n <= 0) return real_->copyto(realout, n, at);
    if (faultyfiles::rules* rules = owner_.rulesfor(key_)) {
      if (rules->onread) rules->onread(at);
      if (rules->copiesrefused) return notcopied;
      if (!readable(*rules, n, at)) return ioerror;
    }
    faultyfiles::rules* outrules = target != nullptr ? owner_.rulesfor(target->key_) : nullptr;
    std::optional<std::int64_t>* left = outrules != nullptr && outrules->writesleft ? &outrules->writesleft : nullptr;
    if (left != nullptr) {
      if (**left <= 0) return notcopied;
      n = std::min(n, **left);
    }
    platform::byte_count copied = real_->copyto(realout, n, at);
    if (copied == notcopied && owner_.emulatescopies()) copied = emulatedcopy(realout, n, at);
    if (copied > 0) {
      if (left != nullptr) **left -= copied;
      ++owner_.tallyfor(key_).copies;
    }
    return copied;
  }

  result<> truncate(platform::offset size) override { return real_->truncate(size); }

  platform::byte_count write(const void* buffer, std::int64_t n) override {
    faultyfiles::rules* rules = owner_.rulesfor(key_);
    if (rules == nullptr || !rules->writesleft || n <= 0) return real_->write(buffer, n);
    std::int64_t& left = *rules->writesleft;
    if (left <= 0) return failure(reason::no_space);
    platform::byte_count put = real_->write(buffer, std::min(n, left));
    if (put > 0) left -= put;
    return put;
  }

  // Counted against the same limit as write: a full disk is full at any offset.
  platform::byte_count writeat(const void* buffer, std::int64_t n, platform::offset at) override {
    faultyfiles::rules* rules = owner_.rulesfor(key_);
    if (rules == nullptr || !rules->writesleft || n <= 0) return real_->writeat(buffer, n, at);
    std::int64_t& left = *rules->writesleft;
    if (left <= 0) return failure(reason::no_space);
    platform::byte_count put = real_->writeat(buffer, std::min(n, left), at);
    if (put > 0) left -= put;
    return put;
  }

  platform::fileinfo info() override { return real_->info(); }
  result<> close() override { return real_->close(); }
  result<> resize(platform::offset size) override { return real_->resize(size); }
  result<> sync() override { return real_->sync(); }

 private:
  // Applies the read rules to a read of n bytes at at: false (an io failure, counted) when it starts in
  // a bad range, else n cut to the read limit and to the first bad range after at.
  bool readable(faultyfiles::rules& rules, std::int64_t& n, platform::offset at) {
    if (rules.readlimit > 0) n = std::min(n, rules.readlimit);
    for (const auto& [from, to] : rules.badranges) {
      if (from >= to) continue;
      if (at >= from && at < to) {
        ++owner_.tallyfor(key_).failedreads;
        return false;
      }
      if (at < from && at + n > from) n = from - at;
    }
    return true;
  }

  // The kernel's copy as the wrapped layer's reads and writes make it: what one read obtains is
  // appended; a read error is the copy's, a write that takes nothing means nothing was copied.
  platform::byte_count emulatedcopy(platform::rawfile& out, std::int64_t n, platform::offset at) {
    std::vector<unsigned char> bytes(static_cast<std::size_t>(n));
    platform::byte_count got = real_->readat(bytes.data(), n, at);
    if (got <= 0) return got;
    std::int64_t put = out.write(bytes.data(), got);
    return put > 0 ? put : notcopied;
  }

  std::unique_ptr<platform::rawfile> real_;
  faultyfiles& owner_;
  std::string key_;
};

class faultyrundirectory : public platform::rundirectory {
 public:
  faultyrundirectory(std::unique_ptr<platform::rundirectory> real, faultyfiles& owner, std::string path)
      : real_(std::move(real)), owner_(owner), path_(std::move(path)) {}

  result<std::unique_ptr<platform::rawfile>> openexisting(const std::string& relative,
                                                          const platform::fileidentity& expected,
                                                          platform::offset size) override {
    std::string key = faultyfiles::normalised(path_ + "/" + relative);
    if (faultyfiles::rules* r = owner_.rulesfor(key); r != nullptr && r->openfails) return ioerror;
    auto file = real_->openexisting(relative, expected, size);
    if (!file) return file;
    return std::make_unique<faultyfile>(std::move(file), owner_, std::move(key));
  }
  result<std::unique_ptr<platform::rawfile>> open_existing_for_update(const std::string& relative,
                                                                      const platform::fileidentity& expected,
                                                                      platform::offset size) override {
    std::string key = faultyfiles::normalised(path_ + "/" + relative);
    if (faultyfiles::rules* r = owner_.rulesfor(key); r != nullptr && r->openfails) return ioerror;
    auto file = real_->open_existing_for_update(relative, expected, size);
    if (!file) return file;
    return std::make_unique<faultyfile>(std::move(file), owner_, std::move(key));
  }
  result<platform::fileinfo> status(const std::string& relative) override { return real_->status(relative); }
  result<> setmodificationtime(const std::string& relative, platform::filetime time) override {
    return real_->setmodificationtime(relative, time);
  }
  result<> setpermissions(const std::string& relative, std::uint32_t permissions) override {
    return real_->setpermissions(relative, permissions);
  }
  platform::fileinfo info() override { return real_->info(); }

 private:
  std::unique_ptr<platform::rundirectory> real_;
  faultyfiles& owner_;
  std::string path_;
};

// A directory opened through the layer: what is looked up in it meets the rules of its path.
class faultydirectory : public platform::directory {
 public:
  faultydirectory(std::unique_ptr<platform::directory> real, faultyfiles& owner, std::string key)
      : real_(std::move(real)), owner_(owner), key_(std::move(key)) {}

  platform::fileinfo info() override { return real_->info(); }
  result<> list(std::vector<platform::direntry>& entries, bool& complete) override {
    faultyfiles::rules* r = owner_.rulesfor(key_);
    result<> started = r != nullptr && r->listingfails ? result<>(ioerror) : real_->list(entries, complete);
    return owner_.listingrules(key_, started, entries, complete);
  }
  result<platform::fileinfo> status(const std::string& name, bool followlinks) override {
    if (auto fault = refused(name)) return *fault;
    return real_->status(name, followlinks);
  }
  result<std::unique_ptr<platform::directory>> enter(const std::string& name) override {
    if (auto fault = refused(name)) return *fault;
    if (openrefused(name)) return ioerror;
    return wrap(real_->enter(name), name);
  }
  result<std::unique_ptr<platform::rawfile>> openfile(const std::string& name) override {
    if (auto fault = refused(name)) return *fault;
    if (openrefused(name)) return ioerror;
    auto file = real_->openfile(name);
    if (!file) return file;
    return std::make_unique<faultyfile>(std::move(file), owner_, faultyfiles::joined(key_, name));
  }
  result<std::unique_ptr<platform::directory>> makedirectory(const std::string& name, std::uint32_t permissions,
                                                             bool& made) override {
    made = false;
    if (auto fault = refused(name)) return *fault;
    return wrap(real_->makedirectory(name, permissions, made), name);
  }
  result<std::unique_ptr<platform::rawfile>> createfile(const std::string& name, std::uint32_t permissions,
                                                        const std::optional<platform::fileinfo>& existing) override {
    if (auto fault = refused(name)) return *fault;
    if (openrefused(name)) return ioerror;
    auto file = real_->createfile(name, permissions, existing);
    if (!file) return file;
    return std::make_unique<faultyfile>(std::move(file), owner_, faultyfiles::joined(key_, name));
  }
  result<> setmodificationtime(platform::filetime time) override { return real_->setmodificationtime(time); }
  result<> setpermissions(std::uint32_t permissions) override { return real_->setpermissions(permissions); }

 private:
  // The failure a look-up of name meets, if its rules make one.
  std::optional<failure> refused(const std::string& name) {
    return owner_.lookupfault(faultyfiles::joined(key_, name));
  }
  bool openrefused(const std::string& name) {
    faultyfiles::rules* r = owner_.rulesfor(faultyfiles::joined(key_, name));
    return r != nullptr && r->openfails;
  }
  result<std::unique_ptr<platform::directory>> wrap(result<std::unique_ptr<platform::directory>> real,
                                                    const std::string& name) {
    if (!real) return real;
    return std::make_unique<faultydirectory>(std::move(real), owner_, faultyfiles::joined(key_, name));
  }

  std::unique_ptr<platform::directory> real_;
  faultyfiles& owner_;
  std::string key_;
};

}  // namespace

std::string faultyfiles::joined(const std::string& directory, const std::string& name) {
  return directory == "/" ? directory + name : directory + "/" + name;
}

std::optional<failure> faultyfiles::lookupfault(const std::string& key) {
  if (rules* r = rulesfor(key); r != nullptr && r->statusfails) return ioerror;
  for (std::size_t cut = key.rfind('/'); cut != std::string::npos && cut > 0; cut = key.rfind('/', cut - 1)) {
    if (rules* r = rulesfor(key.substr(0, cut)); r != nullptr && r->noenter) return failure(reason::access);
  }
  if (key.size() > 1 && key.front() == '/') {
    if (rules* r = rulesfor("/"); r != nullptr && r->noenter) return failure(reason::access);
  }
  return std::nullopt;
}

result<> faultyfiles::listingrules(const std::string& key, const result<>& started,
                                   std::vector<platform::direntry>& entries, bool& complete) {
  rules* r = rulesfor(key);
  if (!started) {
    entries.clear();
    complete = false;
    return started;
  }
  if (r != nullptr && r->listingbreak && entries.size() > *r->listingbreak) {
    entries.resize(*r->listingbreak);
    complete = false;
  }
  if (r != nullptr && r->untyped) {
    for (auto& entry : entries) entry.kind = platform::filekind::unknown;
  }
  return {};
}

std::string faultyfiles::normalised(const std::string& path) {
  std::string text = std::filesystem::path(path).lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

faultyfiles::rules* faultyfiles::rulesfor(const std::string& key) {
  auto found = rules_.find(key);
  return found == rules_.end() ? nullptr : &found->second;
}

void faultyfiles::failreads(const std::string& path, platform::offset from, platform::offset to) {
  rulesof(path).badranges.emplace_back(from, to);
}

void faultyfiles::onread(const std::string& path, std::function<void(platform::offset)> hook) {
  rulesof(path).onread = std::move(hook);
}

void faultyfiles::limitreads(const std::string& path, std::int64_t bytes) { rulesof(path).readlimit = bytes; }

void faultyfiles::failwritesafter(const std::string& path, std::int64_t bytes) { rulesof(path).writesleft = bytes; }

void faultyfiles::failopens(const std::string& path) { rulesof(path).openfails = true; }

void faultyfiles::faillisting(const std::string& path) { rulesof(path).listingfails = true; }

void faultyfiles::breaklisting(const std::string& path, std::size_t count) { rulesof(path).listingbreak = count; }

void faultyfiles::refusecopies(const std::string& path) { rulesof(path).copiesrefused = true; }

faultyfiles::tally faultyfiles::tallyof(const std::string& path) const {
  auto found = tallies_.find(normalised(path));
  return found == tallies_.end() ? tally{} : found->second;
}

void faultyfiles::failstatus(const std::string& path) { rulesof(path).statusfails = true; }

void faultyfiles::untypedlisting(const std::string& path) { rulesof(path).untyped = true; }

void faultyfiles::noenter(const std::string& path) { rulesof(path).noenter = true; }

result<platform::fileinfo> faultyfiles::status(const std::string& path, bool followlinks) {
  if (auto fault = lookupfault(normalised(path))) return *fault;
  return real_.status(path, followlinks);
}

result<> faultyfiles::changedirectory(const std::string& path) {
  std::string key = normalised(path);
  std::optional<failure> fault = lookupfault(key);
  if (!fault) {
    if (rules* r = rulesfor(key); r != nullptr && r->noenter) fault = failure(reason::access);
  }
  if (fault) return *fault;
  return real_.changedirectory(path);
}

result<std::unique_ptr<platform::directory>> faultyfiles::opendirectory(const std::string& path) {
  std::string key = normalised(path);
  std::optional<failure> fault = lookupfault(key);
  if (!fault) {
    if (rules* r = rulesfor(key); r != nullptr && r->openfails) fault = ioerror;
  }
  if (fault) return *fault;
  auto real = real_.opendirectory(path);
  if (!real) return real;
  return std::make_unique<faultydirectory>(std::move(real), *this, std::move(key));
}

result<std::unique_ptr<platform::rawfile>> faultyfiles::open(const std::string& path, platform::openmode mode) {
  std::string key = normalised(path);
  if (auto fault = lookupfault(key)) return *fault;
  if (rules* r = rulesfor(key); r != nullptr && r->openfails) return ioerror;
  auto file = real_.open(path, mode);
  if (!file) return file;
  return std::make_unique<faultyfile>(std::move(file), *this, std::move(key));
}

result<> faultyfiles::listdirectory(const std::string& path, std::vector<platform::direntry>& entries, bool& complete) {
  std::string key = normalised(path);
  rules* r = rulesfor(key);
  result<> started = r != nullptr && r->listingfails ? result<>(ioerror) : real_.listdirectory(path, entries, complete);
  if (result<> listed = listingrules(key, started, entries, complete); !listed) return listed;
  // As the machine's listing by path does: an entry without a type is looked up for one.
  if (r != nullptr && r->untyped) {
    for (auto& entry : entries) {
      if (entry.name == "." || entry.name == "..") continue;
      auto info = status(joined(key, entry.name), false);
      if (info) entry.kind = info->kind;
    }
  }
  return {};
}

result<> faultyfiles::scandirectory(const std::string& path,
                                    const std::function<bool(const platform::direntry&)>& visit, bool& complete) {
  rules* r = rulesfor(normalised(path));
  if (r != nullptr && r->listingfails) {
    complete = false;
    return ioerror;
  }
  std::optional<std::size_t> limit = r != nullptr ? r->listingbreak : std::nullopt;
  std::size_t seen = 0;
  bool broken = false;
  result<> started = real_.scandirectory(
      path,
      [&](const platform::direntry& entry) {
        if (limit && seen >= *limit) {
          broken = true;
          return false;
        }
        ++seen;
        return visit(entry);
      },
      complete);
  if (!started) return started;
  if (broken) complete = false;
  return {};
}

result<std::unique_ptr<platform::rundirectory>> faultyfiles::holddirectory(const std::string& path, bool& inuse) {
  auto held = real_.holddirectory(path, inuse);
  if (!held) return held;
  return std::make_unique<faultyrundirectory>(std::move(held), *this, path);
}

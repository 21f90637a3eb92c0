#include "faultyfiles.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

namespace {

class faultyfile : public platform::rawfile {
 public:
  faultyfile(std::unique_ptr<platform::rawfile> real, faultyfiles& owner, std::string key)
      : real_(std::move(real)), owner_(owner), key_(std::move(key)) {}

  std::int64_t readat(void* buffer, std::int64_t n, platform::offset at) override {
    faultyfiles::rules* rules = owner_.rulesfor(key_);
    if (rules == nullptr || n <= 0) return real_->readat(buffer, n, at);
    if (!readable(*rules, n, at)) return -1;
    return real_->readat(buffer, n, at);
  }

  // A copy meets the source's read rules as a read of the same range does, and the destination's
  // write limit as a write does; a write that finds no room copies nothing, as the real layer's.
  std::int64_t copyto(platform::rawfile& out, std::int64_t n, platform::offset at) override {
    auto* target = dynamic_cast<faultyfile*>(&out);
    platform::rawfile& realout = target != nullptr ? *target->real_ : out;
    if (n <= 0) return real_->copyto(realout, n, at);
    if (faultyfiles::rules* rules = owner_.rulesfor(key_)) {
      if (rules->copiesrefused) return notcopied;
      if (!readable(*rules, n, at)) return -1;
    }
    faultyfiles::rules* outrules = target != nullptr ? owner_.rulesfor(target->key_) : nullptr;
    std::optional<std::int64_t>* left = outrules != nullptr && outrules->writesleft ? &outrules->writesleft : nullptr;
    if (left != nullptr) {
      if (**left <= 0) return notcopied;
      n = std::min(n, **left);
    }
    std::int64_t copied = real_->copyto(realout, n, at);
    if (copied == notcopied && owner_.emulatescopies()) copied = emulatedcopy(realout, n, at);
    if (copied > 0) {
      if (left != nullptr) **left -= copied;
      ++owner_.tallyfor(key_).copies;
    }
    return copied;
  }

  bool truncate(platform::offset size) override { return real_->truncate(size); }

  std::int64_t write(const void* buffer, std::int64_t n) override {
    faultyfiles::rules* rules = owner_.rulesfor(key_);
    if (rules == nullptr || !rules->writesleft || n <= 0) return real_->write(buffer, n);
    std::int64_t& left = *rules->writesleft;
    if (left <= 0) {
      errno = ENOSPC;
      return -1;
    }
    std::int64_t put = real_->write(buffer, std::min(n, left));
    if (put > 0) left -= put;
    return put;
  }

  platform::fileinfo info() override { return real_->info(); }
  bool close() override { return real_->close(); }

 private:
  // Applies the read rules to a read of n bytes at at: false (errno EIO, counted) when it starts in
  // a bad range, else n cut to the read limit and to the first bad range after at.
  bool readable(faultyfiles::rules& rules, std::int64_t& n, platform::offset at) {
    if (rules.readlimit > 0) n = std::min(n, rules.readlimit);
    for (const auto& [from, to] : rules.badranges) {
      if (from >= to) continue;
      if (at >= from && at < to) {
        ++owner_.tallyfor(key_).failedreads;
        errno = EIO;
        return false;
      }
      if (at < from && at + n > from) n = from - at;
    }
    return true;
  }

  // The kernel's copy as the wrapped layer's reads and writes make it: what one read obtains is
  // appended; a read error is the copy's, a write that takes nothing means nothing was copied.
  std::int64_t emulatedcopy(platform::rawfile& out, std::int64_t n, platform::offset at) {
    std::vector<unsigned char> bytes(static_cast<std::size_t>(n));
    std::int64_t got = real_->readat(bytes.data(), n, at);
    if (got <= 0) return got;
    std::int64_t put = out.write(bytes.data(), got);
    return put > 0 ? put : notcopied;
  }

  std::unique_ptr<platform::rawfile> real_;
  faultyfiles& owner_;
  std::string key_;
};

}  // namespace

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

std::unique_ptr<platform::rawfile> faultyfiles::open(const std::string& path, platform::openmode mode) {
  std::string key = normalised(path);
  if (rules* r = rulesfor(key); r != nullptr && r->openfails) {
    errno = EIO;
    return nullptr;
  }
  std::unique_ptr<platform::rawfile> file = real_.open(path, mode);
  if (!file) return nullptr;
  return std::make_unique<faultyfile>(std::move(file), *this, std::move(key));
}

bool faultyfiles::listdirectory(const std::string& path, std::vector<platform::direntry>& entries, bool& complete) {
  rules* r = rulesfor(normalised(path));
  if (r != nullptr && r->listingfails) {
    entries.clear();
    complete = false;
    errno = EIO;
    return false;
  }
  if (!real_.listdirectory(path, entries, complete)) return false;
  if (r != nullptr && r->listingbreak && entries.size() > *r->listingbreak) {
    entries.resize(*r->listingbreak);
    complete = false;
  }
  return true;
}

bool faultyfiles::scandirectory(const std::string& path, const std::function<bool(const platform::direntry&)>& visit,
                                bool& complete) {
  rules* r = rulesfor(normalised(path));
  if (r != nullptr && r->listingfails) {
    complete = false;
    errno = EIO;
    return false;
  }
  std::optional<std::size_t> limit = r != nullptr ? r->listingbreak : std::nullopt;
  std::size_t seen = 0;
  bool broken = false;
  bool started = real_.scandirectory(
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
  if (!started) return false;
  if (broken) complete = false;
  return true;
}

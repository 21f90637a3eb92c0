#include "faultyfiles.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace {

class faultyfile : public platform::rawfile {
 public:
  faultyfile(std::unique_ptr<platform::rawfile> real, faultyfiles& owner, std::string key)
      : real_(std::move(real)), owner_(owner), key_(std::move(key)) {}

  std::int64_t readat(void* buffer, std::int64_t n, platform::offset at) override {
    faultyfiles::rules* rules = owner_.rulesfor(key_);
    if (rules == nullptr || n <= 0) return real_->readat(buffer, n, at);
    if (rules->readlimit > 0) n = std::min(n, rules->readlimit);
    for (const auto& [from, to] : rules->badranges) {
      if (from >= to) continue;
      if (at >= from && at < to) {
        errno = EIO;
        return -1;
      }
      if (at < from && at + n > from) n = from - at;
    }
    return real_->readat(buffer, n, at);
  }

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

  // Counted against the same limit as write: a full disk is full at any offset.
  std::int64_t writeat(const void* buffer, std::int64_t n, platform::offset at) override {
    faultyfiles::rules* rules = owner_.rulesfor(key_);
    if (rules == nullptr || !rules->writesleft || n <= 0) return real_->writeat(buffer, n, at);
    std::int64_t& left = *rules->writesleft;
    if (left <= 0) {
      errno = ENOSPC;
      return -1;
    }
    std::int64_t put = real_->writeat(buffer, std::min(n, left), at);
    if (put > 0) left -= put;
    return put;
  }

  platform::fileinfo info() override { return real_->info(); }
  bool close() override { return real_->close(); }
  bool resize(platform::offset size) override { return real_->resize(size); }
  bool sync() override { return real_->sync(); }

 private:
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

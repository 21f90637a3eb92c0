// SPDX-License-Identifier: GPL-3.0-or-later
// What the shell tests share: a temporary configuration, data and home folder per test, running
// a program with an exact argv, reading files back, and a key store that records its calls.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/configfiles.h"
#include "platform/posix/posixplatform.h"
#include "shell/filekeystore.h"
#include "shell/shellplatform.h"
#include "support/tempdir.h"

extern char** environ;

// The machine's configuration folders, which the environment below points
// into a temporary directory.
inline platform::config_files& machine_config() { return platform::posix_config_files(); }
inline shell_platform machine_platform() { return {platform::posix_config_files()}; }

// Sets XDG_CONFIG_HOME, XDG_DATA_HOME and HOME to folders of a fresh temporary directory (the
// first two do not exist yet) and puts the old values back at the end.
class shell_environment {
 public:
  shell_environment() : config(dir.path() + "/config"), data(dir.path() + "/data"), home(dir.sub("home")) {
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "HOME", "NORVESSA_ARGV_FILE"}) {
      const char* value = std::getenv(name);
      saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("HOME", home.c_str(), 1);
  }
  ~shell_environment() {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  shell_environment(const shell_environment&) = delete;
  shell_environment& operator=(const shell_environment&) = delete;

  std::string registry_root() const { return config + "/norvessa/registry/HKEY_CLASSES_ROOT"; }
  std::string marker() const { return config + "/norvessa/registrypath.txt"; }

  temp_dir dir;
  std::string config, data, home;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

struct program_run {
  int status = -1;     // exit status, or -1 when it did not start or did not exit normally
  std::string output;  // standard output and standard error together
};

// Runs argv[0] (searched in PATH when it has no '/') with exactly these arguments and the
// current environment, without a shell, in working_directory (when given), and waits for it.
inline program_run run_program(const std::vector<std::string>& argv, const std::string& output_file,
                               const std::string& working_directory = "") {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (!working_directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, working_directory.c_str());
  pid_t pid = 0;
  program_run run;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
    int status = 0;
    pid_t waited;
    do {
      waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited == pid) run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  run.output = file_bytes(output_file);
  return run;
}

inline bool exists(const std::string& path) {
  struct stat s {};
  return lstat(path.c_str(), &s) == 0;
}

// A regular file itself, not a link to one.
inline bool isregularfile(const std::string& path) {
  struct stat s {};
  return lstat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

inline unsigned file_mode(const std::string& path) {
  struct stat s {};
  return lstat(path.c_str(), &s) == 0 ? static_cast<unsigned>(s.st_mode & 07777) : 0;
}

// The arguments that the argv recorder wrote, split at its NUL bytes.
inline std::vector<std::string> split_record(const std::string& record) {
  std::vector<std::string> args;
  std::string current;
  for (char c : record) {
    if (c == '\0') {
      args.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  return args;
}

// Waits until a program started in the background has written its argv record. A launcher
// returns before the program it starts has run; the wait ends long before the limit.
inline std::optional<std::vector<std::string>> await_record(const std::string& path) {
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < limit) {
    if (auto record = read_file(path)) return split_record(*record);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

// A key store over a real one that records every call, in order.
class recording_keystore : public keystore {
 public:
  explicit recording_keystore(keystore& inner) : inner_(inner) {}
  std::optional<hkey> create_key(std::string_view path) override {
    calls.push_back("create " + std::string(path));
    return inner_.create_key(path);
  }
  bool set_default_value(const hkey& key, std::string_view value) override {
    calls.push_back("set " + key.path + " = " + std::string(value));
    return inner_.set_default_value(key, value);
  }
  void close_key(hkey& key) override {
    calls.push_back("close " + key.path);
    inner_.close_key(key);
  }
  bool delete_key(std::string_view path) override {
    calls.push_back("delete " + std::string(path));
    return inner_.delete_key(path);
  }
  std::vector<std::string> calls;

 private:
  keystore& inner_;
};

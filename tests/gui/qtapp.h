// SPDX-License-Identifier: GPL-3.0-or-later
// The QApplication of the GUI tests and a fixture that gives each test its own configuration.
//
// gtest_main owns main(), so the application object is made on first use and lives until every
// test has run. Without QT_QPA_PLATFORM set, the tests use the offscreen platform.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QApplication>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "support/tempdir.h"

// Owns the application object and destroys it when the test program's run ends, while main()
// still runs: destroyed among the static destructors at exit, it crashes in Qt's clean-up.
class qt_app_environment : public ::testing::Environment {
 public:
  static QApplication*& app() {
    static QApplication* made = nullptr;
    return made;
  }
  void TearDown() override {
    delete app();
    app() = nullptr;
  }
};

inline ::testing::Environment* const qt_app_environment_added =
    ::testing::AddGlobalTestEnvironment(new qt_app_environment);

inline void ensure_qt_app() {
  if (QApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "norvessa";
  static char* argv[] = {name, nullptr};
  qt_app_environment::app() = new QApplication(argc, argv);
}

// Each test in a fresh temporary directory that also holds its XDG configuration, data, cache
// and runtime directories (Qt's own dialogs write their state there), restored afterwards.
class qt_gui_test : public ::testing::Test {
 protected:
  qt_gui_test() {
    for (const char* name :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
      const char* value = std::getenv(name);
      saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    setenv("XDG_CONFIG_HOME", dir.sub("config").c_str(), 1);
    setenv("XDG_DATA_HOME", dir.sub("data").c_str(), 1);
    setenv("XDG_STATE_HOME", dir.sub("state").c_str(), 1);
    setenv("XDG_CACHE_HOME", dir.sub("cache").c_str(), 1);
    std::string runtime = dir.sub("runtime");
    chmod(runtime.c_str(), 0700);  // Qt refuses a runtime directory that others may enter
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ensure_qt_app();
  }
  ~qt_gui_test() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

  temp_dir dir;

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// Other programs started in a language, as a desktop or a terminal starts
// them: LANG names the locale and no other locale variable is set. A locale the
// system lacks (a fresh machine has only C) is generated for the tests.
#pragma once

#include "child_process.h"

#include <map>
#include <optional>
#include <string>

namespace testsupport {

using Environment = std::map<std::string, std::optional<std::string>>;

// What to change in a program's environment so that it runs in 'locale'
// ("zh_TW.UTF-8", "C", ...). When the system lacks that locale, it is built
// once with localedef into a folder of the build's, and LOCPATH names that
// folder: no root needed, nothing of the system changed.
Environment languageEnvironment(const std::string& locale);

// Runs a program to its end in 'locale', with the setup's own environment
// changes on top.
ChildOutcome runInLanguage(const std::string& locale, ChildProcess::Setup setup, std::chrono::milliseconds limit = 20s);

} // namespace testsupport

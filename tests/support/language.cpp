#include "language.h"

#include <clocale>
#include <filesystem>
#include <locale.h>
#include <stdexcept>
#include <unistd.h>

#ifndef FILEHAND_LOCALE_FOLDER
#error "FILEHAND_LOCALE_FOLDER names the build's folder for generated locales"
#endif

namespace testsupport {
namespace {

namespace fs = std::filesystem;

bool systemHas(const std::string& locale)
{
    locale_t found = ::newlocale(LC_ALL_MASK, locale.c_str(), locale_t(nullptr));
    if (!found)
        return false;
    ::freelocale(found);
    return true;
}

// "zh_TW.UTF-8" from the locales package's sources: zh_TW in the UTF-8 character
// set. Built beside its final place and then renamed into it, so that tests
// running at once never see half a locale.
void generate(const std::string& locale, const fs::path& folder)
{
    const auto dot = locale.find('.');
    if (dot == std::string::npos)
        throw std::runtime_error("no character set in the locale name " + locale);
    fs::create_directories(folder);
    const fs::path building = folder / (".building-" + locale + "-" + std::to_string(::getpid()));
    fs::remove_all(building);
    const ChildOutcome made =
        runChild({{"localedef", "-i", locale.substr(0, dot), "-f", locale.substr(dot + 1), building.string()}}, 120s);
    // localedef exits with 1 for warnings about the locale's sources, and still writes it.
    if (!made.ended || made.exitCode > 1 || !fs::exists(building / "LC_CTYPE")) {
        fs::remove_all(building);
        throw std::runtime_error("localedef could not make " + locale +
                                 " (is the locales package installed?): " + made.err);
    }
    std::error_code ignored;
    fs::rename(building, folder / locale, ignored);
    fs::remove_all(building); // another test's was renamed first
}

} // namespace

Environment languageEnvironment(const std::string& locale)
{
    Environment environment{{"LANG", locale}};
    for (const char* other : {"LC_ALL", "LC_MESSAGES", "LC_CTYPE", "LC_NUMERIC", "LC_TIME", "LC_COLLATE", "LC_MONETARY",
                              "LANGUAGE", "LOCPATH"})
        environment[other] = std::nullopt;
    if (locale == "C" || locale == "POSIX" || systemHas(locale))
        return environment;
    const fs::path folder = FILEHAND_LOCALE_FOLDER;
    if (!fs::exists(folder / locale / "LC_CTYPE"))
        generate(locale, folder);
    environment["LOCPATH"] = folder.string();
    return environment;
}

ChildOutcome runInLanguage(const std::string& locale, ChildProcess::Setup setup, std::chrono::milliseconds limit)
{
    Environment environment = languageEnvironment(locale);
    for (auto& [name, value] : setup.environment)
        environment[name] = value;
    setup.environment = std::move(environment);
    return runChild(std::move(setup), limit);
}

} // namespace testsupport

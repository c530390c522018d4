#pragma once
// Puts a locale with a decimal comma in force for the whole process, so a
// test can show that numbers in files ignore the process locale. Takes an
// installed German locale, or builds one from the locales package's sources
// into the test's working folder. False only if neither can be had, which
// the caller reports as a failure (the locales package is a build
// dependency).

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace testsupport {

inline bool UseCommaLocale() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8"})
        if (std::setlocale(LC_ALL, name))
            return true;
    namespace fs = std::filesystem;
    const fs::path dir = fs::current_path() / "locales";
    std::error_code ec;
    fs::create_directories(dir, ec);
    const std::string command = "localedef -i de_DE -f UTF-8 \"" + (dir / "de_DE.UTF-8").string() + "\" >/dev/null 2>&1";
    if (!fs::exists("/usr/share/i18n/locales/de_DE") || std::system(command.c_str()) != 0)
        return false;
    ::setenv("LOCPATH", dir.c_str(), 1);
    return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

}  // namespace testsupport

#pragma once
// Runs a disabled test of this executable in a child process: a fresh
// process (its own working folder, libraries that read their settings once)
// with extra environment entries. The child is registered with no CTest
// entry of its own: only its parent runs it.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

// Runs DISABLED_<name> of suite with the entries ("NAME=value") added to or
// replacing this process's environment; the child's exit code, -1 when it
// could not run or did not exit.
inline int RunChildTest(const std::string& suite, const std::string& name,
                        const std::vector<std::string>& environment) {
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string filter = "--gtest_filter=" + suite + ".DISABLED_" + name;
    std::vector<std::string> env = environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string key = entry.substr(0, entry.find('=') + 1);
        const bool replaced = std::any_of(environment.begin(), environment.end(),
                                          [&](const std::string& x) { return x.rfind(key, 0) == 0; });
        if (!replaced) env.push_back(entry);
    }
    std::vector<char*> argv = {const_cast<char*>(exe.c_str()), const_cast<char*>(filter.c_str()),
                               const_cast<char*>("--gtest_also_run_disabled_tests"), nullptr};
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testsupport

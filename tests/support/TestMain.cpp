// Test main: every test process runs in a fresh working folder of its own, so
// the log files and other working-folder files of parallel test processes
// never truncate or read one another's.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "engine_test_XXXXXX").string();
    const char* dir = ::mkdtemp(pattern.data());
    if (!dir || ::chdir(dir) != 0) {
        std::fprintf(stderr, "cannot make a working folder for the test\n");
        return 2;
    }
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    std::error_code ec;
    fs::current_path(fs::temp_directory_path(), ec);
    fs::remove_all(dir, ec);
    return rc;
}

// Writes the sample meshes of the asset tree. Build and run from the
// repository root:
//   c++ -std=c++20 -O1 -Itests tools/mesh/make_samples.cpp -o /tmp/make_samples
//   /tmp/make_samples data/Assets/Models
// The mesh tests check that the committed files match what this writes.

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/MeshWriter.cpp"

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : "data/Assets/Models";
    for (const auto& [name, bytes] : meshw::MakeSampleMeshes()) {
        const std::string path = folder + "/" + name;
        const std::string temp = path + ".tmp";
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
        FILE* f = std::fopen(temp.c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
            std::fprintf(stderr, "cannot write %s\n", temp.c_str());
            return 1;
        }
        if (std::rename(temp.c_str(), path.c_str()) != 0) {
            std::fprintf(stderr, "cannot rename %s\n", temp.c_str());
            return 1;
        }
        std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
    }
    return 0;
}

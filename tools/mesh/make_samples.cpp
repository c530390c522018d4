// Writes the sample meshes of the asset tree. Built with the rest
// (make_sample_meshes); run from the repository root:
//   build/default/tools/make_sample_meshes data/Assets/Models
// The mesh tests check that the committed files match what this writes.

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/MeshWriter.h"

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

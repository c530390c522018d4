#pragma once
// A level's files as they lie on disk, to compare before and after a save
// or a load: its description, its editor file and every file of its folder.

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace testsupport {

// File contents by path below the levels folder ("Fenwick.xml",
// "Fenwick/Terrain/roads.xml").
using LevelFileMap = std::map<std::string, std::string>;

inline std::string FileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline LevelFileMap ReadLevelFiles(const std::filesystem::path& world, const std::string& level) {
    namespace fs = std::filesystem;
    LevelFileMap files;
    for (const std::string& name : {level + ".xml", level + ".editor.xml"})
        files[name] = FileBytes(world / name);
    for (const auto& e : fs::recursive_directory_iterator(world / level))
        if (e.is_regular_file())
            files[fs::relative(e.path(), world).generic_string()] = FileBytes(e.path());
    return files;
}

// The names of the files that differ, each after a space; new ones marked.
inline std::string ChangedLevelFiles(const LevelFileMap& a, const LevelFileMap& b) {
    std::string out;
    for (const auto& [name, bytes] : a)
        if (!b.count(name) || b.at(name) != bytes)
            out += " " + name;
    for (const auto& [name, bytes] : b)
        if (!a.count(name))
            out += " " + name + " (new)";
    return out;
}

}  // namespace testsupport

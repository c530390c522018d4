#pragma once
// A level's files as they lie on disk, to compare before and after a save
// or a load: its description, its editor file and every file of its folder.

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

namespace testsupport {

// A particle sources file of one source, as the editor writes it; the
// sample level's has none.
inline const std::string kOneParticleSource =
    "<PARTICLE_SOURCES>\n\t<PSS tpl=\"smoke\" x=\"350.000000\" y=\"310.000000\" h=\"2.000000\" dx=\"0.000000\" "
    "dy=\"0.000000\" dz=\"1.000000\" />\n</PARTICLE_SOURCES>\n";

// The little-endian numbers of the level's binary files, as bytes to
// splice into a file and read back out of one.
inline std::string Int32(int32_t v) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[size_t(i)] = char(uint32_t(v) >> (8 * i) & 0xff);
    return out;
}

inline int32_t Int32At(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | uint8_t(bytes[at + size_t(i)]);
    return int32_t(v);
}

inline std::string Float64(double v) {
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    std::string out(8, '\0');
    for (int i = 0; i < 8; ++i)
        out[size_t(i)] = char(bits >> (8 * i) & 0xff);
    return out;
}

// A text as the binary files keep it: its count of UTF-16 units, then the
// units.
inline std::string CountedText(std::u16string_view text) {
    std::string out = Int32(int32_t(text.size()));
    for (char16_t c : text)
        out += std::string{char(c & 0xff), char(c >> 8)};
    return out;
}

// The first occurrence of from in text made to; "!no ..." when there is
// none, which no reader takes.
inline std::string ReplacedFirst(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at == std::string::npos)
        return "!no " + from;
    return text.replace(at, from.size(), to);
}

// File contents by path below the levels folder ("Fenwick.xml",
// "Fenwick/Terrain/roads.xml").
using LevelFileMap = std::map<std::string, std::string>;

inline std::string FileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Writes a whole file (its folders made), replacing what was there.
inline void WriteFileBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

// Every file below a folder, hidden leftovers of saves included, by its
// path relative to the folder.
inline LevelFileMap ReadFolderFiles(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    LevelFileMap files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            files[fs::relative(e.path(), folder).generic_string()] = FileBytes(e.path());
    return files;
}

// A copy of a level under another name: its folder, its editor file and its
// description, which names the new folder. The copy's folder.
inline std::filesystem::path CopyLevel(const std::filesystem::path& world, const std::string& from,
                                       const std::string& to) {
    std::string description = FileBytes(world / (from + ".xml"));
    const std::string folder = from + "\\";
    if (const size_t at = description.find(folder); at != std::string::npos)
        description.replace(at, folder.size(), to + "\\");
    WriteFileBytes(world / (to + ".xml"), description);
    WriteFileBytes(world / (to + ".editor.xml"), FileBytes(world / (from + ".editor.xml")));
    std::filesystem::copy(world / from, world / to, std::filesystem::copy_options::recursive);
    return world / to;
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

// The names of the files of a that differ in b or are missing there, each
// after a space; the files only b holds marked new. Empty when equal.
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

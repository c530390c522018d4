/*
 * Maps folder numbers to path prefixes. The table is filled on construction: slot 0 takes the root
 * from the first line of resource.ini or a default, and the other slots take fixed texts. After
 * that, GetFolder and MakePath only look up and join.
 */
#include "Engine/core/FolderTable.h"

#include <vector>

#include "Engine/core/File.h"
#include "Engine/core/PathResolver.h"

namespace {

constexpr const char16_t* kDefaultRoot = u"..\\Assets\\";

}  // namespace

CFolderTable& CFolderTable::Instance() {
    // Built on the first call, so the current folder at that moment decides which resource.ini is
    // read.
    static CFolderTable table(CurrentFolder());
    return table;
}

CFolderTable::CFolderTable(const std::string& workFolder) {
    ReadRoot(mFolders[0], workFolder);
    static constexpr struct {
        int id;
        const char16_t* folder;
    } kFolders[] = {
        {1, u"Fonts\\"},           {2, u"Models\\"},           {3, u"Models\\Buildings\\"},
        {4, u"Models\\soldiers\\"}, {5, u"Terrain\\"},          {6, u"Terrain\\HMAPs\\"},
        {7, u"Terrain\\Materials\\"}, {8, u"Terrain\\Textures\\"}, {10, u"Textures\\"},
        {11, u"GUI\\"},            {12, u"GUI\\Textures\\"},    {13, u"GUI\\Fonts\\"},
        {14, u"Shaders11\\"},      {15, u"Shaders20\\"},        {16, u"Temp\\"},
        {17, u"Temp\\Stamp\\"},    {18, u"Sounds\\"},           {19, u"Scripts\\"},
        {20, u"Scripts\\Actions\\"}, {21, u"World\\"},          {22, u"Anima\\"},
        {23, u"Clips\\"},          {24, u"Localizable\\"},      {25, u"Shaders11\\E\\"},
        {26, u"Shaders20\\E\\"},
    };
    // The list has no entry for 9, so its slot keeps its constructed value. A new number must also
    // fit the range check in GetFolder.
    for (const auto& f : kFolders) mFolders[f.id] = f.folder;
}

const WString& CFolderTable::GetFolder(int id) const {
    // Numbers outside 1..26 fall back to the root.
    if (id < 1 || id > 26) return mFolders[0];
    return mFolders[id];
}

// The root is not put in front: 13 with "a.fnt" gives "GUI\Fonts\a.fnt".
WString CFolderTable::MakePath(int id, const WString& fileName) const { return GetFolder(id) + fileName; }

void CFolderTable::ReadRoot(WString& out, const std::string& workFolder) {
    // Set first, so that each early return below leaves the default in place.
    out = kDefaultRoot;
    const std::string folder = workFolder.empty() ? CurrentFolder() : workFolder;
    DiskFile file;
    if (!file.Open(String(JoinNativePath(folder, "resource.ini").c_str()), kFileRead | kFileShareRead)) return;
    const uint32_t size = file.GetSize();
    if (size == 0) return;
    std::vector<char> bytes(size_t(size) + 1, '\0');
    const uint32_t got = file.Read(bytes.data(), size);
    // Ends the text at the bytes actually read, which may be fewer than size.
    bytes[got] = '\0';
    std::string line(bytes.data(), got);
    const size_t cut = line.find_first_of("\r\n");
    if (cut != std::string::npos) line.resize(cut);
    // A NUL ends the text as it would in the system's conversion.
    line = line.c_str();
    out = AnsiToWide(line.c_str());
}

WString GetProfilePath(const WString& profileName) { return u"Profiles\\" + profileName + u"\\"; }

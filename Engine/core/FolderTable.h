#pragma once
// The numbered folders of the asset tree, and its root folder as named by
// the first line of "resource.ini" in the working folder.

#include <string>

#include "Engine/core/String.h"

class CFolderTable {
public:
    static constexpr int kCount = 28;

    // The process-wide table; the first call reads the root from the
    // working folder.
    static CFolderTable& Instance();

    // A table whose root is read from "resource.ini" in workFolder.
    explicit CFolderTable(const std::string& workFolder);

    // The folder of an id (ending in '\'); the root for 0 and any id
    // outside 1 to 26. Folder 9 is empty: its files lie at a source's root.
    const WString& GetFolder(int id) const;
    // GetFolder(id) followed by the file name, joined as they are.
    WString MakePath(int id, const WString& fileName) const;

    // The root named by "resource.ini" in workFolder (the working folder
    // when empty), read anew: the first line, converted from the ANSI code
    // page and taken unchanged; "..\Assets\" when the file is missing or
    // empty.
    static void ReadRoot(WString& out, const std::string& workFolder = std::string());

private:
    WString mFolders[kCount];
};

// The folder of a player profile: "Profiles\<name>\", relative to the
// working folder (not a store path).
WString GetProfilePath(const WString& profileName);

#pragma once
// Localised texts by text id, read from SpreadsheetML workbooks in the
// "Localizable" folder: the base set once at start-up and one extra set that
// a level names. Lookups try the extra set, then the base set, and answer
// the id itself when neither holds it.

#include <cstdint>
#include <map>
#include <mutex>

#include "Engine/core/File.h"
#include "Engine/core/String.h"

class CTxtSet {
public:
    using TextMap = std::map<WString, WString>;

    CTxtSet();
    ~CTxtSet();
    CTxtSet(const CTxtSet&) = delete;
    CTxtSet& operator=(const CTxtSet&) = delete;

    // The one text set, or null before the start-up created it.
    static CTxtSet* Instance();

    bool LoadBase();
    bool LoadExtra(const WString& fileName);
    // The same from open files (path names the file in log lines).
    bool LoadBaseFrom(AFile& file, const WString& path);
    bool LoadExtraFrom(AFile& file, const WString& path);
    // Reads a workbook (a store path) into target; false with a log line on a bad file.
    bool ReadSheet(const WString& path, TextMap& target);
    // The same from an open file; path names it in log lines.
    bool ReadSheetFrom(AFile& file, const WString& path, TextMap& target);

    WString GetText(const WString& id) const;
    // The two texts that mission scripts compose ("##1##" and "##2##").
    void SetTempText(int slot, const WString& text);

private:
    bool readWorkbook(class ConfigKey& key, bool loaded, const WString& path, TextMap& target);

    TextMap mBaseTexts;
    TextMap mExtraTexts;
    WString mTempText1;
    WString mTempText2;
    // Levels load on a worker thread while the editor thread asks for texts.
    mutable std::mutex mLock;
};

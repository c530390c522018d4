#include "Engine/core/TxtSet.h"

#include <atomic>
#include <memory>

#include "Engine/core/Config.h"
#include "Engine/core/FolderTable.h"
#include "Engine/core/Logger.h"

namespace {

std::atomic<CTxtSet*> sInstance{nullptr};

constexpr int kLocalizableFolder = 24;

WString LocalizablePath(const WString& fileName) {
    return CFolderTable::Instance().MakePath(kLocalizableFolder, fileName);
}

void ReportBad(const WString& path, const char16_t* format, int line) {
    CLogger::Instance().Report(kLogCrash, "TxtSet", line, String(Format(format, path.c_str())));
}

WString ReplaceAll(const WString& text, std::u16string_view what, std::u16string_view with) {
    WString out;
    size_t from = 0;
    for (size_t at; (at = text.find(what.data(), from, what.size())) != WString::npos; from = at + what.size()) {
        out.append(text, from, at - from);
        out.append(with);
    }
    out.append(text, from, WString::npos);
    return out;
}

// The text of a cell: the text of its first child (the data element).
const WString* CellText(const ConfigNode& cell) {
    return cell.children.empty() ? nullptr : &cell.children.front().data.str();
}

}  // namespace

CTxtSet::CTxtSet() { sInstance.store(this); }

CTxtSet::~CTxtSet() {
    CTxtSet* self = this;
    sInstance.compare_exchange_strong(self, nullptr);
}

CTxtSet* CTxtSet::Instance() { return sInstance.load(); }

bool CTxtSet::LoadBase() {
    TextMap texts;
    const bool ok = ReadSheet(LocalizablePath(u"BaseTxtSet.xml"), texts);
    std::lock_guard<std::mutex> lock(mLock);
    mBaseTexts = std::move(texts);
    return ok;
}

bool CTxtSet::LoadExtra(const WString& fileName) {
    TextMap texts;
    const bool ok = ReadSheet(LocalizablePath(fileName), texts);
    std::lock_guard<std::mutex> lock(mLock);
    mExtraTexts = std::move(texts);
    return ok;
}

bool CTxtSet::LoadBaseFrom(AFile& file, const WString& path) {
    TextMap texts;
    const bool ok = ReadSheetFrom(file, path, texts);
    std::lock_guard<std::mutex> lock(mLock);
    mBaseTexts = std::move(texts);
    return ok;
}

bool CTxtSet::LoadExtraFrom(AFile& file, const WString& path) {
    TextMap texts;
    const bool ok = ReadSheetFrom(file, path, texts);
    std::lock_guard<std::mutex> lock(mLock);
    mExtraTexts = std::move(texts);
    return ok;
}

bool CTxtSet::ReadSheet(const WString& path, TextMap& target) {
    ConfigKey key(String(u"Workbook"));
    const bool loaded = key.load(String(path));
    return readWorkbook(key, loaded, path, target);
}

bool CTxtSet::ReadSheetFrom(AFile& file, const WString& path, TextMap& target) {
    ConfigKey key(String(u"Workbook"));
    const bool loaded = key.loadFrom(file);
    return readWorkbook(key, loaded, path, target);
}

bool CTxtSet::readWorkbook(ConfigKey& key, bool loaded, const WString& path, TextMap& target) {
    {
        std::lock_guard<std::mutex> lock(mLock);
        mTempText1.clear();
        mTempText2.clear();
    }
    target.clear();
    if (!loaded) {
        ReportBad(path, u"%s - Invalid file format or file not found\n", __LINE__);
        return false;
    }
    if (!key.select(String(u"Workbook"))) {
        ReportBad(path, u"%s - Invalid file format\n", __LINE__);
        return false;
    }
    const String worksheetName(u"Worksheet");
    const ConfigNode* table = nullptr;
    for (const ConfigNode& sheet : key.root.children) {
        if (sheet.name == worksheetName && !sheet.children.empty()) {
            table = &sheet.children.front();
            break;
        }
    }
    if (!table) {
        ReportBad(path, u"%s - Invalid file format: no worksheet with a table\n", __LINE__);
        return false;
    }
    const String rowName(u"Row");
    const String indexName(u"ss:Index");
    for (const ConfigNode& row : table->children) {
        if (row.name != rowName) continue;
        if (row.children.empty()) {
            ReportBad(path, u"%s - Invalid file format: empty row\n", __LINE__);
            return false;
        }
        const ConfigNode& idCell = row.children[0];
        const WString* id = CellText(idCell);
        if (!id) continue;
        // A first cell at column 2: the id column of this row is empty.
        if (idCell.getAttributeInt(indexName, 0) == 2) continue;
        WString text;
        if (row.children.size() > 1) {
            if (const WString* t = CellText(row.children[1])) text = *t;
        }
        target[*id] = ReplaceAll(text, u"&#10;", u"\n");
    }
    return true;
}

WString CTxtSet::GetText(const WString& id) const {
    std::lock_guard<std::mutex> lock(mLock);
    if (id == u"##1##") return mTempText1;
    if (id == u"##2##") return mTempText2;
    auto it = mExtraTexts.find(id);
    if (it != mExtraTexts.end()) return it->second;
    it = mBaseTexts.find(id);
    if (it != mBaseTexts.end()) return it->second;
    return id;
}

void CTxtSet::SetTempText(int slot, const WString& text) {
    std::lock_guard<std::mutex> lock(mLock);
    if (slot == 1) mTempText1 = text;
    else if (slot == 2) mTempText2 = text;
}

/*
 * Reads workbooks of localised texts into two maps from id to text and answers lookups from them
 * under one mutex. A workbook's bytes pass through LoadWorkbook into a ConfigKey tree, from which
 * readWorkbook takes the first two cells of a row as id and text. The load methods parse into a
 * local map without holding mLock and lock only to move the result in, so lookups are not held up
 * by parsing. The object constructed last is the one Instance returns.
 */
#include "Engine/core/TxtSet.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "Engine/core/Config.h"
#include "Engine/core/FolderTable.h"
#include "Engine/core/Logger.h"
#include "Engine/core/Store.h"
#include "Engine/core/Xml.h"

namespace {

std::atomic<CTxtSet*> sInstance{nullptr};

constexpr int kLocalizableFolder = 24;

WString LocalizablePath(const WString& fileName) {
    return CFolderTable::Instance().MakePath(kLocalizableFolder, fileName);
}

// The format must hold one %s, which takes the path; line is the caller's __LINE__, so the log
// tells which check refused the workbook.
void ReportBad(const WString& path, const char16_t* format, int line) {
    CLogger::Instance().Report(kLogCrash, "TxtSet", line, String(Format(format, path.c_str())));
}

WString ReplaceAll(const WString& text, std::u16string_view what, std::u16string_view with) {
    WString out;
    size_t from = 0;
    // The search goes on after each match in the source text, so inserted text is never searched
    // again. what must not be empty: an empty match would leave from where it is and the loop
    // would not end.
    for (size_t at; (at = text.find(what.data(), from, what.size())) != WString::npos; from = at + what.size()) {
        out.append(text, from, at - from);
        out.append(with);
    }
    out.append(text, from, WString::npos);
    return out;
}

// Whether the bytes may hold "&#", as UTF-8 or as UTF-16LE.
bool MayHoldCharacterReference(const uint8_t* p, size_t size) {
    // The condition is written as i + 1 < size so that a size of 0 does not wrap and null data of
    // that size is never read. A false hit costs only the rewriting, not a wrong text.
    for (size_t i = 0; i + 1 < size; ++i) {
        if (p[i] != '&') continue;
        if (p[i + 1] == '#') return true;
        if (i + 3 < size && p[i + 1] == 0 && p[i + 2] == '#' && p[i + 3] == 0) return true;
    }
    return false;
}

// The document text with every "&#" outside CDATA sections written as
// "&amp;#", so that the XML layer, which decodes character references, hands
// the tables the references as written.
WString KeepCharacterReferences(const WString& text) {
    static constexpr std::u16string_view kCdataOpen = u"<![CDATA[", kCdataClose = u"]]>";
    WString out;
    out.reserve(text.size() + text.size() / 16);
    size_t i = 0;
    while (i < text.size()) {
        // CDATA sections are copied whole, since references inside them are not decoded and an
        // added "amp;" would stay in the text. A section without its end runs to the end of the
        // document.
        if (text.compare(i, kCdataOpen.size(), kCdataOpen) == 0) {
            const size_t close = text.find(kCdataClose, i + kCdataOpen.size());
            const size_t end = close == WString::npos ? text.size() : close + kCdataClose.size();
            out.append(text, i, end - i);
            i = end;
        } else if (text[i] == u'&' && i + 1 < text.size() && text[i + 1] == u'#') {
            // Only the '&' is replaced and passed; the '#' is copied by the next round. "&#10;"
            // becomes "&amp;#10;", which decodes back to "&#10;".
            out.append(u"&amp;");
            ++i;
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

// Loads a workbook's bytes into key, keeping its character references as
// written: a table turns only "&#10;" in a text into a line break itself.
bool LoadWorkbook(ConfigKey& key, const uint8_t* data, size_t size, const String& name) {
    // Binary keys go through untouched, as rewriting them as text would destroy them. Workbooks
    // without any reference also skip the decoding and the copy.
    const bool binaryKey = size >= 4 && std::memcmp(data, "CFGB", 4) == 0;
    if (binaryKey || !MayHoldCharacterReference(data, size)) return key.loadFromBytes(data, size, name);
    if (!data) return false;
    const WString text = KeepCharacterReferences(XmlDocument::decodeBytes(data, size));
    // Back to bytes as UTF-16LE, with a byte-order mark unless the text keeps its own.
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() * 2 + 2);
    if (text.empty() || text[0] != u'\uFEFF') bytes.insert(bytes.end(), {0xFF, 0xFE});
    for (char16_t c : text) {
        bytes.push_back(uint8_t(c & 0xFF));
        bytes.push_back(uint8_t(c >> 8));
    }
    return key.loadFromBytes(bytes.data(), bytes.size(), name);
}

// The text of a cell: the text of its first child (the data element).
const WString* CellText(const ConfigNode& cell) {
    return cell.children.empty() ? nullptr : &cell.children.front().data.str();
}

}  // namespace

CTxtSet::CTxtSet() { sInstance.store(this); }

CTxtSet::~CTxtSet() {
    CTxtSet* self = this;
    // Clears the pointer only if it still names this object, so destroying an older set does not
    // unregister a newer one.
    sInstance.compare_exchange_strong(self, nullptr);
}

CTxtSet* CTxtSet::Instance() { return sInstance.load(); }

bool CTxtSet::LoadBase() {
    TextMap texts;
    const bool ok = ReadSheet(LocalizablePath(u"BaseTxtSet.xml"), texts);
    // Locked only after ReadSheet has returned: readWorkbook takes mLock itself, and a std::mutex
    // must not be locked twice by one thread.
    std::lock_guard<std::mutex> lock(mLock);
    // Replaced even when ok is false: the map then holds just the rows read before the failure,
    // and the former texts are gone.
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
    MemFile mem;
    const bool loaded =
        !path.empty() && ReadAssetFile(String(path), mem) && LoadWorkbook(key, mem.GetData(), mem.GetSize(), String(path));
    return readWorkbook(key, loaded, path, target);
}

bool CTxtSet::ReadSheetFrom(AFile& file, const WString& path, TextMap& target) {
    ConfigKey key(String(u"Workbook"));
    bool loaded = false;
    // An open MemFile is parsed from its own memory; other files are first read whole into a local
    // one.
    if (auto* given = dynamic_cast<MemFile*>(&file); given && given->IsOpen()) {
        loaded = LoadWorkbook(key, given->GetData(), given->GetSize(), file.GetName());
    } else {
        MemFile mem;
        loaded = file.IsOpen() && ReadIntoMemory(file, mem) && LoadWorkbook(key, mem.GetData(), mem.GetSize(), file.GetName());
    }
    return readWorkbook(key, loaded, path, target);
}

bool CTxtSet::readWorkbook(ConfigKey& key, bool loaded, const WString& path, TextMap& target) {
    {
        std::lock_guard<std::mutex> lock(mLock);
        // Every load, even a failed one, empties the two composed texts.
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
        // The first worksheet with children decides, and its first child is taken as the table
        // whatever its name; later worksheets are not read.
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
            // An empty row ends the reading with false, but the rows before it stay in target.
            ReportBad(path, u"%s - Invalid file format: empty row\n", __LINE__);
            return false;
        }
        const ConfigNode& idCell = row.children[0];
        const WString* id = CellText(idCell);
        if (!id) continue;
        // A first cell at column 2: the id column of this row is empty.
        if (idCell.getAttributeInt(indexName, 0) == 2) continue;
        WString text;
        // A row with an id but no second cell is stored with an empty text, so GetText answers
        // that empty text and not the id.
        if (row.children.size() > 1) {
            if (const WString* t = CellText(row.children[1])) text = *t;
        }
        // A repeated id takes the text of its last row.
        target[*id] = ReplaceAll(text, u"&#10;", u"\n");
    }
    return true;
}

WString CTxtSet::GetText(const WString& id) const {
    std::lock_guard<std::mutex> lock(mLock);
    // The two slots come before the maps, so a workbook row with such an id never shows. An empty
    // slot gives an empty text. Results are copies, as a load may replace the maps once the lock
    // is released.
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
    // Slots other than 1 and 2 are ignored.
    if (slot == 1) mTempText1 = text;
    else if (slot == 2) mTempText2 = text;
}

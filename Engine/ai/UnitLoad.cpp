// The AI world's level files: areas.xml (read and written), the binary
// areas file and the covers file (read), and the hooks through which the
// world's frame, console and level export reach the areas and covers.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "ailib/AreasFile.h"
#include "ailib/CoversFile.h"
#include "ailib/DoorCoverPoint.h"
#include "Engine/ai/UnitSet.h"
#include "Engine/core/Assert.h"
#include "Engine/core/ByteOrder.h"
#include "Engine/core/Config.h"
#include "Engine/core/File.h"
#include "Engine/core/FolderTable.h"
#include "Engine/core/Logger.h"
#include "Engine/core/Progress.h"
#include "Engine/core/Store.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/scene/LevelDescription.h"
#include "Engine/scene/UnitServices.h"
#include "Engine/scene/LevelFileNames.h"

namespace {

// Indexes into CFolderTable. LevelTerrainFile hands the first to MakePath as the base and puts the
// name behind the second after the level's own folder.
constexpr int kFolderWorld = 21;
constexpr int kFolderTerrain = 5;
// The total both area readers announce. The binary reader steps after each finished list, while
// the XML reader reports only once, at its end.
constexpr int32_t kAreaSteps = 5;
// Size of one record behind the covers file's 4-byte count, so a file of 3 covers needs at least 4
// + 3 * 16 = 52 bytes.
constexpr size_t kCoverRecordBytes = 16;

// "World\" + the level's folder + "Terrain\" + file, as a store path.
String LevelTerrainFile(const char16_t* file) {
    const CFolderTable& folders = CFolderTable::Instance();
    return String(folders.MakePath(kFolderWorld, CurrentLevelFolder().path + folders.GetFolder(kFolderTerrain) + file));
}

// A macro, so that every reader keeps its own assertion switch.
#define REPORT_BINARY(message, function)                                        \
    do {                                                                        \
        ENGINE_ASSERT_IN(false, message, function);                             \
        CLogger::Instance().Write(String(WString(message) + u"\n"), kLogMain); \
    } while (0)

// Attribute text: the ANSI (UTF-8) form with the five XML specials and the
// control characters escaped, so any shell name reads back as it was.
void AppendEscaped(std::string& out, const WString& text) {
    for (const char c : WideToUtf8(text)) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative
            // there and be taken for control characters. They go out unchanged instead, while a
            // tab becomes a numeric reference to 9.
            if (uint8_t(c) < 0x20) {
                char code[8];
                std::snprintf(code, sizeof code, "&#%d;", int(c));
                out += code;
            } else {
                out += c;
            }
        }
    }
}

void AppendPoints(std::string& out, const CPolygon& polygon) {
    // "%3.6f" of a finite double takes at most 317 characters.
    char line[768];
    for (const Point2d& p : polygon.GetPoints()) {
        // Two numbers of 317 characters and the 21 of fixed text make 655, which fits the buffer.
        // A coordinate of 12.5 is written as 12.500000.
        const int n = std::snprintf(line, sizeof line, "\t\t\t<PNT x=\"%3.6f\" y=\"%3.6f\" />\n", p.x, p.y);
        // snprintf returns the length it wanted, not the length it stored, so the minimum keeps
        // append inside the buffer. A negative result, an encoding error, adds nothing.
        if (n > 0) out.append(line, std::min(size_t(n), sizeof line - 1));
    }
}

// Any other value gives an empty word, so the side attribute is still written, but empty.
const char* SideWord(int32_t side) {
    switch (side) {
    case 0: return "allies";
    case 1: return "axis";
    case 2: return "neutral";
    default: return "";
    }
}

// Appends borrowed pointers: the owners stay in the source list, so the result is good only until
// that list drops an area. It serves the AI world's lists and the editor's zones alike.
template <class Area>
void Gather(const std::vector<std::unique_ptr<Area>>& areas, std::vector<const CPolygon*>& out) {
    out.reserve(areas.size());
    for (const auto& area : areas) out.push_back(area.get());
}

}  // namespace

// Picks the tree by the area's kind. With a kind not named here, or a null from Built, the area
// goes into no tree and lives only in its list.
void CUnitSet::fileArea(CAreaPolygon& area) {
    CQuadTree* tree = nullptr;
    switch (area.GetKind()) {
    case kAreaSoldierBounding: tree = Built(mSoldierAreaTree); break;
    case kAreaVehicleBounding: tree = Built(mVehicleAreaTree); break;
    case kAreaOpaque: tree = Built(mOpaqueAreaTree); break;
    case kAreaMineField: tree = Built(mMineFieldTree); break;
    default: break;
    }
    if (tree) area.Insert(tree);
}

// ---- areas.xml

bool CUnitSet::loadAreasXml(const String& path) {
    // Cleared before the file is opened, so a file that cannot be read leaves no areas of the
    // level before.
    clearAreas();
    MemFile file;
    if (!ReadAssetFile(path, file)) {
        CLogger::Instance().Writef(kLogAI, u"areas.xml \"%s\" cannot be read: no areas\n", path.c_str());
        return false;
    }
    return readAreasXml(file.GetData(), size_t(file.GetSize()), path.str());
}

bool CUnitSet::readAreasXml(const uint8_t* data, size_t size, const WString& file) {
    // Cleared here too, since this can be called with bytes directly and must not add to areas
    // already loaded.
    clearAreas();
    ConfigKey key{String(u"AREAS")};
    // A binary key carries its own root's name.
    if (!key.loadFromBytes(data, size, String(u"areas.xml")) || !(key.root.name == String(u"AREAS"))) {
        // The joined error text is a temporary that lives until the end of this whole statement,
        // so its c_str() stays good during Writef. Moving it into a pointer variable first would
        // leave that pointer dangling.
        CLogger::Instance().Writef(kLogAI, u"areas.xml \"%s\" does not load as AREAS%s: no areas\n", file.c_str(),
                                   key.error.empty() ? u"" : (u" (" + key.error + u")").c_str());
        return false;
    }
    ProgressBegin(ProgressText(u"TSID_PROGRESS_AREAS"), kAreaSteps);
    // Ties each section's path to the kind that selects its tree and to the list that owns its
    // areas. Hiding polygons and mine fields, which areasXmlText writes as well, are not read
    // here.
    const struct {
        const char16_t* path;
        int32_t kind;
        std::vector<std::unique_ptr<CAreaPolygon>>* list;
    } kSections[] = {{u"AREAS/BOUNDING_VEHICLE_POLYGONS", kAreaVehicleBounding, &mVehicleAreas},
                     {u"AREAS/BOUNDING_SOLDIER_POLYGONS", kAreaSoldierBounding, &mSoldierAreas},
                     {u"AREAS/OPAQUE_POLYGONS", kAreaOpaque, &mOpaqueAreas}};
    const String kX(u"x"), kY(u"y");
    for (const auto& section : kSections) {
        // A section the file does not have is no error: its list just stays empty.
        if (!key.select(String(section.path))) continue;
        // Elements of any name: the file's own words are POLY and PNT.
        for (const ConfigNode& polygon : key.currentKey().children) {
            auto area = std::make_unique<CAreaPolygon>(section.kind, false);
            int32_t skipped = 0;
            for (const ConfigNode& point : polygon.children) {
                // Coordinates pass through float on their way to the double point, so only about
                // seven significant digits survive, fewer than the six decimals in the text may
                // show.
                float x = 0.0f, y = 0.0f;
                // A bad point is left out and its neighbours become joined directly. A polygon of
                // four points with one bad keeps three and stays; one of three with one bad keeps
                // two and is dropped below.
                if (!readCoordinate(point, kX, x) || !readCoordinate(point, kY, y)) {
                    ++skipped;
                    continue;
                }
                area->AddPoint(Point2d{double(x), double(y)});
            }
            if (skipped)
                CLogger::Instance().Writef(
                    kLogAI, u"areas.xml \"%s\": %d points of a polygon are not at a place (x or y is not a number); "
                            u"skipped\n",
                    file.c_str(), skipped);
            if (area->GetCount() <= 2) continue;
            // Filing before the move is fine: moving the unique_ptr into the list does not move
            // the area itself, so its address stays the same.
            fileArea(*area);
            section.list->push_back(std::move(area));
        }
    }
    ProgressStep(kAreaSteps);
    return true;
}

// Builds the whole file in memory. The lists must come in the order of kSections: vehicle,
// soldier, opaque, hiding. The areaList hook numbers soldier 0 and vehicle 1, so its numbers
// cannot be used as indexes here.
std::string CUnitSet::areasXmlText(const std::vector<const CPolygon*> (&lists)[4],
                                   const std::vector<const CMineField*>& fields) {
    static constexpr const char* kSections[4] = {"BOUNDING_VEHICLE_POLYGONS", "BOUNDING_SOLDIER_POLYGONS",
                                                 "OPAQUE_POLYGONS", "HIDING_POLYGONS"};
    std::string out = "<AREAS>\n";
    for (int k = 0; k < 4; ++k) {
        out += std::string("\t<") + kSections[k] + ">\n";
        for (const CPolygon* polygon : lists[k]) {
            // The same limit as in readAreasXml: fewer than three corners enclose nothing. The
            // section's own tags are written even when no polygon is left in it.
            if (!polygon || polygon->GetCount() <= 2) continue;
            out += "\t\t<POLY>\n";
            AppendPoints(out, *polygon);
            out += "\t\t</POLY>\n";
        }
        out += std::string("\t</") + kSections[k] + ">\n";
    }
    out += "\t<TANK_MINEFIELDS>\n";
    for (const CMineField* field : fields) {
        if (!field || field->GetCount() <= 2) continue;
        out += "\t\t<MINEFIELD shell=\"";
        AppendEscaped(out, field->mShell.mName);
        out += "\" num=\"" + std::to_string(field->mCounter) + "\" side=\"" + SideWord(field->mSide) + "\">\n";
        AppendPoints(out, *field);
        out += "\t\t</MINEFIELD>\n";
    }
    out += "\t</TANK_MINEFIELDS>\n</AREAS>";
    return out;
}

// Writes the AI world's own lists. With nameIsPath the name is a complete path for
// WriteFileReplacing; otherwise it is a file in the level's terrain folder, areas.xml if empty,
// written through WriteAssetFile.
bool CUnitSet::saveAreasXml(const String& name, bool nameIsPath) {
    std::vector<const CPolygon*> lists[4];
    Gather(mVehicleAreas, lists[0]);
    Gather(mSoldierAreas, lists[1]);
    Gather(mOpaqueAreas, lists[2]);
    Gather(mHidingAreas, lists[3]);
    std::vector<const CMineField*> fields;
    for (const auto& field : mMineFields) fields.push_back(field.get());
    const std::string text = areasXmlText(lists, fields);
    bool written = false;
    String path;
    if (nameIsPath) {
        path = name;
        written = WriteFileReplacing(path, text.data(), text.size());
    } else {
        path = LevelTerrainFile(name.IsEmpty() ? u"areas.xml" : name.c_str());
        written = WriteAssetFile(path, text.data(), text.size());
    }
    if (!written)
        LOG_ERROR(kLogAI, String(Format(u"[CUnitSet::saveAreasXml] \"%s\" not written\n", path.c_str())));
    return written;
}

// ---- the road net

namespace {

void LogBadRoads(const String& path, const WString& why) {
    CLogger::Instance().Write(String(Format(u"Invalid graph .xml file \"%s\": %s\n", path.c_str(), why.c_str())),
                              kLogAI);
}

}  // namespace

// Empties the graph first, so a failed load leaves no roads of the level before. replaceRoadsXml
// called by itself keeps the old graph on failure.
bool CUnitSet::loadRoadsXml(const String& path) {
    mRoadGraph.Clear();
    return replaceRoadsXml(path);
}

bool CUnitSet::replaceRoadsXml(const String& path) {
    MemFile file;
    if (!ReadAssetFile(path, file)) {
        LogBadRoads(path, u"cannot be read");
        return false;
    }
    // Read aside: a refused file leaves the graph as it was.
    CRoadGraph read;
    WString why;
    if (!read.ReadRoadsXmlBytes(file.GetData(), size_t(file.GetSize()), &why)) {
        LogBadRoads(path, why);
        return false;
    }
    mRoadGraph = std::move(read);
    return true;
}

// Reads straight into the live graph, without the aside copy replaceRoadsXml uses. Bytes come
// without a path, so the log line names the level's roads file.
bool CUnitSet::readRoadsXml(const uint8_t* data, size_t size) {
    WString why;
    if (mRoadGraph.ReadRoadsXmlBytes(data, size, &why)) return true;
    LogBadRoads(String(LevelFileText(LevelFile::kRoads)), why);
    return false;
}

// An empty name means the level's own roads file. The text is built completely before the file is
// touched.
bool CUnitSet::saveRoadsXml(const String& name) {
    const std::string text = mRoadGraph.RoadsXmlText();
    const String path = LevelTerrainFile(name.IsEmpty() ? LevelFileLeaf(LevelFile::kRoads) : name.c_str());
    const bool written = WriteAssetFile(path, text.data(), text.size());
    if (!written)
        LOG_ERROR(kLogAI, String(Format(u"[CUnitSet::saveRoadsXml] \"%s\" not written\n", path.c_str())));
    return written;
}

// ---- the binary areas file

bool CUnitSet::loadAreasBinary(const WString& /*name*/) {
    clearAreas();
    // The level's own file whatever the caller names.
    MemFile file;
    // A file that cannot be read returns false without a log line; only damage found by
    // readAreasBinary is reported.
    if (!ReadAssetFile(LevelTerrainFile(LevelFileLeaf(LevelFile::kAreas)), file)) return false;
    return readAreasBinary(file.GetData(), size_t(file.GetSize()));
}

bool CUnitSet::readAreasBinary(const uint8_t* data, size_t size) {
    clearAreas();
    ProgressBegin(ProgressText(u"TSID_PROGRESS_AREAS"), kAreaSteps);
    CAreasFileReader in(data, size);
    // Corners beyond the level's reach are damage, as they are to the
    // editor's load (a level started from disk was not judged by it).
    if (Rect2d ground; levelGround(ground))
        if (LevelReach reach; LevelReach::OfGround(ground, reach)) in.SetReach(reach);
    int32_t counts[CAreasFileReader::kCounts] = {};
    bool ok = in.ReadCounts(counts);
    // Made after ReadCounts because it copies the counts. The order of the rows is the order in
    // which polygons are taken from the reader, so swapping two rows would give areas the wrong
    // kind.
    const struct {
        int32_t count, kind;
        std::vector<std::unique_ptr<CAreaPolygon>>* list;
    } kLists[] = {{counts[CAreasFileReader::kVehicle], kAreaVehicleBounding, &mVehicleAreas},
                  {counts[CAreasFileReader::kSoldier], kAreaSoldierBounding, &mSoldierAreas},
                  {counts[CAreasFileReader::kOpaque], kAreaOpaque, &mOpaqueAreas}};
    int32_t step = 0;
    for (const auto& list : kLists) {
        if (!ok) break;
        // ReadCounts checked the counts against the bytes.
        list.list->reserve(size_t(list.count));
        for (int32_t i = 0; ok && i < list.count; ++i) {
            auto area = std::make_unique<CAreaPolygon>(list.kind, false);
            ok = in.ReadPoints(*area);
            if (!ok) break;
            // Runs once all corners are in and before fileArea hands the area to a tree.
            area->Rebuild();
            fileArea(*area);
            list.list->push_back(std::move(area));
        }
        if (ok) ProgressStep(++step);
    }
    // The mine-field records after the polygons are the editor's.
    if (!ok) {
        REPORT_BINARY(u"Failed to read binary file \"Areas\".", "CUnitSet::loadAreasBinary");
        if (!in.Why().empty()) CLogger::Instance().Write(String(u"Areas " + in.Why() + u"\n"), kLogMain);
        // Areas read before the damage are already listed and filed. Clearing them means a failed
        // read leaves none, not half a level.
        clearAreas();
        return false;
    }
    ProgressStep(4);
    return true;
}

// ---- the covers file

bool CUnitSet::hasLevelTerrainFile(const char16_t* file) {
    // Only tests whether the file opens: the temporary unique_ptr frees it again at the end of the
    // statement.
    return std::unique_ptr<AFile>(OpenAssetFile(LevelTerrainFile(file))) != nullptr;
}

bool CUnitSet::loadCoversBinary(const WString& /*name*/) {
    clearCovers();
    // The level's own file whatever the caller names.
    MemFile file;
    if (!ReadAssetFile(LevelTerrainFile(LevelFileLeaf(LevelFile::kCovers)), file)) return false;
    return readCoversBinary(file.GetData(), size_t(file.GetSize()));
}

bool CUnitSet::readCoversBinary(const uint8_t* data, size_t size) {
    clearCovers();
    // The count is checked against the records present before anything is
    // made of it.
    if (!data || size < 4 || int64_t(int32_t(LoadLE32(data))) > int64_t((size - 4) / kCoverRecordBytes)) {
        // A file of 100 bytes has room for (100 - 4) / 16 = 6 whole records, so a count of 7 ends
        // here, before any block is allocated.
        REPORT_BINARY(u"Failed to read binary file \"Covers\".", "CUnitSet::loadCoversBinary");
        return false;
    }
    int32_t step = 1;
    CoversReadObserver observer;
    observer.counted = [&step](int32_t count) {
        ProgressBegin(ProgressText(u"TSID_PROGRESS_COVERS"), count);
        // Limits the progress calls for large files: 250 covers give a step of 2, 1000 a step of
        // 10. For fewer than 100 the division gives 0, and the raise to 1 keeps the remainder in
        // read from dividing by zero.
        step = std::max(count / 100, 1);
    };
    observer.read = [&step](int32_t record) {
        if (record % step == 0) ProgressStep(record);
    };
    // The level's covers live in one block: one allocation for them all
    // instead of one each, and one to free.
    const size_t room = CoverRecordRoom(data, size);
    // The slots start empty and each cover is constructed in place. They never move afterwards,
    // which the pointers in mCovers depend on.
    auto block = std::make_unique<std::optional<CCoverPoint>[]>(room);
    size_t made = 0;
    const bool whole = ReadCoverRecords(
        data, size,
        [&](const Point2d& point, float value, int32_t state) {
            // Records beyond the block's room are dropped instead of being written past its end.
            if (made < room) block[made++].emplace(point, value, state);
        },
        observer);
    // The block is still local here, so a partial read frees it on return and the cover list stays
    // empty as cleared.
    if (!whole) {
        REPORT_BINARY(u"Failed to read binary file \"Covers\".", "CUnitSet::loadCoversBinary");
        return false;
    }
    mCoverBlock = std::move(block);
    // This is the number of slots, not of covers made: slots from made onwards are empty optionals
    // and must not be dereferenced.
    mCoverBlockSize = room;
    mCovers.reserve(made);
    CQuadTree* tree = Built(mCoverTree);
    for (size_t i = 0; i < made; ++i) {
        CCoverPoint& cover = *mCoverBlock[i];
        // The index is the cover's place in mCovers. addDoorCovers continues the numbering, so
        // after 10 covers from the file the first door cover gets 10.
        cover.mIndex = int32_t(mCovers.size());
        if (tree) cover.Insert(tree);
        mCovers.push_back(&cover);
    }
    return true;
}

// ---- hooks

void CUnitSet::connectAreaHooks() {
    // The hooks below capture this set, so disconnectAreaHooks must run before the set is
    // destroyed.
    AIWorldHooks& ai = AIWorld();
    ai.areaList = [this](int32_t list, std::vector<const CPolygon*>& out) {
        // These numbers belong to the hook's callers. An unknown one leaves the output as it was.
        switch (list) {
        case 0: Gather(mSoldierAreas, out); break;
        case 1: Gather(mVehicleAreas, out); break;
        case 2: Gather(mOpaqueAreas, out); break;
        case 3: Gather(mHidingAreas, out); break;
        default: break;
        }
    };
    ai.mineFields = [this](std::vector<const CMineField*>& out) {
        for (const auto& field : mMineFields) out.push_back(field.get());
    };
    ai.covers = [this](std::vector<const CCoverPoint*>& out) { out.insert(out.end(), mCovers.begin(), mCovers.end()); };
    ai.loadAreasBinary = [this](const WString& name) { loadAreasBinary(name); };
    ai.initAI = [this](const AIStartPaths& p, double startTime, int32_t player) {
        return initAI(p.soldierSet.str(), p.triggers.str(), p.strategicPoints.str(), p.bonusPoints.str(),
                      p.areas.str(), p.covers.str(), p.roads.str(), startTime, uint32_t(player));
    };
    ai.initEditorLevel = [this](const AIStartPaths& p) {
        return initEditorLevel(p.soldierSet.str(), p.triggers.str(), p.strategicPoints.str(), p.bonusPoints.str(),
                               p.areas.str(), p.covers.str(), p.roads.str());
    };
    ai.clear = [this] {
        clear();
        mSelectedId = -1;
    };
    ai.loadAreasXml = [this](const String& path) { loadAreasXml(path); };
    // The level export writes the zones as the editor holds them (what the
    // designer sees, saved or not): the AI world's lists hold only what the
    // last level start or zones.reload read. Without an editor level, the
    // AI world's own lists.
    ai.saveAreasXml = [this](const String& diskPath) {
        CEditorManager* editor = GetEditorManager();
        if (!editor || !editor->IsLevelLoaded()) return saveAreasXml(diskPath, true);
        std::vector<const CPolygon*> lists[4];
        Gather(editor->VehicleZones(), lists[0]);
        Gather(editor->SoldierZones(), lists[1]);
        Gather(editor->OpaqueZones(), lists[2]);
        // Hiding polygons come from the AI world even with an editor level loaded; the other three
        // lists and the mine fields come from the editor.
        Gather(mHidingAreas, lists[3]);
        std::vector<const CMineField*> fields;
        for (const auto& field : editor->MineFields()) fields.push_back(field.get());
        const std::string text = areasXmlText(lists, fields);
        if (WriteFileReplacing(diskPath, text.data(), text.size())) return true;
        LOG_ERROR(kLogAI, String(Format(u"[CUnitSet::saveAreasXml] \"%s\" not written\n", diskPath.c_str())));
        return false;
    };
    // Counts door covers along with those from the file, since both are in mCovers.
    UnitServices().coverCount = [this] { return int32_t(mCovers.size()); };
    // A building frees its door covers: the list and the drawn bin forget
    // them (the tree does so itself), and the covers after it take their new
    // places as index, which a saved soldier's cover is found by.
    DoorCovers().released = [this](CDoorCoverPoint* cover) {
        std::erase(mCoversShown, static_cast<CCoverPoint*>(cover));
        const auto it = std::find(mCovers.begin(), mCovers.end(), static_cast<CCoverPoint*>(cover));
        // A cover that was not in the list leaves the indexes untouched.
        if (it == mCovers.end()) return;
        // Only covers behind the gap move: when index 2 of five goes, the old 3 and 4 become 2 and
        // 3, while 0 and 1 keep theirs.
        for (auto next = mCovers.erase(it); next != mCovers.end(); ++next)
            (*next)->mIndex = int32_t(next - mCovers.begin());
    };
}

// Resets each hook connectAreaHooks sets. A hook added there needs its line here, or it would go
// on calling into a set that may be gone.
void CUnitSet::disconnectAreaHooks() {
    AIWorldHooks& ai = AIWorld();
    ai.areaList = nullptr;
    ai.mineFields = nullptr;
    ai.covers = nullptr;
    ai.loadAreasBinary = nullptr;
    ai.initAI = nullptr;
    ai.initEditorLevel = nullptr;
    ai.clear = nullptr;
    ai.loadAreasXml = nullptr;
    ai.saveAreasXml = nullptr;
    UnitServices().coverCount = nullptr;
    DoorCovers().released = nullptr;
}

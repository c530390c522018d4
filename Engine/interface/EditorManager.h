#pragma once
// The level back end: the one object that holds the level being edited
// beside what the world, the terrain, decal and sound managers and the unit
// set keep themselves. It owns the four sub-editors, the placed static
// objects, trees, units and squads, the two selections, the object groups,
// the style chain, the zone data and the ground point under the cursor, and
// it reads and writes every file of a level.
//
// One instance, made by the start-up (step 16) and reached through
// GetEditorManager(). Frames and gestures call it on the editor's thread,
// level tasks on the engine's worker threads; the engine keeps them apart
// (one task at a time, no level gestures while a task runs).

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Engine/core/Signals.h"
#include "Engine/core/String.h"
#include "Engine/interface/Engine.h"
#include "Engine/interface/LevelDescriptionFile.h"
#include "Engine/interface/SubEditors.h"
#include "Engine/math/Plane.h"
#include "Engine/math/QuadTree.h"
#include "Engine/math/Vector.h"
#include "Engine/scene/LevelFileNames.h"
#include "Engine/objects/EditSelection.h"
#include "Engine/objects/ObjectFactory.h"

class ConfigNode;
class CLevelSaveTransaction;

class CAreaPolygon;
struct PlacedUnitElement;
class CMineField;
struct LevelReach;

// Words of the objects and units files.
inline constexpr uint32_t kObjectsMagicNew = 0x40B0CFC7u;
inline constexpr uint32_t kStateTag = 0x4C6EE17Eu;
inline constexpr uint32_t kObjectsTagNew = 0xAE1EA6EFu;
inline constexpr uint32_t kTagSUST = 0x54535553u;  // "SUST"
inline constexpr uint32_t kTagOBJS = 0x534A424Fu;  // "OBJS"
inline constexpr uint32_t kTagUNTS = 0x53544E55u;  // "UNTS"

// The objects file of a new level: 128 bytes new format, 140 old.
std::string EmptyObjectsFile(bool newFormat);
// Parts of text between separators ("a/b/c" gives a, b, c; "a//b" an empty
// part between; a trailing separator adds nothing; "" gives none).
std::vector<WString> SplitString(const WString& text, char16_t separator);
// Why a new level name (a creation, a save under a name) cannot name a
// folder and files; empty when it can.
WString CheckLevelName(const WString& name);
// Why a level already on disk, by the name of its description, cannot be
// listed, loaded and saved; empty when it can. Looser than the rule for new
// names: what the file system holds and the engine can name is taken.
WString CheckLevelNameOnDisk(const WString& name);
// The root of a soldier set as the editor reads it: players and their sides
// (0 allies, 1 axis), the main script and the includes that a save carries
// over.
struct LevelFileEntry;
struct LevelFileCheck;
class AProgressListener;

struct SoldierSetHead {
    int32_t players = 2;
    int32_t sides[LevelInfo::kMaxPlayers] = {};
    WString script;
    WString includes;
};
// False (out left at the defaults) for bytes that are not XML with the root
// SOLDIER_SET.
bool ParseSoldierSet(const uint8_t* data, size_t size, SoldierSetHead& out);
// Whether the numbers of a soldier set read as the AI world reads them: the
// root's players a whole number of 1 to 8, and every unit element's x, y,
// rot and maxH finite numbers, its player and charge whole numbers, the
// player one of the level's slots (missing ones take their defaults). Why
// not, naming the element, when they do not. Logs nothing.
bool SoldierSetNumbersAreSound(const uint8_t* data, size_t size, WString& why);
// The level save writes the level's unit types into the unit set file as
// elements with a `side` and no `player` (neutral units at the origin for
// the game): its type list. The units the designer placed never carry a
// `side`.
bool IsSoldierSetTypeListEntry(const ConfigNode& element);
// Whether the bytes are a unit set file with any placed unit in it.
bool SoldierSetHoldsPlacedUnits(const uint8_t* data, size_t size);
// The units placed in the AI world that a soldier set holds: its sections'
// elements that are no type-list entry, in file order, as read.
std::vector<PlacedUnitElement> PlacedUnitsOf(const ConfigNode& root);
// A soldier set's text as the level save writes it: the head's players,
// sides, script and includes, the type list of the placed units and squads,
// and the units placed in the AI world.
std::string SoldierSetText(const SoldierSetHead& head, const std::vector<CEditorUnit*>& units,
                           const std::vector<CEditorSquad*>& squads, const std::vector<PlacedUnitElement>& placed);
// Whether a script name from a soldier set is a plain file name (no folder,
// drive or "..").
bool ScriptNameIsPlain(const WString& name);
// The height map of a new level: (sizeVerts + 1)^2 int16 values, 1542 plus
// (G - 127) * 5 from the green of an image of that size (rescaled from any
// other; flat without one).
std::string BuildNewHeightmap(int32_t sizeVerts, const uint8_t* imageBytes, size_t imageSize);

// The placed objects, units and squads a load read, owned until adopted.
struct CLevelContents {
    CLevelContents() = default;
    ~CLevelContents();
    CLevelContents(const CLevelContents&) = delete;
    CLevelContents& operator=(const CLevelContents&) = delete;
    std::vector<CWorldObject*> objects;
    std::vector<CEditorUnit*> units;
    std::vector<CEditorSquad*> squads;
    uint8_t newFormat = 0;
    // The objects file's world state block as read (no reader uses it).
    std::array<uint8_t, 104> stateBlock{};
    // An old-format file that ends after its unit counts (a new level's):
    // no unit chunks.
    bool noUnitChunks = false;
};

// One level title of the catalogue (nothing fills it in this system).
struct LevelCatalogueEntry {
    WString fileName;
    WString title;
    WString extraTextFile;
    uint8_t flag = 0;
};

class CEditorManager : public CSignalReceiver {
public:
    static constexpr float kRotateStep = 0.0174533f;  // one degree
    static constexpr int32_t kZoneTreeDepth = 8;
    // The five zone trees: covers, vehicle-bounding, soldier-bounding,
    // opaque zones, mine fields.
    enum ZoneTree { kTreeCovers, kTreeVehicle, kTreeSoldier, kTreeOpaque, kTreeMines, kZoneTreeCount };

    CEditorManager();
    ~CEditorManager() override;
    CEditorManager(const CEditorManager&) = delete;
    CEditorManager& operator=(const CEditorManager&) = delete;

    // ---- life of a level
    // The level tasks of the engine's worker threads. Each leaves what failed
    // in LastFailure().
    virtual HRESULT loadLevelForEditing(LevelInfo* info, CEngineListener* listener);
    // Creates a level from the new-level record, then loads it; the load's
    // result. Nothing is written for a refused name or an existing level.
    HRESULT NewLevel(LevelInfo* info, CEngineListener* listener);
    // Saves the level under the record's name (a new name copies the old
    // level's soldier set, triggers, strategic points and scripts). S_OK;
    // S_FALSE when parts without an owner yet were skipped (named in
    // LastFailure()); E_FAIL, with every old file left as it was, when a
    // file could not be written.
    virtual HRESULT saveLevel(const LevelInfo& info, CEngineListener* listener);
    // The same; alsoWrite runs last inside the save, with the save's files
    // so far, and what it writes through WriteAssetFile joins them (false
    // fails the save).
    HRESULT saveLevel(const LevelInfo& info, CEngineListener* listener,
                      const std::function<bool(const ALevelFileSink& save)>& alsoWrite);
    // Whether a level of the record's name may be written: no such level,
    // or one made by the editor (it has an editor file).
    bool CanSaveLevel(const LevelInfo& info) const;
    // Copies a file of the store into the save; false when the store does
    // not hold the source or the copy cannot be written.
    static bool CopyLevelFile(const WString& source, const WString& destination, ALevelFileSink* sink);
    // The soldier set and main script of the placed units and squads.
    bool GenerateSoldierSet(const LevelInfo& info, const WString& scriptPath, const WString& soldierSetPath,
                            ALevelFileSink* sink = nullptr);
    // The editor's resource map and unit tables (once, at start-up).
    void LoadEditorResources(CEngineListener* listener);
    // Fills gLevelDescription with a new level's description.
    static void SetNewLevelDefaults(const LevelInfo& info);
    const WString& LastFailure() const { return mLastFailure; }
    // What is wrong with the file LastFailure() names, in words (empty when
    // it names no file).
    const WString& LastFailureReason() const { return mLastFailureReason; }
    // A save under the new name: every file of the old level (but for the
    // description and a file the level's format leaves out) copied into
    // the save under the name it has there, then the mission's scripts.
    // The files no editor's save writes, by the bytes the level holds of
    // them (null: none).
    using CopiesAsRead = std::map<LevelFile, std::shared_ptr<const std::string>>;
    // kept gets the bytes carried of each such file.
    void CarryOverLevel(const std::vector<LevelFileEntry>& files, const LevelDescription& oldDesc,
                        const WString& name, const std::function<void(int32_t)>& step, CLevelSaveTransaction& save,
                        CopiesAsRead& kept);
    // The bytes a save keeps of a file no writer of the save writes (its
    // store path in the level desc describes): the disk's, unless its judge
    // refuses them or the file is gone, then the bytes the open level read
    // (asLoaded set). False,
    // with why, for damaged bytes on disk where the open level read none:
    // the save is refused. Null bytes: the file is not there.
    bool KeptCopy(const LevelFileEntry& entry, const WString& path, const LevelDescription& desc,
                  std::shared_ptr<const std::string>& bytes, bool& asLoaded, WString& why) const;
    // The open level's unit set file was not read into the AI world.
    bool UnitSetUnread() const { return mUnitSetUnread; }

    // The camera controller's console entries, then the styles.
    bool PostInit();
    // Forgets the current level (the first step of a load).
    void ResetLevel();
    // One editor frame: the per-level refresh only with a level loaded and
    // no task replacing it (showLevel), then the renderer.
    void RenderFrame(bool showLevel = true);
    // The ground point under the cursor from the last mouse move.
    int32_t GetPickedPoint(Vector3* out) const;
    bool IsLevelLoaded() const { return mLevelLoaded.load() != 0; }
    // Camera, terrain visibility, the map's bins, the selections' places in
    // the map tree and the renderer's lighting, after an edit or a load.
    void RefreshView();
    // How many view refreshes there were (tests).
    uint32_t RefreshCount() const { return mRefreshCount.load(); }

    // ---- editing (EditingOps.cpp)
    // Recomputes the pick ray through the view pixel (x, y) and the ground
    // point it meets.
    void UpdateCursor(int32_t keys, int32_t x, int32_t y);
    Ray3 GetPickRay() const;
    void GetCursorInfo(Vector3* point, Vector3* eye, Vector3* direction) const;
    // 1 placed, 0 not.
    int32_t PlaceObject(const WString& name, const StaticObjectParams* params);
    // The unit or squad gets the record's name, numbered as FreeUnitName
    // gives it when another has that name.
    int32_t PlaceUnit(const WString& typeName, const EditorUnitInfo* info);
    // The mission script spawns units by name, and the units file keeps the
    // name: a name is one unit's (or one squad's). The name typed without
    // the blanks around it (blanks alone are no name, empty stays empty);
    // when another placed unit or squad (than the one of the record holder)
    // has it, the first free "<name>_2", "<name>_3", ... as triggers are
    // named, the name cut so that the number fits the record.
    WString FreeUnitName(const WString& typed, const EditorUnitInfo* holder = nullptr) const;
    // Gives each unit and squad whose name an earlier one has (units first,
    // then squads) the first free numbered name; logged. A level's units
    // file written before names were kept apart may repeat one.
    void NumberRepeatedUnitNames();
    // Gives each unit and squad without a name of its own, and without a
    // made one yet, the name the mission script knows it by: its kind and
    // number among the units of its kind ("Tank0", "Squad_0"), numbered on
    // when a unit's name or another made name has it. A made name is kept
    // from then on and is taken for FreeUnitName, so a unit placed later
    // under that name cannot take the script's orders of this one.
    void MakeScriptNames();
    // 0 without a picked point, else 1.
    int32_t SelectObjectAtCursor(int32_t keys);
    int32_t SelectUnitAtCursor(int32_t keys);
    // 0 when no button is held, else 1.
    int32_t DragSelection(int32_t keys, const Vector3& delta, int32_t step, int32_t units);
    void DuplicateSelection();
    int32_t EndDrag(int32_t keys, int32_t x, int32_t y);
    // 1 done, 0 not (two objects must be selected; a template of no size
    // or a count of 0 or below -1 does nothing).
    int32_t GenerateObjects(int32_t count, int32_t align, int32_t ignoreRelief, int32_t xAxis);
    void GroupSelection();
    void Ungroup(CEditSelection* group);
    void ToggleGroup();
    void DeleteSelectedObjects();
    void DeleteSelectedUnits();
    // A SubEditorAnswer (Engine.h): 1, 2 when the change dropped the corners
    // of an outline being clicked, 0 when the sub-editor does not exist.
    int32_t SetZonesMode(int32_t value);
    int32_t SetCoversActive(int32_t value);
    int32_t SetTriggersActive(int32_t value);
    int32_t SetStrategicPointsActive(int32_t value);
    // kind: 0 move, 1 button down, 2 button up, 3 double click.
    int32_t ZonesMouse(int32_t keys, int32_t kind, int32_t x, int32_t y);
    void ClearSelections();
    CEditorSquad* FindSquadOfUnit(CWorldObject* object) const;
    const std::vector<std::unique_ptr<CEditSelection>>& Groups() const { return mGroups; }
    bool IsDragging() const { return mDragging != 0; }

    // ---- level description (LevelDescriptionFile.cpp)
    // Reads "World\" + fileName into gLevelDescription and applies it
    // (light factors, renderer distances and fog, style chain, the unit
    // set's side flag). False, logged, with the record unchanged, when the
    // file cannot be read or holds values the engine cannot use.
    bool loadLevelInfo(const WString& fileName);
    // The editor file and the level description file of the level in
    // gLevelDescription, written through sink (or straight to their places
    // without one). False, logged, for an empty style chain or a file that
    // cannot be written; nothing is then left half written.
    bool CreateLevelFile(std::vector<WString> styleChain, bool useLevelCamera, ALevelFileSink* sink = nullptr,
                         const LevelDescription* description = nullptr);
    // Fills a LevelInfo from a description (gLevelDescription by default).
    void FillLevelInfo(LevelInfo* info) const;
    static void FillLevelInfo(LevelInfo* info, const LevelDescription& desc);
    // Players of a soldier set file (a store path), sides[0..7] filled; 2
    // when it cannot be read.
    static int32_t ReadSoldierSetSides(const WString& path, int32_t* sides);

    // ---- styles, materials, resource maps (Styles.cpp)
    void LoadStyles();
    // The style chain from a level's editor file (empty name: the level in
    // gLevelDescription).
    void LoadStyle(const WString& name);
    std::vector<WString> LoadMaterials(std::vector<WString> chain) const;
    bool CreateResourceMapFile(ALevelFileSink* sink = nullptr);

    // ---- objects and units files (ObjectsFile.cpp)
    virtual HRESULT saveObjectsAndUnits(const WString& fileName, ALevelFileSink* sink = nullptr);
    virtual HRESULT saveUnits(const WString& fileName, ALevelFileSink* sink = nullptr);
    // The two files' bytes as those saves write them, of given lists (the
    // world state block given: a save gives the world's, a load's write-back
    // the one read). E_FAIL when a record cannot be written.
    HRESULT ObjectsFileBytes(bool newFormat, const uint8_t* stateBlock, const std::vector<CWorldObject*>& objects,
                             const std::vector<CEditorUnit*>& units, const std::vector<CEditorSquad*>& squads,
                             std::string& out) const;
    HRESULT UnitsFileBytes(const std::vector<CEditorUnit*>& units, const std::vector<CEditorSquad*>& squads,
                           std::string& out) const;
    // Reads a level's objects file and (new format) units file, from the
    // store, into contents without touching the open level; a missing units
    // file gives no units. E_FAIL (or the chunk reader's result) for a file
    // that is missing, damaged or holds a record that does not load;
    // failed names that file.
    HRESULT ReadLevelContents(const WString& levelPath, CLevelContents& out, WString& failed) const;
    HRESULT ParseObjectsFile(AFile& file, CLevelContents& out) const;
    HRESULT ParseUnitsFile(AFile& file, CLevelContents& out) const;
    // Replaces the placed objects, units and squads by what was read.
    void AdoptContents(CLevelContents& in);
    // Read and adopt: the level's own files (step 19 of the load), an open
    // objects file (with the level's units file), an open units file.
    HRESULT ReadObjectsFile(CEngineListener* listener);
    HRESULT ReadObjectsFrom(AFile& file, CEngineListener* listener);
    HRESULT ReadUnitsFrom(AFile& file);
    void ClearUnits();

    // ---- areas and zones (Areas.cpp)
    using ZoneList = std::vector<std::unique_ptr<CAreaPolygon>>;
    using MineFieldList = std::vector<std::unique_ptr<CMineField>>;
    bool SaveAreas(ALevelFileSink* sink = nullptr);
    std::string AreasBytes() const;
    static std::string AreasBytes(const ZoneList& vehicle, const ZoneList& soldier, const ZoneList& opaque,
                                  const MineFieldList& mines);
    // Reads an areas file's bytes into lists (filed in the zone trees with
    // file); false when it is cut short or damaged, what was read appended.
    static bool ReadAreaLists(const uint8_t* data, size_t size, bool file, ZoneList& vehicle, ZoneList& soldier,
                              ZoneList& opaque, MineFieldList& mines);
    // The file as the level save writes what the zones read of it; false
    // when they read nothing whole.
    static bool AreasWriteBack(const uint8_t* data, size_t size, std::string& written);
    // The level's areas file into the zone lists, over trees rebuilt on the
    // terrain's box; false when there is none or it is damaged.
    bool loadZonesEditor();
    // The same from the file's bytes (null: no file, no zones).
    bool LoadZones(const uint8_t* data, size_t size);
    // Whether bytes are a whole areas file, read without touching the lists,
    // every corner within the reach when one is given; why tells what is
    // wrong.
    static bool AreasAreWhole(const uint8_t* data, size_t size, const LevelReach* reach = nullptr,
                              WString* why = nullptr);
    // Reads an areas file's bytes into the zone lists; on a damaged file
    // every list is empty and the result false.
    bool ReadAreas(const uint8_t* data, size_t size);
    void ClearZones();
    // Rebuilds the five zone trees over a box.
    void ResetZoneTrees(const Box3& box);
    CQuadTree* GetZoneTree(int32_t kind);

    // ---- state
    const std::vector<WString>& GetStyleChain() const { return mStyleChain; }
    void SetStyleChain(std::vector<WString> chain) { mStyleChain = std::move(chain); }
    const std::vector<std::vector<WString>>& GetStyles() const { return mStyles; }
    int32_t GetResourceSeason() const { return mResourceSeason; }
    bool IsNewFormat() const { return mNewFormat != 0; }
    void SetNewFormat(bool on) { mNewFormat = on ? 1 : 0; }
    void SetEditorFlag(int32_t value) { mEditorFlag = value; }
    int32_t GetEditorFlag() const { return mEditorFlag; }
    const WString& GetLevelName() const { return mLevelName; }
    const WString& GetLevelTitle() const { return mLevelTitle; }

    AZonesEditor* GetZonesEditor() const { return mZonesEdit.get(); }
    ACoversEditor* GetCoversEditor() const { return mCoversEdit.get(); }
    ATriggersEditor* GetTriggersEditor() const { return mTriggersEdit.get(); }
    AStrategicPointsEditor* GetStrategicPointsEditor() const { return mStrategicPointsEdit.get(); }

    std::vector<CWorldObject*>& Objects() { return mObjects; }
    std::vector<CEditorUnit*>& Units() { return mUnits; }
    std::vector<CEditorSquad*>& Squads() { return mSquads; }
    CEditSelection& ObjectSelection() { return mObjectSelection; }
    CEditSelection& UnitSelection() { return mUnitSelection; }
    const CObjectFactory& Factory() const { return mObjectFactory; }
    // The group holding an object, or null.
    CEditSelection* FindGroupOfObject(CWorldObject* object) const;

    // Zone lists: vehicle-bounding, soldier-bounding and opaque zones and the
    // mine fields are owned; the object contours belong to their objects.
    std::vector<std::unique_ptr<CAreaPolygon>>& VehicleZones() { return mVehicleZones; }
    std::vector<std::unique_ptr<CAreaPolygon>>& SoldierZones() { return mSoldierZones; }
    std::vector<std::unique_ptr<CAreaPolygon>>& OpaqueZones() { return mOpaqueZones; }
    std::vector<std::unique_ptr<CMineField>>& MineFields() { return mMineFields; }
    const std::vector<CAreaPolygon*>& ObjectContours(int32_t kind) const;

private:
    friend class CEditorManagerAccess;  // tests
    Vector3 PlacementPosition() const;
    CWorldObject* HitTest(const std::vector<CWorldObject*>& candidates) const;
    static int32_t ApplyClick(int32_t keys, CEditSelection& selection, CWorldObject* hit,
                              const std::vector<CWorldObject*>& members);
    void AddUnitRecord(CWorldObject* object, CEditorSquad* squad, const EditorUnitInfo& info,
                       const WString& typeName);
    void AddObjectContour(CAreaPolygon* area);
    void RemoveObjectContour(CAreaPolygon* area);
    void RecreateSubEditors();
    // The steps of loadLevelForEditing, in their order.
    static WString LevelNameOf(const LevelInfo& info);
    // The name and every file of the level judged and written back; the
    // failure (named in mLastFailure) when one is refused.
    HRESULT CheckLevelForLoad(const WString& name, const std::vector<LevelFileEntry>& files, LevelFileCheck& checked);
    void LetTheOpenLevelGo();
    void TakeLevelTitle(const WString& fileName, const LevelDescription& desc);
    void LoadLevelScene(const LevelDescription& desc);
    // Water, camera and the spatial indexes over the terrain.
    void LoadLevelSurroundings(const LevelDescription& desc);
    // Zones, covers and strategic points.
    void LoadLevelZones(const LevelFileCheck& checked);
    bool LoadLevelDecals(const LevelFileCheck& checked, const LevelDescription& desc);
    // The AI world's part, the triggers and what the save keeps as read.
    void LoadLevelGameData(const LevelFileCheck& checked, const std::vector<LevelFileEntry>& files);
    void LoadLevelSoundsAndTexts(const LevelDescription& desc, AProgressListener* listener);

    std::unique_ptr<AZonesEditor> mZonesEdit;
    std::unique_ptr<ACoversEditor> mCoversEdit;
    std::unique_ptr<ATriggersEditor> mTriggersEdit;
    std::unique_ptr<AStrategicPointsEditor> mStrategicPointsEdit;
    int32_t mResourceSeason = 2;
    std::vector<LevelCatalogueEntry> mLevelCatalogue;
    WString mLevelTitle;
    uint8_t mCatalogued = 0;
    uint8_t mNotCatalogued = 1;
    int32_t mPickValid = 0;
    Vector3 mPickedPoint;
    CEditSelection mObjectSelection;
    CEditSelection mUnitSelection;
    std::vector<std::unique_ptr<CEditSelection>> mGroups;
    std::vector<WString> mStyleChain;
    std::vector<std::vector<WString>> mStyles;
    Vector3 mPickRayOrigin;
    Vector3 mPickRayDirection{0.0f, 0.0f, -1.0f};
    // Frames read it while a worker writes it.
    std::atomic<int32_t> mLevelLoaded{0};
    std::atomic<uint32_t> mRefreshCount{0};
    float mRotateStep = kRotateStep;
    int32_t mDragging = 0;
    CObjectFactory mObjectFactory;
    std::vector<CEditorSquad*> mSquads;
    std::vector<CEditorUnit*> mUnits;
    std::vector<CWorldObject*> mObjects;
    // Zone data.
    std::vector<std::unique_ptr<CAreaPolygon>> mVehicleZones;
    std::vector<std::unique_ptr<CAreaPolygon>> mSoldierZones;
    std::vector<std::unique_ptr<CAreaPolygon>> mOpaqueZones;
    std::vector<std::unique_ptr<CMineField>> mMineFields;
    std::vector<CAreaPolygon*> mObjectContours[3];  // vehicle, soldier, opaque
    CQuadTree mZoneTrees[kZoneTreeCount];
    uint8_t mNewFormat = 0;
    // The level's unit set file is there but the AI world did not read it
    // (no AI world, or a file it refused): the placed units in it are not
    // in memory, so the level save leaves the file as it is.
    bool mUnitSetUnread = false;
    // The head of the unit set file the open level read (its mission script
    // and includes): the save writes it and a save under a new name copies
    // its scripts, whatever the file on disk holds by then.
    SoldierSetHead mSoldierSetHead;
    bool mHaveSoldierSetHead = false;
    // The open level has a Terrain/areas.editor: a save writes it with Areas.
    bool mAreasEditorRead = false;
    // The files no editor's save writes (copied as they are), as the open
    // level's load judged and read them or its last save kept them.
    CopiesAsRead mCopiesAsRead;
    WString mLevelName;
    int32_t mEditorFlag = 0;
    WString mLastFailure;
    WString mLastFailureReason;
};

// The editor manager the start-up made, or null.
CEditorManager* GetEditorManager();

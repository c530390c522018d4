#pragma once
// Placed objects by type id, and the two binary chunks that carry placed
// objects and placed units in level files, objects files, the clipboard and
// saved games. All fields little-endian; every size field counts the bytes
// that follow it and is written as a placeholder, then patched.
//
// Object chunk: u32 size, then records: u32 size, u32 type id, the object's
// Save data (base record, then the kind's fields).
//
// Unit record: u32 size, i32 kind, i32 percentage 1..4, i32 setting,
// i32 percentage 5, i32 side, 4 f32 values, then type string 3, type
// string 2, type string 1 and name, each a u32 byte count (UTF-16 units x 2)
// and the units, no terminator.
// Unit chunk 1: u32 size, then per placed unit with a model a unit record
// and its model's object record. Unit chunk 2: u32 size, then per squad a
// unit record, a u32 member count and the members' object records. Records
// inside unit chunks are saved with flag 1.
//
// Reading checks every size and count against the bytes left before it
// reads or allocates: a chunk that claims more than its file holds, a record
// that claims more than its chunk holds or less than its header, and a
// member count the chunk cannot hold end the reading with E_FAIL (logged);
// what was read before stays in the lists.

#include <cstdint>
#include <map>
#include <vector>

#include "Engine/objects/WorldObject.h"

// A placed unit type or placed unit as the editor and the engine exchange
// it: 2128 bytes in memory. Texts hold at most 259 units and a terminator.
struct EditorUnitInfo {
    static constexpr int kTextUnits = 260;
    static constexpr int32_t kKindSquad = 8;
    static constexpr int32_t kKindVehicle = 1;

    char16_t name[kTextUnits] = {};
    char16_t typeString1[kTextUnits] = {};
    char16_t typeString2[kTextUnits] = {};
    char16_t typeString3[kTextUnits] = {};
    int32_t side = 0;
    int32_t kind = kKindSquad;
    int32_t percentages[5] = {100, 100, 100, 100, 100};
    int32_t setting = 0;
    float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};
static_assert(sizeof(EditorUnitInfo) == 2128, "EditorUnitInfo is the 2128-byte record");

// Copies text into a record's text field, cut to 259 units and terminated.
void SetUnitText(char16_t (&field)[EditorUnitInfo::kTextUnits], const WString& text);
WString UnitText(const char16_t (&field)[EditorUnitInfo::kTextUnits]);

// A placed unit: its record, its type name (kept by the editor manager, not
// in the chunks) and its model, which it owns: deleting the unit destroys
// and frees the model.
class CEditorUnit {
public:
    CEditorUnit() = default;
    // Texts (name included) and the twelve numbers from a record read from
    // a chunk; no model.
    explicit CEditorUnit(const EditorUnitInfo& record);
    ~CEditorUnit();
    CEditorUnit(const CEditorUnit&) = delete;
    CEditorUnit& operator=(const CEditorUnit&) = delete;

    // Takes the model over (destroying and freeing a previous one).
    void SetObject(CWorldObject* object);
    CWorldObject* GetObject() const { return mObject; }

    EditorUnitInfo mInfo;
    String mTypeName;
    // The name the mission script knows the unit by while it has none of
    // its own: made once, then kept (empty until made).
    WString mMadeName;

private:
    CWorldObject* mObject = nullptr;
};

// A placed squad: its record, type name and member models, which it owns:
// deleting the squad destroys and frees them, last to first.
class CEditorSquad {
public:
    CEditorSquad() = default;
    explicit CEditorSquad(const EditorUnitInfo& record);
    ~CEditorSquad();
    CEditorSquad(const CEditorSquad&) = delete;
    CEditorSquad& operator=(const CEditorSquad&) = delete;

    // Takes the member over.
    void AddMember(CWorldObject* object);
    const std::vector<CWorldObject*>& GetMembers() const { return mMembers; }

    EditorUnitInfo mInfo;
    String mTypeName;
    // As CEditorUnit::mMadeName.
    WString mMadeName;

private:
    std::vector<CWorldObject*> mMembers;
};

// Makes a new, not yet created object of one kind; null when it cannot.
using ObjectCreator = CWorldObject* (*)();

class CObjectFactory {
public:
    CObjectFactory();
    ~CObjectFactory();
    CObjectFactory(const CObjectFactory&) = delete;
    CObjectFactory& operator=(const CObjectFactory&) = delete;

    // E_FAIL when the name's id already has a creator (the first stays).
    HRESULT Register(const String& typeName, ObjectCreator creator);
    // The same by a fixed type id (the gaia objects').
    HRESULT RegisterId(uint32_t typeId, ObjectCreator creator);
    // Records of a kind without creator are kept verbatim (CUnknownObject)
    // instead of skipped, so what is read is written back whole.
    void KeepUnknownRecords(bool on) { mKeepUnknown = on; }
    bool KeepsUnknownRecords() const { return mKeepUnknown; }
    // A new object of the kind, or null for an unknown id.
    CWorldObject* Create(uint32_t typeId) const;

    // Objects are created on this device (null: the engine's).
    void SetDevice(CD3dDevice* device) { mDevice = device; }

    // One object chunk of the list's objects (nulls skipped), each saved
    // with flag. E_FAIL when the file refused a write.
    HRESULT SaveObjects(AFile& file, const std::vector<CWorldObject*>& objects, int32_t flag) const;
    // Reads one object chunk, appending the objects it loads (roads, rivers
    // and spots excepted). Unknown kinds are kept or skipped (see
    // KeepUnknownRecords) and objects that fail to load are skipped, each
    // counted in *dropped; every record is consumed whole.
    HRESULT LoadObjects(AFile& file, std::vector<CWorldObject*>& objects, uint32_t* dropped = nullptr) const;
    // One object record; false (and *out null) when it cannot be read or
    // its object not made.
    bool LoadObject(AFile& file, CWorldObject** out) const;
    // Both unit chunks. The lists keep their ownership.
    HRESULT SaveUnits(AFile& file, const std::vector<CEditorUnit*>& units,
                      const std::vector<CEditorSquad*>& squads) const;
    // Appends what it reads; the caller owns what it gets. A unit whose
    // model does not load is left out and counted in *dropped.
    HRESULT LoadUnits(AFile& file, std::vector<CEditorUnit*>& units, std::vector<CEditorSquad*>& squads,
                      uint32_t* dropped = nullptr) const;

    // A unit record alone (used by the chunk code; exposed for tests).
    static bool WriteUnitRecord(AFile& file, const EditorUnitInfo& info);
    // Reads one unit record into info, which is set to the defaults first.
    // False when the record cannot be read whole within limit bytes.
    static bool ReadUnitRecord(AFile& file, EditorUnitInfo& info, uint32_t limit);

private:
    bool WriteObjectRecord(AFile& file, CWorldObject* object, int32_t flag) const;
    CD3dDevice* Device() const;

    std::map<uint32_t, ObjectCreator> mCreators;
    CD3dDevice* mDevice = nullptr;
    bool mKeepUnknown = false;
};

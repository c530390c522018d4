/*
 * Turns placed objects, units and squads into size-prefixed binary records and back. Writing goes
 * through ChunkWriter, which leaves room for each size and patches it once the content is out.
 * Reading goes through ReadObjectRecord and ReadUnitRecord, which check the size first and, once a
 * record is accepted, finish by seeking to its end, so content left unread cannot shift the next
 * record. The creator map must be filled before loading, for it decides which class a type id
 * becomes. Loaded objects pass to the caller's list or to the unit or squad that later frees them.
 */
#include "Engine/objects/ObjectFactory.h"

#include <algorithm>
#include <bit>
#include <new>

#include "Engine/core/ByteOrder.h"
#include "Engine/core/Logger.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/objects/UnknownObject.h"

namespace {

// At most this many units of a record text fit its field with the terminator.
constexpr uint32_t kMaxTextUnits = EditorUnitInfo::kTextUnits - 1;
// The smallest object record: its size field and type id.
constexpr uint32_t kMinObjectRecord = 8;

// Gives 0 instead of a wrapped, huge number when the position is at or past the end, so the size
// checks that compare against it still hold.
uint32_t BytesLeft(AFile& file) {
    const uint32_t size = file.GetSize(), at = file.Tell();
    return size > at ? size - at : 0;
}

// Leaves value untouched on a short read.
bool ReadU32(AFile& file, uint32_t& value) {
    uint8_t b[4];
    if (file.Read(b, 4) != 4)
        return false;
    value = LoadLE32(b);
    return true;
}

// Only logs; the caller still has to return its own error.
void Fail(const char16_t* format, uint32_t a = 0, uint32_t b = 0) {
    LOG_ERROR(kLogMain, String(Format(format, a, b)));
}

// Writes with size fields patched afterwards; remembers a refused write.
class ChunkWriter {
public:
    explicit ChunkWriter(AFile& file) : mFile(file) {}
    void U32(uint32_t v) {
        uint8_t b[4];
        StoreLE32(b, v);
        Bytes(b, 4);
    }
    void Bytes(const void* data, uint32_t n) {
        // A write of no bytes counts as done without asking the file, so an empty text cannot fail
        // the chunk.
        if (n && mFile.Write(data, n) != int32_t(n))
            mOk = false;
    }
    // Returns where the placeholder stands, which the matching Close needs. As the caller holds
    // that position, chunks can nest, the way object records do inside a unit chunk.
    uint32_t Open() {
        const uint32_t start = mFile.Tell();
        U32(0);
        return start;
    }
    // Goes back to fill in the size, then returns to the end so that writing continues where it
    // stopped. The size field's own 4 bytes are not counted: a record opened at 100 and closed at
    // 120 stores 16.
    void Close(uint32_t start) {
        const uint32_t end = mFile.Tell();
        mFile.Seek(int32_t(start), kSeekSet);
        U32(end - start - 4);
        mFile.Seek(int32_t(end), kSeekSet);
    }
    bool Ok() const { return mOk; }
    // Lets a caller add a failure this writer did not see, such as one in a nested record written
    // through its own ChunkWriter.
    void Refuse() { mOk = false; }

private:
    AFile& mFile;
    // Once false it stays false, so a single Ok() at the end answers for everything written
    // through this writer.
    bool mOk = true;
};

// Stops at 259 units even when the field has no terminator, so it cannot run past the array.
uint32_t TextLength(const char16_t (&field)[EditorUnitInfo::kTextUnits]) {
    uint32_t n = 0;
    while (n < kMaxTextUnits && field[n])
        ++n;
    return n;
}

void WriteText(ChunkWriter& w, const char16_t (&field)[EditorUnitInfo::kTextUnits]) {
    const uint32_t n = TextLength(field);
    // The count is in bytes, two per unit: a name of 5 units stores 10.
    w.U32(n * 2);
    uint8_t bytes[kMaxTextUnits * 2];
    for (uint32_t i = 0; i < n; ++i)
        StoreLE16(bytes + 2 * i, field[i]);
    w.Bytes(bytes, n * 2);
}

// The kinds LoadObjects filters out once they are created.
bool IsDecal(uint32_t type) { return type == kObjectRoad || type == kObjectRiver || type == kObjectSpot; }

// Destroy comes first, while the object still has its full type; once a base destructor runs,
// overrides such as CSimpleObject::OnDestroy are out of reach.
void DestroyAndDelete(CWorldObject* object) {
    object->Destroy();
    delete object;
}

}  // namespace

void SetUnitText(char16_t (&field)[EditorUnitInfo::kTextUnits], const WString& text) {
    const size_t n = std::min<size_t>(text.size(), kMaxTextUnits);
    std::copy_n(text.data(), n, field);
    // Clears the whole rest of the field, not just one unit, so no tail of a longer earlier text
    // stays in the record.
    std::fill(field + n, field + EditorUnitInfo::kTextUnits, u'\0');
}

WString UnitText(const char16_t (&field)[EditorUnitInfo::kTextUnits]) {
    return WString(field, TextLength(field));
}

// ---- placed units and squads -------------------------------------------------------------------

CEditorUnit::CEditorUnit(const EditorUnitInfo& record) : mInfo(record) {}

CEditorUnit::~CEditorUnit() { SetObject(nullptr); }

// Setting the same object again changes nothing; setting null frees the model, which the
// destructor relies on. A replaced model is gone after this call, so no pointer to it may be kept.
void CEditorUnit::SetObject(CWorldObject* object) {
    if (mObject && mObject != object)
        DestroyAndDelete(mObject);
    mObject = object;
}

CEditorSquad::CEditorSquad(const EditorUnitInfo& record) : mInfo(record) {}

CEditorSquad::~CEditorSquad() {
    for (auto it = mMembers.rbegin(); it != mMembers.rend(); ++it)
        if (*it)
            DestroyAndDelete(*it);
}

// Stores the pointer unchecked; a null is tolerated, as the destructor and SaveUnits both skip it.
void CEditorSquad::AddMember(CWorldObject* object) { mMembers.push_back(object); }

// ---- factory -----------------------------------------------------------------------------------

CObjectFactory::CObjectFactory() = default;

CObjectFactory::~CObjectFactory() = default;

// The key is the name's hash, in the same map RegisterId fills, so a name whose hash equals a
// fixed id or another name's hash is refused too.
HRESULT CObjectFactory::Register(const String& typeName, ObjectCreator creator) {
    if (!creator)
        return E_INVALIDARG;
    return mCreators.emplace(typeName.GetHash(), creator).second ? S_OK : E_FAIL;
}

HRESULT CObjectFactory::RegisterId(uint32_t typeId, ObjectCreator creator) {
    if (!creator)
        return E_INVALIDARG;
    return mCreators.emplace(typeId, creator).second ? S_OK : E_FAIL;
}

// Null has two causes the caller cannot tell apart: no creator for the id, or a creator that
// returned null.
CWorldObject* CObjectFactory::Create(uint32_t typeId) const {
    const auto it = mCreators.find(typeId);
    return it == mCreators.end() ? nullptr : it->second();
}

// Asked for at each load instead of being stored, so a device made after the factory is still
// found.
CD3dDevice* CObjectFactory::Device() const { return mDevice ? mDevice : CD3dDevice::Instance(); }

bool CObjectFactory::WriteObjectRecord(AFile& file, CWorldObject* object, int32_t flag) const {
    ChunkWriter w(file);
    const uint32_t record = w.Open();
    // The type id counts towards the record's size: an object whose Save writes 40 bytes gets a
    // size of 44, and ReadObjectRecord takes the 4 off again before calling Load.
    w.U32(object->GetTypeId());
    object->Save(file, flag);
    w.Close(record);
    return w.Ok();
}

HRESULT CObjectFactory::SaveObjects(AFile& file, const std::vector<CWorldObject*>& objects, int32_t flag) const {
    ChunkWriter w(file);
    const uint32_t chunk = w.Open();
    // A refused record does not stop the loop; the other objects are still tried and the chunk's
    // size is still patched before E_FAIL is returned.
    for (CWorldObject* object : objects)
        if (object && !WriteObjectRecord(file, object, flag))
            w.Refuse();
    w.Close(chunk);
    return w.Ok() ? S_OK : E_FAIL;
}

namespace {

// One object record within limit bytes. result: 1 loaded (a kind without
// creator kept verbatim when the factory keeps them), 0 skipped (an unknown
// kind not kept, or a failed load, which *dropped tells; the record is
// consumed), -1 unreadable (the size field or type id is short or out of
// bounds).
int ReadObjectRecord(const CObjectFactory& factory, CD3dDevice* device, AFile& file, uint32_t limit,
                     CWorldObject** out, uint32_t* dropped) {
    *out = nullptr;
    uint32_t size = 0, type = 0;
    // limit counts from the size field on. Testing it first keeps limit - 4 below from wrapping.
    if (limit < kMinObjectRecord || !ReadU32(file, size)) {
        Fail(u"[ObjectFactory] Object record cut short (%u bytes left)\n", limit);
        return -1;
    }
    // The size must cover at least the type id and fit behind its own field: with a limit of 20,
    // sizes 4 to 16 pass.
    if (size < 4 || size > limit - 4) {
        Fail(u"[ObjectFactory] Object record of %u bytes does not fit the %u left\n", size, limit - 4);
        return -1;
    }
    // Taken before the type id is read, so it counts from just behind the size field, and the seek
    // at the end finds the next record however much Load consumed.
    const uint32_t end = file.Tell() + size;
    if (!ReadU32(file, type))
        return -1;
    CWorldObject* object = factory.Create(type);
    if (!object && factory.KeepsUnknownRecords())
        object = new (std::nothrow) CUnknownObject(type);
    int result = 0;
    // *out is set only once Load has succeeded; an object that fails is freed here, so the caller
    // never has to.
    if (object && SUCCEEDED(object->Load(device, file, size - 4))) {
        *out = object;
        result = 1;
    } else {
        if (object) {
            DestroyAndDelete(object);
            Fail(u"[ObjectFactory] An object record of kind %u does not load\n", type);
        }
        if (dropped)
            ++*dropped;
    }
    file.Seek(int32_t(end), kSeekSet);
    return result;
}

}  // namespace

HRESULT CObjectFactory::LoadObjects(AFile& file, std::vector<CWorldObject*>& objects, uint32_t* dropped) const {
    uint32_t size = 0;
    if (!ReadU32(file, size)) {
        Fail(u"[ObjectFactory] Object chunk has no size\n");
        return E_FAIL;
    }
    // Checked before end is computed, so end cannot lie past the file.
    if (size > BytesLeft(file)) {
        Fail(u"[ObjectFactory] Object chunk claims %u bytes, the file holds %u\n", size, BytesLeft(file));
        return E_FAIL;
    }
    const uint32_t end = file.Tell() + size;
    HRESULT result = S_OK;
    CD3dDevice* device = Device();
    while (file.Tell() < end && !file.IsEof()) {
        CWorldObject* object = nullptr;
        // The limit is worked out afresh for each record; the loop condition keeps this
        // subtraction from wrapping.
        const int r = ReadObjectRecord(*this, device, file, end - file.Tell(), &object, dropped);
        if (r < 0) {
            result = E_FAIL;
            break;
        }
        // The record was consumed and counted as dropped, so reading goes on with the next one.
        if (!object)
            continue;
        // Decals are the decal manager's; one read here is not kept.
        if (IsDecal(object->GetTypeId()) && object->IsCreated())
            DestroyAndDelete(object);
        else
            objects.push_back(object);
    }
    // After an unreadable record the position is somewhere inside the chunk; moving to its end
    // lets the caller read what follows even when E_FAIL is returned.
    if (file.Tell() != end)
        file.Seek(int32_t(end), kSeekSet);
    return result;
}

bool CObjectFactory::LoadObject(AFile& file, CWorldObject** out) const {
    if (!out)
        return false;
    // Unlike in LoadObjects, a skipped record is a failure here: results 0 and -1 both give false.
    // Only after 0 does the file stand behind the record.
    return ReadObjectRecord(*this, Device(), file, BytesLeft(file), out, nullptr) > 0;
}

// ---- unit records ------------------------------------------------------------------------------

bool CObjectFactory::WriteUnitRecord(AFile& file, const EditorUnitInfo& info) {
    ChunkWriter w(file);
    const uint32_t record = w.Open();
    // The order is the file's, not the struct's: percentages[4] comes after setting, and side is
    // the last integer. ReadUnitRecord's table must keep the same order. The floats go out as bit
    // patterns, so they come back exactly.
    const uint32_t fields[12] = {uint32_t(info.kind),           uint32_t(info.percentages[0]),
                                 uint32_t(info.percentages[1]), uint32_t(info.percentages[2]),
                                 uint32_t(info.percentages[3]), uint32_t(info.setting),
                                 uint32_t(info.percentages[4]), uint32_t(info.side),
                                 std::bit_cast<uint32_t>(info.values[0]), std::bit_cast<uint32_t>(info.values[1]),
                                 std::bit_cast<uint32_t>(info.values[2]), std::bit_cast<uint32_t>(info.values[3])};
    for (uint32_t v : fields)
        w.U32(v);
    WriteText(w, info.typeString3);
    WriteText(w, info.typeString2);
    WriteText(w, info.typeString1);
    WriteText(w, info.name);
    // Four empty texts give the smallest size written here: 12 numbers and 4 counts, 64 bytes.
    w.Close(record);
    return w.Ok();
}

bool CObjectFactory::ReadUnitRecord(AFile& file, EditorUnitInfo& info, uint32_t limit) {
    // Fields are read for as long as the record's bytes last, and those not reached keep their
    // defaults: a record of 48 bytes yields the twelve numbers and four empty texts. When false is
    // returned, info may be partly filled.
    info = EditorUnitInfo();
    uint32_t size = 0;
    if (limit < 8 || !ReadU32(file, size)) {
        Fail(u"[ObjectFactory] Unit record cut short (%u bytes left)\n", limit);
        return false;
    }
    if (size < 4 || size > limit - 4) {
        Fail(u"[ObjectFactory] Unit record of %u bytes does not fit the %u left\n", size, limit - 4);
        return false;
    }
    const uint32_t end = file.Tell() + size;
    // Bytes of the record not yet consumed. Each field is checked against it before it is read, so
    // none reaches into the next record.
    uint32_t remaining = size;
    int32_t* ints[8] = {&info.kind,           &info.percentages[0], &info.percentages[1], &info.percentages[2],
                        &info.percentages[3], &info.setting,        &info.percentages[4], &info.side};
    for (int i = 0; i < 12 && remaining >= 4; ++i) {
        uint32_t v = 0;
        if (!ReadU32(file, v))
            return false;
        remaining -= 4;
        // Indexes 0 to 7 go to the integers, 8 to 11 to values[0] to values[3].
        if (i < 8)
            *ints[i] = int32_t(v);
        else
            info.values[i - 8] = std::bit_cast<float>(v);
    }
    char16_t(*texts[4])[EditorUnitInfo::kTextUnits] = {&info.typeString3, &info.typeString2, &info.typeString1,
                                                       &info.name};
    for (auto* text : texts) {
        if (remaining < 4)
            break;
        uint32_t n = 0;
        if (!ReadU32(file, n))
            return false;
        remaining -= 4;
        // A text that claims more than the record holds ends the parsing, not the load: earlier
        // fields stay, and the last seek moves on to the record's end.
        if (n > remaining)
            break;
        // A longer text is cut to its field; an odd byte is dropped.
        const uint32_t kept = std::min(n, kMaxTextUnits * 2) / 2;
        // Room for the longest text kept, 518 bytes. As kept is at most 259, the terminator still
        // fits the 260-unit field.
        uint8_t bytes[kMaxTextUnits * 2];
        if (file.Read(bytes, kept * 2) != kept * 2)
            return false;
        for (uint32_t u = 0; u < kept; ++u)
            (*text)[u] = LoadLE16(bytes + 2 * u);
        (*text)[kept] = u'\0';
        // Steps over what was not kept: a text of 600 bytes keeps 518 and skips 82, one of 7 keeps
        // 3 units and skips 1.
        if (n > kept * 2)
            file.Seek(int32_t(n - kept * 2), kSeekCur);
        remaining -= n;
    }
    file.Seek(int32_t(end), kSeekSet);
    return true;
}

// ---- unit chunks -------------------------------------------------------------------------------

HRESULT CObjectFactory::SaveUnits(AFile& file, const std::vector<CEditorUnit*>& units,
                                  const std::vector<CEditorSquad*>& squads) const {
    ChunkWriter w(file);
    const uint32_t chunk1 = w.Open();
    for (const CEditorUnit* unit : units) {
        // A unit without a model is left out whole, because LoadUnits expects an object record
        // right behind each unit record of this chunk.
        if (!unit || !unit->GetObject())
            continue;
        if (!WriteUnitRecord(file, unit->mInfo) || !WriteObjectRecord(file, unit->GetObject(), 1))
            w.Refuse();
    }
    w.Close(chunk1);
    const uint32_t chunk2 = w.Open();
    for (const CEditorSquad* squad : squads) {
        if (!squad)
            continue;
        if (!WriteUnitRecord(file, squad->mInfo))
            w.Refuse();
        // Nulls are not counted, as the loop below writes nothing for them; the count must match
        // the object records that follow.
        uint32_t count = 0;
        for (CWorldObject* m : squad->GetMembers())
            count += m ? 1 : 0;
        w.U32(count);
        for (CWorldObject* m : squad->GetMembers())
            if (m && !WriteObjectRecord(file, m, 1))
                w.Refuse();
    }
    w.Close(chunk2);
    return w.Ok() ? S_OK : E_FAIL;
}

HRESULT CObjectFactory::LoadUnits(AFile& file, std::vector<CEditorUnit*>& units, std::vector<CEditorSquad*>& squads,
                                  uint32_t* dropped) const {
    CD3dDevice* device = Device();
    HRESULT result = S_OK;

    uint32_t size = 0;
    if (!ReadU32(file, size) || size > BytesLeft(file)) {
        Fail(u"[ObjectFactory] Unit chunk 1 claims %u bytes, the file holds %u\n", size, BytesLeft(file));
        return E_FAIL;
    }
    const uint32_t end1 = file.Tell() + size;
    while (file.Tell() < end1 && !file.IsEof()) {
        EditorUnitInfo record;
        if (!ReadUnitRecord(file, record, end1 - file.Tell())) {
            result = E_FAIL;
            break;
        }
        // A squad's record ends chunk 1 early without an error; the seek below skips whatever is
        // left of it.
        if (record.kind == EditorUnitInfo::kKindSquad)
            break;
        CWorldObject* object = nullptr;
        const int r = ReadObjectRecord(*this, device, file, end1 - file.Tell(), &object, dropped);
        if (r < 0) {
            result = E_FAIL;
            break;
        }
        if (!object)
            continue;  // counted in *dropped: the unit goes with its model
        CEditorUnit* unit = new (std::nothrow) CEditorUnit(record);
        // The model has no unit to own it, so it is freed here.
        if (!unit) {
            DestroyAndDelete(object);
            continue;
        }
        unit->SetObject(object);
        units.push_back(unit);
    }
    file.Seek(int32_t(end1), kSeekSet);
    // Chunk 2 is not read after an error in chunk 1, but the file already stands at its start and
    // the units read so far stay in the list.
    if (FAILED(result))
        return result;

    if (!ReadU32(file, size) || size > BytesLeft(file)) {
        Fail(u"[ObjectFactory] Unit chunk 2 claims %u bytes, the file holds %u\n", size, BytesLeft(file));
        return E_FAIL;
    }
    const uint32_t end2 = file.Tell() + size;
    while (file.Tell() < end2 && !file.IsEof()) {
        EditorUnitInfo record;
        if (!ReadUnitRecord(file, record, end2 - file.Tell()))
            return E_FAIL;
        if (record.kind != EditorUnitInfo::kKindSquad)
            break;
        uint32_t count = 0;
        if (end2 - file.Tell() < 4 || !ReadU32(file, count)) {
            Fail(u"[ObjectFactory] Squad member count cut short\n");
            return E_FAIL;
        }
        // Each member takes at least 8 bytes, so 100 members need 800 left; this bounds the count
        // before anything is allocated for it. The product is formed in 64 bits because a count
        // above 536870911 would wrap in 32.
        if (uint64_t(count) * kMinObjectRecord > end2 - file.Tell()) {
            Fail(u"[ObjectFactory] Squad of %u members does not fit the %u bytes left\n", count, end2 - file.Tell());
            return E_FAIL;
        }
        CEditorSquad* squad = new (std::nothrow) CEditorSquad(record);
        if (!squad)
            return E_OUTOFMEMORY;
        for (uint32_t i = 0; i < count; ++i) {
            CWorldObject* member = nullptr;
            // A squad loads whole or not at all: a member that is merely skipped (0) fails it as
            // well, where a unit would just be left out. Deleting the squad frees the members
            // already added; squads read earlier stay in the list.
            if (ReadObjectRecord(*this, device, file, end2 - file.Tell(), &member, dropped) <= 0) {
                delete squad;
                return E_FAIL;
            }
            squad->AddMember(member);
        }
        squads.push_back(squad);
    }
    file.Seek(int32_t(end2), kSeekSet);
    return S_OK;
}

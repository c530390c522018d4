// The world's part of a saved game: the save stream (clock, damage of the
// simple objects, the AI world, messages, named particle systems, camera)
// and the rich saved-game header with its PNG thumbnail.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include "Engine/core/ByteOrder.h"
#include "Engine/core/Logger.h"
#include "Engine/core/SaveBuffer.h"
#include "Engine/math/Random.h"
#include "Engine/scene/Camera.h"
#include "Engine/scene/UnitServices.h"
#include "Engine/particles/ParticleManager.h"
#include "Engine/decals/DecalMan.h"
#include "Engine/world/BombList.h"
#include "Engine/world/CameraView.h"
#include "Engine/world/GameSide.h"
#include "Engine/world/World.h"
#include "Engine/objects/SimpleObject.h"

namespace {

// Save writes this text first and LoadStream compares it whole, so changing it makes existing
// streams unreadable.
constexpr char kStreamHeader[] = "zuvo.wrld";
// 1: the AI world's and the messages' records follow the objects' damage;
// streams of version 0 never held them and are refused.
constexpr int8_t kStreamVersion = 1;
// Stands where the next object's damage state would be and ends the list. The reader tests each
// damage word against it, so no object may use this value as its state.
constexpr uint32_t kObjectsEnd = 0x10101010u;
// 40 bytes of fixed fields and four text fields of 1024 two-byte units: 40 + 4 * 2048 = 8232. The
// first three texts start at 40, 2088 and 4136. The fourth, at 6184, is left zero.
constexpr uint32_t kRichHeaderSize = 8232;
constexpr uint32_t kRichTextUnits = 1024;
// Our own product identifier.
constexpr char kGameGuid[] = "{6B2E9F41-3C7A-4D85-9E12-A47C5B0D3F68}";

// The bits are copied, not converted, so a value comes back exactly as it was, and the byte order
// in the stream does not depend on the machine.
void StoreDouble(uint8_t* p, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    StoreLE64(p, bits);
}

double LoadDouble(const uint8_t* p) {
    const uint64_t bits = LoadLE64(p);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The 112-byte clock image at the offsets the stream defines.
void ClockImage(const CWorldClock& c, uint8_t out[112]) {
    // Bytes 0 to 3 and the gap at 6 and 7 belong to no field. Zeroing everything first gives them
    // a fixed value instead of stack contents.
    std::memset(out, 0, 112);
    out[4] = c.mRunning ? 1 : 0;
    out[5] = c.mPaused ? 1 : 0;
    StoreDouble(out + 8, c.mSavedRate);
    StoreDouble(out + 16, c.mDayNumber);
    StoreDouble(out + 24, c.mUniversalHours);
    StoreDouble(out + 32, c.mSiderealDegrees);
    StoreLE32(out + 40, uint32_t(c.mYear));
    StoreLE32(out + 44, uint32_t(c.mMonth));
    StoreLE32(out + 48, uint32_t(c.mDay));
    StoreLE32(out + 52, uint32_t(c.mDayOfYear));
    StoreLE32(out + 56, uint32_t(c.mHour));
    StoreLE32(out + 60, uint32_t(c.mMinute));
    StoreDouble(out + 64, c.mSeconds);
    StoreDouble(out + 72, c.mRate);
    StoreDouble(out + 80, c.mClockValue1);
    StoreDouble(out + 88, c.mClockValue2);
    StoreDouble(out + 96, c.mWorldTime);
    StoreDouble(out + 104, c.mSecondsOfDay);
}

// The mirror of ClockImage: an offset changed in one must change in the other. It checks nothing,
// so a caller with bytes from a stream has to run Normalize afterwards.
void ApplyClockImage(const uint8_t in[112], CWorldClock& c) {
    c.mRunning = in[4] != 0;
    c.mPaused = in[5] != 0;
    c.mSavedRate = LoadDouble(in + 8);
    c.mDayNumber = LoadDouble(in + 16);
    c.mUniversalHours = LoadDouble(in + 24);
    c.mSiderealDegrees = LoadDouble(in + 32);
    c.mYear = int32_t(LoadLE32(in + 40));
    c.mMonth = int32_t(LoadLE32(in + 44));
    c.mDay = int32_t(LoadLE32(in + 48));
    c.mDayOfYear = int32_t(LoadLE32(in + 52));
    c.mHour = int32_t(LoadLE32(in + 56));
    c.mMinute = int32_t(LoadLE32(in + 60));
    c.mSeconds = LoadDouble(in + 64);
    c.mRate = LoadDouble(in + 72);
    c.mClockValue1 = LoadDouble(in + 80);
    c.mClockValue2 = LoadDouble(in + 88);
    c.mWorldTime = LoadDouble(in + 96);
    c.mSecondsOfDay = LoadDouble(in + 104);
}

// Save and LoadStream both choose objects with this test. The damage records carry no object
// identity, so the two must agree on which objects count.
bool IsSimple(const CWorldObject* o) { return o && o->GetTypeId() == kObjectSimple; }

// A text into a 1024-unit field; longer texts are cut so the terminator
// stays.
void PutText(uint8_t* field, const WString& text) {
    // No terminator is written here: the field must already be zeroed. A text of 1024 or more
    // units is cut to 1023, which leaves the last unit zero.
    const size_t n = std::min<size_t>(text.size(), kRichTextUnits - 1);
    for (size_t i = 0; i < n; ++i)
        StoreLE16(field + 2 * i, text[i]);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // The terminating zero of a text lands here as well, which is how ParseGuid stops at the end
    // of a short text.
    return -1;
}

}  // namespace

// Returns 1 only for a complete match. The result is zeroed before the text is looked at and
// filled after the last field, so a failure leaves an all-zero GUID and never a partial one.
// Characters after the closing brace are not examined.
int ParseGuid(const char* text, GameGuid* out) {
    if (!out)
        return 0;
    *out = GameGuid{};
    // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" as 11 fields: 8, 4, 4, then
    // eight bytes of two digits each.
    static const int kDigits[11] = {8, 4, 4, 2, 2, 2, 2, 2, 2, 2, 2};
    // The character required after each field, where 0 means that the next field follows directly.
    // The fourth and fifth fields are the two bytes before the last dash.
    static const char kAfter[11] = {'-', '-', '-', 0, '-', 0, 0, 0, 0, 0, '}'};
    if (!text || *text != '{')
        return 0;
    const char* p = text + 1;
    uint64_t fields[11] = {};
    for (int f = 0; f < 11; ++f) {
        for (int d = 0; d < kDigits[f]; ++d) {
            const int v = HexValue(*p);
            if (v < 0)
                return 0;
            // Each digit shifts the earlier ones up by four bits: "6B" gives 6, then 6 * 16 + 11 =
            // 107. The longest field has 8 digits, or 32 bits, so nothing is lost in the casts
            // below.
            fields[f] = fields[f] * 16 + uint64_t(v);
            ++p;
        }
        if (kAfter[f]) {
            if (*p != kAfter[f])
                return 0;
            ++p;
        }
    }
    GameGuid g;
    g.data1 = uint32_t(fields[0]);
    g.data2 = uint16_t(fields[1]);
    g.data3 = uint16_t(fields[2]);
    for (int i = 0; i < 8; ++i)
        g.data4[i] = uint8_t(fields[3 + i]);
    *out = g;
    return 1;
}

// Writes the parts in the order in which LoadStream reads them. Parts have no tags or lengths
// here, so adding, dropping or moving one needs the same change in the reader and a new
// kStreamVersion. A 0 can leave a partly written buffer behind.
int CWorld::Save(CSaveBuffer* buffer) {
    if (!buffer)
        return 0;
    if (!buffer->WriteString(kStreamHeader) || !buffer->Write1(uint8_t(kStreamVersion)))
        return 0;
    uint8_t clock[112];
    ClockImage(mClock, clock);
    if (!buffer->Write112(clock))
        return 0;
    // Each simple object gives one pair, damage and then hits, in list order. That order is the
    // only link between a pair and its object.
    for (CWorldObject* o : mObjects) {
        if (!IsSimple(o))
            continue;
        const auto* s = static_cast<const CSimpleObject*>(o);
        if (!buffer->Write4(s->GetDamageState()) || !buffer->Write4(s->GetHitsTaken()))
            return 0;
    }
    if (!buffer->Write4(kObjectsEnd))
        return 0;
    // The AI world's and the messages' parts are empty while they are not
    // linked; the reader skips them alike.
    const AIWorldHooks& ai = AIWorld();
    if (ai.save && !ai.save(*buffer))
        return 0;
    if (ai.saveMessages && !ai.saveMessages(*buffer))
        return 0;
    CParticleManager* particles = GetParticleManager();
    if (particles && !particles->Save(*buffer))
        return 0;
    const CCamera* camera = CurrentCamera();
    // Without a camera two zero vectors are written, so the stream has the same layout either way.
    const Vector3 eye = camera ? camera->mEye : Vector3(0.0f, 0.0f, 0.0f);
    const Vector3 target = camera ? camera->mTarget : Vector3(0.0f, 0.0f, 0.0f);
    if (!buffer->Write12(eye) || !buffer->Write12(target))
        return 0;
    return 1;
}

// Returns 1 only when the new game is in place. A 0 covers both a running game that was put back
// and one that could not be, and the log tells them apart.
int CWorld::Load(CSaveBuffer* buffer) {
    if (!buffer)
        return 0;
    // The running game, saved as a stream before anything changes: a stream
    // that fails part way (its clock and damage already applied, the AI
    // world emptied) is undone by loading this one back, the generator's
    // draws included (taken before the save, which restarts them).
    const CRandom draws = TracedRandom();
    // The running mission's script state waits aside, whole: the running
    // game's stream holds no script globals, and putting it back runs no
    // script and cannot fail on the script's account.
    const AIWorldHooks& ai = AIWorld();
    if (ai.setScriptAside)
        ai.setScriptAside();
    CSaveBuffer running;
    // The buffer is reset for writing, filled, then reset for reading. If any of the three fails
    // there is nothing to go back to, and kept is false.
    const bool kept = running.Reset(true) && Save(&running) == 1 && running.Reset(false);
    // Needed on each way out below, or the script state set aside above would stay there. After a
    // failed load it must wait until the running game's stream has been read back.
    const auto dropAside = [&ai] {
        if (ai.dropScriptAside)
            ai.dropScriptAside();
    };
    if (LoadStream(*buffer) == 1) {
        dropAside();
        // What the stream does not hold goes with the game it replaced.
        if (mBombs)
            mBombs->Clear();
        if (CDecalMan* decals = CDecalMan::Instance())
            decals->ClearDynamic();
        return 1;
    }
    if (!kept) {
        dropAside();
        CLogger::Instance().Write(
            String(u"[World] saved game: the running game could not be kept, so it is not put back\n"), kLogMain);
        return 0;
    }
    // The second argument selects the AI hook that keeps the script, where there is one.
    const int back = LoadStream(running, true);
    dropAside();
    if (back == 1)
        CLogger::Instance().Write(String(u"[World] saved game: not loaded; the running game goes on as it was\n"),
                                  kLogMain);
    else
        CLogger::Instance().Write(String(u"[World] saved game: not loaded, and the running game could not be put "
                                         u"back\n"),
                                  kLogMain);
    // Comes last, so that draws made while the stream was read back do not count. The generator
    // goes on from where it stood before Load.
    TracedRandom() = draws;
    return 0;
}

// Reads a stream into the live world part by part and undoes nothing but a refused clock. Any
// other failure leaves the earlier parts applied, so it should be reached through Load, which
// keeps a copy to go back to.
int CWorld::LoadStream(CSaveBuffer& stream, bool keepScript) {
    CSaveBuffer* buffer = &stream;
    CParticleManager* particles = GetParticleManager();
    // Happens before the header is checked, so even a stream refused at once has cost the running
    // game its named particle systems until Load puts them back.
    if (particles)
        particles->ClearNamed();
    // Logs which part failed and gives 0, so each check below can report and leave in one
    // statement.
    const auto fail = [](const char16_t* part) {
        CLogger::Instance().Write(String(Format(u"[World] saved game: %s does not load\n", part)), kLogMain);
        return 0;
    };
    try {
        std::string header;
        if (!buffer->ReadString(header) || header != kStreamHeader)
            return fail(u"the stream's header");
        int8_t version = 0;
        if (!buffer->Read1(version))
            return fail(u"the stream's version");
        // Only an exact match passes, so newer versions are refused just like older ones.
        if (version != kStreamVersion) {
            CLogger::Instance().Write(
                String(Format(u"[World] saved game: stream version %d is not %d (an older stream holds no AI "
                              u"world); refused\n",
                              int(version), int(kStreamVersion))),
                kLogMain);
            return 0;
        }
        uint8_t clock[112];
        if (!buffer->Read112(clock))
            return fail(u"the clock");
        // The derived values are made again from the date; a date the clock
        // cannot hold (hostile or broken bytes) is refused and the clock
        // keeps what it had.
        uint8_t before[112];
        // The image is applied to the live clock before Normalize can judge it, hence this copy
        // for the way back.
        ClockImage(mClock, before);
        ApplyClockImage(clock, mClock);
        if (!mClock.Normalize()) {
            ApplyClockImage(before, mClock);
            return fail(u"the clock");
        }
        // Index of the next object that may take a pair. It only moves forward, so the first pair
        // goes to the first simple object, the second to the second, and so on.
        size_t next = 0;
        for (;;) {
            uint32_t damage = 0;
            if (!buffer->Read4(damage))
                return fail(u"the objects' damage");
            if (damage == kObjectsEnd)
                break;
            // The pair is read whole before an object is sought, so the stream stays in step even
            // when no object is left to take it.
            int32_t hits = 0;
            if (!buffer->Read4(hits))
                return fail(u"the objects' damage");
            while (next < mObjects.size() && !IsSimple(mObjects[next]))
                ++next;
            // Surplus pairs are dropped. If there are too few, the remaining simple objects keep
            // the damage they have.
            if (next < mObjects.size()) {
                auto* s = static_cast<CSimpleObject*>(mObjects[next]);
                s->SetDamageState(int32_t(damage));
                s->SetHitCount(hits);
                ++next;
            }
        }
        const AIWorldHooks& ai = AIWorld();
        // A plain load uses the ordinary hook. Putting the running game back prefers the one that
        // keeps the script and falls back to the ordinary one if it is not set.
        const auto& loadAI = keepScript && ai.loadKeepingScript ? ai.loadKeepingScript : ai.load;
        if (loadAI && !loadAI(*buffer))
            return fail(u"the AI world");
        if (ai.loadMessages && !ai.loadMessages(*buffer))
            return fail(u"the messages");
        if (particles && !particles->Load(*buffer))
            return fail(u"the named particle systems");
        // Both vectors are read before the view is touched, so a stream cut short here does not
        // move the camera. They are also consumed when no hook takes them.
        Vector3 eye, target;
        if (!buffer->Read12(eye) || !buffer->Read12(target))
            return fail(u"the camera");
        if (CameraView().setEyeTarget)
            CameraView().setEyeTarget(eye, target);
        return 1;
    } catch (const std::exception&) {
        // An exception from any part becomes an ordinary 0, so Load still gets to put the running
        // game back.
        char where[300];
        std::snprintf(where, sizeof where, "%s(%d) : ", "WorldLoad", 325);
        CLogger::Instance().Write(String(Utf8ToWide(where)), kLogCrash);
        CLogger::Instance().Write(String(u"Bad error while loading\n"), kLogCrash);
        return 0;
    }
}

// Writes a fixed-size header followed directly by the thumbnail's bytes. A missing thumbnail is no
// failure: the length is then 0 and nothing follows.
int CWorld::saveVistaRichSaveHeader(CSaveBuffer* buffer, const WString& saveName) {
    if (!buffer)
        return 0;
    // Zero-filled, which PutText relies on for its terminators and which gives the unused fields a
    // fixed value.
    std::vector<uint8_t> header(kRichHeaderSize, 0);
    uint8_t* h = header.data();
    std::memcpy(h, "RGMH", 4);
    StoreLE32(h + 4, 1);
    StoreLE32(h + 8, kRichHeaderSize);
    GameGuid guid;
    ParseGuid(kGameGuid, &guid);
    StoreLE32(h + 24, guid.data1);
    StoreLE16(h + 28, char16_t(guid.data2));
    StoreLE16(h + 30, char16_t(guid.data3));
    std::memcpy(h + 32, guid.data4, 8);
    PutText(h + 40, WString(u"Marvolen"));
    PutText(h + 2088, saveName);
    const GameSideHooks& game = GameSide();
    PutText(h + 4136, game.levelTitle ? game.levelTitle() : WString());
    std::vector<uint8_t> png;
    // A failed thumbnail may have left bytes behind. They are dropped so that the length and the
    // data agree.
    if (game.saveThumbnail && !game.saveThumbnail(png))
        png.clear();
    if (png.size() > UINT32_MAX)
        png.clear();
    // The image has to be made before the header is written, because its length is stored inside
    // the header.
    StoreLE32(h + 20, uint32_t(png.size()));
    if (!buffer->WriteRaw(h, kRichHeaderSize))
        return 0;
    if (!png.empty() && !buffer->WriteRaw(png.data(), uint32_t(png.size())))
        return 0;
    return 1;
}

// Passes over the header and the image, leaving the buffer at whatever follows them. The image
// length is the one field it uses.
int CWorld::loadVistaRichSaveHeader(CSaveBuffer* buffer) {
    if (!buffer)
        return 0;
    uint8_t header[kRichHeaderSize];
    if (!buffer->Read8232(header))
        return 0;
    const uint32_t thumbnail = LoadLE32(header + 20);
    // A length larger than what is left cannot be right. The rest of the buffer is skipped, so
    // nothing after it is taken for data.
    if (!buffer->CanRead(thumbnail)) {
        buffer->Skip(buffer->Remaining());
        return 0;
    }
    return buffer->Skip(thumbnail) ? 1 : 0;
}

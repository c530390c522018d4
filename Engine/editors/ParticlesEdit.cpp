/*
 * Keeps a level's particle sources in a list and moves them between that list and the level's XML
 * file. Reading goes from bytes through ParseSources into a separate list, which replaces the live
 * one only when the whole file was accepted; writing goes from the list through SourcesTextOf to
 * UTF-16 bytes. Both directions convert heights against the loaded terrain, so the terrain must be
 * in place first. The selection is a bare pointer, usually into the list, and is cleared before
 * records go. Two static helpers let a caller check a file for losses before it is written back.
 */
#include "Engine/editors/ParticlesEdit.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "Engine/core/CmdManager.h"
#include "Engine/core/Config.h"
#include "Engine/core/File.h"
#include "Engine/core/Logger.h"
#include "Engine/core/PathResolver.h"
#include "Engine/core/Store.h"
#include "Engine/core/Xml.h"
#include "Engine/interface/LevelFiles.h"
#include "Engine/scene/LevelDescription.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/world/World.h"
#include "Engine/scene/LevelFileNames.h"

namespace {

const char16_t* const kRoot = u"PARTICLE_SOURCES";

// Without a loaded terrain the ground counts as 0, so a height above ground and an absolute height
// are then the same number.
float Ground(float x, float y) {
    CTerrainManager* terrain = CTerrainManager::Instance();
    return terrain && terrain->IsLoaded() ? terrain->GetMesh()->GetHeight(x, y) : 0.0f;
}

// "%f" whatever the locale.
String Fixed(float value) {
    char buf[64];
    // to_chars writes no terminating zero, hence the string built up to r.ptr. The largest float
    // needs 39 digits, a sign, a point and 6 decimals, 47 characters, so 64 are enough. 1.5
    // becomes "1.500000".
    const auto r = std::to_chars(buf, buf + sizeof buf, double(value), std::chars_format::fixed, 6);
    return String(std::string(buf, r.ptr).c_str());
}

WString Triple(const char* format, float a, float b, float c) {
    char buf[128];
    std::snprintf(buf, sizeof buf, format, double(a), double(b), double(c));
    return Utf8ToWide(buf);
}

// Puts the low byte first whatever the machine's byte order: "P" (0x0050) becomes 50 00. No byte
// order mark is added here.
std::vector<uint8_t> Utf16Bytes(const WString& text) {
    std::vector<uint8_t> bytes(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = uint8_t(text[i] & 0xFF);
        bytes[2 * i + 1] = uint8_t(text[i] >> 8);
    }
    return bytes;
}

}  // namespace

CParticlesEdit::CParticlesEdit() {
    CCmdManager* c = CCmdManager::Instance();
    if (!c)
        return;
    const WString none;
    c->AddVariableInt(String(u"particles.edit"), this, [this](int32_t* out) { *out = mEditing; },
                      [this](int32_t v) { SetEditing(v); }, none, 0, 0);
    c->AddVariableString(String(u"particles.template"), this, [](WString* out) { out->clear(); },
                         [this](const WString& v) { mTemplateName = String(v); }, none, 0, 0);
    // Shown, not set: writing them has no effect.
    c->AddVariableString(String(u"particles.position"), this, [this](WString* out) { *out = mPositionText; },
                         [](const WString&) {}, none, 0, 0);
    c->AddVariableString(String(u"particles.rotation"), this, [this](WString* out) { *out = mRotationText; },
                         [](const WString&) {}, none, 0, 0);
    c->AddVariableString(String(u"particles.cur_template"), this,
                         [this](WString* out) { *out = mSelected ? mSelected->tpl.str() : WString(u"---"); },
                         [](const WString&) {}, none, 0, 0);
    c->AddCommandInt(String(u"particles.reloadtmpls"), this, [](int32_t) {}, none, 0, 0);
    c->AddCommandInt(String(u"particles.save"), this, [this](int32_t) { Save(); }, none, kFlagWritesFiles, 0);
    c->AddCommandInt(String(u"particles.load"), this, [this](int32_t) { Load(); }, none, 0, 0);
}

CParticlesEdit::~CParticlesEdit() {
    // The entries hold lambdas that capture this, so they have to go before the members they read.
    if (CCmdManager* c = CCmdManager::Instance())
        c->RemoveOwner(this);
}

void CParticlesEdit::SetEditing(int32_t value) {
    // Set before the world is looked up, so particles.edit reads back the new value even when
    // there is no world to switch.
    mEditing = value;
    CWorld* world = CWorld::Instance();
    if (!world)
        return;
    world->SetActiveEditor(String(value ? u"Particles" : u"world"));
    world->mEditMode = value ? kEditParticles : kEditNothing;
}

// The source is not owned and must outlive its selection; list nodes keep their address when
// others are added or erased. The texts are taken once, here: selecting the same pointer again
// returns early and does not refresh them.
void CParticlesEdit::Select(const ParticleSource* source) {
    if (source == mSelected)
        return;
    if (source) {
        mPositionText = Triple("(%.1f, %.1f, %.1f)", source->x, source->y, source->z);
        mRotationText = Triple("(%.2f, %.2f, %.2f)", source->dx, source->dy, source->dz);
    } else {
        mPositionText = mRotationText = u"---";
    }
    mSelected = source;
}

void CParticlesEdit::DeleteSelected() {
    if (!mSelected)
        return;
    for (auto it = mSources.begin(); it != mSources.end(); ++it)
        if (*it == *mSelected) {
            // Cleared first: the selection may be the record erased.
            Select(nullptr);
            // The erase ends the iterator's life, so the loop must not go on after it.
            mSources.erase(it);
            return;
        }
}

int32_t CParticlesEdit::OnKeyDown(const InputEvent& event) {
    if (event.code == kDeleteKey)
        DeleteSelected();
    return 0;
}

int32_t CParticlesEdit::OnMouseUp(const InputEvent&) {
    if (mMouseMode == 2 && mSelected)
        mScreenRect.Clear();
    mMouseMode = 0;
    return 0;
}

// ---- the file

WString CParticlesEdit::SourcesPath() {
    const WString folder = CurrentLevelFolder().path;
    const WString path = LevelStorePath(folder, LevelFileText(LevelFile::kParticles));
    // An empty path is the callers' sign for "no file": Save logs and fails, while Load and
    // OnLevelLoaded end up with an empty list.
    return folder.empty() || !IsSafeAssetPath(path) ? WString() : path;
}

WString CParticlesEdit::SourcesTextOf(const std::list<ParticleSource>& sources) {
    ConfigKey key{String(kRoot)};
    for (const ParticleSource& s : sources) {
        ConfigNode element{String(u"PSS")};
        element.attributes[String(u"tpl")] = s.tpl;
        element.attributes[String(u"x")] = Fixed(s.x);
        element.attributes[String(u"y")] = Fixed(s.y);
        // With z 12.5 over ground at 10, h is written as 2.500000 and z as 12.500000. If the
        // ground is 11 at the next load, the source comes back at 13.5. An h that rounds to
        // 0.000000 makes the reader take z instead.
        element.attributes[String(u"h")] = Fixed(s.z - Ground(s.x, s.y));
        // Readers take z where h reads 0: without it a source standing on
        // the ground would come back at height 0.
        element.attributes[String(u"z")] = Fixed(s.z);
        element.attributes[String(u"dx")] = Fixed(s.dx);
        element.attributes[String(u"dy")] = Fixed(s.dy);
        element.attributes[String(u"dz")] = Fixed(s.dz);
        key.root.addChild(std::move(element));
    }
    WString text;
    // Callers know a failed conversion only by the empty text, so a partly written one must not
    // get out.
    if (!key.writeText(text))
        text.clear();
    return text;
}

std::string CParticlesEdit::SourcesFileBytes(const std::list<ParticleSource>& sources) {
    const std::vector<uint8_t> bytes = Utf16Bytes(SourcesTextOf(sources));
    return std::string(bytes.begin(), bytes.end());
}

bool CParticlesEdit::Save() {
    const WString path = SourcesPath();
    if (path.empty()) {
        CLogger::Instance().Write(String(u"[Particles] No level folder: particlesys.xml is not written\n"), kLogMain);
        return false;
    }
    const WString text = SourcesText();
    const std::vector<uint8_t> bytes = Utf16Bytes(text);
    // The empty text is tested before the write, so a failed conversion never replaces the level's
    // file with an empty one.
    if (text.empty() || !WriteAssetFile(String(path), bytes.data(), bytes.size())) {
        CLogger::Instance().Writef(kLogMain, u"[Particles] \"%s\" was not written\n", path.c_str());
        return false;
    }
    return true;
}

bool CParticlesEdit::SaveSourcesTo(const char16_t* diskPath) {
    const WString text = SourcesText();
    // Needs no level folder, unlike Save: the caller names the file. A null path is refused before
    // String sees it, and logged as an empty name.
    if (!diskPath || !*diskPath || text.empty() || !WriteTextReplacing(String(diskPath), text)) {
        CLogger::Instance().Writef(kLogMain, u"[Particles] \"%s\" was not written\n", diskPath ? diskPath : u"");
        return false;
    }
    return true;
}

bool CParticlesEdit::Load() {
    const WString path = SourcesPath();
    MemFile file;
    // False has two meanings for the list: here it has been emptied, while a file refused by
    // ReadSources leaves it untouched.
    if (path.empty() || !ReadAssetFile(String(path), file)) {
        // A level without the file has no sources.
        Select(nullptr);
        mSources.clear();
        return false;
    }
    return ReadSources(file.GetData(), size_t(file.GetSize()), path);
}

bool CParticlesEdit::ReadSources(const uint8_t* data, size_t size, const WString& file) {
    std::list<ParticleSource> read;
    WString why;
    if (!ParseSources(data, size, read, why)) {
        CLogger::Instance().Writef(kLogMain, u"[Particles] \"%s\" %s: refused, the sources are kept as they were\n",
                                   file.c_str(), why.c_str());
        return false;
    }
    // The selection may point into the old list, whose records the assignment below destroys, so
    // it is cleared first. It comes after the parse, so a refused file costs neither list nor
    // selection.
    Select(nullptr);
    mSources = std::move(read);
    return true;
}

bool CParticlesEdit::ParseSources(const uint8_t* data, size_t size, std::list<ParticleSource>& out, WString& why) {
    out.clear();
    ConfigKey key{String(kRoot)};
    key.strict = true;
    // A binary key carries its own root's name.
    if (!key.loadFromBytes(data, size, String(LevelFileText(LevelFile::kParticles))) || !(key.root.name == String(kRoot))) {
        why = u"does not load as PARTICLE_SOURCES" + (key.error.empty() ? WString() : u" (" + key.error + u")");
        return false;
    }
    const String pss(u"PSS");
    int32_t index = 0;
    for (const ConfigNode& e : key.root.children) {
        // Other elements are passed over without raising index, so the number in a message counts
        // PSS elements alone, from 0. SourcesReadWhole refuses such elements instead.
        if (!(e.name == pss))
            continue;
        // A missing number reads 0; one that is there must be a number.
        float values[7] = {};
        // The order is tied to the indexes used below: values[2] must stay h and values[3] z.
        static constexpr const char16_t* kNames[7] = {u"x", u"y", u"h", u"z", u"dx", u"dy", u"dz"};
        for (int i = 0; i < 7; ++i)
            if (e.readNumber(String(kNames[i]), values[i]) == ConfigNumber::kMalformed) {
                why = Format(u"has source %d with %s=\"%s\", which is not a number", index, kNames[i],
                             e.getAttributeOr(String(kNames[i]), String()).c_str());
                // Sources read before the bad one are dropped too: a caller gets the whole file or
                // nothing.
                out.clear();
                return false;
            }
        ParticleSource s;
        s.tpl = e.getAttributeOr(String(u"tpl"), String());
        const float h = values[2];
        s.x = values[0];
        s.y = values[1];
        // Over ground at 10, h 2.5 gives 12.5 whatever z says; h 0 with z 12 gives 12.
        s.z = h == 0.0f ? values[3] : Ground(s.x, s.y) + h;
        s.dx = values[4];
        s.dy = values[5];
        s.dz = values[6];
        // Ground plus h can overflow a float even when both are finite, so the result is tested
        // and not just the attributes.
        if (!std::isfinite(s.z)) {
            why = Format(u"has source %d at no height", index);
            out.clear();
            return false;
        }
        out.push_back(std::move(s));
        ++index;
    }
    return true;
}

// Changes read in place. Children are paired by position, so both trees must list the sources in
// the same order; where one is longer, its extra children are left alone.
void CParticlesEdit::SourcesAsRead(ConfigNode& read, const ConfigNode& written) {
    const String h(u"h"), z(u"z");
    for (size_t i = 0; i < read.children.size() && i < written.children.size(); ++i) {
        ConfigNode& source = read.children[i];
        for (const char16_t* name : {u"tpl", u"x", u"y", u"h", u"z", u"dx", u"dy", u"dz"})
            if (!source.attributes.count(String(name)))
                source.attributes[String(name)] = String(name == std::u16string_view(u"tpl") ? u"" : u"0");
        float above = 0.0f;
        source.readNumber(h, above);
        // Decided after the defaults are filled in, so a missing h counts as 0, as it does in
        // ParseSources. With h 2.5 the z is taken from written; with h 0 and z 12 over ground at
        // 10, the h is, as 2.000000.
        const String& notRead = above == 0.0f ? h : z;
        if (const size_t at = written.children[i].attributes.indexOf(notRead); at < written.children[i].attributes.size())
            source.attributes[notRead] = String(WString(written.children[i].attributes.valueAt(at)));
    }
}

bool CParticlesEdit::SourcesReadWhole(const uint8_t* data, size_t size, WString& why) {
    using K = ConfigField;
    static constexpr ConfigFieldRule kSource[] = {
        {u"tpl", K::kText, true}, {u"x", K::kFloat, true}, {u"y", K::kFloat, true}, {u"h", K::kFloat},
        {u"z", K::kFloat},        {u"dx", K::kFloat},      {u"dy", K::kFloat},      {u"dz", K::kFloat}};
    ConfigKey key{String(kRoot)};
    key.strict = true;
    if (!key.loadFromBytes(data, size, String(LevelFileText(LevelFile::kParticles)))) {
        why = u"does not load (" + key.error + u")";
        return false;
    }
    int32_t index = 0;
    for (const ConfigNode& e : key.root.children) {
        // ParseSources takes nothing but a PSS element's attributes, so foreign elements, or
        // children below a source, would vanish at the next save.
        if (!(e.name == String(u"PSS")) || !e.children.empty()) {
            why = Format(u"has %s, which is no source (PSS) of its own", e.name.c_str());
            return false;
        }
        if (!AttributesRead(e, kSource, why)) {
            why = Format(u"has source %d that does not read whole: ", index) + why;
            return false;
        }
        // Where h reads 0 the reader takes z: without it the source would
        // stand at height 0 and be saved there.
        if (float h = 0; e.readNumber(String(u"h"), h) != ConfigNumber::kMalformed && h == 0.0f &&
                         e.attributes.count(String(u"z")) == 0) {
            why = Format(u"has source %d without a height (h 0 and no z)", index);
            return false;
        }
        ++index;
    }
    return true;
}

void CParticlesEdit::OnLevelLoaded() {
    // The old level's sources go before the path is even asked for, so each early return leaves an
    // empty list. The new terrain must already be loaded, since a nonzero h is added to its
    // ground.
    Select(nullptr);
    mSources.clear();
    const WString path = SourcesPath();
    MemFile file;
    if (path.empty() || !ReadAssetFile(String(path), file))
        return;
    if (!ReadSources(file.GetData(), size_t(file.GetSize()))) {
        Select(nullptr);
        mSources.clear();
        CLogger::Instance().Writef(kLogMain, u"[Particles] \"%s\" does not read: the level shows no particle sources\n",
                                   path.c_str());
    }
}

// The level's placed ambient sounds: adding, reading and writing the sound
// map, clearing.

#include "Engine/sound/StaticSound.h"

#include <cstdlib>
#include <memory>

#include "Engine/core/Config.h"
#include "Engine/core/FolderTable.h"
#include "Engine/core/Logger.h"
#include "Engine/core/PathResolver.h"
#include "Engine/core/Store.h"
#include "Engine/core/Xml.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/scene/LevelDescription.h"
#include "Engine/sound/SndMan.h"
#include "Engine/sound/SoundGround.h"
#include "platform/os/CrtRand.h"

namespace {

constexpr int kLevelsFolder = 21;

// The engine's texts this code shows, by their string-table ids.
const char16_t* EngineText(int id) {
    static constexpr struct {
        int id;
        const char16_t* text;
    } kTexts[] = {{123, u"Loading sounds"}};
    for (const auto& t : kTexts)
        if (t.id == id) return t.text;
    return u"";
}

// The sound map's store path below the levels folder; false (logged) when
// the level names a path that leaves the asset tree.
bool SoundMapPath(String& out) {
    const LevelDescription& level = gLevelDescription();
    const WString relative = level.levelPath.str() + level.soundMapFile.str();
    if (!IsSafeAssetPath(level.soundMapFile.str()) || !IsSafeAssetPath(relative)) {
        CLogger::Instance().Report(kLogMain, __FILE__, __LINE__,
                                   String(Format(u"Sound map \"%s\" of level \"%s\" refused: it leaves the level's folder\n",
                                                 level.soundMapFile.c_str(), level.levelPath.c_str())));
        return false;
    }
    out = String(CFolderTable::Instance().MakePath(kLevelsFolder, relative));
    return true;
}

// An attribute value as UTF-8 XML text that reads back as the same units:
// markup, control characters and lone surrogates become references.
std::string AttributeText(const WString& value) {
    WString escaped;
    XmlDocument::appendEscaped(escaped, value, XmlDocument::Escape::Attribute);
    WString safe;
    for (size_t i = 0; i < escaped.size(); ++i) {
        const char16_t c = escaped[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF, low = c >= 0xDC00 && c <= 0xDFFF;
        if (high && i + 1 < escaped.size() && escaped[i + 1] >= 0xDC00 && escaped[i + 1] <= 0xDFFF) {
            safe += c;
            safe += escaped[++i];
        } else if (high || low) {
            safe += Format(u"&#%u;", unsigned(c));
        } else {
            safe += c;
        }
    }
    return WideToUtf8(safe);
}

int32_t PeriodOrTen(const ConfigNode& key, const char16_t* name) {
    const int32_t v = key.getAttributeInt(String(name), 10);
    return v == 0 ? 10 : v;
}

}  // namespace

CStaticSound* CSndMan::AddStaticSound(CStaticSound* r) {
    if (!r) return nullptr;
    // With sound off records are kept without a sound, so a level still
    // loads, draws and saves them; without a device they name theirs.
    r->mSoundIndex = GetSoundIndex(r->mId);
    // Two draws in this order; hostile values neither divide by zero nor
    // overflow the sum.
    const int64_t spread = r->mDelta > 0 ? int64_t(r->mDelta) : r->mDelta < 0 ? -int64_t(r->mDelta) : 1;
    const int64_t a = CrtRand() % spread;
    const int64_t b = CrtRand() % 15;
    r->mNextPlayTime = GetSoundTime() + double(int64_t(r->mPeriod) + a + 1 + b);
    r->mPosition.z = GroundHeight(r->mPosition.x, r->mPosition.y);
    mStaticSounds.push_back(r);
    return r;
}

std::unique_ptr<CStaticSound> CSndMan::ReadStaticSound(const ConfigNode& child) {
    auto record = std::make_unique<CStaticSound>();
    record->mId = child.getAttributeOr(String(u"Id"), String()).Lower();
    Vector3 position;
    child.getAttributeVec3(String(u"Position"), position);
    record->mPosition = Vector3(position.x, position.y, 0.0f);
    record->mElevation = position.z;
    record->mPeriod = PeriodOrTen(child, u"Period");
    record->mDelta = PeriodOrTen(child, u"Delta");
    return record;
}

std::string CSndMan::StaticSoundsText(const std::vector<CStaticSound*>& sounds) {
    std::string out = "<STATIC_SOUNDS>\r\n";
    for (const CStaticSound* r : sounds) {
        out += "\t<SOUND Id=\"" + AttributeText(r->mId.str()) + "\"";
        out += WideToUtf8(Format(u" Position=\"%.2f;%.2f;%.2f;\" Period=\"%i\" Delta=\"%i\" />\r\n",
                                 double(r->mPosition.x), double(r->mPosition.y), double(r->mElevation), r->mPeriod,
                                 r->mDelta));
    }
    out += "</STATIC_SOUNDS>\r\n";
    return out;
}

bool CSndMan::StaticSoundsWriteBack(const uint8_t* data, size_t size, std::string& written) {
    ConfigKey key(String(u"STATIC_SOUNDS"));
    if (!key.loadFromBytes(data, size, String(u"SoundMap.xml")) || !key.select(String(u"STATIC_SOUNDS")))
        return false;
    std::vector<std::unique_ptr<CStaticSound>> read;
    std::vector<CStaticSound*> sounds;
    for (const ConfigNode& child : key.root.children) {
        read.push_back(ReadStaticSound(child));
        sounds.push_back(read.back().get());
    }
    written = StaticSoundsText(sounds);
    return true;
}

void CSndMan::StaticSoundsAsRead(ConfigNode& read) {
    for (ConfigNode& sound : read.children) {
        // Every child is a sound, whatever its name.
        sound.name = String(u"SOUND");
        // Sound ids are resource ids, kept in lower case.
        if (const size_t at = sound.attributes.indexOf(String(u"Id")); at < sound.attributes.size())
            sound.attributes[String(u"Id")] = String(WString(sound.attributes.valueAt(at))).Lower();
        // A period or spread left out, or 0, is read as 10.
        for (const char16_t* seconds : {u"Period", u"Delta"})
            if (int32_t v = 0; !sound.attributes.count(String(seconds)) ||
                               (sound.readNumber(String(seconds), v) == ConfigNumber::kRead && v == 0))
                sound.attributes[String(seconds)] = String(u"10");
        // The last ';' of the position is read as there.
        if (const size_t at = sound.attributes.indexOf(String(u"Position")); at < sound.attributes.size()) {
            WString position(sound.attributes.valueAt(at));
            size_t last = position.size();
            while (last > 0 && (position[last - 1] == u' ' || position[last - 1] == u'\t'))
                --last;
            if (last > 0 && position[last - 1] != u';') {
                sound.attributes[String(u"Position")] = String(position.substr(0, last) + u';' + position.substr(last));
            }
        }
    }
}

int32_t CSndMan::LoadStaticSounds(AProgressListener* listener) {
    String path;
    if (!SoundMapPath(path)) return 0;
    const WString text = WString(EngineText(123)).substr(0, 259);
    ConfigKey key(String(u"STATIC_SOUNDS"));
    if (!key.load(path) || !key.select(String(u"STATIC_SOUNDS"))) return 0;
    const int32_t n = key.root.childCount();
    if (listener) listener->BeginProgress(text.c_str(), n);
    int32_t done = 0;
    for (const ConfigNode& child : key.root.children) {
        std::unique_ptr<CStaticSound> record = ReadStaticSound(child);
        if (AddStaticSound(record.get())) record.release();
        if (listener) listener->StepProgress(++done, n);
    }
    if (listener) listener->BeginProgress(nullptr, -1);
    return 1;
}

bool CSndMan::SaveStaticSounds() {
    String path;
    if (!SoundMapPath(path)) return false;
    const std::string out = StaticSoundsText(mStaticSounds);
    if (!WriteAssetFile(path, out.data(), out.size())) {
        CLogger::Instance().Report(kLogMain, __FILE__, __LINE__,
                                   String(Format(u"Cannot save the sound map \"%s\"\n", path.c_str())));
        return false;
    }
    return true;
}

void CSndMan::ClearStaticSounds() {
    mSoundEditor.Select(nullptr);
    for (CStaticSound* r : mStaticSounds) delete r;
    mStaticSounds.clear();
}

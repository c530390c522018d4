/*
 * Turns a level's XML description into a ParsedLevelDescription and builds the text of the level
 * and editor files for saving. Reading resolves the name in the levels folder, checks and loads
 * the file, then fills defaults and refuses unusable numbers before anything reaches the caller.
 * Sections are parsed in an order that matters: the terrain size sets the limits and the default
 * camera, which later sections may override. The builders return UTF-8 text with CRLF line ends
 * and write nothing to disk, and their number formats have to stay readable by the parser here.
 */
#include "Engine/interface/LevelDescriptionFile.h"

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Engine/core/FolderTable.h"
#include "Engine/core/Logger.h"
#include "Engine/core/PathResolver.h"
#include "Engine/core/Xml.h"
#include "Engine/interface/LevelFileList.h"

namespace {

constexpr int kLevelsFolder = 21;

// Compares names exactly and returns the first match, so a repeated section is ignored. The
// pointer belongs to the node and lasts only as long as its children stay unchanged.
const ConfigNode* Child(const ConfigNode& node, const char16_t* name) {
    const String key(name);
    for (const ConfigNode& c : node.children)
        if (c.name == key)
            return &c;
    return nullptr;
}

// A missing section gives an empty name, which FillEmptyLevelFileNames later replaces.
String FilePath(const ConfigNode& root, const char16_t* section) {
    const ConfigNode* s = Child(root, section);
    return s ? s->getAttribute(String(u"filepath")) : String();
}

// Three numbers, each followed by ';' ("x;y;z;"); otherwise the fallback.
Vector3 Vec3Or(const ConfigNode& node, const char16_t* name, const Vector3& fallback) {
    const String key(name);
    if (!node.attributes.count(key))
        return fallback;
    const std::string s = node.getAttribute(key).ToUtf8();
    float v[3];
    const char* p = s.c_str();
    for (float& f : v) {
        char* end = nullptr;
        f = std::strtof(p, &end);
        // The third number needs its ';' too: "1;2;3;" is read, while "1;2;3" gives the whole
        // fallback, never a partial vector. strtof also accepts "nan" and "inf", which the finite
        // check at the end of ParseLevelDescription catches.
        if (end == p || *end != ';')
            return fallback;
        p = end + 1;
    }
    return Vector3(v[0], v[1], v[2]);
}

// The shortest text that reads back as the same float.
std::string FloatText(float v) {
    // The shortest form of a float fits well within 32 characters, so the result's error code
    // needs no test. 1600.0f becomes "1600" and 0.1f becomes "0.1". to_chars writes no NUL, hence
    // the string is built from the end pointer.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof(buf), v);
    return std::string(buf, r.ptr);
}

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
    char buf[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buf, sizeof(buf), format, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had, so it is clamped to the 511 bytes
    // that were really stored. A format error gives an empty string.
    return n < 0 ? std::string() : std::string(buf, size_t(std::min(n, int(sizeof(buf) - 1))));
}

}  // namespace

const char16_t* SeasonWord(int32_t season) {
    switch (season) {
    case 0: return u"winter";
    case 1: return u"spring";
    case 2: return u"summer";
    case 3: return u"autumn";
    default: return u"undefined";
    }
}

int32_t SeasonOfWord(const WString& word) {
    if (word == u"summer") return 2;
    if (word == u"spring") return 1;
    if (word == u"autumn") return 3;
    if (word == u"winter") return 0;
    // An unknown or empty word counts as summer, the same season the parser assumes when the
    // attribute is absent.
    return 2;
}

int32_t SizeIndexOfVerts(int32_t sizeVerts) {
    for (int32_t i = 0; i < 4; ++i)
        if (kLevelSizes[i].sizeVerts == sizeVerts)
            return i;
    // A size that matches no entry also gives 3, so the index alone does not prove that the size
    // is in the table.
    return 3;
}

bool ParseLevelDescription(ConfigKey& key, const WString& fileName, ParsedLevelDescription& out) {
    const ConfigNode& root = key.root;
    if (root.name != String(u"LEVEL")) {
        CLogger::Instance().Write(
            String(Format(u"Level description \"%s\": the root is not LEVEL\n", fileName.c_str())), kLogMain);
        return false;
    }
    // Everything is collected here and moved to out only at the end, so a refused description
    // leaves the caller's object untouched.
    ParsedLevelDescription p;
    LevelDescription& d = p.desc;
    d.levelFile = String(fileName);

    if (const ConfigNode* s = Child(root, u"LEVELPATH"))
        d.levelPath = s->getAttribute(String(u"path"));

    if (const ConfigNode* s = Child(root, u"TIME")) {
        // Tells the caller that the light factors came from a TIME section; loadLevelInfo passes
        // them to the world only then. The defaults below serve a section that lacks an attribute.
        p.hasTime = true;
        d.year = s->getAttributeInt(String(u"year"), 1941);
        d.month = s->getAttributeInt(String(u"month"), 6);
        d.day = s->getAttributeInt(String(u"day"), 22);
        d.hour = s->getAttributeInt(String(u"hour"), 10);
        d.minute = s->getAttributeInt(String(u"minute"), 12);
        d.sec = s->getAttributeInt(String(u"sec"), 34);
        d.scale = double(s->getAttributeInt(String(u"scale"), 1));
        d.ambientFactor = s->getAttributeFloat(String(u"amb"), 1.0f);
        d.directFactor = s->getAttributeFloat(String(u"dir"), 1.0f);
        p.seasonWord = s->getAttributeOr(String(u"season"), String(u"summer")).str();
        d.season = SeasonOfWord(p.seasonWord);
    }

    float border = 1600.0f;
    if (const ConfigNode* s = Child(root, u"TERRAIN")) {
        p.hasTerrain = true;
        d.sizeVerts = s->getAttributeInt(String(u"size_verts"), 2048);
        d.sizeMetres = s->getAttributeFloat(String(u"size_metres"), 8192.0f);
        d.maxHeight = s->getAttributeFloat(String(u"max_height"), 3276.75f);
        border = s->getAttributeFloat(String(u"border_limit"), 1600.0f);
        d.waterLevel = s->getAttributeFloat(String(u"water_level"), 65.0f);
    }
    // Written as !(x > 0) because a comparison with NaN is false, so NaN is refused along with
    // zero and negative sizes; isfinite then stops infinity. This must come before the limits and
    // camera are derived from the size.
    if (!(d.sizeMetres > 0.0f) || !std::isfinite(d.sizeMetres) || d.sizeVerts <= 0 || d.sizeVerts > kMaxSizeVerts) {
        CLogger::Instance().Write(String(Format(u"Level description \"%s\": refused size %d vertices over %f m\n",
                                                fileName.c_str(), d.sizeVerts, double(d.sizeMetres))),
                                  kLogMain);
        return false;
    }
    p.sizeIndex = SizeIndexOfVerts(d.sizeVerts);
    // The border is taken off each side: 8192 metres with a border of 1600 gives limits from 1600
    // to 6592.
    d.xMin = d.yMin = border;
    d.xMax = d.yMax = d.sizeMetres - border;

    // Explicit limits replace those derived from the border, so this section has to be read after
    // TERRAIN.
    if (const ConfigNode* s = Child(root, u"LIMITS")) {
        d.xMin = s->getAttributeFloat(String(u"xmin"), 1600.0f);
        d.xMax = s->getAttributeFloat(String(u"xmax"), 1600.0f);
        d.yMin = s->getAttributeFloat(String(u"ymin"), 1600.0f);
        d.yMax = s->getAttributeFloat(String(u"ymax"), 1600.0f);
    }

    // The default camera stands over the middle of the terrain: for 8192 metres the position is
    // (4096, 4096, 170) and the target (4173.3, 4096, 106.56).
    const Vector3 defaultPos(d.sizeMetres / 2.0f, d.sizeMetres / 2.0f, 170.0f);
    d.cameraPos = defaultPos;
    d.cameraTarget = defaultPos + Vector3(77.3f, 0.0f, -63.44f);
    if (const ConfigNode* s = Child(root, u"CAMERA")) {
        d.cameraPos = Vec3Or(*s, u"pos", defaultPos);
        // The fallback target is offset from the position just read, not from the default one, so
        // a moved camera without a target keeps the default viewing direction.
        d.cameraTarget = Vec3Or(*s, u"targ", d.cameraPos + Vector3(77.3f, 0.0f, -63.44f));
    }

    if (const ConfigNode* s = Child(root, u"TERRAIN_TEXTURES")) {
        int n = 0;
        // Slots are filled in the order of the children, whatever the elements are called.
        // Children beyond kTextureCount are ignored.
        for (const ConfigNode& c : s->children) {
            if (n >= LevelDescription::kTextureCount)
                break;
            d.terrainTextures[n++] = c.getAttribute(String(u"filepath"));
        }
    }

    d.resourcesFile = FilePath(root, u"RESOURCES");
    d.dynResourcesFile = FilePath(root, u"DYNRESOURCES");
    d.areasFile = FilePath(root, u"AREAS");
    d.coversFile = FilePath(root, u"COVERS");
    d.decalsFile = FilePath(root, u"DECALS");
    d.soldierSetFile = FilePath(root, u"SOLDIERSET");
    d.triggersFile = FilePath(root, u"TRIGGERS");
    d.strategicPointsFile = FilePath(root, u"STRATEGIC_POINTS");
    d.soundMapFile = FilePath(root, u"SOUNDMAP");
    d.voicesFile = FilePath(root, u"VOICES");
    // A missing section names the list's file: one name for the check, the
    // readers and the writers.
    FillEmptyLevelFileNames(d);

    if (const ConfigNode* s = Child(root, u"MULTIPLAYER")) {
        d.multiplayerNum = s->getAttributeInt(String(u"num"), 0);
        d.multiplayerName = s->getAttributeOr(String(u"name"), String());
        // Kept twice: loadLevelInfo hands p.ussr to the unit set, and the copy in the description
        // lets BuildLevelFile write it back.
        p.ussr = s->getAttributeInt(String(u"USSR"), 0);
        d.multiplayerUssr = p.ussr;
    }
    // A value that is not a number or infinite would reach the camera, the
    // limits and the water; such a description is refused whole.
    const struct {
        const char16_t* name;
        float value;
    } numbers[] = {{u"max_height", d.maxHeight},  {u"water_level", d.waterLevel},  {u"xmin", d.xMin},
                   {u"xmax", d.xMax},             {u"ymin", d.yMin},              {u"ymax", d.yMax},
                   {u"camera pos x", d.cameraPos.x}, {u"camera pos y", d.cameraPos.y},
                   {u"camera pos z", d.cameraPos.z}, {u"camera targ x", d.cameraTarget.x},
                   {u"camera targ y", d.cameraTarget.y}, {u"camera targ z", d.cameraTarget.z},
                   {u"amb", d.ambientFactor},     {u"dir", d.directFactor}};
    // The terrain size was tested above, and the border is covered through the limits derived from
    // it. The first bad value is logged by name and ends the parse.
    for (const auto& n : numbers)
        if (!std::isfinite(n.value)) {
            CLogger::Instance().Write(String(Format(u"Level description \"%s\": %s is not a finite number\n",
                                                    fileName.c_str(), n.name)),
                                      kLogMain);
            return false;
        }
    out = std::move(p);
    return true;
}

bool ReadLevelDescription(const WString& fileName, ParsedLevelDescription& out, const char* source) {
    const WString path = CFolderTable::Instance().MakePath(kLevelsFolder, fileName);
    ConfigKey key(String(u"LEVEL"));
    // The path check runs first, and a path that fails it is never loaded. Both failures log the
    // same message under the caller's source name; a file that loads but is refused gets its own
    // message from ParseLevelDescription.
    if (!CheckAssetPath(path) || !key.load(String(path))) {
        CLogger::Instance().Report(
            kLogMain, source, __LINE__,
            String(Format(u"Cannot open level description file %s\n", path.c_str())));
        return false;
    }
    return ParseLevelDescription(key, fileName, out);
}

WString LevelBase(const WString& levelPath) {
    WString base = levelPath;
    // Removes one trailing separator of either kind, so BuildLevelFile can add its own backslash
    // without doubling it.
    if (!base.empty() && (base.back() == u'\\' || base.back() == u'/'))
        base.pop_back();
    return base;
}

// Escaping comes before the conversion to UTF-8, so quotes and markup characters in a name cannot
// end the attribute early.
std::string AttributeText(const WString& text) {
    WString escaped;
    XmlDocument::appendEscaped(escaped, text, XmlDocument::Escape::Attribute);
    return WideToUtf8(escaped);
}

// Nests the chain, outermost style first. Three styles give two opening tags indented by one and
// two tabs, a self-closed third at three tabs, then closing tags at two tabs and one.
std::string BuildEditorFile(const std::vector<WString>& chain, bool newFormat) {
    std::string s = "<EDITOR";
    s += newFormat ? " new_format=\"1\" >\r\n" : ">\r\n";
    const size_t n = chain.size();
    // Tested as i + 1 < n because n - 1 would wrap around for an empty chain.
    for (size_t i = 0; i + 1 < n; ++i)
        s += std::string(i + 1, '\t') + "<STYLE id=\"" + AttributeText(chain[i]) + "\">\r\n";
    if (n > 0)
        s += std::string(n, '\t') + "<STYLE id=\"" + AttributeText(chain[n - 1]) + "\" />\r\n";
    // Closes every style but the innermost, deepest first. Stopping at 1 keeps the unsigned
    // counter from passing below zero, and an empty or single-style chain closes nothing.
    for (size_t k = n > 0 ? n - 1 : 0; k >= 1; --k)
        s += std::string(k, '\t') + "</STYLE>\r\n";
    s += "</EDITOR>\r\n";
    return s;
}

std::string BuildLevelFile(const LevelDescription& d, const std::vector<WString>& chain,
                           const std::vector<WString>& materials, const Vector3& pos, const Vector3& targ) {
    const WString base = LevelBase(d.levelPath.str());
    std::string s = "<LEVEL>\r\n";
    s += "\t<LEVELPATH path=\"" + AttributeText(base + u"\\") + "\" />\r\n";
    // The scale is written as a whole number, the form in which the parser reads it.
    s += Printf("\t<TIME year=\"%d\" month=\"%d\" day=\"%d\" hour=\"%d\" minute=\"%d\" sec=\"%d\" scale=\"%d\"",
                d.year, d.month, d.day, d.hour, d.minute, d.sec, int(d.scale));
    s += " amb=\"" + FloatText(d.ambientFactor) + "\" dir=\"" + FloatText(d.directFactor) + "\"";
    // The season comes from the first style of the chain, not from d.season; an empty chain writes
    // summer.
    s += " season=\"" + AttributeText(chain.empty() ? WString(u"summer") : chain.front()) + "\" />\r\n";
    // The camera comes from the pos and targ arguments, not from the description. Vec3Or needs the
    // ';' after each number, the last included, or the camera falls back to its default on
    // reading.
    s += Printf("\t<CAMERA pos=\"%.2f;%.2f;%.2f;\" targ=\"%.2f;%.2f;%.2f;\" />\r\n", double(pos.x), double(pos.y),
                double(pos.z), double(targ.x), double(targ.y), double(targ.z));
    s += "\t<TERRAIN ";
    s += Printf("size_verts=\"%i\" ", d.sizeVerts);
    s += Printf("size_metres=\"%f\" ", double(d.sizeMetres));
    s += Printf("max_height=\"%f\" ", double(d.maxHeight));
    // One border value cannot hold four separate limits; LIMITS below carries them all and
    // overrides it on reading.
    s += Printf("border_limit=\"%f\" ", double(d.xMin));
    s += Printf("water_level=\"%f\" ", double(d.waterLevel));
    s += "/>\r\n";
    s += "\t<LIMITS xmin=\"" + FloatText(d.xMin) + "\" xmax=\"" + FloatText(d.xMax) + "\" ymin=\"" +
         FloatText(d.yMin) + "\" ymax=\"" + FloatText(d.yMax) + "\" />\r\n";
    s += "\t<TERRAIN_TEXTURES>\r\n";
    // The number in the element name starts at 0, but the parser goes by position, so the order of
    // the materials must be kept. The path is appended outside Printf, whose 511-byte cut could
    // otherwise shorten it.
    for (size_t m = 0; m < materials.size(); ++m)
        s += Printf("\t\t<MATERIAL%zu filepath=\"", m) + AttributeText(materials[m]) + "\" />\r\n";
    s += "\t</TERRAIN_TEXTURES>\r\n";
    // Writes one section in the form FilePath reads back; the element name goes out unescaped, so
    // it must be a plain literal.
    auto file = [&s](const char* element, const String& name) {
        s += std::string("\t<") + element + " filepath=\"" + AttributeText(name.str()) + "\" />\r\n";
    };
    file("RESOURCES", d.resourcesFile);
    file("DYNRESOURCES", d.dynResourcesFile);
    file("STRATEGIC_POINTS", d.strategicPointsFile);
    file("TRIGERS", d.triggersFile);
    file("AREAS", d.areasFile);
    file("COVERS", d.coversFile);
    file("DECALS", d.decalsFile);
    file("SOLDIERSET", d.soldierSetFile);
    file("TRIGGERS", d.triggersFile);
    file("SOUNDMAP", d.soundMapFile);
    file("VOICES", d.voicesFile);
    s += Printf("\t<MULTIPLAYER num=\"%d\" name=\"", d.multiplayerNum) + AttributeText(d.multiplayerName.str()) + "\"";
    // Read by the unit set: a save under a new name keeps it.
    if (d.multiplayerUssr != 0)
        s += Printf(" USSR=\"%d\"", d.multiplayerUssr);
    s += "/>\r\n";
    s += "\t<LOADER filepath=\"Loaders\\Loader.window\" />\r\n";
    s += "</LEVEL>\r\n";
    return s;
}

/*
 * Fills two tables of callbacks through which the rest of the engine reaches the editors: the
 * level hooks and the world's editor creators. The install runs from the constructor of a global
 * object and only stores functions; editors are made when a creator is called. For the level's
 * files it stores entries whose callbacks parse the bytes they are given with the editors' own
 * readers, and write them back, adjust them for comparison or list the places they name. These
 * callbacks work on local copies and do not change an open editor's data.
 */
#include "Engine/editors/EditorsModule.h"

#include "Engine/ai/UnitSet.h"
#include "Engine/editors/ActionsEdit.h"
#include "Engine/editors/CoversEdit.h"
#include "Engine/editors/MineFieldEdit.h"
#include "Engine/editors/ParticlesEdit.h"
#include "Engine/editors/PathsEdit.h"
#include "Engine/editors/SceneEdit.h"
#include "Engine/editors/SoldSetRender.h"
#include "Engine/editors/StrategicPointsEdit.h"
#include "Engine/editors/TriggersEdit.h"
#include "Engine/editors/UnitsEdit.h"
#include "Engine/editors/WorldEdit.h"
#include "Engine/editors/ZonesEdit.h"
#include "Engine/core/Config.h"
#include "Engine/core/SaveBuffer.h"
#include "Engine/core/Store.h"
#include "ailib/CoverPoint.h"
#include "ailib/CoversFile.h"
#include "ailib/StrategicPoint.h"
#include "Engine/interface/LevelFiles.h"
#include "Engine/interface/LevelHooks.h"
#include "Engine/world/WorldEditor.h"

void InstallEditorsModule() {
    LevelHookSet& hooks = LevelHooks();
    // Each call makes a new editor and the caller owns it. The world creators further down also
    // make triggers and strategic points editors, and those are separate objects.
    hooks.makeZonesEditor = [] { return std::make_unique<CZonesEdit>(); };
    hooks.makeCoversEditor = [] { return std::make_unique<CCoversEdit>(); };
    hooks.makeTriggersEditor = [] { return std::make_unique<CTriggersEdit>(); };
    hooks.makeStrategicPointsEditor = [] { return std::make_unique<CStrategicPointsEdit>(); };
    // The scene editors' files: judged before a load lets the open level
    // go (their readers would take a damaged one in part, and the next save
    // would write that over it).
    LevelFileEntry covers;
    covers.judge = [](LevelFileCheck&, const uint8_t* data, size_t size, WString& why) {
        return CoversFileIsWhole(data, size, why);
    };
    covers.reader = u"the covers editor and the AI world";
    // Reads the bytes and writes them out with the functions the covers editor itself uses to load
    // and save, so the result is what a save of that file would hold.
    covers.back.write = [](LevelFileCheck&, const uint8_t* data, size_t size, std::string& written, WString& why) {
        std::vector<std::unique_ptr<CCoverPoint>> read;
        CoversReadObserver quiet;
        quiet.quiet = true;
        // written is set only after a full read, so a failure leaves it as it was and gives the
        // reason in why.
        if (!ReadCoversFile(data, size, read, quiet)) {
            why = u"is not a list of covers";
            return false;
        }
        written = CoversFileBytes(read);
        return true;
    };
    covers.back.allowBytes = [](LevelFileCheck&, std::string& read, const std::string&) { CoverStatesAsRead(read); };
    covers.places = [](LevelFileCheck&, const uint8_t* data, size_t size, std::vector<Point2d>& places) {
        std::vector<std::unique_ptr<CCoverPoint>> read;
        CoversReadObserver quiet;
        quiet.quiet = true;
        // Covers read before a failure are not used here, unlike in the editor's own reload: a
        // damaged list gives no places.
        if (ReadCoversFile(data, size, read, quiet))
            for (const auto& cover : read)
                places.push_back(cover->mPoint);
    };
    // The entry is copied into the table, so it must be complete by now; a callback set on the
    // local afterwards would not reach the table.
    hooks.files[LevelFile::kCovers] = covers;
    LevelFileEntry triggers;
    triggers.judge = [](LevelFileCheck&, const uint8_t* data, size_t size, WString& why) {
        return CTriggersEdit::FileIsWhole(data, size, why);
    };
    triggers.reader = u"the triggers editor and the mission's triggers";
    triggers.back.write = [](LevelFileCheck&, const uint8_t* data, size_t size, std::string& written, WString& why) {
        return CTriggersEdit::TriggersWriteBack(data, size, written, why);
    };
    // Every corner of every trigger's shape.
    triggers.places = [](LevelFileCheck&, const uint8_t* data, size_t size, std::vector<Point2d>& places) {
        CSaveBuffer buffer;
        CTriggerSet set;
        // The size is compared before it is narrowed to 32 bits; without that a size of 2^32 + 5
        // would be taken as 5 and only the start of the data would be read.
        if (size > UINT32_MAX || !buffer.Assign(data, uint32_t(size)) || !set.Load(&buffer))
            return;
        CPolygon outline;
        for (int32_t id = 0; id < set.GetCount(); ++id) {
            // One polygon serves all triggers, so it is emptied before each to keep the corners of
            // the last one out.
            outline.Clear();
            set.Get(id)->GetOutline(outline);
            places.insert(places.end(), outline.GetPoints().begin(), outline.GetPoints().end());
        }
    };
    triggers.back.allowBytes = [](LevelFileCheck&, std::string& read, const std::string&) {
        CTriggersEdit::TriggersAsRead(read);
    };
    hooks.files[LevelFile::kTriggers] = triggers;
    LevelFileEntry actions;
    actions.reader = u"the triggers editor";
    // Read against the level's triggers and the actions editor's templates:
    // the file's order carries no meaning, so it is compared laid out as
    // the save lays it out; lists of no trigger are kept aside.
    const auto layOut = [](LevelFileCheck& check, const uint8_t* data, size_t size, bool rewrite, std::string& out,
                           WString& why) {
        // Actions are laid out with the templates of the current actions editor, so without one
        // the check fails with its own reason.
        const CActionsEdit* templates = CActionsEdit::Current();
        const std::string* list = check.Bytes(LevelFile::kTriggers);
        CTriggerSet set;
        CSaveBuffer buffer;
        if (!templates) {
            why = u"has no actions editor to read it";
            return false;
        }
        // Without a triggers file the set stays empty and the layout goes on; only a triggers file
        // that is there but cannot be loaded fails.
        if (list && (!buffer.Assign(reinterpret_cast<const uint8_t*>(list->data()), uint32_t(list->size())) ||
                     !set.Load(&buffer))) {
            why = u"names triggers of a triggers file that is not read";
            return false;
        }
        set.RebuildIndex();
        WString note;
        if (!CTriggersEdit::LayOutActions(data, size, set, *templates, rewrite, out, why, note))
            return false;
        // A layout can succeed and still have something to report; the note is kept with the check
        // under the actions file and does not make it fail.
        if (!note.empty())
            check.notes[LevelFile::kActions] = note;
        return true;
    };
    // layOut is captured by copy because the callback outlives this function. Here it runs with
    // rewrite on, and for the comparison below with rewrite off.
    actions.back.write = [layOut](LevelFileCheck& check, const uint8_t* data, size_t size, std::string& written,
                                  WString& why) { return layOut(check, data, size, true, written, why); };
    actions.back.allowBytes = [layOut](LevelFileCheck& check, std::string& read, const std::string&) {
        // Laid out into a separate string, since the input points into read; read is replaced only
        // on success and otherwise stays as it was, the reason being dropped.
        std::string laid;
        WString why;
        if (layOut(check, reinterpret_cast<const uint8_t*>(read.data()), read.size(), false, laid, why))
            read = std::move(laid);
    };
    hooks.files[LevelFile::kActions] = actions;
    LevelFileEntry points;
    points.judge = [](LevelFileCheck&, const uint8_t* data, size_t size, WString& why) {
        std::vector<StrategicPointEntry> read;
        // The second test runs only on data that parsed, and both must pass; whichever fails has
        // why to fill.
        return ParseStrategicPoints(data, size, read, why) && PointFileReadWhole(data, size, false, why);
    };
    points.reader = u"the strategic points editor and the AI world";
    points.back.write = [](LevelFileCheck&, const uint8_t* data, size_t size, std::string& written, WString& why) {
        return CStrategicPointsEdit::PointsWriteBack(data, size, written, why);
    };
    points.back.root = u"STRATEGIC_POINTS";
    // Every child of the root is a point and every child of a point a
    // corner, whatever their names; a value missing reads as its default.
    points.back.allowTree = [](LevelFileCheck&, ConfigNode& read, const ConfigNode& written) {
        // Points are paired by position, and the loop stops at the shorter list, so a surplus
        // point on either side is left as it is and still shows as a difference.
        for (size_t i = 0; i < read.children.size() && i < written.children.size(); ++i) {
            ConfigNode& point = read.children[i];
            const ConfigNode& w = written.children[i];
            point.name = w.name;
            for (ConfigNode& corner : point.children)
                corner.name = String(u"PNT");
            // Only attributes missing from the read point are copied from the written one. If the
            // read point has a and the written one has a and b, b is added and a keeps its read
            // value, so a changed value still differs.
            for (size_t a = 0; a < w.attributes.size(); ++a)
                if (!point.attributes.count(String(WString(w.attributes.nameAt(a)))))
                    point.attributes[String(WString(w.attributes.nameAt(a)))] = String(WString(w.attributes.valueAt(a)));
        }
    };
    points.places = [](LevelFileCheck&, const uint8_t* data, size_t size, std::vector<Point2d>& places) {
        std::vector<StrategicPointEntry> read;
        WString why;
        if (!ParseStrategicPoints(data, size, read, why))
            return;
        for (const StrategicPointEntry& point : read) {
            // A point gives its own position as well as the corners of its outline, so one with an
            // empty outline still gives one place.
            places.push_back(point.position);
            places.insert(places.end(), point.outline.GetPoints().begin(), point.outline.GetPoints().end());
        }
    };
    hooks.files[LevelFile::kStrategicPoints] = points;
    LevelFileEntry sources;
    sources.judge = [](LevelFileCheck&, const uint8_t* data, size_t size, WString& why) {
        std::list<ParticleSource> read;
        // Parsing comes first and the stricter test runs only if it succeeded; the parsed list
        // itself is dropped.
        return CParticlesEdit::ParseSources(data, size, read, why) && CParticlesEdit::SourcesReadWhole(data, size, why);
    };
    sources.reader = u"the particle sources editor (particles.save writes it)";
    sources.back.write = [](LevelFileCheck&, const uint8_t* data, size_t size, std::string& written, WString& why) {
        std::list<ParticleSource> read;
        // The parser fills why on failure, and written is left alone.
        if (!CParticlesEdit::ParseSources(data, size, read, why))
            return false;
        written = CParticlesEdit::SourcesFileBytes(read);
        return true;
    };
    sources.back.root = u"PARTICLE_SOURCES";
    sources.back.allowTree = [](LevelFileCheck&, ConfigNode& read, const ConfigNode& written) {
        CParticlesEdit::SourcesAsRead(read, written);
    };
    // The starting content is the file of an empty source list, made by the same writer as a save,
    // and it does not depend on the level's data.
    sources.initial = [](const LevelInfo&, const LevelDescription&) { return CParticlesEdit::SourcesFileBytes({}); };
    sources.places = [](LevelFileCheck&, const uint8_t* data, size_t size, std::vector<Point2d>& places) {
        std::list<ParticleSource> read;
        WString why;
        if (CParticlesEdit::ParseSources(data, size, read, why))
            for (const ParticleSource& source : read)
                places.push_back({double(source.x), double(source.y)});
    };
    hooks.files[LevelFile::kParticles] = sources;
    // This entry has only the reader's description and none of the callbacks the other files get.
    LevelFileEntry spawn;
    spawn.reader = u"the mission (uniteditor.savelua writes it)";
    hooks.files[LevelFile::kAutoSpawn] = spawn;
    // The unit set is looked up at each call and not at install time, when it need not exist yet;
    // without one the list is empty.
    hooks.placedUnits = [] {
        CUnitSet* ai = CUnitSet::Instance();
        return ai ? CUnitsEdit::PlacedUnitElements(*ai) : std::vector<PlacedUnitElement>{};
    };
    // These creators return plain pointers from new, so whoever calls one takes over the object.
    // The return types are spelled out because each lambda would otherwise return its own editor
    // class.
    WorldEditorCreators& world = WorldEditors();
    world.scene = []() -> AWorldEditor* { return new CSceneEdit(); };
    world.triggers = []() -> AWorldEditor* { return new CTriggersEdit(); };
    world.strategicPoints = []() -> AWorldEditor* { return new CStrategicPointsEdit(); };
    world.units = []() -> AWorldEditor* { return new CUnitsEdit(); };
    world.actions = []() -> AWorldEditor* { return new CActionsEdit(); };
    world.particles = []() -> AWorldEditor* { return new CParticlesEdit(); };
    // This creator and the mine field one pass on the world they are given; the others take no
    // argument.
    world.paths = [](CWorld* w) -> AWorldEditor* { return new CPathsEdit(w); };
    world.world = []() -> AWorldEditor* { return new CWorldEdit(); };
    world.mineField = [](CWorld* w) -> AWorldEditor* { return new CMineFieldEdit(w); };
    world.presenter = []() -> AWorldPresenter* { return new CSoldSetRender(0); };
}

namespace {

// Run while the library loads, before any engine code.
struct LoadTimeInstaller {
    // Runs during static initialisation, whose order across source files is not fixed, so the
    // install must not rely on another file's global objects being constructed already.
    LoadTimeInstaller() { InstallEditorsModule(); }
};
// Nothing reads this object, yet it must stay: constructing it is what runs the install at load.
LoadTimeInstaller gInstaller;

}  // namespace

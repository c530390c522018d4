#include "Engine/ai/AIModule.h"

#include "Engine/ai/UnitSet.h"
#include "Engine/core/Config.h"
#include "Engine/interface/LevelHooks.h"
#include "Engine/interface/SingletonManager.h"
#include "ailib/RoadGraph.h"
#include "ailib/StrategicPoint.h"

namespace {

// Built while the library loads.
struct LoadTimeInstaller {
    LoadTimeInstaller() { InstallAIModule(); }
};
LoadTimeInstaller gInstaller;

}  // namespace

void InstallAIModule() {
    StartupHook& hook = GetStartupHooks().unitSet;
    hook.create = [] {
        auto* world = new CUnitSet();
        if (CUnitSet::Instance() == world) return true;
        // Another AI world exists: this one would answer for nothing.
        delete world;
        return false;
    };
    hook.followUp = nullptr;
    hook.destroy = [] { delete CUnitSet::Instance(); };

    // The AI world's own files: its level start reads them, and a damaged
    // one would be taken in part (paths.save would then write that over it).
    LevelFileEntry roads;
    roads.judge = [](LevelFileCheck&, const uint8_t* data, size_t size, WString& why) {
        CRoadGraph graph;
        return graph.ReadRoadsXmlBytes(data, size, &why) && CRoadGraph::RoadsXmlReadWhole(data, size, why);
    };
    roads.reader = u"the AI world's level start (paths.save writes it)";
    // Written back as paths.save writes what the AI world reads: a link it
    // skips (to no node, to its own node, a second one to a node) is lost.
    roads.back.write = [](LevelFileCheck&, const uint8_t* data, size_t size, std::string& written, WString& why) {
        CRoadGraph graph;
        if (!graph.ReadRoadsXmlBytes(data, size, &why))
            return false;
        written = graph.RoadsXmlText();
        return true;
    };
    roads.back.root = u"ROADGRAPH";
    roads.back.allowTree = [](LevelFileCheck&, ConfigNode& read, const ConfigNode&) { CRoadGraph::RoadsXmlAsRead(read); };
    // A new level holds both, empty: its level start reads them.
    roads.initial = [](const LevelInfo&, const LevelDescription&) { return CRoadGraph().RoadsXmlText(); };
    roads.places = [](LevelFileCheck&, const uint8_t* data, size_t size, std::vector<Point2d>& places) {
        CRoadGraph graph;
        if (graph.ReadRoadsXmlBytes(data, size))
            for (int32_t i = 0; i < graph.GetRoadNodeCount(); ++i)
                places.push_back(graph.GetRoadNode(i).point);
    };
    LevelHooks().files[LevelFile::kRoads] = roads;
    LevelFileEntry bonus;
    bonus.judge = [](LevelFileCheck&, const uint8_t* data, size_t size, WString& why) {
        std::vector<BonusPointEntry> read;
        return ParseBonusPoints(data, size, read, why) && PointFileReadWhole(data, size, true, why);
    };
    bonus.reader = u"the AI world's level start";
    bonus.initial = [](const LevelInfo&, const LevelDescription&) {
        return std::string("<BONUS_POINTS>\r\n</BONUS_POINTS>\r\n");
    };
    bonus.places = [](LevelFileCheck&, const uint8_t* data, size_t size, std::vector<Point2d>& places) {
        std::vector<BonusPointEntry> read;
        WString why;
        if (ParseBonusPoints(data, size, read, why))
            for (const BonusPointEntry& point : read)
                places.push_back(point.position);
    };
    LevelHooks().files[LevelFile::kBonusPoints] = bonus;
}

// The script library `message`: the mission's orders and reports in the
// in-game message manager, map event markers, the map case's console
// commands and the text set's two temporary texts.
//
// Title and text arguments are text IDs or plain texts: the text set gives
// the text of a known ID, "##1##" and "##2##" the temporary texts, anything
// else itself. Every function reads its arguments first; while no message
// manager exists the message functions do nothing more (the creating ones
// return -1, read by scripts as 4294967295). Unknown message IDs are only
// logged by the manager. The dialog, reward and map-case features belong to
// the player's interface, which the engine does not have.

#include <cstdint>

#include "Engine/core/CmdManager.h"
#include "Engine/core/String.h"
#include "Engine/core/TxtSet.h"
#include "Engine/scripting/AIWorldLuaInstance.h"
#include "Engine/scripting/IngameMessages.h"
#include "Engine/scripting/MissionAllowance.h"
#include "Engine/scripting/ScriptHandler.h"
#include "Engine/world/SaveGames.h"

namespace {

using script::Fail;

#define SYNTAX(name, text) name " failed - invalid number of arguments - %d(Syntax: " text ")"

constexpr int32_t kOrder = IngameMessageManager::kOrder;
constexpr int32_t kReport = IngameMessageManager::kReport;

WString LookUp(const char* idOrText) {
    const WString wide = AnsiToWide(idOrText);
    const CTxtSet* texts = CTxtSet::Instance();
    return texts ? texts->GetText(wide) : wide;
}

// The length of what LookUp gives, for the allowance before the text is kept.
uint64_t LookedUpUnits(const char* idOrText) { return LookUp(idOrText).size(); }

void RunCommand(const char16_t* name, const WString& argument) {
    if (CCmdManager* console = CCmdManager::Instance()) console->Execute(String(name), argument, false);
}

// order and report: the message, then its strategic points in order.
int AddMessage(lua_State* L, int32_t kind, int first) {
    const int count = script::Count(L);
    const char* title = script::KeptText(L, 1);
    const char* text = script::KeptText(L, 2);
    const int32_t sortOrder = kind == kOrder ? ScriptHost::CheckInt(L, 3) : 0;
    for (int i = first; i <= count; ++i) ScriptHost::CheckInt(L, i);
    IngameMessageManager* messages = IngameMessages();
    if (!messages) return script::PushId(L, -1);
    // Kept as looked up: an ID may stand for a longer text.
    script::Spend(L, {{MissionItem::kMessages, 1},
                      {MissionItem::kMessageParts, uint64_t(count - first + 1)},
                      {MissionItem::kText, LookedUpUnits(title) + LookedUpUnits(text)}});
    const int32_t id = messages->AddMessage(kind, LookUp(title), LookUp(text), sortOrder);
    // Read as above (it cannot raise now): 2^31 .. 2^32 - 1 are the ids scripts are given.
    for (int i = first; i <= count; ++i) messages->AppendStategicPoint(kind, id, ScriptHost::CheckInt(L, i));
    return script::PushId(L, id);
}

int Order(lua_State* L) {
    const int count = script::Count(L);
    if (count < 3) Fail(L, SYNTAX("order", "order(title, text, sortorder, [so_id, ...])"), count);
    return AddMessage(L, kOrder, 4);
}

int Report(lua_State* L) {
    const int count = script::Count(L);
    if (count < 2) Fail(L, SYNTAX("report", "report(title, text, [so_id, ...])"), count);
    return AddMessage(L, kReport, 3);
}

// orderAppendTexture and reportAppendTexture: 4, 5 or 7 arguments.
int AppendTexture(lua_State* L, int32_t kind, const char* syntax) {
    const int count = script::Count(L);
    if (count != 4 && count != 5 && count != 7) Fail(L, syntax, count);
    const int32_t id = ScriptHost::CheckInt(L, 1);
    // Map positions are whole metres.
    const int32_t x = ScriptHost::CheckInt(L, 2);
    const int32_t y = ScriptHost::CheckInt(L, 3);
    uint64_t bytes = 0;
    const char* name = script::KeptText(L, 4, &bytes);
    const float angle = count >= 5 ? ScriptHost::CheckFloat(L, 5) : 0.0f;
    const float scaleX = count == 7 ? ScriptHost::CheckFloat(L, 6) : 1.0f;
    const float scaleY = count == 7 ? ScriptHost::CheckFloat(L, 7) : 1.0f;
    IngameMessageManager* messages = IngameMessages();
    if (!messages) return 0;
    script::Spend(L, {{MissionItem::kMessageParts, 1}, {MissionItem::kText, bytes}});
    messages->AppendTexture(kind, id, AnsiToWide(name), angle, scaleX, scaleY, Point2d{double(x), double(y)});
    return 0;
}

int OrderAppendTexture(lua_State* L) {
    return AppendTexture(
        L, kOrder,
        SYNTAX("orderAppendTexture", "orderAppendTexture(messageId, worldX, worldY, template, [angle, [xscale, yscale]])"));
}

int ReportAppendTexture(lua_State* L) {
    return AppendTexture(
        L, kReport,
        SYNTAX("reportAppendTexture", "reportAppendTexture(messageId, worldX, worldY, texture, [angle, [xscale, yscale]])"));
}

int OrderActivate(lua_State* L) {
    const int count = script::Count(L);
    if (count != 1 && count != 2)
        Fail(L, SYNTAX("orderActivate", "orderActivate(messageId, [dialogautoclosetime])"), count);
    const int32_t id = ScriptHost::CheckInt(L, 1);
    const double time = count == 2 ? ScriptHost::CheckNumber(L, 2) : 0.0;
    if (IngameMessageManager* messages = IngameMessages()) messages->ActivateMessage(kOrder, id, true, 0, time);
    return 0;
}

int ReportActivate(lua_State* L) {
    const int count = script::Count(L);
    if (count < 2 || count > 4)
        Fail(L, SYNTAX("reportActivate", "reportActivate(messageId, flag, [dialogautoclosetime, [typeOfButtons]])"),
             count);
    const int32_t id = ScriptHost::CheckInt(L, 1);
    const bool flag = ScriptHost::CheckBool(L, 2) != 0;
    const double time = count >= 3 ? ScriptHost::CheckNumber(L, 3) : 0.0;
    const int32_t buttons = count == 4 ? ScriptHost::CheckInt(L, 4) : 0;
    if (IngameMessageManager* messages = IngameMessages()) messages->ActivateMessage(kReport, id, flag, buttons, time);
    return 0;
}

// The console's automatic save, which the game side may block. Only a save
// that was written counts against the mission's allowance: one refused
// (its globals past the save's limits) or not made gives it back.
void SaveAuto() {
    CCmdManager* console = CCmdManager::Instance();
    if (!console || !console->ExecuteLine(WString(u"save.auto"), false) || !LastSavedGame().written)
        GiveBackAllowance(MissionItem::kAutoSaves, 1);
}

// A won order saves the game once the operation that runs the script is
// over: the save walks the whole state, and its time is not the check's.
int OrderWin(lua_State* L) {
    const int count = script::Count(L);
    if (count != 1 && count != 2) Fail(L, SYNTAX("orderWin", "orderWin(messageId, [showMapCase])"), count);
    const int32_t id = ScriptHost::CheckInt(L, 1);
    const bool showMapCase = count == 2 && ScriptHost::CheckBool(L, 2) != 0;
    IngameMessageManager* messages = IngameMessages();
    if (!messages) return 0;
    // Each save writes the whole state: a script that wins in a loop would fill the disk.
    script::Spend(L, MissionItem::kAutoSaves);
    messages->FlagMessage(kOrder, id, 1, showMapCase);
    MissionLua().AfterOperation(SaveAuto);
    return 0;
}

int OrderDefeat(lua_State* L) {
    script::ExpectCount(L, 1, SYNTAX("orderDefeat", "orderDefeat(messageId)"));
    const int32_t id = ScriptHost::CheckInt(L, 1);
    if (IngameMessageManager* messages = IngameMessages()) messages->FlagMessage(kOrder, id, 2, false);
    return 0;
}

// No dialog to show: the text and times are read and looked up only.
int InitDialog(lua_State* L) {
    const int count = script::Count(L);
    if (count != 6 && count != 7)
        Fail(L,
             "initDialog failed - invalid number of arguments - %d(Syntax: initDialog(string) or initDialog(string, "
             "l, t, w, h, time, [autoclosetime])",
             count);
    const char* text = ScriptHost::CheckString(L, 1);
    ScriptHost::CheckNumber(L, 6);
    if (count == 7) ScriptHost::CheckNumber(L, 7);
    LookUp(text);
    return 0;
}

int CloseDialog(lua_State* L) {
    script::ExpectCount(L, 0, "closeDialog failed - invalid number of arguments - %d(Syntax: closeDialog()");
    return 0;
}

int OrderOpen(lua_State* L) {
    script::ExpectCount(L, 1, SYNTAX("orderOpen", "orderOpen(messageId)"));
    const int32_t id = ScriptHost::CheckInt(L, 1);
    RunCommand(u"gui.mapcase.open_order", Format(u"%i", id));
    return 0;
}

int ReportOpen(lua_State* L) {
    script::ExpectCount(L, 1, SYNTAX("reportOpen", "reportOpen(messageId)"));
    const int32_t id = ScriptHost::CheckInt(L, 1);
    RunCommand(u"gui.mapcase.open_report", Format(u"%i", id));
    return 0;
}

int ShowMapcase(lua_State* L) {
    script::ExpectCount(L, 0, SYNTAX("showMapcase", "showMapcase"));
    RunCommand(u"gui.mapcase.show", WString());
    return 0;
}

// Rewards belong to the player's interface: read and dropped.
int GiveReward(lua_State* L) {
    script::ExpectCount(L, 2,
                        "giveReward failed - invalid number of arguments - %d (Syntax: giveReward(rewardID, orderID))");
    ScriptHost::CheckInt(L, 1);
    ScriptHost::CheckInt(L, 2);
    return 0;
}

// The length of the pieces of arguments 2.. joined, each looked up; past
// kMaxTempTextUnits the sum stops there and one more.
uint64_t TempTextUnits(lua_State* L, int count) {
    uint64_t units = 0;
    for (int i = 2; i <= count && units <= kMaxTempTextUnits; ++i) units += LookUp(lua_tostring(L, i)).size();
    return units;
}

WString TempText(lua_State* L, int count) {
    WString text;
    for (int i = 2; i <= count; ++i) text += LookUp(lua_tostring(L, i));
    return text;
}

// The pieces, each looked up, joined into temporary text 1 or 2; another
// slot drops the text.
int CreateTempText(lua_State* L) {
    const int count = script::Count(L);
    if (count < 2)
        Fail(L,
             "createTempText failed - invalid number of arguments - %d (Syntax: createTempText(number of slot, ID or "
             "string, ID or string, ...))",
             count);
    const int32_t slot = ScriptHost::CheckInt(L, 1);
    for (int i = 2; i <= count; ++i) script::KeptText(L, i);
    CTxtSet* texts = CTxtSet::Instance();
    if (!texts || (slot != 1 && slot != 2)) return 0;
    // Measured before it is built: "##1##" pieces may double it each call.
    const uint64_t units = TempTextUnits(L, count);
    if (units > kMaxTempTextUnits)
        Fail(L, "createTempText failed - text too long - more than %d characters", int(kMaxTempTextUnits));
    script::Spend(L, MissionItem::kText, units);
    texts->SetTempText(slot, TempText(L, count));
    return 0;
}

// Argument 1, a map event type (an AIMT_ constant).
int32_t MarkerType(lua_State* L) {
    const int32_t type = ScriptHost::CheckInt(L, 1);
    if (uint32_t(type) >= uint32_t(MapEventMarkers::kTypes))
        Fail(L, "%s failed - invalid message type - %d(needs AIMT_SPCaptured .. AIMT_LowPlaneDistance)",
             script::Name(L), type);
    return type;
}

int AddAIMessageUnit(lua_State* L) {
    const int count = script::Count(L);
    if (count < 2) Fail(L, SYNTAX("addAIMessageUnit", "addAIMessageUnit(messageID, unitID)"), count);
    const int32_t type = MarkerType(L);
    const int32_t unit = ScriptHost::CheckInt(L, 2);
    IngameMessageManager* messages = IngameMessages();
    if (!messages) return 0;
    script::Spend(L, MissionItem::kMarkers);
    messages->mMarkers.AddAtUnit(type, unit, true);
    return 0;
}

int AddAIMessagePos(lua_State* L) {
    script::ExpectCount(L, 3, SYNTAX("addAIMessagePos", "addAIMessagePos(messageID, x, y)"));
    const int32_t type = MarkerType(L);
    const double x = script::CheckGround(L, 2);
    const double y = script::CheckGround(L, 3);
    IngameMessageManager* messages = IngameMessages();
    if (!messages) return 0;
    script::Spend(L, MissionItem::kMarkers);
    messages->mMarkers.AddAtPoint(type, Point2d{x, y});
    return 0;
}

#undef SYNTAX

}  // namespace

const ScriptFunction kMessageLibrary[] = {
    {"order", Order},
    {"report", Report},
    {"orderAppendTexture", OrderAppendTexture},
    {"reportAppendTexture", ReportAppendTexture},
    {"orderActivate", OrderActivate},
    {"reportActivate", ReportActivate},
    {"orderWin", OrderWin},
    {"orderDefeat", OrderDefeat},
    {"initDialog", InitDialog},
    {"closeDialog", CloseDialog},
    {"orderOpen", OrderOpen},
    {"reportOpen", ReportOpen},
    {"showMapcase", ShowMapcase},
    {"giveReward", GiveReward},
    {"createTempText", CreateTempText},
    {"addAIMessageUnit", AddAIMessageUnit},
    {"addAIMessagePos", AddAIMessagePos},
    {nullptr, nullptr},
};

#pragma once
// The ids of the controls of every panel and dialog, one enum per panel or
// dialog. A control carries its id as its object name (Panels.h), and the
// panels, the dialogs and their tests find it by the name here. Ids repeat
// between panels (1001 is the units panel's name field, a material button of
// the SURFACE panel and the trigger name of the game zones panel): an id
// means something only with its panel.

// The buttons every dialog ends with.
namespace DialogId {
enum Id : int {
    kOk = 1,
    kCancel = 2,
};
}  // namespace DialogId

// The status bar at the bottom of the main window.
namespace StatusId {
enum Id : int {
    kTaskLabel = 1000,
    kProgress = 1001,
    kStage = 1002,
    kCursor = 1003,
};
}  // namespace StatusId

// The LEVEL panel.
namespace LevelId {
enum Id : int {
    kNew = 1008,
    kLevelList = 1009,
    kOpen = 1010,
    kSave = 1011,
    kSaveAs = 1012,
    kDateLabel = 1049,
    kStyleLabel = 1050,
    kSideLabel = 1051,
};
}  // namespace LevelId

// The SURFACE panel: the sub-mode buttons, the brushes' controls and the
// ambient sounds' controls.
namespace SurfaceId {
enum Id : int {
    kErase = 1000,
    kMaterial1 = 1001,  // to kMaterial1 + 3
    kMaterial2 = 1002,
    kMaterial3 = 1003,
    kMaterial4 = 1004,
    kPaint = 1009,
    kSounds = 1010,
    kRaiseLower = 1011,
    kFlatten = 1012,
    kSmooth = 1013,
    kRadius = 1014,
    kPressure = 1015,
    kSoundList = 1016,
    kPlay = 1017,
    kStop = 1018,
    kMapSize = 1057,
    kBrushNote = 1058,  // not written by the program
    kEmitterName = 1060,
    kBrushGroup = 1073,
    kRadiusLabel = 1075,
    kPressureLabel = 1076,
    kPeriod = 1078,
    kPeriodUpDown = 1079,
    kDispersion = 1080,
    kDispersionUpDown = 1081,
    kPlaceSound = 1084,
    kPeriodLabel = 1085,
    kDispersionLabel = 1086,
};
}  // namespace SurfaceId

// The object inlay panel (roads, rivers, spots).
namespace InlayId {
enum Id : int {
    kSetTexture = 1002,
    kSetOpacity = 1003,
    kCopy = 1004,
    kPaste = 1005,
    kNew = 1024,
    kSpot = 1026,
    kRoad = 1027,
    kTextureTree = 1032,
    kUPosition = 1033,
    kVPosition = 1034,
    kGridStep = 1035,
    kStretch = 1036,
};
}  // namespace InlayId

// The static objects panel.
namespace ObjectsId {
enum Id : int {
    kClearMarks = 1002,
    kSoldierAreas = 1025,
    kNameTree = 1036,
    kIntact = 1037,
    kDamaged = 1038,
    kDestroyed = 1039,
    kPlace = 1040,
    kMeshObjects = 1041,
    kVehicleAreas = 1042,
    kOpaqueAreas = 1043,
    kRandomPick = 1044,
    kShowAreas = 1045,
    kGenerator = 1046,
    kEditorFlag = 1047,
    kTrees = 1048,
    kGroup = 1049,
    kGaiaObjects = 1050,  // no such button: the panel shows the first two categories
};
}  // namespace ObjectsId

// The UNITS panel.
namespace UnitsId {
enum Id : int {
    kName = 1001,
    kUnitTree = 1041,
    kPlace = 1042,
    kSide = 1101,
    kTypeName = 1109,
};
}  // namespace UnitsId

// The game zones panel: its sub-modes and the controls of the zones, covers,
// triggers and strategic points.
namespace ZonesId {
enum Id : int {
    kTriggerName = 1001,
    kPointName = 1002,
    kTriggerSide = 1003,
    kPlace = 1056,
    kOpaqueZones = 1057,
    kSoldierZones = 1058,
    kVehicleZones = 1059,
    kStanding = 1060,  // to kStanding + 2: the cover's states 0 to 2
    kKneeling = 1061,
    kLying = 1062,
    kPolygon = 1063,  // to kPolygon + 3: the trigger shapes 1 to 4
    kRectangle = 1064,
    kCircle = 1065,
    kSector = 1066,
    kTriggerPlayer = 1069,
    kTriggerMask = 1070,
    kAmmoUpDown = 1071,
    kFuelAmount = 1072,
    kFuelUpDown = 1073,
    kZones = 1089,  // to kZones + 3: the sub-modes 1 to 4
    kCovers = 1090,
    kTriggers = 1091,
    kStrategicPoints = 1092,
    kBonus = 1093,
    kBonusText = 1095,
    kObjectId = 1106,
    kScreenShot = 1107,
    kAmmoAmount = 1108,
};
}  // namespace ZonesId

// The units mask dialog of the game zones panel: a box per unit kind.
namespace UnitsMaskId {
enum Id : int {
    kSoldiers = 1098,
    kTanks = 1099,
    kTrucks = 1100,
    kArmouredCars = 1101,
    kPlanes = 1102,
    kBoats = 1103,
    kGuns = 1106,
};
}  // namespace UnitsMaskId

// The new-map dialog (also save as, with the name alone).
namespace NewMapId {
enum Id : int {
    kName = 1001,
    kSizeText = 1002,
    kHeightMap = 1003,
    kStyle = 1019,
    kDate = 1045,
    kTime = 1046,
    kSize = 1047,
    kBrowse = 1048,
    kPlayers = 1102,
    kPlayersText = 1103,
    kSide1 = 1104,  // to kSide1 + 7: the players' sides
};
}  // namespace NewMapId

// The object generator dialog.
namespace GeneratorId {
enum Id : int {
    kCount = 1001,
    kLevelAxis = 1087,
    kIgnoreRelief = 1088,
    kAlongX = 1089,
};
}  // namespace GeneratorId

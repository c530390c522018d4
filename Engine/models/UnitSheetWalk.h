#pragma once
// The walk over the unit parameter spreadsheets (XML spreadsheet form:
// Workbook, Worksheet, Table, Row, Cell, Data) that the six loaders of the
// models pool share. The first worksheet with a child holds the table; its
// first Row and the three children after it are headers; every later Row is
// one unit type, named by its third cell, and the row named "default" fills
// what other rows leave empty. Cells count by position: "ss:Index" is not
// read, so every cell up to the last one read must be there.
//
// Each sheet's columns are a table of rules the walk runs: the cells they
// cover, the kind (number, integer, flag, text, stepped over, or a rule of
// its own), whether the row must reach them, the conversion and what an
// empty or mistyped cell gives.

#include <cstdint>

#include "Engine/core/String.h"
#include "platform/gfx/GfxDefs.h"

class CModelsPool;
class ConfigKey;
class CSoldierInfo;
class CSquadInfo;
class CVehicleInfo;

enum class UnitSheet { Vehicle, Soldier, Squad };

// Reads one sheet into the pool's table and default record. The editor
// readers keep the editor's group texts and look up no voice sets.
HRESULT UnitSheetWalk(CModelsPool& pool, UnitSheet sheet, const String& path, bool editor);
// The same over a key already loaded (loaded false: the file could not be
// read); path names the sheet in the log lines.
HRESULT UnitSheetWalk(CModelsPool& pool, UnitSheet sheet, ConfigKey& key, bool loaded, const String& path,
                      bool editor);

// Whether every number that a column of the record's sheet sets is finite:
// the walk keeps it so (a cell giving no finite value takes the default
// row's value).
bool SheetNumbersAreFinite(const CVehicleInfo& record);
bool SheetNumbersAreFinite(const CSoldierInfo& record);
bool SheetNumbersAreFinite(const CSquadInfo& record);

// Conversions of the number cells.
float DegToRad(float v);
float KmhToMs(float v);
float FractionOrValue(float v);
// Shot dispersion from a cell value: ((pi d) d - 12) x -0.3324519002 / d with
// d = v / 100, in double precision; the squad sheet's is the same over 6.
// A cell of 0 has no finite result (the walk then keeps the default's value).
double CurveConversion(double v);
double SquadCurveConversion(double v);
// A cell's text as an integer: leading blanks, a sign and decimal digits,
// saturated to the int32 range; 0 when no digit starts it.
int32_t CellTextToInt(const WString& text);

// The code of a role word (exact text): the vehicle sheet's words, where 5
// is "deriver" and 8 "medic", and the squad sheet's, where 5 is "driver"
// and there is no 8. Anything else gives 9.
int32_t VehicleRoleCode(const WString& word);
int32_t SquadRoleCode(const WString& word);
// The code of a soldier weapon word; anything else gives 4.
int32_t SoldierWeaponCode(const WString& word);

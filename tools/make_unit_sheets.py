#!/usr/bin/env python3
"""Writes the sample unit sheets of the asset tree in the XML spreadsheet form.

Run from anywhere: python3 tools/make_unit_sheets.py
Outputs: data/Assets/vehicle_info.xml, soldier_info.xml, squad_info.xml,
armament.xml and the base text set Localizable/BaseTxtSet.xml with the
display names the sheets' text ids stand for. Deterministic: the same bytes
every run.

Every sheet has four header rows, then the "default" row, then one row per
unit type. Cells are written by position (no ss:Index), empty ones included.
"""
import os
from xml.sax.saxutils import escape

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
ASSETS = os.path.join(ROOT, "data", "Assets")


def cell(value):
    if value is None:
        return "<Cell/>"
    if isinstance(value, str):
        return '<Cell><Data ss:Type="String">%s</Data></Cell>' % escape(value)
    text = ("%.6f" % value).rstrip("0").rstrip(".") if isinstance(value, float) else str(value)
    return '<Cell><Data ss:Type="Number">%s</Data></Cell>' % text


def workbook(title, headers, rows):
    out = ['<?xml version="1.0" encoding="utf-8"?>',
           '<Workbook xmlns="urn:schemas-microsoft-com:office:spreadsheet"',
           ' xmlns:ss="urn:schemas-microsoft-com:office:spreadsheet">',
           ' <Worksheet ss:Name="%s">' % title,
           '  <Table>']
    width = max(len(r) for r in rows)
    out.append('   <Column ss:Width="90"/>')
    # Four header rows: titles, column numbers, units, a blank row.
    out.append("   <Row>%s</Row>" % "".join(cell(h) for h in headers))
    out.append("   <Row>%s</Row>" % "".join(cell(i + 1) for i in range(width)))
    out.append("   <Row>%s</Row>" % cell("sample data written by tools/make_unit_sheets.py"))
    out.append("   <Row/>")
    for r in rows:
        out.append("   <Row>%s</Row>" % "".join(cell(v) for v in r))
    out += ["  </Table>", " </Worksheet>", "</Workbook>", ""]
    return "\n".join(out)


def write(name, text):
    path = os.path.join(ASSETS, name)
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    print("wrote", os.path.relpath(path, ROOT))


# ---- vehicles ----------------------------------------------------------------------------------

VEHICLE_HEADERS = ["group", "subgroup", "type"]

# Values of the "default" row; every type row repeats what it does not change
# as an empty cell, so it takes these.
VEHICLE_DEFAULT = {
    16: None,                                      # transport model
    "reload": [8.0, 7.0, 6.0, 5.5, 5.0],           # 17-21
    "curve": [60.0, 70.0, 80.0, 90.0, 100.0],      # 22-26
    "speed": [20.0, 24.0, 28.0, 32.0, 36.0],       # 27-31, km/h
    "sight": [200.0, 240.0, 280.0, 320.0, 360.0],  # 32-36
    "hide": [0.9, 0.8, 0.7, 0.6, 0.5],             # 37-41
    "repair": [1.0, 1.5, 2.0, 2.5, 3.0],           # 42-46
    52: 4.0, 53: 3.0, 54: 2.0,                     # armour
    55: 30.0, 56: 400.0, 57: 20.0, 58: 0,
    59: 0.0, 60: 0.0, 61: "hit_metal", 62: "hit_water",
    63: 0.0, 64: 0.0, 65: "explosion_small", 66: "splash_small",
    67: 1, 68: 0, 69: 0, 70: 0.0, 71: 0.0, 72: 0.0, 73: 0.0,
    74: 36.0, 75: 1.0, 76: 1.0, 77: 0.0, 78: 100.0, 79: 40.0,
    80: 30.0, 81: 0.0, 82: 2.0, 83: 8.0, 84: 30.0, 85: 6.0, 86: 3.0, 87: 0.0,
    88: 1, 89: 0, 90: 0, 91: 0, 92: 0, 93: 0,
    131: "shot",
    132: 12.0, 133: 80.0, 134: "explosion_vehicle", 135: "splash_big",
    136: "unit_default",
}

VEHICLES = [
    # (group, subgroup, name, values that differ from the default row)
    ("Tanks", "Light", "scout_tank", {
        55: 45.0, 52: 3.0, 53: 2.0, 54: 1.5, 59: 40.0, 60: 20.0, 63: 15.0, 64: 60.0,
        71: 0.12, 72: 4.0, 73: 0.5, 85: 4.6, 86: 2.3, 128: "voice_tank_a", 129: "voice_tank_b",
        136: "unit_scout_tank"}),
    ("Tanks", "Medium", "battle_tank", {
        52: 8.0, 53: 5.0, 54: 3.5, 56: 600.0, 59: 90.0, 60: 60.0, 63: 25.0, 64: 120.0,
        71: 0.1, 72: 5.0, 73: 0.5, 80: 25.0, 85: 6.8, 86: 3.0, 128: "voice_tank_a", 129: "voice_tank_b",
        136: "unit_battle_tank"}),
    # A machine gun on the cab: the lorry can keep infantry off, no more.
    ("Trucks", "Supply", "supply_truck", {
        52: 1.0, 53: 1.0, 54: 1.0, 55: 50.0, 56: 250.0, 65: "", 66: "", 71: 0.15, 72: 3.0, 73: 0.5, 75: 0.5,
        79: 400.0, 78: 150.0, 85: 5.6, 86: 2.2, 88: 0, 131: "deriver", 133: 40.0, 136: "unit_supply_truck"}),
    ("Trucks", "Rocket", "rocket_truck", {
        52: 1.0, 53: 1.0, 54: 1.0, 55: 45.0, 56: 900.0, 57: 150.0, 58: 1, 63: 20.0, 64: 90.0,
        69: 8, 70: 0.4, 81: 20.0, 85: 6.0, 86: 2.3, 88: 0, 90: 1, 136: "unit_rocket_truck"}),
    ("Guns", "Field", "field_gun", {
        16: "supply_truck", 52: 2.0, 53: 1.0, 54: 0.5, 55: 5.0, 56: 800.0, 57: 40.0, 59: 70.0, 60: 45.0,
        63: 20.0, 64: 100.0, 81: 30.0, 85: 4.0, 86: 2.0, 90: 1, 136: "unit_field_gun"}),
    # The plane's cannon (piercing and explosive shells) is what a battleplane
    # strafes with and what a bomber drops: without it the plane has no gun.
    ("Aircraft", "Fighters", "fighter_plane", {
        52: 1.0, 53: 1.0, 54: 1.0, 55: 450.0, 56: 300.0, 59: 30.0, 60: 15.0, 63: 12.0, 64: 80.0, 68: 1,
        71: 0.08, 72: 6.0, 73: 1.0, 74: 540.0, 82: 8.0, 83: 120.0, 84: 20.0, 85: 9.0, 86: 11.0, 88: 0, 89: 1,
        136: "unit_fighter_plane"}),
    ("Boats", "Patrol", "patrol_boat", {
        52: 1.5, 53: 1.0, 54: 1.0, 55: 30.0, 56: 350.0, 59: 40.0, 60: 25.0, 63: 10.0, 64: 60.0,
        65: "explosion_small", 66: "splash_small", 71: 0.12, 72: 4.0, 73: 0.5, 80: 40.0, 83: 12.0, 84: 20.0,
        85: 8.0, 86: 2.6, 88: 0, 128: "voice_tank_a", 129: "voice_tank_b", 136: "unit_patrol_boat"}),
]


def vehicle_row(group, subgroup, name, values):
    row = [group, subgroup, name] + [None] * 12            # 1-15
    groups = [("reload", 17), ("curve", 22), ("speed", 27), ("sight", 32), ("hide", 37), ("repair", 42)]
    cells = {}
    for key, first in groups:
        for k, v in enumerate(values.get(key, [])):
            cells[first + k] = v
    for col, v in values.items():
        if isinstance(col, int):
            cells[col] = v
    for col in range(16, 137):
        row.append(cells.get(col))
    return row


def vehicle_sheet():
    rows = [vehicle_row(None, None, "default", VEHICLE_DEFAULT)]
    for group, subgroup, name, values in VEHICLES:
        rows.append(vehicle_row(group, subgroup, name, values))
    return workbook("VEHICLE_SET", VEHICLE_HEADERS, rows)


# ---- soldiers -----------------------------------------------------------------------------------

# Columns 4-19: grenade blast reach, power, templates; (8 unused); shot
# interval, the shot's blast reach (a bullet's is its impact only), power,
# templates; against armour; attack range, grenade range, food use,
# ammunition per shot; the weapon word. The weapon's range is column 15.
SOLDIER_DEFAULT = [8.0, 60.0, "grenade_exp", "splash_small", None, 1.5, 0.5, 10.0, "hit_ground", "hit_water",
                   0, 250.0, 25.0, 0.01, 1.0, None]

SOLDIERS = [
    ("rifle", {9: 1.6, 11: 12.0, 15: 300.0, 19: "rifle"}),
    ("tommy_gun", {9: 0.3, 11: 6.0, 15: 120.0, 19: "tommy_gun"}),
    ("machine_gun", {9: 0.15, 11: 8.0, 15: 400.0, 18: 0.5, 19: "machine_gun"}),
    ("bazooka", {4: 0.0, 5: 0.0, 9: 6.0, 10: 3.0, 11: 150.0, 12: "explosion_small", 14: 1, 15: 150.0,
                 18: 5.0, 19: "bazooka"}),
]


def soldier_row(name, values):
    row = [None, None, name]
    for col in range(4, 20):
        row.append(values.get(col))
    return row


def soldier_sheet():
    rows = [[None, None, "default"] + SOLDIER_DEFAULT]
    for name, values in SOLDIERS:
        rows.append(soldier_row(name, values))
    return workbook("BALANCE_SOLDIERS", ["", "", "type"], rows)


# ---- squads -------------------------------------------------------------------------------------

# Columns 4-28: reload, dispersion, sight, hiding, repair for the five skill
# levels; 29-33 unused; food and ammunition capacity.
SQUAD_DEFAULT = ([2.0, 1.8, 1.6, 1.4, 1.2] + [60.0, 70.0, 80.0, 90.0, 100.0] + [150.0, 180.0, 210.0, 240.0, 270.0] +
                 [0.9, 0.8, 0.7, 0.6, 0.5] + [1.0, 1.0, 1.0, 1.0, 1.0] + [None] * 5 + [100.0, 200.0])

SQUADS = [
    # (group, subgroup, name, members, voices, text id, type name, role)
    ("Infantry", "Rifles", "rifle_squad", ["rifle"] * 4 + ["tommy_gun"], ("voice_inf_a", "voice_inf_b"),
     "unit_rifle_squad", "RifleSquad", "shot"),
    ("Infantry", "Support", "mg_team", ["machine_gun", "machine_gun", "rifle"], ("voice_inf_a", "voice_inf_b"),
     "unit_mg_team", "MachineGunTeam", "shot"),
    ("Infantry", "Support", "at_team", ["bazooka", "bazooka", "rifle"], ("voice_inf_a", "voice_inf_b"),
     "unit_at_team", "AntiTankTeam", "baz"),
    ("Crews", "Drivers", "truck_crew", ["tommy_gun"], ("voice_inf_a", "voice_inf_b"), "unit_truck_crew",
     "TruckCrew", "driver"),
    # Crews that fill the crew places of the vehicle models exactly (a
    # script's placeCrew takes a squad of that size).
    ("Crews", "Tanks", "tank_crew", ["tommy_gun"] * 3, ("voice_tank_a", "voice_tank_b"), "unit_tank_crew",
     "TankCrew", "driver"),
    ("Crews", "Guns", "gun_crew", ["rifle"] * 3, ("voice_inf_a", "voice_inf_b"), "unit_gun_crew", "GunCrew",
     "shot"),
    ("Crews", "Boats", "boat_crew", ["tommy_gun"] * 2, ("voice_inf_a", "voice_inf_b"), "unit_boat_crew",
     "BoatCrew", "driver"),
    ("Crews", "Pilots", "pilot", ["tommy_gun"], ("voice_inf_a", "voice_inf_b"), "unit_pilot", "Pilot", "driver"),
]


def squad_sheet():
    rows = [[None, None, "default"] + SQUAD_DEFAULT]
    for group, subgroup, name, members, voices, text, type_name, role in SQUADS:
        row = [group, subgroup, name] + [None] * 32
        row += members + [None] * (15 - len(members))
        row += list(voices) + [text, type_name, role]
        rows.append(row)
    return workbook("SQUADS", ["group", "subgroup", "type"], rows)


# ---- armament -----------------------------------------------------------------------------------

SHELLS = [
    ("air_exp", 60.0, 6.0, "explosion_air", "explosion_air", 0),
    ("dead_exp", 40.0, 5.0, "explosion_small", "splash_small", 1),
    ("minefield_exp", 150.0, 4.0, "explosion_mine", "splash_small", 1),
    ("artillery_light", 120.0, 8.0, "explosion_small", "splash_small", 1),
    ("artillery_heavy", 300.0, 14.0, "explosion_big", "splash_big", 1),
    ("mortar", 90.0, 7.0, "explosion_small", "splash_small", 1),
]


def armament():
    out = ['<?xml version="1.0" encoding="utf-8"?>',
           "<!-- Shells of the AI world, the mine fields and the mission scripts.",
           "     Written by tools/make_unit_sheets.py. -->",
           "<ARMAMENT_SET>", " <SHELLS>"]
    for name, power, maxdist, ground, water, crater in SHELLS:
        out.append('  <%s power="%g" maxdist="%g" ps_template="%s" ps_watertemplate="%s" crater="%d"/>'
                   % (name, power, maxdist, ground, water, crater))
    out += [" </SHELLS>", "</ARMAMENT_SET>", ""]
    return "\n".join(out)


# ---- texts --------------------------------------------------------------------------------------

# The display names the sheets' text ids stand for (the base text set).
TEXTS = {
    "unit_default": "Unit",
    "unit_scout_tank": "Scout tank",
    "unit_battle_tank": "Battle tank",
    "unit_supply_truck": "Supply truck",
    "unit_rocket_truck": "Rocket truck",
    "unit_field_gun": "Field gun",
    "unit_fighter_plane": "Fighter plane",
    "unit_patrol_boat": "Patrol boat",
    "unit_rifle_squad": "Rifle squad",
    "unit_mg_team": "Machine-gun team",
    "unit_at_team": "Anti-tank team",
    "unit_truck_crew": "Truck crew",
    "unit_tank_crew": "Tank crew",
    "unit_gun_crew": "Gun crew",
    "unit_boat_crew": "Boat crew",
    "unit_pilot": "Pilot",
}


def text_ids():
    ids = [VEHICLE_DEFAULT[136]] + [values[136] for _, _, _, values in VEHICLES if 136 in values]
    return ids + [squad[5] for squad in SQUADS]


def base_texts():
    missing = [i for i in text_ids() if i not in TEXTS]
    if missing:
        raise SystemExit("no text for " + ", ".join(missing))
    # One row per text: the id, then the text; no header rows (every row
    # with an id is a text).
    out = ['<?xml version="1.0" encoding="utf-8"?>',
           '<Workbook xmlns="urn:schemas-microsoft-com:office:spreadsheet"',
           ' xmlns:ss="urn:schemas-microsoft-com:office:spreadsheet">',
           ' <Worksheet ss:Name="TEXTS">',
           '  <Table>']
    out += ["   <Row>%s%s</Row>" % (cell(i), cell(TEXTS[i])) for i in sorted(TEXTS)]
    out += ["  </Table>", " </Worksheet>", "</Workbook>", ""]
    return "\n".join(out)


def main():
    write("vehicle_info.xml", vehicle_sheet())
    write("soldier_info.xml", soldier_sheet())
    write("squad_info.xml", squad_sheet())
    write("armament.xml", armament())
    os.makedirs(os.path.join(ASSETS, "Localizable"), exist_ok=True)
    write(os.path.join("Localizable", "BaseTxtSet.xml"), base_texts())


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the sample unit models: skinned .x vehicle meshes with the frames
the vehicle models look for, their reduced levels, animation clips and the
vehicle model descriptions.

Run from anywhere: python3 tools/make_unit_models.py
Outputs (deterministic):
  data/Assets/Models/Vehicles/<mesh>.x       skinned meshes (resource ids in map_global.xml)
  data/Assets/Models/<type>.xml              vehicle model descriptions
  data/Assets/Anima/<clip>.anim              crew and passenger clips
  data/Assets/Models/Soldiers/<type>.xml     soldier model descriptions, with their MESH files
  data/Assets/Models/soldier_body*.skme      the soldiers' skin meshes
  tests/fixtures/models/*                    meshes only the tests use
Every part is a box skinned to the bone of its frame, so turning a
controller moves exactly that part. The controllers' channels follow the
engine's Euler angles: rotate_y (yaw) turns about the part's z axis,
rotate_x (pitch) about y, rotate_z (roll) about x; wheel frames are turned so
that their x axis is the axle.
"""
import importlib.util
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, ".."))
ASSETS = os.path.join(ROOT, "data", "Assets")

_spec = importlib.util.spec_from_file_location("xfixtures", os.path.join(ROOT, "tests", "fixtures", "x",
                                                                        "make_fixtures.py"))
xf = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(xf)
Mesh, Frame, translation, IDENTITY = xf.Mesh, xf.Frame, xf.translation, xf.IDENTITY


class Part:
    """A frame of the model; with a box, the box is skinned to this frame.
    An axle part is turned a quarter about z, so its own x axis runs across
    the vehicle: the bone controllers' rotate_z channel turns about x."""

    def __init__(self, name, at, box=None, children=(), axle=False):
        self.name = name
        self.at = at          # translation relative to the parent frame
        self.box = box        # (half x, half y, half z) around the frame's origin, or None
        self.children = list(children)
        self.axle = axle


def quarter_z(x, y, z):
    """Row-vector matrix: a quarter turn about z, then the translation."""
    return [0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, x, y, z, 1]


def quarter_z_inverse(x, y, z):
    """The inverse of quarter_z(x, y, z): the translation taken off, then the turn undone."""
    return [0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, -y, x, -z, 1]


def build(parts, mesh_name="body"):
    """The frame tree and one skinned mesh holding a box per part with a box."""
    mesh = Mesh(mesh_name)
    mesh.max_per_vertex = 1
    mesh.materials = [((0.7, 0.7, 0.6, 1), 8, (0.2, 0.2, 0.2), None)]

    def frame(part, origin):
        world = tuple(o + a for o, a in zip(origin, part.at))
        f = Frame(part.name, quarter_z(*part.at) if part.axle else translation(*part.at))
        if part.box:
            hx, hy, hz = part.box
            cx, cy, cz = world
            base = len(mesh.positions)
            corners = [(-hx, -hy, -hz), (hx, -hy, -hz), (hx, hy, -hz), (-hx, hy, -hz),
                       (-hx, -hy, hz), (hx, -hy, hz), (hx, hy, hz), (-hx, hy, hz)]
            mesh.positions += [(cx + x, cy + y, cz + z) for x, y, z in corners]
            mesh.uv += [(0, 0), (1, 0), (1, 1), (0, 1)] * 2
            quads = [[0, 3, 2, 1], [4, 5, 6, 7], [0, 1, 5, 4], [1, 2, 6, 5], [2, 3, 7, 6], [3, 0, 4, 7]]
            for q in quads:
                mesh.faces.append([base + i for i in q])
                mesh.face_materials.append(0)
            # Mesh space to bone space: the bone's rest position taken off.
            offset = quarter_z_inverse(cx, cy, cz) if part.axle else translation(-cx, -cy, -cz)
            mesh.skin.append((part.name, [(base + i, 1.0) for i in range(8)], offset))
        for c in part.children:
            f.children.append(frame(c, world))
        return f

    root = Frame("Scene_Root")
    for p in parts:
        root.children.append(frame(p, (0, 0, 0)))
    holder = Frame("body_mesh")
    holder.meshes.append(mesh)
    root.children.append(holder)
    return [root]


def wheels(count, y, z, spacing, radius):
    out = []
    side = "left" if y > 0 else "right"
    for i in range(count):
        x = (i - (count - 1) / 2.0) * spacing
        out.append(Part("wheel_%s_%d" % (side, i), (x, y, z), (radius, 0.25, radius), axle=True))
    return out


def seats(names, z):
    return [Part(n, (0.4 * i - 0.6, 0.3 * (1 if i % 2 else -1), z)) for i, n in enumerate(names)]


def tank(scale=1.0, detail=True):
    s = scale
    turret_children = [Part("cannon", (0.9 * s, 0, 0.1 * s), (0.5 * s, 0.12 * s, 0.12 * s),
                            [Part("barrel", (1.1 * s, 0, 0), (0.6 * s, 0.08 * s, 0.08 * s),
                                  [Part("muzzle", (0.7 * s, 0, 0))])])]
    corps_children = [Part("turret", (0, 0, 0.8 * s), (1.6 * s, 0.35 * s, 0.3 * s), turret_children)]
    if detail:
        corps_children += wheels(4, 1.3 * s, -0.3 * s, 1.0 * s, 0.35 * s)
        corps_children += wheels(4, -1.3 * s, -0.3 * s, 1.0 * s, 0.35 * s)
    corps_children += seats(["crew_01", "crew_02", "crew_03", "passenger_01", "passenger_02"], 0.6 * s)
    corps_children += [Part("exhaust", (-2.0 * s, 0.4 * s, 0.4 * s)), Part("engine", (-1.5 * s, 0, 0.5 * s)),
                       Part("track_left", (0, 1.2 * s, -0.4 * s)), Part("track_left_end", (-2.0 * s, 1.2 * s, -0.4 * s)),
                       Part("track_right", (0, -1.2 * s, -0.4 * s)),
                       Part("track_right_end", (-2.0 * s, -1.2 * s, -0.4 * s))]
    return build([Part("corps", (0, 0, 0.5 * s), (2.0 * s, 1.2 * s, 0.5 * s), corps_children)])


def truck():
    corps = [Part("cabin", (1.6, 0, 0.7), (0.6, 1.0, 0.6))]
    corps += wheels(2, 1.1, -0.4, 2.6, 0.45) + wheels(2, -1.1, -0.4, 2.6, 0.45)
    corps += seats(["crew_01", "passenger_01", "passenger_02", "passenger_03", "passenger_04"], 0.4)
    corps += [Part("load_crew_01", (-2.6, 0.6, -0.2)), Part("load_passenger_01", (-2.6, -0.6, -0.2)),
              Part("load_passenger_02", (-2.6, 0.0, -0.2)),
              Part("exhaust", (1.0, -1.0, -0.3)), Part("engine", (2.0, 0, 0.3))]
    return build([Part("corps", (0, 0, 0.8), (2.6, 1.0, 0.3), corps)])


def rocket_truck():
    launcher = []
    for i in range(1, 5):
        y = (i - 2.5) * 0.4
        launcher.append(Part("fire_rocket_%d" % i, (0.8, y, 0.3),
                             children=[Part("fire_rocket_%d_dir" % i, (1.0, 0, 0.6))]))
    corps = [Part("turret", (-0.8, 0, 0.5), (1.0, 0.8, 0.2), launcher)]
    corps += wheels(2, 1.1, -0.4, 2.6, 0.45) + wheels(2, -1.1, -0.4, 2.6, 0.45)
    corps += seats(["crew_01", "crew_02"], 0.4) + [Part("engine", (2.0, 0, 0.3))]
    return build([Part("corps", (0, 0, 0.8), (2.6, 1.0, 0.3), corps)])


def field_gun():
    gun = [Part("cannon", (0.6, 0, 0.2), (0.8, 0.1, 0.1), [Part("barrel", (0.9, 0, 0), (0.4, 0.07, 0.07),
                                                                 [Part("muzzle", (0.5, 0, 0))])])]
    corps = [Part("turret", (0, 0, 0.3), (0.5, 0.6, 0.2), gun),
             Part("support_left", (-1.0, 0.5, -0.2), (0.9, 0.06, 0.06)),
             Part("support_right", (-1.0, -0.5, -0.2), (0.9, 0.06, 0.06))]
    corps += wheels(1, 0.7, -0.2, 0, 0.5) + wheels(1, -0.7, -0.2, 0, 0.5)
    corps += seats(["crew_01", "crew_02", "crew_03"], 0.0)
    return build([Part("corps", (0, 0, 0.5), (0.6, 0.6, 0.2), corps)])


def plane():
    gear = [Part("undercarriage", (0.5, 0, -0.4), (0.1, 1.2, 0.1),
                 [Part("absorber_wheel_left", (0, 1.0, -0.3), (0.05, 0.05, 0.2),
                       [Part("wheel_left", (0, 0, -0.3), (0.25, 0.08, 0.25))]),
                  Part("absorber_wheel_right", (0, -1.0, -0.3), (0.05, 0.05, 0.2),
                       [Part("wheel_right", (0, 0, -0.3), (0.25, 0.08, 0.25))])]),
            Part("absorber_wheel_center", (-3.5, 0, -0.2), (0.04, 0.04, 0.1),
                 [Part("wheel_center", (0, 0, -0.15), (0.1, 0.05, 0.1))])]
    props = [Part("propeller_1", (4.2, 0, 0), (0.05, 1.2, 0.12)),
             Part("propeller_rotate_1", (4.25, 0, 0), (0.02, 1.2, 1.2))]
    body = [Part("wings", (0.6, 0, 0), (0.8, 5.0, 0.08)), Part("tail", (-3.8, 0, 0.4), (0.4, 1.4, 0.05))]
    body += props + gear + seats(["crew_01"], 0.5) + [Part("engine", (3.5, 0, 0))]
    return build([Part("main_bone", (0, 0, 1.5), (4.0, 0.5, 0.5), body)])


def boat():
    """A patrol boat: the hull low in the water, a wheelhouse, a gun forward."""
    gun = [Part("cannon", (0.5, 0, 0.15), (0.5, 0.08, 0.08), [Part("barrel", (0.7, 0, 0), (0.4, 0.05, 0.05),
                                                                   [Part("muzzle", (0.45, 0, 0))])])]
    corps = [Part("cabin", (-0.6, 0, 0.7), (1.0, 0.8, 0.5)), Part("turret", (2.2, 0, 0.55), (0.45, 0.45, 0.2), gun)]
    corps += seats(["crew_01", "crew_02"], 0.6)
    corps += [Part("exhaust", (-3.6, 0.4, 0.4)), Part("engine", (-3.0, 0, 0.3))]
    return build([Part("corps", (0, 0, 0.2), (4.0, 1.3, 0.4), corps)])


def wreck():
    corps = [Part("turret", (0.3, 0.2, 0.6), (1.4, 0.35, 0.3)), Part("smoke", (0, 0, 1.0))]
    return build([Part("corps", (0, 0, 0.4), (2.0, 1.2, 0.4), corps)])


def plane_wreck():
    """The fuselage broken in two, a wing torn off beside it."""
    corps = [Part("tail", (-3.2, 0.6, -0.1), (1.2, 0.4, 0.35)), Part("wing", (0.8, -3.0, -0.3), (0.8, 2.4, 0.06)),
             Part("smoke", (0.5, 0, 0.8))]
    return build([Part("corps", (0.6, 0, 0.4), (2.2, 0.5, 0.45), corps)])


def boat_wreck():
    """The burnt-out hull on the bottom, its wheelhouse caved in."""
    corps = [Part("cabin", (-0.6, 0, 0.45), (0.9, 0.7, 0.25)), Part("smoke", (0, 0, 1.0))]
    return build([Part("corps", (0, 0, 0.3), (3.8, 1.2, 0.3), corps)])


def seat_test():
    """Seat frames crew_01, crew_02 and crew_04: the gap ends the search."""
    return build([Part("corps", (0, 0, 0.5), (1.0, 1.0, 0.5),
                       seats(["crew_01", "crew_02", "crew_04", "passenger_01"], 0.5))])


def rocket_test():
    """Rocket points 1 and 3 with their direction frames; 2 has none."""
    corps = [Part("fire_rocket_1", (1, 0, 0), children=[Part("fire_rocket_1_dir", (1, 0, 1))]),
             Part("fire_rocket_2", (0, 1, 0)),
             Part("fire_rocket_3", (-1, 0, 0), children=[Part("fire_rocket_3_dir", (-1, 0, 1))])]
    return build([Part("corps", (0, 0, 1), (0.5, 0.5, 0.5), corps)])


def propeller_test():
    """Two propellers without rotating frames."""
    return build([Part("main_bone", (0, 0, 1), (2.0, 0.4, 0.4),
                       [Part("propeller_1", (2.2, 0.8, 0), (0.05, 0.6, 0.1)),
                        Part("propeller_2", (2.2, -0.8, 0), (0.05, 0.6, 0.1))])])


# ---- animation clips ----------------------------------------------------------------------------

def clip(frames, tracks=1):
    data = struct.pack("<IIII", 0x414E494D, 0, frames, tracks)
    for t in range(tracks):
        for f in range(frames):
            # A 4x3 key: identity rotation, a small lift over the clip.
            data += struct.pack("<12f", 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0.01 * f)
    return data


CLIPS = {
    "crew_move.anim": 30, "crew_move_back.anim": 30, "crew_idle.anim": 60, "crew_fire.anim": 45,
    "crew_load.anim": 90, "pass_move.anim": 30, "pass_idle.anim": 60, "pass_fire.anim": 24, "pass_load.anim": 75,
}


# ---- descriptions -------------------------------------------------------------------------------

def controllers(wheel_count=4, gun=True, extra=()):
    out = ['  <OBJECT id="corps" bone="corps"/>',
           '  <OBJECT id="turret" bone="turret"><VALIDATE id="rotate_y" type="range" min="-180" max="180"/></OBJECT>']
    if gun:
        out += ['  <OBJECT id="cannon" bone="cannon"><VALIDATE id="rotate_x" type="range" min="-10" max="25"/>'
                '</OBJECT>',
                '  <OBJECT id="barrel" bone="barrel"><VALIDATE id="move_x" type="range" min="-0.4" max="0"/>'
                '</OBJECT>']
    for side in ("left", "right"):
        for i in range(wheel_count):
            out.append('  <OBJECT id="wheel_%s_%d" bone="wheel_%s_%d"><VALIDATE id="rotate_z" type="mod"/></OBJECT>'
                       % (side, i, side, i))
    return out + list(extra)


ANIMS = """  <CREW_ANIM_MOVE><A anim="crew_move.anim" back="crew_move_back.anim"/><A anim="crew_move.anim"/></CREW_ANIM_MOVE>
  <CREW_ANIM_IDLE><A anim="crew_idle.anim"/><A anim="crew_idle.anim"/></CREW_ANIM_IDLE>
  <CREW_ANIM_FIRE><A anim="crew_fire.anim"/><A anim="crew_fire.anim"/></CREW_ANIM_FIRE>
  <CREW_ANIM_LOAD><A anim="crew_load.anim"/></CREW_ANIM_LOAD>
  <PASS_ANIM_MOVE><A anim="pass_move.anim"/><A anim="pass_move.anim"/></PASS_ANIM_MOVE>
  <PASS_ANIM_IDLE><A anim="pass_idle.anim"/><A anim="pass_idle.anim"/></PASS_ANIM_IDLE>
  <PASS_ANIM_LOAD><A anim="pass_load.anim"/></PASS_ANIM_LOAD>"""

SOUNDS = ('  <SOUNDS engine_start="engine_start" engine_accel="engine_accel" engine_move="engine_move"'
          ' engine_stop="engine_stop" engine_idle="engine_idle" turret_spin="turret_spin" cannon="cannon"/>')

TRACKED_PS = """  <PS_SET>
    <PS_BOOM template="object_destroyed"/>
    <PS_SET pos="exhaust" aim="$UP" par="Engine" template="smoke">
      <ON event="Working" handler="Start"/><ON event="TurnOn" handler="Start"/>
    </PS_SET>
    <PS_SET pos="engine" aim="$UP" par="Engine" template="smoke"><ON event="Engine" handler="Start"/></PS_SET>
    <PS_SET pos="engine" aim="$UP" par="Engine" template="fire"><ON event="FuelFlame" handler="Start"/></PS_SET>
    <PS_SET pos="turret" aim="$UP" par="Turret" template="fire"><ON event="Turret" handler="Start"/></PS_SET>
    <PS_SET pos="muzzle" aim="muzzle" par="Turret" template="impact_ground"><ON event="Shot" handler="Start"/></PS_SET>
    <PS_SET pos="turret" aim="$UP" par="Turret" template="impact_ground">
      <ON event="Pierce" handler="Start"/><ON event="Hollow" handler="Start"/><ON event="Explo" handler="Start"/>
    </PS_SET>
    <PS_SET pos="corps" aim="$UP" par="Corps" template="impact_ground">
      <ON event="Pierce" handler="Start"/><ON event="Hollow" handler="Start"/><ON event="Explo" handler="Start"/>
    </PS_SET>
    <PS_SET pos="track_left" pos1="track_left_end" aim="$UP" par="Track" template="dust">
      <ON event="Working" handler="Start"/><ON event="Dust" handler="Dust"/>
    </PS_SET>
    <PS_SET pos="track_right" pos1="track_right_end" aim="$UP" par="Track" template="dust">
      <ON event="Working" handler="Start"/><ON event="Dust" handler="Dust"/>
    </PS_SET>
  </PS_SET>"""


def description(mesh, icon, crew, body, extra_attrs=""):
    return ('<?xml version="1.0" encoding="utf-8"?>\n'
            "<!-- Written by tools/make_unit_models.py. -->\n"
            '<MODEL model="%s" icon="%s" crew="%d" death="0"%s>\n%s\n</MODEL>\n'
            % (mesh, icon, crew, extra_attrs, "\n".join(body)))


def tank_description(mesh, icon):
    body = ['  <SPEC id="tex_track_length" value="2.5"/>', '  <SPEC id="track_length" value="5"/>',
            '  <LOADING_POINTS><PNT x="-2.8" y="0.8"/><PNT x="-2.8" y="-0.8"/></LOADING_POINTS>', SOUNDS, ANIMS]
    return description(mesh, icon, 3, body + controllers() + [TRACKED_PS])


DESCRIPTIONS = {
    "battle_tank": lambda: tank_description("battle_tank", "icon_battle_tank"),
    "scout_tank": lambda: tank_description("scout_tank", "icon_scout_tank"),
    "supply_truck": lambda: description("supply_truck", "icon_supply_truck", 1, [
        '  <LOADING_POINTS><PNT x="-3.2" y="0"/></LOADING_POINTS>', SOUNDS, ANIMS] + controllers(2, False)[:1] + [
        l for l in controllers(2, False) if "wheel" in l] + [
        '  <PS_SET>\n    <PS_BOOM template="object_destroyed"/>\n'
        '    <PS_SET pos="exhaust" aim="$UP" par="Engine" template="smoke"><ON event="Working" handler="Start"/>'
        '</PS_SET>\n    <PS_SET pos="engine" aim="$UP" par="Engine" template="fire">'
        '<ON event="FuelFlame" handler="Start"/></PS_SET>\n  </PS_SET>'], ' transport="1" freecrew="1"'),
    "rocket_truck": lambda: description("rocket_truck", "icon_rocket_truck", 2, [SOUNDS, ANIMS] + controllers(2, False) + [
        '  <PS_SET>\n    <PS_BOOM template="object_destroyed"/>\n' + "\n".join(
            '    <PS_SET pos="fire_rocket_%d" aim="fire_rocket_%d_dir" par="Turret" template="smoke">'
            '<ON event="Shot" handler="Start"/></PS_SET>' % (i, i) for i in range(1, 5)) + "\n  </PS_SET>"]),
    "field_gun": lambda: description("field_gun", "icon_field_gun", 3, [SOUNDS, ANIMS] + controllers(1) + [
        '  <OBJECT id="support_left" bone="support_left"><VALIDATE id="rotate_y" type="range" min="0" max="30"/>'
        '</OBJECT>',
        '  <OBJECT id="support_right" bone="support_right"><VALIDATE id="rotate_y" type="range" min="-30" max="0"/>'
        '</OBJECT>',
        '  <PS_SET>\n    <PS_BOOM template="object_destroyed"/>\n'
        '    <PS_SET pos="muzzle" aim="muzzle" par="Turret" template="impact_ground">'
        '<ON event="Shot" handler="Start"/></PS_SET>\n  </PS_SET>']),
    "fighter_plane": lambda: description("fighter_plane", "icon_fighter_plane", 1, [SOUNDS] + [
        '  <OBJECT id="main_bone" bone="main_bone"/>',
        '  <OBJECT id="undercarriage" bone="undercarriage"><VALIDATE id="rotate_x" type="lerp" min="0" max="90"/>'
        '</OBJECT>',
        '  <OBJECT id="propeller_1" bone="propeller_1"><VALIDATE id="rotate_z" type="mod"/></OBJECT>'] + [
        '  <OBJECT id="%s" bone="%s"/>' % (n, n) for n in (
            "wheel_left", "wheel_right", "wheel_center", "absorber_wheel_left", "absorber_wheel_right",
            "absorber_wheel_center")] + [
        '  <PS_SET>\n    <PS_BOOM template="object_destroyed"/>\n'
        '    <PS_SET pos="engine" aim="$UP" par="Engine" template="smoke"><ON event="Engine" handler="Start"/>'
        '</PS_SET>\n  </PS_SET>']),
    "patrol_boat": lambda: description("patrol_boat", "icon_patrol_boat", 2, [SOUNDS, ANIMS] + controllers(0) + [
        '  <PS_SET>\n    <PS_BOOM template="object_destroyed"/>\n'
        '    <PS_SET pos="exhaust" aim="$UP" par="Engine" template="smoke">'
        '<ON event="Working" handler="Start"/><ON event="TurnOn" handler="Start"/></PS_SET>\n'
        '    <PS_SET pos="engine" aim="$UP" par="Engine" template="fire"><ON event="FuelFlame" handler="Start"/>'
        '</PS_SET>\n'
        '    <PS_SET pos="muzzle" aim="muzzle" par="Turret" template="impact_ground">'
        '<ON event="Shot" handler="Start"/></PS_SET>\n  </PS_SET>']),
    "battle_tank_wreck": lambda: ('<?xml version="1.0" encoding="utf-8"?>\n'
                                  "<!-- Written by tools/make_unit_models.py. -->\n"
                                  '<MODEL model="battle_tank_wreck" icon="icon_battle_tank" death="1">\n'
                                  '  <OBJECT id="turret" bone="turret"/>\n'
                                  '  <PS_SET>\n    <PS_BOOM template="object_destroyed"/>\n'
                                  '    <PS_SET pos="smoke" aim="$UP" par="Corps" template="smoke">'
                                  '<ON event="AutoStart" handler="Start"/></PS_SET>\n  </PS_SET>\n</MODEL>\n'),
}


# The wreck mesh each vehicle type leaves; the ground vehicles share the one
# burnt-out hull.
WRECKS = {"battle_tank": "battle_tank_wreck", "scout_tank": "battle_tank_wreck", "supply_truck": "battle_tank_wreck",
          "rocket_truck": "battle_tank_wreck", "field_gun": "battle_tank_wreck",
          "fighter_plane": "fighter_plane_wreck", "patrol_boat": "patrol_boat_wreck"}


def death(vehicle):
    """The wreck a vehicle type leaves: "<type>_death", on its wreck mesh, with
    the type's icon and explosion, so that a model reads without a default."""
    return ('<?xml version="1.0" encoding="utf-8"?>\n'
            "<!-- Written by tools/make_unit_models.py. -->\n"
            '<MODEL model="%s" icon="icon_%s" death="1">\n'
            '  <PS_SET>\n    <PS_BOOM template="object_destroyed"/>\n'
            '    <PS_SET pos="smoke" aim="$UP" par="Corps" template="smoke">'
            '<ON event="AutoStart" handler="Start"/></PS_SET>\n  </PS_SET>\n</MODEL>\n' % (WRECKS[vehicle], vehicle))


for _vehicle in sorted(WRECKS):
    DESCRIPTIONS[_vehicle + "_death"] = (lambda v: lambda: death(v))(_vehicle)

MESHES = {
    "battle_tank": lambda: tank(1.0),
    "battle_tank_lod1": lambda: tank(1.0, detail=False),
    "battle_tank_lod3": lambda: tank(1.0, detail=False),
    "scout_tank": lambda: tank(0.8),
    "scout_tank_lod3": lambda: tank(0.8, detail=False),
    "supply_truck": truck,
    "supply_truck_lod3": truck,
    "rocket_truck": rocket_truck,
    "field_gun": field_gun,
    "fighter_plane": plane,
    "patrol_boat": boat,
    "battle_tank_wreck": wreck,
    "fighter_plane_wreck": plane_wreck,
    "patrol_boat_wreck": boat_wreck,
}

TEST_MESHES = {"seats": seat_test, "propellers": propeller_test, "rockets": rocket_test}


# ---- soldiers: MESH and SKME files ------------------------------------------------------------

def box_triangles(mn, mx):
    """Twelve triangles of an axis-aligned box, each vertex with its face normal."""
    def p(x, y, z):
        return (mx[0] if x else mn[0], mx[1] if y else mn[1], mx[2] if z else mn[2])
    quads = [((0, 0, 0), (0, 1, 0), (1, 1, 0), (1, 0, 0), (0, 0, -1)),
             ((0, 0, 1), (1, 0, 1), (1, 1, 1), (0, 1, 1), (0, 0, 1)),
             ((0, 0, 0), (1, 0, 0), (1, 0, 1), (0, 0, 1), (0, -1, 0)),
             ((0, 1, 0), (0, 1, 1), (1, 1, 1), (1, 1, 0), (0, 1, 0)),
             ((0, 0, 0), (0, 0, 1), (0, 1, 1), (0, 1, 0), (-1, 0, 0)),
             ((1, 0, 0), (1, 1, 0), (1, 1, 1), (1, 0, 1), (1, 0, 0))]
    verts, tris = [], []
    for a, b, c, d, n in quads:
        base = len(verts)
        for corner, uv in zip((a, b, c, d), ((0, 0), (1, 0), (1, 1), (0, 1))):
            verts.append((p(*corner), n, uv))
        tris += [(base, base + 1, base + 2), (base, base + 2, base + 3)]
    return verts, tris


def mesh_file(boxes, dummies=(), material="default"):
    """A MESH file: one triangle-list level of the boxes, named dummies (translations)."""
    verts, tris = [], []
    for mn, mx in boxes:
        v, t = box_triangles(mn, mx)
        tris += [tuple(i + len(verts) for i in tri) for tri in t]
        verts += v
    lo = [min(v[0][k] for v in verts) for k in range(3)]
    hi = [max(v[0][k] for v in verts) for k in range(3)]
    out = bytearray(b"MESH") + struct.pack("<3f", *hi) + struct.pack("<3f", *lo)
    out += struct.pack("<BBHI", 1, 0, 0, 0)           # one level; its table below
    out += struct.pack("<HHI", len(dummies), 0, 0)    # dummies; their array below
    texts = []

    def patch(at, value):
        out[at:at + 4] = struct.pack("<I", value)

    patch(32, len(out))                               # the level table
    table = len(out)
    out += struct.pack("<I", 0)
    record = len(out)
    patch(table, record)
    out += b"LOD>" + struct.pack("<IHH", 0x112, len(verts), 32) + bytes(20)
    patch(record + 0x0C, len(out))
    for pos, n, uv in verts:
        out += struct.pack("<8f", *pos, *n, *uv)
    patch(record + 0x10, len(tris) * 6)
    patch(record + 0x14, len(out))
    for tri in tris:
        out += struct.pack("<3H", *tri)
    while len(out) % 4:
        out += b"\0"
    patch(record + 0x18, 1)
    patch(record + 0x1C, len(out))
    out += struct.pack("<4I", 0, len(tris), 0, len(verts))
    texts.append((len(out), material))
    out += struct.pack("<I", 0)
    patch(40, len(out))                               # the dummy array
    for name, (x, y, z) in dummies:
        texts.append((len(out), name))
        out += struct.pack("<I", 0) + struct.pack("<16f", 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1)
    for at, text in texts:
        patch(at, len(out))
        out += text.encode() + b"\0"
    return bytes(out)


def skin_file(parts):
    """A SKME skin mesh: one bone per box, every vertex of a box on its bone."""
    bones = b"".join(struct.pack("<I12f", i, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0) for i in range(len(parts)))
    verts, tris = [], []
    for bone, (mn, mx) in enumerate(parts):
        v, t = box_triangles(mn, mx)
        tris += [tuple(i + len(verts) for i in tri) for tri in t]
        verts += [(pos, n, uv, bone) for pos, n, uv in v]
    out = struct.pack("<4I", 0x534B4D45, 0, 0, len(parts)) + bones + struct.pack("<I", len(verts))
    for pos, n, uv, bone in verts:
        out += struct.pack("<3f3f4B3f2f", *pos, 1, 0, 0, bone, 0, 0, 0, *n, *uv)
    out += struct.pack("<I", len(tris)) + b"".join(struct.pack("<3H", *t) for t in tris)
    return out


# A standing soldier of boxes: legs, body, head, arms (one bone each).
SOLDIER_PARTS = [((-0.2, -0.15, 0.0), (0.2, 0.15, 0.9)), ((-0.25, -0.15, 0.9), (0.25, 0.15, 1.5)),
                 ((-0.12, -0.12, 1.5), (0.12, 0.12, 1.75)), ((-0.4, -0.08, 0.9), (-0.25, 0.08, 1.45)),
                 ((0.25, -0.08, 0.9), (0.4, 0.08, 1.45))]

SOLDIER_MESHES = {
    # file: (boxes, dummies)
    "weapon_rifle.mesh": ([((0.0, -0.03, -0.03), (1.1, 0.03, 0.03))], [("Shoot", (1.1, 0.0, 0.0))]),
    "weapon_smg.mesh": ([((0.0, -0.04, -0.05), (0.7, 0.04, 0.05))], [("Shoot", (0.7, 0.0, 0.0))]),
    "weapon_mg.mesh": ([((0.0, -0.05, -0.05), (1.3, 0.05, 0.05))], [("Shoot", (1.3, 0.0, 0.02))]),
    "weapon_bazooka.mesh": ([((-0.4, -0.08, -0.08), (0.9, 0.08, 0.08))], [("Shoot", (0.9, 0.0, 0.0))]),
    "helmet.mesh": ([((-0.14, -0.14, 1.7), (0.14, 0.14, 1.82))], []),
    "pack.mesh": ([((-0.2, -0.3, 1.0), (0.2, -0.15, 1.4))], []),
    "soldier_far_stay.mesh": ([((-0.25, -0.15, 0.0), (0.25, 0.15, 1.75))], []),
    "soldier_far_sor.mesh": ([((-0.25, -0.15, 0.0), (0.25, 0.15, 1.1))], []),
    "soldier_far_crawl.mesh": ([((-0.9, -0.25, 0.0), (0.9, 0.25, 0.35))], []),
    "soldier_dead.mesh": ([((-0.9, -0.3, 0.0), (0.9, 0.3, 0.25))], []),
}

SOLDIER_TYPES = {"rifle": "weapon_rifle", "tommy_gun": "weapon_smg", "machine_gun": "weapon_mg",
                 "bazooka": "weapon_bazooka"}

ANIM_IDS = ["BendDown", "Crawl", "Walk", "WalkAlert", "WalkNotShot", "WalkShot", "WalkGrenade", "Walk_WalkAlert",
            "WalkAlert_Walk", "WalkAlert_BendDown", "BendDown_WalkAlert", "WalkAlert_WalkNotShot",
            "WalkNotShot_WalkAlert", "StayAlert", "StayNotShot", "StayShot", "StayGrenade", "StayAlert_StayNotShot",
            "StayNotShot_StayAlert", "SorAlert", "SorNotShot", "SorShot", "SorGrenade", "SorAlert_SorNotShot",
            "SorNotShot_SorAlert", "CrawlAlert", "CrawlNotShot", "CrawlShot", "CrawlGrenade",
            "CrawlAlert_CrawlNotShot", "CrawlNotShot_CrawlAlert", "StayAlert_WalkAlert", "WalkAlert_StayAlert",
            "WalkAlert_StayAlertFightUp1", "WalkAlert_StayAlertFightUp2", "WalkAlert_StayAlertFightDown1",
            "StayAlert_SorAlert", "SorAlert_StayAlert", "CrawlAlert_SorAlert", "SorAlert_CrawlAlert"]

DEATH_IDS = ["benddownDeath1", "benddownDeath2", "benddownDeath3", "benddownDeath4", "crawlDeath1", "crawlDeath2",
             "crawlNotShotDeath1", "crawlNotShotDeath2", "walkDeath1", "walkDeath2", "walkNotShotDeath1",
             "walkNotShotDeath2", "walkNotShotDeath3", "walkNotShotDeath4", "stayAlertDeath1", "stayAlertDeath2",
             "stayNotShotDeath1", "stayNotShotDeath2", "sorAlertDeath1", "sorAlertDeath2", "sorNotShotDeath1",
             "sorNotShotDeath2", "benddownExplDeathFront", "benddownExplDeathLeft", "benddownExplDeathRight",
             "benddownExplDeathBack", "crawlExplDeathFront", "crawlExplDeathLeft", "crawlExplDeathRight",
             "crawlExplDeathBack", "walkExplDeathFront", "walkExplDeathLeft", "walkExplDeathRight",
             "walkExplDeathBack"]


def soldier_description(weapon):
    lines = ['<?xml version="1.0" encoding="utf-8"?>', "<!-- Written by tools/make_unit_models.py. -->", "<MODEL>",
             "  <SKINMESH>",
             '    <LOD0 model="soldier_body.skme" material="default">',
             '      <PROP mesh="helmet" bone="2"/>', '      <PROP mesh="pack" bone="1"/>',
             '      <WEAPON mesh="%s" bone="4"/>' % weapon, "    </LOD0>",
             '    <LOD1 model="soldier_body_lod1.skme" material="default"><PROP mesh="helmet" bone="2"/></LOD1>',
             "  </SKINMESH>"]
    lines += ['  <ANIM id="%s" value="soldier_%s.anim"/>' % (a, a.lower()) for a in ANIM_IDS]
    lines += ['  <DEATH id="%s" value="soldier_dead"/>' % d for d in DEATH_IDS]
    lines += ['  <LOD2 crawl="soldier_far_crawl" sor="soldier_far_sor" stay="soldier_far_stay" '
              'benddown="soldier_far_sor"/>',
              '  <LOD3 crawl="soldier_far_crawl" stay="soldier_far_stay"/>',
              '  <PSYS><SHOOT template="impact_ground"/></PSYS>', "</MODEL>", ""]
    return "\n".join(lines)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    mode = "wb" if isinstance(data, bytes) else "w"
    with open(path, mode, **({} if mode == "wb" else {"newline": "\n", "encoding": "utf-8"})) as f:
        f.write(data)
    print("wrote", os.path.relpath(path, ROOT))


def main():
    for name, make in sorted(MESHES.items()):
        xf.write_text(os.path.join(ASSETS, "Models", "Vehicles", name + ".x"), make(), "sample vehicle " + name)
        print("wrote", os.path.join("data", "Assets", "Models", "Vehicles", name + ".x"))
    for name, make in sorted(TEST_MESHES.items()):
        xf.write_text(os.path.join(ROOT, "tests", "fixtures", "models", name + ".x"), make(), "test model " + name)
    for name, frames in sorted(CLIPS.items()):
        write(os.path.join(ASSETS, "Anima", name), clip(frames))
    for name, make in sorted(DESCRIPTIONS.items()):
        write(os.path.join(ASSETS, "Models", name + ".xml"), make())
    soldiers = os.path.join(ASSETS, "Models", "Soldiers")
    for name, (boxes, dummies) in sorted(SOLDIER_MESHES.items()):
        write(os.path.join(soldiers, name), mesh_file(boxes, dummies))
    write(os.path.join(ASSETS, "Models", "soldier_body.skme"), skin_file(SOLDIER_PARTS))
    write(os.path.join(ASSETS, "Models", "soldier_body_lod1.skme"), skin_file(SOLDIER_PARTS[:3]))
    for name, weapon in sorted(SOLDIER_TYPES.items()):
        write(os.path.join(soldiers, name + ".xml"), soldier_description(weapon))
    fixtures = os.path.join(ROOT, "tests", "fixtures", "models")
    write(os.path.join(fixtures, "shoot.mesh"), mesh_file([((0, 0, 0), (1, 0.1, 0.1))], [("Shoot", (0.1, 0.2, 0.3))]))
    write(os.path.join(fixtures, "plain.mesh"), mesh_file([((0, 0, 0), (1, 0.1, 0.1))]))


if __name__ == "__main__":
    main()

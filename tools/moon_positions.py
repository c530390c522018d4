#!/usr/bin/env python3
"""Computes the moon's place in the sky for a few dates, sidereal times and
latitudes with the low-precision lunar theory the sky body uses (mean orbital
elements counted from 2000 January 0.0 and the largest periodic terms), and
writes them as the fixture the sky body's tests compare with:

    python3 tools/moon_positions.py > tests/fixtures/sky/moon_positions.csv

Columns: day number (days since J2000.0), local sidereal time (degrees),
latitude (degrees), then ecliptic longitude and latitude (radians, in
[0, 2pi)), distance (Earth radii), right ascension and declination
(degrees), altitude and azimuth (radians).
"""

import math


def norm(a, full):
    a = math.fmod(a, full)
    return a + full if a < 0 else a


def moon(day):
    d = day + 1.5
    rad = math.radians
    n = norm(125.1228 - 0.0529538083 * d, 360)
    i = 5.1454
    w = norm(318.0634 + 0.1643573223 * d, 360)
    a = 60.2666
    e = 0.0549
    m = norm(115.3654 + 13.0649929509 * d, 360)
    ws = norm(282.9404 + 4.70935e-5 * d, 360)
    ms = norm(356.047 + 0.9856002585 * d, 360)

    ea = rad(m) + e * math.sin(rad(m)) * (1 + e * math.cos(rad(m)))
    xv = a * (math.cos(ea) - e)
    yv = a * math.sqrt(1 - e * e) * math.sin(ea)
    v = math.atan2(yv, xv)
    r = math.hypot(xv, yv)
    lon_node, incl, arg = rad(n), rad(i), v + rad(w)
    x = r * (math.cos(lon_node) * math.cos(arg) - math.sin(lon_node) * math.sin(arg) * math.cos(incl))
    y = r * (math.sin(lon_node) * math.cos(arg) + math.cos(lon_node) * math.sin(arg) * math.cos(incl))
    z = r * math.sin(arg) * math.sin(incl)
    lon = norm(math.atan2(y, x), 2 * math.pi)
    lat = math.atan2(z, math.hypot(x, y))

    sun_mean_lon = norm(ms + ws, 360)
    moon_mean_lon = norm(m + w + n, 360)
    elong = norm(moon_mean_lon - sun_mean_lon, 360)
    arg_lat = norm(moon_mean_lon - n, 360)

    def s(deg):
        return math.sin(rad(norm(deg, 360)))

    def c(deg):
        return math.cos(rad(norm(deg, 360)))

    dl = (-1.274 * s(m - 2 * elong) + 0.658 * s(2 * elong) - 0.186 * s(ms) - 0.059 * s(2 * m - 2 * elong)
          - 0.057 * s(m - 2 * elong + ms) + 0.053 * s(m + 2 * elong) + 0.046 * s(2 * elong - ms)
          + 0.041 * s(m - ms) - 0.035 * s(elong) - 0.031 * s(m + ms) - 0.015 * s(2 * arg_lat - 2 * elong)
          + 0.011 * s(m - 4 * elong))
    db = (-0.173 * s(arg_lat - 2 * elong) - 0.055 * s(m - arg_lat - 2 * elong) - 0.046 * s(m + arg_lat - 2 * elong)
          + 0.033 * s(arg_lat + 2 * elong) + 0.017 * s(2 * m + arg_lat))
    dr = -0.58 * c(m - 2 * elong) - 0.46 * c(2 * elong)
    return norm(lon + rad(dl), 2 * math.pi), norm(lat + rad(db), 2 * math.pi), r + dr


def sky(day, sidereal, latitude):
    lon, lat, dist = moon(day)
    xe = dist * math.cos(lat) * math.cos(lon)
    ye = dist * math.cos(lat) * math.sin(lon)
    ze = dist * math.sin(lat)
    t = day / 36525.0
    eps = math.radians(23.43929111 - ((0.00059 - 0.001813 * t) * t + 46.815) * t / 3600.0)
    xq = xe
    yq = ye * math.cos(eps) - ze * math.sin(eps)
    zq = ye * math.sin(eps) + ze * math.cos(eps)
    ra = norm(math.degrees(math.atan2(yq, xq)), 360)
    dec = math.degrees(math.atan2(zq, math.hypot(xq, yq)))
    ha = math.radians(norm(sidereal - ra, 360))
    phi, delta = math.radians(latitude), math.radians(dec)
    alt = math.asin(math.sin(delta) * math.sin(phi) + math.cos(delta) * math.cos(phi) * math.cos(ha))
    # Azimuth from north through east.
    az = math.atan2(-math.cos(delta) * math.cos(phi) * math.sin(ha), math.sin(delta) - math.sin(alt) * math.sin(phi))
    return lon, lat, dist, ra, dec, alt, norm(az, 2 * math.pi)


def main():
    cases = [
        (0.0, 100.0, 50.433334),
        (-3544.5, 15.0, 50.433334),      # 1990 April 19, 0h UT
        (-20000.25, 280.5, 0.0),
        (1234.75, 200.0, -33.9),
        (9000.125, 45.0, 64.1),
        (-16000.0, 330.0, 30.0),
    ]
    for day, sidereal, latitude in cases:
        values = sky(day, sidereal, latitude)
        print(",".join(["%.6f" % day, "%.6f" % sidereal, "%.6f" % latitude] + ["%.9f" % v for v in values]))


if __name__ == "__main__":
    main()

// The shadow map: what the sun sees of the ground the camera looks at.
// Casters (the shadow techniques) and receivers (RECEIVE_SHADOWS) place a
// point in it the same way, from the shared camera and sun values only: an
// orthographic box looking along the sun, centred between the near and far
// ground points of the view and wide enough for the far edge. The map holds
// the light-space depth (0 nearest the sun, 1 the far side, which is also
// what the clear leaves). SM_SIZE is the side of the map.
#ifndef SHADOW_FXH
#define SHADOW_FXH

texture g_SelfShadowTexture { AddressU = Clamp; AddressV = Clamp; MinFilter = Point; MagFilter = Point; };

glsl {
const float smTexel = 1.0 / SM_SIZE;
// Depth range of the box along the sun, metres.
const float smRange = 1200.0;

// The sun's direction, always pointing down and never flatter than about
// eleven degrees, so casters and receivers agree whatever sign a pass gave z.
vec3 ShadowSunDirection() {
    vec3 l = g_vLightDir.xyz;
    if (dot(l, l) < 1e-8) l = vec3(0.0, 0.0, -1.0);
    l = normalize(l);
    l.z = min(-abs(l.z), -0.2);
    return normalize(l);
}

// Half the side of the box: the far edge of the view is about as much wider
// than the near one as it is farther from the eye.
float ShadowHalfSize() {
    float farWidth = nearwidth * zf / max(zn, 1.0);
    return clamp(0.5 * max(depth, farWidth) + 10.0, 30.0, 320.0);
}

// x, y in [-1, 1] across the map (y up), z the depth in [0, 1].
vec3 ShadowSpace(vec3 p) {
    vec3 f = ShadowSunDirection();
    vec3 up = abs(f.y) < 0.99 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);
    vec3 r = normalize(cross(up, f));
    vec3 u = cross(f, r);
    vec2 toFar = dot(vca.xy, vca.xy) > 0.0 ? -normalize(vca.xy) : vec2(0.0);
    vec3 c = vec3(near.xy + toFar * depth * 0.5, near.z);
    vec3 q = p - c;
    float h = ShadowHalfSize();
    return vec3(dot(q, r) / h, dot(q, u) / h, dot(q, f) / smRange + 0.5);
}

// The clip position of a caster in the shadow pass.
vec4 ShadowClip(vec3 p) {
    vec3 s = ShadowSpace(p);
    return vec4(s.xy, clamp(s.z, 0.0, 1.0), 1.0);
}

// 1 lit, 0 in shadow: four taps of the map compared with the depth of a
// point at s in the map's space (ShadowSpace, which is affine in the point,
// so a vertex stage may work it out and let it be interpolated).
float ShadowFactorAt(sampler2D map, vec3 s) {
    vec2 uv = vec2(0.5 + 0.5 * s.x, 0.5 - 0.5 * s.y);
    if (uv.x <= 0.0 || uv.y <= 0.0 || uv.x >= 1.0 || uv.y >= 1.0 || s.z >= 1.0) return 1.0;
    float z = s.z - 1.5 / smRange;
    float lit = 0.0;
    lit += z <= texture(map, uv + vec2(-0.5, -0.5) * smTexel).r ? 1.0 : 0.0;
    lit += z <= texture(map, uv + vec2(0.5, -0.5) * smTexel).r ? 1.0 : 0.0;
    lit += z <= texture(map, uv + vec2(-0.5, 0.5) * smTexel).r ? 1.0 : 0.0;
    lit += z <= texture(map, uv + vec2(0.5, 0.5) * smTexel).r ? 1.0 : 0.0;
    return lit * 0.25;
}

float ShadowFactor(sampler2D map, vec3 p) { return ShadowFactorAt(map, ShadowSpace(p)); }
}

#endif

// The water surface and the flags. Both place their grids from vertex
// shader constant registers the engine writes directly:
//   water: c31.xy the far and near edge lengths, c32..c35 the corners of the
//          visible water quadrilateral (far right, far left, near right,
//          near left), c36..c39 the view-projection rows;
//   flag:  c36..c39 the view-projection rows, c40.xyz the foot of the pole.
// The water's grid vertex (u, v) runs from near left to far right.
//
// Neither renderer gives this effect its textures: they are bound on the
// device stages before the draw, and the textures below read those stages.
//   water: stage 0 the mirrored view (half the screen's size), stage 1 the
//          water noise, stage 2 the terrain's light buffer; both targets
//          hold the screen, so they are read at the pixel's screen position
//          (the mirrored view turned about its centre: the mirrored camera
//          looks up with its up vector down);
//   flag:  stage 0 the water noise, stage 1 the flag's picture.
#include "common.fxh"

mat4 g_mWorld = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
vec4 g_vCamPos;
texture g_tReflectionTexture : stage(0) { AddressU = Clamp; AddressV = Clamp; MinFilter = Linear; MagFilter = Linear; };
texture g_tNormalTexture : stage(1) { AddressU = Wrap; AddressV = Wrap; MinFilter = Linear; MagFilter = Linear; };
texture g_tTerrainLight : stage(2) { AddressU = Clamp; AddressV = Clamp; MinFilter = Linear; MagFilter = Linear; };
texture g_tFlagNoise : stage(0) { AddressU = Wrap; AddressV = Wrap; MinFilter = Linear; MagFilter = Linear; };
texture g_tFlagTexture : stage(1) { AddressU = Clamp; AddressV = Clamp; MinFilter = Linear; MagFilter = Linear; };
float g_fTime = 1.0;
vec4 flag_pos;
vec4 g_cWaterDeep = {0.05, 0.18, 0.26, 1.0};
vec4 g_cWaterSky = {0.55, 0.68, 0.80, 1.0};

#ifdef COOL_WATER
float coolWater = 1.0;
#else
float coolWater = 0.0;
#endif

varying vec3 wWorld;
varying vec4 wClip;

glsl {
// Small ripples: the slope of a few crossing waves at a ground point.
vec3 Ripples(vec2 p, float t) {
    vec2 d = vec2(0.0);
    d += vec2(0.8, 0.6) * cos(dot(p, vec2(0.8, 0.6)) * 0.9 + t * 1.7) * 0.06;
    d += vec2(-0.5, 0.86) * cos(dot(p, vec2(-0.5, 0.86)) * 1.7 + t * 2.3) * 0.04;
    d += vec2(0.2, -0.98) * cos(dot(p, vec2(0.2, -0.98)) * 3.1 + t * 3.1) * 0.02 * (1.0 + coolWater);
    return normalize(vec3(-d, 1.0));
}
}

vertex WaterVS {
// The view-projection rows in c36..c39 applied to a world point.
vec4 RegisterTransform(vec3 p) {
    return p.x * fx_Registers[36] + p.y * fx_Registers[37] + p.z * fx_Registers[38] + fx_Registers[39];
}
void main() {
    vec2 uv = inPosition.xy;
    vec3 nearEdge = mix(fx_Registers[35].xyz, fx_Registers[34].xyz, uv.x);
    vec3 farEdge = mix(fx_Registers[33].xyz, fx_Registers[32].xyz, uv.x);
    wWorld = mix(nearEdge, farEdge, uv.y);
    wClip = RegisterTransform(wWorld);
    gl_Position = wClip;
}
}

fragment WaterPS {
void main() {
    // The noise tilts the ripples; mid grey leaves them as they are.
    vec2 noise = texture(g_tNormalTexture, wWorld.xy * 0.05 + vec2(0.02, 0.01) * g_fTime).rg - 0.5;
    vec3 n = normalize(Ripples(wWorld.xy, g_fTime) + vec3(noise * 0.4, 0.0));
    vec3 v = normalize(g_vCamPos.xyz - wWorld);
    // Both targets hold the screen: read them where this pixel lies, the
    // mirrored view shifted a little by the tilt of the surface.
    vec2 screen = vec2(0.5, -0.5) * (wClip.xy / max(wClip.w, 1e-5)) + 0.5;
    vec4 mirrored = texture(g_tReflectionTexture, clamp(1.0 - screen + n.xy * 0.03, 0.0, 1.0));
    // Where nothing was mirrored the target is clear (alpha 0): sky colour.
    vec3 reflection = mix(g_cWaterSky.rgb, mirrored.rgb, mirrored.a);
    // The terrain's light at this pixel shades the deep water below.
    vec3 light = 2.0 * texture(g_tTerrainLight, clamp(screen, 0.0, 1.0)).rgb;
    vec3 deep = g_cWaterDeep.rgb * (0.5 + 0.5 * light);
    // More is mirrored at grazing angles.
    float fresnel = 0.1 + 0.9 * pow(1.0 - max(dot(n, v), 0.0), 4.0);
    vec3 color = mix(deep, reflection, fresnel);
    vec3 l = -normalize(g_vLightDir.xyz);
    vec3 h = normalize(v + l);
    color += g_cLightDiffuse.rgb * pow(max(dot(n, h), 0.0), 96.0) * 0.6;
    fragColor = vec4(color, mix(0.7, 0.95, fresnel));
}
}

varying vec3 fNormal;
varying vec2 fUV;

vertex FlagVS {
// The view-projection rows in c36..c39 applied to a world point.
vec4 RegisterTransform(vec3 p) {
    return p.x * fx_Registers[36] + p.y * fx_Registers[37] + p.z * fx_Registers[38] + fx_Registers[39];
}
void main() {
    // The cloth spans the unit square; it hangs from its pole at x = 0 and
    // waves more towards its free end, by as much as the noise under the
    // flag's foot says. c40.w carries nothing: the phase comes from the foot.
    vec2 c = inPosition.xy;
    vec3 foot = fx_Registers[40].xyz;
    float phase = dot(foot.xy, vec2(0.13, 0.07));
    float gust = 0.6 + 0.8 * textureLod(g_tFlagNoise, foot.xy * 0.01 + c * 0.25, 0.0).r;
    float a = c.x * 6.0 - g_fTime * 5.0 + phase;
    float wave = sin(a) * 0.12 * gust * c.x;
    vec3 p = foot + vec3(c.x * 1.5, wave, c.y);
    fNormal = normalize(vec3(-0.72 * gust * c.x * cos(a), 1.0, 0.0));
    fUV = vec2(c.x, 1.0 - c.y);
    gl_Position = RegisterTransform(p);
}
}

fragment FlagPS {
void main() {
    float lit = 0.45 + 0.55 * abs(dot(fNormal, -normalize(g_vLightDir.xyz)));
    vec4 picture = texture(g_tFlagTexture, fUV);
    fragColor = vec4(picture.rgb * lit * g_cLightDiffuse.rgb, 1.0);
}
}

technique water {
    pass {
        vertex = WaterVS; fragment = WaterPS;
        AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
        ZWriteEnable = false; ZFunc = LessEqual; CullMode = None;
    }
}
technique flag { pass { vertex = FlagVS; fragment = FlagPS; CullMode = None; } }

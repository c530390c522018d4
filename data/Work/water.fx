// The water surface and the flags. Both place their grids from vertex
// shader constant registers the engine writes directly:
//   water: c31.xy the far and near edge lengths, c32..c35 the corners of the
//          visible water quadrilateral (far right, far left, near right,
//          near left), c36..c39 the view-projection rows;
//   flag:  c36..c39 the view-projection rows.
// The water's grid vertex (u, v) runs from near left to far right.
#include "common.fxh"

mat4 g_mWorld = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
vec4 g_vCamPos;
texture g_tNormalTexture { AddressU = Wrap; AddressV = Wrap; MinFilter = Linear; MagFilter = Linear; };
texture g_tReflectionTexture { AddressU = Clamp; AddressV = Clamp; MinFilter = Linear; MagFilter = Linear; };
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
    gl_Position = RegisterTransform(wWorld);
}
}

fragment WaterPS {
void main() {
    vec3 n = Ripples(wWorld.xy, g_fTime);
    vec3 v = normalize(g_vCamPos.xyz - wWorld);
    // More sky is mirrored at grazing angles.
    float fresnel = 0.1 + 0.9 * pow(1.0 - max(dot(n, v), 0.0), 4.0);
    vec3 color = mix(g_cWaterDeep.rgb, g_cWaterSky.rgb, fresnel);
    vec3 l = -normalize(g_vLightDir.xyz);
    vec3 h = normalize(v + l);
    color += g_cLightDiffuse.rgb * pow(max(dot(n, h), 0.0), 96.0) * 0.6;
    fragColor = vec4(color, mix(0.7, 0.95, fresnel));
}
}

varying vec3 fNormal;

vertex FlagVS {
// The view-projection rows in c36..c39 applied to a world point.
vec4 RegisterTransform(vec3 p) {
    return p.x * fx_Registers[36] + p.y * fx_Registers[37] + p.z * fx_Registers[38] + fx_Registers[39];
}
void main() {
    // The cloth spans the unit square; it hangs from its pole at x = 0 and
    // waves more towards its free end.
    vec2 c = inPosition.xy;
    float wave = sin(c.x * 6.0 - g_fTime * 5.0 + flag_pos.w) * 0.12 * c.x;
    vec3 p = flag_pos.xyz + vec3(c.x * 1.5, wave, c.y);
    fNormal = normalize(vec3(-0.72 * c.x * cos(c.x * 6.0 - g_fTime * 5.0 + flag_pos.w), 1.0, 0.0));
    gl_Position = RegisterTransform(p);
}
}

fragment FlagPS {
void main() {
    float lit = 0.45 + 0.55 * abs(dot(fNormal, -normalize(g_vLightDir.xyz)));
    fragColor = vec4(vec3(0.8, 0.1, 0.1) * lit * g_cLightDiffuse.rgb, 1.0);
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

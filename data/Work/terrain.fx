// Terrain patches. Two vertex streams: stream 0 the grid shared by every
// patch (x, y in metres from the patch's corner), stream 1 the patch's own
// normal and height. "pos" is the patch's corner.
//
// Materials: the eight material textures sit on device stages 0 to 7 (the
// terrain binds them there); the two mask tiles weigh them, R, G, B, A of
// the first mask for materials 1 to 4 and of the second for materials 5 to
// 8 (gNewFormat 0: one mask, materials 1 to 4 only). The second mask's
// alpha is neutral at one half (the grass reads it too), so material 8
// takes only what lies above one half. Component i of g_MaterialPresent
// (two vectors) is 1 where stage i holds a texture; absent materials weigh
// nothing.
//
// Techniques:
//   Light       the light that reaches the ground (sun with its shadow,
//               sky, dynamic lights) into the light buffer (target A), at
//               half its strength so lights up to twice white fit;
//   Main        the ground's colour times the light buffer read where the
//               pixel lies on the screen;
//   Reflection  the ground above the water, lit in place, for the mirrored
//               view (the camera is mirrored, the pass drops what lies
//               below the water);
//   Map         the minimap: every patch placed by ground position and level
//               size (gScaleFactor is half the side the picture shows);
//               ground under g_WaterLevel shows water.
// Centre and RadiusTexture: the brush circle (Center.xy the centre, z the
// radius, w not 0 while shown).
//
// Per-patch forms of Main and Light, which the terrain picks for each patch
// so that a pixel pays only for what its patch shows (the software
// rasterizer runs every branch of a pixel shader):
//   MainT       one material texture on stage 0 and no masks: the patch
//               shows that material alone;
//   MainA1..8   the patch's n distinct material textures on stages 0..n-1,
//   MainB1..8   weighed by the first mask (A) or by both (B): stage i takes
//               g_PatchWeights[2i] . first mask + g_PatchWeights[2i+1] .
//               second mask (its alpha as material 8 reads it); where the
//               weights add up to nothing the ground shows g_PatchBase[0..1]
//               . the stages' colours + g_PatchBase[2].x grey;
//   LightS      Light without dynamic lights, for a patch that has none.
// Each gives what Main or Light gives for that patch. The forms of Main
// leave out the brush circle: the terrain takes them only while Center.w is
// 0 and the circle is not shown.
// The vertex stage places the shadow map's point (tShadow): it is affine in
// the ground point, so it interpolates exactly and no pixel works it out.
#include "common.fxh"
#include "lights.fxh"
#include "shadow.fxh"

vec4 pos;
float fPatchSize = 256.0;
float fTex = 0.25;
float fTex2 = 0.125;
int iPatchX;
int iPatchY;
float gScaleFactor = 4096.0;
int gNewFormat = 1;
float g_FogEnd = 1000.0;
float g_WaterLevel = 65.0;
mat4 g_mWorld = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
int g_MaterialsCount = 8;
vec4 g_MaterialPresent[2] = {1, 0, 0, 0, 0, 0, 0, 0};
texture g_ShadowTexture { AddressU = Clamp; AddressV = Clamp; };
texture g_MaterialsTexture { AddressU = Clamp; AddressV = Clamp; MinFilter = Linear; MagFilter = Linear; };
texture g_MaterialsTexture2 { AddressU = Clamp; AddressV = Clamp; MinFilter = Linear; MagFilter = Linear; };
texture MixTexture { AddressU = Wrap; AddressV = Wrap; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; };
texture g_Material0 : stage(0);
texture g_Material1 : stage(1);
texture g_Material2 : stage(2);
texture g_Material3 : stage(3);
texture g_Material4 : stage(4);
texture g_Material5 : stage(5);
texture g_Material6 : stage(6);
texture g_Material7 : stage(7);
vec4 g_MaterialDiffuse0 = {1, 1, 1, 1};
vec4 g_MaterialDiffuse1 = {1, 1, 1, 1};
vec4 g_MaterialDiffuse2 = {1, 1, 1, 1};
vec4 g_MaterialDiffuse3 = {1, 1, 1, 1};
vec4 g_MaterialDiffuse4 = {1, 1, 1, 1};
texture TerrainLitTexture { AddressU = Clamp; AddressV = Clamp; MinFilter = Linear; MagFilter = Linear; };
vec4 g_PatchWeights[16];
vec4 g_PatchBase[3];
vec4 SST;
vec4 Center;
texture RadiusTexture { AddressU = Clamp; AddressV = Clamp; MinFilter = Linear; MagFilter = Linear; };

varying vec3 tWorld;
varying vec3 tNormal;
varying vec2 tMaskUV;
varying vec4 tClip;
varying vec3 tShadow;

glsl {
// Material textures repeat every 16 metres.
const float kMaterialRepeat = 1.0 / 16.0;

// Adds one material's colour by its weight. Whether a stage holds a
// material is the same for every pixel, so the sample stays in uniform
// control flow and takes its level from the pixel's own derivatives.
void AddMaterial(sampler2D material, float present, float weight, vec2 uv, inout vec3 sum, inout float total) {
    if (present > 0.0) {
        vec3 t = texture(material, uv).rgb;
        sum += t * weight;
        total += weight;
    }
}

// The mix texture varies the ground gently over larger distances.
vec3 MixDetail(vec3 albedo, vec3 p) {
    float detail = texture(MixTexture, p.xy / 512.0).r + texture(MixTexture, p.xy / 64.0).r - 1.0;
    return albedo * g_MaterialDiffuse0.rgb * (1.0 + 0.6 * detail);
}

vec3 TerrainAlbedo(vec3 p) {
    vec4 m1 = texture(g_MaterialsTexture, tMaskUV);
    vec4 m2 = gNewFormat != 0 ? texture(g_MaterialsTexture2, tMaskUV) : vec4(0.0, 0.0, 0.0, 0.5);
    vec2 uv = p.xy * kMaterialRepeat;
    vec3 sum = vec3(0.0);
    float total = 0.0;
    AddMaterial(g_Material0, g_MaterialPresent[0].x, m1.r, uv, sum, total);
    AddMaterial(g_Material1, g_MaterialPresent[0].y, m1.g, uv, sum, total);
    AddMaterial(g_Material2, g_MaterialPresent[0].z, m1.b, uv, sum, total);
    AddMaterial(g_Material3, g_MaterialPresent[0].w, m1.a, uv, sum, total);
    AddMaterial(g_Material4, g_MaterialPresent[1].x, m2.r, uv, sum, total);
    AddMaterial(g_Material5, g_MaterialPresent[1].y, m2.g, uv, sum, total);
    AddMaterial(g_Material6, g_MaterialPresent[1].z, m2.b, uv, sum, total);
    AddMaterial(g_Material7, g_MaterialPresent[1].w, max(m2.a - 0.5, 0.0) * 2.0, uv, sum, total);
    // Unpainted ground shows the first material (or plain grey without one).
    vec3 base = g_MaterialPresent[0].x > 0.0 ? texture(g_Material0, uv).rgb : vec3(0.5);
    vec3 albedo = total > 0.001 ? sum / total : base;
    return MixDetail(albedo, p);
}

// One stage of a per-patch form: its colour by its weight, and its share of
// the unpainted ground's colour.
void AddPatchStage(sampler2D material, int i, vec2 uv, vec4 m1, vec4 m2, inout vec3 sum, inout float total,
                   inout vec3 base) {
    vec3 t = texture(material, uv).rgb;
    float w = dot(m1, g_PatchWeights[2 * i]) + dot(m2, g_PatchWeights[2 * i + 1]);
    sum += t * w;
    total += w;
    base += t * g_PatchBase[i / 4][i % 4];
}

// TerrainAlbedo for one patch: n stages and 0, 1 or 2 masks, both constant
// in each form, so a form holds only the reads it needs.
vec3 PatchAlbedo(vec3 p, int n, int masks) {
    vec2 uv = p.xy * kMaterialRepeat;
    if (masks == 0) return MixDetail(texture(g_Material0, uv).rgb, p);
    vec4 m1 = texture(g_MaterialsTexture, tMaskUV);
    vec4 m2 = vec4(0.0);
    if (masks == 2) {
        m2 = texture(g_MaterialsTexture2, tMaskUV);
        m2.a = max(m2.a - 0.5, 0.0) * 2.0;
    }
    vec3 sum = vec3(0.0);
    vec3 base = vec3(g_PatchBase[2].x);
    float total = 0.0;
    AddPatchStage(g_Material0, 0, uv, m1, m2, sum, total, base);
    if (n > 1) AddPatchStage(g_Material1, 1, uv, m1, m2, sum, total, base);
    if (n > 2) AddPatchStage(g_Material2, 2, uv, m1, m2, sum, total, base);
    if (n > 3) AddPatchStage(g_Material3, 3, uv, m1, m2, sum, total, base);
    if (n > 4) AddPatchStage(g_Material4, 4, uv, m1, m2, sum, total, base);
    if (n > 5) AddPatchStage(g_Material5, 5, uv, m1, m2, sum, total, base);
    if (n > 6) AddPatchStage(g_Material6, 6, uv, m1, m2, sum, total, base);
    if (n > 7) AddPatchStage(g_Material7, 7, uv, m1, m2, sum, total, base);
    return MixDetail(total > 0.001 ? sum / total : base, p);
}

// The light at a ground point: sky, sun (shadowed at the vertex stage's
// tShadow), dynamic lights.
vec3 TerrainLight(vec3 p, vec3 n) {
    float sun = Lambert(n, g_vLightDir.xyz);
#ifdef RECEIVE_SHADOWS
    if (sun > 0.0) sun *= ShadowFactorAt(g_SelfShadowTexture, tShadow);
#endif
    return g_cLightAmbient.rgb + g_cLightDiffuse.rgb * sun + DynamicLights(p, n);
}

// The brush circle's ring over the ground.
vec3 BrushRing(vec3 c, vec3 p) {
    if (Center.w == 0.0 || Center.z <= 0.0) return c;
    vec2 d = (p.xy - Center.xy) / (2.0 * Center.z) + 0.5;
    if (d.x < 0.0 || d.y < 0.0 || d.x > 1.0 || d.y > 1.0) return c;
    vec4 r = texture(RadiusTexture, d);
    return mix(c, r.rgb, r.a);
}

// The ground colour lit by the light buffer where the pixel lies.
vec3 LitByBuffer(vec3 albedo) {
    vec2 screen = vec2(0.5, -0.5) * (tClip.xy / max(tClip.w, 1e-5)) + 0.5;
    return albedo * 2.0 * texture(TerrainLitTexture, clamp(screen, 0.0, 1.0)).rgb;
}

// What the main pass draws over a ground colour.
vec4 MainColour(vec3 albedo) { return vec4(BrushRing(LitByBuffer(albedo), tWorld), 1.0); }

// A form's: the same without the brush circle.
vec4 FormColour(vec3 albedo) { return vec4(LitByBuffer(albedo), 1.0); }
}

vertex TerrainVS {
void main() {
    vec3 p = vec3(inPosition.xy + pos.xy, inTexCoord0.x);
    tWorld = p;
    tNormal = dot(inNormal, inNormal) > 0.0 ? inNormal : vec3(0.0, 0.0, 1.0);
    tShadow = ShadowSpace(p);
    tMaskUV = fTex2 + fTex * (vec2(float(iPatchX), float(iPatchY)) + inPosition.xy / fPatchSize);
    tClip = g_mViewProjection * vec4(p, 1.0);
    gl_Position = tClip;
}
}

// The whole level in the picture: x east, y north, heights into depth.
vertex TerrainMapVS {
void main() {
    vec3 p = vec3(inPosition.xy + pos.xy, inTexCoord0.x);
    tWorld = p;
    tNormal = dot(inNormal, inNormal) > 0.0 ? inNormal : vec3(0.0, 0.0, 1.0);
    tMaskUV = fTex2 + fTex * (vec2(float(iPatchX), float(iPatchY)) + inPosition.xy / fPatchSize);
    float s = max(gScaleFactor, 1.0);
    tClip = vec4(p.xy / s - 1.0, 0.5, 1.0);
    gl_Position = tClip;
}
}

fragment TerrainPS { void main() { fragColor = MainColour(TerrainAlbedo(tWorld)); } }
fragment TerrainPST { void main() { fragColor = FormColour(PatchAlbedo(tWorld, 1, 0)); } }
fragment TerrainPSA1 { void main() { fragColor = FormColour(PatchAlbedo(tWorld, 1, 1)); } }
fragment TerrainPSA2 { void main() { fragColor = FormColour(PatchAlbedo(tWorld, 2, 1)); } }
fragment TerrainPSA3 { void main() { fragColor = FormColour(PatchAlbedo(tWorld, 3, 1)); } }
fragment TerrainPSA4 { void main() { fragColor = FormColour(PatchAlbedo(tWorld, 4, 1)); } }
fragment TerrainPSA5 { void main() { fragColor = FormColour(PatchAlbedo(tWorld, 5, 1)); } }
fragment TerrainPSA6 { void main() { fragColor = FormColour(PatchAlbedo(tWorld, 6, 1)); } }
fragment TerrainPSA7 { void main() { fragColor = FormColour(PatchAlbedo(tWorld, 7, 1)); } }
fragment TerrainPSA8 { void main() { fragColor = FormColour(PatchAlbedo(tWorld, 8, 1)); } }
fragment TerrainPSB1 { void main() { fragColor = FormColour(PatchAlbedo(tWorld, 1, 2)); } }
fragment TerrainPSB2 { void main() { fragColor = FormColour(PatchAlbedo(tWorld, 2, 2)); } }
fragment TerrainPSB3 { void main() { fragColor = FormColour(PatchAlbedo(tWorld, 3, 2)); } }
fragment TerrainPSB4 { void main() { fragColor = FormColour(PatchAlbedo(tWorld, 4, 2)); } }
fragment TerrainPSB5 { void main() { fragColor = FormColour(PatchAlbedo(tWorld, 5, 2)); } }
fragment TerrainPSB6 { void main() { fragColor = FormColour(PatchAlbedo(tWorld, 6, 2)); } }
fragment TerrainPSB7 { void main() { fragColor = FormColour(PatchAlbedo(tWorld, 7, 2)); } }
fragment TerrainPSB8 { void main() { fragColor = FormColour(PatchAlbedo(tWorld, 8, 2)); } }

fragment TerrainLightPS {
void main() {
    fragColor = vec4(clamp(0.5 * TerrainLight(tWorld, normalize(tNormal)), 0.0, 1.0), 1.0);
}
}

fragment TerrainLightSPS {
void main() {
    float sun = Lambert(normalize(tNormal), g_vLightDir.xyz);
#ifdef RECEIVE_SHADOWS
    if (sun > 0.0) sun *= ShadowFactorAt(g_SelfShadowTexture, tShadow);
#endif
    fragColor = vec4(clamp(0.5 * (g_cLightAmbient.rgb + g_cLightDiffuse.rgb * sun), 0.0, 1.0), 1.0);
}
}

fragment TerrainReflectionPS {
void main() {
    if (tWorld.z < g_WaterLevel) discard;
    fragColor = vec4(TerrainAlbedo(tWorld) * clamp(TerrainLight(tWorld, normalize(tNormal)), 0.0, 1.0), 1.0);
}
}

// The water is not drawn into the minimap: ground under the water level
// shows it, the deeper the darker.
fragment TerrainMapPS {
void main() {
    float lit = 0.55 + 0.45 * clamp(normalize(tNormal).z, 0.0, 1.0);
    vec3 ground = TerrainAlbedo(tWorld) * lit;
    float depth = g_WaterLevel - tWorld.z;
    vec3 water = mix(vec3(0.22, 0.42, 0.48), vec3(0.10, 0.24, 0.32), clamp(depth / 6.0, 0.0, 1.0));
    fragColor = vec4(mix(ground, water, step(0.0, depth) * clamp(0.75 + depth * 0.05, 0.0, 0.92)), 1.0);
}
}

technique Main { pass { vertex = TerrainVS; fragment = TerrainPS; CullMode = None; } }
technique MainT { pass { vertex = TerrainVS; fragment = TerrainPST; CullMode = None; } }
technique MainA1 { pass { vertex = TerrainVS; fragment = TerrainPSA1; CullMode = None; } }
technique MainA2 { pass { vertex = TerrainVS; fragment = TerrainPSA2; CullMode = None; } }
technique MainA3 { pass { vertex = TerrainVS; fragment = TerrainPSA3; CullMode = None; } }
technique MainA4 { pass { vertex = TerrainVS; fragment = TerrainPSA4; CullMode = None; } }
technique MainA5 { pass { vertex = TerrainVS; fragment = TerrainPSA5; CullMode = None; } }
technique MainA6 { pass { vertex = TerrainVS; fragment = TerrainPSA6; CullMode = None; } }
technique MainA7 { pass { vertex = TerrainVS; fragment = TerrainPSA7; CullMode = None; } }
technique MainA8 { pass { vertex = TerrainVS; fragment = TerrainPSA8; CullMode = None; } }
technique MainB1 { pass { vertex = TerrainVS; fragment = TerrainPSB1; CullMode = None; } }
technique MainB2 { pass { vertex = TerrainVS; fragment = TerrainPSB2; CullMode = None; } }
technique MainB3 { pass { vertex = TerrainVS; fragment = TerrainPSB3; CullMode = None; } }
technique MainB4 { pass { vertex = TerrainVS; fragment = TerrainPSB4; CullMode = None; } }
technique MainB5 { pass { vertex = TerrainVS; fragment = TerrainPSB5; CullMode = None; } }
technique MainB6 { pass { vertex = TerrainVS; fragment = TerrainPSB6; CullMode = None; } }
technique MainB7 { pass { vertex = TerrainVS; fragment = TerrainPSB7; CullMode = None; } }
technique MainB8 { pass { vertex = TerrainVS; fragment = TerrainPSB8; CullMode = None; } }
technique Light { pass { vertex = TerrainVS; fragment = TerrainLightPS; CullMode = None; FogEnable = false; } }
technique LightS { pass { vertex = TerrainVS; fragment = TerrainLightSPS; CullMode = None; FogEnable = false; } }
technique Reflection { pass { vertex = TerrainVS; fragment = TerrainReflectionPS; CullMode = None; } }
technique Map {
    pass { vertex = TerrainMapVS; fragment = TerrainMapPS; CullMode = None; ZEnable = false; FogEnable = false; }
}

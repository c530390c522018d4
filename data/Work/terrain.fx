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
//               size (gScaleFactor is half the side the picture shows).
// Centre and RadiusTexture: the brush circle (Center.xy the centre, z the
// radius, w not 0 while shown).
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
vec4 SST;
vec4 Center;
texture RadiusTexture { AddressU = Clamp; AddressV = Clamp; MinFilter = Linear; MagFilter = Linear; };

varying vec3 tWorld;
varying vec3 tNormal;
varying vec2 tMaskUV;
varying vec4 tClip;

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
    // The mix texture varies the ground gently over larger distances.
    float detail = texture(MixTexture, p.xy / 512.0).r + texture(MixTexture, p.xy / 64.0).r - 1.0;
    return albedo * g_MaterialDiffuse0.rgb * (1.0 + 0.6 * detail);
}

// The light at a ground point: sky, sun (shadowed), dynamic lights.
vec3 TerrainLight(vec3 p, vec3 n) {
    float sun = Lambert(n, g_vLightDir.xyz);
#ifdef RECEIVE_SHADOWS
    if (sun > 0.0) sun *= ShadowFactor(g_SelfShadowTexture, p);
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
}

vertex TerrainVS {
void main() {
    vec3 p = vec3(inPosition.xy + pos.xy, inTexCoord0.x);
    tWorld = p;
    tNormal = dot(inNormal, inNormal) > 0.0 ? inNormal : vec3(0.0, 0.0, 1.0);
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

fragment TerrainPS {
void main() {
    vec2 screen = vec2(0.5, -0.5) * (tClip.xy / max(tClip.w, 1e-5)) + 0.5;
    vec3 light = 2.0 * texture(TerrainLitTexture, clamp(screen, 0.0, 1.0)).rgb;
    fragColor = vec4(BrushRing(TerrainAlbedo(tWorld) * light, tWorld), 1.0);
}
}

fragment TerrainLightPS {
void main() {
    fragColor = vec4(clamp(0.5 * TerrainLight(tWorld, normalize(tNormal)), 0.0, 1.0), 1.0);
}
}

fragment TerrainReflectionPS {
void main() {
    if (tWorld.z < g_WaterLevel) discard;
    fragColor = vec4(TerrainAlbedo(tWorld) * clamp(TerrainLight(tWorld, normalize(tNormal)), 0.0, 1.0), 1.0);
}
}

fragment TerrainMapPS {
void main() {
    float lit = 0.55 + 0.45 * clamp(normalize(tNormal).z, 0.0, 1.0);
    fragColor = vec4(TerrainAlbedo(tWorld) * lit, 1.0);
}
}

technique Main { pass { vertex = TerrainVS; fragment = TerrainPS; CullMode = None; } }
technique Light { pass { vertex = TerrainVS; fragment = TerrainLightPS; CullMode = None; FogEnable = false; } }
technique Reflection { pass { vertex = TerrainVS; fragment = TerrainReflectionPS; CullMode = None; } }
technique Map {
    pass { vertex = TerrainMapVS; fragment = TerrainMapPS; CullMode = None; ZEnable = false; FogEnable = false; }
}

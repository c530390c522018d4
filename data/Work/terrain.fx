// Terrain patches: material texture, sun and sky light, dynamic lights, fog.
#include "common.fxh"
#include "lights.fxh"
#include "shadow.fxh"

vec4 pos;
float fPatchSize = 32.0;
float fTex = 8.0;
float fTex2 = 4.0;
int iPatchX;
int iPatchY;
float gScaleFactor = 1.0;
int gNewFormat;
float g_FogEnd;
vec4 g_FogColor = {0.7, 0.75, 0.8, 1.0};
mat4 g_mWorld = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
int g_MaterialsCount;
texture g_ShadowTexture { AddressU = Clamp; AddressV = Clamp; };
texture g_MaterialsTexture { AddressU = Clamp; AddressV = Clamp; MinFilter = Linear; MagFilter = Linear; };
texture g_MaterialsTexture2 { AddressU = Clamp; AddressV = Clamp; MinFilter = Linear; MagFilter = Linear; };
texture MixTexture { AddressU = Wrap; AddressV = Wrap; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; };
vec4 g_MaterialDiffuse0 = {1, 1, 1, 1};
vec4 g_MaterialDiffuse1 = {1, 1, 1, 1};
vec4 g_MaterialDiffuse2 = {1, 1, 1, 1};
vec4 g_MaterialDiffuse3 = {1, 1, 1, 1};
vec4 g_MaterialDiffuse4 = {1, 1, 1, 1};
texture TerrainLitTexture { AddressU = Clamp; AddressV = Clamp; };
vec4 SST;
vec4 Center;
texture RadiusTexture { AddressU = Clamp; AddressV = Clamp; };

varying vec3 tWorld;
varying vec3 tNormal;
varying vec2 tUV;

vertex TerrainVS {
void main() {
    // Patch vertices are relative to the patch position; heights scale.
    vec3 p = inPosition.xyz * vec3(1.0, 1.0, gScaleFactor) + pos.xyz;
    tWorld = p;
    tNormal = dot(inNormal, inNormal) > 0.0 ? inNormal : vec3(0.0, 0.0, 1.0);
    tUV = p.xy / (fTex != 0.0 ? fTex : 1.0);
    gl_Position = g_mViewProjection * vec4(p, 1.0);
}
}

glsl {
vec3 TerrainLight(vec3 p, vec3 n) {
    return g_cLightAmbient.rgb + g_cLightDiffuse.rgb * Lambert(n, g_vLightDir.xyz) + DynamicLights(p, n);
}
vec3 TerrainFog(vec3 c, vec3 p) {
    if (g_FogEnd <= 0.0) return c;
    return mix(c, g_FogColor.rgb, clamp(distance(p, campos.xyz) / g_FogEnd, 0.0, 1.0));
}
}

fragment TerrainPS {
void main() {
    vec4 t = texture(MixTexture, tUV) * g_MaterialDiffuse0;
    fragColor = vec4(TerrainFog(t.rgb * TerrainLight(tWorld, tNormal), tWorld), 1.0);
}
}

fragment TerrainLightPS {
void main() {
    fragColor = vec4(TerrainLight(tWorld, tNormal), 1.0);
}
}

fragment TerrainMapPS {
void main() {
    fragColor = vec4(texture(MixTexture, tUV).rgb * g_MaterialDiffuse0.rgb, 1.0);
}
}

technique Main { pass { vertex = TerrainVS; fragment = TerrainPS; CullMode = None; } }
technique Light { pass { vertex = TerrainVS; fragment = TerrainLightPS; CullMode = None; } }
technique Reflection { pass { vertex = TerrainVS; fragment = TerrainPS; CullMode = None; } }
technique Map { pass { vertex = TerrainVS; fragment = TerrainMapPS; CullMode = None; ZEnable = false; } }

// Road decals over the ground: the road material, optionally cut by an
// opacity mask, blended over the terrain. A road takes the ground's light:
// the light pass's picture of it (TerrainLitTexture: sun with its shadow,
// sky and dynamic lights, clamped as the light pass writes it), read where
// the pixel lies on the screen, as the terrain's own pass reads it, so a road
// and the ground beside it are lit alike. TerrainLit says the picture is
// there; without it the sun, sky and dynamic lights light the road's normal,
// which is the ground's, with the ground's formula.
// Vertices: position, normal, one texture coordinate (u across, v along).
#include "common.fxh"
#include "lights.fxh"
#include "shadow.fxh"

mat4 g_mSunCamViewProjection = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
mat4 g_mNT = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
texture g_ShadowTexture { AddressU = Clamp; AddressV = Clamp; };
texture TerrainLitTexture { AddressU = Clamp; AddressV = Clamp; MinFilter = Linear; MagFilter = Linear; };
bool TerrainLit;
texture g_texRoadMaterial { AddressU = Wrap; AddressV = Wrap; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; };
texture g_texRoadOpacity { AddressU = Clamp; AddressV = Clamp; MinFilter = Linear; MagFilter = Linear; };
float Scale_U = 1.0;
float Scale_V = 1.0;
bool Masked;
// The minimap: half the side of the level the picture shows.
float gScaleFactor = 4096.0;

varying vec2 rMaterialUV;
varying vec2 rMaskUV;
varying vec3 rWorld;
varying vec3 rNormal;
varying vec4 rClip;

vertex RoadVS {
void main() {
    rNormal = dot(inNormal, inNormal) > 0.0 ? inNormal : vec3(0.0, 0.0, 1.0);
    // The road's length runs along v; the scales say how often the material repeats.
    rMaterialUV = vec2(inTexCoord0.x * Scale_V, inTexCoord0.y * Scale_U);
    rMaskUV = inTexCoord0.xy;
    rWorld = inPosition.xyz;
    rClip = g_mViewProjection * vec4(inPosition.xyz, 1.0);
    // The ground's triangles and the road's vertices sample one height field
    // at different points: drawn a little nearer (0.4 % of the distance to
    // the eye), the road stays on top of the ground it lies on.
    gl_Position = vec4(rClip.xy, rClip.z - (rClip.w - rClip.z) * 0.004, rClip.w);
}
}

// The whole level in the picture, placed as the terrain's map places it.
vertex RoadMapVS {
void main() {
    rNormal = dot(inNormal, inNormal) > 0.0 ? inNormal : vec3(0.0, 0.0, 1.0);
    rMaterialUV = vec2(inTexCoord0.x * Scale_V, inTexCoord0.y * Scale_U);
    rMaskUV = inTexCoord0.xy;
    rWorld = inPosition.xyz;
    float s = max(gScaleFactor, 1.0);
    rClip = vec4(inPosition.xy / s - 1.0, 0.5, 1.0);
    gl_Position = rClip;
}
}

glsl {
float RoadAlpha(vec4 material) {
    float a = material.a;
    if (Masked) {
        vec4 m = texture(g_texRoadOpacity, rMaskUV);
        a *= m.a * dot(m.rgb, vec3(1.0 / 3.0));
    }
    return a;
}
vec3 GroundLight() {
    if (TerrainLit) {
        vec2 screen = vec2(0.5, -0.5) * (rClip.xy / max(rClip.w, 1e-5)) + 0.5;
        return texture(TerrainLitTexture, clamp(screen, 0.0, 1.0)).rgb;
    }
    vec3 n = normalize(rNormal);
    vec3 light = g_cLightAmbient.rgb + g_cLightDiffuse.rgb * Lambert(n, g_vLightDir.xyz) + DynamicLights(rWorld, n);
    return clamp(light, 0.0, 1.0);
}
}

fragment RoadPS {
void main() {
    vec4 m = texture(g_texRoadMaterial, rMaterialUV);
    fragColor = vec4(m.rgb * GroundLight(), RoadAlpha(m));
}
}

// The minimap: the material unlit.
fragment RoadMapPS {
void main() {
    vec4 m = texture(g_texRoadMaterial, rMaterialUV);
    fragColor = vec4(m.rgb, RoadAlpha(m));
}
}

technique Main {
    pass {
        vertex = RoadVS; fragment = RoadPS;
        AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
        ZWriteEnable = false; ZFunc = LessEqual; CullMode = None;
    }
}
technique Map {
    pass {
        vertex = RoadMapVS; fragment = RoadMapPS;
        AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
        ZEnable = false; CullMode = None; FogEnable = false;
    }
}

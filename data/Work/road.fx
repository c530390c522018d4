// Road decals over the lit terrain: the road material, optionally cut by an
// opacity mask, lit by the sun like the ground under it and blended over it.
// Vertices: position, normal, one texture coordinate (u across, v along).
#include "common.fxh"
#include "shadow.fxh"

mat4 g_mSunCamViewProjection = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
mat4 g_mNT = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
texture g_ShadowTexture { AddressU = Clamp; AddressV = Clamp; };
texture TerrainLitTexture { AddressU = Clamp; AddressV = Clamp; MinFilter = Linear; MagFilter = Linear; };
texture g_texRoadMaterial { AddressU = Wrap; AddressV = Wrap; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; };
texture g_texRoadOpacity { AddressU = Clamp; AddressV = Clamp; MinFilter = Linear; MagFilter = Linear; };
float Scale_U = 1.0;
float Scale_V = 1.0;
bool Masked;
float gScaleFactor = 1.0;

varying vec2 rMaterialUV;
varying vec2 rMaskUV;
varying vec3 rLight;

vertex RoadVS {
void main() {
    vec3 n = dot(inNormal, inNormal) > 0.0 ? inNormal : vec3(0.0, 0.0, 1.0);
    // The road's length runs along v; the scales say how often the material repeats.
    rMaterialUV = vec2(inTexCoord0.x * Scale_V, inTexCoord0.y * Scale_U);
    rMaskUV = inTexCoord0.xy;
    rLight = g_cLightAmbient.rgb + g_cLightDiffuse.rgb * Lambert(n, g_vLightDir.xyz);
    gl_Position = g_mViewProjection * vec4(inPosition.xyz, 1.0);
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
}

fragment RoadPS {
void main() {
    vec4 m = texture(g_texRoadMaterial, rMaterialUV);
    fragColor = vec4(m.rgb * rLight, RoadAlpha(m));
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
        vertex = RoadVS; fragment = RoadMapPS;
        AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
        ZEnable = false; CullMode = None;
    }
}

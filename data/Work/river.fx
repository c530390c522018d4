// River decals: water running along the strip. Two layers of the wave
// texture scroll downstream at different speeds; the sun lights the surface
// and it is blended over the river bed. Vertices: position, normal, texture
// coordinate (u across, v along the river in metres of its length).
#include "common.fxh"

float g_fTime;
texture tex_waves { AddressU = Wrap; AddressV = Wrap; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; };
vec4 g_cRiverDeep = {0.10, 0.22, 0.26, 1.0};
vec4 g_cRiverShallow = {0.22, 0.38, 0.40, 1.0};

varying vec2 wUV;
varying vec3 wWorld;
varying vec3 wNormal;

vertex RiverVS {
void main() {
    wUV = inTexCoord0.xy;
    wWorld = inPosition.xyz;
    wNormal = dot(inNormal, inNormal) > 0.0 ? inNormal : vec3(0.0, 0.0, 1.0);
    gl_Position = g_mViewProjection * vec4(inPosition.xyz, 1.0);
}
}

fragment RiverPS {
void main() {
    float t = fract(g_fTime / 1024.0) * 1024.0;
    vec4 a = texture(tex_waves, wUV * vec2(1.0, 0.25) + vec2(0.0, t * 0.05));
    vec4 b = texture(tex_waves, wUV * vec2(0.7, 0.18) + vec2(0.3, t * 0.031));
    float ripple = (a.r + b.g) * 0.5;
    vec3 n = normalize(wNormal + vec3(ripple - 0.5, ripple - 0.5, 0.0) * 0.6);
    // Deeper in the middle of the strip, shallower at its banks.
    float middle = 1.0 - abs(wUV.x * 2.0 - 1.0);
    vec3 water = mix(g_cRiverShallow.rgb, g_cRiverDeep.rgb, clamp(middle * 1.5, 0.0, 1.0));
    vec3 lit = water * (g_cLightAmbient.rgb + g_cLightDiffuse.rgb * Lambert(n, g_vLightDir.xyz));
    vec3 v = normalize(campos.xyz - wWorld);
    vec3 h = normalize(v - normalize(g_vLightDir.xyz));
    lit += g_cLightDiffuse.rgb * pow(max(dot(n, h), 0.0), 48.0) * 0.4;
    fragColor = vec4(lit, 0.8);
}
}

technique River {
    pass {
        vertex = RiverVS; fragment = RiverPS;
        AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
        ZWriteEnable = false; ZFunc = LessEqual; CullMode = None;
    }
}

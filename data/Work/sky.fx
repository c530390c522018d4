// The sky dome and the clouds. The dome's vertices lie around its centre;
// the view-projection arrives in vertex shader constant registers c0..c3,
// which the engine writes directly after beginning the pass.
#include "common.fxh"

vec4 g_vCamPos;
vec4 g_cSkyLowColor = {0.7, 0.8, 0.9, 1.0};
vec4 g_cSkyHighColor = {0.3, 0.5, 0.9, 1.0};
float g_fTime;
texture g_tNormalTexture { AddressU = Wrap; AddressV = Wrap; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; };
float cld_dens = 1.0;
float cld_bias = 0.5;
float SunOcclusion = 1.0;
texture Flare { AddressU = Clamp; AddressV = Clamp; MinFilter = Linear; MagFilter = Linear; };

varying vec3 sDir;
varying vec2 sUV;

vertex SkyVS {
void main() {
    vec4 p = vec4(inPosition.xyz, 1.0);
    sDir = inPosition.xyz;
    sUV = inTexCoord0.xy;
    gl_Position = p.x * fx_Registers[0] + p.y * fx_Registers[1] + p.z * fx_Registers[2] + p.w * fx_Registers[3];
}
}

glsl {
vec3 SkyColor(vec3 d) {
    float up = clamp(d.z, 0.0, 1.0);
    vec3 c = mix(g_cSkyLowColor.rgb, g_cSkyHighColor.rgb, up);
    // A glow around the sun, dimmed when the sun is hidden.
    float s = max(dot(d, -normalize(g_vLightDir.xyz)), 0.0);
    return c + g_cLightDiffuse.rgb * pow(s, 64.0) * 0.5 * SunOcclusion;
}
}

fragment SkyPS {
void main() {
    fragColor = vec4(SkyColor(normalize(sDir)), 1.0);
}
}

fragment CloudsPS {
void main() {
    vec3 d = normalize(sDir);
    vec2 uv = sUV + vec2(g_fTime, g_fTime * 0.5);
    vec4 n = texture(g_tNormalTexture, uv);
    float cover = clamp((n.a - cld_bias) * cld_dens * 4.0, 0.0, 1.0) * smoothstep(0.0, 0.2, d.z);
    vec3 normal = normalize(n.rgb * 2.0 - 1.0);
    vec3 lit = g_cLightAmbient.rgb + g_cLightDiffuse.rgb * (0.5 + 0.5 * max(dot(normal, -normalize(g_vLightDir.xyz)), 0.0));
    fragColor = vec4(lit, cover);
}
}

fragment SunPS {
void main() {
    fragColor = texture(Flare, sUV) * g_cLightDiffuse;
}
}

technique Sun {
    pass {
        vertex = SkyVS; fragment = SunPS;
        ZWriteEnable = false; CullMode = None; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = One;
    }
}
technique Sky { pass { vertex = SkyVS; fragment = SkyPS; ZWriteEnable = false; CullMode = None; } }
technique Clouds {
    pass {
        vertex = SkyVS; fragment = CloudsPS;
        ZWriteEnable = false; CullMode = None; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
    }
}

// Static meshes, their material queues and thumbnails.
#include "common.fxh"
#include "lights.fxh"
#include "shadow.fxh"

vec4 pos;
vec4 rot;
mat4 World = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
mat4 mVP = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
vec4 lightdir = {0.0, 0.0, -1.0, 0.0};
texture TexDiffuse { AddressU = Wrap; AddressV = Wrap; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; };
float time;
vec4 win;
float size = 1.0;
vec4 ambience = {1, 1, 1, 1};
vec4 diffusion = {1, 1, 1, 1};
vec4 emission = {0, 0, 0, 0};
texture TexShadowMap { AddressU = Clamp; AddressV = Clamp; };
float fScaleFactorXY = 1.0;
float fScaleFactorZ = 1.0;

varying vec3 sWorld;
varying vec3 sNormal;
varying vec2 sUV;

vertex SimpleVS {
void main() {
    vec4 p = World * vec4(inPosition.xyz * vec3(fScaleFactorXY, fScaleFactorXY, fScaleFactorZ), 1.0);
    sWorld = p.xyz;
    sNormal = (World * vec4(inNormal, 0.0)).xyz;
    sUV = inTexCoord0.xy;
    gl_Position = mVP * p;
}
}

fragment SimplePS {
void main() {
    vec4 t = texture(TexDiffuse, sUV);
    vec3 n = dot(sNormal, sNormal) > 0.0 ? sNormal : vec3(0.0, 0.0, 1.0);
    vec3 light = ambient.rgb * ambience.rgb + sunlight.rgb * diffusion.rgb * Lambert(n, lightdir.xyz) +
                 DynamicLights(sWorld, n);
    fragColor = vec4(t.rgb * light + emission.rgb, t.a * diffusion.a);
}
}

fragment DepthPS {
void main() {
    fragColor = vec4(gl_FragCoord.z, gl_FragCoord.z, gl_FragCoord.z, 1.0);
}
}

technique Simple_A {
    pass { vertex = SimpleVS; fragment = SimplePS; AlphaTestEnable = true; AlphaFunc = Greater; AlphaRef = 128; }
}
technique Simple_SM { pass { vertex = SimpleVS; fragment = DepthPS; } }
technique Simple_T {
    pass {
        vertex = SimpleVS; fragment = SimplePS;
        AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; ZWriteEnable = false;
    }
}
technique Simple_ANS {
    pass { vertex = SimpleVS; fragment = SimplePS; AlphaTestEnable = true; AlphaFunc = Greater; AlphaRef = 128; }
}
technique Thumb { pass { vertex = SimpleVS; fragment = SimplePS; } }
technique Map { pass { vertex = SimpleVS; fragment = SimplePS; ZEnable = false; } }

// Static meshes, their material queues and thumbnails. Simple_A and
// Simple_T receive the shadow map (RECEIVE_SHADOWS); Simple_SM draws the
// casters into it (shadow.fxh places both). The Map technique places the
// model by ground position and level size for the minimap:
// fScaleFactorXY is half the side the picture shows.
#include "common.fxh"
#include "lights.fxh"
#include "shadow.fxh"

vec4 pos;
vec4 rot;
mat4 World = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
mat4 mVP = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
vec4 lightdir = {0.0, 0.0, -1.0, 0.0};
texture TexDiffuse { AddressU = Wrap; AddressV = Wrap; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; };
// Thumbnails: the window (left, top, width, height in pixels of the target),
// the clock in seconds and the model's size (its box diagonal); the effect
// sets "viewport" to the device's viewport with the window.
float time;
vec4 win = {0, 0, 1, 1};
float size = 1.0;
vec4 viewport = {0, 0, 1, 1};
vec4 ambience = {1, 1, 1, 1};
vec4 diffusion = {1, 1, 1, 1};
vec4 emission = {0, 0, 0, 0};
texture TexShadowMap { AddressU = Clamp; AddressV = Clamp; };
float fScaleFactorXY = 4096.0;
float fScaleFactorZ = 150.0;

varying vec3 sWorld;
varying vec3 sNormal;
varying vec2 sUV;
varying float sDepth;
// The point in the shadow map (affine in the point, so it interpolates).
varying vec3 sShadow;

vertex SimpleVS {
void main() {
    vec4 p = World * vec4(inPosition.xyz, 1.0);
    sWorld = p.xyz;
    sNormal = (World * vec4(inNormal, 0.0)).xyz;
    sUV = inTexCoord0.xy;
    sDepth = 0.0;
    sShadow = ShadowSpace(p.xyz);
    gl_Position = mVP * p;
}
}

// Casters into the shadow map: the sun's view, whatever mVP holds.
vertex ShadowVS {
void main() {
    vec4 p = World * vec4(inPosition.xyz, 1.0);
    sWorld = p.xyz;
    sNormal = (World * vec4(inNormal, 0.0)).xyz;
    sUV = inTexCoord0.xy;
    gl_Position = ShadowClip(p.xyz);
    sDepth = gl_Position.z;
}
}

// The minimap: x east, y north over the level, heights into depth.
vertex MapVS {
void main() {
    vec4 p = World * vec4(inPosition.xyz, 1.0);
    sWorld = p.xyz;
    sNormal = (World * vec4(inNormal, 0.0)).xyz;
    sUV = inTexCoord0.xy;
    sDepth = 0.0;
    float s = max(fScaleFactorXY, 1.0);
    gl_Position = vec4(p.xy / s - 1.0, clamp(0.5 - p.z / (fScaleFactorZ * 100.0), 0.0, 1.0), 1.0);
}
}

glsl {
vec4 SimpleColor(float sun) {
    vec4 t = texture(TexDiffuse, sUV);
    vec3 n = dot(sNormal, sNormal) > 0.0 ? sNormal : vec3(0.0, 0.0, 1.0);
    vec3 light = ambient.rgb * ambience.rgb + sunlight.rgb * diffusion.rgb * Lambert(n, lightdir.xyz) * sun +
                 DynamicLights(sWorld, n);
    return vec4(t.rgb * light + emission.rgb, t.a * diffusion.a);
}
}

fragment SimplePS {
void main() {
    fragColor = SimpleColor(1.0);
}
}

fragment SimpleShadowedPS {
void main() {
#ifdef RECEIVE_SHADOWS
    fragColor = SimpleColor(ShadowFactorAt(TexShadowMap, sShadow));
#else
    fragColor = SimpleColor(1.0);
#endif
}
}

fragment MapPS {
void main() {
    vec4 t = texture(TexDiffuse, sUV);
    vec3 n = dot(sNormal, sNormal) > 0.0 ? normalize(sNormal) : vec3(0.0, 0.0, 1.0);
    fragColor = vec4(t.rgb * diffusion.rgb * (0.6 + 0.4 * max(n.z, 0.0)), t.a * diffusion.a);
}
}

// The model alone in its window, whatever camera and world the scene left:
// turning about its up axis with the clock, seen from the front and a little
// above, scaled by its size to fit (objects stand on their origin, so the
// view aims a quarter of the size above it).
vertex ThumbVS {
void main() {
    float s = max(size, 1e-4);
    float a = time * 0.5;
    float ca = cos(a), sa = sin(a);
    vec3 p = inPosition.xyz;
    vec3 r = vec3(p.x * ca - p.y * sa, p.x * sa + p.y * ca, p.z - 0.25 * s);
    vec3 n = vec3(inNormal.x * ca - inNormal.y * sa, inNormal.x * sa + inNormal.y * ca, inNormal.z);
    // Looking along +y, 30 degrees down, with z up (as a left-handed look-at
    // sees the scene: right is -x).
    const float ce = 0.8660254, se = 0.5;
    vec3 v = vec3(-r.x, r.y * se + r.z * ce, r.y * ce - r.z * se);
    sNormal = vec3(-n.x, n.y * se + n.z * ce, n.y * ce - n.z * se);
    sWorld = v;
    sUV = inTexCoord0.xy;
    // Square in the window, then the window in the viewport.
    vec2 w = max(win.zw, vec2(1.0));
    vec2 fit = vec2(min(w.x, w.y)) / w;
    vec2 ndc = v.xy / (0.6 * s) * fit;
    vec2 px = win.xy + vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5) * w;
    vec2 vp = max(viewport.zw, vec2(1.0));
    vec2 clip = vec2((px.x - viewport.x) / vp.x * 2.0 - 1.0, 1.0 - (px.y - viewport.y) / vp.y * 2.0);
    gl_Position = vec4(clip, clamp(0.5 + v.z / (3.0 * s), 0.0, 1.0), 1.0);
}
}

// A fixed light from the viewer's upper left.
fragment ThumbPS {
void main() {
    vec4 t = texture(TexDiffuse, sUV);
    vec3 n = dot(sNormal, sNormal) > 0.0 ? normalize(sNormal) : vec3(0.0, 0.0, -1.0);
    float lit = 0.6 + 0.6 * max(dot(n, normalize(vec3(-0.4, 0.5, -1.0))), 0.0);
    fragColor = vec4(t.rgb * lit, t.a);
}
}

fragment DepthPS {
void main() {
    fragColor = vec4(sDepth, sDepth, sDepth, 1.0);
}
}

technique Simple_A {
    pass { vertex = SimpleVS; fragment = SimpleShadowedPS; AlphaTestEnable = true; AlphaFunc = Greater; AlphaRef = 128; }
}
technique Simple_SM { pass { vertex = ShadowVS; fragment = DepthPS; FogEnable = false; } }
technique Simple_T {
    pass {
        vertex = SimpleVS; fragment = SimpleShadowedPS;
        AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; ZWriteEnable = false;
    }
}
technique Simple_ANS {
    pass { vertex = SimpleVS; fragment = SimplePS; AlphaTestEnable = true; AlphaFunc = Greater; AlphaRef = 128; }
}
technique Thumb { pass { vertex = ThumbVS; fragment = ThumbPS; } }
// The queues through the camera with no state of its own: the materials'
// blend and alpha-test states decide (tools and tests).
technique Simple { pass { vertex = SimpleVS; fragment = SimplePS; } }
technique Map { pass { vertex = MapVS; fragment = MapPS; ZEnable = false; FogEnable = false; } }

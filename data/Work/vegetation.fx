// Grass. Every blade is a triangle whose three vertices share the blade's
// root (u, v in the cell), colour and lean; the corner offset in texture
// coordinate 3 spreads it into a triangle with its tip at corner 2. The
// cell's corners p00, p01, p10, p11 carry (x, y, ground height, weight):
// the root takes their bilinear blend, and the weight (density and distance
// fade) scales the blade, so blades with no weight vanish. Eight wind
// phases sway the tips. "texlb" is the terrain's light on the screen (the
// light pass's picture, at half strength): a blade reads it where it stands
// on the screen, so it is lit like the ground around it, dynamic lights
// included.
#include "common.fxh"

mat4 VPM = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
texture tex { AddressU = Clamp; AddressV = Clamp; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; };
texture texlb { AddressU = Clamp; AddressV = Clamp; MinFilter = Linear; MagFilter = Linear; };
vec4 wind[8];
vec4 p00;
vec4 p01;
vec4 p10;
vec4 p11;

varying vec2 gUV;
varying vec4 gColor;
varying vec4 gClip;

vertex GrassVS {
void main() {
    vec2 uv = inPosition.xy;
    vec4 c = mix(mix(p00, p10, uv.x), mix(p01, p11, uv.x), uv.y);
    float size = clamp(c.w, 0.0, 2.0) * 0.5;
    vec2 corner = inTexCoord3.xy;
    float tip = corner.y < 0.0 ? 1.0 : 0.0;
    // Corner 2 is the tip: lean and wind move it, the base stays rooted.
    int phase = int(floor(fract(uv.x * 7.31 + uv.y * 3.17) * 8.0)) & 7;
    vec3 lean = inTexCoord0.xyz + vec3(wind[phase].xy * 0.25, 0.0);
    vec3 side = normalize(vec3(lean.y, -lean.x, 0.0) + vec3(0.001, 0.0, 0.0));
    vec3 p = c.xyz + side * corner.x * 0.1 * size + (vec3(0.0, 0.0, 1.0) + lean * 0.5) * tip * size;
    gUV = inTexCoord1.xy;
    gColor = inColor0;
    gClip = VPM * vec4(p, 1.0);
    gl_Position = gClip;
}
}

fragment GrassPS {
void main() {
    vec4 t = texture(tex, gUV);
    if (t.a < 0.3) discard;
    vec2 screen = vec2(0.5, -0.5) * (gClip.xy / max(gClip.w, 1e-5)) + 0.5;
    vec3 light = 2.0 * texture(texlb, clamp(screen, 0.0, 1.0)).rgb;
    fragColor = vec4(t.rgb * gColor.rgb * light, t.a);
}
}

technique Grass { pass { vertex = GrassVS; fragment = GrassPS; CullMode = None; } }

// The sun's flare: a large quad about the sun, added to the picture as
// strongly as the sun was seen. Constant registers as in sun.fx, and:
//   vertex c8.x, pixel c8.x  the strength (0 hidden .. 1 fully seen);
//   pixel c4                 the colour.
// Vertices: the corner (+-1, +-1) and two texture coordinates that turn
// independently, read from the flare picture on device stage 0.
#include "common.fxh"

texture tFlare : stage(0);

varying vec2 fUV1;
varying vec2 fUV2;
varying float fStrength;

glsl {
const float kFlareDistance = 900.0;
const float kFlareSize = 260.0;
}

vertex FlareVS {
void main() {
    vec3 v = fx_Registers[6].xyz;
    vec3 d = vec3(v.xy, abs(v.z));
    d = dot(d, d) > 0.0 ? normalize(d) : vec3(0.0, 0.0, 1.0);
    vec3 up = abs(d.z) < 0.99 ? vec3(0.0, 0.0, 1.0) : vec3(0.0, 1.0, 0.0);
    vec3 right = normalize(cross(d, up));
    vec3 top = cross(right, d);
    vec2 c = inTexCoord0.xy;
    // A hidden sun shrinks its flare to nothing.
    float s = clamp(fx_Registers[8].x, 0.0, 1.0);
    vec3 p = fx_Registers[7].xyz + d * kFlareDistance + (right * c.x + top * c.y) * kFlareSize * s;
    fUV1 = inTexCoord1.xy;
    fUV2 = inTexCoord2.xy;
    fStrength = s;
    gl_Position = p.x * fx_Registers[0] + p.y * fx_Registers[1] + p.z * fx_Registers[2] + fx_Registers[3];
}
}

fragment FlarePS {
void main() {
    vec4 a = texture(tFlare, fUV1), b = texture(tFlare, fUV2);
    float s = clamp(fx_PixelRegisters[8].x, 0.0, 1.0);
    vec3 c = (a.rgb * a.a + b.rgb * b.a) * 0.5 * fx_PixelRegisters[4].rgb * s;
    fragColor = vec4(c, 1.0);
}
}

technique Flare {
    pass {
        vertex = FlareVS; fragment = FlarePS;
        ZEnable = false; ZWriteEnable = false; CullMode = None; FogEnable = false;
        AlphaBlendEnable = true; SrcBlend = One; DestBlend = One;
    }
}

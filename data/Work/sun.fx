// The sun by day, the moon by night: a quad facing the camera far along the
// body's direction. The sky drawing feeds it through constant registers:
//   vertex c0..c3  the camera's view-projection rows;
//   vertex c6      V: x, y toward the body; z the light's own z, whose sign
//                  the quad ignores (by day the sun stands where the light
//                  comes from, by night the moon above its mirror);
//   vertex c7      the eye;
//   pixel c4       the colour (rgb; alpha unused);
// and the body's picture on device stage 0. The vertices are the quad's
// corners, (+-1, +-1), as texture coordinate 0.
#include "common.fxh"

texture tBody : stage(0);

varying vec2 sUV;

glsl {
// How far away and how large (half side) the body is drawn.
const float kBodyDistance = 900.0;
const float kBodySize = 45.0;
}

vertex SunVS {
void main() {
    vec3 v = fx_Registers[6].xyz;
    vec3 d = vec3(v.xy, abs(v.z));
    d = dot(d, d) > 0.0 ? normalize(d) : vec3(0.0, 0.0, 1.0);
    vec3 up = abs(d.z) < 0.99 ? vec3(0.0, 0.0, 1.0) : vec3(0.0, 1.0, 0.0);
    vec3 right = normalize(cross(d, up));
    vec3 top = cross(right, d);
    vec2 c = inTexCoord0.xy;
    vec3 p = fx_Registers[7].xyz + d * kBodyDistance + (right * c.x + top * c.y) * kBodySize;
    sUV = vec2(0.5 + 0.5 * c.x, 0.5 - 0.5 * c.y);
    gl_Position = p.x * fx_Registers[0] + p.y * fx_Registers[1] + p.z * fx_Registers[2] + fx_Registers[3];
}
}

fragment SunPS {
void main() {
    vec4 t = texture(tBody, sUV);
    fragColor = vec4(t.rgb * fx_PixelRegisters[4].rgb, t.a);
}
}

technique Sun {
    pass {
        vertex = SunVS; fragment = SunPS;
        ZEnable = true; ZWriteEnable = false; ZFunc = LessEqual; CullMode = None; FogEnable = false;
        AlphaTestEnable = true; AlphaFunc = Greater; AlphaRef = 8;
        AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
    }
}

// Thrown and falling objects (bombs, shells). Each object's world matrix
// arrives in WM; TA draws alpha-tested, TM untextured, TSM textured.
#include "common.fxh"

vec4 amb = {0.3, 0.3, 0.3, 1.0};
vec4 sun = {1.0, 1.0, 1.0, 1.0};
vec4 ldir = {0.0, 0.0, -1.0, 0.0};
texture tex { AddressU = Wrap; AddressV = Wrap; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; };
vec4 col = {1, 1, 1, 1};
mat4 VP = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
mat4 WM = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

varying vec2 vUV;
varying vec3 vLight;

vertex TossedVS {
void main() {
    vUV = inTexCoord0.xy;
    vec3 n = (WM * vec4(dot(inNormal, inNormal) > 0.0 ? inNormal : vec3(0.0, 0.0, 1.0), 0.0)).xyz;
    vLight = amb.rgb + sun.rgb * Lambert(n, ldir.xyz);
    gl_Position = VP * (WM * vec4(inPosition.xyz, 1.0));
}
}

fragment TexturedPS {
void main() {
    vec4 t = texture(tex, vUV) * col;
    fragColor = vec4(t.rgb * vLight, t.a);
}
}

fragment PlainPS {
void main() {
    fragColor = vec4(col.rgb * vLight, col.a);
}
}

technique TA {
    pass { vertex = TossedVS; fragment = TexturedPS; AlphaTestEnable = true; AlphaFunc = Greater; AlphaRef = 128; }
}
technique TM { pass { vertex = TossedVS; fragment = PlainPS; } }
technique TSM { pass { vertex = TossedVS; fragment = TexturedPS; } }

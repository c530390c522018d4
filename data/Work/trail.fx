// Trails. A first version: it declares what the engine binds and draws plainly.
#include "common.fxh"

mat4 VP;
vec4 amb;
vec4 sun;
float a;
float w;
float TS;
texture tex;
float L;
vec4 P;
vec4 bc;

varying vec2 vUV;

vertex VS {
void main() {
    vUV = inTexCoord0.xy;
    gl_Position = VP * vec4(inPosition.xyz, 1.0);
}
}

fragment PS {
void main() {
    fragColor = texture(tex, vUV);
}
}

technique Trail { pass { vertex = VS; fragment = PS; } }

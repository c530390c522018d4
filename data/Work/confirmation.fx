// Order confirmation marks. A first version: it declares what the engine binds and draws plainly.
#include "common.fxh"

mat4 VP;
vec4 col;
vec4 pos;
vec4 aim;
float rs;
texture tex;
float tos;
float rad;
float sc;
float T;
float R;
float size;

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

technique Confirmation { pass { vertex = VS; fragment = PS; } }
technique Visio { pass { vertex = VS; fragment = PS; } }
technique Arrow { pass { vertex = VS; fragment = PS; } }
technique Pointer { pass { vertex = VS; fragment = PS; } }

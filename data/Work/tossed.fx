// Thrown and falling objects. A first version: it declares what the engine binds and draws plainly.
#include "common.fxh"

vec4 amb;
vec4 sun;
vec4 ldir;
texture tex;
vec4 col;
mat4 VP;
mat4 WM;

varying vec2 vUV;

vertex VS {
void main() {
    vUV = inTexCoord0.xy;
    gl_Position = VP * (WM * vec4(inPosition.xyz, 1.0));
}
}

fragment PS {
void main() {
    fragColor = texture(tex, vUV) * col;
}
}

technique TA { pass { vertex = VS; fragment = PS; } }
technique TM { pass { vertex = VS; fragment = PS; } }
technique TSM { pass { vertex = VS; fragment = PS; } }

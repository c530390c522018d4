// Skin meshes. A first version: it declares what the engine binds and draws plainly.
#include "common.fxh"

mat4 VPM;
texture tex;
texture tex_spec;
mat4 BM[40];
vec4 lightdir;

#ifdef SPECULAR
float specularOn = 1.0;
#else
float specularOn = 0.0;
#endif

varying vec2 vUV;

vertex VS {
void main() {
    vUV = inTexCoord0.xy;
    gl_Position = VPM * vec4(inPosition.xyz, 1.0);
}
}

fragment PS {
void main() {
    fragColor = texture(tex, vUV);
}
}

technique P { pass { vertex = VS; fragment = PS; } }
technique SM { pass { vertex = VS; fragment = PS; } }

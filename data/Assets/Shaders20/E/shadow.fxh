// Shadow-map values; SM_SIZE is the side of the world's shadow map.
#ifndef SHADOW_FXH
#define SHADOW_FXH

texture g_SelfShadowTexture { AddressU = Clamp; AddressV = Clamp; MinFilter = Linear; MagFilter = Linear; };

glsl {
const float smTexel = 1.0 / SM_SIZE;
}

#endif

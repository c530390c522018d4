// Flat coloured decals and editor overlays in one colour. Pass 0 marks the
// selected decal on top of everything, pass 1 draws highlighted geometry
// over the ground, pass 2 draws lines on top. Vertices need only a position.
#include "common.fxh"

vec4 g_Color = {1, 1, 1, 1};

vertex DecalVS {
void main() {
    gl_Position = g_mViewProjection * vec4(inPosition.xyz, 1.0);
}
}

fragment DecalPS {
void main() {
    fragColor = g_Color;
}
}

technique Decal {
    pass Marks {
        vertex = DecalVS; fragment = DecalPS;
        ZEnable = false; CullMode = None;
        AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
    }
    pass Highlight {
        vertex = DecalVS; fragment = DecalPS;
        ZWriteEnable = false; ZFunc = LessEqual; CullMode = None;
        AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
    }
    pass Lines {
        vertex = DecalVS; fragment = DecalPS;
        ZEnable = false; CullMode = None; AlphaBlendEnable = false;
    }
}

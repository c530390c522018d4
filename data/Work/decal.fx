// Flat coloured decals and editor overlays in one colour. Pass 0 marks the
// selected decal on top of everything, in its vertices' colours times the
// colour; pass 1 lays the colour thinly over highlighted geometry, so the
// marks under it still show; pass 2 draws lines on top in the colour.
// Vertices of passes 1 and 2 need only a position.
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

fragment DecalHighlightPS {
void main() {
    fragColor = vec4(g_Color.rgb, g_Color.a * 0.3);
}
}

varying vec4 mColor;

vertex DecalMarksVS {
void main() {
    mColor = inColor0;
    gl_Position = g_mViewProjection * vec4(inPosition.xyz, 1.0);
}
}

fragment DecalMarksPS {
void main() {
    fragColor = g_Color * mColor;
}
}

technique Decal {
    pass Marks {
        vertex = DecalMarksVS; fragment = DecalMarksPS;
        ZEnable = false; CullMode = None;
        AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
    }
    pass Highlight {
        vertex = DecalVS; fragment = DecalHighlightPS;
        ZWriteEnable = false; ZFunc = LessEqual; CullMode = None;
        AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
    }
    pass Lines {
        vertex = DecalVS; fragment = DecalPS;
        ZEnable = false; CullMode = None; AlphaBlendEnable = false;
    }
}

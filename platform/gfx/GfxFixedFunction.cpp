// Generated GLSL for drawing without shaders: transforms, vertex colour, two
// texture stages, fog, alpha test, one clip plane and directional light 0.

#include <cstring>

#include "platform/gfx/GfxInternal.h"

bool GfxFFKey::operator==(const GfxFFKey& o) const { return std::memcmp(this, &o, sizeof(*this)) == 0; }

size_t GfxFFKeyHash::operator()(const GfxFFKey& k) const {
    const auto* p = reinterpret_cast<const uint8_t*>(&k);
    size_t h = 1469598103934665603ull;
    for (size_t i = 0; i < sizeof(k); ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

namespace {

std::string Arg(uint32_t arg, int stage, bool alpha) {
    std::string v;
    switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: v = "vDiffuse"; break;
    case D3DTA_CURRENT: v = "cur"; break;
    case D3DTA_TEXTURE: v = "t" + std::to_string(stage); break;
    case D3DTA_TFACTOR: v = "uTFactor"; break;
    case D3DTA_SPECULAR: v = "vSpecular"; break;
    default: v = "vec4(1.0)"; break;
    }
    if ((arg & D3DTA_ALPHAREPLICATE) && !alpha)
        v = v + ".aaaa";
    if (arg & D3DTA_COMPLEMENT)
        v = "(vec4(1.0) - " + v + ")";
    return v + (alpha ? ".a" : ".rgb");
}

// One stage operation on the colour (rgb) or alpha part; empty for DISABLE.
std::string Op(uint32_t op, const std::string& a1, const std::string& a2, int stage) {
    const std::string tex = "t" + std::to_string(stage);
    switch (op) {
    case D3DTOP_SELECTARG1: return a1;
    case D3DTOP_SELECTARG2: return a2;
    case D3DTOP_MODULATE: return a1 + " * " + a2;
    case D3DTOP_MODULATE2X: return "clamp(2.0 * " + a1 + " * " + a2 + ", 0.0, 1.0)";
    case D3DTOP_MODULATE4X: return "clamp(4.0 * " + a1 + " * " + a2 + ", 0.0, 1.0)";
    case D3DTOP_ADD: return "clamp(" + a1 + " + " + a2 + ", 0.0, 1.0)";
    case D3DTOP_ADDSIGNED: return "clamp(" + a1 + " + " + a2 + " - 0.5, 0.0, 1.0)";
    case D3DTOP_SUBTRACT: return "clamp(" + a1 + " - " + a2 + ", 0.0, 1.0)";
    case D3DTOP_BLENDDIFFUSEALPHA: return "mix(" + a2 + ", " + a1 + ", vDiffuse.a)";
    case D3DTOP_BLENDTEXTUREALPHA: return "mix(" + a2 + ", " + a1 + ", " + tex + ".a)";
    case D3DTOP_BLENDFACTORALPHA: return "mix(" + a2 + ", " + a1 + ", uTFactor.a)";
    case D3DTOP_BLENDCURRENTALPHA: return "mix(" + a2 + ", " + a1 + ", cur.a)";
    default: return a1;  // operations the engine never uses fall back to argument 1
    }
}

const char* Compare(uint32_t func) {
    switch (func) {
    case D3DCMP_NEVER: return "false";
    case D3DCMP_LESS: return "a < uAlphaRef";
    case D3DCMP_EQUAL: return "a == uAlphaRef";
    case D3DCMP_LESSEQUAL: return "a <= uAlphaRef";
    case D3DCMP_GREATER: return "a > uAlphaRef";
    case D3DCMP_NOTEQUAL: return "a != uAlphaRef";
    case D3DCMP_GREATEREQUAL: return "a >= uAlphaRef";
    default: return "true";
    }
}

}  // namespace

void GfxBuildFixedFunction(const GfxFFKey& k, std::string& vs, std::string& fs) {
    // Matrices arrive as the engine stores them (row vectors, translation in
    // the fourth row) and are uploaded untransposed: GLSL then holds the
    // transpose, so "M * v" is the engine's "v * M".
    vs = "#version 330 core\n";
    vs += "layout(location = 0) in vec4 aPos;\n";
    if (k.lighting) vs += "layout(location = 3) in vec3 aNormal;\n";
    if (k.diffuse) vs += "layout(location = 5) in vec4 aDiffuse;\n";
    if (k.specular) vs += "layout(location = 6) in vec4 aSpecular;\n";
    for (int i = 0; i < 8; ++i)
        if (k.texSets & (1u << i))
            vs += "layout(location = " + std::to_string(8 + i) + ") in vec4 aTex" + std::to_string(i) + ";\n";
    vs += "uniform mat4 uWorldView;\nuniform mat4 uProj;\nuniform vec4 uViewport;\nuniform vec4 uClip;\n"
          "uniform vec2 uPixel;\n";
    if (k.lighting)
        vs += "uniform vec3 uLightDir;\nuniform vec4 uLightDiffuse;\nuniform vec4 uLightAmbient;\n"
              "uniform vec4 uMatDiffuse;\nuniform vec4 uMatAmbient;\n";
    vs += "out vec4 vDiffuse;\nout vec4 vSpecular;\nout vec2 vTex0;\nout vec2 vTex1;\nout float vFogDist;\n";
    vs += "void main() {\n";
    if (k.rhw) {
        // Screen positions: pixel centres sit on whole numbers, hence the half pixel.
        vs += "  float w = aPos.w != 0.0 ? 1.0 / aPos.w : 1.0;\n"
              "  vec2 ndc = (aPos.xy + 0.5 - uViewport.xy) / uViewport.zw * 2.0 - 1.0;\n";
        vs += k.remapDepth ? "  float z = aPos.z * 2.0 - 1.0;\n" : "  float z = aPos.z;\n";
        vs += "  gl_Position = vec4(ndc * w, z * w, w);\n  vFogDist = 0.0;\n";
        if (k.clipPlane) vs += "  gl_ClipDistance[0] = 1.0;\n";
    } else {
        vs += "  vec4 p = uWorldView * vec4(aPos.xyz, 1.0);\n";
        vs += k.rangeFog ? "  vFogDist = length(p.xyz);\n" : "  vFogDist = abs(p.z);\n";
        vs += "  vec4 c = uProj * p;\n";
        // Targets store their top row first: flip y, and move by half a pixel
        // so pixel centres match whole-number screen positions.
        vs += "  c.y = -c.y;\n  c.xy += uPixel * c.w;\n";
        if (k.remapDepth) vs += "  c.z = c.z * 2.0 - c.w;\n";
        vs += "  gl_Position = c;\n";
        if (k.clipPlane) vs += "  gl_ClipDistance[0] = dot(uClip, vec4(aPos.xyz, 1.0));\n";
    }
    if (k.lighting) {
        // Ambient of the material times light and scene ambient, plus the
        // diffuse part by the angle to the light; alpha from the diffuse material.
        vs += k.diffuseFromVertex ? "  vec4 md = aDiffuse;\n" : "  vec4 md = uMatDiffuse;\n";
        vs += "  vec3 n = normalize(mat3(uWorldView) * aNormal);\n"
              "  float lit = max(dot(n, normalize(uLightDir)), 0.0);\n"
              "  vDiffuse = vec4(clamp(uMatAmbient.rgb * uLightAmbient.rgb + md.rgb * uLightDiffuse.rgb * lit,"
              " 0.0, 1.0), md.a);\n";
    } else {
        vs += k.diffuse ? "  vDiffuse = aDiffuse;\n" : "  vDiffuse = vec4(1.0);\n";
    }
    vs += k.specular ? "  vSpecular = aSpecular;\n" : "  vSpecular = vec4(0.0);\n";
    for (int s = 0; s < 2; ++s) {
        const int set = k.texIndex[s] & 7;
        const std::string out = "vTex" + std::to_string(s);
        if (k.texSets & (1u << set))
            vs += "  " + out + " = aTex" + std::to_string(set) + ".xy;\n";
        else
            vs += "  " + out + " = vec2(0.0);\n";
    }
    vs += "}\n";

    fs = "#version 330 core\n";
    fs += "in vec4 vDiffuse;\nin vec4 vSpecular;\nin vec2 vTex0;\nin vec2 vTex1;\nin float vFogDist;\n";
    fs += "uniform sampler2D uTex0;\nuniform sampler2D uTex1;\nuniform vec4 uTFactor;\n"
          "uniform vec4 uFogColor;\nuniform vec3 uFog;\nuniform float uAlphaRef;\n";
    fs += "out vec4 oColor;\nvoid main() {\n  vec4 cur = vDiffuse;\n";
    for (int s = 0; s < 2; ++s) {
        if (k.colorOp[s] == D3DTOP_DISABLE || k.colorOp[s] == 0)
            break;
        const std::string st = std::to_string(s);
        fs += "  vec4 t" + st + " = texture(uTex" + st + ", vTex" + st + ");\n";
        fs += "  cur.rgb = " +
              Op(k.colorOp[s], Arg(k.colorArg1[s], s, false), Arg(k.colorArg2[s], s, false), s) + ";\n";
        if (k.alphaOp[s] != D3DTOP_DISABLE && k.alphaOp[s] != 0)
            fs += "  cur.a = " +
                  Op(k.alphaOp[s], Arg(k.alphaArg1[s], s, true), Arg(k.alphaArg2[s], s, true), s) + ";\n";
    }
    if (k.alphaFunc) {
        // Compared in 0..255 steps, as the reference value is given.
        fs += "  float a = floor(clamp(cur.a, 0.0, 1.0) * 255.0 + 0.5);\n";
        fs += std::string("  if (!(") + Compare(k.alphaFunc) + ")) discard;\n";
    }
    if (k.fogMode) {
        // uFog: start, end, density. The factor is 1 for no fog.
        if (k.fogMode == D3DFOG_EXP)
            fs += "  float f = exp(-vFogDist * uFog.z);\n";
        else if (k.fogMode == D3DFOG_EXP2)
            fs += "  float f = exp(-(vFogDist * uFog.z) * (vFogDist * uFog.z));\n";
        else
            fs += "  float f = uFog.y != uFog.x ? (uFog.y - vFogDist) / (uFog.y - uFog.x) : 1.0;\n";
        fs += "  cur.rgb = mix(uFogColor.rgb, cur.rgb, clamp(f, 0.0, 1.0));\n";
    }
    fs += "  oColor = cur;\n}\n";
}

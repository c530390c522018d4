#include "Engine/terrain/TerrainFiles.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "Engine/core/ByteOrder.h"
#include "Engine/core/FolderTable.h"
#include "Engine/core/Logger.h"
#include "Engine/core/PathResolver.h"
#include "Engine/scene/LevelDescription.h"
#include "platform/gfx/Image.h"

namespace {
constexpr int kWorldFolder = 21;
constexpr int kTerrainFolder = 5;
}  // namespace

bool TerrainFilePath(const LevelDescription& desc, const char16_t* name, String& out) {
    // The level path on its own too: inside the joined path an absolute
    // path or a drive letter no longer shows.
    if (!desc.levelPath.IsEmpty() && !CheckAssetPath(desc.levelPath.str()))
        return false;
    const CFolderTable& folders = CFolderTable::Instance();
    const WString path = folders.GetFolder(kWorldFolder) + desc.levelPath.str() + folders.GetFolder(kTerrainFolder) +
                         WString(name);
    if (!CheckAssetPath(path))
        return false;
    out = String(path);
    return true;
}

MaskTileLayout MaskTileLayout::Make(int32_t n, int32_t p, int32_t tileSize) {
    MaskTileLayout l;
    l.n = n;
    l.p = p;
    l.tileSize = tileSize;
    l.k = tileSize / p - 1;
    l.span = l.k * p;
    l.margin = p / 2;
    const int32_t patches = p > 0 ? n / p : 0;
    l.perSide = l.k > 0 ? patches / l.k + (patches % l.k ? 1 : 0) : 0;
    l.count = l.perSide * l.perSide;
    return l;
}

bool MaskTileLayout::Rects(int32_t row, int32_t column, MaskRect& tile, MaskRect& image) const {
    const int32_t ox = OriginX(column), oy = OriginY(row);
    image.x0 = std::max(0, ox);
    image.y0 = std::max(0, oy);
    image.x1 = std::min(n, ox + tileSize);
    image.y1 = std::min(n, oy + tileSize);
    tile = {image.x0 - ox, image.y0 - oy, image.x1 - ox, image.y1 - oy};
    return image.x1 > image.x0 && image.y1 > image.y0;
}

void ResampleMask(const uint8_t* src, int32_t sw, int32_t sh, uint8_t* dst, int32_t dw, int32_t dh) {
    // Texel centres map onto texel centres; the edges clamp.
    const float sx = float(sw) / float(dw), sy = float(sh) / float(dh);
    for (int32_t y = 0; y < dh; ++y) {
        const float fy = std::clamp((float(y) + 0.5f) * sy - 0.5f, 0.0f, float(sh - 1));
        const int32_t y0 = int32_t(fy), y1 = std::min(y0 + 1, sh - 1);
        const float ty = fy - float(y0);
        for (int32_t x = 0; x < dw; ++x) {
            const float fx = std::clamp((float(x) + 0.5f) * sx - 0.5f, 0.0f, float(sw - 1));
            const int32_t x0 = int32_t(fx), x1 = std::min(x0 + 1, sw - 1);
            const float tx = fx - float(x0);
            const uint8_t* a = src + (size_t(y0) * size_t(sw) + size_t(x0)) * 4;
            const uint8_t* b = src + (size_t(y0) * size_t(sw) + size_t(x1)) * 4;
            const uint8_t* c = src + (size_t(y1) * size_t(sw) + size_t(x0)) * 4;
            const uint8_t* d = src + (size_t(y1) * size_t(sw) + size_t(x1)) * 4;
            uint8_t* out = dst + (size_t(y) * size_t(dw) + size_t(x)) * 4;
            for (int ch = 0; ch < 4; ++ch) {
                const float top = float(a[ch]) + (float(b[ch]) - float(a[ch])) * tx;
                const float bottom = float(c[ch]) + (float(d[ch]) - float(c[ch])) * tx;
                out[ch] = uint8_t(std::clamp(top + (bottom - top) * ty + 0.5f, 0.0f, 255.0f));
            }
        }
    }
}

bool DecodeMaskImage(const void* data, size_t bytes, int32_t n, MaskImage& out, std::string* error) {
    out = MaskImage();
    if (n < 1) {
        if (error)
            *error = "no mask size";
        return false;
    }
    GfxImage image;
    std::vector<uint8_t> bgra;
    if (!GfxDecodeImage(data, bytes, image, error))
        return false;
    const bool plain = (image.format == D3DFMT_A8R8G8B8 || image.format == D3DFMT_X8R8G8B8) && !image.levels.empty() &&
                       image.levels[0].data.size() == size_t(image.Width()) * image.Height() * 4;
    if (plain)
        bgra = std::move(image.levels[0].data);  // already B, G, R, A rows: no copy
    if (image.Width() < 1 || image.Height() < 1 || image.Depth() > 1 || (!plain && !GfxImageLevelToBgra(image, 0, bgra))) {
        if (error)
            *error = "not a flat picture";
        return false;
    }
    out.size = n;
    if (int32_t(image.Width()) == n && int32_t(image.Height()) == n) {
        out.bgra = std::move(bgra);
    } else {
        out.bgra.resize(size_t(n) * size_t(n) * 4);
        ResampleMask(bgra.data(), int32_t(image.Width()), int32_t(image.Height()), out.bgra.data(), n, n);
    }
    return true;
}

bool CheckMaskImage(const void* data, size_t bytes, int32_t n, std::string* error) {
    const auto* p = static_cast<const uint8_t*>(data);
    if (n >= 1 && p && bytes >= 2 && p[0] == 'B' && p[1] == 'M') {
        // Every BMP that passes its checks decodes to a flat B, G, R, A
        // picture, so the pixels need not be unpacked to know.
        GfxBmpInfo info;
        return GfxCheckBmp(p, bytes, info, error) == GfxImageStatus::kOk;
    }
    MaskImage image;
    return DecodeMaskImage(data, bytes, n, image, error);
}

namespace {

// Headers and palettes of any mask picture fit well inside this.
constexpr uint32_t kMaskHead = 4096;

// A BMP judged from the first bytes of the file: false when it needs more
// (or is no BMP, or the file could not be read).
bool CheckMaskHead(AFile& file, GfxBmpInfo& info, bool& ok, std::string* error) {
    uint8_t head[kMaskHead];
    const uint32_t size = file.GetSize();
    const uint32_t want = std::min(size, kMaskHead);
    bool complete = false;
    file.Rewind();
    if (file.Read(head, want) != want || want < 2 || head[0] != 'B' || head[1] != 'M')
        return false;
    ok = GfxCheckBmpHead(head, want, size, info, complete, error) == GfxImageStatus::kOk;
    return complete;
}

}  // namespace

bool CheckMaskFile(AFile& file, int32_t n, MemFile& whole, bool& wholeRead, std::string* error) {
    wholeRead = false;
    GfxBmpInfo info;
    bool ok = false;
    if (n >= 1 && CheckMaskHead(file, info, ok, error))
        return ok;
    if (!ReadIntoMemory(file, whole)) {
        if (error)
            *error = "cannot be read whole";
        return false;
    }
    wholeRead = true;
    return CheckMaskImage(whole.GetData(), size_t(whole.GetSize()), n, error);
}

bool OpenMaskRows(AFile& file, int32_t n, GfxBmpInfo& info) {
    bool ok = false;
    if (n < 1 || !CheckMaskHead(file, info, ok, nullptr) || !ok || !info.pitch || int64_t(info.width) != n ||
        int64_t(info.height) != n || info.topOffset > uint64_t(INT32_MAX)) {
        info = GfxBmpInfo();
        return false;
    }
    return true;
}

bool ReadMaskBands(AFile& file, const GfxBmpInfo& info, int32_t n,
                   const std::function<void(const uint8_t* first, ptrdiff_t pitch, int32_t y0, int32_t y1)>& band) {
    if (n < 1 || !info.pitch)
        return false;
    // Small enough to stay in the processor's cache between the read and
    // the copies out of it.
    constexpr size_t kBandBytes = size_t(256) << 10;
    const bool topDown = info.pitch > 0;
    const size_t stride = size_t(topDown ? info.pitch : -info.pitch);
    const uint64_t start = topDown ? info.topOffset : info.topOffset - uint64_t(n - 1) * stride;
    if (start > uint64_t(INT32_MAX) || file.Seek(int32_t(start), kSeekSet) != start)
        return false;
    const int32_t rows = int32_t(std::max<size_t>(1, kBandBytes / stride));
    std::vector<uint8_t> buffer(size_t(rows) * stride);
    for (int32_t f0 = 0; f0 < n; f0 += rows) {
        const int32_t f1 = std::min(n, f0 + rows);
        const uint32_t want = uint32_t(size_t(f1 - f0) * stride);
        if (file.Read(buffer.data(), want) != want)
            return false;
        if (topDown)
            band(buffer.data(), ptrdiff_t(stride), f0, f1);
        else  // the file's rows f0 .. f1 - 1 are the picture's n - f1 .. n - f0 - 1, last first
            band(buffer.data() + size_t(f1 - 1 - f0) * stride, -ptrdiff_t(stride), n - f1, n - f0);
    }
    return true;
}

bool ReadMaskRows(const void* data, size_t bytes, int32_t n, MaskImage& storage, MaskRows& rows, std::string* error) {
    storage = MaskImage();
    rows = MaskRows();
    const auto* p = static_cast<const uint8_t*>(data);
    GfxBmpInfo info;
    if (n >= 1 && p && bytes >= 2 && p[0] == 'B' && p[1] == 'M' &&
        GfxCheckBmp(p, bytes, info) == GfxImageStatus::kOk && info.top && int64_t(info.width) == n &&
        int64_t(info.height) == n) {
        rows = MaskRows{info.top, info.pitch, n};
        return true;
    }
    if (!DecodeMaskImage(data, bytes, n, storage, error))
        return false;
    rows = MaskRows::Of(storage);
    return true;
}

void CopyMaskRect(uint8_t* dst, int32_t dstPitch, const MaskRect& dstRect, const uint8_t* src, int32_t srcPitch,
                  const MaskRect& srcRect) {
    if (dstRect.Width() != srcRect.Width() || dstRect.Height() != srcRect.Height() || dstRect.Width() <= 0)
        return;
    const size_t rowBytes = size_t(dstRect.Width()) * 4;
    for (int32_t r = 0; r < dstRect.Height(); ++r)
        std::memcpy(dst + size_t(dstRect.y0 + r) * size_t(dstPitch) + size_t(dstRect.x0) * 4,
                    src + size_t(srcRect.y0 + r) * size_t(srcPitch) + size_t(srcRect.x0) * 4, rowBytes);
}

void FillMaskRect(uint8_t* dst, int32_t pitch, const MaskRect& rect, uint32_t value) {
    if (rect.x1 <= rect.x0 || rect.y1 <= rect.y0)
        return;
    // The first row texel by texel, the others copied from it.
    const uint8_t* first = dst + size_t(rect.y0) * size_t(pitch) + size_t(rect.x0) * 4;
    for (int32_t x = rect.x0; x < rect.x1; ++x)
        StoreLE32(dst + size_t(rect.y0) * size_t(pitch) + size_t(x) * 4, value);
    const size_t rowBytes = size_t(rect.x1 - rect.x0) * 4;
    for (int32_t y = rect.y0 + 1; y < rect.y1; ++y)
        std::memcpy(dst + size_t(y) * size_t(pitch) + size_t(rect.x0) * 4, first, rowBytes);
}

void BuildGrassMap(const MaskImage* image, int32_t n, std::vector<uint8_t>& map) {
    if (!image) {
        BuildGrassMap(static_cast<const MaskRows*>(nullptr), n, map);
        return;
    }
    const MaskRows rows = MaskRows::Of(*image);
    BuildGrassMap(&rows, n, map);
}

void BuildGrassMap(const MaskRows* rows, int32_t n, std::vector<uint8_t>& map) {
    const size_t side = size_t(n) + 1;
    map.assign(side * side, 255);
    if (!rows || rows->size != n)
        return;
    BuildGrassRows(rows->top, rows->pitch, 0, n, n, map);
    std::fill(map.end() - std::ptrdiff_t(side), map.end(), uint8_t(0));
}

namespace {

// The factors of GrassFromTexel, computed the same way once (IEEE
// arithmetic, so the compiler's values are the processor's).
constexpr std::array<double, 256> kKeep = [] {
    std::array<double, 256> keep{};
    for (int b = 0; b < 256; ++b)
        keep[size_t(b)] = 1.0 - b / 255.0;
    return keep;
}();

uint8_t GrassOf(const uint8_t* t) { return uint8_t(kKeep[t[0]] * kKeep[t[1]] * kKeep[t[2]] * kKeep[t[3]] * 255.0); }

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Eight texels at a time where the processor has AVX2, in whole numbers: with
// P = (255 - B)(255 - G)(255 - R)(255 - A), the table's byte is P / 255³
// rounded down for every texel but the ones whose P is a multiple of 255³
// other than 0 (the double products may land just below it), which take
// the table's arithmetic. Checked against the table for all 2³² texels. A
// group that repeats the texel before it copies that one's byte (painted
// masks hold long runs of one texel). The count done.
__attribute__((target("avx2"))) int32_t GrassRowAvx2(const uint8_t* t, uint8_t* out, int32_t n, uint32_t& lastTexel,
                                                     uint8_t& lastGrass) {
    uint32_t last = lastTexel;  // in registers: out may alias anything
    uint8_t grass = lastGrass;
    const __m256i low = _mm256_set1_epi32(0xFF), ones = _mm256_set1_epi32(-1), sign = _mm256_set1_epi32(INT32_MIN);
    const __m256d d = _mm256_set1_pd(16581375.0), inverse = _mm256_set1_pd(1.0 / 16581375.0);
    const __m256d half = _mm256_set1_pd(2147483648.0), zero = _mm256_setzero_pd();
    // Four of the P, shifted down by 2³¹: their quotients, and which are
    // multiples.
    auto quotients = [&](__m128i shifted, int& multiple) __attribute__((target("avx2"))) {
        const __m256d p = _mm256_add_pd(_mm256_cvtepi32_pd(shifted), half);
        const __m256d q = _mm256_floor_pd(_mm256_mul_pd(p, inverse));
        const __m256d rest = _mm256_sub_pd(p, _mm256_mul_pd(q, d));
        multiple = _mm256_movemask_pd(
            _mm256_or_pd(_mm256_and_pd(_mm256_cmp_pd(rest, zero, _CMP_LE_OQ), _mm256_cmp_pd(p, zero, _CMP_GT_OQ)),
                         _mm256_cmp_pd(rest, d, _CMP_GE_OQ)));
        return _mm256_cvttpd_epi32(q);
    };
    int32_t x = 0;
    for (; x + 8 <= n; x += 8, t += 32) {
        const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t));
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(raw, _mm256_set1_epi32(int32_t(last)))) == -1) {
            const uint64_t eight = grass * 0x0101010101010101ull;
            std::memcpy(out + x, &eight, 8);
            continue;
        }
        const __m256i v = _mm256_xor_si256(raw, ones);  // 255 - each byte
        const __m256i bg =
            _mm256_mullo_epi32(_mm256_and_si256(v, low), _mm256_and_si256(_mm256_srli_epi32(v, 8), low));
        const __m256i ra = _mm256_mullo_epi32(_mm256_and_si256(_mm256_srli_epi32(v, 16), low), _mm256_srli_epi32(v, 24));
        // P needs all 32 bits: converted as signed, then shifted back up.
        const __m256i p = _mm256_xor_si256(_mm256_mullo_epi32(bg, ra), sign);
        int first = 0, second = 0;
        const __m128i q0 = quotients(_mm256_castsi256_si128(p), first);
        const __m128i q1 = quotients(_mm256_extracti128_si256(p, 1), second);
        const __m128i words = _mm_packs_epi32(q0, q1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(words, words));
        for (int multiple = first | second << 4, k = 0; multiple && k < 8; ++k)
            if (multiple >> k & 1)
                out[x + k] = GrassOf(t + 4 * k);
        std::memcpy(&last, t + 28, 4);
        grass = out[x + 7];
    }
    lastTexel = last;
    lastGrass = grass;
    return x;
}
#endif

void GrassRow(const uint8_t* t, uint8_t* out, int32_t n, uint32_t& last, uint8_t& grass) {
    int32_t x = 0;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        x = GrassRowAvx2(t, out, n, last, grass);
        t += size_t(x) * 4;
    }
#endif
    for (; x < n; ++x, t += 4) {
        uint32_t texel;
        std::memcpy(&texel, t, 4);
        if (texel != last) {
            last = texel;
            grass = GrassOf(t);
        }
        out[x] = grass;
    }
}

}  // namespace

void BuildGrassRows(const uint8_t* first, ptrdiff_t pitch, int32_t y0, int32_t count, int32_t n,
                    std::vector<uint8_t>& map) {
    const size_t side = size_t(n) + 1;
    if (y0 < 0 || count <= 0 || y0 + count > n || map.size() != side * side)
        return;
    uint32_t last = 0;
    uint8_t grass = GrassOf(reinterpret_cast<const uint8_t*>(&last));
    for (int32_t r = 0; r < count; ++r) {
        uint8_t* out = &map[size_t(y0 + r) * side];
        GrassRow(first + ptrdiff_t(r) * pitch, out, n, last, grass);
        out[n] = 0;
    }
}

size_t ReadHeightSamples(AFile& file, int16_t* samples, size_t count) {
    // Read in pieces: AFile counts in 32-bit sizes.
    constexpr size_t kPiece = size_t(1) << 24;
    auto* bytes = reinterpret_cast<uint8_t*>(samples);
    size_t done = 0;
    const size_t total = count * 2;
    while (done < total) {
        const uint32_t want = uint32_t(std::min(kPiece, total - done));
        const uint32_t got = file.Read(bytes + done, want);
        done += got;
        if (got < want)
            break;
    }
    const size_t read = done / 2;
    if (done % 2)
        bytes[done - 1] = 0;  // half a sample is no sample
    if constexpr (std::endian::native == std::endian::big) {
        for (size_t k = 0; k < read; ++k)
            samples[k] = int16_t(LoadLE16(bytes + 2 * k));
    }
    return read;
}

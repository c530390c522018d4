// PNG and JPEG files through the libraries made and fuzzed for them, libpng
// and libjpeg-turbo. Both decode to B, G, R, A; a refusal always carries a
// reason, and a JPEG that ends before its last scan is refused rather than
// filled with grey.

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include "platform/gfx/Image.h"

namespace {

GfxImageStatus Bad(std::string* error, const std::string& why) {
    if (error)
        *error = why;
    return GfxImageStatus::kBad;
}

// A progressive file may hold any number of scans, each a pass over the whole
// image; real files have a few dozen.
constexpr int kMaxJpegScans = 500;

struct JpegErrors {
    jpeg_error_mgr base;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool truncated;
};

[[noreturn]] void JpegFail(j_common_ptr info) {
    auto* e = reinterpret_cast<JpegErrors*>(info->err);
    info->err->format_message(info, e->message);
    std::longjmp(e->jump, 1);
}

// Warnings are not printed; the one that says the data ended early marks the
// file as cut short.
void JpegMessage(j_common_ptr info, int level) {
    auto* e = reinterpret_cast<JpegErrors*>(info->err);
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF)
        e->truncated = true;
}

void JpegProgress(j_common_ptr info) {
    if (info->is_decompressor && reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxJpegScans) {
        auto* e = reinterpret_cast<JpegErrors*>(info->err);
        std::snprintf(e->message, sizeof e->message, "JPEG has more than %d scans", kMaxJpegScans);
        std::longjmp(e->jump, 1);
    }
}

// Rows of the decoder's output (grey, RGB or CMYK as stored by Adobe, that is
// inverted) into B, G, R, A.
void JpegRowToBgra(const uint8_t* src, uint32_t width, J_COLOR_SPACE space, uint8_t* dst) {
    for (uint32_t x = 0; x < width; ++x, dst += 4) {
        if (space == JCS_GRAYSCALE) {
            dst[0] = dst[1] = dst[2] = src[x];
        } else if (space == JCS_CMYK) {
            const uint8_t* p = src + size_t(x) * 4;
            dst[2] = uint8_t(p[0] * p[3] / 255);
            dst[1] = uint8_t(p[1] * p[3] / 255);
            dst[0] = uint8_t(p[2] * p[3] / 255);
        } else {
            const uint8_t* p = src + size_t(x) * 3;
            dst[0] = p[2], dst[1] = p[1], dst[2] = p[0];
        }
        dst[3] = 255;
    }
}

}  // namespace

namespace {

// What one decoding needs across the library's jump back on an error: kept in
// memory the caller owns, so nothing here is left half-made by the jump.
struct JpegJob {
    jpeg_decompress_struct info;
    JpegErrors errors;
    jpeg_progress_mgr progress;
    std::vector<uint8_t> pixels, row;
    J_COLOR_SPACE stored = JCS_UNKNOWN;
    uint32_t width = 0, height = 0;
    bool outOfRange = false;
};

// False with errors.message set, or with outOfRange, when the file is refused.
bool RunJpeg(JpegJob& job, const uint8_t* data, size_t size) {
    jpeg_decompress_struct& info = job.info;
    info.err = jpeg_std_error(&job.errors.base);
    job.errors.base.error_exit = JpegFail;
    job.errors.base.emit_message = JpegMessage;
    job.errors.message[0] = '\0';
    job.errors.truncated = false;
    if (setjmp(job.errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    job.progress = jpeg_progress_mgr{};
    job.progress.progress_monitor = JpegProgress;
    info.progress = &job.progress;
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    if (info.image_width == 0 || info.image_height == 0 || info.image_width > kGfxImageMaxSide ||
        info.image_height > kGfxImageMaxSide) {
        job.outOfRange = true;
        jpeg_destroy_decompress(&info);
        return false;
    }
    job.stored = info.jpeg_color_space;
    info.out_color_space = job.stored == JCS_GRAYSCALE                           ? JCS_GRAYSCALE
                           : (job.stored == JCS_CMYK || job.stored == JCS_YCCK) ? JCS_CMYK
                                                                                : JCS_RGB;
    jpeg_start_decompress(&info);
    job.width = info.output_width;
    job.height = info.output_height;
    job.pixels.resize(size_t(info.output_width) * info.output_height * 4);
    job.row.resize(size_t(info.output_width) * info.output_components);
    while (info.output_scanline < info.output_height) {
        uint8_t* rows[1] = {job.row.data()};
        uint8_t* dst = job.pixels.data() + size_t(info.output_scanline) * info.output_width * 4;
        if (jpeg_read_scanlines(&info, rows, 1) != 1)
            break;
        JpegRowToBgra(job.row.data(), info.output_width, info.out_color_space, dst);
    }
    const bool complete = info.output_scanline == info.output_height && !job.errors.truncated;
    if (complete)
        jpeg_finish_decompress(&info);
    else
        std::snprintf(job.errors.message, sizeof job.errors.message, "data truncated");
    jpeg_destroy_decompress(&info);
    return complete && !job.errors.truncated;
}

}  // namespace

GfxImageStatus GfxDecodeJpeg(const uint8_t* data, size_t size, GfxImage& out, std::string* error) {
    out = GfxImage();
    if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return Bad(error, "not a JPEG file");
    if (size > 0xFFFFFFFFu)
        return Bad(error, "JPEG file too large");
    auto job = std::make_unique<JpegJob>();
    if (!RunJpeg(*job, data, size)) {
        if (job->outOfRange)
            return Bad(error, "JPEG size out of range");
        return Bad(error, std::string("JPEG: ") + (job->errors.message[0] ? job->errors.message : "damaged data"));
    }
    GfxImageLevel l;
    l.width = job->width;
    l.height = job->height;
    l.pitch = l.width * 4;
    l.slicePitch = l.pitch * l.height;
    l.data = std::move(job->pixels);
    out.fileFormat = D3DXIFF_JPG;
    out.format = D3DFMT_X8R8G8B8;
    out.fileFormatCode = job->stored == JCS_GRAYSCALE ? D3DFMT_L8 : D3DFMT_X8R8G8B8;
    out.levels.push_back(std::move(l));
    return GfxImageStatus::kOk;
}

namespace {

// As for JPEG: what a PNG decoding keeps across the library's jump back.
struct PngJob {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const uint8_t* data = nullptr;
    size_t size = 0, at = 0;
    std::vector<uint8_t> pixels;
    std::vector<png_bytep> rows;
    char message[128] = {};
    uint32_t width = 0, height = 0;
    bool hasAlpha = false, grey = false;
};

void PngRead(png_structp png, png_bytep out, size_t count) {
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    if (count > job->size - job->at)
        png_error(png, "data truncated");
    std::memcpy(out, job->data + job->at, count);
    job->at += count;
}

[[noreturn]] void PngFail(png_structp png, png_const_charp message) {
    auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
    std::snprintf(job->message, sizeof job->message, "%s", message && message[0] ? message : "damaged data");
    png_longjmp(png, 1);
}

void PngWarn(png_structp, png_const_charp) {}

// What a read may allocate at once. The library takes a chunk's whole
// length before reading it, so a text chunk that claims 2 GB in a file of a
// hundred bytes would otherwise be allocated and cleared; refused, the chunk
// is skipped with a warning and the read fails as the file is too short.
// The pixels go elsewhere; a row of the widest picture is 64 KB.
constexpr png_alloc_size_t kPngAllocMax = 16u << 20;

png_voidp PngAlloc(png_structp, png_alloc_size_t size) { return size <= kPngAllocMax ? std::malloc(size) : nullptr; }

void PngFree(png_structp, png_voidp p) { std::free(p); }

// A reader for a job, with its errors, allocations and picture size bounded.
png_structp CreatePngRead(PngJob& job) {
    png_structp png =
        png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &job, PngFail, PngWarn, nullptr, PngAlloc, PngFree);
    if (png)
        png_set_user_limits(png, kGfxImageMaxSide, kGfxImageMaxSide);
    return png;
}

// Any PNG into B, G, R, A bytes: palettes and grey expanded, 16-bit samples
// scaled to 8 bits, no gamma applied. False with job.message set.
bool RunPng(PngJob& job) {
    job.png = CreatePngRead(job);
    if (job.png)
        job.info = png_create_info_struct(job.png);
    if (!job.png || !job.info) {
        png_destroy_read_struct(&job.png, &job.info, nullptr);
        std::snprintf(job.message, sizeof job.message, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(job.png))) {
        png_destroy_read_struct(&job.png, &job.info, nullptr);
        return false;
    }
    png_set_read_fn(job.png, &job, PngRead);
    png_read_info(job.png, job.info);
    job.width = png_get_image_width(job.png, job.info);
    job.height = png_get_image_height(job.png, job.info);
    const int colourType = png_get_color_type(job.png, job.info);
    job.hasAlpha = (colourType & PNG_COLOR_MASK_ALPHA) || png_get_valid(job.png, job.info, PNG_INFO_tRNS);
    job.grey = (colourType & PNG_COLOR_MASK_COLOR) == 0;
    png_set_expand(job.png);
    png_set_scale_16(job.png);
    if (job.grey)
        png_set_gray_to_rgb(job.png);
    png_set_bgr(job.png);
    if (!job.hasAlpha)
        png_set_filler(job.png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(job.png);
    png_read_update_info(job.png, job.info);
    if (png_get_rowbytes(job.png, job.info) != size_t(job.width) * 4)
        png_error(job.png, "unexpected row layout");
    job.pixels.resize(size_t(job.width) * job.height * 4);
    job.rows.resize(job.height);
    for (uint32_t y = 0; y < job.height; ++y)
        job.rows[y] = job.pixels.data() + size_t(y) * job.width * 4;
    png_read_image(job.png, job.rows.data());
    png_read_end(job.png, nullptr);
    png_destroy_read_struct(&job.png, &job.info, nullptr);
    return true;
}

}  // namespace

GfxImageStatus GfxDecodePng(const uint8_t* data, size_t size, GfxImage& out, std::string* error) {
    out = GfxImage();
    if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0)
        return Bad(error, "not a PNG file");
    auto job = std::make_unique<PngJob>();
    job->data = data;
    job->size = size;
    if (!RunPng(*job))
        return Bad(error, std::string("PNG: ") + (job->message[0] ? job->message : "damaged data"));
    GfxImageLevel l;
    l.width = job->width;
    l.height = job->height;
    l.pitch = l.width * 4;
    l.slicePitch = l.pitch * l.height;
    l.data = std::move(job->pixels);
    out.fileFormat = D3DXIFF_PNG;
    out.format = job->hasAlpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    out.fileFormatCode = job->grey ? (job->hasAlpha ? D3DFMT_A8L8 : D3DFMT_L8) : out.format;
    out.levels.push_back(std::move(l));
    return GfxImageStatus::kOk;
}

namespace {

// What one encoding keeps across the library's jump back: made before it.
struct PngWriteJob {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<uint8_t>* out = nullptr;
    std::vector<png_text> chunks;
    std::vector<uint8_t> row;
};

void PngWrite(png_structp png, png_bytep data, size_t count) {
    auto* job = static_cast<PngWriteJob*>(png_get_io_ptr(png));
    job->out->insert(job->out->end(), data, data + count);
}

void PngFlush(png_structp) {}

[[noreturn]] void PngWriteFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

bool RunPngWrite(PngWriteJob& job, const uint8_t* bgra, uint32_t width, uint32_t height, bool withAlpha,
                 int32_t zlibLevel) {
    job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job, PngWriteFail, PngWarn);
    if (job.png)
        job.info = png_create_info_struct(job.png);
    if (!job.png || !job.info) {
        png_destroy_write_struct(&job.png, &job.info);
        return false;
    }
    if (setjmp(png_jmpbuf(job.png))) {
        png_destroy_write_struct(&job.png, &job.info);
        return false;
    }
    png_set_write_fn(job.png, &job, PngWrite, PngFlush);
    png_set_compression_level(job.png, zlibLevel);
    png_set_IHDR(job.png, job.info, width, height, 8, withAlpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!job.chunks.empty())
        png_set_text(job.png, job.info, job.chunks.data(), int(job.chunks.size()));
    png_write_info(job.png, job.info);
    const uint32_t channels = withAlpha ? 4 : 3;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* src = bgra + size_t(y) * width * 4;
        uint8_t* dst = job.row.data();
        for (uint32_t x = 0; x < width; ++x, src += 4, dst += channels) {
            dst[0] = src[2], dst[1] = src[1], dst[2] = src[0];
            if (withAlpha)
                dst[3] = src[3];
        }
        png_write_row(job.png, job.row.data());
    }
    png_write_end(job.png, nullptr);
    png_destroy_write_struct(&job.png, &job.info);
    return true;
}

}  // namespace

bool GfxEncodePng(const uint8_t* bgra, uint32_t width, uint32_t height, bool withAlpha, int32_t zlibLevel,
                  const std::vector<GfxPngText>& texts, std::vector<uint8_t>& out) {
    out.clear();
    if (!bgra || width == 0 || height == 0 || width > kGfxImageMaxSide || height > kGfxImageMaxSide ||
        zlibLevel < 0 || zlibLevel > 9)
        return false;
    for (const GfxPngText& t : texts)
        if (t.keyword.empty() || t.keyword.size() > 79)
            return false;
    out.reserve(size_t(width) * height);
    PngWriteJob job;
    job.out = &out;
    job.row.resize(size_t(width) * (withAlpha ? 4 : 3));
    for (const GfxPngText& t : texts) {
        png_text chunk{};
        chunk.compression = PNG_TEXT_COMPRESSION_NONE;
        chunk.key = const_cast<char*>(t.keyword.c_str());
        chunk.text = const_cast<char*>(t.text.c_str());
        chunk.text_length = t.text.size();
        job.chunks.push_back(chunk);
    }
    if (!RunPngWrite(job, bgra, width, height, withAlpha, zlibLevel)) {
        out.clear();
        return false;
    }
    return true;
}

bool GfxReadPngText(const uint8_t* data, size_t size, const std::string& keyword, std::string& text) {
    text.clear();
    if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0)
        return false;
    auto job = std::make_unique<PngJob>();
    job->data = data;
    job->size = size;
    PngJob& j = *job;
    j.png = CreatePngRead(j);
    if (j.png)
        j.info = png_create_info_struct(j.png);
    if (!j.png || !j.info) {
        png_destroy_read_struct(&j.png, &j.info, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(j.png))) {
        png_destroy_read_struct(&j.png, &j.info, nullptr);
        return false;
    }
    png_set_read_fn(j.png, &j, PngRead);
    // Reads the chunks up to the first pixel chunk, texts among them.
    png_read_info(j.png, j.info);
    png_textp chunks = nullptr;
    int count = 0;
    bool found = false;
    if (png_get_text(j.png, j.info, &chunks, &count) > 0)
        for (int i = 0; i < count && !found; ++i)
            if (chunks[i].key && keyword == chunks[i].key) {
                text.assign(chunks[i].text ? chunks[i].text : "", chunks[i].text ? chunks[i].text_length : 0);
                found = true;
            }
    png_destroy_read_struct(&j.png, &j.info, nullptr);
    return found;
}

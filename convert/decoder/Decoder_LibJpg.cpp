/*
 * Decodes one JPEG at a time into packed BGR rows, shrinking it when the caller asks for a smaller
 * width. The class methods go through DecodeJpegToBgr, which screens the arguments, and then
 * through the Impl function, which drives libjpeg. A library error jumps back into Impl and
 * becomes a false return. No library state outlives a call, so frames are independent of each
 * other.
 */
#include "Decoder_LibJpg.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

#include "ColorSpace.h"

namespace zunconvert {

namespace {

// pub must stay the first member: the library only knows a pointer to it, and OnJpegError casts
// that pointer back to the whole structure.
struct JpegErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

// The library requires error_exit not to return, and its default handler ends the process.
void OnJpegError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    longjmp(err->jump, 1);
}

void OnJpegMessage(j_common_ptr, int) {}
void OnJpegOutput(j_common_ptr) {}

// Everything the decode needs lives in plain C structures, so a longjmp out of
// the library skips no destructor.
bool DecodeJpegToBgrImpl(const unsigned char* data, unsigned long len, unsigned char* out, int* width,
                         int* height, int* size) {
    jpeg_decompress_struct cinfo;
    JpegErrorManager jerr;
    cinfo.err = jpeg_std_error(&jerr.pub);
    jerr.pub.error_exit = OnJpegError;
    jerr.pub.emit_message = OnJpegMessage;
    jerr.pub.output_message = OnJpegOutput;

    // Computed in 64 bits as the byte budget for out; 1920x1080 gives 6220800.
    const int64_t expectedBytes = 3 * static_cast<int64_t>(*width > 0 ? *width : 0) *
                                  static_cast<int64_t>(*height > 0 ? *height : 0);
    const int requestedWidth = *width;

    // Has to be set before the first library call that can fail, since OnJpegError jumps here.
    if (setjmp(jerr.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, len);
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }

    // These settings must follow jpeg_read_header, which fills in defaults, and precede
    // jpeg_start_decompress, which fixes them. They trade some quality for speed.
    cinfo.out_color_space = JCS_EXT_BGR;
    cinfo.do_fancy_upsampling = FALSE;
    cinfo.do_block_smoothing = FALSE;
    cinfo.dct_method = JDCT_IFAST;
    cinfo.dither_mode = JDITHER_NONE;
    if (requestedWidth > 0) {
        const JDIMENSION imageWidth = cinfo.image_width;
        const JDIMENSION wanted = static_cast<JDIMENSION>(requestedWidth);
        // Never enlarges. libjpeg-turbo rounds the ratio up to a multiple of 1/8, so asking for
        // 500 of 1280 gives 4/8 and a 640-wide picture.
        cinfo.scale_num = wanted < imageWidth ? wanted : imageWidth;
        cinfo.scale_denom = imageWidth;
    }

    if (!jpeg_start_decompress(&cinfo)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }

    const size_t rowBytes = static_cast<size_t>(cinfo.output_width) * static_cast<size_t>(cinfo.output_components);
    const uint64_t total = static_cast<uint64_t>(rowBytes) * cinfo.output_height;
    // Checked before a row is written, because the rounded-up scale or a different aspect ratio
    // can exceed the budget. The total must also fit the int returned in size.
    if (cinfo.output_components != 3 || total > static_cast<uint64_t>(expectedBytes) || total > INT32_MAX) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }

    // jpeg_read_scanlines advances output_scanline, which ends the loop; rows lie top down without
    // padding.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out + static_cast<size_t>(cinfo.output_scanline) * rowBytes;
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) {
            jpeg_destroy_decompress(&cinfo);
            return false;
        }
    }

    *width = static_cast<int>(cinfo.output_width);
    *height = static_cast<int>(cinfo.output_height);
    *size = static_cast<int>(total);
    // Destroying the object also releases a finished decompression, so no separate finish call is
    // needed.
    jpeg_destroy_decompress(&cinfo);
    return true;
}

}  // namespace

bool DecodeJpegToBgr(const char* data, int len, char* out, int* width, int* height, int* size) {
    if (!data || len <= 0 || !out || !width || !height || !size) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    // A JPEG starts with the SOI marker FF D8; other data is refused before any library setup.
    if (len < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8) return false;
    int w = *width;
    int h = *height;
    int s = 0;
    if (!DecodeJpegToBgrImpl(bytes, static_cast<unsigned long>(len), reinterpret_cast<unsigned char*>(out), &w,
                             &h, &s)) {
        return false;
    }
    *width = w;
    *height = h;
    *size = s;
    return true;
}

bool CDecoder_LibJpg::Init(int mediaType, int width, int height) {
    SetFormat(mediaType, width, height);
    return mediaType == kMediaMjpeg;
}

void CDecoder_LibJpg::Uninit() {}

bool CDecoder_LibJpg::GetDefaultColorSpace(int mediaType, int* colorSpace) {
    const bool ok = mediaType == kMediaMjpeg;
    if (colorSpace) *colorSpace = ok ? kColorSpaceRgb24 : 0;
    return ok;
}

// On success the decoded size replaces the stored one and sets the next frame's budget: 1280x720
// decoded at a stored 640x480 leaves 640x360.
bool CDecoder_LibJpg::Decode(const char* data, int len, char* out, int* outLen) {
    int w = m_nWidth;
    int h = m_nHeight;
    int size = 0;
    if (!DecodeJpegToBgr(data, len, out, &w, &h, &size)) return false;
    m_nWidth = w;
    m_nHeight = h;
    if (outLen) *outLen = size;
    return true;
}

// Works on copies of the size, so the stored format stays as it is; colorSpace is set even when
// decoding fails, outLen only on success.
bool CDecoder_LibJpg::DecodeWithSize(const char* data, int width, int height, int len, int* colorSpace,
                                     char* out, int* outLen) {
    if (colorSpace) *colorSpace = kColorSpaceRgb24;
    int w = width;
    int h = height;
    int size = 0;
    if (!DecodeJpegToBgr(data, len, out, &w, &h, &size)) return false;
    if (outLen) *outLen = size;
    return true;
}

}  // namespace zunconvert

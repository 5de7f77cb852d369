#include "PhotoWriter.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>

namespace photo {

namespace {

int Clamp(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

void OnJpegError(j_common_ptr cinfo)
{
    JpegError* err = reinterpret_cast<JpegError*>(cinfo->err);
    longjmp(err->jump, 1);
}

void SilentJpegMessage(j_common_ptr) {}

// Encodes into a malloc'ed buffer; the caller frees *out. False on a library error.
bool EncodeInto(const unsigned char* rgb, int width, int height, unsigned char** out,
                unsigned long* outSize)
{
    jpeg_compress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = OnJpegError;
    err.mgr.output_message = SilentJpegMessage;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, outSize);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 75, TRUE);
    cinfo.comp_info[0].h_samp_factor = 2;
    cinfo.comp_info[0].v_samp_factor = 2;
    cinfo.comp_info[1].h_samp_factor = 1;
    cinfo.comp_info[1].v_samp_factor = 1;
    cinfo.comp_info[2].h_samp_factor = 1;
    cinfo.comp_info[2].v_samp_factor = 1;
    jpeg_start_compress(&cinfo, TRUE);
    const size_t stride = static_cast<size_t>(width) * 3;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb + cinfo.next_scanline * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

std::string DirOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// Writes the bytes into a new hidden temporary file in dir; returns its name or empty.
std::string WriteTemp(const std::string& dir, const unsigned char* data, size_t length)
{
    std::string name = dir + "/.photo-XXXXXX";
    std::vector<char> tmpl(name.begin(), name.end());
    tmpl.push_back('\0');
    const int fd = mkstemp(tmpl.data());
    if (fd < 0)
        return std::string();
    name.assign(tmpl.data());
    size_t done = 0;
    bool ok = true;
    while (done < length) {
        const ssize_t n = write(fd, data + done, length - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // A photo is for others to read, like any file the user saves.
    if (ok && fchmod(fd, 0644) != 0)
        ok = false;
    if (close(fd) != 0)
        ok = false;
    if (!ok) {
        unlink(name.c_str());
        return std::string();
    }
    return name;
}

} // namespace

std::vector<unsigned char> I420ToRgb(const unsigned char* i420, int width, int height)
{
    std::vector<unsigned char> rgb;
    if (!i420 || width <= 0 || height <= 0)
        return rgb;
    const size_t w = static_cast<size_t>(width);
    const size_t h = static_cast<size_t>(height);
    rgb.resize(w * h * 3);
    const unsigned char* yPlane = i420;
    const unsigned char* uPlane = i420 + w * h;
    const unsigned char* vPlane = uPlane + (w * h) / 4;
    for (size_t y = 0; y < h; ++y) {
        unsigned char* out = rgb.data() + y * 3 * w;
        for (size_t x = 0; x < w; ++x) {
            const size_t chroma = (y / 2) * (w / 2) + x / 2;
            const int c = yPlane[y * w + x] - 16;
            const int d = uPlane[chroma] - 128;
            const int e = vPlane[chroma] - 128;
            out[3 * x] = static_cast<unsigned char>(Clamp((298 * c + 409 * e + 128) >> 8));
            out[3 * x + 1] =
                static_cast<unsigned char>(Clamp((298 * c - 100 * d - 208 * e + 128) >> 8));
            out[3 * x + 2] = static_cast<unsigned char>(Clamp((298 * c + 516 * d + 128) >> 8));
        }
    }
    return rgb;
}

std::vector<unsigned char> EncodeJpeg(const unsigned char* rgb, int width, int height)
{
    std::vector<unsigned char> jpeg;
    if (!rgb || width <= 0 || height <= 0 || width > 65500 || height > 65500)
        return jpeg;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const bool ok = EncodeInto(rgb, width, height, &out, &size);
    if (ok && out && size > 0)
        jpeg.assign(out, out + size);
    free(out);
    return jpeg;
}

bool WriteReplacing(const std::string& path, const unsigned char* data, size_t length)
{
    if (path.empty())
        return false;
    const std::string tmp = WriteTemp(DirOf(path), data, length);
    if (tmp.empty())
        return false;
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

std::string WriteUnique(const std::string& stem, const std::string& suffix,
                        const unsigned char* data, size_t length)
{
    const std::string tmp = WriteTemp(DirOf(stem), data, length);
    if (tmp.empty())
        return std::string();
    std::string written;
    for (int n = 0; n < 10000; ++n) {
        const std::string name = n == 0 ? stem + suffix : stem + "_" + std::to_string(n) + suffix;
        // link() fails when the name exists, so a taken name is never replaced.
        if (link(tmp.c_str(), name.c_str()) == 0) {
            written = name;
            break;
        }
        if (errno != EEXIST)
            break;
    }
    unlink(tmp.c_str());
    return written;
}

} // namespace photo

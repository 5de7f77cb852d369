/*
 * Turns frames into photo files in three independent steps: I420 to RGB, RGB to a JPEG held in
 * memory, and bytes to disk. The disk step writes and flushes a hidden temporary file first. It
 * then either renames that file over the target or tries numbered names until a free one is found.
 * Failure comes back as an empty vector, an empty string or false. The placing and flushing calls
 * go through one shared table, g_placeCalls.
 */
#include "PhotoWriter.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>

namespace photo {

namespace {

// The colour sums overshoot a byte at both ends: c = 239 with e = 127 gives 481 for red, which
// must become 255 and not wrap.
int Clamp(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// mgr must stay the first member: libjpeg hands back only a pointer to it, and OnJpegError casts
// that pointer to the whole struct to reach jump.
struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

// libjpeg's default handler ends the process, and a replacement must not return to the library, so
// this one jumps back into EncodeInto.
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
    // setjmp returns 0 on the first pass; a later library error arrives here again with 1.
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
    // Full luma with chroma halved both ways is 4:2:0. The factors are set after
    // jpeg_set_defaults, which would overwrite them.
    cinfo.comp_info[0].h_samp_factor = 2;
    cinfo.comp_info[0].v_samp_factor = 2;
    cinfo.comp_info[1].h_samp_factor = 1;
    cinfo.comp_info[1].v_samp_factor = 1;
    cinfo.comp_info[2].h_samp_factor = 1;
    cinfo.comp_info[2].v_samp_factor = 1;
    jpeg_start_compress(&cinfo, TRUE);
    const size_t stride = static_cast<size_t>(width) * 3;
    // The library advances next_scanline itself with each row written, so the loop needs no
    // counter of its own.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb + cinfo.next_scanline * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// "/a/b.jpg" gives "/a", "b.jpg" gives "." and "/b.jpg" gives "/", so the result is never empty.
std::string DirOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string RandomSuffix()
{
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 generator(std::random_device{}());
    // The array holds 62 characters and a terminator, so sizeof is 63 and the highest index,
    // inclusive, is 61.
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof(kChars)) - 2);
    std::string out;
    for (int i = 0; i < 10; ++i)
        out.push_back(kChars[pick(generator)]);
    return out;
}

// write may take fewer bytes than offered, so the loop goes on from where it stopped. A signal's
// interruption is retried; other errors end it.
bool WriteAll(int fd, const unsigned char* data, size_t length)
{
    size_t done = 0;
    while (done < length) {
        const ssize_t n = write(fd, data + done, length - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

int RenameNoReplace(const char* from, const char* to)
{
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

PlaceCalls g_placeCalls = {&link, &RenameNoReplace, &fsync};

// Writes the bytes, flushed to the disk, into a new hidden file in dir, made like any file
// the user saves (0666 less the umask); returns its name or empty. A crash leaves at most
// this hidden file, never a part of a photo under the photo's own name.
std::string WriteTemp(const std::string& dir, const unsigned char* data, size_t length)
{
    std::string name;
    int fd = -1;
    // Only a name that already exists is worth another suffix; any other error would repeat, so it
    // ends the search at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        name = dir + "/.photo-" + RandomSuffix();
        fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return std::string();
    }
    if (fd < 0)
        return std::string();
    bool ok = WriteAll(fd, data, length);
    // Some file systems (network folders among them) cannot sync; their data is still written.
    if (ok && g_placeCalls.sync(fd) != 0 && errno != EINVAL && errno != ENOTSUP)
        ok = false;
    // Some file systems report a failed write only at close, so its result counts as well.
    if (close(fd) != 0)
        ok = false;
    if (!ok) {
        unlink(name.c_str());
        return std::string();
    }
    return name;
}

// How tmp is placed under a name without replacing a file there.
enum class Placing { kLink, kRenameNoReplace, kReserveThenRename };

// 1: placed (tmp is gone or still to be unlinked), 0: the name is taken, -1: failed.
int PlaceUnder(const std::string& tmp, const std::string& name, Placing* how)
{
    // *how is kept by the caller between names, so a method the file system lacks is tried once
    // and not again for each name.
    if (*how == Placing::kLink) {
        if (g_placeCalls.link(tmp.c_str(), name.c_str()) == 0)
            return 1;
        if (errno == EEXIST)
            return 0;
        // FAT, exFAT and many network folders have no hard links.
        *how = Placing::kRenameNoReplace;
    }
    if (*how == Placing::kRenameNoReplace) {
        if (g_placeCalls.renameNoReplace(tmp.c_str(), name.c_str()) == 0)
            return 1;
        if (errno == EEXIST)
            return 0;
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
            return -1;
        *how = Placing::kReserveThenRename;
    }
    // Neither: claim the name with an empty file, then put the photo in its place.
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno == EEXIST ? 0 : -1;
    close(fd);
    // The rename replaces the empty file just claimed. If it fails, the claim is removed so that
    // no empty photo stays behind.
    if (rename(tmp.c_str(), name.c_str()) != 0) {
        unlink(name.c_str());
        return -1;
    }
    return 1;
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
    // For 4 x 2 pixels Y takes bytes 0 to 7, U starts at 8 and V at 10, 12 bytes in all.
    const unsigned char* vPlane = uPlane + (w * h) / 4;
    for (size_t y = 0; y < h; ++y) {
        unsigned char* out = rgb.data() + y * 3 * w;
        for (size_t x = 0; x < w; ++x) {
            const size_t chroma = (y / 2) * (w / 2) + x / 2;
            // Video levels are stretched to the full range with factors scaled by 256. Neutral
            // luma 235 gives (298 * 219 + 128) >> 8 = 255, and 16 gives 0.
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
    // 65500 is the largest side libjpeg accepts.
    if (!rgb || width <= 0 || height <= 0 || width > 65500 || height > 65500)
        return jpeg;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const bool ok = EncodeInto(rgb, width, height, &out, &size);
    if (ok && out && size > 0)
        jpeg.assign(out, out + size);
    // The library allocated the buffer with malloc, so it is not released with delete; a null
    // pointer is fine here.
    free(out);
    return jpeg;
}

// The temporary file shares the target's folder because rename cannot cross file systems.
std::string WriteBeside(const std::string& path, const unsigned char* data, size_t length)
{
    return path.empty() ? std::string() : WriteTemp(DirOf(path), data, length);
}

bool PlaceReplacing(const std::string& tmp, const std::string& path)
{
    if (tmp.empty())
        return false;
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

void DiscardTemp(const std::string& tmp)
{
    if (!tmp.empty())
        unlink(tmp.c_str());
}

bool WriteReplacing(const std::string& path, const unsigned char* data, size_t length)
{
    return PlaceReplacing(WriteBeside(path, data, length), path);
}

std::string WriteUnique(const std::string& stem, const std::string& suffix,
                        const unsigned char* data, size_t length)
{
    const std::string tmp = WriteTemp(DirOf(stem), data, length);
    if (tmp.empty())
        return std::string();
    std::string written;
    Placing how = Placing::kLink;
    for (int n = 0; n < 10000; ++n) {
        const std::string name = n == 0 ? stem + suffix : stem + "_" + std::to_string(n) + suffix;
        const int placed = PlaceUnder(tmp, name, &how);
        if (placed == 1)
            written = name;
        // 0 means the name is taken and the next number is tried; placed and failed both end the
        // loop.
        if (placed != 0)
            break;
    }
    // After a hard link the photo has two names and this removes the hidden one. After a rename
    // there is nothing left to remove, and the error is ignored.
    unlink(tmp.c_str());
    return written;
}

PlaceCalls& PlaceCallsForTest() { return g_placeCalls; }

} // namespace photo

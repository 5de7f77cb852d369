// Decodes a 1080p MJPEG, H.264 and H.265 stream frame by frame through
// zunconvert_video_decode and compares the time per frame with
// `ffmpeg -benchmark` decoding the same file.
//
// Usage: zunconvert_decode_bench [frames]   (default 300)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zunconvert.h"

namespace {

using Bytes = std::vector<unsigned char>;

std::string Capture(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Splits concatenated JPEGs at each SOI that follows an EOI.
std::vector<Bytes> SplitJpegs(const Bytes& s) {
    std::vector<Bytes> frames;
    size_t start = 0;
    for (size_t i = 2; i + 1 < s.size(); ++i) {
        if (s[i - 2] == 0xFF && s[i - 1] == 0xD9 && s[i] == 0xFF && s[i + 1] == 0xD8) {
            frames.emplace_back(s.begin() + static_cast<long>(start), s.begin() + static_cast<long>(i));
            start = i;
        }
    }
    if (start < s.size()) frames.emplace_back(s.begin() + static_cast<long>(start), s.end());
    return frames;
}

// Groups Annex-B NAL units into access units (a new one at a parameter set, AUD,
// SEI or first slice of a picture that follows a picture).
std::vector<Bytes> SplitAccessUnits(const Bytes& s, bool hevc) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 < s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            starts.push_back(i > 0 && s[i - 1] == 0 ? i - 1 : i);
            i += 2;
        }
    std::vector<Bytes> aus;
    Bytes cur;
    bool hasVcl = false;
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t b = starts[k], e = k + 1 < starts.size() ? starts[k + 1] : s.size();
        size_t h = b;
        while (s[h] == 0) ++h;
        ++h;
        if (h + 2 >= e) continue;
        bool vcl, first, opens;
        if (hevc) {
            const int t = (s[h] >> 1) & 0x3F;
            vcl = t < 32;
            first = vcl && (s[h + 2] & 0x80);
            opens = (t >= 32 && t <= 35) || t == 39;
        } else {
            const int t = s[h] & 0x1F;
            vcl = t >= 1 && t <= 5;
            first = vcl && (s[h + 1] & 0x80);
            opens = t == 6 || t == 7 || t == 8 || t == 9;
        }
        if (hasVcl && (opens || first)) {
            aus.push_back(cur);
            cur.clear();
            hasVcl = false;
        }
        cur.insert(cur.end(), s.begin() + static_cast<long>(b), s.begin() + static_cast<long>(e));
        hasVcl = hasVcl || vcl;
    }
    if (hasVcl) aus.push_back(cur);
    return aus;
}

double FfmpegSecondsPerFrame(const std::string& path, int frames) {
    const std::string out = Capture("ffmpeg -nostdin -benchmark -i '" + path + "' -f null - 2>&1");
    const size_t pos = out.rfind("rtime=");
    if (pos == std::string::npos) return 0;
    return std::atof(out.c_str() + pos + 6) / frames;
}

void Run(const char* name, int mediaType, const std::string& path, const std::vector<Bytes>& frames) {
    const int w = 1920, h = 1080;
    char handle[ZUNCONVERT_HANDLE_SIZE] = {};
    if (zunconver_create_video_decoder(handle, 0, mediaType, w, h, 4) != 1) {
        std::printf("%-6s decoder could not be created\n", name);
        return;
    }
    std::vector<char> out(static_cast<size_t>(w) * h * 3 / 2);
    int outLen = 0, decoded = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const Bytes& f : frames)
        decoded += zunconvert_video_decode(handle, reinterpret_cast<const char*>(f.data()), static_cast<int>(f.size()),
                                           out.data(), &outLen);
    const double ours =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / static_cast<double>(frames.size());
    zunconvert_release_video_decoder(handle);
    const double theirs = FfmpegSecondsPerFrame(path, static_cast<int>(frames.size()));
    std::printf("%-6s frames %4zu decoded %4d  zunconvert %7.3f ms/frame  ffmpeg %7.3f ms/frame  ratio %.2f\n", name,
                frames.size(), decoded, ours * 1e3, theirs * 1e3, theirs > 0 ? ours / theirs : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
    const std::string dir = (std::filesystem::temp_directory_path() / "zunconvert-bench").string();
    std::filesystem::create_directories(dir);
    const std::string src = "-f lavfi -i testsrc2=size=1920x1080:rate=30 -frames:v " + std::to_string(frames);
    const std::string mjpeg = dir + "/s.mjpeg", h264 = dir + "/s.h264", h265 = dir + "/s.h265";
    std::printf("making %d-frame 1080p fixtures in %s ...\n", frames, dir.c_str());
    Capture("ffmpeg -nostdin -y " + src + " -pix_fmt yuvj422p -c:v mjpeg -q:v 3 -f mjpeg '" + mjpeg + "' 2>&1");
    Capture("ffmpeg -nostdin -y " + src + " -pix_fmt yuv420p -c:v libx264 -preset fast -g 60 '" + h264 + "' 2>&1");
    Capture("ffmpeg -nostdin -y " + src + " -pix_fmt yuv420p -c:v libx265 -preset fast -x265-params log-level=none "
            "'" + h265 + "' 2>&1");

    zunconvert_init();
    Run("MJPEG", 1, mjpeg, SplitJpegs(ReadFile(mjpeg)));
    Run("H.264", 3, h264, SplitAccessUnits(ReadFile(h264), false));
    Run("H.265", 4, h265, SplitAccessUnits(ReadFile(h265), true));
    zunconvert_uninit();
    std::filesystem::remove_all(dir);
    return 0;
}

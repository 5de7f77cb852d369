// Decoding through zunconvert_video_decode beside the ffmpeg command line doing
// the same work, one line per case: ours, ffmpeg's, ratio (ours / ffmpeg).
//
// MJPEG: N separate camera-like JPEGs (4:2:2 and 4:2:0, 720p and 1080p), each
// read from its file and decoded to I420 in the caller's buffer, against
// `ffmpeg -benchmark -f image2 -i f%04d.jpg -pix_fmt yuvj420p -f null -` (its
// transcode time, rtime). H.264/H.265: a 1080p stream decoded frame by frame
// against `ffmpeg -benchmark -i s.h264 -pix_fmt yuv420p -f null -`.
// Ours and ffmpeg run interleaved; each figure is the best of the runs.
//
// Usage: zunconvert_decode_bench [frames] [runs] [case]   (default 200 frames, 5 runs;
// case: run only the cases whose label contains this text, e.g. "4:2:2 1920")
// Pin it for stable figures: taskset -c 2,3 zunconvert_decode_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <string>
#include <vector>

#include "zunconvert.h"

namespace {

std::string g_only;  // run only the cases whose label contains this

bool Wanted(const std::string& label) { return g_only.empty() || label.find(g_only) != std::string::npos; }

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

bool ReadInto(const std::string& path, Bytes& out) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    out.resize(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    return static_cast<bool>(in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size())));
}

Bytes ReadFile(const std::string& path) {
    Bytes b;
    ReadInto(path, b);
    return b;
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

// ffmpeg's own time for the transcode (rtime of -benchmark), in seconds; -1 on failure.
double FfmpegSeconds(const std::string& args) {
    const std::string out = Capture("ffmpeg -nostdin -hide_banner -benchmark " + args + " -f null - 2>&1");
    const size_t pos = out.rfind("rtime=");
    return pos == std::string::npos ? -1 : std::atof(out.c_str() + pos + 6);
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Result {
    double ours = 1e9, theirs = 1e9;
    int decoded = 0;
};

void Print(const std::string& name, int frames, const Result& r) {
    const double ours = r.ours / frames * 1e3, theirs = r.theirs / frames * 1e3;
    std::printf("%-22s frames %4d decoded %4d  ours %7.3f ms/frame  ffmpeg %7.3f ms/frame  ratio %.3f\n", name.c_str(),
                frames, r.decoded, ours, theirs, theirs > 0 ? ours / theirs : 0.0);
    std::fflush(stdout);
}

// N separate JPEGs read from their files and decoded to I420.
void RunMjpeg(const std::string& dir, const char* sampling, int w, int h, int frames, int runs) {
    const std::string label = std::string("MJPEG ") + (std::string(sampling) == "yuvj422p" ? "4:2:2 " : "4:2:0 ") +
                              std::to_string(w) + "x" + std::to_string(h);
    if (!Wanted(label)) return;
    const std::string sub = dir + "/" + sampling + "_" + std::to_string(w) + "x" + std::to_string(h);
    std::filesystem::create_directories(sub);
    const std::string pattern = sub + "/f%04d.jpg";
    Capture("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) +
            ":rate=30 -frames:v " + std::to_string(frames) + " -pix_fmt " + sampling + " -c:v mjpeg -q:v 3 '" +
            pattern + "'");
    std::vector<std::string> files;
    for (int i = 1; i <= frames; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "/f%04d.jpg", i);
        files.push_back(sub + name);
    }

    Result r;
    Bytes jpeg;
    std::vector<char> out(static_cast<size_t>(w) * h * 3 / 2);
    for (int run = 0; run < runs; ++run) {
        char handle[ZUNCONVERT_HANDLE_SIZE] = {};
        if (zunconver_create_video_decoder(handle, 0, 1, w, h, 4) != 1) {
            std::printf("%-22s decoder could not be created\n", label.c_str());
            return;
        }
        int decoded = 0, outLen = 0;
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& f : files) {
            if (!ReadInto(f, jpeg)) continue;
            decoded += zunconvert_video_decode(handle, reinterpret_cast<const char*>(jpeg.data()),
                                               static_cast<int>(jpeg.size()), out.data(), &outLen);
        }
        r.ours = std::min(r.ours, Seconds(start));
        r.decoded = decoded;
        zunconvert_release_video_decoder(handle);
        const double t = FfmpegSeconds("-f image2 -i '" + pattern + "' -pix_fmt yuvj420p");
        if (t > 0) r.theirs = std::min(r.theirs, t);
    }
    Print(label, frames, r);
}

void RunStream(const std::string& dir, const char* name, int mediaType, bool hevc, int frames, int runs) {
    if (!Wanted(std::string(name) + " 1920x1080")) return;
    const std::string path = dir + (hevc ? "/s.h265" : "/s.h264");
    Capture("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -frames:v " +
            std::to_string(frames) + " -pix_fmt yuv420p " +
            (hevc ? "-c:v libx265 -preset fast -x265-params log-level=none" : "-c:v libx264 -preset fast -g 60") +
            " '" + path + "'");
    const std::vector<Bytes> units = SplitAccessUnits(ReadFile(path), hevc);
    const int w = 1920, h = 1080;
    Result r;
    std::vector<char> out(static_cast<size_t>(w) * h * 3 / 2);
    for (int run = 0; run < runs; ++run) {
        char handle[ZUNCONVERT_HANDLE_SIZE] = {};
        if (zunconver_create_video_decoder(handle, 0, mediaType, w, h, 4) != 1) return;
        int decoded = 0, outLen = 0;
        const auto start = std::chrono::steady_clock::now();
        for (const Bytes& u : units)
            decoded += zunconvert_video_decode(handle, reinterpret_cast<const char*>(u.data()),
                                               static_cast<int>(u.size()), out.data(), &outLen);
        r.ours = std::min(r.ours, Seconds(start));
        r.decoded = decoded;
        zunconvert_release_video_decoder(handle);
        const double t = FfmpegSeconds("-i '" + path + "' -pix_fmt yuv420p");
        if (t > 0) r.theirs = std::min(r.theirs, t);
    }
    Print(std::string(name) + " 1920x1080", static_cast<int>(units.size()), r);
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    if (argc > 3) g_only = argv[3];
    const std::string dir = (std::filesystem::temp_directory_path() /
                             ("zunconvert-decode-bench-" + std::to_string(getpid())))
                                .string();
    std::filesystem::create_directories(dir);
    std::printf("zunconvert_decode_bench: %d frames per case, best of %d interleaved runs\n", frames, runs);
    zunconvert_init();
    for (const char* sampling : {"yuvj422p", "yuvj420p"}) {
        RunMjpeg(dir, sampling, 1920, 1080, frames, runs);
        RunMjpeg(dir, sampling, 1280, 720, frames, runs);
    }
    RunStream(dir, "H.264", 3, false, frames, runs);
    RunStream(dir, "H.265", 4, true, frames, runs);
    zunconvert_uninit();
    std::filesystem::remove_all(dir);
    return 0;
}

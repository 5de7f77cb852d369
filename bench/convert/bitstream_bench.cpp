// Time to index a 1080p stream of 60 s with zunconvert_bitstream_parser_open
// (rows to /dev/null) beside `ffprobe -show_packets` on the same file (its whole
// run), interleaved, best of the runs; one line per codec: ours, ffprobe's, ratio.
//
// Usage: zunconvert_bitstream_bench [seconds] [runs]   (default 60 s, 5 runs)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "zunconvert.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Returns the seconds taken, or -1 when the open fails, in which case *units stays 0.
double TimeOpen(const std::string& path, int* units) {
    // The analyser prints one row per unit: send them to /dev/null.
    std::fflush(stdout);
    // The redirection works on descriptor 1 itself, so it also catches what the library prints.
    // The copy in saved is the only way back to the real output.
    const int saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
    const auto start = std::chrono::steady_clock::now();
    const bool ok = zunconvert_bitstream_parser_open(path.c_str());
    // Flushing before the descriptor is restored keeps buffered rows out of the real output, and
    // flushing before the clock is read counts the cost of writing them.
    std::fflush(stdout);
    const double t = Seconds(start);
    dup2(saved, 1);
    close(saved);
    int w = 0, h = 0, frames = 0;
    *units = 0;
    if (ok) zunconvert_bitstream_parse_get_info(&w, &h, units, &frames);
    zunconvert_bitstream_parse_release();
    return ok ? t : -1;
}

// The time includes starting the shell and ffprobe. The path stands in single quotes, so it must
// not contain one.
double TimeFfprobe(const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    const std::string cmd = "ffprobe -v error -show_packets '" + path + "' > /dev/null";
    if (std::system(cmd.c_str()) != 0) return -1;
    return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::string dir = (std::filesystem::temp_directory_path() / "zunconvert-bitstream-bench").string();
    std::filesystem::create_directories(dir);
    // At 30 frames per second the default 60 s make 1800 frames.
    const std::string src = "-f lavfi -i testsrc2=size=1920x1080:rate=30 -t " + std::to_string(seconds);
    const std::string h264 = dir + "/s.h264", h265 = dir + "/s.h265";
    std::printf("making %d s 1080p streams in %s ...\n", seconds, dir.c_str());
    std::fflush(stdout);
    std::system(("ffmpeg -nostdin -v error -y " + src + " -c:v libx264 -preset ultrafast -g 60 '" + h264 + "'").c_str());
    std::system(("ffmpeg -nostdin -v error -y " + src +
                 " -c:v libx265 -preset ultrafast -x265-params log-level=none '" + h265 + "'").c_str());
    for (const std::string& path : {h264, h265}) {
        int units = 0;
        // The start values are far above any real time, so the first good run replaces them.
        // Failed runs return -1 and are skipped, as min would otherwise keep the -1.
        double ours = 1e9, probe = 1e9;
        for (int run = 0; run < runs; ++run) {
            const double t = TimeOpen(path, &units);
            if (t >= 0) ours = std::min(ours, t);
            const double p = TimeFfprobe(path);
            if (p >= 0) probe = std::min(probe, p);
        }
        // A ratio below 1 means the parser was faster: 0.030 s against 0.300 s prints 0.100.
        std::printf("%-6s %8.1f MB %6d units  ours %7.3f s  ffprobe %7.3f s  ratio %.3f\n",
                    path == h264 ? "H.264" : "H.265", std::filesystem::file_size(path) / 1e6, units, ours, probe,
                    probe > 0 ? ours / probe : 0.0);
    }
    std::filesystem::remove_all(dir);
    return 0;
}

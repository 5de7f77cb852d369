// Stream files are untrusted: opening, scanning and re-reading any bytes must
// end cleanly and in bounded time.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "zunconvert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Removed with its contents when the process exits.
    static const oskora_test::TempDir dir("zunconvert-fuzz");
    if (size == 0 || !dir.ok()) return 0;
    const std::string& base = dir.path();
    // The first byte picks how the codec is chosen: by extension or by content.
    static const char* names[] = {"/in.h264", "/in.h265", "/in"};
    const std::string path = base + names[data[0] % 3];
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);

    // The table rows and notes go to standard output and error; keep the run quiet.
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = dup(1), savedErr = dup(2);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, 1);
        dup2(null, 2);
        close(null);
    }
    if (zunconvert_bitstream_parser_open(path.c_str())) {
        int w, h, count = 0, pictures;
        zunconvert_bitstream_parse_get_info(&w, &h, &count, &pictures);
        std::vector<char> buf(256);
        for (int i = 0; i < count && i < 64; ++i) {
            int offset, length, cls, tid;
            zunconvert_bitstream_parse_get_nal_info(i, &offset, &length, &cls);
            zunconvert_bitstream_parse_get_nal_date(i, buf.data(), static_cast<int>(buf.size()));
            zunconvert_bitstream_parse_get_h265_nal_tid2(i, &tid);
        }
        int a, b, c;
        zunconvert_bitstream_parse_get_h265_nal_tid(&a, &b, &c);
    }
    zunconvert_bitstream_parse_release();
    std::fflush(stdout);
    std::fflush(stderr);
    if (savedOut >= 0) {
        dup2(savedOut, 1);
        close(savedOut);
    }
    if (savedErr >= 0) {
        dup2(savedErr, 2);
        close(savedErr);
    }
    std::remove(path.c_str());
    return 0;
}

// What the program's tests share: running a command line (an oracle such as ffprobe).
#ifndef OSKORA_TESTS_APP_TEST_UTIL_H
#define OSKORA_TESTS_APP_TEST_UTIL_H

#include <cstdio>
#include <string>

namespace apptest {

// The standard output of a shell command.
inline std::string Shell(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

} // namespace apptest

#endif

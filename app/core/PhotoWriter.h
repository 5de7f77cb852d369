// Photo files: I420 to RGB, JPEG encoding and writes that never leave half a file.
#ifndef OSKORA_PHOTOWRITER_H
#define OSKORA_PHOTOWRITER_H

#include <string>
#include <vector>

namespace photo {

// Converts an I420 picture (width and height even) to packed R, G, B rows.
std::vector<unsigned char> I420ToRgb(const unsigned char* i420, int width, int height);

// Encodes packed RGB as a baseline JPEG (quality 75, 4:2:0). Empty on failure.
std::vector<unsigned char> EncodeJpeg(const unsigned char* rgb, int width, int height);

// The files are made with mode 0666 less the umask, written to a hidden temporary file in
// the same folder, flushed to the disk and only then put under their name.

// Writes the bytes to a temporary file beside path and renames it onto path, replacing
// an older file. False (and no file at path) when the folder cannot be written.
bool WriteReplacing(const std::string& path, const unsigned char* data, size_t length);

// WriteReplacing in two steps, so that the caller can still decide between them:
// WriteBeside writes the temporary file (its name, empty on failure), PlaceReplacing puts it
// under path (false and the temporary file gone on failure), DiscardTemp drops it.
std::string WriteBeside(const std::string& path, const unsigned char* data, size_t length);
bool PlaceReplacing(const std::string& tmp, const std::string& path);
void DiscardTemp(const std::string& tmp);

// Writes the bytes under stem + suffix, or stem + "_1" + suffix, "_2", ... when that
// name is taken; never replaces a file, also where the file system has no hard links.
// Returns the name written, empty on failure.
std::string WriteUnique(const std::string& stem, const std::string& suffix,
                        const unsigned char* data, size_t length);

// The calls WriteUnique places a file with, and the flush of every file written; tests
// replace them to act as another file system or a stalled disk.
struct PlaceCalls {
    int (*link)(const char* from, const char* to);
    int (*renameNoReplace)(const char* from, const char* to);
    int (*sync)(int fd);
};
PlaceCalls& PlaceCallsForTest();

} // namespace photo

#endif

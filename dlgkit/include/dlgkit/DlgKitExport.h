#pragma once

// Classes of libdlgkit are exported whole; everything else stays hidden.
#define DLGKIT_API __attribute__((visibility("default")))

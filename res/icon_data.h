// The images of the program icon IDR_MAINFRAME as PNG files, embedded at
// build time from res/icons/ (drawn by res/make-icons).
#pragma once

#include <cstddef>

struct IconImage {
    int nSize;                  // width and height in pixels
    const unsigned char* pData; // the PNG file's bytes
    std::size_t nLength;
};

// Ordered by size: 16, 32, 48.
extern const IconImage g_mainIconImages[];
extern const int g_mainIconImageCount;

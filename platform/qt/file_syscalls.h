// The system calls under CFile, gathered in one table so that a test can make
// one of them fail where the machine cannot be made to on demand (EIO, a
// failing flush or close). The table starts as the real calls and nothing but tests
// changes it.
#pragma once

#include <sys/types.h>

struct FileSyscalls {
    int (*pfnOpen)(const char* path, int flags, mode_t mode);
    int (*pfnFlock)(int fd, int operation);
    off_t (*pfnLseek)(int fd, off_t offset, int whence);
    ssize_t (*pfnWrite)(int fd, const void* buf, size_t count);
    int (*pfnFtruncate)(int fd, off_t length);
    int (*pfnClose)(int fd);
    int (*pfnFdatasync)(int fd);
    int (*pfnFsync)(int fd);
};

// The real calls.
const FileSyscalls& RealFileSyscalls();
// The table CFile calls through.
FileSyscalls& CurrentFileSyscalls();

// A simulated sensor module as plain bytes, for a caller that has none of the library's headers.
#pragma once

#include <memory>

class Module {
public:
    struct Buffers {
        void* pd;
        const void* quads;
    };

    /// 0: a sparse sensor; 1: a dual-pixel one.
    static std::unique_ptr<Module> open(int family);

    virtual ~Module() = default;

    virtual void* initRecord() = 0;
    virtual void* layout() = 0;

    /// A frame of a wall, valid until the next one.
    virtual Buffers expose(int subjectDac, int lensDac) = 0;
};

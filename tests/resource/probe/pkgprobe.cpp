// A stand-in for the updater in tests: reads the package it carries from its
// own resources and checks every chunk, printing what it found.
#include <cstdio>
#include <memory>

#include "patchres.h"

int main()
{
    try {
        PatchResourceReader reader(PACKAGE_RESOURCE);
        std::unique_ptr<unsigned char[]> data(new unsigned char[CHUNK_SIZE]);
        std::unique_ptr<unsigned char[]> expanded(new unsigned char[CHUNK_SIZE]);
        unsigned long entries = 0;
        unsigned long long bytes = 0;
        CHAR name[1024];
        for (CHAR* n = reader.FirstEntry(name); n; n = reader.NextEntry(name)) {
            ++entries;
            for (;;) {
                ChunkHeader chunk;
                const unsigned char* plain = nullptr;
                if (reader.ReadChunk(chunk, data.get()) != CHUNK_OK
                    || DecodeChunk(chunk, data.get(), expanded.get(), &plain) != CHUNK_OK) {
                    std::printf("damaged in %s\n", n);
                    return 3;
                }
                bytes += chunk.plainLength;
                if (chunk.flags & CHUNK_LAST)
                    break;
            }
        }
        std::printf("entries %lu bytes %llu\n", entries, bytes);
        return 0;
    } catch (int e) {
        std::printf("no package (%d)\n", e);
        return 3;
    }
}

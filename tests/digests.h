// The same bytes on every platform: pictures decoded and fitted here, each held against one
// stored digest of the window's pixels (or the one line its refusal gives). The same tables run
// natively on both SDL runtimes, under qemu on arm64, under Wine and, for the formats the page
// reads itself, under node, so a decoder or a library that differs anywhere shows.
#pragma once

#include "pictures.h"
#include "reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// A WebP, TIFF, HEIC or AVIF picture made once (fixtures/make_fixtures.py) and kept as made, as
// their encoders may write other bytes elsewhere.
inline Bytes fixture(const char* name)
{
    std::ifstream file(std::string(RIPPLES_TESTS) + "/fixtures/" + name, std::ios::binary);
    Bytes bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

struct DigestCase {
    const char* what;
    Bytes file;
    const char* expected; // the digest, or the refusal's line
};

// Where RIPPLES_DIGEST_FILES names a folder, each case's file is written there too (as a
// number), with a line of cases.tsv giving its number, what it is and what it gives: for
// independent_test.py, which holds each against another decoder's reading of the same file.
inline void write_digest_case(const DigestCase& c)
{
    const char* folder = std::getenv("RIPPLES_DIGEST_FILES");
    if (folder == nullptr) {
        return;
    }
    static int written = 0;
    const std::string name = std::to_string(++written);
    std::ofstream(std::string(folder) + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.file.data()), std::streamsize(c.file.size()));
    std::ofstream(std::string(folder) + "/cases.tsv", std::ios::app)
        << name << '\t' << c.what << '\t' << c.expected << '\n';
}

inline void expect_stored_digests(const std::vector<DigestCase>& cases)
{
    std::string table;
    for (const DigestCase& c : cases) {
        write_digest_case(c);
        std::fill(background, background + GRID_CELLS, 0xABABABAB);
        std::string why;
        std::string got;
        if (load_bytes(c.file, why)) {
            char text[17];
            std::snprintf(text, sizeof text, "%016llx",
                          static_cast<unsigned long long>(hash_bytes(background, sizeof(Pixel) * GRID_CELLS)));
            got = text;
        } else {
            got = why;
        }
        EXPECT_EQ(got, c.expected) << c.what;
        table += std::string("        {\"") + c.what + "\": \"" + got + "\"}\n";
    }
    if (::testing::Test::HasFailure()) {
        std::printf("what each gives here:\n%s", table.c_str());
    }
}

// Listing a large ANSI/NIST-ITL transaction: the walk and the image
// descriptions over about 50 MB in memory, and the same from a file (one
// read of the whole file, then headers only; no image is decoded).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "imageio/transaction_file.h"
#include "nist/image_record.h"
#include "nist/transaction.h"
#include "nist/writer.h"

namespace {

// 190 Type-14 records of 256 KiB of data each and 10 Type-4 records, the data
// random bytes (every separator value occurs in it): about 50 MB.
const std::vector<std::uint8_t> &large_transaction() {
    // The lambda fills the static on the first call only. Both benchmarks fetch it before their
    // timed loops, so building the transaction is not measured.
    static const std::vector<std::uint8_t> bytes = [] {
        // The fixed seed gives the same data on every run.
        std::mt19937 random(7);
        std::vector<nist::OutRecord> records;
        for (int i = 0; i < 200; ++i) {
            std::string data(256 * 1024, '\0');
            for (char &c : data) c = static_cast<char>(random());
            // True for i = 0, 20, ... 180, which makes the 10 Type-4 records. i % 100 runs through
            // 0 to 99 twice, so i = 20 and i = 120 carry the same number.
            if (i % 20 == 0) {
                std::vector<std::uint8_t> header{static_cast<std::uint8_t>(i % 100), 1, 2, 255, 255, 255, 255, 255, 0,
                                                 2, 0, 2, 0, 1};
                records.push_back({4, i % 100, nist::binary_record(header, std::vector<std::uint8_t>(data.begin(), data.end()))});
            } else {
                // 512 x 512 samples of 8 bits are 262144 bytes, exactly the 256 KiB in field 999.
                // Field 13 cycles through 1 to 10: i = 9 gives 10, i = 11 gives 2.
                records.push_back({14, i % 100,
                                   nist::tagged_record(14, {{2, nist::idc_text(i % 100)}, {3, "1"}, {4, "ORIG"},
                                                            {5, "20240115"}, {6, "512"}, {7, "512"}, {8, "1"},
                                                            {9, "500"}, {10, "500"}, {11, "NONE"}, {12, "8"},
                                                            {13, std::to_string(i % 10 + 1)}, {999, data}})});
            }
        }
        nist::Type1Fields type1;
        type1.dat = "20240115";
        return nist::transaction_bytes(type1, records);
    }();
    return bytes;
}

void list(const nist::Transaction &t, std::span<const std::uint8_t> bytes, benchmark::State &state) {
    // 201 is the 200 records built above plus the Type-1 record. A mismatch reports the benchmark
    // as failed instead of giving a time for it.
    if (!t.clean() || t.records.size() != 201) state.SkipWithError("the transaction did not read cleanly");
    int images = 0;
    for (const nist::Record &r : t.records) images += nist::describe_image(t, r, bytes).image;
    // Using the sum keeps the compiler from dropping the work that produced it.
    benchmark::DoNotOptimize(images);
}

void BM_ListInMemory(benchmark::State &state) {
    const auto &bytes = large_transaction();
    for (auto _ : state) list(nist::read_transaction(bytes), bytes, state);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
}
BENCHMARK(BM_ListInMemory)->Unit(benchmark::kMillisecond);

void BM_ListFromFile(benchmark::State &state) {
    const auto &bytes = large_transaction();
    const std::string path = (std::filesystem::temp_directory_path() / "lorimel-bench-list.eft").string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the loop opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    for (auto _ : state) {
        // Declared inside the loop, so each iteration also pays for releasing the result.
        const imageio::TransactionFile file = imageio::open_transaction(path);
        list(file.walk, file.bytes, state);
    }
    std::remove(path.c_str());
    state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
}
BENCHMARK(BM_ListFromFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
